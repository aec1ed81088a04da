#include "ui/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QWheelEvent>
#include <QWidget>

namespace {
// Watches one control; lives as long as it.
class WheelWhenFocused : public QObject {
public:
    explicit WheelWhenFocused(QWidget* control) : QObject(control) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel)
            return false;
        auto* control = qobject_cast<QWidget*>(watched);
        if (!control || control->hasFocus())
            return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        for (QWidget* w = control->parentWidget(); w; w = w->parentWidget()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(w);
            if (!area)
                continue;
            // Handed to the page's scroll area as if the wheel had turned over its viewport.
            QWidget* viewport = area->viewport();
            QWheelEvent forwarded(viewport->mapFromGlobal(wheel->globalPosition()),
                                  wheel->globalPosition(), wheel->pixelDelta(),
                                  wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                                  wheel->phase(), wheel->inverted(), wheel->source(),
                                  wheel->pointingDevice());
            QCoreApplication::sendEvent(viewport, &forwarded);
            return true;
        }
        // No page that scrolls: the wheel goes on to whatever is under the control.
        event->ignore();
        return true;
    }
};
} // namespace

void takeWheelOnlyWhenFocused(QWidget* control) {
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(new WheelWhenFocused(control));
}
