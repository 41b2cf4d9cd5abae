/*
 * Turns the system clock's time since the epoch into fractional seconds.
 */
#include "platform/Clock_system.h"

#include <chrono>

namespace ampette {

Date SystemClock::now() const
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace ampette
