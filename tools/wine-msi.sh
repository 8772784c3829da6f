#!/usr/bin/env bash
# The Windows Installer package under Wine, as an integrator uses it, in a fresh prefix on a
# virtual screen: the 64-bit package of the build installs Kelvra per machine with its Run
# value, Kelvra started with that value's command line runs its OSD from the installed folder
# and holds none of its icon files open; newer packages replace it while it runs (it is ended
# through its Exit button, no file of the older version stays, and it is started again; an
# unedited Settings.ini is replaced by the new default, an edited one kept, read-only too, also
# by a repair), a rebuilt package of the installed version replaces it as well, an older one is
# refused, and the removal, with Kelvra running, leaves no file, no folder, no Run value and no
# driver service that Kelvra created, while a service that was there before is left alone. The
# msiexec and reg commands are the ones the README gives to integrators.
#   tools/wine-msi.sh BUILD_DIR   (the mingw-x86_64 build: Kelvra-VERSION-x64.msi, dist/,
#                                  dist-tools/, kelvra-setup.exe, ec-emulator.sys)
# The other packages are built here from the same source (cmake/build_msi.cmake) and, as the
# panel maker's driver file, the EC emulator test driver as ZTRKDrv.sys, so that Kelvra has a
# driver service to create; the build's own package holds no driver. Each ships files of its
# own: a default Settings.ini, and Kelvra.exe and the icons with a few bytes after their end
# (which neither the loader nor the decoder reads), so that an older file left in place shows.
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
    kelvra-setup.exe ec-emulator.sys; do
    [ -f "$build/$file" ] || fail "no $build/$file"
done

# --- the package's tables --------------------------------------------------------------------
# The panel's files only (no tool, no test driver), in the 64-bit Program Files, with the Run
# value, the version, the upgrade code, the downgrade refusal and the removal of the services.
cmake -DMSIINFO="$(command -v msiinfo)" -DPACKAGE="$build/$package" -DARCH=x64 \
    -DVERSION="$version" -P "$source_dir/cmake/check_msi.cmake" >/dev/null

# --- the other packages ----------------------------------------------------------------------
IFS=. read -r major minor patch <<<"$version"
packages="$work/packages"
mkdir -p "$packages/rebuilt" "$work/drivers"
cp "$build/$package" "$packages/"
cp "$build/ec-emulator.sys" "$work/drivers/ZTRKDrv.sys"
# other_package NAME VERSION OUTPUT: the package of $work/dist-NAME, VERSION, built into OUTPUT.
other_package() {
    local name="$1" file
    rm -rf "$work/dist-$name"
    cp -r "$build/dist" "$work/dist-$name"
    printf '; The default of %s.\r\n' "$name" >>"$work/dist-$name/Settings.ini"
    for file in Kelvra.exe Up.PNG Down.PNG screen_off.PNG Brightness.PNG; do
        printf 'Kelvra %s' "$name" >>"$work/dist-$name/$file"
    done
    cmake -DVERSION="$2" -DARCH=x64 -DDIST_DIR="$work/dist-$name" \
        -DDRIVER_DIR="$work/drivers" -DSETUP_PROGRAM="$build/kelvra-setup.exe" \
        -DOUTPUT="$3" -P "$source_dir/cmake/build_msi.cmake" >/dev/null
}
upgrade1="$major.$minor.$((patch + 1))"
upgrade2="$major.$minor.$((patch + 2))"
other_package "$upgrade1" "$upgrade1" "$packages/Kelvra-$upgrade1-x64.msi"
other_package "$upgrade2" "$upgrade2" "$packages/Kelvra-$upgrade2-x64.msi"
# The same version again, built anew (a package of its own, with its own product code).
other_package "$upgrade2-rebuilt" "$upgrade2" "$packages/rebuilt/Kelvra-$upgrade2-x64.msi"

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

# The installed folder holds the program and the icons of the package made from DIST, the
# Settings.ini and the driver file, and nothing else: no file of an older version left in
# place, no newer one parked beside it for a restart of Windows (msi*.tmp).
expect_installed_files() {
    local dist="$1" what="$2" file listed
    for file in Kelvra.exe Up.PNG Down.PNG screen_off.PNG Brightness.PNG; do
        cmp -s "$installed_unix/$file" "$dist/$file" ||
            fail "$what: $installed\\$file is not the one of the package"
    done
    listed="$(cd "$installed_unix" && ls | LC_ALL=C sort | tr '\n' ' ')"
    [ "$listed" = "Brightness.PNG Down.PNG Kelvra.exe Settings.ini Up.PNG ZTRKDrv.sys screen_off.PNG " ] ||
        fail "$what: $installed holds $listed"
}

# The attributes of a file as Wine's attrib shows them ("A    R"), without the path.
attributes_of() {
    "$wine" cmd /c attrib "$1" 2>/dev/null | tr -d '\r' | cut -c1-12 | tr -s ' '
}

# The Settings.ini edited in $work/edited.ini, with the attributes $read_only, is there as it
# was after the installation WHAT, and the package's copy of it is gone.
expect_edited_settings() {
    cmp -s "$installed_unix/Settings.ini" "$work/edited.ini" ||
        fail "the edited Settings.ini did not survive $1"
    [ "$(attributes_of "$installed\\Settings.ini")" = "$read_only" ] ||
        fail "the edited Settings.ini lost its attributes in $1:" \
            "$(attributes_of "$installed\\Settings.ini")"
    [ ! -e "$installed_unix/Settings.ini.kept" ] || fail "the copy of Settings.ini stays after $1"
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

# True once the process has made its OSD windows, at the end of its initialisation.
osd_made() {
    run_tool kelvra-inspect windows "$1" 2>/dev/null | grep -qF 'class="KelvraUpDnWnd"'
}

service_exists() {
    "$wine" sc query "$1" >/dev/null 2>&1
}

# The ids of the running Kelvra processes, one a line.
kelvra_ids() {
    run_tool kelvra-inspect pids Kelvra.exe
}

# True when exactly one Kelvra runs and its id is not $1; its id in $kelvra_id.
one_other_kelvra() {
    local ids
    ids="$(kelvra_ids)" || return 1
    [ "$(wc -w <<<"$ids")" -eq 1 ] && [ "$ids" != "$1" ] || return 1
    kelvra_id="$ids"
}

no_kelvra() {
    [ -z "$(kelvra_ids)" ]
}

# Starts Kelvra as a logon does, with the Run value's command line, to the end of its
# initialisation; its log is $work/LOG.log, its process id in $kelvra_id, the process of the
# script in $kelvra.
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
    kelvra_id="$(kelvra_ids)"
    [ "$(wc -w <<<"$kelvra_id")" -eq 1 ] || fail "not one Kelvra process: $kelvra_id"
}

# Ends Kelvra with its "Exit" button, as a session's end would.
exit_kelvra() {
    run_tool kelvra-inspect click "$kelvra_id" Exit >/dev/null
    wait_exit "$kelvra" 30 "Kelvra after Exit"
    [ "$exit_code" -eq 0 ] || fail "Kelvra ended with exit code $exit_code after Exit"
}

# The same for a Kelvra that the package started (not a process of the script).
exit_started_kelvra() {
    run_tool kelvra-inspect click "$kelvra_id" Exit >/dev/null
    wait_until 30 "the Kelvra that the package started, after Exit" no_kelvra
}

# The installation LOG (msiexec's exit code in $exit_code) ran while the Kelvra of the process
# ids ID... ran: it exited with 0 (not 3010, files still in use), and ended each of them through
# its Exit button (exit code 0) before it replaced or removed anything.
expect_ended_by_package() {
    local log="$1" what="$2" id
    shift 2
    [ "$exit_code" -eq 0 ] || fail "$what with Kelvra running: exit code $exit_code"
    for id in "$@"; do
        trace_of "$work/$log.trace" |
            grep -qE "^kelvra-setup: Kelvra PID $id in session [0-9]+ ended, exit code 0$" || {
            trace_of "$work/$log.trace" | grep '^kelvra-setup: ' >&2
            fail "$what did not end Kelvra $id through its Exit"
        }
    done
}

# After an installation that ended Kelvra, the package started it again, from the new files:
# one Kelvra, a new process, that shows its OSD on a press of button 3; its id in $kelvra_id.
expect_started_again() {
    local what="$1"
    wait_until 60 "Kelvra started again after $what" one_other_kelvra "$kelvra_id"
    wait_until 60 "the OSD of Kelvra started again after $what" osd_made "$kelvra_id"
    run_tool kelvra-press 3 >/dev/null
    wait_until 10 "the OSD of Kelvra started again after $what, on a press of button 3" \
        osd_shown "$kelvra_id"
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
# Its pictures are in memory: each icon file can be renamed while the OSD shows it.
for file in Up.PNG Down.PNG screen_off.PNG Brightness.PNG; do
    "$wine" cmd /c move "$installed\\$file" "$installed\\$file.moved" >/dev/null 2>&1 || true
    [ -f "$installed_unix/$file.moved" ] || fail "$installed\\$file stays open in Kelvra"
    "$wine" cmd /c move "$installed\\$file.moved" "$installed\\$file" >/dev/null 2>&1 || true
    [ -f "$installed_unix/$file" ] || fail "$installed\\$file could not be moved back"
done
echo "wine-msi: $package installs Kelvra with its Run value; started so, it runs its OSD and" \
    "holds no icon file open"

# --- upgrades and a repair, with Kelvra running ----------------------------------------------
# Each ends the running Kelvra through its Exit button, leaves only the new files and starts
# the Run value's Kelvra again. An unedited Settings.ini is replaced by the newer package's
# default; one edited afterwards and made read-only survives the next upgrade and a repair
# (which puts back a deleted icon) as it was. One entry stays in the list of installed programs.
kelvra_run="$kelvra"
msiexec upgrade1 /i "Kelvra-$upgrade1-x64.msi"
expect_ended_by_package upgrade1 "the upgrade to $upgrade1" "$kelvra_id"
wait_exit "$kelvra_run" 30 "Kelvra during the upgrade to $upgrade1"
[ "$exit_code" -eq 0 ] || fail "Kelvra ended with exit code $exit_code during the upgrade"
expect_installed "$upgrade1" "the upgrade to $upgrade1"
expect_installed_files "$work/dist-$upgrade1" "the upgrade to $upgrade1"
cmp -s "$installed_unix/Settings.ini" "$work/dist-$upgrade1/Settings.ini" ||
    fail "the unedited Settings.ini was not replaced by the default of $upgrade1"
expect_started_again "the upgrade to $upgrade1"

printf '[OSDUI]\r\nOSD_Opacity=60\r\n' >"$installed_unix/Settings.ini"
cp "$installed_unix/Settings.ini" "$work/edited.ini"
"$wine" cmd /c attrib +R "$installed\\Settings.ini" >/dev/null 2>&1
read_only="$(attributes_of "$installed\\Settings.ini")"
[[ "$read_only" == *R* ]] || fail "attrib +R did not make Settings.ini read-only: $read_only"
msiexec upgrade2 /i "Kelvra-$upgrade2-x64.msi"
expect_ended_by_package upgrade2 "the upgrade to $upgrade2" "$kelvra_id"
expect_installed "$upgrade2" "the upgrade to $upgrade2"
expect_edited_settings "the upgrade to $upgrade2"
expect_installed_files "$work/dist-$upgrade2" "the upgrade to $upgrade2"
expect_started_again "the upgrade to $upgrade2"

# The repair runs while only a "/PROV" instance runs (the panel's image starts that one): it is
# ended as well, and not started again; the Run value's Kelvra is, where one ran.
exit_started_kelvra
WINEDEBUG="$trace_channel" start_tracked "$work/provider.log" "$wine" "$installed\\Kelvra.exe" /PROV
provider="$started"
wait_until 60 "Kelvra /PROV ending its initialisation" \
    has_trace "$work/provider.log" 'Kelvra: MainDlgInit OK'
kelvra_id="$(kelvra_ids)"
rm "$installed_unix/Up.PNG"
msiexec repair /i "Kelvra-$upgrade2-x64.msi" REINSTALL=ALL REINSTALLMODE=amus
expect_ended_by_package repair "the repair" "$kelvra_id"
wait_exit "$provider" 30 "Kelvra /PROV during the repair"
[ "$exit_code" -eq 0 ] || fail "Kelvra /PROV ended with exit code $exit_code during the repair"
[ -f "$installed_unix/Up.PNG" ] || fail "the repair did not put the deleted Up.PNG back"
expect_edited_settings "the repair"
expect_installed_files "$work/dist-$upgrade2" "the repair"
no_kelvra || fail "the repair started Kelvra where only Kelvra /PROV ran: $(kelvra_ids)"
if trace_of "$work/repair.trace" | grep -q '^kelvra-setup: Kelvra started'; then
    fail "the repair started Kelvra where only Kelvra /PROV ran"
fi
echo "wine-msi: upgrades replace a running Kelvra ($version, $upgrade1, $upgrade2) and a repair" \
    "restores it, each ending it through its Exit; the Run value's Kelvra is started again," \
    "a /PROV one not; an edited read-only Settings.ini is kept as it was, an unedited one" \
    "replaced"

# --- the same version, rebuilt ---------------------------------------------------------------
# It replaces the installed one: one entry, its files.
start_from_run_value rebuilt-run
msiexec rebuilt /i "rebuilt\\Kelvra-$upgrade2-x64.msi"
expect_ended_by_package rebuilt "the rebuilt $upgrade2" "$kelvra_id"
expect_installed "$upgrade2" "the rebuilt $upgrade2"
expect_installed_files "$work/dist-$upgrade2-rebuilt" "the rebuilt $upgrade2"
expect_edited_settings "the rebuilt $upgrade2"
expect_started_again "the rebuilt $upgrade2"
echo "wine-msi: a rebuilt package of the installed version $upgrade2 replaces it"

# --- a downgrade ---------------------------------------------------------------------------
# Refused (1603; a Linux exit code keeps its low byte), with nothing changed.
msiexec downgrade /i "$package"
[ "$exit_code" -eq $((1603 % 256)) ] || fail "the downgrade to $version: exit code $exit_code"
expect_installed "$upgrade2" "after the refused downgrade"
expect_edited_settings "the refused downgrade"
[ "$(kelvra_ids)" = "$kelvra_id" ] || fail "the refused downgrade ended Kelvra"
echo "wine-msi: the older package $package is refused"

# --- driver services and the removal, with Kelvra running ------------------------------------
# A memory-map service that the panel's image installed before Kelvra; the port I/O service is
# created by Kelvra at its start, with its mark. The removal ends Kelvra through its Exit
# button, deletes Kelvra's service and leaves the other; files, folder, Run value and Kelvra's
# registry key go.
exit_started_kelvra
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

msiexec remove /x "rebuilt\\Kelvra-$upgrade2-x64.msi"
expect_ended_by_package remove "the removal" "$kelvra_id"
wait_exit "$kelvra" 30 "Kelvra during the removal"
[ "$exit_code" -eq 0 ] || fail "Kelvra ended with exit code $exit_code during the removal"
[ ! -e "$installed_unix" ] || fail "$installed stays after the removal: $(ls "$installed_unix")"
no_kelvra || fail "a Kelvra runs after the removal: $(kelvra_ids)"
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
echo "wine-msi: the removal ends the running Kelvra and leaves no file, no folder, no Run value" \
    "and no service Kelvra created; ZTRKMem, there before, stays"
