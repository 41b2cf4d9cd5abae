/*
 * Creates the shortcut actions and shares them with the windows they are attached to. Settings and
 * Quit are left for the owner to connect, while the editing actions look up the focused field at
 * the moment they fire and call the slot of that name on it. Nothing happens if no suitable field
 * has the focus.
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
    // The meta-object lists methods by full signature, so "undo" is looked up as "undo()". A
    // focused widget that has the slot itself is preferred to a line edit inside it.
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
    settings = new QAction(tr("Settings…"), this);
    settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    // Application scope lets the key work from whichever of our windows is active, provided the
    // action is attached to a widget there.
    settings->setShortcutContext(Qt::ApplicationShortcut);
    all.append(settings);

    quit = new QAction(tr("Quit Ampette"), this);
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    all.append(quit);

    add(tr("Undo"), QKeySequence(QStringLiteral("Ctrl+Z")), "undo");
    add(tr("Redo"), QKeySequence(QStringLiteral("Ctrl+Shift+Z")), "redo");
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    all.append(separator);
    add(tr("Cut"), QKeySequence(QStringLiteral("Ctrl+X")), "cut");
    add(tr("Copy"), QKeySequence(QStringLiteral("Ctrl+C")), "copy");
    add(tr("Paste"), QKeySequence(QStringLiteral("Ctrl+V")), "paste");
    add(tr("Select All"), QKeySequence(QStringLiteral("Ctrl+A")), "selectAll");
}

QAction* MainMenu::add(const QString& title, const QKeySequence& keys, const char* focusSlot)
{
    auto* action = new QAction(title, this);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::ApplicationShortcut);
    const QByteArray slot(focusSlot);
    // The name is captured as a byte array, so the action keeps its own copy.
    connect(action, &QAction::triggered, this, [slot] {
        if (QObject* target = editTarget(slot.constData()))
            QMetaObject::invokeMethod(target, slot.constData());
    });
    all.append(action);
    return action;
}

void MainMenu::attachTo(QWidget* widget) const
{
    // Skipping actions already present makes repeated calls harmless and keeps the widget's order.
    for (QAction* action : all)
        if (!widget->actions().contains(action))
            widget->addAction(action);
}

} // namespace ampette
