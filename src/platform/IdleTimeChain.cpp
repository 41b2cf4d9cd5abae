#include "platform/IdleTimeChain.h"

namespace ampette {

void IdleTimeChain::add(std::unique_ptr<IdleTimeSource> source)
{
    if (source)
        sources.push_back(std::move(source));
}

double IdleTimeChain::secondsSinceLastInput()
{
    const auto deadline = std::chrono::steady_clock::now() + budget;
    for (const auto& source : sources)
        if (const auto seconds = source->secondsSinceLastInput(deadline))
            return *seconds;
    return 0;
}

} // namespace ampette
