#!/usr/bin/env bash
# The Windows program as a panel runs it, end to end under Wine: the 64-bit dist/ folder with the
# EC emulator test driver as its port I/O driver, in a fresh prefix on a virtual screen of
# 1920x1080 that this script starts and captures. What each step proves is written above it;
# every check fails when the behaviour is wrong. Kelvra's trace is read from Wine's report of the
# debugger output channel, the windows through kelvra-inspect.
#   tools/wine-e2e.sh BUILD_DIR    (the mingw-x86_64 build: dist/, dist-tools/, ec-emulator.sys)
# The screen captures are kept in BUILD_DIR/wine-e2e/.
set -euo pipefail
source "$(dirname "$0")/wine-lib.sh"
wine_lib_init wine-e2e

build="$(realpath "$1")"
for file in dist/Kelvra.exe dist-tools/kelvra-ec.exe dist-tools/kelvra-inspect.exe \
    ec-emulator.sys; do
    [ -f "$build/$file" ] || fail "no $build/$file"
done
captures="$build/wine-e2e"
rm -rf "$captures"
mkdir -p "$captures"

# --- helpers -------------------------------------------------------------------------------

run_tool() {
    local tool="$1"
    shift
    WINEDEBUG=-all timeout 60 "$wine" "$program_dir\\$tool.exe" "$@"
}

# True when the program's trace (Wine's log of its run) holds the line exactly.
has_trace() {
    trace_of "$1" | grep -qxF -- "$2"
}

expect_trace() {
    if ! has_trace "$1" "$2"; then
        echo "--- the trace of $1:" >&2
        trace_of "$1" >&2
        fail "$3: no trace line \"$2\""
    fi
}

expect_no_trace() {
    if trace_of "$1" | grep -F -- "$2" >&2; then
        fail "$3"
    fi
}

# The state of the driver service, as the service control manager reports it.
service_running() {
    "$wine" sc query ZTRKRwa >"$work/sc.out" 2>&1 &&
        grep -q 'TYPE *: 1 ' "$work/sc.out" && grep -q 'STATE *: 4 *RUNNING' "$work/sc.out"
}

# The line kelvra-inspect gives for the main dialog (template 102: class "#32770", caption
# "Kelvra") of the process, in $dialog; false while there is none.
find_main_dialog() {
    dialog="$(run_tool kelvra-inspect windows "$1" | grep -F 'class="#32770" title="Kelvra"')"
}

# True once the main dialog has left the screen and the task bar: no area at 0,0, a tool
# window without the application-window style, not in the top-most band.
main_dialog_put_away() {
    find_main_dialog "$1" && grep -q ' rect=0,0,0,0 ' <<<"$dialog" &&
        grep -q ' topmost=0 ' <<<"$dialog" && grep -q ' toolwindow=1 appwindow=0 ' <<<"$dialog"
}

# True once the EC emulator counts two handles open on its device: Kelvra's and kelvra-ec's.
kelvra_holds_device() {
    run_tool kelvra-ec log >"$work/ec-log.out" 2>&1 && grep -qx 'handles open: 2' "$work/ec-log.out"
}

# --- the prefix and the panel's folder -------------------------------------------------------

display_start 1920x1080
prefix_create
choose_intel_processor
install_programs "$build"/dist/* "$build"/dist-tools/*
install_ec_emulator "$build/ec-emulator.sys"

# --- a /RUN start ----------------------------------------------------------------------------
# In a fresh prefix no driver service exists: Kelvra creates the port I/O driver's service,
# starts it and holds its device open, with no failure traced. Wine tells programs without
# compatibility entries that they run on Windows 7 (6.1).
if service_running; then
    fail "the driver service runs before Kelvra has started"
fi
WINEDEBUG="$trace_channel" start_tracked "$work/run.log" "$wine" "$program_dir\\Kelvra.exe" /RUN
kelvra="$started"
wait_until 60 "Kelvra /RUN tracing its Windows version" file_has "$work/run.log" 'Kelvra: WinVer='
expect_trace "$work/run.log" 'Kelvra: WinVer=601' "the Windows version of a /RUN start"
wait_until 60 "the driver service created and running" service_running
wait_until 60 "Kelvra holding the driver's device open" kelvra_holds_device
expect_no_trace "$work/run.log" 'Fail to InitDriver' "Kelvra /RUN did not open the driver"
kelvra_id="$(run_tool kelvra-inspect pids Kelvra.exe)"
[ "$(wc -w <<<"$kelvra_id")" -eq 1 ] || fail "not one Kelvra process: $kelvra_id"

# --- the main dialog -------------------------------------------------------------------------
# Dialog 102 is created from the program's resources, then takes no area on the screen and
# gets no task-bar button. (The dialog manager shows a dialog whose template is visible when
# its queue first goes idle, after the initialisation has hidden it: it stays visible to
# IsWindowVisible, with no area.)
if ! wait_until 30 "the main dialog leaving the screen and the task bar" \
    main_dialog_put_away "$kelvra_id"; then
    fail "the main dialog as it is: ${dialog:-none}"
fi

# --- one instance per session and mode group -------------------------------------------------
# A second /RUN in the same session finds the mutex of the group held, says so and ends; a /PROV
# start belongs to the other group and runs beside the first.
WINEDEBUG="$trace_channel" start_tracked "$work/second.log" "$wine" "$program_dir\\Kelvra.exe" /RUN
wait_exit "$started" 60 "the second /RUN"
expect_trace "$work/second.log" 'Kelvra: InitInstance(), Another instance (Local\OSDSRV1) is running' \
    "a second /RUN in the session"
expect_no_trace "$work/second.log" 'Kelvra: WinVer=' "the second /RUN went on past the mutex"

WINEDEBUG="$trace_channel" start_tracked "$work/prov.log" "$wine" "$program_dir\\Kelvra.exe" /PROV
provisioner="$started"
wait_until 60 "Kelvra /PROV tracing its Windows version" has_trace "$work/prov.log" \
    'Kelvra: WinVer=601'
expect_no_trace "$work/prov.log" 'Another instance' "/PROV did not run beside /RUN"
process_ended "$provisioner" && fail "Kelvra /PROV ended by itself"
end_process "$provisioner"
process_ended "$kelvra" && fail "Kelvra /RUN ended by itself"

# --- Exit --------------------------------------------------------------------------------------
# The dialog's "Exit" button ends the modal run and the process, with exit code 0; the driver
# service it installed stays.
run_tool kelvra-inspect click "$kelvra_id" Exit >/dev/null
wait_exit "$kelvra" 30 "Kelvra /RUN after Exit"
[ "$exit_code" -eq 0 ] || fail "Kelvra /RUN ended with exit code $exit_code after Exit"
service_running || fail "the driver service did not stay after Kelvra's end"

echo "wine-e2e: Kelvra.exe /RUN installs, starts and opens its driver; its main dialog takes" \
    "no area and no task-bar button; one instance per session and mode group; Exit ends it" \
    "with exit code 0"
