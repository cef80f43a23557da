// Names of the session-bus contracts between the suite's processes (docs/transport.md).
#pragma once

namespace ink::platform::qt {

inline constexpr char kBusNamePrefix[] = "org.inkdriver.";  // + process name, e.g. "InkHost"

inline constexpr char kEventsPath[] = "/org/inkdriver/Events";
inline constexpr char kEventsInterface[] = "org.inkdriver.Events1";
inline constexpr char kEventsMethod[] = "Handle";
inline constexpr char kErrorNotHandled[] = "org.inkdriver.Events1.Error.NotHandled";
inline constexpr char kErrorHandlerFailed[] = "org.inkdriver.Events1.Error.HandlerFailed";

inline constexpr char kNotificationsPath[] = "/org/inkdriver/Notifications";
inline constexpr char kNotificationsInterface[] = "org.inkdriver.Notifications1";
inline constexpr char kNotificationsSignal[] = "Posted";

inline constexpr char kSimulatorPath[] = "/org/inkdriver/Simulator";
inline constexpr char kSimulatorInterface[] = "org.inkdriver.Simulator1";
inline constexpr char kSimulatorErrorDeviceFile[] = "org.inkdriver.Simulator1.Error.DeviceFile";
inline constexpr char kSimulatorErrorUnknownDevice[] =
    "org.inkdriver.Simulator1.Error.UnknownDevice";
inline constexpr char kSimulatorErrorRefused[] = "org.inkdriver.Simulator1.Error.Refused";

// Transport errors of EventClient::Send.
inline constexpr int kErrorEventNotHandled = -1708;  // the receiver has no such handler
inline constexpr int kErrorProcessNotFound = -600;   // nobody owns the target's bus name
inline constexpr int kErrorTransport = -1;           // no bus, no reply, malformed reply

}  // namespace ink::platform::qt
