#pragma once
// Which instance acts on the panel. Kelvra runs in every signed-in session, and the firmware's
// button events and the brightness and volume changes made in Windows reach the instances of all
// of them; but the panel's buttons and screen belong to the session at the physical console. Only
// its instance carries a value between the EC and Windows; an instance of another session traces
// each event it skips and does nothing else, so no two instances answer one event. The console's
// session is asked at each event, so the instances follow the console as it moves from one
// session to another (the console disconnect and connect that WM_WTSSESSION_CHANGE reports).
#include <cstdint>
#include <string_view>

#include "controller/instance_facts.h"
#include "os/os.h"

namespace kelvra {

class ConsoleSession {
  public:
    // `facts` must outlive this object.
    ConsoleSession(os::Os& os, const InstanceFacts& facts);

    // True when this instance acts on the event named `event` ("Btn3", "WinBri", ...): its
    // session is the active console session, or its own session could not be read (it cannot
    // tell, and acts as an instance alone on the machine does). Otherwise traces
    // "Kelvra: [EVENT] skipped: session S is not the console session C" and returns false.
    bool Acts(std::wstring_view event) const;

  private:
    os::Os& os_;
    const InstanceFacts& facts_;
};

}  // namespace kelvra
