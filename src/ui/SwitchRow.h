#pragma once

#include <QAbstractButton>

namespace ampette {

// One form row: its label at the leading edge and an on/off switch at the trailing edge. The
// whole row is the control (a click anywhere toggles it; Space does too).
class SwitchRow final : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchRow(const QString& label, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ampette
