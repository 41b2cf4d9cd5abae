/*
 * Builds a settings-style section: an optional header, a rounded box of stacked rows, and an
 * optional footer. Rows added to the section go to the box, which paints its own background and
 * the separators between them. Separators follow the rows' current geometry and visibility at each
 * paint, so none are stored.
 */
#include "ui/FormSection.h"

#include "ui/FormStyle.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace ampette {

class FormSection::Box final : public QWidget {
public:
    explicit Box(QWidget* parent) : QWidget(parent), rows(new QVBoxLayout(this))
    {
        rows->setContentsMargins(10, 3, 10, 3);
        rows->setSpacing(0);
    }

    void addRow(QWidget* row) { rows->addWidget(row); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor border = palette().color(QPalette::WindowText);
        border.setAlphaF(0.1f);
        painter.setPen(QPen(border, 1));
        painter.setBrush(palette().color(QPalette::Base));
        // A one-unit pen is centered on its path, so the half-unit inset keeps the whole border
        // inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);

        painter.setRenderHint(QPainter::Antialiasing, false);
        bool first = true;
        for (int i = 0; i < rows->count(); ++i) {
            // isHidden() is true only for a row hidden itself, not for one whose parent is not yet
            // shown.
            const QWidget* row = rows->itemAt(i)->widget();
            if (row == nullptr || row->isHidden())
                continue;
            // The line goes above each shown row except the first: with A hidden and B and C
            // shown, only C gets one.
            if (!first)
                painter.drawLine(10, row->geometry().top(), width() - 11, row->geometry().top());
            first = false;
        }
    }

private:
    QVBoxLayout* rows;
};

FormSection::FormSection(const QString& headerText, const QString& footerText, QWidget* parent)
    : QWidget(parent), box(new Box(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (!headerText.isEmpty()) {
        header = new QLabel(headerText, this);
        header->setFont(sectionHeaderFont(font()));
        header->setContentsMargins(2, 0, 0, 0);
        layout->addWidget(header);
    }
    layout->addWidget(box);
    // An empty text creates no label, so no spacing is left for it.
    if (!footerText.isEmpty()) {
        footer = new QLabel(footerText, this);
        footer->setWordWrap(true);
        footer->setFont(footerFont(font()));
        QPalette pal = footer->palette();
        pal.setColor(QPalette::WindowText, secondaryColor(pal));
        footer->setPalette(pal);
        footer->setContentsMargins(2, 0, 2, 0);
        layout->addWidget(footer);
    }
}

void FormSection::addRow(QWidget* row)
{
    box->addRow(row);
}

} // namespace ampette
