#!/usr/bin/env bash
# kelvra-trace.exe under Wine: it captures the debugger output channel while Kelvra.exe starts,
# and the texts it writes to its file are the start-up lines exactly as Wine's own report of the
# channel shows them, each with its time, process id and session, after a first line naming
# Kelvra.exe's version. A second capture finds the channel held and exits with 1. Beside it, the
# other engineers' tool that reads the profile: kelvra-settings.exe names a file's traps through
# the real profile calls.
#   tools/wine-trace.sh BUILD_DIR    (the mingw-x86_64 build: Kelvra.exe, kelvra-trace.exe and
#                                     kelvra-settings.exe)
set -euo pipefail
source "$(dirname "$0")/wine-lib.sh"
wine_lib_init wine-trace

build="$(realpath "$1")"
for file in Kelvra.exe kelvra-trace.exe kelvra-settings.exe; do
    [ -f "$build/$file" ] || fail "no $build/$file"
done

display_start 1280x1024
prefix_create
install_programs "$build/Kelvra.exe" "$build/kelvra-trace.exe" "$build/kelvra-settings.exe"
capture_file="$WINEPREFIX/drive_c/Kelvra/trace.txt"

trace_tool() {
    WINEDEBUG=-all timeout 60 "$wine" "$program_dir\\kelvra-trace.exe" "$@"
}

trace_tool --version >"$work/version.out"
[ "$(tr -d '\r' <"$work/version.out")" = "kelvra-trace 1.0.0" ] ||
    fail "--version: $(cat "$work/version.out")"
trace_tool --help >"$work/help.out"
grep -q '^usage: kelvra-trace' "$work/help.out" || fail "--help: $(cat "$work/help.out")"
status=0
trace_tool --frob >/dev/null 2>"$work/frob.err" || status=$?
[ "$status" -eq 2 ] || fail "an unknown option exited with $status, not 2"

WINEDEBUG=-all start_tracked "$work/capture.log" "$wine" "$program_dir\\kelvra-trace.exe" \
    --seconds 90 --output "$program_dir\\trace.txt"
capture_pid=$started
wait_until 60 "the capture starting" file_has "$capture_file" 'capturing the debugger output'

# A second capture cannot take the channel.
status=0
trace_tool --seconds 1 >/dev/null 2>"$work/second.err" || status=$?
[ "$status" -eq 1 ] || fail "a second capture exited with $status, not 1"
grep -q 'held by another capture' "$work/second.err" ||
    fail "the second capture's reason: $(cat "$work/second.err")"

WINEDEBUG="$trace_channel" start_tracked "$work/kelvra.log" "$wine" "$program_dir\\Kelvra.exe" /RUN
# Without a driver file the start-up ends with the driver's failure.
wait_until 60 "Kelvra.exe's start-up" file_has "$work/kelvra.log" 'Kelvra: Fail to InitDriver'
wait_until 20 "the capture of the start-up" file_has "$capture_file" 'Kelvra: Fail to InitDriver'

grep -qE '^[0-9-]{10} [0-9:.]{12} \[pid [0-9]+, session [0-9]+\] kelvra-trace: C:\\Kelvra\\Kelvra\.exe version 1\.0\.0\.0'$'\r''$' \
    "$capture_file" || fail "no version line for Kelvra.exe in the capture: $(cat "$capture_file")"

# Wine's report up to the driver's failure, against the captured texts of Kelvra.exe's process.
trace_of "$work/kelvra.log" | sed '/^Kelvra: Fail to InitDriver/q' >"$work/reported.txt"
kelvra_pid=$(sed -n 's/.*\[pid \([0-9]*\), session [0-9]*\] kelvra-trace: C:\\Kelvra\\Kelvra\.exe .*/\1/p' \
    "$capture_file" | head -n 1)
tr -d '\r' <"$capture_file" |
    sed -n "s/^[0-9-]\{10\} [0-9:.]\{12\} \[pid $kelvra_pid, session [0-9]*\] //p" |
    grep -v '^kelvra-trace: ' | sed '/^Kelvra: Fail to InitDriver/q' >"$work/captured.txt"
if ! diff -u "$work/reported.txt" "$work/captured.txt" >&2; then
    fail "the captured start-up differs from Wine's report of the channel"
fi
end_process "$capture_pid"

# kelvra-settings.exe reads a file with a trap through Windows' own profile calls.
printf '[EC]\r\nECPortBase=060\r\n[Osdui2]\r\nX=1\r\n' >"$WINEPREFIX/drive_c/Kelvra/Panel.ini"
status=0
WINEDEBUG=-all timeout 60 "$wine" "$program_dir\\kelvra-settings.exe" "$program_dir\\Panel.ini" \
    >"$work/settings.out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "kelvra-settings exited with $status, not 1: $(cat "$work/settings.out")"
for expected in '[EC] ECPortBase = 48' \
    'warning: [EC] ECPortBase=060: a leading 0 makes the number octal: it is read as 48 (0x30)' \
    'warning: [Osdui2] is no section Kelvra reads (did you mean [OSDUI]?)'; do
    tr -d '\r' <"$work/settings.out" | grep -qF -- "$expected" ||
        fail "kelvra-settings did not print '$expected': $(cat "$work/settings.out")"
done
echo "wine-trace: kelvra-trace captured Kelvra.exe's $(wc -l <"$work/captured.txt") start-up lines as Wine reports them; kelvra-settings named a file's traps"
