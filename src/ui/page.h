#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class Navigator;
class MainWindow;

// A screen of the application: one page on the main window's navigator. Screens derive from
// it and build their own layout.
//
// "Still shown" means the page is on a navigator's stack. A removed page is only deleted
// later (deleteLater), so a coroutine of a page re-checks after every co_await:
//
//     QPointer<MyScreen> self(this);
//     co_await something;
//     if (!stillShown(self))
//         co_return;
class Page : public QWidget {
    Q_OBJECT
public:
    explicit Page(QWidget* parent = nullptr);
    ~Page() override;

    // The page `widget` stands on (itself when it is one); null when it is on none.
    static Page* of(const QWidget* widget);

    // True while the page is on a navigator's stack.
    bool isShown() const { return m_shown; }
    // The navigator holding the page; null before it is pushed and after it is removed.
    Navigator* navigator() const;
    MainWindow* mainWindow() const;
    // True when there is a page beneath this one to go back to.
    bool canGoBack() const;

    // Removes this page from its navigator; whoever pushed it and awaits it receives
    // `result`. Does nothing when the page is not shown or is the only page.
    bool finish(std::optional<bool> result = std::nullopt);

    // Work the page would lose if it went now (answers given, a result neither filed nor
    // exported, unsaved marks): the question asked first, "¿Descartar …?" with a line saying
    // what is lost. None: the page leaves at once. The back arrow, the home action and closing
    // the window ask it.
    struct DiscardQuestion {
        QString title;
        QString text;
    };
    virtual std::optional<DiscardQuestion> discardQuestion() const { return std::nullopt; }
    // Asks discardQuestion(), when there is one, with "Seguir editando" and "Descartar": true
    // when the page may go (also when there was nothing to ask). While the question is open a
    // second call answers false.
    QCoro::Task<bool> confirmDiscard();
    // finish(result) once confirmDiscard() agreed. Never throws.
    QCoro::Task<> leave(std::optional<bool> result = std::nullopt);

    // The bar at the page's foot (its action bar, its floating buttons) that snack bars stand
    // above instead of covering; none: bars lie on the window's bottom edge.
    void setSnackBarFloor(QWidget* bar) { m_snackBarFloor = bar; }
    QWidget* snackBarFloor() const { return m_snackBarFloor; }

    // The widget the keyboard focus goes to when the page first comes on top (its search
    // field, say); none: Qt's own choice, the first control in the focus chain.
    void setFirstFocus(QWidget* widget) { m_firstFocus = widget; }

signals:
    // Emitted once, when the navigator takes the page off its stack.
    void removed();

protected:
    // Shows `question` with "Seguir editando" and "Descartar": true for "Descartar". A question
    // that cannot be shown throws; confirmDiscard() then keeps the page.
    virtual QCoro::Task<bool> askDiscard(DiscardQuestion question);

private:
    friend class Navigator;
    QPointer<Navigator> m_navigator;
    bool m_shown = false;
    QPointer<QWidget> m_snackBarFloor;
    QPointer<QWidget> m_firstFocus;
    bool m_firstFocusGiven = false;
    bool m_asking = false;
};

// The check every page coroutine makes after a suspension.
template <typename P> bool stillShown(const QPointer<P>& page) {
    return page && page->isShown();
}

// Completes once `page` is the page the user sees, the top of its navigator (at once when it
// already is): true then, false when it leaves its navigator first. For what may only appear
// over its own page, such as an offer that page started while the user has since gone on to
// another one.
QCoro::Task<bool> untilOnTop(QPointer<Page> page);
