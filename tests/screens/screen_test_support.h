#pragma once

// Helpers of the widget tests of the screens: finding dialogs, buttons and texts the way a
// user sees them, and recording the snack bars a screen shows.

#include "platform/clock.h"
#include "support/run_task.h"
#include "ui/main_window.h"
#include "ui/snack_host.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <chrono>

namespace screentest {

// The visible dialog titled `title`, waiting for it a little; null when none opens.
inline QDialog* dialogTitled(const QString& title) {
    QDialog* found = nullptr;
    testsupport::waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w);
                d && d->isVisible() && d->windowTitle() == title)
                found = d;
        return found != nullptr;
    });
    return found;
}

// Whether a visible dialog titled `title` is open now.
inline bool dialogOpen(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == title)
            return true;
    return false;
}

// The first button (push or tool) under `parent` whose accessible name is `name`.
inline QAbstractButton* button(const QWidget* parent, const QString& name) {
    for (auto* b : parent->findChildren<QAbstractButton*>())
        if (b->accessibleName() == name)
            return b;
    return nullptr;
}

inline QList<QAbstractButton*> buttons(const QWidget* parent, const QString& name) {
    QList<QAbstractButton*> found;
    for (auto* b : parent->findChildren<QAbstractButton*>())
        if (b->accessibleName() == name)
            found << b;
    return found;
}

// The non-empty texts of the labels under `parent`, in creation order.
inline QStringList texts(const QWidget* parent) {
    QStringList all;
    for (auto* l : parent->findChildren<QLabel*>())
        if (!l->text().isEmpty())
            all << l->text();
    return all;
}

// The non-empty texts of the labels under `parent` that are shown while it is, in creation
// order.
inline QStringList visibleTexts(const QWidget* parent) {
    QStringList all;
    for (auto* l : parent->findChildren<QLabel*>())
        if (l->isVisibleTo(parent) && !l->text().isEmpty())
            all << l->text();
    return all;
}

// The first label text under `parent` that contains `part`, or a null string.
inline QString textContaining(const QWidget* parent, const QString& part) {
    for (auto* l : parent->findChildren<QLabel*>())
        if (l->text().contains(part))
            return l->text();
    return {};
}

// The names assistive tools read under `root`, in their reading order (depth first through
// the accessibility tree), skipping what is not on screen.
inline void collectReadingOrder(QAccessibleInterface* node, QStringList* names) {
    if (!node || node->state().invisible)
        return;
    const QString name = node->text(QAccessible::Name);
    if (!name.isEmpty())
        names->append(name);
    for (int i = 0; i < node->childCount(); ++i)
        collectReadingOrder(node->child(i), names);
}
inline QStringList readingOrder(QWidget* root) {
    QStringList names;
    collectReadingOrder(QAccessible::queryAccessibleInterface(root), &names);
    return names;
}

// Lets `clock` run until `pred` holds (false after 60 s of real time): 20 ms of its time per
// 5 ms of real time, slowly enough that an answer of the local stand-in backend always comes
// long before any time-out of the client.
template <typename Pred> bool driveClock(FakeClock& clock, Pred pred) {
    using namespace std::chrono_literals;
    QDeadlineTimer deadline(60s);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        clock.advance(20ms);
        QTest::qWait(5);
    }
    return true;
}

// Every bar the window's snack host shows, in order, as it shows it.
class SnackRecorder : public QObject {
public:
    explicit SnackRecorder(MainWindow* window) : m_host(window->snackHost()) {
        connect(m_host, &SnackHost::barShown, this, [this](const QString&) {
            if (m_host->current())
                bars.append(*m_host->current());
        });
    }
    QStringList textsShown() const {
        QStringList t;
        for (const SnackHost::Request& r : bars)
            t << r.text;
        return t;
    }
    // Waits for a bar that is not among the ones seen so far; clears the host so the next bar
    // can come up.
    bool waitForBar() {
        const qsizetype before = m_seen;
        const bool ok = testsupport::waitUntil([&] { return bars.size() > before; });
        m_seen = bars.size();
        m_host->dismissCurrent();
        return ok;
    }
    const SnackHost::Request& last() const { return bars.last(); }

    QList<SnackHost::Request> bars;

private:
    SnackHost* m_host;
    qsizetype m_seen = 0;
};

} // namespace screentest
