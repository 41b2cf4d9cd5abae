#pragma once

#include <string>

namespace ampette {

class SystemLog {
public:
    virtual ~SystemLog() = default;
    // Writes one line; the text is data, never a format.
    virtual void log(const std::string& line) = 0;
};

} // namespace ampette
