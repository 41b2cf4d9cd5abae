#include "platform/SystemLog_syslog.h"

#include <cstdio>
#include <syslog.h>

namespace ampette {

SyslogSystemLog::SyslogSystemLog()
{
    openlog("ampette", LOG_PID, LOG_USER);
}

void SyslogSystemLog::log(const std::string& line)
{
    // The line is an argument of a fixed format: a "%" in it is printed, never interpreted.
    syslog(LOG_WARNING, "%s", line.c_str());
    const std::string withNewline = line + "\n";
    std::fwrite(withNewline.data(), 1, withNewline.size(), stderr);
    std::fflush(stderr);
}

} // namespace ampette
