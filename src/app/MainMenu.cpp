/*
 * Provides the quit and edit shortcuts for windows that have no menu bar. Each edit action stores
 * a slot name and, when triggered, looks up the focused widget and calls that slot on it by name.
 * The actions work only in windows passed to attachTo, since Qt needs a shortcut's action to
 * belong to a widget.
 */
#include "app/MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QWidget>

namespace ampette {

namespace {

// The focused field, or the line edit inside it (a time or spin box).
QObject* editTarget(const char* slot)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return nullptr;
    // Searches for an exact signature such as "copy()". A spin box has its own selectAll() and
    // receives it directly, but it has no copy(), so that goes to the line edit inside it.
    const QByteArray signature = QByteArray(slot) + "()";
    if (focus->metaObject()->indexOfMethod(signature.constData()) >= 0)
        return focus;
    if (auto* edit = focus->findChild<QLineEdit*>())
        return edit;
    return nullptr;
}

} // namespace

MainMenu::MainMenu(QObject* parent) : QObject(parent)
{
    // Made without add() because it acts on the application, not on the focused field.
    QAction* quitAction = new QAction(QStringLiteral("Quit Ampette"), this);
    quitAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    quitAction->setShortcutContext(Qt::ApplicationShortcut);
    connect(quitAction, &QAction::triggered, qApp, &QCoreApplication::quit);
    all.append(quitAction);

    add(QStringLiteral("Undo"), QKeySequence(QStringLiteral("Ctrl+Z")), "undo");
    add(QStringLiteral("Redo"), QKeySequence(QStringLiteral("Ctrl+Shift+Z")), "redo");
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    all.append(separator);
    add(QStringLiteral("Cut"), QKeySequence(QStringLiteral("Ctrl+X")), "cut");
    add(QStringLiteral("Copy"), QKeySequence(QStringLiteral("Ctrl+C")), "copy");
    add(QStringLiteral("Paste"), QKeySequence(QStringLiteral("Ctrl+V")), "paste");
    add(QStringLiteral("Select All"), QKeySequence(QStringLiteral("Ctrl+A")), "selectAll");
}

QAction* MainMenu::add(const QString& title, const QKeySequence& keys, const char* focusSlot)
{
    auto* action = new QAction(title, this);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::ApplicationShortcut);
    const QByteArray slot(focusSlot);
    // The lambda keeps its own copy of the slot name. With no suitable field in focus, the
    // shortcut does nothing.
    connect(action, &QAction::triggered, this, [slot] {
        if (QObject* target = editTarget(slot.constData()))
            QMetaObject::invokeMethod(target, slot.constData());
    });
    all.append(action);
    return action;
}

void MainMenu::attachTo(QWidget* window) const
{
    // The same window may be attached repeatedly, so actions it already holds are skipped.
    for (QAction* action : all)
        if (!window->actions().contains(action))
            window->addAction(action);
}

} // namespace ampette
