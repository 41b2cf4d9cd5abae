/*
 * Builds the installed-version text and shows it in a message box that does not block the caller;
 * nothing here contacts a server.
 */
#include "app/UpdaterController.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace ampette {

QString UpdaterController::message()
{
    return tr("This is Ampette %1.\n\nUpdates come through the package manager or "
              "software centre that installed Ampette; check for updates there.")
        .arg(QCoreApplication::applicationVersion());
}

void UpdaterController::checkForUpdates()
{
    // The box has no parent and is shown without exec(), so WA_DeleteOnClose is what frees it;
    // each call opens another one.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Ampette"), message(), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    box->raise();
    box->activateWindow();
}

} // namespace ampette
