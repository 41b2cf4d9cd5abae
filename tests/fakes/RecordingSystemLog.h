/*
 * Keeps a copy of each logged line in call order for tests to inspect.
 */
#pragma once

#include "platform/SystemLog.h"

#include <vector>

namespace ampette::test {

class RecordingSystemLog final : public SystemLog {
public:
    std::vector<std::string> lines;
    void log(const std::string& line) override { lines.push_back(line); }
};

} // namespace ampette::test
