# Shared pieces of the benchmarks' shell scripts (sourced): the plot's interpreter check and a
# run whose printed report is kept for its plot, with the load before and after it.

# Debian's python3 with its matplotlib draws the plots (a python3 earlier on PATH may lack it).
bench_plot_ready() {
    /usr/bin/python3 -c 'import matplotlib' 2>/dev/null || {
        echo "the plot needs Debian's python3-matplotlib (scripts/deps.sh installs it)" >&2
        exit 1
    }
}

# bench_run_and_plot REPORT PLOTTER PNG COMMAND...: runs COMMAND, showing and keeping its
# output in REPORT between two "load ... the run:" lines, then draws PNG from REPORT.
bench_run_and_plot() {
    local report="$1" plotter="$2" png="$3"
    shift 3
    {
        echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
        "$@"
        echo "load after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
    } | tee "$report"
    "$plotter" "$report" "$png"
}

# bench_program_run NAME PROGRAM BUILD_FOLDER [ARGS...]: runs BUILD_FOLDER/bench/NAME/PROGRAM
# with ARGS (all but "--plot FILE.png", which names the plot; by default
# BUILD_FOLDER/bench/NAME/NAME.png) and draws its report with bench/NAME/plot.py.
bench_program_run() {
    local name="$1" program="$2" build="$3"
    shift 3
    local plot="$build/bench/$name/$name.png" args=()
    while [[ $# -gt 0 ]]; do
        case "$1" in
            --plot) plot="$2"; shift 2 ;;
            *) args+=("$1"); shift ;;
        esac
    done
    local path="$build/bench/$name/$program"
    [[ -x "$path" ]] || { echo "run.sh: build $program first" >&2; exit 1; }
    bench_plot_ready
    local work
    work="$(mktemp -d "/tmp/ovix-$name-bench.XXXXXX")"
    # shellcheck disable=SC2064  # the folder is known now
    trap "rm -rf '$work'" EXIT
    bench_run_and_plot "$work/report.txt" "$(dirname "${BASH_SOURCE[0]}")/$name/plot.py" "$plot" \
        "$path" "${args[@]}"
}
