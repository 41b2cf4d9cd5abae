#pragma once

#include "sources/SystemMonitor.h"

#include "FakeIdleTime.h"
#include "FakeLowPowerMode.h"
#include "FakeRandom.h"
#include "FakeThermalState.h"
#include "FakeWorkspaceNotices.h"
#include "platform/Calendar_local.h"
#include "platform/Clock_system.h"
#include "platform/MainLoop_qt.h"

#include <functional>
#include <memory>
#include <vector>

namespace ampette::test {

// A started system monitor on Qt's main loop, with real layers where a test gives them and
// fakes everywhere else; it records the events it raises.
struct SystemMonitorHarness {
    QtMainLoop loop;
    SystemClock clock;
    LocalCalendar calendar;
    FakeRandom random;
    FakeIdleTime fakeIdle;
    FakeThermalState fakeThermal;
    FakeLowPowerMode fakeLowPower;
    FakeWorkspaceNotices fakeWorkspace;
    std::vector<BatteryEvent> events;
    std::function<void(BatteryEvent)> onEvent; // runs as each event is raised, when set
    std::shared_ptr<SystemMonitor> monitor;

    void start(WorkspaceNotices* workspace = nullptr, LowPowerModeSource* lowPower = nullptr,
               IdleTime* idle = nullptr)
    {
        random.uniformFallback = 0.99;
        monitor = std::make_shared<SystemMonitor>(
            SystemMonitor::Platform{workspace ? *workspace : fakeWorkspace, fakeThermal,
                                    lowPower ? *lowPower : fakeLowPower, idle ? *idle : fakeIdle, calendar, clock,
                                    random, loop},
            [this](BatteryEvent event) {
                events.push_back(event);
                if (onEvent)
                    onEvent(event);
            },
            [] {});
        monitor->start();
    }

    int count(BatteryEvent event) const
    {
        int n = 0;
        for (auto e : events)
            n += e == event ? 1 : 0;
        return n;
    }
};

} // namespace ampette::test
