#pragma once

#include <QWidget>

namespace ampette {

// Where a panel draws our menu itself (StatusNotifierItem hosts drop embedded widgets), the
// volume row lives in this small window, opened from the menu or by clicking the icon.
class VolumePopup final : public QWidget {
    Q_OBJECT
public:
    explicit VolumePopup(QWidget* row);

    // Shows the popup near the pointer (where the platform lets us place windows) and raises it.
    void popUp();

protected:
    bool event(QEvent* event) override;
};

} // namespace ampette
