#!/usr/bin/env bash
# The real Windows program under Wine: the 64-bit Kelvra.exe starts and initialises its main
# dialog (resource 102; without the kernel driver files the driver cannot be opened), a second
# /RUN in the same session finds the single-instance mutex held and ends, and /PROV runs beside
# the first. The trace lines are read from Wine's report of the debugger output channel.
#   tools/wine-smoke.sh PATH/TO/Kelvra.exe
set -euo pipefail

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64)"

# Waits until the file holds the text, for at most a minute.
wait_for() {
    for _ in $(seq 120); do
        grep -qF -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.5
    done
    echo "wine-smoke: \"$2\" did not appear in $1:" >&2
    cat "$1" >&2
    return 1
}

run() {
    "$wine" wineboot -i >/dev/null 2>&1
    "$wine" "$exe" /RUN >"$work/first.log" 2>&1 &
    wait_for "$work/first.log" 'Kelvra: WinVer='
    wait_for "$work/first.log" 'Kelvra: Fail to InitDriver: '
    timeout 60 "$wine" "$exe" /RUN >"$work/second.log" 2>&1
    wait_for "$work/second.log" 'Kelvra: InitInstance(), Another instance (Local\\OSDSRV1) is running\n'
    "$wine" "$exe" /PROV >"$work/prov.log" 2>&1 &
    wait_for "$work/prov.log" 'Kelvra: WinVer='
    if grep -qF 'Another instance' "$work/prov.log"; then
        echo "wine-smoke: /PROV did not run beside /RUN" >&2
        return 1
    fi
}
# Wine needs a display for its windows: the run itself happens inside a virtual one.
if [ "${1:-}" = "--inside-display" ]; then
    exe="$2"
    work="$3"
    run
    exit
fi

exe="$(realpath "$1")"
work="$(mktemp -d)"
export WINEPREFIX="$work/prefix" WINEDEBUG="-all,+seh" WINEDLLOVERRIDES="mscoree,mshtml="
status=0
timeout 300 xvfb-run -a "$0" --inside-display "$exe" "$work" || status=$?
WINEPREFIX="$work/prefix" "${wine%wine64}wineserver64" -k 2>/dev/null ||
    WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
rm -rf "$work"
if [ "$status" -eq 0 ]; then
    echo "wine-smoke: the Windows program starts once per session and mode group"
fi
exit "$status"
