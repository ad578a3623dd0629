#!/usr/bin/env bash
# Time and peak memory of checking a package's signature (ovix-sign verify, the same code the
# updater and the launcher run) against sha512sum over the same file, taking turns; the
# figures are drawn into a PNG (bench/signature/plot.py), captioned with date and load.
# usage: bench/signature/run.sh BUILD_FOLDER [--size MB] [--runs N] [--plot FILE.png]
# The plot goes to BUILD_FOLDER/bench/signature/signature.png unless --plot names another file.
set -euo pipefail
build="$(cd "${1:?usage: run.sh BUILD_FOLDER [--size MB] [--runs N] [--plot FILE.png]}" && pwd)"
shift
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../benchlib.sh"
size_mb=200
runs=5
plot="$build/bench/signature/signature.png"
while [[ $# -gt 0 ]]; do
    case "$1" in
        --size) size_mb="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --plot) plot="$2"; shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done
tool="$build/tools/ovixsign/ovix-sign"
[[ -x "$tool" ]] || { echo "build ovix-sign first" >&2; exit 1; }
bench_plot_ready
work="$(mktemp -d /tmp/ovix-signature-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT

head -c "$((size_mb * 1024 * 1024))" /dev/urandom >"$work/package.ovix"
public="$("$tool" keygen "$work/secret.key")"
"$tool" sign "$work/secret.key" "$work/package.ovix" >/dev/null
cat "$work/package.ovix" >/dev/null  # in the page cache for both

# Prints "seconds peak_kB" of one run of the command.
measure() {
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
    cat "$work/time"
}

{
echo "file: $size_mb MB, runs: $runs"
echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-4s %-26s %-26s\n' run "ovix-sign verify (s, kB)" "sha512sum (s, kB)"
best_verify=""
best_sha=""
for i in $(seq "$runs"); do
    read -r vs vk < <(measure "$tool" verify "$public" "$work/package.ovix")
    read -r ss sk < <(measure sha512sum "$work/package.ovix")
    printf '%-4s %-26s %-26s\n' "$i" "$vs $vk" "$ss $sk"
    best_verify="$(printf '%s\n%s\n' "$best_verify" "$vs" | grep . | sort -g | head -1)"
    best_sha="$(printf '%s\n%s\n' "$best_sha" "$ss" | grep . | sort -g | head -1)"
done
echo "best: verify $best_verify s, sha512sum $best_sha s, ratio $(awk -v a="$best_verify" \
    -v b="$best_sha" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
echo "load after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$work/report.txt"
"$here/plot.py" "$work/report.txt" "$plot"
