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
source "$(dirname "$0")/wine-lib.sh"
wine_lib_init wine-ec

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

# True once kelvra-ec's port log counts two open handles: Kelvra's and its own.
kelvra_holds_device() {
    kelvra_ec poll log && grep -qx 'handles open: 2' "$work/poll.out"
}

# True once Kelvra has given up on the driver, or holds it open.
driver_settled() {
    file_has "$work/kelvra.log" 'Kelvra: Fail to InitDriver' || kelvra_holds_device
}

build="$(realpath "$1")"
for file in Kelvra.exe kelvra-ec.exe ec-emulator.sys; do
    [ -f "$build/$file" ] || fail "no $build/$file"
done

# Wine needs a display for Kelvra's windows.
display_start 1280x1024
prefix_create
# The port I/O driver of Intel machines, whatever processor the host has (see wine-lib.sh).
choose_intel_processor

install_programs "$build/Kelvra.exe" "$build/kelvra-ec.exe"
kelvra_ec version --version
expect_file "$work/version.out" 'kelvra-ec 1.0.0' "kelvra-ec's version"
kelvra_ec help /?
grep -q '^usage: kelvra-ec ' "$work/help.out" || fail "kelvra-ec /? printed no usage"
# Without the driver file there is nothing to install: the failure reaches the console.
kelvra_ec_exits 1 nofile get 0x21
expect_file "$work/nofile.err" \
    "kelvra-ec: Init driver ERR: \"$program_dir\\ZTRKDrv.sys\" doesn't exist" \
    "the report of the missing driver file"
install_ec_emulator "$build/ec-emulator.sys"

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

# With --handshake every step waits for the emulator's status instead of pausing: the emulator
# shows its input buffer full for two status reads after each byte, and the output buffer full
# once the byte read waits.
kelvra_ec hs-set --handshake set 0x22 0x03
expect_file "$work/hs-set.out" 'EC register 0x22 written with 0x03' "the write with the handshake"
kelvra_ec hs-get --handshake get 0x22
expect_file "$work/hs-get.out" 'EC register 0x22 = 0x03' "the read with the handshake"
kelvra_ec hs-log log
expect_file "$work/hs-log.out" "handles open: 1
accesses lost: 0
in 0x66 -> 0x00
out 0x66 0x81
in 0x66 -> 0x02
in 0x66 -> 0x02
in 0x66 -> 0x00
out 0x62 0x22
in 0x66 -> 0x02
in 0x66 -> 0x02
in 0x66 -> 0x00
out 0x62 0x03
in 0x66 -> 0x02
in 0x66 -> 0x02
in 0x66 -> 0x00
out 0x66 0x80
in 0x66 -> 0x02
in 0x66 -> 0x02
in 0x66 -> 0x00
out 0x62 0x22
in 0x66 -> 0x02
in 0x66 -> 0x02
in 0x66 -> 0x01
in 0x62 -> 0x03" "the port accesses of the write and the read with the handshake"

# Kelvra holds the device open once its dialog is up: the driver then counts two handles,
# Kelvra's and that of the kelvra-ec asking.
WINEDEBUG="$trace_channel" start_tracked "$work/kelvra.log" "$wine" "$program_dir\\Kelvra.exe" /RUN
wait_until 60 "Kelvra.exe /RUN opening the driver" driver_settled
if grep -F 'Kelvra: Fail to InitDriver' "$work/kelvra.log" >&2; then
    fail "Kelvra.exe /RUN did not open the driver"
fi
echo "wine-ec: kelvra-ec installs the driver, writes and reads an EC register with the exact" \
    "port accesses, with fixed pauses and with the status handshake, and Kelvra.exe /RUN" \
    "opens the driver"
