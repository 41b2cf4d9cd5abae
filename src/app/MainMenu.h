#pragma once

#include <QList>
#include <QObject>

class QAction;
class QWidget;

namespace ampette {

// The application's keyboard menu: Ctrl+Q quits, and the Edit actions act on the focused field
// of whichever of our windows is active. With no menu bar of our own, the actions are attached to
// each window we show.
class MainMenu final : public QObject {
    Q_OBJECT
public:
    explicit MainMenu(QObject* parent = nullptr);

    void attachTo(QWidget* window) const;
    const QList<QAction*>& actions() const { return all; }

private:
    QAction* add(const QString& title, const QKeySequence& keys, const char* focusSlot);

    QList<QAction*> all;
};

} // namespace ampette
