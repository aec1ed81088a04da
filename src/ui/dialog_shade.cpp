/*
 * Watches the events of the whole application to keep a dark layer over the windows behind the
 * topmost modal dialog. Showing or hiding a dialog updates m_open, and refresh() then works out
 * which windows are covered and brings m_shades into line. A resize only fits the existing layer
 * again. Each layer is a child of the window it covers, so Qt destroys it with that window.
 */
#include "ui/dialog_shade.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace {

// Black at 32 %, the shade Material puts behind a dialog.
class ShadeLayer : public QWidget {
public:
    explicit ShadeLayer(QWidget* window) : QWidget(window) {
        setObjectName(QStringLiteral("dialogShade"));
        setFocusPolicy(Qt::NoFocus);
        // The layer only draws. Blocking input is left to the dialog's modality.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // An alpha of 82 out of 255 is 32 %.
        p.fillRect(rect(), QColor(0, 0, 0, 82));
    }
};

DialogShade* g_shade = nullptr;

bool countsAsOpen(const QDialog* dialog) {
    return dialog && dialog->isVisible() && dialog->windowModality() != Qt::NonModal;
}

} // namespace

DialogShade::DialogShade(QObject* parent) : QObject(parent) {}

DialogShade* DialogShade::instance() {
    return g_shade;
}

void DialogShade::install() {
    if (g_shade || !qApp)
        return;
    // The application owns the filter, so qApp must exist before install() is called.
    g_shade = new DialogShade(qApp);
    qApp->installEventFilter(g_shade);
}

bool DialogShade::isShaded(const QWidget* window) {
    if (!g_shade || !window)
        return false;
    const QPointer<QWidget> shade = g_shade->m_shades.value(const_cast<QWidget*>(window));
    return shade && shade->isVisible();
}

bool DialogShade::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Show || type == QEvent::Hide) {
        if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow()) {
            // Removed first in either case: a dialog shown again moves to the end, and none is
            // listed twice. Non-modal ones are added too, but refresh() drops them.
            m_open.removeAll(dialog);
            if (type == QEvent::Show)
                m_open.append(dialog);
            refresh();
        }
    } else if (type == QEvent::Resize && !m_shades.isEmpty()) {
        if (auto* window = qobject_cast<QWidget*>(watched); window && m_shades.contains(window))
            place(window);
    }
    return QObject::eventFilter(watched, event);
}

void DialogShade::place(QWidget* window) {
    if (QWidget* shade = m_shades.value(window)) {
        shade->setGeometry(window->rect());
        // Widgets added to the window since the last call may lie above the layer, so it is raised
        // each time.
        shade->raise();
    }
}

void DialogShade::forget(QObject* window) {
    // The window is already being destroyed; its pointer serves only as a key and is not
    // dereferenced.
    m_shades.remove(static_cast<QWidget*>(window));
}

void DialogShade::refresh() {
    m_open.removeIf([](const QPointer<QDialog>& d) { return !countsAsOpen(d); });
    // Everything on screen under the topmost dialog: the other windows, and the dialogs shown
    // before it.
    QList<QWidget*> covered;
    // With dialog A over the main window and B over A, both the main window and A are covered;
    // when B closes, only the main window remains. Other dialogs are skipped among the top-level
    // widgets, so a non-modal one gets no shade.
    if (!m_open.isEmpty()) {
        const QDialog* top = m_open.last();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != top && w->isVisible() && !qobject_cast<QDialog*>(w) &&
                w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip)
                covered.append(w);
        for (const QPointer<QDialog>& d : std::as_const(m_open))
            if (d != top)
                covered.append(d);
    }
    // Windows that stay covered keep their layer. An entry whose layer has been destroyed is
    // dropped too, so the loop below makes a new one.
    for (auto it = m_shades.begin(); it != m_shades.end();) {
        if (!it.value() || !covered.contains(it.key())) {
            if (it.value())
                it.value()->deleteLater();
            it = m_shades.erase(it);
        } else {
            ++it;
        }
    }
    for (QWidget* window : std::as_const(covered)) {
        if (!m_shades.value(window)) {
            auto* shade = new ShadeLayer(window);
            m_shades.insert(window, shade);
            // Once for each window, however many shades it gets in its life.
            connect(window, &QObject::destroyed, this, &DialogShade::forget,
                    Qt::UniqueConnection);
        }
        place(window);
        // A child created after its window is already visible stays hidden until it is shown
        // explicitly.
        m_shades.value(window)->show();
    }
}
