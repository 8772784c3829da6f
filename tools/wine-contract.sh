#!/usr/bin/env bash
# The contract table on the real Windows backend: the 64-bit kelvra-contract.exe under Wine, in
# a fresh prefix inside a virtual display. Prints the program's line per case and fails when the
# program reports a failed case, crashes or runs out of time.
#   tools/wine-contract.sh PATH/TO/kelvra-contract.exe [CASE...]
set -euo pipefail

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64)"

# Inside the virtual display: prepare the prefix, then run the table.
if [ "${1:-}" = "--inside-display" ]; then
    shift
    exe="$1"
    shift
    "$wine" wineboot -i >/dev/null 2>&1
    # A crash prints a backtrace and ends the process instead of waiting for a dialog.
    "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        >/dev/null 2>&1
    exec timeout 300 "$wine" "$exe" "$@"
fi

exe="$(realpath "$1")"
shift
work="$(mktemp -d)"
export WINEPREFIX="$work/prefix" WINEDEBUG="-all" WINEDLLOVERRIDES="mscoree,mshtml="
status=0
timeout 600 xvfb-run -a "$0" --inside-display "$exe" "$@" >"$work/contract.log" 2>"$work/wine.log" ||
    status=$?
# Every Wine process of the prefix ends with its server.
"${wine%wine64}wineserver64" -k 2>/dev/null || wineserver -k 2>/dev/null || true
tr -d '\r' <"$work/contract.log"
if [ "$status" -ne 0 ]; then
    echo "wine-contract: kelvra-contract.exe ended with $status; Wine reported:" >&2
    tail -n 40 "$work/wine.log" >&2
fi
rm -rf "$work"
exit "$status"
