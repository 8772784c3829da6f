#pragma once
// WMI objects of the virtual machine: classes, instances, events and method parameters, each a
// copy of what the service held when it was handed out.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/sim/machine/fault_injector.h"
#include "os/wmi.h"

namespace kelvra::sim {

// The CIM type of text properties.
inline constexpr std::int32_t kCimString = 8;
inline constexpr std::int32_t kCimBoolean = 11;

struct WmiProperty {
    std::wstring name;
    os::WmiValue value;
    std::int32_t cimType = 0;
};

struct WmiObjectData {
    std::wstring className;
    bool isClass = false;
    // System properties ("__CLASS", "__PATH") are kept with the others.
    std::vector<WmiProperty> properties;
    // A class's methods with their input-parameter classes.
    std::vector<std::pair<std::wstring, std::shared_ptr<const WmiObjectData>>> methods;

    const WmiProperty* Find(std::wstring_view name) const;
    WmiProperty* Find(std::wstring_view name);
};

class SimWmiObject final : public os::IWmiObject {
  public:
    SimWmiObject(WmiObjectData data, FaultInjector& faults)
        : data_(std::move(data)), faults_(faults) {}

    const WmiObjectData& data() const { return data_; }

    os::HResult Get(std::wstring_view name, os::WmiValue& out) override;
    // The text is kept as it is; the method call converts it to the parameter's type.
    os::HResult PutText(std::wstring_view name, const os::ISysString& text,
                        std::int32_t cimType) override;
    os::HrResult<std::unique_ptr<os::IWmiObject>> GetMethod(std::wstring_view method) override;
    os::HrResult<std::unique_ptr<os::IWmiObject>> SpawnInstance() override;

  private:
    WmiObjectData data_;
    FaultInjector& faults_;
};

}  // namespace kelvra::sim
