/*
 * Checks that a log line with percent signs reaches standard error as it stands, followed by one
 * newline.
 */
#include "platform/SystemLog_syslog.h"

#include <gtest/gtest.h>

using namespace ampette;

TEST(SyslogSystemLog, WritesTheLineUnchangedEvenWithFormatDirectives)
{
    SyslogSystemLog log;
    const std::string line = "Ampette: couldn't update Launch at Login: 100% %s %n %x";
    testing::internal::CaptureStderr();
    log.log(line);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + "\n");
}
