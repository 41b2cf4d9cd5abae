#include "ui/SettingsWindow.h"

#include "ui/SettingsView.h"

#include <QMouseEvent>
#include <QWindow>

namespace ampette {

SettingsWindow::SettingsWindow(Settings& settings, const Clock& clock, const Calendar& calendar, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      form(new SettingsView(settings, clock, calendar, this))
{
    setWindowTitle(QStringLiteral("Ampette"));
    setFixedSize(contentSize);
    // The form is larger than the window; it sits centred and its outer margin is cut off.
    form->move((contentSize.width() - SettingsView::formSize.width()) / 2,
               (contentSize.height() - SettingsView::formSize.height()) / 2);
}

void SettingsWindow::mousePressEvent(QMouseEvent* event)
{
    // Only presses that no control took arrive here: they are on the background.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    if (windowHandle() != nullptr && windowHandle()->startSystemMove())
        return;
    dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void SettingsWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (dragOffset && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - *dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void SettingsWindow::mouseReleaseEvent(QMouseEvent* event)
{
    dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}

} // namespace ampette
