// The smallest Qt 6 tray program: an icon and a one-item menu. bench/idle-compare runs it beside
// ampette as the floor any Qt tray program pays at idle.
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QPixmap pixmap(22, 22);
    pixmap.fill(QColor(0x3a, 0x8f, 0x5c));
    QSystemTrayIcon tray{QIcon(pixmap)};
    QMenu menu;
    QObject::connect(menu.addAction(QStringLiteral("Quit")), &QAction::triggered, &app, &QApplication::quit);
    tray.setContextMenu(&menu);
    tray.setToolTip(QStringLiteral("minimal tray"));
    tray.show();
    return app.exec();
}
