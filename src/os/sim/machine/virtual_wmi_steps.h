#pragma once
// The steps of the virtual WMI service that can be made to fail (FaultInjector), named after the
// platform call each stands for.
namespace kelvra::sim::wmi_step {

inline constexpr char kCreateLocator[] = "CoCreateInstance(WbemLocator)";
inline constexpr char kConnectServer[] = "IWbemLocator::ConnectServer";
inline constexpr char kSetProxyBlanket[] = "CoSetProxyBlanket";
inline constexpr char kCreateApartment[] = "CoCreateInstance(UnsecuredApartment)";
inline constexpr char kCreateObjectStub[] = "IUnsecuredApartment::CreateObjectStub";
inline constexpr char kQueryObjectSink[] = "QueryInterface(IWbemObjectSink)";
inline constexpr char kExecNotificationQuery[] = "IWbemServices::ExecNotificationQueryAsync";
inline constexpr char kCancelAsyncCall[] = "IWbemServices::CancelAsyncCall";
inline constexpr char kExecQuery[] = "IWbemServices::ExecQuery";
inline constexpr char kNext[] = "IEnumWbemClassObject::Next";
inline constexpr char kGet[] = "IWbemClassObject::Get";
inline constexpr char kGetObject[] = "IWbemServices::GetObject";
inline constexpr char kGetMethod[] = "IWbemClassObject::GetMethod";
inline constexpr char kSpawnInstance[] = "IWbemClassObject::SpawnInstance";
inline constexpr char kPut[] = "IWbemClassObject::Put";
inline constexpr char kExecMethod[] = "IWbemServices::ExecMethod";

}  // namespace kelvra::sim::wmi_step
