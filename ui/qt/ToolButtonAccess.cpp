#include "ToolButtonAccess.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QKeyEvent>
#include <QToolButton>

namespace tolvane {

namespace {

    // Enter on the focused button clicks it, as Space does by itself.
    class EnterClicks : public QObject {
    public:
        explicit EnterClicks(QToolButton &button)
            : QObject(&button)
            , m_button(button)
        {
            button.installEventFilter(this);
        }

        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched != &m_button || event->type() != QEvent::KeyPress)
                return false;
            const auto *key = static_cast<QKeyEvent *>(event);
            const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
            if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
                || modifiers != Qt::NoModifier)
                return false;
            // Held down, the key repeats: one click, as a held mouse button gives one.
            if (!key->isAutoRepeat())
                m_button.click();
            return true;
        }

    private:
        QToolButton &m_button;
    };

    // What assistive technology reads of the button: a push button with its name and one
    // action, a press, whose key is the shortcut of the button's action.
    class ToolButtonInterface : public QAccessibleWidget {
    public:
        explicit ToolButtonInterface(QToolButton *button)
            : QAccessibleWidget(button, QAccessible::Button)
        {
        }

        QStringList actionNames() const override
        {
            QStringList names;
            if (widget()->isEnabled())
                names.append(pressAction());
            return names + QAccessibleWidget::actionNames();
        }

        void doAction(const QString &actionName) override
        {
            // The press comes back at once, as with Qt's own buttons: the click (a dialog that
            // waits for its answer, a run) comes after it, while the screen reader, which waits
            // for the press to come back, goes on reading.
            if (actionName == pressAction() && widget()->isEnabled())
                button()->animateClick();
            else
                QAccessibleWidget::doAction(actionName);
        }

        QStringList keyBindingsForAction(const QString &actionName) const override
        {
            const QAction *action = button()->defaultAction();
            if (actionName != pressAction() || !action || action->shortcut().isEmpty())
                return {};
            return { action->shortcut().toString(QKeySequence::NativeText) };
        }

    private:
        QToolButton *button() const { return static_cast<QToolButton *>(widget()); }
    };

} // namespace

void makeReachable(QToolButton &button, const QString &name)
{
    button.setAccessibleName(name);
    // Qt's own interface for the button goes, and this one takes its place: assistive
    // technology asks the cache of interfaces first.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(&button))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    QAccessible::registerAccessibleInterface(new ToolButtonInterface(&button));
    button.setFocusPolicy(Qt::TabFocus);
    new EnterClicks(button);
}

} // namespace tolvane
