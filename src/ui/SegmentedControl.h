#pragma once

#include <QAbstractButton>
#include <QStringList>
#include <QWidget>

#include <vector>

class QButtonGroup;

namespace ampette {

// Side-by-side segments of which one is selected. Each segment is a button of its own, so it
// takes keyboard focus and is named for assistive tools.
class SegmentedControl final : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList& titles, QWidget* parent = nullptr);

    // Shows a segment as selected; announces nothing.
    void setCurrentIndex(int index);
    int currentIndex() const;
    QAbstractButton* segment(int index) const;

signals:
    // The user picked a segment (also the one already selected).
    void segmentClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QButtonGroup* group;
    std::vector<QAbstractButton*> segments;
};

} // namespace ampette
