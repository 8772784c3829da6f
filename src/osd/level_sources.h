#pragma once
// Where the level window gets the level it shows and steps, and the news of changes made
// elsewhere: the controller fills these with the monitor brightness and the event listener of
// the platform services.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/outcome.h"
#include "os/message_queue.h"

namespace kelvra {

// What the listener posts to its window for each event (kWmEventSinkIndicate).
inline constexpr std::uint32_t kWmBrightnessEvent = os::kWmApp + 0x15;

class IBrightnessControl {
  public:
    virtual ~IBrightnessControl() = default;
    // 0..100, or -1 when the level cannot be read.
    virtual std::int32_t GetBrightness() = 0;
    virtual bool SetBrightness(std::int32_t level) = 0;
    virtual std::wstring GetLastErrorText() const = 0;
};

// One event subscription with its listener; destroying it gives up the owner's reference.
class IBrightnessListener {
  public:
    virtual ~IBrightnessListener() = default;
    virtual void SetId(std::wstring_view id) = 0;
    // Subscribes to the query and posts each event to the window; a failure when it does not
    // listen, with the listener's reason.
    virtual Outcome<void> Start(std::wstring_view query, os::WindowHandle window) = 0;
    // Ends the subscription; the calling thread's messages keep moving meanwhile.
    virtual void Stop() = 0;
};

class ILevelSources {
  public:
    virtual ~ILevelSources() = default;
    // A brightness object for one read or step, its failures traced.
    virtual std::unique_ptr<IBrightnessControl> MakeBrightness() = 0;
    // A new listener record; none when it cannot be made.
    virtual std::unique_ptr<IBrightnessListener> MakeListener() = 0;
};

}  // namespace kelvra
