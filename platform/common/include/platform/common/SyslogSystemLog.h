// The system log through syslog(3).
#pragma once

#include <string>

#include "platform/Environment.h"

namespace ink::platform::common {

class SyslogSystemLog final : public SystemLog {
  public:
    // `ident` must stay valid while the log is open (syslog keeps the pointer).
    explicit SyslogSystemLog(const char* ident = "InkHost");
    ~SyslogSystemLog() override;
    SyslogSystemLog(const SyslogSystemLog&) = delete;
    SyslogSystemLog& operator=(const SyslogSystemLog&) = delete;
    void Write(const std::string& line) override;
};

}  // namespace ink::platform::common
