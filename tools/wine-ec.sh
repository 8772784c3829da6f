#!/usr/bin/env bash
# The Windows programs and their port driver under Wine, end to end. The EC emulator (a test
# kernel driver, tools/ec-emulator) stands in for the 64-bit port I/O driver file next to the
# programs. In a fresh prefix, kelvra-ec installs and starts the driver's service and writes an
# EC register, reads it back, and the emulator's port log must hold exactly the accesses of the
# EC index protocol; then Kelvra.exe /RUN must open the same driver without
# "Kelvra: Fail to InitDriver".
#   tools/wine-ec.sh BUILD_DIR    (the mingw-x86_64 build: Kelvra.exe, kelvra-ec.exe and
#                                  ec-emulator.sys)
set -euo pipefail

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64)"
wineserver="${wine%wine64}wineserver64"
[ -x "$wineserver" ] || wineserver="$(command -v wineserver)"

# Where the programs live on the Windows side, and the processor whose driver they choose: the
# port I/O driver of Intel machines, whatever processor the host has.
program_dir='C:\Kelvra'
cpu_key='HKLM\Hardware\Description\System\CentralProcessor\0'

fail() {
    echo "wine-ec: $*" >&2
    return 1
}

# Runs kelvra-ec with the arguments; its standard output goes to $work/NAME.out, its standard
# error to $work/NAME.err. Fails unless it exits with the code EXPECTED.
kelvra_ec_exits() {
    local expected="$1" name="$2"
    shift 2
    local status=0
    WINEDEBUG=-all timeout 60 "$wine" "$program_dir\\kelvra-ec.exe" "$@" \
        >"$work/$name.out" 2>"$work/$name.err" || status=$?
    if [ "$status" -ne "$expected" ]; then
        cat "$work/$name.out" "$work/$name.err" >&2
        fail "kelvra-ec $* exited with $status, not $expected"
    fi
}

kelvra_ec() {
    kelvra_ec_exits 0 "$@"
}

# Fails unless the file holds exactly the expected text.
expect_file() {
    if ! diff -u <(printf '%s\n' "$2") "$1" >&2; then
        fail "$3"
    fi
}

run() {
    # The first boot of a prefix goes on after wineboot returns; a driver service started
    # meanwhile times out. Wait for every process of the boot to end.
    "$wine" wineboot -i >/dev/null 2>&1
    timeout 120 "$wineserver" -w
    # From here one server holds the prefix to the end: the processor text set below and the
    # loaded driver both live only as long as the server does.
    "$wineserver" -p
    "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        >/dev/null 2>&1
    "$wine" reg add "$cpu_key" /v VendorIdentifier /t REG_SZ /d GenuineIntel /f >/dev/null 2>&1

    local dist="$WINEPREFIX/drive_c/Kelvra"
    mkdir -p "$dist"
    cp "$build/Kelvra.exe" "$build/kelvra-ec.exe" "$dist/"
    # Without the driver file there is nothing to install: the failure reaches the console.
    kelvra_ec_exits 1 nofile get 0x21
    expect_file "$work/nofile.err" \
        "kelvra-ec: Init driver ERR: \"$program_dir\\ZTRKDrv.sys\" doesn't exist" \
        "the report of the missing driver file"
    # The file name Kelvra loads on 64-bit Windows.
    cp "$build/ec-emulator.sys" "$dist/ZTRKDrv.sys"

    kelvra_ec set set 0x21 0x80
    expect_file "$work/set.out" 'EC register 0x21 written with 0x80' "the register write"
    kelvra_ec get get 0x21
    expect_file "$work/get.out" 'EC register 0x21 = 0x80' "the value read back"
    kelvra_ec log log
    expect_file "$work/log.out" "handles open: 1
accesses lost: 0
out 0x66 0x81
out 0x62 0x21
out 0x62 0x80
out 0x66 0x80
out 0x62 0x21
in 0x62 -> 0x80" "the port accesses of the write and the read"

    # Kelvra's trace reaches Wine's report of the debugger channel.
    WINEDEBUG=-all,warn+seh "$wine" "$program_dir\\Kelvra.exe" /RUN >"$work/kelvra.log" 2>&1 &
    # Kelvra holds the device open once its dialog is up: the driver then counts two handles,
    # Kelvra's and that of the kelvra-ec asking.
    local opened=0
    for _ in $(seq 120); do
        if grep -qF 'Kelvra: Fail to InitDriver' "$work/kelvra.log"; then
            break
        fi
        kelvra_ec poll log
        if grep -qx 'handles open: 2' "$work/poll.out"; then
            opened=1
            break
        fi
        sleep 0.5
    done
    if grep -F 'Kelvra: Fail to InitDriver' "$work/kelvra.log" >&2; then
        fail "Kelvra.exe /RUN did not open the driver"
    fi
    if [ "$opened" -ne 1 ]; then
        grep -F 'OutputDebugString' "$work/kelvra.log" >&2 || true
        fail "Kelvra.exe /RUN never held the driver's device open"
    fi
}

# Wine needs a display for Kelvra's windows: the run itself happens inside a virtual one.
if [ "${1:-}" = "--inside-display" ]; then
    build="$2"
    work="$3"
    run
    exit
fi

build="$(realpath "$1")"
for file in Kelvra.exe kelvra-ec.exe ec-emulator.sys; do
    [ -f "$build/$file" ] || fail "no $build/$file"
done
work="$(mktemp -d)"
export WINEPREFIX="$work/prefix" WINEDEBUG="-all" WINEDLLOVERRIDES="mscoree,mshtml="
status=0
timeout 300 xvfb-run -a "$0" --inside-display "$build" "$work" || status=$?
# Ends every process of the prefix: Kelvra, the driver's host and the server itself.
"$wineserver" -k 2>/dev/null || true
rm -rf "$work"
if [ "$status" -eq 0 ]; then
    echo "wine-ec: kelvra-ec installs the driver, writes and reads an EC register with the exact" \
        "port accesses, and Kelvra.exe /RUN opens the driver"
fi
exit "$status"
