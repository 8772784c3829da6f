#!/usr/bin/env bash
# The Windows face of the scenarios: runs scenario files of kelvra-sim's language against the
# real Kelvra.exe under Wine, with the EC emulator and the WMI and Core Audio doubles, and
# compares each one's output (Kelvra's trace and the `= ` answers) with the simulated panel's
# NAME.expected beside it. A difference that Wine causes is named in the scenario
# ("# wine-differs: NAME", tools/wine/scenario_runner.py says what each name stands for) and
# accepted as DIFF; once Wine gives the simulated panel's output it is reported as a failure.
#   tools/wine-scenarios.sh BUILD_DIR [SCENARIO...]    (the mingw-x86_64 build; without a
#                                                       scenario: tests/scenarios/both/*.kss)
# Each run's output is kept in BUILD_DIR/wine-scenarios/NAME.wine.out.
set -euo pipefail
source "$(dirname "$0")/wine-lib.sh"
wine_lib_init wine-scenarios

build="$(realpath "$1")"
shift
scenarios=("$@")
if [ "${#scenarios[@]}" -eq 0 ]; then
    scenarios=("$(dirname "$0")"/../tests/scenarios/both/*.kss)
fi
for file in Kelvra.exe kelvra-ec.exe kelvra-press.exe kelvra-inspect.exe ec-emulator.sys \
    kelvra-wmi-double.exe kelvra-wmi-double.dll kelvra-audio-double.exe kelvra-audio-double.dll; do
    [ -f "$build/$file" ] || fail "no $build/$file"
done

# The simulated panel's screen, and the icons it puts next to Kelvra.exe; no Settings.ini unless
# a scenario gives one, as there.
display_start 1920x1080
prefix_create
choose_intel_processor
install_programs "$build/Kelvra.exe" "$build/kelvra-ec.exe" "$build/kelvra-press.exe" \
    "$build/kelvra-inspect.exe" "$build/Up.PNG" "$build/Down.PNG" "$build/screen_off.PNG" \
    "$build/Brightness.PNG"
install_ec_emulator "$build/ec-emulator.sys"
install_wmi_double "$build"
install_audio_double "$build"
# The simulated panel starts with the driver's service running: kelvra-ec installs and starts it.
run_tool kelvra-ec get 0x20 >/dev/null || fail "kelvra-ec could not start the driver"

WINE="$wine" WORK="$work" python3 "$(dirname "$0")/wine/scenario_runner.py" \
    "$build/wine-scenarios" "${scenarios[@]}"
