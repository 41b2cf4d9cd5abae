/*
 * Answers with the idle seconds a test sets and counts how often it is asked.
 */
#pragma once

#include "platform/IdleTime.h"

namespace ampette::test {

class FakeIdleTime final : public IdleTime {
public:
    double seconds = 0;
    int reads = 0;

    double secondsSinceLastInput() override
    {
        ++reads;
        return seconds;
    }
};

} // namespace ampette::test
