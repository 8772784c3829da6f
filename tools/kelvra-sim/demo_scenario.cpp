/*
 * Holds a whole scenario script as one string literal, with # lines explaining the commands
 * between them. The commands build on each other: the driver state comes before the first start,
 * and instance 1 can be selected because an earlier start created it. The winver line has to
 * precede the start that follows it, since the on-screen display depends on the Windows version
 * that instance finds. The waits let polling, events and fading get far enough for the next query
 * to show their result, so moving or shortening one changes what later commands print.
 */
#include "kelvra-sim/demo_scenario.h"

namespace kelvra::simrun {

// The view refers to a string literal, which lives as long as the program, so a caller may keep it
// without copying the text.
std::string_view DemoScenario() {
    // In a raw literal the backslash in a name such as Local\OSDSRV1 stands as written, but a
    // closing parenthesis directly followed by a double quote would end the script early. As a
    // worked value, brightness 70 goes back to the controller as 55 + 2 x 70 = 195, so the ec get
    // 0x20 after it prints 0xC3.
    return R"(# A fresh panel: the service of the I/O driver is not installed yet.
driver missing
# The first /RUN instance takes the session's mutex Local\OSDSRV1, installs the driver
# service and starts it, polling it every second until it runs.
start /RUN
wait 3000
# What it asked of the service control manager: the service was missing, so it was created
# from the driver file next to the executable and started.
driver log
driver
# A second /RUN in the same session finds the mutex held and ends at once.
start /RUN
# /PROV is the other group (Local\PROV1), so it runs beside the first.
start /PROV
show instances
# What an instance reads from Settings.ini; without the file every default applies.
show settings
# Unlocking the console session ends the /PROV instance, so the first one serves the panel
# alone from here on.
session unlock
show instances
# Btn3: the firmware stores the wanted brightness 155 in EC register 0x20 and raises its WMI
# event. The first instance reads the register through the driver with the EC's index protocol,
# stops its brightness listener, sets the Windows brightness to (155 - 55) / 2 = 50 and starts
# the listener again; the monitor driver's own event then writes the level back unchanged.
instance 1
ec log
panel Btn3 155
wait 1000
ec log
brightness
# A brightness change made in Windows goes back into the EC as 55 + 2 x level, followed by the
# brightness update command.
brightness 70
wait 1000
ec get 0x20
# Btn4: the volume from EC register 0x21 is set in Windows; the next volume notification is
# dropped once, so the firmware's own value is not written back; the one after it is.
panel Btn4 0x80
wait 1000
volume
volume 0.25
wait 1000
ec get 0x21
volume 0.75
wait 1000
ec get 0x21
# Btn2: the display turns to the orientation in EC register 0x22.
panel Btn2 1
wait 1000
display
# And back to landscape.
panel Btn2 0
wait 1000
# Btn1 asks Windows to switch the monitor off, and once the guard time has passed, on again.
panel Btn1
wait 1000
panel Btn1
wait 1000
show state
# Locking the console session ends the /RUN instance.
session lock
show instances
# The on-screen display appears under Windows 7 and older. An instance started there shows it
# when an OSD button is pressed (the registered message "KELVRA_OSDUI", as the panel's button
# program broadcasts it).
winver 6.1
start /RUN
wait 1000
# Button 3 shows the OSD: the selection window on the left edge, its cells level with the
# buttons, and the level window beside it with the brightness, at 75 % opacity (alpha 191).
# Showing it re-applies the level the window holds, at first XPBrightnessValue (100).
osd 3
show osd
# Button 2 steps the brightness down by ten and highlights its cell.
osd 2
brightness
show osd
# A picture of the virtual screen as it looks now, written to kelvra-osd.png in the current
# directory.
snapshot kelvra-osd.png
# The OSD stays at full opacity for OpacityDuration (3.5 s) after the last press, then fades
# by ten every tenth of a second: one second into the fade its alpha is 91.
wait 4500
show osd
# Below ten it is hidden, 2.1 s after the hold, and the state is Idle again.
wait 1100
show osd
# The end of a scenario ends every instance as at process exit.
quit
)";
}

}  // namespace kelvra::simrun
