#pragma once

#include <QAbstractButton>

class QMenu;

namespace ampette {

// A menu button with a face of its own: the current choice's name, at least 4 points of free
// space, and an up-and-down chevron, on a rounded gray face 140 points wide. The whole face
// takes the click. The menu marks no item as current; only the face shows the choice.
class AccentMenuButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit AccentMenuButton(QWidget* parent = nullptr);

    QMenu* menu() const { return itemMenu; }
    // Where the name ends and the chevron begins, in the button's coordinates (for checking the gap).
    QRect nameRect() const;
    QRect chevronRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap chevron() const;
    // Between the leading padding and the gap before the chevron.
    QRect textRoom() const;

    QMenu* itemMenu;
};

} // namespace ampette
