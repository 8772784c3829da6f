#!/usr/bin/env bash
# The real Windows program under Wine: the 64-bit Kelvra.exe starts and initialises its main
# dialog (resource 102; without the kernel driver files the driver cannot be opened), a second
# /RUN in the same session finds the single-instance mutex held and ends, and /PROV runs beside
# the first. The trace lines are read from Wine's report of the debugger output channel.
#   tools/wine-smoke.sh PATH/TO/Kelvra.exe
set -euo pipefail
source "$(dirname "$0")/wine-lib.sh"
wine_lib_init wine-smoke

exe="$(realpath "$1")"
# Wine needs a display for the program's windows.
display_start 1280x1024
prefix_create
install_programs "$exe"

start() {
    WINEDEBUG="$trace_channel" start_tracked "$work/$1.log" "$wine" "$program_dir\\Kelvra.exe" "$2"
}

start first /RUN
wait_until 60 "the first /RUN tracing its Windows version" file_has "$work/first.log" \
    'Kelvra: WinVer='
wait_until 60 "the first /RUN's dialog failing to open the driver" file_has "$work/first.log" \
    'Kelvra: Fail to InitDriver: '
start second /RUN
wait_exit "$started" 60 "the second /RUN"
wait_until 5 "the second /RUN finding the mutex held" file_has "$work/second.log" \
    'Kelvra: InitInstance(), Another instance (Local\\OSDSRV1) is running\n'
start prov /PROV
wait_until 60 "/PROV tracing its Windows version" file_has "$work/prov.log" 'Kelvra: WinVer='
if grep -qF 'Another instance' "$work/prov.log"; then
    fail "/PROV did not run beside /RUN"
fi
echo "wine-smoke: the Windows program starts once per session and mode group"
