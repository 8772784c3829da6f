#!/usr/bin/env bash
# The Windows Installer package under Wine, as an integrator uses it, in a fresh prefix on a
# virtual screen: the 64-bit package of the build installs Kelvra per machine with its Run
# value, Kelvra started with that value's command line runs its OSD from the installed folder;
# newer packages replace it (an unedited Settings.ini by the new default, an edited one kept,
# also by a repair), an older one is refused, and the removal leaves no file, no Run value and
# no driver service that Kelvra created, while a service that was there before is left alone.
# The msiexec and reg commands are the ones the README gives to integrators.
#   tools/wine-msi.sh BUILD_DIR   (the mingw-x86_64 build: Kelvra-VERSION-x64.msi, dist/,
#                                  dist-tools/, ec-emulator.sys)
# The newer packages are built here from the same source (cmake/build_msi.cmake) with a higher
# version and, as the panel maker's driver file, the EC emulator test driver as ZTRKDrv.sys, so
# that Kelvra has a driver service to create; the build's own package holds no driver.
set -euo pipefail
source "$(dirname "$0")/wine-lib.sh"
wine_lib_init wine-msi
source_dir="$(cd "$(dirname "$0")/.." && pwd)"

build="$(realpath "$1")"
package="$(cd "$build" && ls Kelvra-*-x64.msi 2>/dev/null | head -1)"
[ -n "$package" ] || fail "no $build/Kelvra-VERSION-x64.msi"
version="${package#Kelvra-}"
version="${version%-x64.msi}"
for file in dist/Kelvra.exe dist-tools/kelvra-press.exe dist-tools/kelvra-inspect.exe \
    ec-emulator.sys; do
    [ -f "$build/$file" ] || fail "no $build/$file"
done

# --- the package's tables --------------------------------------------------------------------
# The panel's files only (no tool, no test driver), in the 64-bit Program Files, with the Run
# value, the version, the upgrade code, the downgrade refusal and the removal of the services.
cmake -DMSIINFO="$(command -v msiinfo)" -DPACKAGE="$build/$package" -DARCH=x64 \
    -DVERSION="$version" -P "$source_dir/cmake/check_msi.cmake" >/dev/null

# --- two newer packages ----------------------------------------------------------------------
IFS=. read -r major minor patch <<<"$version"
packages="$work/packages"
mkdir -p "$packages" "$work/drivers"
cp "$build/$package" "$packages/"
cp "$build/ec-emulator.sys" "$work/drivers/ZTRKDrv.sys"
newer_package() {
    local newer="$major.$minor.$((patch + $1))"
    rm -rf "$work/dist-$newer"
    cp -r "$build/dist" "$work/dist-$newer"
    # Each version ships a default Settings.ini of its own.
    printf '; The default of %s.\r\n' "$newer" >>"$work/dist-$newer/Settings.ini"
    cmake -DVERSION="$newer" -DARCH=x64 -DDIST_DIR="$work/dist-$newer" \
        -DDRIVER_DIR="$work/drivers" -DOUTPUT="$packages/Kelvra-$newer-x64.msi" \
        -P "$source_dir/cmake/build_msi.cmake" >/dev/null
    newer_version="$newer"
}
newer_package 1
upgrade1="$newer_version"
newer_package 2
upgrade2="$newer_version"

# --- helpers -------------------------------------------------------------------------------

installed='C:\Program Files\Kelvra'
installed_unix=""
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'

# msiexec as the README gives it, from the packages' folder; its exit code in $exit_code, its
# log in $work/LOG.log, the trace of what it ran in $work/LOG.trace.
msiexec() {
    local log="$1"
    shift
    exit_code=0
    (cd "$packages" && WINEDEBUG="$trace_channel" timeout 120 "$wine" msiexec "$@" /qn \
        /l*v "$(winepath_of "$work/$log.log")") >"$work/$log.trace" 2>&1 || exit_code=$?
}

# The installed product's entries in the list of installed programs, "NAME VERSION" a line.
installed_programs() {
    "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
        tr -d '\r' | awk '$1 == "DisplayName" { name = $3 }
            $1 == "DisplayVersion" && name == "Kelvra" { print name, $3; name = "" }'
}

expect_installed() {
    local programs
    programs="$(installed_programs)"
    [ "$programs" = "Kelvra $1" ] || fail "$2: the installed programs list $programs, not Kelvra $1"
}

# The Run value's data, in $run_line; false when there is none.
read_run_value() {
    run_line="$("$wine" reg query "$run_key" /v Kelvra 2>/dev/null | tr -d '\r' |
        sed -n 's/^ *Kelvra *REG_SZ *//p')"
    [ -n "$run_line" ]
}

# True when both OSD windows of the process are shown: visible, top-most, layered.
osd_shown() {
    local windows
    windows="$(run_tool kelvra-inspect windows "$1")" || return 1
    grep -F 'class="KelvraSelectWnd"' <<<"$windows" | grep -q ' visible=1 .* topmost=1 layered=1 ' &&
        grep -F 'class="KelvraUpDnWnd"' <<<"$windows" | grep -q ' visible=1 .* topmost=1 layered=1 '
}

service_exists() {
    "$wine" sc query "$1" >/dev/null 2>&1
}

# Starts Kelvra as a logon does, with the Run value's command line, to the end of its
# initialisation; its log is $work/LOG.log, its process id in $kelvra_id.
start_from_run_value() {
    local log="$1"
    read_run_value || fail "no Run value Kelvra"
    [[ "$run_line" =~ ^\"([^\"]+)\"\ (.*)$ ]] || fail "the Run value is no command line: $run_line"
    WINEDEBUG="$trace_channel" start_tracked "$work/$log.log" "$wine" "${BASH_REMATCH[1]}" \
        ${BASH_REMATCH[2]}
    kelvra="$started"
    wait_until 60 "Kelvra started from the Run value tracing its Windows version" \
        has_trace "$work/$log.log" 'Kelvra: WinVer=601'
    wait_until 60 "Kelvra started from the Run value ending its initialisation" \
        has_trace "$work/$log.log" 'Kelvra: MainDlgInit OK'
    kelvra_id="$(run_tool kelvra-inspect pids Kelvra.exe)"
    [ "$(wc -w <<<"$kelvra_id")" -eq 1 ] || fail "not one Kelvra process: $kelvra_id"
}

# Ends Kelvra with its "Exit" button, as a session's end would.
exit_kelvra() {
    run_tool kelvra-inspect click "$kelvra_id" Exit >/dev/null
    wait_exit "$kelvra" 30 "Kelvra after Exit"
    [ "$exit_code" -eq 0 ] || fail "Kelvra ended with exit code $exit_code after Exit"
}

# --- the prefix ----------------------------------------------------------------------------
# The OSD needs a screen; the tools of the tests live in C:\Kelvra, apart from the package.
display_start 1920x1080
prefix_create
choose_intel_processor
install_programs "$build/dist-tools/kelvra-press.exe" "$build/dist-tools/kelvra-inspect.exe"
installed_unix="$WINEPREFIX/drive_c/Program Files/Kelvra"

# --- install ---------------------------------------------------------------------------------
msiexec install /i "$package"
[ "$exit_code" -eq 0 ] || fail "msiexec /i $package: exit code $exit_code"
for file in Kelvra.exe Settings.ini Up.PNG Down.PNG screen_off.PNG Brightness.PNG; do
    cmp -s "$installed_unix/$file" "$build/dist/$file" || fail "$installed\\$file is not dist/'s"
done
[ "$(ls "$installed_unix" | wc -l)" -eq 6 ] || fail "more in $installed: $(ls "$installed_unix")"
read_run_value || fail "no Run value Kelvra after the install"
[ "$run_line" = "\"$installed\\Kelvra.exe\" /RUN" ] || fail "the Run value is $run_line"
expect_installed "$version" "the install"

# A logon's start: the trace of the start, and the OSD, whose icons exist only in the installed
# folder. The build's package has no driver, so Kelvra reports that it cannot open one.
start_from_run_value first-run
expect_trace "$work/first-run.log" \
    "Kelvra: Fail to InitDriver: Init driver ERR: \"$installed\\ZTRKDrv.sys\" doesn't exist" \
    "Kelvra without the driver file"
run_tool kelvra-press 3 >/dev/null
wait_until 10 "the OSD of the installed Kelvra shown by a press of button 3" osd_shown "$kelvra_id"
exit_kelvra
echo "wine-msi: $package installs Kelvra with its Run value; started so, it runs its OSD"

# --- upgrades and a repair -------------------------------------------------------------------
# An unedited Settings.ini is replaced by the newer package's default; one edited afterwards
# survives the next upgrade and a repair (which puts back a deleted icon). One entry stays in
# the list of installed programs.
msiexec upgrade1 /i "Kelvra-$upgrade1-x64.msi"
[ "$exit_code" -eq 0 ] || fail "the upgrade to $upgrade1: exit code $exit_code"
expect_installed "$upgrade1" "the upgrade to $upgrade1"
cmp -s "$installed_unix/Settings.ini" "$work/dist-$upgrade1/Settings.ini" ||
    fail "the unedited Settings.ini was not replaced by the default of $upgrade1"
[ -f "$installed_unix/ZTRKDrv.sys" ] || fail "the driver file of $upgrade1 is not installed"

printf '[OSDUI]\r\nOSD_Opacity=60\r\n' >"$installed_unix/Settings.ini"
cp "$installed_unix/Settings.ini" "$work/edited.ini"
msiexec upgrade2 /i "Kelvra-$upgrade2-x64.msi"
[ "$exit_code" -eq 0 ] || fail "the upgrade to $upgrade2: exit code $exit_code"
expect_installed "$upgrade2" "the upgrade to $upgrade2"
cmp -s "$installed_unix/Settings.ini" "$work/edited.ini" ||
    fail "the edited Settings.ini did not survive the upgrade to $upgrade2"

rm "$installed_unix/Up.PNG"
msiexec repair /i "Kelvra-$upgrade2-x64.msi" REINSTALL=ALL REINSTALLMODE=amus
[ "$exit_code" -eq 0 ] || fail "the repair: exit code $exit_code"
[ -f "$installed_unix/Up.PNG" ] || fail "the repair did not put the deleted Up.PNG back"
cmp -s "$installed_unix/Settings.ini" "$work/edited.ini" ||
    fail "the edited Settings.ini did not survive the repair"
echo "wine-msi: upgrades replace Kelvra ($version, $upgrade1, $upgrade2) and a repair" \
    "restores it; an edited Settings.ini is kept, an unedited one replaced"

# --- a downgrade ---------------------------------------------------------------------------
# Refused (1603; a Linux exit code keeps its low byte), with nothing changed.
msiexec downgrade /i "$package"
[ "$exit_code" -eq $((1603 % 256)) ] || fail "the downgrade to $version: exit code $exit_code"
expect_installed "$upgrade2" "after the refused downgrade"
cmp -s "$installed_unix/Settings.ini" "$work/edited.ini" ||
    fail "the refused downgrade changed Settings.ini"
echo "wine-msi: the older package $package is refused"

# --- driver services and the removal ---------------------------------------------------------
# A memory-map service that the panel's image installed before Kelvra; the port I/O service is
# created by Kelvra at its start, with its mark. The removal deletes Kelvra's and leaves the
# other; files, folder, Run value and Kelvra's registry key go.
"$wine" sc create ZTRKMem type= kernel start= demand \
    binpath= "$installed\\ZTRKDrv.sys" >/dev/null 2>&1 || fail "sc create ZTRKMem failed"
start_from_run_value driver-run
expect_trace "$work/driver-run.log" 'Kelvra: MainDlgInit OK' "Kelvra with the driver file"
if grep -q 'Fail to InitDriver' <(trace_of "$work/driver-run.log"); then
    fail "Kelvra could not open its driver: $(trace_of "$work/driver-run.log" | grep InitDriver)"
fi
"$wine" reg query 'HKLM\System\CurrentControlSet\Services\ZTRKRwa' /v CreatedByKelvra 2>/dev/null |
    tr -d '\r' | grep -q 'CreatedByKelvra *REG_DWORD *0x1$' ||
    fail "the service ZTRKRwa that Kelvra created carries no mark"
exit_kelvra
service_exists ZTRKRwa || fail "the service Kelvra created did not stay after Kelvra ended"

msiexec remove /x "Kelvra-$upgrade2-x64.msi"
[ "$exit_code" -eq 0 ] || fail "msiexec /x: exit code $exit_code"
[ ! -e "$installed_unix" ] || fail "$installed stays after the removal: $(ls "$installed_unix")"
if read_run_value; then fail "the Run value stays after the removal: $run_line"; fi
if "$wine" reg query 'HKLM\Software\Kelvra' >/dev/null 2>&1; then
    fail "HKLM\\Software\\Kelvra stays after the removal"
fi
[ -z "$(installed_programs)" ] || fail "the installed programs still list $(installed_programs)"
if service_exists ZTRKRwa; then fail "the service ZTRKRwa that Kelvra created stays"; fi
service_exists ZTRKMem || fail "the removal deleted ZTRKMem, which Kelvra had not created"
expect_trace "$work/remove.trace" 'Kelvra: /UNINSTALL: ZTRKRwa stopped and deleted' \
    "the removal"
expect_trace "$work/remove.trace" \
    'Kelvra: /UNINSTALL: ZTRKMem was not created by Kelvra, left alone' "the removal"
echo "wine-msi: the removal leaves no file, no Run value and no service Kelvra created;" \
    "ZTRKMem, there before, stays"
