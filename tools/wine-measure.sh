#!/usr/bin/env bash
# Measures an idle Kelvra.exe under Wine next to the smallest GUI program built the same way
# (tools/wine-measure/minimal_window.cpp) and next to the floor of the system components Kelvra
# must load (tools/wine-measure/system_floor.cpp): the private memory and threads of each process
# at the end, and the processor time and context switches (voluntary and not, of all threads)
# each had over a minute of idling, read from Linux (/proc/PID/smaps_rollup, /proc/PID/stat and
# /proc/PID/task/*/status of the Wine process that runs the program; Wine's own memory counters
# give 0).
# Kelvra runs from the 64-bit dist/ with the EC emulator as its driver, as in tools/wine-e2e.sh.
# Not part of CI: it takes a minute and more.
#   tools/wine-measure.sh BUILD_DIR [SECONDS]   (the mingw-x86_64 build; 60 seconds by default)
# Goals: Kelvra's private memory at most 1.5 times the minimal program's and at most 1.1 times
# the system floor's, its processor time under 0.05 % of one core. Exit code 1 when a goal is
# missed.
set -euo pipefail
source "$(dirname "$0")/wine-lib.sh"
wine_lib_init wine-measure

build="$(realpath "$1")"
seconds="${2:-60}"
for file in dist/Kelvra.exe dist-tools/kelvra-inspect.exe minimal-window.exe system-floor.exe \
    ec-emulator.sys; do
    [ -f "$build/$file" ] || fail "no $build/$file"
done
ticks_per_second="$(getconf CLK_TCK)"

# Private memory of the process in kB: what no other process shares.
private_kb() {
    awk '/^Private_(Clean|Dirty|Hugetlb):/ { sum += $2 } END { print sum }' "/proc/$1/smaps_rollup"
}

# The private memory in kB of the process's mappings of library files (Windows DLLs, which Wine
# maps privately, and the Unix libraries under them); the rest is heap, thread stacks and other
# anonymous memory.
private_in_files_kb() {
    awk '/^[0-9a-f]+-[0-9a-f]+ / { file = ($6 ~ /^\//) }
         file && /^Private_(Clean|Dirty|Hugetlb):/ { sum += $2 } END { print sum + 0 }' \
        "/proc/$1/smaps"
}

threads_of() {
    ls "/proc/$1/task" | wc -l
}

field_kb() {
    awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/smaps_rollup"
}

# User and system time of all the process's threads, in clock ticks.
cpu_ticks() {
    # The name in field 2 may hold blanks: count the fields after its closing parenthesis.
    sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

# Context switches of all the process's threads so far: each one a return from a wait (or a
# preemption), the idle cost the processor pays.
context_switches() {
    cat "/proc/$1"/task/*/status 2>/dev/null |
        awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { sum += $2 } END { print sum + 0 }'
}

# The main dialog of the Windows process has left the screen: the initialisation is done.
kelvra_initialised() {
    WINEDEBUG=-all "$wine" "$program_dir\\kelvra-inspect.exe" windows "$1" |
        grep -F 'class="#32770" title="Kelvra"' | grep -q ' rect=0,0,0,0 '
}

display_start 1920x1080
prefix_create
choose_intel_processor
install_programs "$build"/dist/* "$build"/dist-tools/* "$build/minimal-window.exe" \
    "$build/system-floor.exe"
install_ec_emulator "$build/ec-emulator.sys"

WINEDEBUG=-all start_tracked "$work/minimal.log" "$wine" "$program_dir\\minimal-window.exe"
minimal="$started"
WINEDEBUG=-all start_tracked "$work/floor.log" "$wine" "$program_dir\\system-floor.exe"
floor="$started"
WINEDEBUG="$trace_channel" start_tracked "$work/kelvra.log" "$wine" "$program_dir\\Kelvra.exe" /RUN
kelvra="$started"
wait_until 60 "Kelvra tracing its start" file_has "$work/kelvra.log" 'Kelvra: WinVer='
kelvra_id="$(WINEDEBUG=-all "$wine" "$program_dir\\kelvra-inspect.exe" pids Kelvra.exe)"
wait_until 60 "Kelvra's initialisation" kelvra_initialised "$kelvra_id"

# The prefix's server: its working folder is named after the prefix's device and inode.
server_dir="server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")"
server=""
for pid in $(pgrep -U "$(id -u)" wineserver); do
    [ "$(basename "$(readlink "/proc/$pid/cwd")")" = "$server_dir" ] && server="$pid"
done

# The start's tail (a first paint, the driver's host settling) is not idling: left out.
sleep 5
declare -A start_ticks start_switches
for pid in "$kelvra" "$minimal" "$floor" ${server:+"$server"}; do
    start_ticks[$pid]="$(cpu_ticks "$pid")"
    start_switches[$pid]="$(context_switches "$pid")"
done
started_at="$(date +%s%N)"
echo "wine-measure: both programs idle; measuring for $seconds s"
# The measuring period itself: nothing is waited for, the programs are left alone.
sleep "$seconds"
elapsed="$(awk -v a="$started_at" -v b="$(date +%s%N)" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')"

process_ended "$kelvra" && fail "Kelvra ended during the measurement"
process_ended "$minimal" && fail "the minimal program ended during the measurement"
process_ended "$floor" && fail "the system floor program ended during the measurement"

cpu_percent() {
    local used=$(($(cpu_ticks "$1") - start_ticks[$1]))
    awk -v used="$used" -v hz="$ticks_per_second" -v s="$elapsed" \
        'BEGIN { printf "%.4f", 100 * used / hz / s }'
}

switches() {
    echo $(($(context_switches "$1") - start_switches[$1]))
}

kelvra_private="$(private_kb "$kelvra")"
minimal_private="$(private_kb "$minimal")"
floor_private="$(private_kb "$floor")"
kelvra_cpu="$(cpu_percent "$kelvra")"
ratio="$(awk -v a="$kelvra_private" -v b="$minimal_private" 'BEGIN { printf "%.2f", a / b }')"
floor_ratio="$(awk -v a="$kelvra_private" -v b="$floor_private" 'BEGIN { printf "%.2f", a / b }')"

printf '\n%-22s %12s %12s %12s %10s %8s %16s %10s\n' program "private kB" "of it files" \
    "Rss kB" "Pss kB" threads "CPU % of a core" "switches"
for row in "Kelvra.exe $kelvra" "system-floor.exe $floor" "minimal-window.exe $minimal"; do
    read -r name pid <<<"$row"
    printf '%-22s %12s %12s %12s %10s %8s %16s %10s\n' "$name" "$(private_kb "$pid")" \
        "$(private_in_files_kb "$pid")" "$(field_kb "$pid" Rss)" "$(field_kb "$pid" Pss)" \
        "$(threads_of "$pid")" "$(cpu_percent "$pid")" "$(switches "$pid")"
done
if [ -n "$server" ]; then
    printf '%-22s %12s %12s %12s %10s %8s %16s %10s\n' "wineserver (shared)" \
        "$(private_kb "$server")" "$(private_in_files_kb "$server")" "$(field_kb "$server" Rss)" \
        "$(field_kb "$server" Pss)" "$(threads_of "$server")" "$(cpu_percent "$server")" \
        "$(switches "$server")"
fi
printf '\nover %.1f s; Kelvra private memory %s times the minimal program'"'"'s, %s times the' \
    "$elapsed" "$ratio" "$floor_ratio"
printf ' system floor'"'"'s\n'

status=0
if awk -v a="$kelvra_private" -v b="$minimal_private" 'BEGIN { exit !(a > 1.5 * b) }'; then
    echo "wine-measure: goal missed: Kelvra's private memory is more than 1.5 times the minimal" \
        "program's" >&2
    status=1
fi
if awk -v a="$kelvra_private" -v b="$floor_private" 'BEGIN { exit !(a > 1.1 * b) }'; then
    echo "wine-measure: goal missed: Kelvra's private memory is more than 1.1 times the system" \
        "floor's" >&2
    status=1
fi
if awk -v c="$kelvra_cpu" 'BEGIN { exit !(c >= 0.05) }'; then
    echo "wine-measure: goal missed: Kelvra used 0.05 % of a core or more while idle" >&2
    status=1
fi
[ "$status" -eq 0 ] && echo "wine-measure: every goal met"
exit "$status"
