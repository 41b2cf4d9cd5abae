#pragma once

#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"

#include <memory>

namespace ampette {

// The process-wide platform objects that free functions reach (packsDirectory,
// slapsDirectory, postNotification). Set once at start-up, before any other thread runs;
// tests replace them.
struct PlatformServices {
    std::shared_ptr<Bundle> bundle;
    std::shared_ptr<NotificationCenter> notificationCenter;
};

PlatformServices& platformServices();

// The bundle in the registry, or a bundle with no resources and no identifier.
const Bundle& mainBundle();

} // namespace ampette
