/*
 * Implements Clock with the adjustable wall clock, holding no state.
 */
#pragma once

#include "platform/Clock.h"

namespace ampette {

class SystemClock final : public Clock {
public:
    Date now() const override;
};

} // namespace ampette
