#pragma once

#include "ui/icons.h"

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class ClockTimer;
class QLabel;
class QPushButton;
class QVBoxLayout;
class Spinner;

// The window's snack-bar area. One bar at a time: a new bar replaces the one showing, so what
// a bar says is always the latest news (a bar that waited its turn would report an outcome
// seconds after it happened). The host lies over the window's content; a bar stands above the
// bottom bar the page on top names (Page::setSnackBarFloor), off the text field that has the
// keyboard focus or had it last, and a change of page takes the bar down, so one page's
// message never shows over the next. Durations run on
// Clock::instance(), so tests can advance a FakeClock.
//
// A bar is: an optional leading icon (left out when the text opens with a sign of its own, as
// "✅ …" does) or small spinner, its text (bold if asked), an optional
// second line in smaller type (several lines when it holds "\n"), and an optional action
// button at the end. Pressing the action hides the bar first, then calls its callback. A bar
// with duration untilDismissed stays until dismissCurrent() / dismissAll() or its action.
//
// Screens use the functions of ui/feedback.h rather than this class.
class SnackHost : public QFrame {
    Q_OBJECT
public:
    struct Request {
        QString text;
        QColor background;     // invalid: the default dark bar
        QColor foreground;     // invalid: the default light text
        Mdi::Glyph icon = 0;   // 0: no icon
        bool floating = false; // floating (12-px margin, rounded) or plain (bottom edge)
        int width = 0;         // floating bars: this wide, centred; 0: the window's width
        std::chrono::milliseconds duration{4000}; // untilDismissed: no time limit
        bool spinner = false;  // a 16-px spinner in the text colour before the text
        bool bold = false;     // the text in bold (floating bars are always semi-bold)
        QString detail;        // the second line, 12 px; empty: none
        QColor detailColor;    // invalid: the text colour
        QString actionText;    // the action button's text; empty: no button
        std::function<void()> onAction;
    };
    static constexpr std::chrono::milliseconds untilDismissed{0};

    // The host lies over `area` (the window's content) and follows its size.
    explicit SnackHost(QWidget* area);

    // Shows `request` in place of the bar showing, if any.
    void present(Request request);
    // Hides the bar now.
    void dismissCurrent();
    // Same as dismissCurrent(): there is never more than the one bar.
    void dismissAll() { dismissCurrent(); }

    bool isShowing() const { return m_current.has_value(); }
    const std::optional<Request>& current() const { return m_current; }
    QString currentText() const { return m_current ? m_current->text : QString(); }

    // The host of the window `context` lives in: the main window's, or one created on demand
    // for another top-level window. Null for a null context.
    static SnackHost* of(QWidget* context);

signals:
    void barShown(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showBar(Request request);
    void hideBar();
    void place();
    // The page's bottom bar the bars stand above, when it is showing.
    QWidget* floor() const;
    void watchFloor();

    void runAction();

    QLabel* m_iconLabel;
    Spinner* m_spinner;
    QLabel* m_textLabel;
    QLabel* m_detailLabel;
    QVBoxLayout* m_texts;
    QPushButton* m_actionButton;
    std::optional<Request> m_current;
    QPointer<QWidget> m_watchedFloor;
    // The text field that last had the keyboard focus.
    QPointer<QWidget> m_lastField;
    QPointer<ClockTimer> m_timer;
};
