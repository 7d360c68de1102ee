#include "ToolButtonAccess.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleOption>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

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

    // The relative luminance of a colour, and the contrast ratio of two, as WCAG 2 has them.
    double luminance(const QColor &colour)
    {
        const auto linear = [](float channel) {
            return channel <= 0.04045f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF())
            + 0.0722 * linear(colour.blueF());
    }

    double contrast(const QColor &one, const QColor &other)
    {
        const double lighter = std::max(luminance(one), luminance(other));
        const double darker = std::min(luminance(one), luminance(other));
        return (lighter + 0.05) / (darker + 0.05);
    }

    // The application's style, but for the button's focus frame: a line that stands out from
    // the bar, 3:1 at least against the bar's face and anything lighter on a light bar (darker
    // on a dark one), as WCAG 2 asks of a focus mark, where Fusion's own frame is a translucent
    // light blue of 1.7:1. The line is the highlight colour, made darker (lighter on a dark
    // bar) step by step until it has that contrast.
    class FocusMarkStyle : public QProxyStyle {
    public:
        static constexpr double leastContrast = 3.0;

        void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
            const QWidget *widget) const override
        {
            // In place of Fusion's frame, where it draws one: a focus that came from the
            // keyboard. Its translucent edges would lie outside the line at 125 % and 150 %.
            if (element != PE_FrameFocusRect || !(option->state & State_KeyboardFocusChange)) {
                QProxyStyle::drawPrimitive(element, option, painter, widget);
                return;
            }
            const QColor face = option->palette.color(QPalette::Window);
            const bool lightBar = luminance(face) >= 0.5;
            // The bar's gradient runs lighter (darker) than its face.
            const QColor farthest = lightBar ? QColor(Qt::white) : QColor(Qt::black);
            QColor outline = option->palette.color(QPalette::Highlight);
            for (int step = 0; step < 32
                 && std::min(contrast(outline, face), contrast(outline, farthest)) < leastContrast;
                 ++step)
                outline = lightBar ? outline.darker(110) : outline.lighter(110);
            // A line of whole screen pixels at every scale (1 at 100 %, 2 at 150 % and 200 %):
            // one drawn in the window's own units would blend into the bar at its edges at
            // 150 %. It goes round the frame's rectangle, laid on the screen's pixels.
            const QTransform toScreen = painter->deviceTransform();
            const QRectF onScreen = toScreen.mapRect(QRectF(option->rect));
            const QRect outer(QPoint(qRound(onScreen.left()), qRound(onScreen.top())),
                QPoint(qRound(onScreen.right()) - 1, qRound(onScreen.bottom()) - 1));
            const int width = std::max(1, qRound(toScreen.m11()));
            QPainterPath frame;
            frame.addRect(outer);
            frame.addRect(outer.adjusted(width, width, -width, -width));
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, false);
            painter->fillPath(toScreen.inverted().map(frame), outline);
            painter->restore();
        }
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
    // The application's style, with a focus mark that can be seen.
    auto *style = new FocusMarkStyle;
    style->setParent(&button);
    button.setStyle(style);
}

} // namespace tolvane
