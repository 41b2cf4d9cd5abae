#include "app/AppDelegate.h"
#include "ampette/Identity.h"
#include "platform/Bundle_exe.h"
#include "platform/Calendar_local.h"
#include "platform/Clock_system.h"
#include "platform/DefaultsStore_json.h"
#include "platform/IdleTimeChain.h"
#include "platform/IdleTime_dbus.h"
#include "platform/IdleTime_x11.h"
#include "platform/LoginItemService_xdg.h"
#include "platform/LowPowerMode_dbus.h"
#include "platform/MainLoop_qt.h"
#include "platform/NotificationCenter_dbus.h"
#include "platform/PlatformServices.h"
#include "platform/PowerSources_sysfs.h"
#include "platform/Random_system.h"
#include "platform/SoundPlayer_sdl.h"
#include "platform/SystemLog_syslog.h"
#include "platform/ThermalState_sysfs.h"
#include "platform/WorkspaceNotices_dbus.h"

#include <QApplication>
#include <QByteArray>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The one delegate, kept for the whole run: Qt holds nothing of it.
std::shared_ptr<ampette::AppDelegate> appDelegate;

// Qt tries the platforms of this list in turn and takes the first that connects.
QByteArray sessionPlatforms()
{
    QByteArray platforms;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland")
        platforms += "wayland;";
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        platforms += "xcb;";
    return platforms + "offscreen";
}

} // namespace

int main(int argc, char** argv)
{
    // Notification lines may go to a pipe whose reader has left; that must not end the program.
    std::signal(SIGPIPE, SIG_IGN);

    // A platform the user chose is theirs; otherwise the session's own, in order, and offscreen
    // last, so a display that can't be reached still leaves a program that speaks and notifies.
    const bool choosePlatform = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (choosePlatform)
        qputenv("QT_QPA_PLATFORM", sessionPlatforms());

    QApplication app(argc, argv);
    // Programs started from here pick their own platform.
    if (choosePlatform)
        qunsetenv("QT_QPA_PLATFORM");
    QApplication::setApplicationName(QStringLiteral("Ampette"));
    QApplication::setApplicationVersion(QString::fromLatin1(ampette::identity::version));
    QApplication::setDesktopFileName(QString::fromLatin1(ampette::identity::appId));
    // A tray program: closing the settings window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    using namespace ampette;
    auto& services = platformServices();
    services.bundle = std::make_shared<ExecutableBundle>();
    services.notificationCenter = std::make_shared<DBusNotificationCenter>();

    JsonDefaultsStore defaults(JsonDefaultsStore::standardPath());
    XdgLoginItemService loginItems = XdgLoginItemService::forThisProgram();
    SyslogSystemLog log;
    SystemClock clock;
    LocalCalendar calendar;
    SystemRandom random;
    QtMainLoop mainLoop;
    SdlSoundPlayer soundPlayer(mainLoop);
    SysfsPowerSources powerSources;
    LogindWorkspaceNotices workspace;
    SysfsThermalState thermal(mainLoop);
    DBusLowPowerMode lowPower;
    // The first that can tell wins. Under XWayland the X server sees only input to X11 windows,
    // so it is asked in real X11 sessions only.
    IdleTimeChain idleTime(DBusIdleTime::mutter(), DBusIdleTime::screenSaver(), X11IdleTime::openForSession(),
                           DBusIdleTime::logind());

    appDelegate = std::make_shared<AppDelegate>(AppEnvironment{defaults, loginItems, log, clock, calendar, random,
                                                               mainLoop, soundPlayer, powerSources, workspace,
                                                               thermal, lowPower, idleTime});
    // Launching has finished once the event loop runs.
    QTimer::singleShot(0, appDelegate.get(), [] { appDelegate->applicationDidFinishLaunching(); });
    const int status = app.exec();
    // Nothing is torn down one by one; the process ends.
    std::fflush(stdout);
    std::_Exit(status);
}
