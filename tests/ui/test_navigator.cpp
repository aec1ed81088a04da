/*
 * Drives a Navigator through a real MainWindow and checks what happens to pages and to the
 * coroutines that pushed them. A push puts the page on the stack at once and returns a task;
 * removing the page by pop, finish, replace, clearing or destroying the window completes that
 * task, with the given result or with none. Pages are deleted later, from the event loop, so
 * checks on a removed page come before the loop turns or go through a QPointer. Later tests cover
 * leaving a page that asks before discarding work, and the home and back buttons of the shared app
 * bar.
 */
#include "platform/clock.h"
#include "support/run_task.h"
#include "ui/app_bar.h"
#include "ui/completion.h"
#include "ui/feedback.h"
#include "ui/main_window.h"
#include "ui/navigator.h"
#include "ui/page.h"
#include "ui/snack_host.h"
#include "ui/velmor_widgets.h"

#include <QApplication>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>
#include <stdexcept>

using namespace std::chrono_literals;
using testsupport::runTask;

namespace {
// Carries only an objectName, so a test can tell which page is on top without keeping a pointer to
// a page it has handed over.
class NamedPage : public Page {
public:
    explicit NamedPage(const QString& name) { setObjectName(name); }
};

// A page with the shared app bar, for the home and back actions.
class BarPage : public Page {
public:
    explicit BarPage(const QList<QWidget*>& actions = {}) {
        auto* layout = new QVBoxLayout(this);
        bar = velmorAppBar(this, nullptr, actions);
        layout->addWidget(bar);
        layout->addStretch(1);
    }
    AppBar* bar;
};

// A page whose work outlives a removal: it waits, then shows a bar only if still shown.
class WorkingPage : public Page {
public:
    // Drops the returned task: the coroutine runs as far as its sleep, and its frame then lives on
    // without a holder.
    void start() { work(); }
    bool resumed = false;
    bool touchedAfterRemoval = false;

private:
    QCoro::Task<> work() {
        // The guard sits in the coroutine frame, so it can still be read after the page is
        // deleted; `this` could not.
        QPointer<WorkingPage> self(this);
        co_await Clock::instance().sleep(1000ms);
        if (!self)
            co_return;
        // Set before the shown check, so a test can tell a coroutine that woke and left from one
        // that never woke.
        self->resumed = true;
        if (!stillShown(self))
            co_return;
        showSnack(self, QStringLiteral("terminado"));
        self->touchedAfterRemoval = true;
    }
};

// A page with work to lose, whose question the test answers, or fails to show.
class AskingPage : public BarPage {
public:
    // Answers with a question on every call, so this page has something to ask whenever it is
    // left.
    std::optional<DiscardQuestion> discardQuestion() const override {
        return DiscardQuestion{QStringLiteral("¿Descartar?"), QStringLiteral("Se perderá.")};
    }
    int asked = 0;
    bool failNext = false;
    Completion<bool> answer;

protected:
    QCoro::Task<bool> askDiscard(DiscardQuestion) override {
        ++asked;
        // The exchange clears the flag, so one setting fails one question. The count has already
        // gone up, so a failed attempt still counts as asked.
        if (std::exchange(failNext, false))
            throw std::runtime_error("el diálogo no se pudo mostrar");
        // Each question gets a completion of its own; otherwise the second question would find the
        // first one's answer already there.
        answer = Completion<bool>();
        // The coroutine waits on its own handle, so replacing `answer` for a later question cannot
        // change what this one waits for. The test completes `answer`, and that reaches this
        // handle.
        const Completion<bool> mine = answer;
        co_return co_await mine;
    }
};

// Deferred deletes are sent explicitly because processEvents() alone does not deliver those posted
// outside a running event loop. The null receiver covers objects of every kind, and the second
// call handles whatever the deletions posted.
void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}
} // namespace

class TestNavigator : public QObject {
    Q_OBJECT
private slots:
    void popCompletesThePusherWithTheResult_data() {
        // The optional keeps three outcomes apart: true, false and no result. Going back must
        // arrive as an empty optional, not as false.
        QTest::addColumn<std::optional<bool>>("result");
        QTest::newRow("true") << std::optional<bool>(true);
        QTest::newRow("false") << std::optional<bool>(false);
        QTest::newRow("none (back)") << std::optional<bool>();
    }
    void popCompletesThePusherWithTheResult() {
        QFETCH(std::optional<bool>, result);
        MainWindow w(nullptr);
        Navigator* nav = w.navigator();
        w.setRootPage(new NamedPage("root"));
        auto* form = new NamedPage("form");
        // The task is kept rather than awaited: the page must already be on the stack, with depth
        // 2, when push() returns.
        auto task = nav->push(form);
        QCOMPARE(nav->depth(), 2);
        QCOMPARE(nav->currentPage(), form);
        QVERIFY(form->isShown());
        QVERIFY(nav->pop(result));
        QVERIFY(!form->isShown());
        QCOMPARE(runTask(std::move(task)), result);
        QCOMPARE(nav->depth(), 1);
        QCOMPARE(nav->currentPage()->objectName(), QStringLiteral("root"));
    }

    void thePusherResumesFromTheEventLoopNotInsidePop() {
        MainWindow w(nullptr);
        Navigator* nav = w.navigator();
        w.setRootPage(new NamedPage("root"));
        bool resumed = false;
        // The pointers go in as parameters, which are copied into the coroutine frame, so nothing
        // depends on lambda captures.
        auto waiter = [](Navigator* n, bool* flag) -> QCoro::Task<> {
            co_await n->push(new NamedPage("child"));
            *flag = true;
        };
        auto task = waiter(nav, &resumed);
        nav->pop(true);
        // No event has been processed since pop(), so a true flag here would mean the pusher ran
        // inside it, while the navigator was still changing its stack.
        QVERIFY(!resumed);
        runTask(std::move(task));
        QVERIFY(resumed);
    }

    void removedPagesStayAliveUntilTheEventLoopDeletesThem() {
        MainWindow w(nullptr);
        Navigator* nav = w.navigator();
        w.setRootPage(new NamedPage("root"));
        QPointer<Page> child = new NamedPage("child");
        nav->open(child);
        // The spy has to be attached before the pop, since the signal is expected during that
        // call.
        QSignalSpy removed(child.data(), &Page::removed);
        nav->pop();
        QCOMPARE(removed.count(), 1);
        // Between the pop and the deletion the page exists but is detached: not shown and without
        // a navigator.
        QVERIFY(child);
        QVERIFY(!child->isShown());
        QVERIFY(!child->navigator());
        flushDeletes();
        QVERIFY(!child);
    }

    void replaceCompletesTheReplacedPageWithNoResult() {
        MainWindow w(nullptr);
        Navigator* nav = w.navigator();
        w.setRootPage(new NamedPage("root"));
        QPointer<Page> login = new NamedPage("login");
        auto task = nav->push(login);
        nav->replace(new NamedPage("dashboard"));
        QCOMPARE(runTask(std::move(task)), std::optional<bool>());
        QCOMPARE(nav->depth(), 2);
        QCOMPARE(nav->currentPage()->objectName(), QStringLiteral("dashboard"));
        // Either state is right: running the task turned the event loop, which may or may not have
        // deleted the page by now.
        QVERIFY(!login || !login->isShown());
    }

    void clearAndPushCompletesEveryRemovedPageWithNoResult() {
        MainWindow w(nullptr);
        Navigator* nav = w.navigator();
        QPointer<Page> root = new NamedPage("root");
        w.setRootPage(root);
        auto* a = new NamedPage("a");
        auto* b = new NamedPage("b");
        auto taskA = nav->push(a);
        auto taskB = nav->push(b);
        QList<QPointer<Page>> old{root, a, b};
        nav->clearAndPush(new NamedPage("home"));
        QCOMPARE(nav->depth(), 1);
        QCOMPARE(nav->currentPage()->objectName(), QStringLiteral("home"));
        QVERIFY(!nav->canPop());
        // Checked before the tasks run, because running them turns the event loop and may delete
        // these pages.
        for (const auto& p : old)
            QVERIFY(p && !p->isShown());
        QCOMPARE(runTask(std::move(taskA)), std::optional<bool>());
        QCOMPARE(runTask(std::move(taskB)), std::optional<bool>());
        flushDeletes();
        for (const auto& p : old)
            QVERIFY(!p);
    }

    void theLastPageCannotBePopped() {
        MainWindow w(nullptr);
        auto* root = new NamedPage("root");
        w.setRootPage(root);
        QVERIFY(!w.navigator()->pop(true));
        // The page's own way out is refused just like the navigator's, so the stack never becomes
        // empty.
        QVERIFY(!root->finish(true));
        QCOMPARE(w.navigator()->currentPage(), root);
        QVERIFY(root->isShown());
    }

    void aPageBeneathTheTopCanFinishItself() {
        MainWindow w(nullptr);
        Navigator* nav = w.navigator();
        w.setRootPage(new NamedPage("root"));
        auto* middle = new NamedPage("middle");
        auto task = nav->push(middle);
        auto* top = new NamedPage("top");
        nav->open(top);
        // The stack is root, middle, top. Taking out the middle one completes its pusher with true
        // and leaves two pages, with the top one undisturbed.
        QVERIFY(middle->finish(true));
        QCOMPARE(runTask(std::move(task)), std::optional<bool>(true));
        QCOMPARE(nav->pages().size(), 2);
        QCOMPARE(nav->currentPage(), top);
    }

    void closingTheWindowCompletesPushersWithNoResult() {
        // On the heap so that it can be destroyed while the push task is still held; the task must
        // then finish instead of waiting for a page that is gone.
        auto* w = new MainWindow(nullptr);
        w->setRootPage(new NamedPage("root"));
        auto task = w->navigator()->push(new NamedPage("child"));
        delete w;
        QCOMPARE(runTask(std::move(task)), std::optional<bool>());
    }

    void aPageCoroutineSeesItIsNoLongerShownAfterItsRemoval() {
        FakeClock clock;
        // Installed before start(), because the coroutine asks for the clock instance as soon as
        // it runs.
        Clock::setInstance(&clock);
        MainWindow w(nullptr);
        w.setRootPage(new NamedPage("root"));
        auto* page = new WorkingPage;
        w.navigator()->open(page);
        page->start();
        w.navigator()->pop();
        // Advances by exactly the length of the sleep. Deferred deletes have not been flushed, so
        // the page can still be read below.
        clock.advance(1000ms);
        QVERIFY(page->resumed);
        QVERIFY(!page->touchedAfterRemoval);
        QVERIFY(!w.snackHost()->isShowing());

        // Deleted before the wait ends: the coroutine resumes and leaves without touching it.
        auto* gone = new WorkingPage;
        w.navigator()->open(gone);
        gone->start();
        w.navigator()->pop();
        flushDeletes();
        clock.advance(1000ms);
        QVERIFY(!w.snackHost()->isShowing());
        // Uninstalled before the local clock goes out of scope, so the global pointer does not
        // outlive it.
        Clock::setInstance(nullptr);
    }

    // While a discard question is open, a second request to leave (the back arrow again, "Ir
    // al inicio", closing the window) asks nothing more and keeps the page; the answer to the
    // open question decides.
    void aSecondLeaveRequestWhileAskingKeepsThePage() {
        // Closing the only visible window would otherwise ask the application to quit in the
        // middle of the test run.
        QApplication::setQuitOnLastWindowClosed(false);
        MainWindow w(nullptr);
        w.setHomePageFactory([](AppDatabase*) { return new NamedPage("dashboard"); });
        w.setRootPage(new NamedPage("root"));
        w.show();
        auto* page = new AskingPage;
        w.navigator()->open(page);
        // Runs up to the open question and stops there, so the count is already 1 on the next
        // line.
        auto first = page->leave();
        QCOMPARE(page->asked, 1);
        // These requests must finish by themselves: nobody answers them, and the first question is
        // still open.
        runTask(page->leave());
        runTask(w.leaveToHome(nullptr));
        w.close();
        QCoreApplication::processEvents();
        QCOMPARE(page->asked, 1);
        QCOMPARE(w.navigator()->currentPage(), page);
        QVERIFY(w.isVisible());
        // Declining ends the first request and keeps the page.
        page->answer.complete(false);
        runTask(std::move(first));
        QCOMPARE(w.navigator()->currentPage(), page);
        // Asked again, "Descartar" leaves.
        auto second = page->leave();
        QCOMPARE(page->asked, 2);
        page->answer.complete(true);
        runTask(std::move(second));
        QVERIFY(!page->isShown());
    }

    // A question that cannot be shown keeps the page (nothing is lost), and the next request
    // to leave asks again instead of finding the page still "asking".
    void aQuestionThatCannotBeShownKeepsThePageAndAsksAgain() {
        MainWindow w(nullptr);
        w.setRootPage(new NamedPage("root"));
        auto* page = new AskingPage;
        w.navigator()->open(page);
        page->failNext = true;
        // No answer is ever given to this request, so it can end only through the failure to show
        // the question.
        runTask(page->leave());
        QCOMPARE(page->asked, 1);
        QCOMPARE(w.navigator()->currentPage(), page);
        auto again = page->leave();
        QCOMPARE(page->asked, 2);
        page->answer.complete(true);
        runTask(std::move(again));
        QVERIFY(!page->isShown());
    }

    void homeActionLeavesTheHomePageAlone() {
        MainWindow w(nullptr);
        w.setHomePageFactory([](AppDatabase*) { return new NamedPage("dashboard"); });
        w.setRootPage(new NamedPage("login"));
        auto* page = new BarPage;
        w.navigator()->open(page);
        // A second page on top makes the home action clear the login page, the first bar page and
        // this one, not just the current page.
        w.navigator()->open(new BarPage);
        auto* top = static_cast<BarPage*>(w.navigator()->currentPage());
        QToolButton* home = nullptr;
        for (auto* b : top->bar->findChildren<QToolButton*>())
            if (b->accessibleName() == QStringLiteral("Ir al inicio"))
                home = b;
        QVERIFY(home);
        QCOMPARE(home->toolTip(), QStringLiteral("Ir al inicio"));
        home->click();
        // Read straight after the click: with nothing to lose on the page, the stack is already
        // reduced to the new home page.
        QCOMPARE(w.navigator()->depth(), 1);
        QCOMPARE(w.navigator()->currentPage()->objectName(), QStringLiteral("dashboard"));
        QVERIFY(!w.navigator()->pop());
    }

    void appBarShowsHomeFirstThenTheGivenActions_data() {
        QTest::addColumn<int>("extra");
        QTest::newRow("no actions") << 0;
        QTest::newRow("two actions") << 2;
    }
    void appBarShowsHomeFirstThenTheGivenActions() {
        QFETCH(int, extra);
        QList<QWidget*> actions;
        for (int i = 0; i < extra; ++i)
            actions << iconButton(Mdi::refresh, QStringLiteral("Acción %1").arg(i), Qt::white);
        BarPage page(actions);
        const QList<QWidget*> shown = page.bar->actionWidgets();
        QCOMPARE(shown.size(), extra + 1);
        QCOMPARE(shown.first()->accessibleName(), QStringLiteral("Ir al inicio"));
        // With two actions, shown[0] is the home button, shown[1] is actions[0] and shown[2] is
        // actions[1].
        for (int i = 0; i < extra; ++i)
            QCOMPARE(shown[i + 1], actions[i]);
        // Action widgets sit left to right in that order.
        page.resize(800, 200);
        page.show();
        // Positions mean something only once the layout has run, so the page has to be on screen
        // before x() is compared.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        for (int i = 1; i < shown.size(); ++i)
            QVERIFY(shown[i - 1]->x() < shown[i]->x());
        const auto labels = page.bar->findChildren<QLabel*>();
        QStringList texts;
        for (auto* l : labels)
            texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("ZINTRA Ruzudev")));
        QVERIFY(texts.contains(QStringLiteral("Expediente de salud universitario")));
    }

    void backButtonShowsOnlyOverAnotherPageAndPops() {
        MainWindow w(nullptr);
        auto* root = new BarPage;
        w.setRootPage(root);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // isVisible() is false for every child of a hidden window, so the window is exposed first;
        // now false can only concern the button itself.
        QVERIFY(!root->bar->backButton()->isVisible());
        auto* child = new BarPage;
        auto task = w.navigator()->push(child);
        QCoreApplication::processEvents();
        QVERIFY(child->bar->backButton()->isVisible());
        QCOMPARE(child->bar->backButton()->accessibleName(), QStringLiteral("Atrás"));
        child->bar->backButton()->click();
        // Going back gives the pusher an empty optional, the same as a pop without a result.
        QCOMPARE(runTask(std::move(task)), std::optional<bool>());
        QCOMPARE(w.navigator()->currentPage(), root);
    }
};

// Supplies the application object the widgets need. The class is declared in a .cpp file, so its
// moc output has to be included after it.
QTEST_MAIN(TestNavigator)
#include "test_navigator.moc"
