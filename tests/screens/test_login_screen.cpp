#include "screens/auth/login_screen.h"
#include "shell_fixture.h"
#include "ui/app_theme.h"
#include "ui/connection_indicator.h"
#include "ui/floating_label.h"
#include "ui/spinner.h"
#include "ui/widgets/elevated_card.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QStyledItemDelegate>
#include <QLineEdit>
#include <QMenu>
#include <memory>
#include <QToolButton>

using namespace shelltest;

namespace {
// Compared as a whole string with the recorded snack texts, so a change of wording on the page has
// to be made here too.
const QString kOfflineNotice =
    QStringLiteral("Modo sin conexión: Los datos se sincronizarán cuando tengas internet");
// A prefix and not the full message: the tests expect some detail about the failure to follow the
// blank line.
const QString kNoServer = QStringLiteral("No se pudo conectar al servidor.\n\n");

// A port on 127.0.0.1 where nothing listens.
int closedPort() {
    // Starting a real listener yields a port number that was free, and stopping it gives the port
    // up again. Take the number just before it is used, since it is not reserved afterwards.
    StandinBackend probe;
    const int port = probe.start();
    probe.stop();
    return port;
}

OJson bodyOf(const RecordedRequest& r) {
    return OJson::parse(r.body);
}
} // namespace

class TestLoginScreen : public QObject {
    Q_OBJECT
    Fixture f;

    // The fields come up empty because each call builds a new page. A successful sign-in replaces
    // it as root, so a test that gets that far should not use the returned pointer afterwards
    // without a guard.
    LoginScreen* openLogin() {
        auto* login = new LoginScreen(f.db.get());
        f.window->setRootPage(login);
        Fixture::settle();
        return login;
    }
    // Sets the text directly and sends no key events, so blanks and tabs reach the fields exactly
    // as given and no focus is needed.
    void type(LoginScreen* login, const QString& user, const QString& password) {
        login->usernameField()->setText(user);
        login->passwordField()->setText(password);
    }
    // Presses the button and waits for the attempt to end on this page or with the dashboard.
    void press(LoginScreen* login) {
        // Becomes null if the page is destroyed when the dashboard takes over. The wait below
        // tests it first, before calling anything on the page.
        QPointer<LoginScreen> page(login);
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        // An online success pauses 500 ms on the clock before it answers.
        QVERIFY(waitUntil([&] {
            // The clock moves only between the two console messages, that is, while the pause is
            // really pending. Advancing it at other times could trigger the sign-in's 3 second
            // timeout.
            if (f.consoleHas(QStringLiteral("Esperando flush")) &&
                !f.consoleHas(QStringLiteral("Flush completado")))
                f.clock.advance(std::chrono::milliseconds(500));
            // Three ways to be finished: the page is gone, it is no longer the one shown, or it is
            // still there and has stopped loading.
            return !page || !page->isShown() || !page->isLoading();
        }));
    }
    // An offline sign-in needs two parts: the user as JSON under the user key, and a password hash
    // saved for the user name, password and campus. The campus is the page's default, so tests
    // that never touch the campus list match this record.
    void storeCredentialRecord() {
        const StandinUser medico = demoUser(QStringLiteral("medico"));
        runTask(
            f.store->write(QString::fromLatin1(AuthService::kUserKey), qs(medico.toJson().dump())));
        runTask(OfflineManager::savePasswordHash(QStringLiteral("medico"),
                                                 QStringLiteral("medico123"),
                                                 QStringLiteral("zintra-brenca")));
    }
    // Counts attempts that really reached the backend. Zero means the page stopped the attempt
    // itself or could not get through.
    std::vector<RecordedRequest> logins() const {
        return f.backend.requests("POST", "/auth/login");
    }

private slots:
    void initTestCase() {
        // The application's look: the list popup and the fields come from its theme.
        AppTheme::applyLight(*qApp);
        f.startCase();
    }
    void cleanupTestCase() { f.endCase(); }
    // Qt Test calls init() and cleanup() around every row of a data-driven test as well, so
    // scripted answers and stored records have to be set up again in each row.
    void init() { f.startTest(); }
    void cleanup() { f.endTest(); }

    void opensEmptyWithTheDefaultCampus() {
        LoginScreen* login = openLogin();
        QVERIFY(login->usernameField()->text().isEmpty());
        QVERIFY(login->passwordField()->text().isEmpty());
        QCOMPARE(login->passwordField()->echoMode(), QLineEdit::Password);
        QCOMPARE(login->selectedCampus(), QStringLiteral("zintra-brenca"));
        // The number is fixed here and in the loop below, so adding or removing a campus means
        // changing both.
        QCOMPARE(login->campusField()->count(), 88);
        QCOMPARE(login->campusField()->currentData().toString(), QStringLiteral("zintra-brenca"));
        QCOMPARE(login->campusField()->currentText(), QStringLiteral("ZINTRA Brenca"));
        // Compares position by position, so the list must keep the order of campusOptions() and
        // not just hold the same values.
        for (int i = 0; i < 88; ++i)
            QCOMPARE(login->campusField()->itemData(i).toString(),
                     AuthService::campusOptions().at(i).value);
        QVERIFY(!login->errorMessage());
        // QLabel's default format guesses, and would render text that looks like HTML as rich
        // text. Labels that are still empty at this point are let through whatever their format.
        for (QLabel* l : login->findChildren<QLabel*>())
            QVERIFY(l->text().isEmpty() || l->textFormat() == Qt::PlainText);
        // Every button assistive tools list has a name, the fields' icons included.
        QStringList names;
        for (QAbstractButton* b : login->findChildren<QAbstractButton*>()) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
            QVERIFY(a);
            // The class name is the failure message, because a button without a name could not be
            // identified otherwise.
            QVERIFY2(!a->text(QAccessible::Name).isEmpty(), b->metaObject()->className());
            names << a->text(QAccessible::Name);
        }
        // Both names turn up among the QAbstractButton children, so the icons inside the fields
        // count as buttons and need a name like the others.
        QVERIFY(names.contains(QStringLiteral("Icono de usuario")));
        QVERIFY(names.contains(QStringLiteral("Icono de contraseña")));
    }

    void validatesOnlyWhenPressed_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // An empty expected error means that the field passes. A row with both errors empty is
        // therefore one where the request is sent.
        QTest::addColumn<QString>("userError");
        QTest::addColumn<QString>("passwordError");
        const QString noUser = QStringLiteral("Por favor ingresa tu usuario");
        const QString noPassword = QStringLiteral("Por favor ingresa tu contraseña");
        QTest::newRow("both empty") << ""
                                    << "" << noUser << noPassword;
        // Blanks count as a missing user name, while the last row shows that they are accepted as
        // a password, which is never trimmed.
        QTest::newRow("user of blanks") << "   "
                                        << "x" << noUser << "";
        QTest::newRow("no password") << "medico"
                                     << ""
                                     << "" << noPassword;
        QTest::newRow("password of blanks passes") << "medico"
                                                   << "   "
                                                   << ""
                                                   << "";
    }
    void validatesOnlyWhenPressed() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, userError);
        QFETCH(QString, passwordError);
        LoginScreen* login = openLogin();
        type(login, user, password);
        // Text is already in the fields here, so this shows that filling them in validates nothing
        // before the press.
        QCOMPARE(login->usernameError(), QString());
        QCOMPARE(login->passwordError(), QString());
        press(login);
        QCOMPARE(login->usernameError(), userError);
        QCOMPARE(login->passwordError(), passwordError);
        // Only the row with the blank password is valid: it sends one request, and the backend
        // refuses it because three blanks are not the password. The other three rows must send
        // none.
        const bool valid = userError.isEmpty() && passwordError.isEmpty();
        QCOMPARE(logins().size(), std::size_t(valid ? 1 : 0));
        if (valid)
            QCOMPARE(login->errorMessage(),
                     std::optional<QString>(QStringLiteral("Usuario o contraseña incorrectos")));
    }

    void sendsTheTrimmedUserTheRawPasswordAndTheCampus() {
        LoginScreen* login = openLogin();
        type(login, QStringLiteral("  medico \t"), QStringLiteral(" medico123 "));
        const int index = login->campusField()->findData(QStringLiteral("clinica-fenzo"));
        QVERIFY(index >= 0);
        login->campusField()->setCurrentIndex(index);
        // QComboBox emits activated() only when the user picks an entry, not for
        // setCurrentIndex(), so the signal is sent by hand to imitate the choice.
        emit login->campusField()->activated(index);
        QCOMPARE(login->selectedCampus(), QStringLiteral("clinica-fenzo"));
        press(login);
        QCOMPARE(logins().size(), std::size_t(1));
        const OJson body = bodyOf(logins().front());
        // Comparing the dumped text checks the order of the keys too, and that no further key is
        // sent. The user name has lost its blanks and tab; the password keeps both of its blanks.
        QCOMPARE(qs(body.dump()), QStringLiteral(R"({"username":"medico","password":" medico123 ",)"
                                                 R"("campus":"clinica-fenzo"})"));
        // Refused: everything typed stays.
        QCOMPARE(login->usernameField()->text(), QStringLiteral("  medico \t"));
        QCOMPARE(login->passwordField()->text(), QStringLiteral(" medico123 "));
        QCOMPARE(login->selectedCampus(), QStringLiteral("clinica-fenzo"));
    }

    void enterInAFieldStartsNothing() {
        LoginScreen* login = openLogin();
        type(login, QStringLiteral("medico"), QStringLiteral("medico123"));
        // Key_Return is the main key and Key_Enter the one on the keypad, so one of each is tried.
        // Settling afterwards gives a wrongly started attempt time to show.
        QTest::keyClick(login->usernameField(), Qt::Key_Return);
        QTest::keyClick(login->passwordField(), Qt::Key_Enter);
        Fixture::settle();
        QVERIFY(logins().empty());
        QVERIFY(!login->isLoading());
        QCOMPARE(f.top(), login);
    }

    void theEyeShowsAndHidesThePassword() {
        LoginScreen* login = openLogin();
        login->eyeButton()->click();
        QCOMPARE(login->passwordField()->echoMode(), QLineEdit::Normal);
        // The tooltip names what the next click will do, so it offers to hide the password while
        // the text is visible.
        QCOMPARE(login->eyeButton()->toolTip(), QStringLiteral("Ocultar contraseña"));
        login->eyeButton()->click();
        QCOMPARE(login->passwordField()->echoMode(), QLineEdit::Password);
    }

    void whileSigningInTheInputsAreLockedAndASecondPressDoesNothing() {
        // The answer is held back until releaseHung(), which keeps the page in its loading state
        // for as long as the checks need.
        f.backend.scriptOnce("POST", "/auth/login",
                             ScriptedBehaviour::hung(ScriptedBehaviour::json(401, {})));
        LoginScreen* login = openLogin();
        type(login, QStringLiteral("medico"), QStringLiteral("mal"));
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        // Waiting for the request to arrive at the backend makes sure the attempt is under way
        // before the locked state is checked.
        QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
        QVERIFY(login->isLoading());
        QVERIFY(!login->usernameField()->isEnabled());
        QVERIFY(!login->passwordField()->isEnabled());
        QVERIFY(!login->campusField()->isEnabled());
        QVERIFY(!login->loginButton()->isEnabled());
        QVERIFY(login->loginButton()->text().isEmpty());
        // isVisibleTo() asks whether the spinner would show along with the page, so the result
        // does not depend on the window itself being visible.
        QVERIFY(login->findChild<Spinner*>()->isVisibleTo(login));
        // The eye is deliberately outside the lock: the password can still be shown or hidden
        // during the attempt.
        QVERIFY(login->eyeButton()->isEnabled());
        login->eyeButton()->click();
        QCOMPARE(login->passwordField()->echoMode(), QLineEdit::Normal);
        // A disabled button swallows the click, so the handler is also called directly to test its
        // own guard. The single recorded request further down covers both.
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        login->_handleLogin();
        f.backend.releaseHung();
        QVERIFY(waitUntil([&] { return !login->isLoading(); }));
        QCOMPARE(logins().size(), std::size_t(1));
        QVERIFY(login->usernameField()->isEnabled());
        QCOMPARE(login->loginButton()->text(), QStringLiteral("INICIAR SESIÓN"));
        QVERIFY(!login->findChild<Spinner*>()->isVisibleTo(login));
    }

    void refusalsShowTheBackendsAnswer_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // The detail sent with a 401 is ignored in favour of a fixed text, whereas a 403 shows its
        // detail when there is one.
        QTest::newRow("401") << 401 << QByteArray(R"({"detail": "x"})")
                             << "Usuario o contraseña incorrectos";
        QTest::newRow("403 with detail")
            << 403 << QByteArray(R"({"detail": "Cuenta suspendida"})") << "Cuenta suspendida";
        QTest::newRow("403 without detail") << 403 << QByteArray("{}") << "Acceso denegado";
    }
    void refusalsShowTheBackendsAnswer() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // A credential record exists: a refusal still never falls back to offline.
        storeCredentialRecord();
        f.backend.scriptOnce("POST", "/auth/login",
                             ScriptedBehaviour::respond(status, body.toStdString()));
        LoginScreen* login = openLogin();
        // These are the very credentials in the stored record, so an offline attempt would succeed
        // and leave the page. Staying here shows that none was made.
        type(login, QStringLiteral("medico"), QStringLiteral("medico123"));
        press(login);
        QCOMPARE(f.top(), login);
        QCOMPARE(login->errorMessage(), std::optional<QString>(message));
        QVERIFY(login->findChild<QFrame*>(QStringLiteral("loginError"))->isVisibleTo(login));
        QCOMPARE(f.storedToken(), std::nullopt);
        QVERIFY(!runTask(OfflineManager::isOfflineModeEnabled()));

        // The next attempt clears the box first.
        f.backend.scriptOnce("POST", "/auth/login",
                             ScriptedBehaviour::hung(ScriptedBehaviour::json(401, {})));
        // press() would wait for the end of the attempt, but the cleared box has to be seen while
        // the request is still hanging.
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
        QVERIFY(!login->errorMessage());
        QVERIFY(!login->findChild<QFrame*>(QStringLiteral("loginError"))->isVisibleTo(login));
        f.backend.releaseHung();
        QVERIFY(waitUntil([&] { return !login->isLoading() || !login->isShown(); }));
    }

    void serverTroubleFallsBackToTheCredentialRecord_data() {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<bool>("record");
        QTest::addColumn<QString>("message"); // without a record: the error shown (prefix)
        // Four kinds of trouble, each with and without a record, give eight rows. With a record
        // the message column is filled but not used.
        for (bool record : {true, false}) {
            const char* suffix = record ? " with a record" : " without a record";
            // newRow() copies the name, so the temporary string behind c_str() may go away at the
            // end of the statement.
            QTest::newRow((std::string("500") + suffix).c_str())
                << "500" << record << "Error del servidor (500)";
            QTest::newRow((std::string("unreachable") + suffix).c_str())
                << "unreachable" << record << kNoServer;
            QTest::newRow((std::string("over 3 s") + suffix).c_str())
                << "timeout" << record << kNoServer;
            QTest::newRow((std::string("no network") + suffix).c_str())
                << "offline" << record
                << "Sin conexión a internet.\n\nDebe conectarse a internet para el primer "
                   "inicio de sesión.";
        }
    }
    void serverTroubleFallsBackToTheCredentialRecord() {
        QFETCH(QString, trouble);
        QFETCH(bool, record);
        QFETCH(QString, message);
        if (record)
            storeCredentialRecord();
        // The trouble is in place before the page opens, so the page meets it from the start. The
        // last branch covers the row without a network.
        if (trouble == QStringLiteral("500"))
            f.backend.scriptOnce("POST", "/auth/login", ScriptedBehaviour::json(500, {}));
        else if (trouble == QStringLiteral("unreachable"))
            f.useBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        else if (trouble == QStringLiteral("timeout"))
            f.backend.scriptOnce("POST", "/auth/login", ScriptedBehaviour::hung());
        else
            f.monitor->setKinds({QStringLiteral("none")});
        LoginScreen* login = openLogin();
        QPointer<LoginScreen> page(login);
        // Recording has to begin before the press, or a notice shown together with the dashboard
        // could be missed.
        auto snacks = f.recordSnacks();
        type(login, QStringLiteral("medico"), QStringLiteral("medico123"));
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        if (trouble == QStringLiteral("timeout")) {
            QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
            // Tests the limit from both sides: at 2999 ms the page must still be loading, and the
            // one further millisecond completes the 3000 ms that end the attempt.
            f.clock.advance(std::chrono::milliseconds(2999));
            Fixture::settle();
            QVERIFY(page && page->isLoading());
            f.clock.advance(std::chrono::milliseconds(1));
        }
        QVERIFY(waitUntil([&] { return !page || !page->isShown() || !page->isLoading(); }));

        if (record) {
            QVERIFY(qobject_cast<DashboardScreen*>(f.top()));
            // A depth of 1 means the dashboard replaced the login page and was not pushed on top
            // of it, so there is no way back to the form.
            QCOMPARE(f.nav()->depth(), 1);
            QCOMPARE(*snacks, QStringList{kOfflineNotice});
            const auto& bar = f.window->snackHost()->current();
            QVERIFY(bar);
            QCOMPARE(bar->background, QColor::fromRgba(0xFFF57C00));
            QCOMPARE(bar->foreground, QColor(Qt::white));
            QCOMPARE(bar->icon, Mdi::cloudOff);
            QCOMPARE(bar->duration, std::chrono::milliseconds(5000));
            QVERIFY(!bar->floating);
            // The prefix tells a token made on the device from one issued by the backend; the
            // online test checks that it is absent.
            QVERIFY(f.storedToken().value_or(QString()).startsWith(QStringLiteral("offline_")));
            QVERIFY(runTask(OfflineManager::isOfflineModeEnabled()));
            // The offline badge of the dashboard says so too.
            auto* badge = f.top()->findChild<ConnectionBadge*>();
            // The badge learns of offline mode some time after the dashboard appears, so its state
            // is waited for and not read at once.
            QVERIFY(waitUntil([&] { return badge->isOfflineMode(); }));
        } else {
            QCOMPARE(f.top(), login);
            QVERIFY(login->errorMessage());
            QVERIFY2(login->errorMessage()->startsWith(message),
                     qPrintable(*login->errorMessage()));
            // The fixed text alone is not enough: a reason must follow it. For the timeout the
            // reason itself is checked next.
            if (message == kNoServer)
                QVERIFY(login->errorMessage()->size() > message.size());
            if (trouble == QStringLiteral("timeout"))
                QVERIFY2(login->errorMessage()->contains(
                             QStringLiteral("Backend no respondió en 3 segundos")),
                         qPrintable(*login->errorMessage()));
            QVERIFY(snacks->isEmpty());
            QCOMPARE(f.storedToken(), std::nullopt);
        }
    }

    void anOnlineSignInOpensTheDashboardWithoutNotice() {
        LoginScreen* login = openLogin();
        auto snacks = f.recordSnacks();
        type(login, QStringLiteral("odontologia"), QStringLiteral("odontologia123"));
        press(login);
        auto* dashboard = qobject_cast<DashboardScreen*>(f.top());
        QVERIFY(dashboard);
        QCOMPARE(f.nav()->depth(), 1);
        QVERIFY(snacks->isEmpty());
        const std::optional<QString> token = f.storedToken();
        QVERIFY(token && !token->startsWith(QStringLiteral("offline_")));
        // Asks the backend itself, so a token made up on the device would not pass.
        QVERIFY(f.backend.api().isTokenValid(token->toStdString()));
        QVERIFY(waitUntil([&] { return dashboard->permissionsLoaded(); }));
        // The cards depend on this user's permissions, so they are counted only after those have
        // loaded.
        QCOMPARE(dashboard->cards().size(), 4);
    }

    void theShadowFollowsTheCardWhenItGrows() {
        LoginScreen* login = openLogin();
        auto* card = login->findChild<QWidget*>(QStringLiteral("loginCard"));
        QVERIFY(card);
        const int before = card->height();
        press(login); // empty fields: both validation lines appear and the card grows
        Fixture::settle();
        QVERIFY(card->height() > before);
        // What the window shows is what painting the page afresh gives, around the card too:
        // the shadow under the grown card was painted at the card's new size.
        const QImage shown = QGuiApplication::primaryScreen()
                                 ->grabWindow(f.window->winId())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        // Both images get the same pixel format, without alpha, so that their colour values can be
        // compared directly.
        const QImage fresh = f.window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), fresh.size());
        // Takes in 24 pixels on each side for the shadow, and is cut to the image so that pixel()
        // never reads outside it. Widget coordinates serve as pixel coordinates here, which holds
        // at a device pixel ratio of 1.
        const QRect around = QRect(card->mapTo(f.window, QPoint(0, 0)), card->size())
                                 .adjusted(-24, -24, 24, 24)
                                 .intersected(fresh.rect());
        // Painting a part of the page or all of it may round the gradient apart by a level.
        auto apart = [](QRgb a, QRgb b) {
            // The distance is the largest difference in any one channel: (10, 20, 30) against (11,
            // 20, 33) gives 3, which is above the tolerance of 2 and counts as differing.
            return qMax(qMax(qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b))),
                        qAbs(qBlue(a) - qBlue(b)));
        };
        int differing = 0;
        int worst = 0;
        for (int y = around.top(); y <= around.bottom(); ++y)
            for (int x = around.left(); x <= around.right(); ++x) {
                const int d = apart(shown.pixel(x, y), fresh.pixel(x, y));
                worst = qMax(worst, d);
                differing += d > 2;
            }
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels, up to %2 levels apart")
                                                .arg(differing)
                                                .arg(worst)));

        // The card itself: under its rounded bottom corners lies the shadow, translucent, and
        // the shadow spreads below the grown body.
        auto* elevated = qobject_cast<ElevatedCard*>(card);
        QVERIFY(elevated);
        const QImage grabbed = card->grab().toImage();
        const QRect body = elevated->bodyRect();
        // QRect::bottom() is the last row inside the rectangle, hence the 1. With a card height of
        // 300 and a bottom margin of 20, the body ends at row 279.
        QCOMPARE(body.bottom(), card->height() - 1 - elevated->shadowMargins().bottom());
        // The corners of the bounding rectangle lie outside the rounding. Alpha 0 there would mean
        // no shadow, and 255 a square corner.
        for (const QPoint corner : {body.bottomLeft(), body.bottomRight()}) {
            const int alpha = qAlpha(grabbed.pixel(corner));
            QVERIFY2(alpha > 0 && alpha < 255, qPrintable(QString::number(alpha)));
        }
        const int below = qAlpha(grabbed.pixel(body.center().x(), body.bottom() + 6));
        QVERIFY2(below > 0 && below < 255, qPrintable(QString::number(below)));
        // The middle of the body must be opaque, which shows that the translucency above belongs
        // to the shadow and not to the whole card.
        QCOMPARE(qAlpha(grabbed.pixel(body.center())), 255);
    }

    void theCampusListShowsTenRowsInTheAppsStyle() {
        LoginScreen* login = openLogin();
        QComboBox* campus = login->campusField();
        campus->showPopup();
        QAbstractItemView* view = campus->view();
        QWidget* popup = view->window();
        QVERIFY(waitUntil([&] { return popup->isVisible(); }));
        Fixture::settle();
        // Rows styled by the theme: the styled delegate, 40 px each.
        QVERIFY(qobject_cast<QStyledItemDelegate*>(view->itemDelegate()));
        const int rowHeight = view->visualRect(view->model()->index(0, 0)).height();
        QVERIFY2(rowHeight >= 40, qPrintable(QString::number(rowHeight)));
        int whole = 0;
        int partly = 0;
        for (int i = 0; i < campus->count(); ++i) {
            const QRect r = view->visualRect(view->model()->index(i, 0));
            // Counts rows that are wholly inside the viewport and rows that touch it at all. Both
            // being 10 means that no eleventh row is cut off at an edge.
            whole += view->viewport()->rect().contains(r);
            partly += view->viewport()->rect().intersects(r);
        }
        QCOMPARE(whole, 10);
        QCOMPARE(partly, 10);
        // Every row spans the list, the longest labels too: a long one is elided at the edge,
        // never cut where a shorter row would end.
        for (int i = 0; i < campus->count(); ++i)
            QVERIFY2(view->visualRect(view->model()->index(i, 0)).width() >=
                         view->viewport()->width() - 2,
                     qPrintable(campus->itemText(i)));
        // Leaves 16 pixels in total for frame and padding: with rows of 40 the popup may be at
        // most 416 high.
        QVERIFY2(popup->height() <= 10 * rowHeight + 16, qPrintable(QString::number(popup->height())));
        // The current row is shown in the theme's selection colour.
        const QModelIndex current = view->model()->index(campus->currentIndex(), 0);
        // The popup must open scrolled to the current entry, or there would be no painted row to
        // sample below.
        QVERIFY(view->viewport()->rect().contains(view->visualRect(current)));
        const QImage painted = view->viewport()->grab().toImage();
        const QRect currentRow = view->visualRect(current);
        // Samples close to the right edge to keep clear of the label. The colour only has to be
        // bluish and not white, so the exact shade may change.
        const QColor tint = QColor::fromRgb(painted.pixel(currentRow.right() - 2,
                                                          currentRow.center().y()));
        QVERIFY2(tint != QColor(Qt::white) && tint.blue() > tint.red(), qPrintable(tint.name()));
        campus->hidePopup();
    }

    void theFieldLabelsStayVisibleWhileTyping_data() {
        QTest::addColumn<QString>("label");
        QTest::newRow("user") << "Usuario";
        QTest::newRow("password") << "Contraseña";
    }
    void theFieldLabelsStayVisibleWhileTyping() {
        QFETCH(QString, label);
        LoginScreen* login = openLogin();
        // A widget has keyboard focus only while its window is active, so the focus checks below
        // depend on this.
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window));
        QLineEdit* field = label == QStringLiteral("Usuario") ? login->usernameField()
                                                               : login->passwordField();
        auto* floating = field->findChild<FloatingLabel*>();
        QVERIFY(floating);
        QCOMPARE(floating->text(), label);
        QCOMPARE(floating->textFormat(), Qt::PlainText);
        QCOMPARE(field->accessibleName(), label);
        // At rest the label is the field's placeholder.
        QCOMPARE(field->placeholderText(), label);
        QVERIFY(!floating->isFloating());

        field->setFocus();
        QVERIFY(waitUntil([&] { return field->hasFocus(); }));
        // The label floats when the field has focus or holds text. The placeholder is emptied
        // meanwhile, or the same words would appear twice.
        QVERIFY(floating->isFloating());
        QVERIFY(field->placeholderText().isEmpty());
        QTest::keyClicks(field, QStringLiteral("medico"));
        QVERIFY(floating->isVisible());
        // On the field's top outline, inside the field, and painted.
        const QRect r = floating->geometry();
        QVERIFY(field->rect().contains(r));
        // The vertical middle of the label must lie on the outline, which runs kRoom below the
        // field's top edge.
        QCOMPARE(r.top() + r.height() / 2, FloatingLabel::kRoom);
        const QImage text = floating->grab().toImage();
        int dark = 0;
        // Counts dark pixels, because a label can have the right geometry and still paint nothing.
        for (int y = 0; y < text.height(); ++y)
            for (int x = 0; x < text.width(); ++x)
                dark += qGray(text.pixel(x, y)) < 160;
        QVERIFY2(dark > 10, qPrintable(QString::number(dark)));

        // Focus elsewhere: with text in it the label stays on the outline.
        login->campusField()->setFocus();
        QVERIFY(waitUntil([&] { return !field->hasFocus(); }));
        QVERIFY(floating->isFloating());
        QVERIFY(field->placeholderText().isEmpty());
        // With neither focus nor text left, the label drops back to being the placeholder at once.
        field->clear();
        QVERIFY(!floating->isFloating());
        QCOMPARE(field->placeholderText(), label);
    }

    // A field's context menu is a child of the field: it used to inherit the page's
    // transparent background and draw black under dark text.
    void theFieldsContextMenusDrawOnTheMenuBackground() {
        LoginScreen* login = openLogin();
        for (QLineEdit* field : {login->usernameField(), login->passwordField()}) {
            // The caller owns this menu although the field is its parent. The unique_ptr deletes
            // it at the end of each round, while the field still exists.
            std::unique_ptr<QMenu> menu(field->createStandardContextMenu());
            QVERIFY(menu);
            // Applies the style sheet without showing the menu, so that the grab has the final
            // look.
            menu->ensurePolished();
            const QImage shot = menu->grab().toImage();
            // Beside the item texts, where only the menu's background shows.
            const QColor background = shot.pixelColor(shot.width() - 4, shot.height() / 2);
            // Opacity is checked before lightness, since a transparent pixel says nothing about
            // the colour the user would see.
            QCOMPARE(background.alpha(), 255);
            QVERIFY2(background.lightness() > 200, qPrintable(background.name()));
        }
    }

    void theCampusLabelShowsOverItsValue() {
        LoginScreen* login = openLogin();
        auto* floating = login->campusField()->findChild<FloatingLabel*>();
        QVERIFY(floating);
        QCOMPARE(floating->text(), QStringLiteral("Campus"));
        QVERIFY(floating->isVisible());
        QCOMPARE(login->campusField()->accessibleName(), QStringLiteral("Campus"));
    }

    void anErrorRaisedWhileSigningInIsShownAsUnexpected() {
        // Offline, with a credential record but a stored user record that cannot be read.
        storeCredentialRecord();
        // Must come after storeCredentialRecord(), whose user record it overwrites. The password
        // hash stays valid, so the failure comes from the user name being a number where text is
        // expected.
        runTask(f.store->write(QString::fromLatin1(AuthService::kUserKey),
                               QStringLiteral(R"({"username": 5})")));
        f.monitor->setKinds({QStringLiteral("none")});
        LoginScreen* login = openLogin();
        type(login, QStringLiteral("medico"), QStringLiteral("medico123"));
        press(login);
        QCOMPARE(f.top(), login);
        QVERIFY(login->errorMessage());
        QVERIFY2(login->errorMessage()->startsWith(QStringLiteral("Error inesperado: ")),
                 qPrintable(*login->errorMessage()));
        // The lock on the inputs has to be lifted after an error of this kind too, or the user
        // could not try again.
        QVERIFY(login->usernameField()->isEnabled());
    }
};

// Supplies main() and the application object that initTestCase() styles through qApp. The moc
// include after it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestLoginScreen)
#include "test_login_screen.moc"
