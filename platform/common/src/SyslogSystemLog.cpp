/*
 * Writes lines to the process-wide syslog connection.
 */
#include "platform/common/SyslogSystemLog.h"

#include <syslog.h>

namespace ink::platform::common {

SyslogSystemLog::SyslogSystemLog(const char* ident) {
    // `openlog` may keep this pointer, so `ident` must outlive the object.
    openlog(ident, LOG_PID, LOG_USER);
}

SyslogSystemLog::~SyslogSystemLog() {
    closelog();
}

void SyslogSystemLog::Write(const std::string& line) {
    syslog(LOG_NOTICE, "%s", line.c_str());
}

}  // namespace ink::platform::common
