#!/usr/bin/env bash
# Relay latency benchmark: the agent (run by the agent driver) and the stand-in tunnel server
# on 127.0.0.1, a socat UDP-over-TCP pair for comparison, and relaytraffic playing the
# softphone and the far side at once. Prints the latency figures of two calls (50 RTP
# frames/s each, each way, plus SIP), the rate ceilings per direction of the agent and of
# socat, the agent's rate held for 30 s, the idle agent's CPU use, the machine and its load
# beside every figure, and draws them (bench/relay/plot.py) into a PNG: the round-trip
# distribution of each path and the rate ramps per direction, captioned with date and load.
# Then a call's sound: the same two softphones (baresip) call each other
# directly and through the agent (created by the stand-in main client) and the stand-in tunnel
# server, in turns, and the delay measured on the recordings is compared (`--sound-calls N`
# each, 0 leaves it out; recordings and spectrograms in BUILD_FOLDER/relay-bench-sound).
#
#   bench/relay/run.sh BUILD_FOLDER [--duration SECONDS] [--calls N] [--ramp-step SECONDS]
#                                   [--hold SECONDS] [--idle SECONDS] [--no-ramp] [--no-sip]
#                                   [--realtime] [--sound-calls N] [--plot FILE.png]
#
# The plot goes to BUILD_FOLDER/bench/relay/relay.png unless --plot names another file.
#
# --realtime runs every process of the measurement under SCHED_FIFO (root only), so that
# other work on a shared machine does not show up as relay latency.
set -euo pipefail

build="${1:?usage: run.sh BUILD_FOLDER [--duration S] [--calls N] [--ramp-step S] [--hold S] [--idle S] [--no-ramp] [--no-sip] [--realtime] [--sound-calls N] [--plot FILE.png]}"
shift
demo_name=run.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/demo/lib.sh"
duration=60
calls=2
ramp_step=2
hold=30
idle=10
sound_calls=3
extra=()
run=()
plot="$build/bench/relay/relay.png"
while [[ $# -gt 0 ]]; do
    case "$1" in
        --duration) duration="$2"; shift 2 ;;
        --calls) calls="$2"; shift 2 ;;
        --ramp-step) ramp_step="$2"; shift 2 ;;
        --hold) hold="$2"; shift 2 ;;
        --idle) idle="$2"; shift 2 ;;
        --no-ramp) extra+=(--no-ramp); shift ;;
        --no-sip) extra+=(--no-sip); shift ;;
        --realtime) run=(chrt -f 10); shift ;;
        --sound-calls) sound_calls="$2"; shift 2 ;;
        --plot) plot="$2"; shift 2 ;;
        *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

tunnelserver="$build/tools/tunnelserver/tunnelserver"
agentdriver="$build/tools/agentdriver/agentdriver"
relaytraffic="$build/bench/relay/relaytraffic"
demo_require_programs "$tunnelserver" "$agentdriver" "$relaytraffic"
demo_require_tools socat python3
source "$(dirname "${BASH_SOURCE[0]}")/../benchlib.sh"
bench_plot_ready

work="$(mktemp -d /tmp/ovix-relay-bench.XXXXXX)"
cleanup() {
    demo_stop_processes
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

read -r far_sip far_rtp socat_entry socat_far <<<"$(demo_free_ports udp 4)"
read -r tunnel_port socat_tcp <<<"$(demo_free_ports tcp 2)"

"${run[@]}" "$tunnelserver" --listen "127.0.0.1:$tunnel_port" --sip "127.0.0.1:$far_sip" \
    --rtp "127.0.0.1:$far_rtp" --no-media >"$work/tunnelserver.log" 2>&1 &
pids+=($!)
demo_wait_for_line "$work/tunnelserver.log" '^tunnelserver listening' >/dev/null

# The driver runs until its standard input closes: hold it open on a fifo.
mkfifo "$work/agent.stdin"
OVIX_LOCAL_ADDRESSES=127.0.0.1 "${run[@]}" "$agentdriver" --server "127.0.0.1:$tunnel_port" \
    <"$work/agent.stdin" >"$work/agent.log" 2>&1 &
agent_pid=$!
pids+=($agent_pid)
exec 3>"$work/agent.stdin"
read -r _ _ agent_sip_host agent_sip_port <<<"$(demo_wait_for_line "$work/agent.log" '^agent sip ')"
read -r _ _ agent_rtp_host agent_rtp_port <<<"$(demo_wait_for_line "$work/agent.log" '^agent rtp ')"

"${run[@]}" socat "TCP4-LISTEN:$socat_tcp,bind=127.0.0.1,reuseaddr" "UDP4:127.0.0.1:$socat_far" &
pids+=($!)
sleep 0.2
"${run[@]}" socat "UDP4-LISTEN:$socat_entry,bind=127.0.0.1" "TCP4:127.0.0.1:$socat_tcp" &
pids+=($!)

{
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), kernel $(uname -r)"
echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg)${run:+ (SCHED_FIFO)}"
echo "agent: sip $agent_sip_host:$agent_sip_port rtp $agent_rtp_host:$agent_rtp_port, stand-in on 127.0.0.1:$tunnel_port"
# The scheduler's per-thread run time (nanoseconds) gives the finer figure.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$agent_pid/stat"; }
run_ns() { cat /proc/"$agent_pid"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d", s }'; }
traffic_start_ns=$(run_ns)
traffic_start=$(date +%s.%N)
"${run[@]}" "$relaytraffic" --agent-sip "$agent_sip_host:$agent_sip_port" \
    --agent-rtp "$agent_rtp_host:$agent_rtp_port" --far-sip "127.0.0.1:$far_sip" \
    --far-rtp "127.0.0.1:$far_rtp" --socat-entry "127.0.0.1:$socat_entry" \
    --socat-far "127.0.0.1:$socat_far" --duration "$duration" --calls "$calls" --ramp-step "$ramp_step" --hold "$hold" \
    --samples "$work/samples.csv" "${extra[@]}"
awk -v ns=$(( $(run_ns) - traffic_start_ns )) -v t0="$traffic_start" -v t1="$(date +%s.%N)" \
    'BEGIN { printf "agent CPU while carrying the traffic: %.2f%% of one core over %.0f s\n", 100 * ns / 1e9 / (t1 - t0), t1 - t0 }'

# CPU of the idle agent (tunnel still connected): utime + stime from /proc, in clock ticks.
sleep 2
before=$(cpu_ticks)
before_ns=$(run_ns)
sleep "$idle"
after=$(cpu_ticks)
after_ns=$(run_ns)
hz=$(getconf CLK_TCK)
awk -v t=$((after - before)) -v ns=$((after_ns - before_ns)) -v hz="$hz" -v s="$idle" \
    'BEGIN { printf "idle agent CPU: %.3f%% of one core over %d s (/proc stat: %d ticks at %d Hz = %.2f%%)\n", 100 * ns / 1e9 / s, s, t, hz, 100 * t / hz / s }'
echo "agent threads: $(ls /proc/$agent_pid/task | wc -l)"
kill -USR1 "${pids[0]}"
sleep 0.2
grep '^tunnelserver counts' "$work/tunnelserver.log" | tail -1
echo "load after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$work/report.txt"
"$(dirname "${BASH_SOURCE[0]}")/plot.py" "$work/report.txt" "$work/samples.csv" "$plot"

# ------------------------------------------------------------------ a call's sound
if ((sound_calls > 0)); then
    demo_stop_processes
    call_python="$(demo_python_with_numpy)"
    [[ -n "$call_python" ]] || { echo "run.sh: no python3 with numpy for the sound comparison" >&2; exit 1; }
    sound_out="$build/relay-bench-sound"
    rm -rf "$sound_out"
    mkdir -p "$sound_out"
    call_script="$(dirname "${BASH_SOURCE[0]}")/../../tests/agent-call/agentcall.py"
    echo "a call's sound ($sound_calls calls each way of reaching the callee, 6 s each), load $(cut -d' ' -f1-3 /proc/loadavg)"
    for mode in direct tunnel; do
        flag=()
        [[ "$mode" == direct ]] && flag=(--direct)
        "$call_python" "$call_script" --build "$build" --out "$sound_out" --calls "$sound_calls" \
            "${flag[@]}" | tee "$work/sound-$mode.log" | grep -E 'median|tunnel rtp|FAILED|namespace' || true
    done
    for key in 'alice->bob' 'bob->alice'; do
        direct_ms=$(awk -v k="$key" '$3 == "median" && $4 == k { sub("delay_ms=", "", $5); print $5 }' "$work/sound-direct.log")
        tunnel_ms=$(awk -v k="$key" '$3 == "median" && $4 == k { sub("delay_ms=", "", $5); print $5 }' "$work/sound-tunnel.log")
        [[ -n "$direct_ms" && -n "$tunnel_ms" ]] &&
            awk -v k="$key" -v d="$direct_ms" -v t="$tunnel_ms" \
                'BEGIN { printf "call %s: direct %.1f ms, through agent and tunnel server %.1f ms, added %.1f ms\n", k, d, t, t - d }'
    done
    echo "recordings and spectrograms: $sound_out; load after: $(cut -d' ' -f1-3 /proc/loadavg)"
fi
