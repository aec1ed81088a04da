#pragma once

// Helpers of the widget tests of the screens: finding dialogs, buttons and texts the way a
// user sees them, and recording the snack bars a screen shows. The bodies are in
// screen_test_support.cpp, compiled once in the test support library.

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
#include <memory>
#include <optional>

namespace screentest {

// The visible dialog titled `title`, waiting for it a little; null when none opens.
QDialog* dialogTitled(const QString& title);

// Whether a visible dialog titled `title` is open now.
bool dialogOpen(const QString& title);

// The first button (push or tool) under `parent` whose accessible name is `name`.
QAbstractButton* button(const QWidget* parent, const QString& name);

QList<QAbstractButton*> buttons(const QWidget* parent, const QString& name);

// Whether assistive tools hear the button named `name` under `parent` as a checked radio
// button; nullopt when they hear no radio button (or there is no such button).
std::optional<bool> radioChecked(const QWidget* parent, const QString& name);

// Presses the button named `name` under `parent` as an assistive tool does (its press action).
void pressAccessibly(const QWidget* parent, const QString& name);

// The non-empty texts of the labels under `parent`, in creation order.
QStringList texts(const QWidget* parent);

// The non-empty texts of the labels under `parent` that are shown while it is, in creation
// order, then the rows of the lists painted from a model (QListView) shown with it.
QStringList visibleTexts(const QWidget* parent);

// The first label text under `parent` that contains `part`, or a null string.
QString textContaining(const QWidget* parent, const QString& part);

// The names assistive tools read under `root`, in their reading order (depth first through
// the accessibility tree), skipping what is not on screen.
void collectReadingOrder(QAccessibleInterface* node, QStringList* names);
QStringList readingOrder(QWidget* root);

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

// --- Forms, as a user fills them: controls found by the label they carry.
// The visible line, text or choice control labelled `label` under `form`; null when none.
QWidget* editorNamed(QWidget* form, const QString& label);
// Types `text` into the field labelled `label` as a user would (replacing what it holds).
void typeInto(QWidget* form, const QString& label, const QString& text);
// Picks `option` in the choice labelled `label`, as a click on it does.
void pickOption(QWidget* form, const QString& label, const QString& option);
// The option the choice labelled `label` shows (empty: none).
QString shownChoice(QWidget* form, const QString& label);
// The buttons named `name` under `form` that are shown while it is.
QList<QAbstractButton*> visibleButtons(QWidget* form, const QString& name);
// Every bar shown from now on, in order; each is taken down once seen so the next comes up.
std::shared_ptr<QStringList> recordBars(MainWindow* window);

// Every bar the window's snack host shows, in order, as it shows it.
class SnackRecorder : public QObject {
public:
    explicit SnackRecorder(MainWindow* window);
    QStringList textsShown() const;
    // Waits for a bar that is not among the ones seen so far; clears the host so the next bar
    // can come up.
    bool waitForBar();
    const SnackHost::Request& last() const { return bars.last(); }

    QList<SnackHost::Request> bars;

private:
    SnackHost* m_host;
    qsizetype m_seen = 0;
};

} // namespace screentest
