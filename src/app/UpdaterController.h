#pragma once

#include <QObject>

namespace ampette {

// "Check for Updates…": on Linux, updates come through the package manager that installed the
// program, so this tells the user the installed version and where updates come from.
class UpdaterController final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static QString message();

public slots:
    void checkForUpdates();
};

} // namespace ampette
