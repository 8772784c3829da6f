# Shared set-up of the Wine runs (sourced by tools/wine-*.sh, never run by itself): finding
# Wine, a fresh prefix that cannot hang on a crash, a virtual display the script starts and ends
# itself, bounded waits, and the end of every process a run started, each by its id.
#
#   source tools/wine-lib.sh
#   wine_lib_init NAME           # names the script in its messages, makes the work folder
#                                # $work; at exit ends everything and removes $work (kept when
#                                # WINE_KEEP_WORK=1)
#   display_start WxH            # Xvfb (framebuffer file in $work/fb) and, if there, xcompmgr
#   prefix_create                # WINEPREFIX=$work/prefix, HOME=$work/home; one server held
#   install_programs FILE...     # copies the files into the programs' folder C:\Kelvra
#   start_tracked LOG CMD...     # runs CMD in the background, its output to LOG; pid in $started
#   wait_until SECONDS WHAT CMD...   # polls CMD until it succeeds, or fails naming WHAT
#   trace_of LOG                 # the trace texts the program wrote, one a line
#   has_trace LOG LINE           # whether the trace holds the line exactly
#   expect_trace LOG LINE WHAT   # fails naming WHAT, with the trace, when it does not
#   run_tool TOOL ARGS...        # runs $program_dir\TOOL.exe quietly, bounded to 60 s
#
# What the prefix gets, and why, is told in tools/wine/README.md.

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64)"
wineserver="${wine%wine64}wineserver64"
[ -x "$wineserver" ] || wineserver="$(command -v wineserver)"
wine_lib_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine"

wine_lib_name=wine
# The processes this run started, ended in reverse order at exit.
wine_lib_pids=()
wine_lib_display_pids=()

fail() {
    echo "$wine_lib_name: $*" >&2
    return 1
}

# Where the programs live on the Windows side.
program_dir='C:\Kelvra'
# Wine reports every text written to the debugger output channel on this channel.
trace_channel='-all,warn+seh'

wine_lib_init() {
    wine_lib_name="$1"
    work="$(mktemp -d)"
    trap wine_lib_end EXIT
}

# Ends a process by its id: asks first, then forces after five seconds.
end_process() {
    local pid="$1"
    kill -0 "$pid" 2>/dev/null || return 0
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

wine_lib_end() {
    local status=$?
    local i
    for ((i = ${#wine_lib_pids[@]} - 1; i >= 0; i--)); do
        end_process "${wine_lib_pids[i]}"
    done
    # The prefix's own processes (services, the driver host, the server) end with the server.
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        "$wineserver" -k 2>/dev/null || true
        timeout 30 "$wineserver" -w 2>/dev/null || true
    fi
    for ((i = ${#wine_lib_display_pids[@]} - 1; i >= 0; i--)); do
        end_process "${wine_lib_display_pids[i]}"
    done
    if [ "${WINE_KEEP_WORK:-0}" = 1 ]; then
        echo "$wine_lib_name: the run's files are kept in $work" >&2
    else
        rm -rf "$work"
    fi
    exit "$status"
}

# Polls the command every 0.2 s until it succeeds; fails after SECONDS.
wait_until() {
    local seconds="$1" what="$2"
    shift 2
    local deadline=$((SECONDS + seconds))
    while ! "$@"; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            fail "$what: not within $seconds s"
            return 1
        fi
        sleep 0.2
    done
}

# True when the file holds the text (fixed string).
file_has() {
    grep -qF -- "$2" "$1" 2>/dev/null
}

# True once the process has ended.
process_ended() {
    ! kill -0 "$1" 2>/dev/null
}

# Runs the command in the background with its standard output and error in LOG, and keeps its
# id for the end of the run. The id is left in $started.
start_tracked() {
    local log="$1"
    shift
    "$@" >"$log" 2>&1 &
    started=$!
    wine_lib_pids+=("$started")
}

# Waits for a tracked process to end within SECONDS and leaves its exit code in $exit_code.
wait_exit() {
    local pid="$1" seconds="$2" what="$3"
    wait_until "$seconds" "$what ended" process_ended "$pid" || return 1
    exit_code=0
    wait "$pid" || exit_code=$?
}

# A virtual screen of WxH on a free display, its framebuffer kept as an XWD file in $work/fb,
# with a compositor for real alpha blending when xcompmgr is installed. Exports DISPLAY.
display_start() {
    local size="$1" number
    mkdir -p "$work/fb"
    for number in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] || break
    done
    Xvfb ":$number" -screen 0 "${size}x24" -fbdir "$work/fb" -nolisten tcp \
        >"$work/xvfb.log" 2>&1 &
    wine_lib_display_pids+=($!)
    export DISPLAY=":$number"
    wait_until 20 "Xvfb on $DISPLAY" test -S "/tmp/.X11-unix/X$number" || return 1
    framebuffer="$work/fb/Xvfb_screen0"
    if command -v xcompmgr >/dev/null; then
        xcompmgr >"$work/xcompmgr.log" 2>&1 &
        wine_lib_display_pids+=($!)
    fi
}

# Converts the framebuffer (XWD) to a PNG.
capture_screen() {
    convert "xwd:$framebuffer" "$1"
}

# A fresh prefix in $work/prefix, with HOME in $work/home (its .asoundrc gives Wine a silent
# audio device). Crashes print a backtrace and end the process instead of waiting for a dialog;
# the fonts the programs ask for are mapped to installed ones. From here one server holds the
# prefix to the end: the settings made in it and a loaded driver live only as long as the
# server does.
prefix_create() {
    export WINEPREFIX="$work/prefix" HOME="$work/home" WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEDEBUG="${WINEDEBUG:--all}"
    mkdir -p "$HOME"
    cp "$wine_lib_dir/asoundrc-null" "$HOME/.asoundrc"
    "$wine" wineboot -i >"$work/wineboot.log" 2>&1
    # The first boot of a prefix goes on after wineboot returns; a driver service started
    # meanwhile times out. Wait for every process of the boot to end.
    timeout 120 "$wineserver" -w
    "$wineserver" -p
    "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        >/dev/null 2>&1
    "$wine" regedit /S "$(winepath_of "$wine_lib_dir/font-replacements.reg")" >/dev/null 2>&1
}

# The Windows path of a host file (Wine maps the host's root as drive Z:).
winepath_of() {
    printf 'Z:%s' "${1//\//\\}"
}

# Copies the files into the programs' folder.
install_programs() {
    mkdir -p "$WINEPREFIX/drive_c/Kelvra"
    cp "$@" "$WINEPREFIX/drive_c/Kelvra/"
}

# The EC emulator test driver as the port I/O driver file Kelvra loads on 64-bit Windows.
install_ec_emulator() {
    cp "$1" "$WINEPREFIX/drive_c/Kelvra/ZTRKDrv.sys"
}

# The server rebuilds the processor's description from the host's at every start (AMD hosts
# make the programs take the memory-map driver). Set in the one server held for the run, the
# programs take the port I/O driver of Intel machines on every host.
choose_intel_processor() {
    "$wine" reg add 'HKLM\Hardware\Description\System\CentralProcessor\0' \
        /v VendorIdentifier /t REG_SZ /d GenuineIntel /f >/dev/null 2>&1
}

# The trace texts in a log of a program run with WINEDEBUG=$trace_channel: Wine writes each
# as 'TID:warn:seh:OutputDebugStringA "TEXT"' with C escapes; one line each, without its line
# end.
trace_of() {
    sed -n 's/^[0-9a-f]*:warn:seh:OutputDebugStringA "\(.*\)"$/\1/p' "$1" |
        sed -e 's/\\\\/\x01/g' -e 's/\\n$//' -e 's/\\n/\n/g' -e 's/\\t/\t/g' -e 's/\\"/"/g' \
            -e 's/\x01/\\/g'
}

# True when the program's trace (a log of its run) holds the line exactly.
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

# One of the programs in $program_dir, quiet and bounded.
run_tool() {
    local tool="$1"
    shift
    WINEDEBUG=-all timeout 60 "$wine" "$program_dir\\$tool.exe" "$@"
}

# The WMI double (tools/wmi-double) in place of Windows' WMI: its DLL as the WMI locator, the
# unmarshalling class of its objects and the proxies of IWbemObjectSink and IUnsecuredApartment,
# its service as the unsecured apartment's local server. Copies both files from BUILD_DIR.
install_wmi_double() {
    local build="$1" dll="$program_dir\\kelvra-wmi-double.dll" clsid
    install_programs "$build/kelvra-wmi-double.exe" "$build/kelvra-wmi-double.dll"
    # The WMI locator, the double's object class and its proxy factory.
    for clsid in 4590F811-1D3A-11D0-891F-00AA004B2E24 E94C6DA6-3BCB-47E5-A1CA-B4F7695E8E0C \
        24ACD6AD-BEB7-4716-8925-8B5F6BB303A3; do
        "$wine" reg add "HKCR\\CLSID\\{$clsid}\\InprocServer32" /ve /d "$dll" /f >/dev/null 2>&1
        "$wine" reg add "HKCR\\CLSID\\{$clsid}\\InprocServer32" /v ThreadingModel /d Both /f \
            >/dev/null 2>&1
    done
    # The unsecured apartment.
    "$wine" reg add 'HKCR\CLSID\{49BD2028-1523-11D1-AD79-00C04FD8FDFF}\LocalServer32' /ve \
        /d "$program_dir\\kelvra-wmi-double.exe" /f >/dev/null 2>&1
    # IWbemObjectSink and IUnsecuredApartment go through the double's proxies.
    for iid in 7C857801-7381-11CF-884D-00AA004B2E24 1CFABA8C-1523-11D1-AD79-00C04FD8FDFF; do
        "$wine" reg add "HKCR\\Interface\\{$iid}\\ProxyStubClsid32" /ve \
            /d '{24ACD6AD-BEB7-4716-8925-8B5F6BB303A3}' /f >/dev/null 2>&1
    done
}

# The Core Audio double (tools/audio-double) in place of Windows' audio endpoint: its DLL as the
# device enumerator. Copies both files from BUILD_DIR.
install_audio_double() {
    local build="$1" key='HKCR\CLSID\{BCDE0395-E52F-467C-8E3D-C4579291692E}\InprocServer32'
    install_programs "$build/kelvra-audio-double.exe" "$build/kelvra-audio-double.dll"
    "$wine" reg add "$key" /ve /d "$program_dir\\kelvra-audio-double.dll" /f >/dev/null 2>&1
    "$wine" reg add "$key" /v ThreadingModel /d Both /f >/dev/null 2>&1
}
