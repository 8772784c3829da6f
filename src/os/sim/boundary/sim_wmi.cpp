/*
 * Answers WMI calls from a shared virtual service. Control starts at CreateLocator, passes through
 * ConnectServer to a SimWmiServices, and goes on to enumerators and objects. A second path wraps
 * an event sink in a stub, whose core is what Subscribe and Cancel receive. The service, runtime
 * and fault injector are held by reference along the way, so they must outlive what is created
 * here. A failure found by the apartment or injector check returns before the service is asked.
 */
#include "os/sim/boundary/sim_wmi.h"

#include <string>
#include <vector>

#include "os/sim/boundary/sim_wmi_object.h"
#include "os/sim/machine/virtual_wmi_steps.h"

namespace kelvra::sim {

namespace {

// Take uses up one planned call, so a method may ask for its step only once per call. With no plan
// the result is kOk, which callers compare with 0.
os::HResult Injected(FaultInjector& faults, std::string_view step) {
    const auto error = faults.Take(step);
    return error ? static_cast<os::HResult>(*error) : os::hresult::kOk;
}

// A call that reaches the service: outside an apartment it fails before anything else.
os::HResult Checked(const SimRuntime& runtime, FaultInjector& faults, std::string_view step) {
    // The apartment comes first, so a call made outside one does not use up a planned failure: the
    // plan waits for a call that gets past this check.
    const os::HResult apartment = runtime.CheckApartment();
    return apartment != os::hresult::kOk ? apartment : Injected(faults, step);
}

// Walks a list fixed when the query ran, so later changes in the service do not show in it.
class SimWmiEnumerator final : public os::IWmiEnumerator {
  public:
    SimWmiEnumerator(std::vector<WmiObjectData> objects, FaultInjector& faults)
        : objects_(std::move(objects)), faults_(faults) {}

    os::HrResult<std::unique_ptr<os::IWmiObject>> Next(std::uint32_t) override {
        // The fault is tested before next_ moves, so a failed call skips no object: the next
        // successful call returns it.
        if (const os::HResult injected = Injected(faults_, wmi_step::kNext); injected != 0)
            return {nullptr, injected};
        // With two objects, the first two successful calls return them and next_ reaches 2; from
        // then on the result is null with kWbemFalse.
        if (next_ == objects_.size())
            return {nullptr, os::hresult::kWbemFalse};
        return {std::make_unique<SimWmiObject>(objects_[next_++], faults_),
                os::hresult::kWbemNoError};
    }

  private:
    std::vector<WmiObjectData> objects_;
    FaultInjector& faults_;
    std::size_t next_ = 0;
};

// The stub's sink interface: what WMI is given to call.
class SimStubSink final : public os::IWmiStubSink {
  public:
    explicit SimStubSink(WmiStubRef core) : core_(std::move(core)) {}
    const WmiStubRef& core() const { return core_; }

  private:
    WmiStubRef core_;
};

class SimObjectStub final : public os::IWmiObjectStub {
  public:
    SimObjectStub(WmiStubRef core, FaultInjector& faults)
        : core_(std::move(core)), faults_(faults) {}

    os::HrResult<std::unique_ptr<os::IWmiStubSink>> QueryObjectSink() override {
        if (const os::HResult injected = Injected(faults_, wmi_step::kQueryObjectSink);
            injected != 0) {
            return {nullptr, injected};
        }
        // Sinks from one stub are made from the same core_, so cancelling through a second sink
        // gives the service the core that the first one subscribed with.
        return {std::make_unique<SimStubSink>(core_), os::hresult::kOk};
    }

  private:
    WmiStubRef core_;
    FaultInjector& faults_;
};

class SimUnsecuredApartment final : public os::IWmiUnsecuredApartment {
  public:
    explicit SimUnsecuredApartment(FaultInjector& faults) : faults_(faults) {}

    os::HrResult<std::unique_ptr<os::IWmiObjectStub>> CreateObjectStub(
        os::IWmiEventSink& sink) override {
        if (const os::HResult injected = Injected(faults_, wmi_step::kCreateObjectStub);
            injected != 0) {
            return {nullptr, injected};
        }
        // A new core is made on each call, even for the same event sink, so two stubs hand the
        // service different cores.
        return {std::make_unique<SimObjectStub>(WmiStubRef(std::make_shared<WmiStubCore>(sink)),
                                                faults_),
                os::hresult::kOk};
    }

  private:
    FaultInjector& faults_;
};

class SimWmiServices final : public os::IWmiServices {
  public:
    SimWmiServices(VirtualWmiService& service, const SimRuntime& runtime, FaultInjector& faults,
                   std::uint32_t processId)
        : service_(service), runtime_(runtime), faults_(faults), processId_(processId) {}

    os::HrResult<std::unique_ptr<os::IWmiEnumerator>> ExecQuery(const os::ISysString& language,
                                                                const os::ISysString& query,
                                                                std::int32_t) override {
        if (const os::HResult injected = Checked(runtime_, faults_, wmi_step::kExecQuery);
            injected != 0)
            return {nullptr, injected};
        auto objects = service_.ExecQuery(language.Text(), query.Text());
        if (objects.hr != os::hresult::kWbemNoError)
            return {nullptr, objects.hr};
        return {std::make_unique<SimWmiEnumerator>(std::move(objects.value), faults_),
                os::hresult::kWbemNoError};
    }

    os::HrResult<std::unique_ptr<os::IWmiObject>> GetObject(const os::ISysString& path) override {
        if (const os::HResult injected = Checked(runtime_, faults_, wmi_step::kGetObject);
            injected != 0)
            return {nullptr, injected};
        auto object = service_.GetObject(path.Text());
        if (object.hr != os::hresult::kWbemNoError)
            return {nullptr, object.hr};
        // The wrapper gets its own data, so a PutText on the returned object does not change what
        // the service holds.
        return {std::make_unique<SimWmiObject>(std::move(object.value), faults_),
                os::hresult::kWbemNoError};
    }

    os::HResult ExecMethod(std::wstring_view objectPath, const os::ISysString& method,
                           os::IWmiObject& inParameters) override {
        // Unlike ExecQuery and GetObject, this method and the two after it check the apartment but
        // take no fault step here; the service's result goes back unchanged.
        if (const os::HResult apartment = runtime_.CheckApartment(); apartment != 0)
            return apartment;
        // The cast relies on inParameters being a SimWmiObject, as SpawnInstance returns. Its
        // values go along as PutText stored them.
        return service_.ExecMethod(objectPath, method.Text(),
                                   static_cast<SimWmiObject&>(inParameters).data());
    }

    os::HResult ExecNotificationQueryAsync(const os::ISysString& language,
                                           const os::ISysString& query, std::int32_t,
                                           os::IWmiStubSink& sink) override {
        if (const os::HResult apartment = runtime_.CheckApartment(); apartment != 0)
            return apartment;
        // The sink must be a SimStubSink from QueryObjectSink. The service is given its core, not
        // the sink object, together with the id of the subscribing process.
        return service_.Subscribe(processId_, language.Text(), query.Text(),
                                  static_cast<SimStubSink&>(sink).core());
    }

    os::HResult CancelAsyncCall(os::IWmiStubSink& sink) override {
        if (const os::HResult apartment = runtime_.CheckApartment(); apartment != 0)
            return apartment;
        return service_.Cancel(*static_cast<SimStubSink&>(sink).core());
    }

  private:
    VirtualWmiService& service_;
    const SimRuntime& runtime_;
    FaultInjector& faults_;
    const std::uint32_t processId_;
};

class SimWmiLocator final : public os::IWmiLocator {
  public:
    SimWmiLocator(VirtualWmiService& service, const SimRuntime& runtime, FaultInjector& faults,
                  std::uint32_t processId)
        : service_(service), runtime_(runtime), faults_(faults), processId_(processId) {}

    os::HrResult<std::unique_ptr<os::IWmiServices>> ConnectServer(
        const os::ISysString& nameSpace) override {
        if (const os::HResult injected = Checked(runtime_, faults_, wmi_step::kConnectServer);
            injected != 0) {
            return {nullptr, injected};
        }
        // The namespace is tested here and not kept: SimWmiServices is given none, so connections
        // under different served names reach the same service.
        if (!service_.IsServedNamespace(nameSpace.Text()))
            return {nullptr, os::hresult::kWbemInvalidNamespace};
        return {std::make_unique<SimWmiServices>(service_, runtime_, faults_, processId_),
                os::hresult::kWbemNoError};
    }

  private:
    VirtualWmiService& service_;
    const SimRuntime& runtime_;
    FaultInjector& faults_;
    const std::uint32_t processId_;
};

}  // namespace

os::HrResult<std::unique_ptr<os::IWmiLocator>> SimWmi::CreateLocator() {
    if (const os::HResult injected = Checked(runtime_, faults_, wmi_step::kCreateLocator);
        injected != 0)
        return {nullptr, injected};
    return {std::make_unique<SimWmiLocator>(service_, runtime_, faults_, processId_),
            os::hresult::kOk};
}

os::HrResult<std::unique_ptr<os::IWmiUnsecuredApartment>> SimWmi::CreateUnsecuredApartment() {
    if (const os::HResult injected = Checked(runtime_, faults_, wmi_step::kCreateApartment);
        injected != 0) {
        return {nullptr, injected};
    }
    // Joining COM is checked for this call alone: the object returned holds just the injector, so
    // creating stubs and sinks later depends on fault plans and not on the apartment.
    return {std::make_unique<SimUnsecuredApartment>(faults_), os::hresult::kOk};
}

os::HResult SimWmi::CoSetProxyBlanket(os::IWmiServices&, std::uint32_t) {
    // Neither argument is looked at and no setting is stored; the result depends on the apartment
    // and the fault plan alone.
    return Checked(runtime_, faults_, wmi_step::kSetProxyBlanket);
}

}  // namespace kelvra::sim
