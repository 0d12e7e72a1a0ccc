#!/usr/bin/env bash
# One simulated KR8M454 session of the Windows program under Wine: the processor time its
# process took over the session's wall time. The waits of a session sleep on waitable timers, so
# the ratio is far below one; a wait that spins shows as a ratio near 1.
#   bench/windows_session_cpu.sh WINDOWS_CLI.exe
set -euo pipefail
exe=$1
row() { printf '%-52s %7s  %-7s %s\n' "Windows session under Wine: CPU / wall" "$1" "<= 0.2" "$2"; }
command -v wine >/dev/null 2>&1 || { row "-" "wine not installed (tools/install-deps)"; exit 0; }
[ -f "$exe" ] || { row "-" "$exe not built (tools/build-windows)"; exit 0; }
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/wine-run" "$exe" --version > /dev/null 2>&1 || true  # Wine's prefix and server up
marker="bench-cpu-$$"
firmware=$(mktemp --suffix="-$marker.KR8")
trap 'rm -f "$firmware"' EXIT
cp "$here/examples/firmware/KR8M454-sample.KR8" "$firmware"
ticks_per_second=$(getconf CLK_TCK)
start=$(date +%s%N)
"$here/tools/wine-run" "$exe" program --chip KR8M454 --file "$firmware" --simulate \
    > /dev/null 2>&1 &
runner=$!
ticks=0
while kill -0 "$runner" 2> /dev/null; do
    for pid in $(pgrep -f "$marker"); do
        now=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2> /dev/null || echo 0)
        [ "$now" -gt "$ticks" ] && ticks=$now
    done
    sleep 0.02
done
wall_ns=$(($(date +%s%N) - start))
awk -v t="$ticks" -v hz="$ticks_per_second" -v ns="$wall_ns" 'BEGIN {
    cpu = t / hz; wall = ns / 1e9
    printf "%-52s %7.3f  %-7s %s\n", "Windows session under Wine: CPU / wall", cpu / wall, "<= 0.2",
        sprintf("%.2f s CPU over %.2f s (the last 20 ms of CPU may be unseen)", cpu, wall) }'
