#pragma once

#include <QList>
#include <QObject>

class QAction;
class QWidget;

namespace ampette {

// The application's key equivalents: Ctrl+, (settings) and Ctrl+Q (quit), whose actions the
// owner connects, and the Edit actions, which act on the focused field of whichever of our windows
// is active. With no menu bar of our own, the actions are attached to each window we show, and the
// status menu shows the first two as its own items: one binding for each key, so no key is ever
// claimed twice.
class MainMenu final : public QObject {
    Q_OBJECT
public:
    explicit MainMenu(QObject* parent = nullptr);

    // Makes the keys work while `widget` is on screen. A menu that no menu bar owns matches no
    // key, so for the status menu this is a widget inside it.
    void attachTo(QWidget* widget) const;
    const QList<QAction*>& actions() const { return all; }

    QAction* settingsAction() const { return settings; }
    QAction* quitAction() const { return quit; }

private:
    QAction* add(const QString& title, const QKeySequence& keys, const char* focusSlot);

    QList<QAction*> all;
    QAction* settings = nullptr;
    QAction* quit = nullptr;
};

} // namespace ampette
