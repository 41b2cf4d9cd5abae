#pragma once

#include "platform/SystemLog.h"

namespace ampette {

// syslog(3) (journald on most systems) and standard error.
class SyslogSystemLog final : public SystemLog {
public:
    SyslogSystemLog();
    void log(const std::string& line) override;
};

} // namespace ampette
