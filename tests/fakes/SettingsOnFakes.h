#pragma once

#include "FakeLoginItemService.h"
#include "MemoryDefaultsStore.h"
#include "RecordingSystemLog.h"
#include "core/Settings.h"

namespace ampette::test {

// Settings loaded from an empty in-memory store, with the fakes they need kept alongside.
struct SettingsOnFakes {
    MemoryDefaultsStore defaults;
    FakeLoginItemService loginItems;
    RecordingSystemLog log;
    Settings settings{defaults, loginItems, log};
};

} // namespace ampette::test
