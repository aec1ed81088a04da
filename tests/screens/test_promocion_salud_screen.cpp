// The health-promotion screen: the form's field checks on send, the payload for one student and
// for a general broadcast, the supervisor key validated by the backend (and never logged), the
// outcome of a send, and the guard against a second send.

#include "screen_test_support.h"
#include "screens/promocion_salud_screen.h"
#include "shell_fixture.h"
#include "ui/widgets/promocion_salud_section.h"

#include <QComboBox>
#include <QLineEdit>

using namespace shelltest;

namespace {
// The backend is given this key in init() and the tests type it into the form. The broadcast test
// spells the value out again in the JSON it expects, so a new value has to be changed there as
// well.
const QString kKey = QStringLiteral("supervisor123");
}

// Drives the real screen through its widgets against a scripted backend. One Fixture serves the
// whole run, while init() and cleanup() give each test row a fresh sign-in and a fresh screen. A
// typical test starts recording snack bars, fills the form, presses a button, waits for the
// message and then examines the recorded requests. That order matters: the message shows that the
// answer has been handled, so what is read afterwards is settled.
class TestPromocionSaludScreen : public QObject {
    Q_OBJECT

    Fixture f;
    // Set anew by init() and handed to the window as its root page. Nothing in this class deletes
    // it; cleanup() just drops the pointer.
    PromocionSaludScreen* screen = nullptr;

    // Finds a field by its accessible name, which has to match exactly, including the " *" of the
    // required fields. The result is null when nothing matches and callers use it directly, so a
    // label renamed in the form must be renamed here too.
    QLineEdit* edit(const QString& name) {
        for (auto* e : screen->findChildren<QLineEdit*>())
            if (e->accessibleName() == name)
                return e;
        return nullptr;
    }
    QComboBox* combo(const QString& name) {
        for (auto* c : screen->findChildren<QComboBox*>())
            if (c->accessibleName() == name)
                return c;
        return nullptr;
    }
    // Picks an item as a user would. setCurrentIndex() alone does not emit activated(), which Qt
    // keeps for user interaction, so the signal is emitted by hand; without it, code listening for
    // the user's choice would not run. A failing QVERIFY leaves this helper but not the test that
    // called it.
    void choose(const QString& name, const QString& item) {
        QComboBox* box = combo(name);
        const int index = box->findText(item);
        QVERIFY(index >= 0);
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // click() does nothing on a disabled button, so a press that had no effect shows up in the
    // expectation that follows it, not here.
    QAbstractButton* press(const QString& name) {
        QAbstractButton* b = screentest::button(screen, name);
        if (b)
            b->click();
        return b;
    }
    // Collects the error texts a user would see. isVisibleTo(screen) asks whether a label would
    // show if the screen did, so the answer does not depend on the window being on display. The
    // list keeps the order in which findChildren() meets the labels, and fieldErrors() compares it
    // whole, so order counts.
    QStringList shownErrors() {
        QStringList shown;
        for (auto* l : screen->findChildren<QLabel*>(QStringLiteral("fieldError")))
            if (l->isVisibleTo(screen) && !l->text().isEmpty())
                shown << l->text();
        return shown;
    }
    // The blanks around the typed values are deliberate: " 2021001 " must reach the backend as
    // "2021001", yet stay untouched in the form when a send fails. The recipient is not chosen
    // here, so the form keeps the one it opened with.
    void fillForStudent() {
        edit(QStringLiteral("Link de promoción *"))->setText(QStringLiteral(" https://salud.example/x "));
        edit(QStringLiteral("Departamento *"))->setText(QStringLiteral("  PRELDA "));
        choose(QStringLiteral("Categoría *"), QStringLiteral("Nutrición"));
        choose(QStringLiteral("Programa *"), QStringLiteral("Taller"));
        edit(QStringLiteral("Matrícula del alumno *"))->setText(QStringLiteral(" 2021001 "));
    }
    QStringList promoBodies() {
        QStringList bodies;
        for (const RecordedRequest& r : f.backend.requests("POST", "/promociones-salud/"))
            bodies << qs(r.body);
        return bodies;
    }
    // Waits until the text is among the snack bars recorded so far. The list grows through the
    // test, so a text that has already appeared satisfies the wait at once; a test with several
    // steps needs a different text for each.
    bool waitSnack(const std::shared_ptr<QStringList>& snacks, const QString& text) {
        const bool shown = waitUntil([&] { return snacks->contains(text); });
        // Bars wait their turn on the (fake) clock: let the next one come up at once.
        f.window->snackHost()->dismissCurrent();
        return shown;
    }

private slots:
    void initTestCase() { f.startCase(); }
    void cleanupTestCase() { f.endCase(); }
    // Qt Test runs this before each data row, not just once per test function, so rows cannot pass
    // form contents or an authorisation on to each other. The sign-in comes before the screen is
    // built, and its token is the one toStudent() looks for in the request header.
    void init() {
        f.startTest();
        f.backend.api().setSupervisorKey(kKey.toStdString());
        f.signInAs(QStringLiteral("medico"));
        // The screen gets a plain pointer to the database; the fixture keeps the ownership.
        screen = new PromocionSaludScreen(f.db.get());
        f.window->setRootPage(screen);
        Fixture::settle();
    }
    void cleanup() {
        screen = nullptr;
        f.endTest();
    }

    // Both rows send the same form to the same student and differ in the "autorizado" flag alone:
    // the flag depends on whether the recipient was chosen by hand, not just on which recipient is
    // set at the end.
    void toStudent_data() {
        QTest::addColumn<bool>("choseStudent"); // "Alumno específico" chosen after "general"
        QTest::newRow("form as opened: not authorised") << false;
        QTest::newRow("after general then student: authorised") << true;
    }
    void toStudent() {
        QFETCH(bool, choseStudent);
        auto snacks = f.recordSnacks();
        fillForStudent();
        // The detour matters. Going to "Envío general" and back to "Alumno específico" ends on the
        // recipient the form opened with, but the payload now says "autorizado":true instead of
        // false.
        if (choseStudent) {
            choose(QStringLiteral("Destinatario *"), QStringLiteral("Envío general"));
            choose(QStringLiteral("Destinatario *"), QStringLiteral("Alumno específico"));
        }
        press(QStringLiteral("Enviar Promoción"));
        QVERIFY(waitSnack(snacks, QStringLiteral("Promoción de salud enviada exitosamente")));
        // The body is compared as raw text, so the order of the keys and the absence of spaces are
        // part of the check, as is the trimming: "  PRELDA " was typed and "PRELDA" is sent. A
        // list of one element also proves that a single request went out.
        QCOMPARE(promoBodies(),
                 QStringList{QStringLiteral(
                                 R"({"link":"https://salud.example/x","departamento":"PRELDA",)"
                                 R"("categoria":"Nutrición","programa":"Taller",)"
                                 R"("matricula":"2021001","destinatario":"alumno","autorizado":)") +
                             (choseStudent ? "true}" : "false}")});
        // A send to a student does not consult the supervisor route, even in the row that passed
        // through the general option.
        QVERIFY(f.backend.requests("POST", "/promociones-salud/validate-supervisor").empty());
        // The backend answers "201 Created" and learns who sent it.
        QCOMPARE(f.backend.requests("POST", "/promociones-salud/")[0].header("Authorization"),
                 std::optional<std::string>("Bearer " + f.storedToken()->toStdString()));
        // Cleared: every field empty, no choice, recipient "alumno".
        QCOMPARE(edit(QStringLiteral("Link de promoción *"))->text(), QString());
        QCOMPARE(edit(QStringLiteral("Departamento *"))->text(), QString());
        QCOMPARE(edit(QStringLiteral("Matrícula del alumno *"))->text(), QString());
        // An index of -1 is Qt's "nothing selected". Going back to the first item would leave a
        // category the user did not choose, and the next send would pass the check for it.
        QCOMPARE(combo(QStringLiteral("Categoría *"))->currentIndex(), -1);
        QCOMPARE(combo(QStringLiteral("Programa *"))->currentIndex(), -1);
        QCOMPARE(screen->section()->destinatario(), QStringLiteral("alumno"));
        QVERIFY(shownErrors().isEmpty());
    }

    // Walks through one broadcast in three steps on the same form: refused without a key, key
    // accepted, then sent. Each step relies on the state left by the one before, so they cannot be
    // reordered.
    void generalBroadcastNeedsTheKey() {
        auto snacks = f.recordSnacks();
        fillForStudent(); // the matrícula stays typed in the hidden field
        choose(QStringLiteral("Destinatario *"), QStringLiteral("Envío general"));
        // The field is hidden but keeps its text. That sets up the check further down, where the
        // broadcast body must carry "matricula":"" although " 2021001 " is still typed.
        QVERIFY(!edit(QStringLiteral("Matrícula del alumno *"))->isVisibleTo(screen));
        QVERIFY(edit(QStringLiteral("Clave de supervisor"))->isVisibleTo(screen));
        QCOMPARE(edit(QStringLiteral("Clave de supervisor"))->echoMode(), QLineEdit::Password);

        press(QStringLiteral("Enviar Promoción"));
        // The refusal is awaited before looking for requests; an empty list read straight after
        // the press could just mean that nothing had been sent yet.
        QVERIFY(waitSnack(
            snacks, QStringLiteral("Requiere autorización de supervisor para envíos generales")));
        QVERIFY(promoBodies().isEmpty());

        // Blanks surround the key on purpose. The request body below holds "supervisor123" without
        // them, so the key is trimmed before it is sent.
        edit(QStringLiteral("Clave de supervisor"))->setText(QStringLiteral("  ") + kKey + " ");
        press(QStringLiteral("Validar clave de supervisor"));
        QVERIFY(waitSnack(snacks, QStringLiteral("Clave válida - Autorización concedida")));
        const auto checks = f.backend.requests("POST", "/promociones-salud/validate-supervisor");
        QCOMPARE(checks.size(), std::size_t(1));
        QCOMPARE(qs(checks[0].body), QStringLiteral(R"({"key":"supervisor123"})"));
        QVERIFY(screen->section()->isAuthorised());
        QVERIFY(screentest::textContaining(screen, QStringLiteral("Autorización concedida"))
                    .size() > 0);

        // The same button that was refused earlier now sends, with nothing changed in between but
        // the validated key.
        press(QStringLiteral("Enviar Promoción"));
        QVERIFY(waitSnack(snacks, QStringLiteral("Promoción de salud enviada exitosamente")));
        QCOMPARE(promoBodies(),
                 QStringList{QStringLiteral(
                     R"({"link":"https://salud.example/x","departamento":"PRELDA",)"
                     R"("categoria":"Nutrición","programa":"Taller","matricula":"",)"
                     R"("destinatario":"general","autorizado":true})")});
        // Looks at what the backend stored, not at what it received: the refused press left
        // nothing behind and the accepted one left a single entry.
        QCOMPARE(f.backend.api().promociones().size(), std::size_t(1));
        // The key went to the backend only: not to the console, not to the message, and the
        // cleared form no longer holds it.
        for (const QString& line : f.console)
            QVERIFY2(!line.contains(kKey), qPrintable(line));
        QCOMPARE(edit(QStringLiteral("Clave de supervisor"))->text(), QString());
        QVERIFY(!edit(QStringLiteral("Clave de supervisor"))->isVisibleTo(screen));
        // An authorisation covers one send. After the form is cleared, another broadcast needs the
        // key again.
        QVERIFY(!screen->section()->isAuthorised());
    }

    // Each row is one reply to the key check and the message it must produce. The replies fall
    // into two groups: the key was refused, or it could not be checked. The HTTP status outranks
    // the body, so a 500 carrying {"valid":true} still grants nothing. A negative status stands
    // for a dropped connection.
    void keyReplies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("not valid, no message") << 200 << R"({"valid":false})"
                                               << "Clave incorrecta";
        QTest::newRow("not valid, with message")
            << 200 << R"({"valid":false,"message":"Clave vencida"})"
            << "Clave vencida";
        // Only the JSON boolean counts. The text "true" must not be converted into a yes, or a
        // malformed reply would grant the authorisation.
        QTest::newRow("\"true\" is not valid") << 200 << R"({"valid":"true"})"
                                               << "Clave incorrecta";
        // A key that could not be checked is never called wrong.
        QTest::newRow("500") << 500 << R"({"valid":true})"
                             << "No se pudo validar la clave: el servidor respondió 500";
        QTest::newRow("no answer") << -1 << QString()
                                   << "No se pudo validar la clave: sin conexión con el servidor";
        QTest::newRow("not JSON") << 200 << "<html>"
                                  << "No se pudo validar la clave: la respuesta del servidor no "
                                     "se pudo leer";
        // Unlike the 500, a 403 is taken as a verdict on the key. Its "detail" text is not shown;
        // the user gets the standard wording.
        QTest::newRow("403") << 403 << R"({"detail":"Forbidden"})" << "Clave incorrecta";
        // A number where text is expected gets its own message, neither shown as "5" nor passed
        // off as a wrong key.
        QTest::newRow("message not text")
            << 200 << R"({"valid":false,"message":5})"
            << "Error al validar clave: el mensaje de la respuesta no es texto";
    }
    void keyReplies() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, message);
        auto snacks = f.recordSnacks();
        // The scripted reply stands in for the backend's own check. The key typed below is the
        // right one, so a refusal here comes from the reply and not from the key.
        f.backend.scriptAlways("POST", "/promociones-salud/validate-supervisor",
                               status < 0 ? ScriptedBehaviour::dropped()
                                          : ScriptedBehaviour::respond(status, body.toStdString()));
        choose(QStringLiteral("Destinatario *"), QStringLiteral("Envío general"));
        edit(QStringLiteral("Clave de supervisor"))->setText(kKey);
        press(QStringLiteral("Validar clave de supervisor"));
        QVERIFY(waitSnack(snacks, message));
        QVERIFY(!screen->section()->isAuthorised());
        // However the check ends, the screen has to leave its validating state and enable the
        // button again; otherwise one lost connection would keep the user from trying again.
        QVERIFY(!screen->section()->isValidatingKey());
        QVERIFY(screentest::button(screen, QStringLiteral("Validar clave de supervisor"))
                    ->isEnabled());
        // The broadcast test covers the console for an accepted key; here the same holds for
        // refusals and errors, where a logged request or reply could expose it.
        for (const QString& line : f.console)
            QVERIFY2(!line.contains(kKey), qPrintable(line));
    }

    // A key of three blanks counts as empty and is stopped in the form. The request count names no
    // route, so a request to any address would fail the test.
    void blankKeySendsNothing() {
        auto snacks = f.recordSnacks();
        choose(QStringLiteral("Destinatario *"), QStringLiteral("Envío general"));
        edit(QStringLiteral("Clave de supervisor"))->setText(QStringLiteral("   "));
        press(QStringLiteral("Validar clave de supervisor"));
        QVERIFY(waitSnack(snacks, QStringLiteral("Ingrese la clave de supervisor")));
        QCOMPARE(f.backend.requestCount(), std::size_t(0));
    }

    // Each row fills the form and lists the errors expected after pressing send; an empty list
    // means the form passes. The link rows keep the other fields valid, so the link's error is the
    // only one that may appear. "choices" selects both category and programme, and "general"
    // switches the recipient.
    void fieldErrors_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("departamento");
        QTest::addColumn<bool>("choices");
        QTest::addColumn<QString>("matricula");
        QTest::addColumn<bool>("general");
        QTest::addColumn<QStringList>("errors");
        // All five errors come at once and in this order: the checks do not stop at the first
        // failure.
        QTest::newRow("all empty")
            << "" << "" << false << "" << false
            << QStringList{"El link es obligatorio", "El departamento es obligatorio",
                           "Seleccione una categoría", "Seleccione un programa",
                           "La matrícula es obligatoria para envíos a alumnos"};
        QTest::newRow("blanks count as empty")
            << "   " << "   " << true << "  " << false
            << QStringList{"El link es obligatorio", "El departamento es obligatorio",
                           "La matrícula es obligatoria para envíos a alumnos"};
        // With no scheme the text is reported as an invalid link, a different message from the one
        // for a well-formed link of the wrong kind.
        QTest::newRow("host and path without scheme")
            << "www.salud.example/campana" << "PRELDA" << true << "1" << false
            << QStringList{"Ingrese un link válido"};
        const QStringList notWeb{"El link debe ser una dirección web (http:// o https://)"};
        QTest::newRow("script link") << "javascript:alert(document.cookie)" << "PRELDA" << true
                                     << "1" << false << notWeb;
        // The one rejected link that is addressed to everybody: the link is checked for a
        // broadcast too, and before the supervisor's key comes into play.
        QTest::newRow("local file") << "file:///etc/passwd" << "PRELDA" << true << "1" << true
                                    << notWeb;
        // Raw "<" and ">" are not allowed in a URL, so this one fails as invalid. The encoded row
        // after it uses permitted characters, gets as far as the scheme check and is refused there
        // with the other message.
        QTest::newRow("inline data") << "data:text/html,<b>x</b>" << "PRELDA" << true << "1"
                                     << false << QStringList{"Ingrese un link válido"};
        QTest::newRow("inline data, encoded")
            << "data:text/html;base64,PGI+eDwvYj4=" << "PRELDA" << true << "1" << false << notWeb;
        QTest::newRow("mail link") << "mailto:salud@example.org" << "PRELDA" << true << "1"
                                   << false << notWeb;
        // The scheme is right but three slashes leave the host empty, which gets the same message
        // as a wrong scheme.
        QTest::newRow("web link without a host")
            << "https:///ruta" << "PRELDA" << true << "1" << false << notWeb;
        const QStringList withUser{
            "El link no debe llevar usuario ni contraseña (lo que va antes de «@»)"};
        QTest::newRow("user and password") << "http://user:pass@h/" << "PRELDA" << true << "1"
                                           << false << withUser;
        // Everything before the "@" is user information, so this link opens otro.example while
        // appearing to start with salud.example.
        QTest::newRow("a host disguised as a user")
            << "https://salud.example@otro.example/x" << "PRELDA" << true << "1" << false
            << withUser;
        // The user name is empty here, so a check that only asked for a non-empty name would let
        // the link through.
        QTest::newRow("an empty user") << "https://@salud.example/" << "PRELDA" << true << "1"
                                       << false << withUser;
        // After the "?" an "@" is plain data, so looking for the character anywhere in the link
        // would refuse valid addresses.
        QTest::newRow("an @ in the query passes")
            << "https://salud.example/x?de=a@b" << "PRELDA" << true << "1" << false
            << QStringList{};
        const QStringList marked{"El link contiene caracteres invisibles que cambian la "
                                 "dirección del texto; escríbelo de nuevo sin copiarlo"};
        // Twelve marks, one row each, all with the same expected message.
        for (const char16_t mark : {u'\u200E', u'\u200F', u'\u202A', u'\u202B', u'\u202C',
                                    u'\u202D', u'\u202E', u'\u2066', u'\u2067', u'\u2068',
                                    u'\u2069', u'\u061C'}) {
            // The mark sits before "fdp.exe" because of what it does to the display: after the
            // right-to-left override U+202E, that text reads as "exe.pdf".
            const QString link = QStringLiteral("https://salud.example/") + QChar(mark) +
                                 QStringLiteral("fdp.exe");
            // Pads the code to four digits for the row name: 0x061C gives "61c", then "61C", then
            // "061C".
            const QString code =
                QString::number(int(mark), 16).toUpper().rightJustified(4, QLatin1Char('0'));
            QTest::newRow(qPrintable(QStringLiteral("direction mark U+") + code))
                << link << "PRELDA" << true << "1" << false << marked;
        }
        QTest::newRow("a mark in the host") << QStringLiteral("https://salud") + QChar(0x202E) +
                                                   QStringLiteral(".example/")
                                            << "PRELDA" << true << "1" << false << marked;
        // Characters that hide what the host is: any of Unicode's format characters, a dot of
        // another script, letters of two alphabets in one name.
        const auto hidden = [](const char* code) {
            return QStringList{QStringLiteral("El link contiene un carácter invisible (U+%1); "
                                              "escríbelo de nuevo sin copiarlo")
                                   .arg(QLatin1String(code))};
        };
        QTest::newRow("zero-width space in the host")
            << QStringLiteral("https://sal") + QChar(0x200B) + QStringLiteral("ud.example/")
            << "PRELDA" << true << "1" << false << hidden("200B");
        QTest::newRow("zero-width joiner in the host")
            << QStringLiteral("https://salud") + QChar(0x200D) + QStringLiteral(".example/")
            << "PRELDA" << true << "1" << false << hidden("200D");
        QTest::newRow("byte-order mark in the path")
            << QStringLiteral("https://salud.example/") + QChar(0xFEFF) + QStringLiteral("x")
            << "PRELDA" << true << "1" << false << hidden("FEFF");
        QTest::newRow("word joiner") << QStringLiteral("https://salud.example/x") + QChar(0x2060)
                                     << "PRELDA" << true << "1" << false << hidden("2060");
        QTest::newRow("invisible separator") << QStringLiteral("https://salud.example/?a=") +
                                                    QChar(0x2063)
                                             << "PRELDA" << true << "1" << false
                                             << hidden("2063");
        QTest::newRow("soft hyphen in the host")
            << QStringLiteral("https://sa") + QChar(0x00AD) + QStringLiteral("lud.example/")
            << "PRELDA" << true << "1" << false << hidden("00AD");
        // This character does not fit in one QChar: U+E0041 is stored as the pair DB40 DC41. The
        // message must name E0041, so the check has to read whole code points and not single
        // QChars.
        QTest::newRow("a tag character beyond the BMP")
            << QStringLiteral("https://salud.example/") + QString::fromUcs4(U"\U000E0041")
            << "PRELDA" << true << "1" << false << hidden("E0041");
        const auto dot = [](const char* code) {
            return QStringList{QStringLiteral("La dirección del link lleva un punto que no es "
                                              "«.» (U+%1); escríbela con el punto normal")
                                   .arg(QLatin1String(code))};
        };
        // IDNA treats U+3002 as a separator between labels, so the host here belongs to
        // otro.example although it seems to begin with a complete "ejemplo.com".
        QTest::newRow("ideographic full stop")
            << QStringLiteral("https://ejemplo.com") + QChar(0x3002) +
                   QStringLiteral("otro.example/")
            << "PRELDA" << true << "1" << false << dot("3002");
        QTest::newRow("full-width full stop")
            << QStringLiteral("https://ejemplo") + QChar(0xFF0E) + QStringLiteral("com/")
            << "PRELDA" << true << "1" << false << dot("FF0E");
        QTest::newRow("half-width ideographic full stop")
            << QStringLiteral("https://ejemplo") + QChar(0xFF61) + QStringLiteral("com/")
            << "PRELDA" << true << "1" << false << dot("FF61");
        QTest::newRow("small full stop")
            << QStringLiteral("https://ejemplo") + QChar(0xFE52) + QStringLiteral("com/")
            << "PRELDA" << true << "1" << false << dot("FE52");
        // The dot rule applies to the host alone. Invisible characters are refused in the path as
        // well, as the byte-order mark row shows.
        QTest::newRow("such a dot in the path passes")
            << QStringLiteral("https://salud.example/a") + QChar(0x3002) + QStringLiteral("b")
            << "PRELDA" << true << "1" << false << QStringList{};
        // The message quotes just the mixed label, «аpple», without "com", and names the alphabets
        // in the order they occur: Cyrillic first here, Latin first in the Greek row below.
        QTest::newRow("Cyrillic letter in a Latin name")
            << QStringLiteral("https://") + QChar(0x0430) + QStringLiteral("pple.com/")
            << "PRELDA" << true << "1" << false
            << QStringList{QStringLiteral("La dirección del link mezcla alfabetos (cirílico y "
                                          "latino) en «") +
                           QChar(0x0430) +
                           QStringLiteral("pple» y puede imitar otra dirección; escríbela con "
                                          "un solo alfabeto")};
        QTest::newRow("Greek letter in a Latin name")
            << QStringLiteral("https://salud.ex") + QChar(0x03B1) + QStringLiteral("mple/")
            << "PRELDA" << true << "1" << false
            << QStringList{QStringLiteral("La dirección del link mezcla alfabetos (latino y "
                                          "griego) en «ex") +
                           QChar(0x03B1) +
                           QStringLiteral("mple» y puede imitar otra dirección; escríbela con "
                                          "un solo alfabeto")};
        // The rule is about mixing, not about letters beyond ASCII: both labels are Cyrillic
        // throughout, so the link passes.
        QTest::newRow("a name in one alphabet beyond ASCII passes")
            << QStringLiteral("https://") + QString::fromUtf8("пример.рф") + QStringLiteral("/")
            << "PRELDA" << true << "1" << false << QStringList{};
        QTest::newRow("upper-case scheme passes")
            << "HTTP://salud.example/x" << "PRELDA" << true << "1" << false << QStringList{};
        QTest::newRow("general: no matrícula needed")
            << "https://x.example" << "PRELDA" << true << "" << true << QStringList{};
    }
    // Fills the form, sends it and compares the visible errors. What follows depends on the row:
    // with errors nothing may have been sent, and a valid form for a student must have been sent
    // once.
    void fieldErrors() {
        QFETCH(QString, link);
        QFETCH(QString, departamento);
        QFETCH(bool, choices);
        QFETCH(QString, matricula);
        QFETCH(bool, general);
        QFETCH(QStringList, errors);
        edit(QStringLiteral("Link de promoción *"))->setText(link);
        edit(QStringLiteral("Departamento *"))->setText(departamento);
        edit(QStringLiteral("Matrícula del alumno *"))->setText(matricula);
        if (choices) {
            choose(QStringLiteral("Categoría *"), QStringLiteral("Prevención"));
            choose(QStringLiteral("Programa *"), QStringLiteral("Todos"));
        }
        // Chosen last, after the matrícula has been typed, so a row may carry a matrícula that the
        // general option then hides.
        if (general)
            choose(QStringLiteral("Destinatario *"), QStringLiteral("Envío general"));
        // Guards against errors popping up while the user is still typing, before there was a
        // chance to fill in the rest.
        QVERIFY(shownErrors().isEmpty()); // checked only when sending
        auto snacks = f.recordSnacks();
        press(QStringLiteral("Enviar Promoción"));
        Fixture::settle();
        QCOMPARE(shownErrors(), errors);
        if (!errors.isEmpty()) {
            QVERIFY(promoBodies().isEmpty());
        } else if (!general) {
            // A form to a student that passes is sent (a general one first asks for the
            // supervisor's key); the row waits for the answer, so that its request is never
            // taken for one of the next row's.
            QVERIFY(waitSnack(snacks, QStringLiteral("Promoción de salud enviada exitosamente")));
            QCOMPARE(promoBodies().size(), 1);
        }
    }

    // A host beyond ASCII goes in its ASCII (punycode) form, which the sender reads under the
    // field before sending; the rest of the link stays as typed.
    void nonAsciiHostIsSentInItsAsciiForm_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        // Just the host changes: "пример.рф" becomes its two xn-- labels, while the ñ in the path
        // and the query stay as they are.
        QTest::newRow("Cyrillic") << QString::fromUtf8("https://пример.рф/campaña?x=1")
                                  << QString::fromUtf8("https://xn--e1afmkfd.xn--p1ai/campaña?x=1");
        // The conversion goes label by label. "españa" turns into "xn--espaa-rta", and its ASCII
        // neighbours and the port 8443 are left alone.
        QTest::newRow("Latin with ñ and a port")
            << QString::fromUtf8("https://salud.españa.example:8443/")
            << QStringLiteral("https://salud.xn--espaa-rta.example:8443/");
        // The upper-case letters must survive: an ASCII host is not normalised to lower case, so
        // no "sent as" line appears for it.
        QTest::newRow("ASCII stays as typed") << QStringLiteral("https://Salud.Example/X")
                                              << QStringLiteral("https://Salud.Example/X");
    }
    // The same expected link is checked in three places: the conversion function, the line under
    // the field and the request body. If they drifted apart, the sender would approve one address
    // and students would receive another.
    void nonAsciiHostIsSentInItsAsciiForm() {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QCOMPARE(PromocionSaludSection::sentLink(typed), sent);
        auto snacks = f.recordSnacks();
        fillForStudent();
        edit(QStringLiteral("Link de promoción *"))->setText(typed);
        Fixture::settle();
        auto* shown = screen->findChild<QLabel*>(QStringLiteral("linkSentAs"));
        QVERIFY(shown);
        // The line appears when the link will differ from what was typed; for an ASCII host it
        // stays hidden.
        QCOMPARE(shown->isVisibleTo(screen), sent != typed);
        if (sent != typed)
            QCOMPARE(shown->text(), QStringLiteral("Se enviará como: ") + sent);
        press(QStringLiteral("Enviar Promoción"));
        QVERIFY(waitSnack(snacks, QStringLiteral("Promoción de salud enviada exitosamente")));
        const QStringList bodies = promoBodies();
        QCOMPARE(bodies.size(), 1);
        // The body is parsed instead of compared as text, so it makes no difference whether the
        // JSON writes "ñ" directly or as an escape.
        QCOMPARE(qs(OJson::parse(bodies[0].toStdString()).at("link").get<std::string>()), sent);
    }

    // Each message has three parts: what happened, that the form was kept, and what to do next.
    // The advice depends on the failure: a bad status suggests technical support if it repeats,
    // while a lost connection says to wait for it to return.
    void failedSendKeepsTheForm_data() {
        QTest::addColumn<int>("status"); // 0: the backend cannot be reached
        QTest::addColumn<QString>("message");
        const QString kept = QStringLiteral(". No se envió; el formulario se conserva. ");
        const QString retry =
            QStringLiteral("Vuelve a intentarlo; si se repite, avisa a soporte técnico.");
        // A 202 is in the 2xx range but does not count as sent, so a check for 2xx in general
        // would wrongly clear the form.
        QTest::newRow("202 is not success")
            << 202 << "Error al enviar promoción de salud: El servidor respondió 202" + kept + retry;
        QTest::newRow("500")
            << 500 << "Error al enviar promoción de salud: El servidor respondió 500" + kept + retry;
        QTest::newRow("offline") << 0
                                 << "Error al enviar promoción de salud: No se pudo conectar con "
                                    "el servidor" +
                                        kept + "Vuelve a intentarlo cuando haya conexión.";
    }
    void failedSendKeepsTheForm() {
        QFETCH(int, status);
        QFETCH(QString, message);
        auto snacks = f.recordSnacks();
        // The 202 and 500 rows return the same body with an id, which leaves the status as the one
        // thing that can decide the outcome. Zero selects a dropped connection.
        f.backend.scriptAlways("POST", "/promociones-salud/",
                               status ? ScriptedBehaviour::respond(status, R"({"id":"p"})")
                                      : ScriptedBehaviour::dropped());
        fillForStudent();
        press(QStringLiteral("Enviar Promoción"));
        QVERIFY2(waitSnack(snacks, message), qPrintable(snacks->join(" | ")));
        // The text still has its outer blanks: trimming is applied to the payload and not written
        // back into the field.
        QCOMPARE(edit(QStringLiteral("Link de promoción *"))->text(),
                 QStringLiteral(" https://salud.example/x "));
        QCOMPARE(edit(QStringLiteral("Matrícula del alumno *"))->text(), QStringLiteral(" 2021001 "));
        QCOMPARE(combo(QStringLiteral("Categoría *"))->currentText(), QStringLiteral("Nutrición"));
        // While sending, the button reads "Enviando...". Finding it under its first name and
        // enabled shows that the user can retry.
        QVERIFY(screentest::button(screen, QStringLiteral("Enviar Promoción"))->isEnabled());
    }

    // Holds the first request open to look at the screen in mid-send, tries to send twice more,
    // then releases the answer and counts the bodies.
    void secondPressWhileSendingSendsNothing() {
        auto snacks = f.recordSnacks();
        f.backend.scriptOnce("POST", "/promociones-salud/", ScriptedBehaviour::hung());
        fillForStudent();
        press(QStringLiteral("Enviar Promoción"));
        // Waits until the request has really reached the backend. Before that, the later presses
        // would not be competing with a send in progress.
        QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
        QAbstractButton* sending = screentest::button(screen, QStringLiteral("Enviando..."));
        QVERIFY(sending);
        QVERIFY(!sending->isEnabled());
        // Clearing is blocked too, so the form cannot change while its outcome is still unknown.
        QVERIFY(!screentest::button(screen, QStringLiteral("Limpiar"))->isEnabled());
        // click() respects the disabled state and does nothing. The signal emitted next bypasses
        // that state, so the sending code needs a guard of its own besides the disabled button.
        sending->click();
        emit sending->clicked(); // a click that reached the button before it was disabled
        // Gives a wrongly started second request the chance to leave before the first is answered;
        // otherwise the final count could miss it.
        Fixture::settle();
        f.backend.releaseHung();
        QVERIFY(waitSnack(snacks, QStringLiteral("Promoción de salud enviada exitosamente")));
        QCOMPARE(promoBodies().size(), 1);
        QVERIFY(!screen->section()->isSending());
    }

    // Checks where the user lands and that the dashboard is the only page on the stack, not one
    // opened on top of this screen. After the press the test looks at the fixture alone, as the
    // screen may already have been replaced.
    void homeReturnsToTheDashboard() {
        press(QStringLiteral("Ir al inicio"));
        QVERIFY(waitUntil([&] { return qobject_cast<DashboardScreen*>(f.top()) != nullptr; }));
        QCOMPARE(f.nav()->depth(), 1);
    }
};

// Supplies main() with the Qt application object that widgets require. The .moc include after it
// is needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestPromocionSaludScreen)
#include "test_promocion_salud_screen.moc"
