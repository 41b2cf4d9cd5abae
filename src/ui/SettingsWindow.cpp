#include "ui/SettingsWindow.h"

#include "ui/SettingsView.h"

#include <QApplication>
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
    pressedAt = event->globalPosition().toPoint();
    dragOffset.reset();
}

void SettingsWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressedAt || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    const QPoint at = event->globalPosition().toPoint();
    if (!dragOffset) {
        // A click is no drag. Handing the pointer to the window manager at the press would leave
        // the window following it after a quick release, which the manager may never see.
        if ((at - *pressedAt).manhattanLength() < QApplication::startDragDistance())
            return;
        if (windowHandle() != nullptr && windowHandle()->startSystemMove()) {
            pressedAt.reset();
            return;
        }
        dragOffset = *pressedAt - frameGeometry().topLeft();
    }
    move(at - *dragOffset);
}

void SettingsWindow::mouseReleaseEvent(QMouseEvent* event)
{
    pressedAt.reset();
    dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}

} // namespace ampette
