/*
 * Reads and edits an object's own copy of its WMI data, with names matched without regard to case.
 * For a method call, GetMethod gives the parameter class, SpawnInstance makes an instance of it,
 * and PutText fills that in. Each operation asks the fault injector first.
 */
#include "os/sim/boundary/sim_wmi_object.h"

#include <algorithm>

#include "os/sim/machine/virtual_wmi_steps.h"
#include "os/sim/machine/windows_names.h"

namespace kelvra::sim {

const WmiProperty* WmiObjectData::Find(std::wstring_view name) const {
    const auto it = std::find_if(properties.begin(), properties.end(), [&](const auto& property) {
        return SameNameIgnoringCase(property.name, name);
    });
    // The pointer leads into the properties vector, so it is good only until that vector is
    // changed.
    return it == properties.end() ? nullptr : &*it;
}

WmiProperty* WmiObjectData::Find(std::wstring_view name) {
    return const_cast<WmiProperty*>(std::as_const(*this).Find(name));
}

namespace {
os::HResult Injected(FaultInjector& faults, std::string_view step) {
    const auto error = faults.Take(step);
    return error ? static_cast<os::HResult>(*error) : os::hresult::kWbemNoError;
}
}  // namespace

os::HResult SimWmiObject::Get(std::wstring_view name, os::WmiValue& out) {
    // Cleared before the first possible return, so a failed Get leaves no value from an earlier
    // call in out.
    out = std::monostate{};
    if (const os::HResult injected = Injected(faults_, wmi_step::kGet); injected != 0)
        return injected;
    const WmiProperty* property = data_.Find(name);
    if (property == nullptr)
        return os::hresult::kWbemNotFound;
    out = property->value;
    return os::hresult::kWbemNoError;
}

// Replaces the value of an existing property and never adds one. A cimType of 0 skips the type
// check: a kCimBoolean property (11) accepts 0 or 11 and refuses 8.
os::HResult SimWmiObject::PutText(std::wstring_view name, const os::ISysString& text,
                                  std::int32_t cimType) {
    if (const os::HResult injected = Injected(faults_, wmi_step::kPut); injected != 0)
        return injected;
    WmiProperty* property = data_.Find(name);
    if (property == nullptr)
        return os::hresult::kWbemNotFound;
    // A type given with the value must be the property's own.
    if (cimType != 0 && cimType != property->cimType)
        return os::hresult::kWbemTypeMismatch;
    property->value = std::wstring(text.Text());
    return os::hresult::kWbemNoError;
}

os::HrResult<std::unique_ptr<os::IWmiObject>> SimWmiObject::GetMethod(std::wstring_view method) {
    if (const os::HResult injected = Injected(faults_, wmi_step::kGetMethod); injected != 0)
        return {nullptr, injected};
    const auto it = std::find_if(data_.methods.begin(), data_.methods.end(), [&](const auto& m) {
        return SameNameIgnoringCase(m.first, method);
    });
    if (it == data_.methods.end())
        return {nullptr, os::hresult::kWbemNotFound};
    // Copies the shared parameter class, so edits to the result do not reach the class that owns
    // the method.
    return {std::make_unique<SimWmiObject>(*it->second, faults_), os::hresult::kWbemNoError};
}

os::HrResult<std::unique_ptr<os::IWmiObject>> SimWmiObject::SpawnInstance() {
    if (const os::HResult injected = Injected(faults_, wmi_step::kSpawnInstance); injected != 0)
        return {nullptr, injected};
    if (!data_.isClass)
        return {nullptr, os::hresult::kWbemFailed};
    // The instance starts with the class's property values. With isClass off and the methods gone,
    // a further SpawnInstance gives kWbemFailed and GetMethod gives kWbemNotFound.
    WmiObjectData instance = data_;
    instance.isClass = false;
    instance.methods.clear();
    return {std::make_unique<SimWmiObject>(std::move(instance), faults_),
            os::hresult::kWbemNoError};
}

}  // namespace kelvra::sim
