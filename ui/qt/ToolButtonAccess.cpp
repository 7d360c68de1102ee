#include "ToolButtonAccess.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QKeyEvent>
#include <QToolBar>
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

    // Qt asks its factories, the last installed first, for the interface of an object it has
    // none of yet, with each class name of the object from its own class up: this one answers
    // for the buttons a tool bar makes for its actions, before Qt's own factory answers for
    // every tool button (the bar's extension button, a class of its own, stays Qt's).
    QAccessibleInterface *toolButtonFactory(const QString &className, QObject *object)
    {
        if (className != u"QToolButton" || !object
            || object->metaObject() != &QToolButton::staticMetaObject)
            return nullptr;
        auto *button = static_cast<QToolButton *>(object);
        if (!qobject_cast<QToolBar *>(button->parentWidget()))
            return nullptr;
        return new ToolButtonInterface(button);
    }

} // namespace

void installToolButtonAccess()
{
    static const bool installed = [] {
        QAccessible::installFactory(toolButtonFactory);
        return true;
    }();
    (void)installed;
}

void makeReachable(QToolButton &button, const QString &name)
{
    installToolButtonAccess();
    button.setAccessibleName(name);
    button.setFocusPolicy(Qt::TabFocus);
    new EnterClicks(button);
}

} // namespace tolvane
