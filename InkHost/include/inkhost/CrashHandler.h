// Report of an uncaught exception: a prepared support mail and two system-log lines.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Environment.h"

namespace ink::host {

struct ExceptionReport {
    std::string name;                    // exception type
    std::string reason;                  // what()
    std::vector<std::string> callStack;  // one symbol per frame, innermost first
};

constexpr const char* kDefaultSupportMail = "support@inkdriver.invalid";

// The mail link of a report (not URL-encoded; the launcher's handler receives it as is).
std::string BuildCrashMailLink(const ExceptionReport& report, const std::string& mail);

// Opens the mail link and then, whatever the launcher answered, writes
// "InkHost, CRASH: …" and "InkHost, Stack Trace: …" to the system log.
void UncaughtExceptionHandler(const ExceptionReport& report, platform::Launcher& launcher,
                              platform::SystemLog& log, const std::string& mail);

// After a report: nothing to do on this platform (see docs/core.md).
void RepairException();

// Supplies the call stack of the crashing thread; may be empty.
using StackProvider = std::function<std::vector<std::string>()>;

// Makes the process's terminate handler report uncaught exceptions through
// UncaughtExceptionHandler before the process ends. The launcher and log must outlive the
// installation; UninstallUncaughtExceptionHandler restores the previous handler.
void InstallUncaughtExceptionHandler(platform::Launcher& launcher, platform::SystemLog& log,
                                     const std::string& mail, StackProvider stack = {});
void UninstallUncaughtExceptionHandler();

}  // namespace ink::host
