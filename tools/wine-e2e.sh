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

# Fails unless the lines of the program's trace that begin with "Kelvra: " are exactly LINES.
expect_kelvra_lines() {
    local log="$1" what="$2"
    shift 2
    if ! diff -u <(printf '%s\n' "$@") <(trace_of "$log" | grep '^Kelvra: ') >&2; then
        fail "$what: the Kelvra lines of the trace differ (- wanted, + traced)"
    fi
}

# Fails unless the process's child controls are exactly LINES (kelvra-inspect controls).
expect_controls() {
    local pid="$1" what="$2"
    shift 2
    if ! diff -u <(printf '%s\n' "$@") <(run_tool kelvra-inspect controls "$pid") >&2; then
        fail "$what: the dialog's controls differ (- wanted, + found)"
    fi
}

# The presses of OSD buttons that an instance has traced, one a line.
presses_of() {
    trace_of "$work/$1.log" | grep '^Kelvra: Btn([0-9]*) Clicked, ' || true
}

# The presses each instance has traced since the emulation began ("run" and "prov").
declare -A presses_before
new_presses_of() {
    presses_of "$1" | tail -n "+$((presses_before[$1] + 1))"
}

# True when both running instances have traced the same number of new presses.
presses_agree() {
    [ "$(new_presses_of run | wc -l)" -eq "$(new_presses_of prov | wc -l)" ]
}

# Fails unless both instances have taken the same presses, and between LEAST and MOST of them
# since the last call.
expect_new_presses() {
    local least="$1" most="$2" what="$3" new
    wait_until 10 "$what: both instances taking the same presses" presses_agree || return 1
    new="$(new_presses_of run | wc -l)"
    presses_before[run]=$((presses_before[run] + new))
    presses_before[prov]=$((presses_before[prov] + new))
    if [ "$new" -lt "$least" ] || [ "$new" -gt "$most" ]; then
        fail "$what: $new OSD presses, not $least to $most"
    fi
}

# --- the OSD (only once the program draws one) ---------------------------------------------------

# The geometry the layout gives the two OSD windows with the default Settings.ini (no section
# for the resolution: the built-in densities) on a 1920x1080 screen, buttons on the left edge,
# as kelvra-inspect gives a window's rectangle (left, top, right, bottom), and the rectangles
# inside them that hold an icon or text, in screen coordinates (the level bar is left out: Wine
# has no brightness, so it is drawn empty, in one colour).
osd_select_rect='0,265,30,393'
osd_level_rect='98,50,244,392'
osd_drawn_parts=(
    '20x27+5+273 the selection window'"'"'s up icon'
    '20x27+5+316 the selection window'"'"'s down icon'
    '20x27+5+359 the selection window'"'"'s screen-off icon'
    '30x30+156+59 the level window'"'"'s icon'
    '63x98+182+197 the level window'"'"'s level number'
)
# 75 % opacity of the default [OSDUI] OSD_Opacity as a layered window's alpha.
osd_alpha=191

# The lines kelvra-inspect gives for the two OSD windows of the process, in $select and $level.
find_osd_windows() {
    local windows
    windows="$(run_tool kelvra-inspect windows "$1")" || return 1
    select="$(grep -F 'class="KelvraSelectWnd"' <<<"$windows")" &&
        level="$(grep -F 'class="KelvraUpDnWnd"' <<<"$windows")"
}

# True when both OSD windows are shown as the OSD must be: visible where the layout puts them,
# top-most, layered, with the alpha ALPHA.
osd_shown() {
    local pid="$1" alpha="$2"
    find_osd_windows "$pid" || return 1
    grep -q " visible=1 rect=$osd_select_rect .* topmost=1 layered=1 .* alpha=$alpha\$" \
        <<<"$select" &&
        grep -q " visible=1 rect=$osd_level_rect .* topmost=1 layered=1 .* alpha=$alpha\$" \
            <<<"$level"
}

# True when both OSD windows are hidden and have the alpha ALPHA.
osd_hidden() {
    local pid="$1" alpha="$2"
    find_osd_windows "$pid" || return 1
    grep -q " visible=0 .* alpha=$alpha\$" <<<"$select" &&
        grep -q " visible=0 .* alpha=$alpha\$" <<<"$level"
}

# Milliseconds since the time STARTED (date +%s%N).
milliseconds_since() {
    echo $((($(date +%s%N) - $1) / 1000000))
}

# Fails unless every part of the capture that must hold an icon or text is drawn: more than one
# colour in it (the screen behind the OSD is one plain colour).
expect_drawn() {
    local capture="$1" part geometry what colours
    for part in "${osd_drawn_parts[@]}"; do
        read -r geometry what <<<"$part"
        colours="$(convert "$capture" -crop "$geometry" +repage -format %k info:)"
        [ "$colours" -gt 1 ] || fail "$what is not drawn in $capture ($geometry: one colour)"
    done
}

# Under Windows 7 (Wine's 6.1) a press of OSD button 3 shows the OSD; it stays for
# OpacityDuration (3500 ms), fades out and is hidden. A press of button 1 while it is shown
# leaves it shown (it steps the brightness, which Wine does not have); a press of button 3 while
# it is shown hides it at once, at its full alpha.
check_osd() {
    local pid="$1" shown_at pressed_at hidden_after

    run_tool kelvra-press 3 >/dev/null
    shown_at="$(date +%s%N)"
    if ! wait_until 5 "the OSD shown by a press of button 3" osd_shown "$pid" "$osd_alpha"; then
        fail "the OSD windows as they are: ${select:-none} ${level:-none}"
    fi
    capture_screen "$captures/osd-shown.png"
    expect_drawn "$captures/osd-shown.png"
    wait_until 15 "the OSD hidden after its hold and fade" osd_hidden "$pid" 0
    hidden_after="$(milliseconds_since "$shown_at")"
    [ "$hidden_after" -ge 3500 ] ||
        fail "the OSD was hidden $hidden_after ms after its show, before OpacityDuration"

    # Button 1 in between: had it closed the OSD, the second press of button 3 would show it.
    run_tool kelvra-press 3 >/dev/null
    wait_until 5 "the OSD shown again" osd_shown "$pid" "$osd_alpha"
    run_tool kelvra-press 1 >/dev/null
    pressed_at="$(date +%s%N)"
    run_tool kelvra-press 3 >/dev/null
    wait_until 5 "the OSD hidden by a press of button 3" osd_hidden "$pid" "$osd_alpha"
    hidden_after="$(milliseconds_since "$pressed_at")"
    [ "$hidden_after" -lt 3500 ] ||
        fail "a press of button 3 hid the OSD only $hidden_after ms after the last press"
    expect_kelvra_lines "$work/run.log" "the presses of the OSD" "${start_lines[@]}" \
        'Kelvra: Btn(3) Clicked, MonitorIsOn=1,' \
        'Kelvra: Btn(3) Clicked, MonitorIsOn=1,' \
        'Kelvra: Btn(1) Clicked, MonitorIsOn=1,' \
        'Kelvra: Btn(3) Clicked, MonitorIsOn=1,'
}

# --- the prefix and the panel's folder -------------------------------------------------------

# The OSD draws the icons that ship in dist/ beside the program.
for icon in Up.PNG Down.PNG screen_off.PNG Brightness.PNG; do
    [ -f "$build/dist/$icon" ] || fail "no $build/dist/$icon"
done

display_start 1920x1080
prefix_create
choose_intel_processor
install_programs "$build"/dist/* "$build"/dist-tools/*
install_ec_emulator "$build/ec-emulator.sys"

# --- a /RUN start ----------------------------------------------------------------------------
# In a fresh prefix no driver service exists: Kelvra creates the port I/O driver's service,
# starts it and holds its device open, with no failure traced. Wine tells programs without
# compatibility entries that they run on Windows 7 (6.1). Wine has no unsecured apartment for
# WMI events: each of the five listeners ends at that step (status 6), and the initialisation
# goes on to its end. The start's own lines are exactly these, in this order.
if service_running; then
    fail "the driver service runs before Kelvra has started"
fi
WINEDEBUG="$trace_channel" start_tracked "$work/run.log" "$wine" "$program_dir\\Kelvra.exe" /RUN
kelvra="$started"
wait_until 60 "Kelvra /RUN ending its initialisation" has_trace "$work/run.log" \
    'Kelvra: MainDlgInit OK'
# The level window's layout finds no section for the screen in the default Settings.ini.
start_lines=(
    'Kelvra: WinVer=601'
    'Kelvra: Current screen Resolution_1920x1080 is not a pre-defined resolution!'
    'Kelvra: Fail to ListenToWmiEvent_Start(Btn3-Bri): Thread_ListenToWmiEvent exit code 6'
    'Kelvra: Fail to ListenToWmiEvent_Start(Wmi-Bri): Thread_ListenToWmiEvent exit code 6'
    'Kelvra: Fail to ListenToWmiEvent_Start(Btn4-Vol): Thread_ListenToWmiEvent exit code 6'
    'Kelvra: Fail to ListenToWmiEvent_Start(Btn2-Rotate): Thread_ListenToWmiEvent exit code 6'
    'Kelvra: Fail to ListenToWmiEvent_Start(Btn1-ONOFF): Thread_ListenToWmiEvent exit code 6'
    'Kelvra: ProcessWorkStation=WinSta0'
    'Kelvra: ThreadDesktop=Default'
    'Kelvra: MainDlgInit OK'
)
expect_kelvra_lines "$work/run.log" "the start of Kelvra /RUN" "${start_lines[@]}"
wait_until 60 "the driver service created and running" service_running
wait_until 60 "Kelvra holding the driver's device open" kelvra_holds_device
kelvra_id="$(run_tool kelvra-inspect pids Kelvra.exe)"
[ "$(wc -w <<<"$kelvra_id")" -eq 1 ] || fail "not one Kelvra process: $kelvra_id"

# --- the main dialog -------------------------------------------------------------------------
# Dialog 102 is created from the program's resources, with its six buttons, then takes no area
# on the screen and gets no task-bar button. (The dialog manager shows a dialog whose template
# is visible when its queue first goes idle, after the initialisation has hidden it: it stays
# visible to IsWindowVisible, with no area.)
if ! wait_until 30 "the main dialog leaving the screen and the task bar" \
    main_dialog_put_away "$kelvra_id"; then
    fail "the main dialog as it is: ${dialog:-none}"
fi
expect_controls "$kelvra_id" "the main dialog's buttons at the start" \
    'id=1000 class="Button" text="Btn1" enabled=1' \
    'id=1001 class="Button" text="Btn2" enabled=1' \
    'id=1002 class="Button" text="Btn3" enabled=1' \
    'id=1003 class="Button" text="Exit" enabled=1' \
    'id=1004 class="Button" text="Start Emulation" enabled=1' \
    'id=1005 class="Button" text="Stop Emulation" enabled=0'

check_osd "$kelvra_id"
echo "wine-e2e: the OSD shows as laid out, fades out, and closes at a press of button 3;" \
    "its capture is $captures/osd-shown.png"

# --- one instance per session and mode group -------------------------------------------------
# A /PROV start belongs to the other group and runs beside the first. While both run, a second
# start of either group finds the mutex of its group held, says so and ends at once.
WINEDEBUG="$trace_channel" start_tracked "$work/prov.log" "$wine" "$program_dir\\Kelvra.exe" /PROV
provisioner="$started"
wait_until 60 "Kelvra /PROV ending its initialisation" has_trace "$work/prov.log" \
    'Kelvra: MainDlgInit OK'
expect_trace "$work/prov.log" 'Kelvra: WinVer=601' "the Windows version of a /PROV start"
expect_no_trace "$work/prov.log" 'Another instance' "/PROV did not run beside /RUN"
provisioner_id="$(run_tool kelvra-inspect pids Kelvra.exe | grep -vx "$kelvra_id")"
[ "$(wc -w <<<"$provisioner_id")" -eq 1 ] || fail "not one /PROV process: $provisioner_id"

for second in '/RUN Local\OSDSRV1' '/OSDSRV Local\OSDSRV1' '/PROV Local\PROV1'; do
    read -r switch mutex <<<"$second"
    WINEDEBUG="$trace_channel" start_tracked "$work/second.log" "$wine" \
        "$program_dir\\Kelvra.exe" "$switch"
    wait_exit "$started" 60 "the second $switch"
    expect_kelvra_lines "$work/second.log" "a second $switch in the session" \
        "Kelvra: InitInstance(), Another instance ($mutex) is running"
done
process_ended "$kelvra" && fail "Kelvra /RUN ended by itself"
process_ended "$provisioner" && fail "Kelvra /PROV ended by itself"

# --- the keyboard emulation ------------------------------------------------------------------
# "Start Emulation" swaps the emulation buttons and starts the thread that looks at the left
# Shift, Ctrl and Alt keys every 100 ms. A left Shift held (SendInput, from another process)
# becomes a press of OSD button 1 about ten times a second, broadcast on the desktop: the
# instance that does not emulate takes every press too. The right-hand keys are not emulated
# (the right Ctrl is held: Wine takes every Shift sent with SendInput for the left one), and
# after "Stop Emulation" a held left Shift presses nothing.
presses_before[run]="$(presses_of run | wc -l)"
presses_before[prov]="$(presses_of prov | wc -l)"
declare -A first_emulated=([run]=$((presses_before[run] + 1)) [prov]=$((presses_before[prov] + 1)))
run_tool kelvra-inspect click "$kelvra_id" 'Start Emulation' >/dev/null
expect_controls "$kelvra_id" "the emulation buttons while it runs" \
    'id=1000 class="Button" text="Btn1" enabled=1' \
    'id=1001 class="Button" text="Btn2" enabled=1' \
    'id=1002 class="Button" text="Btn3" enabled=1' \
    'id=1003 class="Button" text="Exit" enabled=1' \
    'id=1004 class="Button" text="Start Emulation" enabled=0' \
    'id=1005 class="Button" text="Stop Emulation" enabled=1'
expect_new_presses 0 0 "the emulation with no key held"
run_tool kelvra-inspect hold lshift 3000 >/dev/null
expect_new_presses 22 33 "a left Shift held for 3 s"
run_tool kelvra-inspect hold rctrl 1000 >/dev/null
expect_new_presses 0 0 "a right Ctrl held for 1 s"
run_tool kelvra-inspect click "$kelvra_id" 'Stop Emulation' >/dev/null
expect_controls "$kelvra_id" "the emulation buttons after its stop" \
    'id=1000 class="Button" text="Btn1" enabled=1' \
    'id=1001 class="Button" text="Btn2" enabled=1' \
    'id=1002 class="Button" text="Btn3" enabled=1' \
    'id=1003 class="Button" text="Exit" enabled=1' \
    'id=1004 class="Button" text="Start Emulation" enabled=1' \
    'id=1005 class="Button" text="Stop Emulation" enabled=0'
run_tool kelvra-inspect hold lshift 1000 >/dev/null
expect_new_presses 0 0 "a left Shift held for 1 s after the emulation's stop"
# Every press of the emulation was one of OSD button 1.
for instance in run prov; do
    if presses_of "$instance" | tail -n "+${first_emulated[$instance]}" |
        grep -v '^Kelvra: Btn(1) Clicked, ' >&2; then
        fail "the emulation pressed other OSD buttons than 1"
    fi
done

# --- Exit --------------------------------------------------------------------------------------
# The dialog's "Exit" button ends the modal run and the process, with exit code 0; the driver
# service Kelvra installed stays.
for instance in "$provisioner $provisioner_id /PROV" "$kelvra $kelvra_id /RUN"; do
    read -r pid windows_id switch <<<"$instance"
    run_tool kelvra-inspect click "$windows_id" Exit >/dev/null
    wait_exit "$pid" 30 "Kelvra $switch after Exit"
    [ "$exit_code" -eq 0 ] || fail "Kelvra $switch ended with exit code $exit_code after Exit"
done
service_running || fail "the driver service did not stay after Kelvra's end"

echo "wine-e2e: Kelvra.exe /RUN installs, starts and opens its driver, and its WMI listeners" \
    "fail as Wine has them fail; its main dialog takes no area and no task-bar button; one" \
    "instance per session and mode group; the keyboard emulation broadcasts about ten presses" \
    "a second; Exit ends each instance with exit code 0"
