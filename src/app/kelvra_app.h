#pragma once
// The application object: the start-up of one process, its single-instance guard, the
// process-wide COM and GDI+ runtimes, and the modal run of the main dialog inside which the
// whole life of the system happens.
#include <cstdint>

#include "controller/controller_state.h"
#include "os/os.h"

namespace kelvra {

class CKelvraApp {
  public:
    CKelvraApp(os::Os& os, ControllerState& state);

    // Always false, also after a normal run: the process ends when this returns, since the
    // modal run of the main dialog has already been the whole of its life.
    bool InitInstance();

    // 0 when the Exit button ended the modal run, else the code of the quit request that did.
    std::uint32_t ExitCode() const { return m_nExitCode; }

  private:
    void ReadSessionId();
    bool TakeSingleInstanceMutex(const std::wstring& mutexName);
    bool JoinComApartment();
    bool StartGdiplus();

    os::Os& os_;
    ControllerState& state_;
    std::uint32_t m_nExitCode = 0;
};

}  // namespace kelvra
