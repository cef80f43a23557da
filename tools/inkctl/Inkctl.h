// inkctl's commands over the control-channel client, independent of how the process reaches
// the bus (the program wires Qt's D-Bus transport in; tests use the in-process one).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/Transport.h"

namespace ink::inkctl {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // service not running, no such tablet, request not answered
constexpr int kExitUsage = 2;   // unknown command or malformed arguments

extern const char kUsage[];

// Runs one command (args without the program name) except "watch", which needs a running
// loop (see WatchLine). Output on `out`, one-line error messages on `err`.
int Run(const std::vector<std::string>& args, platform::EventClient& client, std::ostream& out,
        std::ostream& err);

// One notification as `watch` prints it: "msg key=value key=value".
std::string WatchLine(const std::string& name, const platform::NotificationInfo& info);

}  // namespace ink::inkctl
