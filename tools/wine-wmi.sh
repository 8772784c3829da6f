#!/usr/bin/env bash
# Kelvra.exe on its main road under Wine, with the WMI double (tools/wmi-double) in place of
# Windows' WMI and the EC emulator as the port I/O driver: every listener subscribes through the
# unsecured apartment and its marshalled sink; a firmware Btn3 event reaches the Btn3 action,
# which reads EC register 0x20 and sets the double's monitor; a brightness change made in
# Windows is written back into the EC with the brightness update command; a failure planned for
# the method call shows its text; "Exit" cancels every subscription.
#   tools/wine-wmi.sh BUILD_DIR    (the mingw-x86_64 build: Kelvra.exe, kelvra-ec.exe,
#                                   kelvra-inspect.exe, ec-emulator.sys and the WMI double)
set -euo pipefail
source "$(dirname "$0")/wine-lib.sh"
wine_lib_init wine-wmi

build="$(realpath "$1")"
for file in Kelvra.exe kelvra-ec.exe kelvra-inspect.exe ec-emulator.sys kelvra-wmi-double.exe \
    kelvra-wmi-double.dll; do
    [ -f "$build/$file" ] || fail "no $build/$file"
done

# A control request to the double, answered on $work/double.out.
double() {
    run_tool kelvra-wmi-double "$@" >"$work/double.out" 2>&1 ||
        fail "kelvra-wmi-double $*: $(cat "$work/double.out")"
}

# True once the double holds COUNT subscriptions.
subscriptions_are() {
    double subscriptions && grep -qx "= subscriptions $1" "$work/double.out"
}

# The trace lines from the first line FROM (exactly) on, as many as EXPECTED has.
trace_block() {
    local from="$1" count="$2"
    trace_of "$work/kelvra.log" | sed -n "\\|^$(printf '%s' "$from" | sed 's/[][\.*^$|]/\\&/g')\$|,\$p" |
        head -n "$count"
}

# Fails unless the trace holds exactly the lines of EXPECTED, one after the other, from the
# first of them on.
expect_block() {
    local expected="$1" what="$2"
    local first count
    first="$(head -n 1 <<<"$expected")"
    count="$(wc -l <<<"$expected")"
    if ! diff -u <(printf '%s\n' "$expected") <(trace_block "$first" "$count") >&2; then
        fail "$what: the trace differs"
    fi
}

# Takes the EC emulator's port log into $work/ports.log; true once it holds the line.
ports_hold() {
    run_tool kelvra-ec log | grep -E '^(out|in) ' >>"$work/ports.log" || true
    grep -qxF -- "$1" "$work/ports.log"
}

display_start 1280x1024
prefix_create
choose_intel_processor
install_programs "$build/Kelvra.exe" "$build/kelvra-ec.exe" "$build/kelvra-inspect.exe"
install_ec_emulator "$build/ec-emulator.sys"
install_wmi_double "$build"

WINEDEBUG=-all start_tracked "$work/double.log" "$wine" "$program_dir\\kelvra-wmi-double.exe" serve
wait_until 30 "the WMI double's service" file_has "$work/double.log" "kelvra-wmi-double: serving"

# --- the start --------------------------------------------------------------------------------
# Every listener subscribes: the five of the buttons and the brightness, and the OSD level
# window's own brightness listener (Wine reports Windows 7, where the OSD is shown).
WINEDEBUG="$trace_channel" start_tracked "$work/kelvra.log" "$wine" "$program_dir\\Kelvra.exe" /RUN
kelvra_pid="$started"
wait_until 60 "Kelvra.exe /RUN at the end of its initialisation" \
    file_has "$work/kelvra.log" 'Kelvra: MainDlgInit OK'
for listener in Btn3-Bri Wmi-Bri Btn4-Bri Btn2-Rotate Btn1-ONOFF; do
    expect_trace "$work/kelvra.log" "Kelvra: ListenToWmiEvent_Start($listener) return OK" \
        "the $listener listener"
done
wait_until 20 "six subscriptions" subscriptions_are 6
kelvra_windows_id="$(run_tool kelvra-inspect pids Kelvra.exe)"

# --- Btn3 -------------------------------------------------------------------------------------
# The firmware stores the wanted brightness 155 in register 0x20 and raises its event.
run_tool kelvra-ec set 0x20 155 >/dev/null
ports_hold 'out 0x62 0x9B' || fail "the firmware's store of register 0x20"
: >"$work/ports.log"
double event KRO_AcpiEvent_Btn3
wait_until 20 "the Btn3 action's restart of the brightness listener" \
    has_trace "$work/kelvra.log" '[Btn3]Kelvra: ListenToWmiEvent_Start(Wmi-Bri) return OK'
expect_block '@[Btn3]event
[Btn3]Bri value from EC:155
Thread_ListenToWmiEvent has exited from listen loop...
[Btn3]m_pEventSinkWMIBri->ListenToWmiEvent_Stop();
[Btn3]g_wmiBriObj.SetBrightness(50)
[Btn3]OK!g_wmiBriObj.SetBrightness(50)
Thread_ListenToWmiEvent.... Start
Thread_ListenToWmiEvent.... 3.CoCreateInstance
Thread_ListenToWmiEvent.... 4.ConnectServer
Thread_ListenToWmiEvent.... 5.CoSetProxyBlanket
Thread_ListenToWmiEvent.... 6.CoCreateInstance(IID_IUnsecuredApartment)
Thread_ListenToWmiEvent.... 7.CreateObjectStub
Thread_ListenToWmiEvent.... 8.QueryInterface(IID_IWbemObjectSink)
Executing WMI Query: SELECT * FROM WmiMonitorBrightnessEvent
Thread_ListenToWmiEvent.... 9.ExecNotification
Thread_ListenToWmiEvent has entered listen loop...
[Btn3]Kelvra: ListenToWmiEvent_Start(Wmi-Bri) return OK' "the Btn3 action"
double brightness
[ "$(cat "$work/double.out")" = "= monitor 1 brightness 50" ] ||
    fail "the monitor's level after Btn3: $(cat "$work/double.out")"
wait_until 20 "six subscriptions after the restart" subscriptions_are 6

# --- a change made in Windows -----------------------------------------------------------------
double brightness 70
wait_until 20 "the write-back of the Windows brightness" \
    has_trace "$work/kelvra.log" '[WinBri] write Wmi to EC:195'
wait_until 10 "the brightness update command" \
    has_trace "$work/kelvra.log" 'Delay 100ms before 0x8D command'
expect_block '@[WinBri] callback function
[WinBri] current Wmi Bri value:70
[WinBri] write Wmi to EC:195
Delay 100ms before 0x8D command' "the Windows brightness written back"
# The command goes 100 ms after the trace line that announces it.
wait_until 10 "the update command's port access" ports_hold 'out 0x66 0x8D'
if ! diff -u - "$work/ports.log" >&2 <<'EOF'
out 0x66 0x80
out 0x62 0x20
in 0x62 -> 0x9B
out 0x66 0x81
out 0x62 0x20
out 0x62 0xC3
out 0x66 0x8D
EOF
then
    fail "the port accesses of the Btn3 read and the write-back"
fi
run_tool kelvra-ec get 0x20 >"$work/register.out"
[ "$(cat "$work/register.out")" = 'EC register 0x20 = 0xC3' ] ||
    fail "EC register 0x20 after the write-back: $(cat "$work/register.out")"

# --- a failure planned in WMI -----------------------------------------------------------------
double fail method 0x80041001
double event KRO_AcpiEvent_Btn3
wait_until 20 "the Btn3 action's report of the failed set" \
    has_trace "$work/kelvra.log" \
    '[Btn3]Kelvra: SetBrightness(70) ERR: pNamespace->ExecMethod() Err.[hr=0x80041001]'
wait_until 20 "six subscriptions after the second Btn3" subscriptions_are 6

# --- Exit -------------------------------------------------------------------------------------
# The teardown cancels every subscription.
run_tool kelvra-inspect click "$kelvra_windows_id" Exit >/dev/null
wait_exit "$kelvra_pid" 30 "Kelvra after Exit"
[ "$exit_code" -eq 0 ] || fail "Kelvra ended with exit code $exit_code after Exit"
wait_until 10 "no subscription left" subscriptions_are 0
double quit

echo "wine-wmi: through the WMI double Kelvra.exe subscribes its six listeners, takes a" \
    "firmware Btn3 event, reads the EC register and sets the monitor, writes a Windows" \
    "brightness change back with its update command, reports a failed method call, and" \
    "cancels every subscription at Exit"
