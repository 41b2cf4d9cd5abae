#pragma once

#include <QElapsedTimer>
#include <QWidget>

namespace ampette {

class VolumeRow;

// Where a panel draws our menu itself (StatusNotifierItem hosts drop embedded widgets), the
// volume row lives in this small window, opened from the menu or by clicking the icon. It stands
// for the menu's row, so it acts like a menu: framed, gone on Escape or a click elsewhere, its
// controls reachable by keyboard.
class VolumePopup final : public QWidget {
    Q_OBJECT
public:
    explicit VolumePopup(VolumeRow* row);

    // Shows the popup near the pointer (where the platform lets us place windows) and raises it.
    void popUp();
    // A click on the icon: closes an open popup and opens a closed one, unless that same click
    // has just closed it by landing outside.
    void toggle();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QElapsedTimer opened;
    QElapsedTimer closedByClickElsewhere;
};

} // namespace ampette
