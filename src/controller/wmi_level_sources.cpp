/*
 * Makes the brightness control and the brightness event listener behind the OSD's interfaces, both
 * on top of WMI. Each call builds a new adapter owned by the caller; the listener adapter shares
 * its reference-counted sink with the listener functions that Start and Stop call.
 */
#include "controller/wmi_level_sources.h"

#include <new>
#include <string>

#include "platform/event_sink.h"
#include "platform/wmi_ctrl_brightness.h"
#include "platform/wmi_event_listener.h"

namespace kelvra {
namespace {

static_assert(kWmBrightnessEvent == kWmEventSinkIndicate,
              "the level window takes the listener's message for a brightness event");

class WmiBrightnessControl final : public IBrightnessControl {
  public:
    explicit WmiBrightnessControl(os::Os& os) : brightness_(os) { brightness_.traceSwitch = 1; }
    std::int32_t GetBrightness() override { return brightness_.GetBrightness(); }
    bool SetBrightness(std::int32_t level) override { return brightness_.SetBrightness(level); }
    std::wstring GetLastErrorText() const override { return brightness_.GetLastErrorText(); }

  private:
    WmiCtrlBrightness brightness_;
};

// Holds the owner's one reference of the sink.
class WmiBrightnessListener final : public IBrightnessListener {
  public:
    explicit WmiBrightnessListener(EventSink* sink) : sink_(sink) { sink_->AddRef(); }
    // The sink is given up by its count and not deleted, as others may still hold a reference.
    ~WmiBrightnessListener() override { sink_->Release(); }
    void SetId(std::wstring_view id) override { sink_->sinkId = id; }
    Outcome<void> Start(std::wstring_view query, os::WindowHandle window) override {
        // A string view need not end in a null character, which the C string passed below must
        // have.
        const std::wstring terminated(query);
        // A result of 0 means failure, and the reason is then taken from the sink.
        if (StartWmiEventListener(terminated.c_str(), sink_, window, nullptr) == 0)
            return Fail(sink_->errorMessage);
        return {};
    }
    void Stop() override { StopWmiEventListener(sink_); }

  private:
    EventSink* sink_;
};

}  // namespace

std::unique_ptr<IBrightnessControl> WmiLevelSources::MakeBrightness() {
    return std::make_unique<WmiBrightnessControl>(os_);
}

std::unique_ptr<IBrightnessListener> WmiLevelSources::MakeListener() {
    EventSink* sink = new (std::nothrow) EventSink(os_);
    // Lack of memory for the sink gives a null listener, which the caller has to check for.
    if (sink == nullptr)
        return nullptr;
    return std::make_unique<WmiBrightnessListener>(sink);
}

}  // namespace kelvra
