#pragma once

#include <filesystem>

namespace ampette {

class Calendar;
class Clock;
class DefaultsStore;
class IdleTime;
class LoginItemService;
class LowPowerModeSource;
class MainLoop;
class PowerSources;
class Random;
class SoundPlayer;
class SystemLog;
class ThermalStateSource;
class WorkspaceNotices;

// Every platform object the running program talks to. main() fills it with the real services;
// tests fill it with fakes.
struct AppEnvironment {
    DefaultsStore& defaults;
    LoginItemService& loginItems;
    SystemLog& log;
    Clock& clock;
    Calendar& calendar;
    Random& random;
    MainLoop& mainLoop;
    SoundPlayer& soundPlayer;
    PowerSources& powerSources;
    WorkspaceNotices& workspace;
    ThermalStateSource& thermal;
    LowPowerModeSource& lowPower;
    IdleTime& idleTime;
};

} // namespace ampette
