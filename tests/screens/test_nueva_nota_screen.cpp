#include "data/api_service.h"
#include "data/cache_service.h"
#include "screens/shell/area_links.h"
#include "screens/notes/citas_cloud_section.h"
#include "screens/notes/note_tile.h"
#include "screens/nueva_nota_screen.h"
#include "support/blank_page.h"
#include "support/paint_log.h"
#include "screen_test_support.h"
#include "shell_fixture.h"
#include "ui/widgets/error_state.h"
#include "ui/widgets/section_card.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>

using namespace shelltest;

namespace {
using SJson = StandinApi::Json;

QString dept(const NoteData& note) {
    return QString::fromStdString(note.value("departamento", std::string()));
}

bool hasControl(const QWidget* page, const QString& name) {
    if (screentest::button(page, name))
        return true;
    for (QLineEdit* e : page->findChildren<QLineEdit*>())
        if (e->accessibleName() == name)
            return true;
    return false;
}

std::size_t count(const Fixture& f, const std::string& method, const std::string& pattern) {
    return f.backend.requests(method, pattern).size();
}

using screentest::visibleTexts;

// The texts of the card titled `title` (the cloud or the local card).
QStringList cardTexts(const QWidget* page, const QString& title) {
    for (SectionCard* card : page->findChildren<SectionCard*>())
        if (card->title() == title && card->isVisibleTo(page))
            return visibleTexts(card);
    return {};
}

// The tiles the card shows (what it showed before a rebuild is hidden until it is deleted).
QList<NoteTileHeader*> tiles(const QWidget* page, const QString& cardTitle) {
    QList<NoteTileHeader*> out;
    for (SectionCard* card : page->findChildren<SectionCard*>())
        if (card->title() == cardTitle && card->isVisibleTo(page)) {
            out.clear();
            for (NoteTileHeader* tile : card->findChildren<NoteTileHeader*>())
                if (tile->isVisibleTo(card))
                    out << tile;
        }
    return out;
}

SJson cloudCard(const std::string& matricula, const std::string& nombre) {
    return SJson{{"matricula", matricula}, {"nombreCompleto", nombre}, {"correo", "a@b.mx"},
                {"edad", 21}};
}

SJson cloudNote(const std::string& matricula, const std::string& departamento,
               const std::string& cuerpo = "Texto") {
    return SJson{{"matricula", matricula},
                {"departamento", departamento},
                {"cuerpo", cuerpo},
                {"tratante", "Dra. Nube"},
                {"createdAt", "2026-01-02T10:00:00"}};
}

QLabel* labelWithText(QWidget* in, const QString& text) {
    for (QLabel* l : in->findChildren<QLabel*>())
        if (l->text().remove(QChar(0x200B)) == text)
            return l;
    return nullptr;
}

HealthRecordsCompanion localCard(const QString& matricula, const QString& nombre,
                                 const QDateTime& timestamp = kStart) {
    HealthRecordsCompanion c = HealthRecordsCompanion::insert(
        matricula, nombre, matricula + QStringLiteral("@x.mx"));
    c.timestamp = timestamp;
    return c;
}
} // namespace

class TestNuevaNotaScreen : public QObject {
    Q_OBJECT
    Fixture f;

    NuevaNotaScreen* open(const QString& matriculaInicial = {}) {
        auto* page = new NuevaNotaScreen(f.db.get(), matriculaInicial);
        f.window->setRootPage(page);
        Fixture::settle();
        return page;
    }
    // Runs the search by matrícula or name of `text` as Enter in the field does.
    static void search(NuevaNotaScreen* page, const QString& text) {
        page->matriculaField()->setText(text);
        runTask(page->buscarNotasMatricula());
        // New cards are shown from the event loop.
        Fixture::settle();
    }
    void addLocalNote(const QString& matricula, const QString& departamento,
                      const QDateTime& createdAt, const QString& cuerpo = QStringLiteral("Local")) {
        runTask(f.db->insertNote(NotesCompanion::insert(matricula, departamento, cuerpo,
                                                        QStringLiteral("Dr. Local"), createdAt)));
    }
    void addLocalCard(const HealthRecordsCompanion& card) {
        runTask(f.db->into(f.db->healthRecords).insert(card));
    }

private slots:
    void initTestCase() { f.startCase(); }
    void cleanupTestCase() { f.endCase(); }
    void init() {
        f.startTest();
        ApiService::resetWakeUp();
    }
    void cleanup() { f.endTest(); }

    void opensEmptyAndWakesTheBackend() {
        NuevaNotaScreen* page = open();
        QVERIFY(waitUntil([&] { return count(f, "GET", "/health") == 1; }));
        const QStringList texts = visibleTexts(page);
        for (const char* t : {"ZINTRA Ruzudev - Nueva Nota Clínica", "Buscar carnet por ID (QR)",
                              "Buscar notas por matrícula o nombre", "Expediente y notas (NUBE)",
                              "Busca un carnet por ID (QR), o a un estudiante por matrícula o "
                              "nombre.",
                              "Respaldo LOCAL",
                              "Busca a un estudiante por matrícula o nombre para ver su respaldo "
                              "local."})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
        // Nothing was read yet: nothing is said to be missing.
        for (const QString& t : texts)
            QVERIFY2(!t.startsWith(QStringLiteral("No hay")) &&
                         !t.startsWith(QStringLiteral("Sin ")) &&
                         !t.contains(QStringLiteral(" · 0")),
                     qPrintable(t));
        // The composer says whose note it would be: nobody's yet.
        QVERIFY(texts.contains(
            QStringLiteral("Falta el estudiante: busca al estudiante por matrícula o nombre.")));
        QVERIFY(!page->isLoading());
        QVERIFY(!page->error());
        for (QProgressBar* bar : page->findChildren<QProgressBar*>())
            QVERIFY(!bar->isVisibleTo(page));
        QCOMPARE(count(f, "GET", "/notas/*"), std::size_t(0));
        for (const char* name : {"Buscar carnet", "Buscar notas", "Editar carnet",
                                 "Refrescar notas desde servidor", "Ver citas", "Ir al inicio",
                                 "ID del carnet (QR)", "Matrícula o Nombre"})
            QVERIFY2(hasControl(page, QString::fromUtf8(name)), name);
    }

    // The busy state shows a bar in each search card and moves nothing on the page.
    void busyBarsTakeNoRoom() {
        NuevaNotaScreen* page = open();
        Fixture::settle();
        auto placeOf = [page](QWidget* w) { return QRect(w->mapTo(page, QPoint(0, 0)), w->size()); };
        QList<QWidget*> watched;
        for (SectionCard* card : page->findChildren<SectionCard*>())
            if (card->isVisibleTo(page))
                watched << card;
        QVERIFY(watched.size() >= 4);
        QList<QRect> before;
        for (QWidget* w : watched)
            before << placeOf(w);
        page->setLoading(true);
        Fixture::settle();
        const QList<QProgressBar*> bars = page->findChildren<QProgressBar*>();
        QCOMPARE(bars.size(), 2);
        for (QProgressBar* bar : bars) {
            QVERIFY(bar->isVisibleTo(page));
            QCOMPARE(bar->accessibleName(), QStringLiteral("Buscando"));
            // Inside its card, under the row of the field and its buttons.
            auto* card = qobject_cast<SectionCard*>(bar->parentWidget());
            QVERIFY(card);
            QVERIFY(card->rect().contains(bar->geometry()));
            QCOMPARE(bar->geometry().top(), card->content()->geometry().bottom() + 1 + 12);
        }
        for (int i = 0; i < watched.size(); ++i)
            QCOMPARE(placeOf(watched[i]), before[i]);
        page->setLoading(false);
        Fixture::settle();
        for (QProgressBar* bar : bars)
            QVERIFY(!bar->isVisibleTo(page));
        for (int i = 0; i < watched.size(); ++i)
            QCOMPARE(placeOf(watched[i]), before[i]);
    }

    void dashboardOpensTheWorkspaceWithATrimmedMatricula() {
        f.setStoredRole(QStringLiteral("medico"));
        DashboardScreen* d = f.openDashboard();
        openNuevaNota(d, f.db.get(), QStringLiteral("  2021001 "));
        QVERIFY(waitUntil([&] { return qobject_cast<NuevaNotaScreen*>(f.top()) != nullptr; }));
        auto* page = qobject_cast<NuevaNotaScreen*>(f.top());
        QCOMPARE(page->matriculaField()->text(), QStringLiteral("2021001"));
        QVERIFY(waitUntil([&] { return count(f, "GET", "/notas/2021001") == 1; }));
    }

    void blankInitialMatriculaSearchesNothing() {
        open(QStringLiteral("   "));
        QVERIFY(waitUntil([&] { return count(f, "GET", "/health") == 1; }));
        Fixture::settle();
        QCOMPARE(count(f, "GET", "/notas/*"), std::size_t(0));
    }

    void typingSearchesOnce500msAfterTheLastKey() {
        NuevaNotaScreen* page = open();
        QLineEdit* field = page->matriculaField();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("2021"));
        f.clock.advance(300ms);
        QTest::keyClicks(field, QStringLiteral("001"));
        f.clock.advance(499ms);
        Fixture::settle();
        QCOMPARE(count(f, "GET", "/notas/*"), std::size_t(0));
        f.clock.advance(1ms);
        QVERIFY(waitUntil([&] { return count(f, "GET", "/notas/2021001") == 1; }));
        QVERIFY(waitUntil([&] { return !page->isLoading(); }));
        f.clock.advance(2s);
        Fixture::settle();
        QCOMPARE(count(f, "GET", "/notas/*"), std::size_t(1));

        // Text the program puts into the field searches nothing.
        field->setText(QStringLiteral("2021002"));
        f.clock.advance(2s);
        Fixture::settle();
        QCOMPARE(count(f, "GET", "/notas/*"), std::size_t(1));

        // Clearing the field starts no search and leaves the results.
        QLabel* chosen = nullptr;
        for (QLabel* l : page->findChildren<QLabel*>())
            if (l->isVisibleTo(page) && l->text().startsWith(QStringLiteral("Estudiante elegido: ")))
                chosen = l;
        QVERIFY(chosen);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        f.clock.advance(2s);
        Fixture::settle();
        QCOMPARE(count(f, "GET", "/notas/*"), std::size_t(1));
        QVERIFY(!page->error());
        // No one is chosen once no search is due: the line under the field goes, place and all.
        QVERIFY(!chosen->isVisibleTo(page));
    }

    // Typed, then Enter or "Buscar notas": one search, the one the debounce would have
    // started, so what it shows comes from the backend, not from the cache a second search
    // would have read. The student it decided is named beside the field.
    void enterAndButtonSearchOnce() {
        f.backend.api().seedCard(cloudCard("2021001", "Tavio Runel"));
        f.backend.api().seedNote(cloudNote("2021001", "Consultorio médico"));
        NuevaNotaScreen* page = open();
        QLineEdit* field = page->matriculaField();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("2021001"));
        QVERIFY(page->isDeciding());
        QVERIFY(!page->student());
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(waitUntil([&] { return !page->isLoading(); }));
        f.clock.advance(2s);
        Fixture::settle();
        QCOMPARE(count(f, "GET", "/notas/2021001"), std::size_t(1));
        QCOMPARE(page->cloudNotesRead()->kind, ReadOutcome::Kind::Fresh);
        QVERIFY(cardTexts(page, QStringLiteral("Expediente y notas (NUBE)"))
                    .contains(QStringLiteral("Notas en nube · 1")));
        QVERIFY(visibleTexts(page).contains(
            QStringLiteral("Estudiante elegido: Tavio Runel · Matrícula 2021001")));
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("2021002"));
        QVERIFY(!visibleTexts(page).contains(
            QStringLiteral("Estudiante elegido: Tavio Runel · Matrícula 2021001")));
        screentest::button(page, QStringLiteral("Buscar notas"))->click();
        QVERIFY(waitUntil([&] { return !page->isLoading(); }));
        f.clock.advance(2s);
        Fixture::settle();
        QCOMPARE(count(f, "GET", "/notas/2021002"), std::size_t(1));
        QVERIFY(visibleTexts(page).contains(QStringLiteral("Estudiante elegido: matrícula 2021002")));
    }

    void closingThePageCancelsTheDebounce() {
        NuevaNotaScreen* page = open();
        page->matriculaField()->setFocus();
        QTest::keyClicks(page->matriculaField(), QStringLiteral("2021001"));
        f.window->setRootPage(new testsupport::BlankPage(f.db.get()));
        Fixture::settle();
        f.clock.advance(2s);
        Fixture::settle();
        QCOMPARE(count(f, "GET", "/notas/*"), std::size_t(0));
    }

    void searchByMatriculaFillsBothCards() {
        f.backend.api().seedNote(cloudNote("2021001", "Consultorio médico", "Nota de la nube"));
        addLocalCard(localCard(QStringLiteral("2021001"), QStringLiteral("Tavio Runel")));
        addLocalNote(QStringLiteral("2021001"), QStringLiteral("Consultorio médico"),
                     kStart.addDays(-1), QStringLiteral("Nota local"));
        NuevaNotaScreen* page = open();
        search(page, QStringLiteral(" 2021001 "));
        QCOMPARE(page->cloudNotes().size(), 1);
        QVERIFY(page->localRecord());
        QCOMPARE(page->localRecord()->nombreCompleto, QStringLiteral("Tavio Runel"));
        QCOMPARE(page->localNotes().size(), 1);
        QVERIFY(!page->integralAttention());
        QVERIFY(!page->cloudRecord());
        const QStringList cloud = cardTexts(page, QStringLiteral("Expediente y notas (NUBE)"));
        QVERIFY(cloud.contains(QStringLiteral("No hay carnet en la nube para esta matrícula.")));
        QVERIFY(cloud.contains(QStringLiteral("Notas en nube · 1")));
        const QStringList local = cardTexts(page, QStringLiteral("Respaldo LOCAL"));
        QVERIFY(local.contains(QStringLiteral("Nombre: Tavio Runel")));
        QVERIFY(local.contains(QStringLiteral("Edad: -")));
        QVERIFY(local.contains(QStringLiteral("Actualizado: 2026-03-10 09:00")));
        QVERIFY(local.contains(QStringLiteral("Notas locales · 1")));
        QList<NoteTileHeader*> localTiles = tiles(page, QStringLiteral("Respaldo LOCAL"));
        QCOMPARE(localTiles.size(), 1);
        QCOMPARE(localTiles[0]->title(), QStringLiteral("Consultorio médico"));
        QCOMPARE(localTiles[0]->tratante(), QStringLiteral("Dr. Local"));
        QCOMPARE(localTiles[0]->date(), QStringLiteral("2026-03-09 09:00"));
        QList<NoteTileHeader*> cloudTiles = tiles(page, QStringLiteral("Expediente y notas (NUBE)"));
        QCOMPARE(cloudTiles.size(), 1);
        QCOMPARE(cloudTiles[0]->date(), QStringLiteral("2026-01-02T10:00:00"));
    }

    // A local card changed on another computer too says so above its values.
    void aLocalCardInConflictSaysSo() {
        HealthRecordsCompanion card =
            localCard(QStringLiteral("2021001"), QStringLiteral("Tavio Runel"));
        card.cloudConflict = QStringLiteral(R"({"matricula":"2021001","alergias":"Polen"})");
        addLocalCard(card);
        NuevaNotaScreen* page = open();
        search(page, QStringLiteral("2021001"));
        const QStringList local = cardTexts(page, QStringLiteral("Respaldo LOCAL"));
        QVERIFY2(local.contains(QStringLiteral("El carnet de 2021001 cambió en otro equipo: "
                                               "elige qué valor conservar (en «Editar carnet»)")),
                 qPrintable(local.join('|')));
    }

    // A name is asked of the backend with its blanks tidied. A longer name that holds it is
    // another student: both are listed and nothing is read until the clinician picks one,
    // whose notes are then read by matrícula; the cloud box speaks of the list.
    void searchByNameAsksTheBackendThenTheNotes() {
        f.backend.api().seedCard(cloudCard("2021001", "Tavio Runel"));
        f.backend.api().seedCard(cloudCard("2021077", "Tavio Runel Quiroga"));
        f.backend.api().seedNote(cloudNote("2021001", "Consultorio médico"));
        addLocalNote(QStringLiteral("2021001"), QStringLiteral("Consultorio médico"), kStart);
        addLocalNote(QStringLiteral("2021077"), QStringLiteral("Consultorio médico"), kStart);
        NuevaNotaScreen* page = open();
        search(page, QStringLiteral("tavio   RUNEL"));
        const auto searches = f.backend.requests("GET", "/carnet/search");
        QCOMPARE(searches.size(), std::size_t(1));
        QCOMPARE(searches[0].queryValue("nombre"), std::optional<std::string>("tavio RUNEL"));
        QCOMPARE(page->candidates().size(), 2);
        QVERIFY(!page->student());
        QCOMPARE(count(f, "GET", "/notas/*"), std::size_t(0));
        // Nor are the appointments of either read or shown before the pick.
        QCOMPARE(count(f, "GET", "/citas/*"), std::size_t(0));
        QVERIFY(!page->citasSection()->read());
        const QStringList cloudBox = cardTexts(page, QStringLiteral("Expediente y notas (NUBE)"));
        QVERIFY2(cloudBox.contains(QStringLiteral(
                     "2 carnets en la nube coinciden con «tavio   RUNEL»: elige al estudiante en "
                     "la lista de la búsqueda para ver su carnet y sus notas.")),
                 qPrintable(cloudBox.join(" | ")));
        QVERIFY(!cloudBox.join(" ").contains(QStringLiteral("No hay carnet")));

        runTask(page->chooseStudent(QStringLiteral("2021001")));
        QVERIFY(waitUntil([&] {
            return page->citasSection()->read() && !page->citasSection()->isLoading();
        }));
        Fixture::settle();
        QCOMPARE(count(f, "GET", "/notas/2021001"), std::size_t(1));
        QCOMPARE(count(f, "GET", "/notas/2021077"), std::size_t(0));
        QCOMPARE(count(f, "GET", "/citas/por-matricula/2021001"), std::size_t(1));
        QCOMPARE(count(f, "GET", "/citas/por-matricula/2021077"), std::size_t(0));
        QCOMPARE(page->citasSection()->matricula(), QStringLiteral("2021001"));
        QCOMPARE(f.backend.requests("GET", "/carnet/search").size(), std::size_t(1));
        QCOMPARE(page->studentMatricula(), QStringLiteral("2021001"));
        QCOMPARE(page->cloudNotes().size(), 1);
        QVERIFY(!page->localRecord());
        QCOMPARE(page->localNotes().size(), 1);
        QCOMPARE(page->localNotes()[0].matricula, QStringLiteral("2021001"));
        // The card the name search found is shown.
        QVERIFY(cardTexts(page, QStringLiteral("Expediente y notas (NUBE)"))
                    .contains(QStringLiteral("Nombre: Tavio Runel")));
    }

    void whatCountsAsAMatricula_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("byMatricula");
        QTest::newRow("digits") << "2021001" << true;
        QTest::newRow("hyphen") << "2021-001" << false;
        QTest::newRow("blank inside") << "2021 001" << false;
        QTest::newRow("letter") << "A2021001" << false;
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("٢٠٢١") << false;
    }
    void whatCountsAsAMatricula() {
        QFETCH(QString, text);
        QFETCH(bool, byMatricula);
        NuevaNotaScreen* page = open();
        search(page, text);
        QCOMPARE(count(f, "GET", "/carnet/search*") == 0, byMatricula);
    }

    void nameSearchFoldsCaseAndAccents() {
        addLocalCard(localCard(QStringLiteral("333"), QString::fromUtf8("Ánxel Bórea")));
        NuevaNotaScreen* page = open();
        search(page, QString::fromUtf8("áNXEL  bórea"));
        QVERIFY(page->localRecord());
        search(page, QStringLiteral("Anxel Borea"));
        QVERIFY(page->localRecord());
        QCOMPARE(page->studentMatricula(), QStringLiteral("333"));
        // A part of the name finds the card too; a text no card holds finds no one.
        search(page, QStringLiteral("  borea "));
        QVERIFY(page->localRecord());
        QCOMPARE(page->studentMatricula(), QStringLiteral("333"));
        search(page, QStringLiteral("Anxel Sotil"));
        QVERIFY(!page->localRecord());
        QVERIFY(!page->student());
        QVERIFY(
            cardTexts(page, QStringLiteral("Respaldo LOCAL"))
                .contains(QString::fromUtf8("Ningún carnet local coincide con «Anxel Sotil».")));
    }

    void cardIdSearchTriesTheCarnetPrefix() {
        SJson card = cloudCard("2021009", "Lia Carnet");
        card["id"] = "carnet:X1";
        f.backend.api().seedCard(card);
        NuevaNotaScreen* page = open();
        page->qrField()->setText(QStringLiteral(" X1 "));
        screentest::button(page, QStringLiteral("Buscar carnet"))->click();
        QVERIFY(waitUntil([&] { return page->cloudRecord().has_value(); }));
        QVERIFY(waitUntil([&] { return !page->isLoading(); }));
        const auto lookups = f.backend.requests("GET", "/carnet/*");
        QCOMPARE(lookups.size(), std::size_t(2));
        QCOMPARE(lookups[0].pathSegments().at(1), std::string("X1"));
        QCOMPARE(lookups[1].pathSegments().at(1), std::string("carnet:X1"));
        // The card's matrícula is the search now: the field shows it, and that student's notes
        // are read (once); the card itself is not read again by matrícula.
        QCOMPARE(page->matriculaField()->text(), QStringLiteral("2021009"));
        f.clock.advance(2s);
        Fixture::settle();
        QCOMPARE(count(f, "GET", "/notas/*"), std::size_t(1));
        QCOMPARE(count(f, "GET", "/notas/2021009"), std::size_t(1));
        QCOMPARE(count(f, "GET", "/carnet/*"), std::size_t(2));
        QCOMPARE(page->studentMatricula(), QStringLiteral("2021009"));
        const QStringList texts = cardTexts(page, QStringLiteral("Expediente y notas (NUBE)"));
        QVERIFY(texts.contains(QStringLiteral("Nombre: Lia Carnet")));
        QVERIFY(texts.contains(QStringLiteral("Edad: 21")));
        QVERIFY(texts.contains(QStringLiteral("Alergias: N/A")));
        QVERIFY(consoleHasLine(QStringLiteral("[DEBUG] ID del expediente: carnet:X1")));

        // A search by matrícula of the same student keeps the card in place; one for another
        // student shows what that search found.
        search(page, QStringLiteral("2021009"));
        QVERIFY(page->cloudRecord());
        QVERIFY(cardTexts(page, QStringLiteral("Expediente y notas (NUBE)"))
                    .contains(QStringLiteral("Nombre: Lia Carnet")));
        search(page, QStringLiteral("2021001"));
        QVERIFY(!page->cloudRecord());
        QVERIFY(cardTexts(page, QStringLiteral("Expediente y notas (NUBE)"))
                    .contains(QStringLiteral("No hay carnet en la nube para esta matrícula.")));
        // A search by id that finds nothing leaves the field alone and no student on the page:
        // no card, no notes, no message under the fields (the composer says why).
        page->qrField()->setText(QStringLiteral("nada"));
        runTask(page->buscarCarnetId());
        Fixture::settle();
        QVERIFY(!page->cloudRecord());
        QVERIFY(!page->error());
        QCOMPARE(page->matriculaField()->text(), QStringLiteral("2021001"));
        QVERIFY(!page->student());
        QCOMPARE(page->studentHint(),
                 QStringLiteral("Ningún carnet tiene el ID «nada»: busca al estudiante por "
                                "matrícula o nombre."));
        QVERIFY(page->cloudNotes().isEmpty());
        QVERIFY(cardTexts(page, QStringLiteral("Expediente y notas (NUBE)"))
                    .contains(QStringLiteral("No hay carnet en la nube para este ID.")));
    }

    // What the clinician types while a search by card id reads is the search: the card that
    // comes afterwards neither replaces the text nor names the student.
    void typingDuringACardIdSearchWins() {
        SJson card = cloudCard("2021009", "Lia Carnet");
        card["id"] = "X1";
        f.backend.api().seedCard(card);
        f.backend.api().seedCard(cloudCard("2021002", "Maira Quendel Ortiz"));
        f.backend.scriptOnce("GET", "/carnet/*", ScriptedBehaviour::hung());
        NuevaNotaScreen* page = open();
        page->qrField()->setText(QStringLiteral("X1"));
        auto byId = page->buscarCarnetId();
        QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
        QLineEdit* field = page->matriculaField();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("2021002"));
        QVERIFY(!page->student());
        // The card comes before the typing's search starts.
        f.backend.releaseHung();
        runTask(std::move(byId));
        Fixture::settle();
        QCOMPARE(field->text(), QStringLiteral("2021002"));
        QVERIFY(!page->cloudRecord());
        f.clock.advance(1s);
        QVERIFY(waitUntil([&] { return !page->isLoading() && page->student().has_value(); }));
        Fixture::settle();
        QCOMPARE(field->text(), QStringLiteral("2021002"));
        QCOMPARE(page->student()->nombre,
                 std::optional<QString>(QStringLiteral("Maira Quendel Ortiz")));
        QCOMPARE(count(f, "GET", "/notas/2021009"), std::size_t(0));
        QVERIFY(!visibleTexts(page).contains(QStringLiteral("Nombre: Lia Carnet")));
    }

    void cloudCardLines() {
        SJson card = cloudCard("2021010", "Nube");
        card["alergias"] = "   ";
        card["tipoSangre"] = " O+ ";
        card.erase("correo");
        card["id"] = "carnet:L1";
        card["timestamp"] = "2026-12-16T11:28:06.120";
        f.backend.api().seedCard(card);
        NuevaNotaScreen* page = open();
        page->qrField()->setText(QStringLiteral("L1"));
        runTask(page->buscarCarnetId());
        Fixture::settle();
        const QStringList texts = cardTexts(page, QStringLiteral("Expediente y notas (NUBE)"));
        for (const char* line :
             {"Nombre: Nube", "Correo: N/A", "Edad: 21", "Sexo: N/A", "Alergias: N/A",
              "Tipo de sangre:  O+ ", "Donante: N/A", "Núm. de afiliación: N/A",
              "Contacto de emergencia: N/A"})
            QVERIFY2(texts.contains(QString::fromUtf8(line)), line);
        // The backend's modification time as it came.
        QVERIFY(texts.contains(QStringLiteral("Actualizado: 2026-12-16T11:28:06.120")));
    }

    void emptySearchTexts() {
        SJson card = cloudCard("2021011", "Queda");
        card["id"] = "carnet:K1";
        f.backend.api().seedCard(card);
        addLocalCard(localCard(QStringLiteral("2021011"), QStringLiteral("Queda")));
        NuevaNotaScreen* page = open();
        page->qrField()->setText(QStringLiteral("K1"));
        runTask(page->buscarCarnetId());
        Fixture::settle();
        search(page, QStringLiteral("2021011"));
        QVERIFY(page->localRecord());

        search(page, QStringLiteral("   "));
        QCOMPARE(page->error(), QStringLiteral("Escribe una matrícula o nombre para buscar."));
        QVERIFY(!page->localRecord());
        QVERIFY(page->cloudRecord());
        // The same text under both search cards.
        QCOMPARE(int(visibleTexts(page).count(
                     QStringLiteral("Escribe una matrícula o nombre para buscar."))),
                 2);

        page->qrField()->setText(QStringLiteral(" "));
        runTask(page->buscarCarnetId());
        Fixture::settle();
        QCOMPARE(page->error(), QStringLiteral("Escribe un ID (QR) para buscar el carnet."));
        QVERIFY(!page->cloudRecord());
    }

    void integralCare_data() {
        QTest::addColumn<QStringList>("cloud");
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<bool>("integral");
        QTest::newRow("one department") << QStringList{"Consultorio médico"}
                                        << QStringList{"Consultorio médico"} << false;
        QTest::newRow("same department, trailing blank")
            << QStringList{"Consultorio médico "} << QStringList{"Consultorio médico"} << false;
        QTest::newRow("two departments, cloud and local")
            << QStringList{"Consultorio médico"} << QStringList{"Consultorio de Nutrición"} << true;
        QTest::newRow("two departments, local only")
            << QStringList{} << QStringList{"Otra", "Atención estudiantil"} << true;
        QTest::newRow("empty departments ignored")
            << QStringList{"", "  "} << QStringList{"Otra"} << false;
        QTest::newRow("letter case differs") << QStringList{"otra"} << QStringList{"Otra"} << true;
    }
    void integralCare() {
        QFETCH(QStringList, cloud);
        QFETCH(QStringList, local);
        QFETCH(bool, integral);
        for (const QString& d : cloud)
            f.backend.api().seedNote(cloudNote("555", d.toStdString()));
        for (const QString& d : local)
            addLocalNote(QStringLiteral("555"), d, kStart);
        NuevaNotaScreen* page = open();
        search(page, QStringLiteral("555"));
        QCOMPARE(page->integralAttention(), integral);
        const auto dots = [&](const QString& tooltip) {
            int n = 0;
            for (QLabel* l : page->findChildren<QLabel*>())
                n += l->toolTip() == tooltip && l->isVisibleTo(page);
            return n;
        };
        QCOMPARE(dots(QStringLiteral("Atención integral detectada (=2 servicios)")), integral ? 1 : 0);
        QCOMPARE(dots(QStringLiteral("Atención integral: 2 o más servicios activos")),
                 integral ? 2 : 0);
    }

    // The heading's marker goes while a search reads, keeping its place: the title beside it
    // stays as it was. A student without integral care gives the title its whole width back.
    void theIntegralMarkerKeepsItsPlaceWhileASearchReads() {
        for (const char* m : {"601", "602"}) {
            f.backend.api().seedNote(cloudNote(m, "Consultorio médico"));
            addLocalNote(QString::fromLatin1(m), QStringLiteral("Consultorio de Nutrición"), kStart);
        }
        f.backend.api().seedNote(cloudNote("603", "Consultorio médico"));
        NuevaNotaScreen* page = open();
        QLabel* title = labelWithText(page, QStringLiteral("ZINTRA Ruzudev - Nueva Nota Clínica"));
        QLabel* dot = nullptr;
        for (QLabel* l : page->findChildren<QLabel*>())
            if (l->toolTip() == QStringLiteral("Atención integral detectada (=2 servicios)"))
                dot = l;
        QVERIFY(title && dot);
        QVERIFY(!dot->isVisible());
        const int wholeWidth = title->width();
        search(page, QStringLiteral("601"));
        QVERIFY(page->integralAttention());
        QVERIFY(dot->isVisible());
        const int besideDot = title->width();
        QVERIFY(besideDot < wholeWidth);
        for (const QString& next : {QStringLiteral("602"), QStringLiteral("603")}) {
            f.backend.scriptOnce("GET", "/notas/*", ScriptedBehaviour::hung());
            page->matriculaField()->setText(next);
            auto running = page->buscarNotasMatricula();
            QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
            Fixture::settle();
            QVERIFY(page->isLoading());
            QVERIFY(!dot->isVisible());
            QCOMPARE(title->width(), besideDot);
            f.backend.releaseHung();
            runTask(std::move(running));
            Fixture::settle();
            const bool integral = next == QLatin1String("602");
            QCOMPARE(page->integralAttention(), integral);
            QCOMPARE(dot->isVisible(), integral);
            QCOMPARE(title->width(), integral ? besideDot : wholeWidth);
        }
        // Cleared, the page has no one on screen: no marker and no place kept for it.
        search(page, QStringLiteral("602"));
        QVERIFY(dot->isVisible());
        search(page, QString());
        QVERIFY(!dot->isVisible());
        QCOMPARE(title->width(), wholeWidth);
    }

    // Appointments that come after the search has decided are shown with the page's column
    // held: what is above them is not laid out there and then, squeezed into the column's
    // height of before, but with the column, once it has grown.
    void appointmentsShownLaterLeaveTheComposerAlone() {
        for (const char* m : {"701", "702"}) {
            f.backend.api().seedNote(cloudNote(m, "Consultorio médico"));
            for (const char* motivo : {"Revisión", "Control", "Seguimiento"})
                f.backend.api().seedCita(SJson{{"matricula", m},
                                               {"inicio", "2025-03-10T09:00:00Z"},
                                               {"motivo", motivo}});
        }
        NuevaNotaScreen* page = open();
        search(page, QStringLiteral("701"));
        QWidget* composer = page->composer();
        const QSize settled = composer->size();
        f.backend.scriptOnce("GET", "/citas/por-matricula/*", ScriptedBehaviour::hung());
        search(page, QStringLiteral("702"));
        QCOMPARE(page->cloudNotes().size(), 1);
        QVERIFY(page->citasSection()->isLoading());
        QCOMPARE(composer->size(), settled);
        // The composer's size as each change of the section has just been shown.
        QList<QSize> whenShown;
        connect(page->citasSection(), &CitasCloudSection::changed, this,
                [&] { whenShown << composer->size(); });
        f.backend.releaseHung();
        QVERIFY(waitUntil([&] {
            return page->citasSection()->read() && !page->citasSection()->isLoading();
        }));
        Fixture::settle();
        QCOMPARE(page->citasSection()->citas().size(), 3);
        QVERIFY(visibleTexts(page->citasSection()).contains(QStringLiteral("Seguimiento")));
        QVERIFY(!whenShown.isEmpty());
        for (const QSize& size : std::as_const(whenShown))
            QCOMPARE(size, settled);
        QCOMPARE(composer->size(), settled);
    }

    void overlappingSearchesKeepTheLatest() {
        f.backend.api().seedNote(cloudNote("111", "Primera"));
        f.backend.api().seedNote(cloudNote("222", "Segunda"));
        f.backend.scriptOnce("GET", "/notas/111", ScriptedBehaviour::hung());
        NuevaNotaScreen* page = open();
        page->matriculaField()->setText(QStringLiteral("111"));
        page->buscarNotasMatricula();
        QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
        QVERIFY(page->isLoading());
        search(page, QStringLiteral("222"));
        // The latest ended: its results stand and the page is no longer busy.
        QVERIFY(!page->isLoading());
        QCOMPARE(page->cloudNotes().size(), 1);
        QCOMPARE(dept(page->cloudNotes()[0]), QStringLiteral("Segunda"));
        f.backend.releaseHung();
        QVERIFY(waitUntil([&] { return count(f, "GET", "/notas/111") == 1 && f.backend.hungCount() == 0; }));
        Fixture::settle();
        QTest::qWait(100);
        Fixture::settle();
        QCOMPARE(dept(page->cloudNotes()[0]), QStringLiteral("Segunda"));
        QVERIFY(!page->isLoading());
        // The appointments the dropped search asked for are not shown either.
        QCOMPARE(count(f, "GET", "/citas/por-matricula/111"), std::size_t(1));
        QCOMPARE(page->citasSection()->matricula(), QStringLiteral("222"));
    }

    // A matrícula typed names the student before the search ends: the appointments are asked
    // for with the card and the notes, not after them, and shown once the search has ended.
    void aTypedMatriculaAsksForTheAppointmentsAtOnce() {
        f.backend.api().seedNote(cloudNote("5001", "Consultorio médico"));
        f.backend.api().seedCita(SJson{{"matricula", "5001"},
                                       {"inicio", "2025-03-10T09:00:00Z"},
                                       {"motivo", "Revisión"}});
        f.backend.scriptOnce("GET", "/notas/5001", ScriptedBehaviour::hung());
        NuevaNotaScreen* page = open();
        page->matriculaField()->setText(QStringLiteral("5001"));
        auto running = page->buscarNotasMatricula();
        QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
        QVERIFY(waitUntil([&] { return count(f, "GET", "/citas/por-matricula/5001") == 1; }));
        Fixture::settle();
        // Read, not shown: the search has not decided yet.
        QVERIFY(page->isLoading());
        QVERIFY(!page->citasSection()->read());
        f.backend.releaseHung();
        runTask(std::move(running));
        QVERIFY(waitUntil([&] {
            return page->citasSection()->read() && !page->citasSection()->isLoading();
        }));
        Fixture::settle();
        QCOMPARE(page->citasSection()->matricula(), QStringLiteral("5001"));
        QCOMPARE(page->citasSection()->citas().size(), 1);
        QVERIFY(visibleTexts(page->citasSection()).contains(QStringLiteral("Revisión")));
        QCOMPARE(count(f, "GET", "/citas/por-matricula/5001"), std::size_t(1));
        QCOMPARE(page->cloudNotes().size(), 1);
    }

    // Assistive tools read the cards in the order they are shown: cloud card, composer, local
    // card, appointments; also once a search has made the cards anew.
    void readingOrderFollowsTheScreen() {
        NuevaNotaScreen* page = open();
        auto check = [&] {
            const QStringList order = screentest::readingOrder(page);
            const qsizetype cloud = order.indexOf(QStringLiteral("Expediente y notas (NUBE)"));
            const qsizetype composer = order.indexOf(QStringLiteral("Guardar nota"));
            const qsizetype local = order.indexOf(QStringLiteral("Respaldo LOCAL"));
            QVERIFY2(cloud >= 0 && composer >= 0 && local >= 0, qPrintable(order.join(" | ")));
            QVERIFY2(cloud < composer, qPrintable(order.join(" | ")));
            QVERIFY2(composer < local, qPrintable(order.join(" | ")));
        };
        check();
        search(page, QStringLiteral("2021001"));
        check();
    }

    void backendDownStillShowsTheLocalCard() {
        addLocalCard(localCard(QStringLiteral("2021001"), QStringLiteral("Sin Red")));
        addLocalNote(QStringLiteral("2021001"), QStringLiteral("Consultorio médico"), kStart);
        f.backend.api().seedNote(cloudNote("2021001", "Consultorio médico", "Nota de la nube"));
        const QString backendUrl = qs(f.backend.baseUrl());
        f.useBackend(QStringLiteral("http://127.0.0.1:9"));
        NuevaNotaScreen* page = open();
        search(page, QStringLiteral("2021001"));
        QVERIFY(!page->error());
        QCOMPARE(page->cloudNotes().size(), 0);
        QVERIFY(page->localRecord());
        QCOMPARE(page->localNotes().size(), 1);
        QVERIFY(cardTexts(page, QStringLiteral("Respaldo LOCAL"))
                    .contains(QStringLiteral("Nombre: Sin Red")));
        // A read that got no answer is not an empty list: the cloud card says so and offers
        // to try again.
        QCOMPARE(page->cloudNotesRead()->kind, ReadOutcome::Kind::Unreachable);
        QStringList cloud = cardTexts(page, QStringLiteral("Expediente y notas (NUBE)"));
        QVERIFY2(!cloud.contains(QStringLiteral("Sin notas en nube para esta matrícula.")),
                 qPrintable(cloud.join(" | ")));
        QVERIFY(!cloud.contains(QStringLiteral("Notas en nube · 0")));
        QVERIFY(cloud.contains(QStringLiteral("Notas en nube · no disponibles")));
        QVERIFY(cloud.contains(QStringLiteral("No se pudo conectar con el servidor")));
        // The card could not be read either: one error says so for both.
        QVERIFY(cloud.contains(
            QStringLiteral("El carnet y las notas en la nube no se pudieron leer.")));
        QCOMPARE(cloud.count(QStringLiteral("No se pudo conectar con el servidor")), 1);
        ErrorState* state = nullptr;
        for (SectionCard* card : page->findChildren<SectionCard*>())
            if (card->title() == QStringLiteral("Expediente y notas (NUBE)") &&
                card->isVisibleTo(page))
                for (ErrorState* e : card->findChildren<ErrorState*>())
                    if (e->isVisibleTo(page))
                        state = e;
        QVERIFY(state);
        f.useBackend(backendUrl);
        state->retryButton()->click();
        QVERIFY(waitUntil([&] { return page->cloudNotes().size() == 1 && !page->isLoading(); }));
        Fixture::settle();
        cloud = cardTexts(page, QStringLiteral("Expediente y notas (NUBE)"));
        QVERIFY(cloud.contains(QStringLiteral("Notas en nube · 1")));
        QVERIFY(!cloud.contains(QStringLiteral("No se pudo conectar con el servidor")));

        // Read again within the cache's lifetime, the list comes from the cache and says so.
        search(page, QStringLiteral("2021001"));
        QCOMPARE(page->cloudNotesRead()->kind, ReadOutcome::Kind::Cached);
        cloud = cardTexts(page, QStringLiteral("Expediente y notas (NUBE)"));
        QVERIFY2(cloud.contains(QStringLiteral("Notas en nube · 1 (en caché)")),
                 qPrintable(cloud.join(" | ")));
        QVERIFY(cloud.contains(
            QStringLiteral("Datos en caché: pueden no incluir los cambios más recientes.")));
    }

    // The status of a refused read is named; it is not shown as "no notes" either.
    void refusedNotesReadIsAnErrorState() {
        f.backend.scriptAlways("GET", "/notas/2021001", ScriptedBehaviour::respond(500, "{}"));
        NuevaNotaScreen* page = open();
        search(page, QStringLiteral("2021001"));
        QCOMPARE(page->cloudNotesRead()->kind, ReadOutcome::Kind::Failed);
        const QStringList cloud = cardTexts(page, QStringLiteral("Expediente y notas (NUBE)"));
        QVERIFY(!cloud.contains(QStringLiteral("Sin notas en nube para esta matrícula.")));
        QVERIFY(cloud.contains(QStringLiteral("El servidor respondió 500")));
        QVERIFY(cloud.contains(QStringLiteral("Las notas en la nube no se pudieron leer.")));
    }

    // A local read that fails is said on the local card, in Spanish and with "Reintentar";
    // the cloud's card of the student searched is shown all the same, and nothing of the
    // student of the search before stays on the page.
    void failingLocalQueryIsSaidOnTheLocalCard() {
        addLocalCard(localCard(QStringLiteral("2021001"), QStringLiteral("Se Queda")));
        f.backend.api().seedCard(cloudCard("2021002", "Lía Nube"));
        NuevaNotaScreen* page = open();
        search(page, QStringLiteral("2021001"));
        QVERIFY(page->localRecord());
        f.db->failNext(DbStatement::Select, f.db->healthRecords, 1,
                       QStringLiteral("database disk image is malformed")); // the card looked up
        search(page, QStringLiteral("2021002"));
        QVERIFY(!page->isLoading());
        QVERIFY(page->localReadError());
        QVERIFY(!page->localRecord());
        QCOMPARE(page->studentMatricula(), QStringLiteral("2021002"));
        const QStringList local = cardTexts(page, QStringLiteral("Respaldo LOCAL"));
        QVERIFY(local.contains(QStringLiteral("No se pudo leer la base de datos local")));
        QVERIFY2(local.join(' ').contains(QStringLiteral("está dañado")),
                 qPrintable(local.join(" / ")));
        QVERIFY(!local.contains(QStringLiteral("Nombre: Se Queda")));
        QVERIFY(cardTexts(page, QStringLiteral("Expediente y notas (NUBE)"))
                    .contains(QStringLiteral("Nombre: Lía Nube")));
        // "Reintentar" searches again; the file answers this time.
        f.db->clearFaults();
        QAbstractButton* retry = nullptr;
        for (SectionCard* card : page->findChildren<SectionCard*>())
            if (card->title() == QStringLiteral("Respaldo LOCAL") && card->isVisibleTo(page))
                retry = screentest::button(card, QStringLiteral("Reintentar"));
        QVERIFY(retry);
        retry->click();
        QVERIFY(waitUntil([&] { return !page->localReadError() && !page->isLoading(); }));
    }

    void studentDataShowsAsPlainText() {
        addLocalCard(localCard(QStringLiteral("2021001"), QStringLiteral("<b>Ana</b>")));
        SJson card = cloudCard("2021001", "<i>Nube</i>");
        card["id"] = "carnet:H1";
        f.backend.api().seedCard(card);
        NuevaNotaScreen* page = open();
        search(page, QStringLiteral("2021001"));
        page->qrField()->setText(QStringLiteral("H1"));
        runTask(page->buscarCarnetId());
        Fixture::settle();
        bool local = false;
        bool cloud = false;
        for (QLabel* l : page->findChildren<QLabel*>()) {
            if (l->text() == QStringLiteral("Nombre: <b>Ana</b>")) {
                local = true;
                QCOMPARE(l->textFormat(), Qt::PlainText);
            }
            if (l->text() == QStringLiteral("Nombre: <i>Nube</i>")) {
                cloud = true;
                QCOMPARE(l->textFormat(), Qt::PlainText);
            }
        }
        QVERIFY(local);
        QVERIFY(cloud);
    }

    void noteListsShowFiveThenAll() {
        for (int i = 0; i < 8; ++i)
            addLocalNote(QStringLiteral("777"), QStringLiteral("Dep %1").arg(i),
                         kStart.addDays(-i));
        for (int i = 0; i < 3; ++i)
            f.backend.api().seedNote(cloudNote("777", "Nube " + std::to_string(i)));
        NuevaNotaScreen* page = open();
        search(page, QStringLiteral("777"));
        QList<NoteTileHeader*> local = tiles(page, QStringLiteral("Respaldo LOCAL"));
        QCOMPARE(local.size(), 5);
        QCOMPARE(local[0]->title(), QStringLiteral("Dep 0")); // newest first
        QCOMPARE(tiles(page, QStringLiteral("Expediente y notas (NUBE)")).size(), 3);
        QVERIFY(screentest::button(page, QStringLiteral("Ver todas (3)")));
        QAbstractButton* all = screentest::button(page, QStringLiteral("Ver todas (8)"));
        QVERIFY(all);
        QLabel* nameLine = nullptr;
        for (SectionCard* card : page->findChildren<SectionCard*>())
            if (card->title() == QStringLiteral("Respaldo LOCAL") && card->isVisibleTo(page))
                for (QLabel* l : card->findChildren<QLabel*>())
                    if (l->text().startsWith(QStringLiteral("Notas locales")))
                        nameLine = l;
        QVERIFY(nameLine);
        const QPointer<QLabel> kept(nameLine);
        all->setFocus();
        all->click();
        QVERIFY(waitUntil([&] { return tiles(page, QStringLiteral("Respaldo LOCAL")).size() == 8; }));
        QAbstractButton* recent = nullptr;
        QVERIFY(waitUntil([&] {
            return (recent = screentest::button(page, QStringLiteral("Ver últimas 5"))) != nullptr;
        }));
        // The list is refilled where it is: the card's other lines stay, and the button that
        // was pressed says the other choice, with the focus still on it.
        Fixture::settle();
        QVERIFY(kept);
        QCOMPARE(recent, all);
        QVERIFY(recent->hasFocus());
        QVERIFY(!screentest::button(page, QStringLiteral("Ver todas (8)")));
        // A new search keeps the choice.
        search(page, QStringLiteral("777"));
        QCOMPARE(tiles(page, QStringLiteral("Respaldo LOCAL")).size(), 8);
        screentest::button(page, QStringLiteral("Ver últimas 5"))->click();
        QVERIFY(waitUntil([&] { return tiles(page, QStringLiteral("Respaldo LOCAL")).size() == 5; }));
    }

    // Another student found is shown in the widgets the cards hold: every line and count
    // names the new student, the note lists show the new notes (none left open), and nothing
    // of the student before is on screen or read out. A view of another shape is made anew.
    void anotherStudentIsShownInTheSameWidgets() {
        const QString cloudTitle = QStringLiteral("Expediente y notas (NUBE)");
        const QString localTitle = QStringLiteral("Respaldo LOCAL");
        for (const auto& [m, nombre] :
             {std::pair{"2021001", "Tavio Runel"}, std::pair{"2021002", "Irene Solís"}}) {
            f.backend.api().seedCard(cloudCard(m, nombre));
            f.backend.api().seedNote(cloudNote(m, std::string("Nube de ") + m));
            addLocalCard(localCard(QString::fromLatin1(m), QString::fromUtf8(nombre)));
            addLocalNote(QString::fromLatin1(m), QStringLiteral("Local de ") + QLatin1String(m),
                         kStart.addDays(-1));
        }
        addLocalCard(localCard(QStringLiteral("2021003"), QStringLiteral("Sin Nube")));
        NuevaNotaScreen* page = open();
        // The label of the card titled `title` that reads `name`.
        const auto line = [page](const QString& title, const QString& name) -> QLabel* {
            for (SectionCard* card : page->findChildren<SectionCard*>())
                if (card->title() == title && card->isVisibleTo(page))
                    for (QLabel* l : card->findChildren<QLabel*>())
                        if (l->isVisibleTo(card) && l->accessibleName() == name)
                            return l;
            return nullptr;
        };
        search(page, QStringLiteral("2021001"));
        const QPointer<QLabel> cloudName = line(cloudTitle, QStringLiteral("Nombre: Tavio Runel"));
        const QPointer<QLabel> localMail = line(localTitle, QStringLiteral("Correo: 2021001@x.mx"));
        QVERIFY(cloudName && localMail);
        QList<NoteTileHeader*> cloudTiles = tiles(page, cloudTitle);
        QCOMPARE(cloudTiles.size(), 1);
        cloudTiles[0]->click();
        QVERIFY(visibleTexts(page).contains(QStringLiteral("Texto")));

        search(page, QStringLiteral("2021002"));
        QCOMPARE(line(cloudTitle, QStringLiteral("Nombre: Irene Solís")), cloudName.data());
        QCOMPARE(cloudName->text(), QStringLiteral("Nombre: Irene Solís"));
        // An address still breaks after its separators; it is read out whole.
        QCOMPARE(line(localTitle, QStringLiteral("Correo: 2021002@x.mx")), localMail.data());
        QCOMPARE(localMail->text(), breakableText(QStringLiteral("Correo: 2021002@x.mx")));
        cloudTiles = tiles(page, cloudTitle);
        QCOMPARE(cloudTiles.size(), 1);
        QCOMPARE(cloudTiles[0]->title(), QStringLiteral("Nube de 2021002"));
        QVERIFY(!qobject_cast<NoteTile*>(cloudTiles[0]->parentWidget())->isExpanded());
        QCOMPARE(tiles(page, localTitle).value(0)->title(), QStringLiteral("Local de 2021002"));
        for (const QString& text : visibleTexts(page) + screentest::readingOrder(page->window()))
            QVERIFY2(!text.contains(QStringLiteral("Tavio")) &&
                         !text.contains(QStringLiteral("2021001")) && text != QStringLiteral("Texto"),
                     qPrintable(text));

        // No cloud card and no notes: made anew, and right.
        search(page, QStringLiteral("2021003"));
        QStringList cloud = cardTexts(page, cloudTitle);
        QVERIFY(cloud.contains(QStringLiteral("No hay carnet en la nube para esta matrícula.")));
        QVERIFY(cloud.contains(QStringLiteral("Notas en nube · 0")));
        QVERIFY(!cloud.contains(QStringLiteral("Nombre: Irene Solís")));
        QVERIFY(cardTexts(page, localTitle).contains(QStringLiteral("Nombre: Sin Nube")));
        QVERIFY(tiles(page, cloudTitle).isEmpty());

        // From the cache now, which the card says.
        search(page, QStringLiteral("2021001"));
        cloud = cardTexts(page, cloudTitle);
        QVERIFY(cloud.contains(QStringLiteral("Nombre: Tavio Runel")));
        QVERIFY(cloud.contains(QStringLiteral("Notas en nube · 1 (en caché)")));
        QCOMPARE(tiles(page, cloudTitle).value(0)->title(), QStringLiteral("Nube de 2021001"));
        QCOMPARE(tiles(page, localTitle).value(0)->title(), QStringLiteral("Local de 2021001"));

        // A student read fresh after one from the cache is shown in the same widgets, and
        // nothing says the cache; a student from the cache again says it again.
        const QString cacheLine =
            QStringLiteral("Datos en caché: pueden no incluir los cambios más recientes.");
        QVERIFY(cloud.contains(cacheLine));
        const QPointer<QLabel> cachedName = line(cloudTitle, QStringLiteral("Nombre: Tavio Runel"));
        QVERIFY(cachedName);
        runTask(CacheService::invalidateNotas(QStringLiteral("2021002")));
        search(page, QStringLiteral("2021002"));
        QCOMPARE(page->cloudNotesRead()->kind, ReadOutcome::Kind::Fresh);
        QCOMPARE(line(cloudTitle, QStringLiteral("Nombre: Irene Solís")), cachedName.data());
        cloud = cardTexts(page, cloudTitle);
        QVERIFY2(cloud.contains(QStringLiteral("Notas en nube · 1")), qPrintable(cloud.join(" | ")));
        for (const QString& text : cloud + screentest::readingOrder(page->window()))
            QVERIFY2(text != cacheLine && !text.contains(QStringLiteral("(en caché)")),
                     qPrintable(text));
        QCOMPARE(tiles(page, cloudTitle).value(0)->title(), QStringLiteral("Nube de 2021002"));
        search(page, QStringLiteral("2021001"));
        QCOMPARE(line(cloudTitle, QStringLiteral("Nombre: Tavio Runel")), cachedName.data());
        cloud = cardTexts(page, cloudTitle);
        QVERIFY(cloud.contains(QStringLiteral("Notas en nube · 1 (en caché)")));
        QVERIFY(cloud.contains(cacheLine));
        QVERIFY(screentest::readingOrder(page->window()).contains(cacheLine));
    }

    // While a search reads another student the cards say so at the height they had (what is
    // under them stays in place) and show nothing of the student before; the result takes the
    // height it needs. The widgets that say so serve the next search too, saying the same.
    void theSearchingStateKeepsThePlaceOfTheCards() {
        f.backend.api().seedCard(cloudCard("2021001", "Tavio Runel"));
        for (int i = 0; i < 3; ++i)
            f.backend.api().seedNote(cloudNote("2021001", "Consultorio médico"));
        addLocalCard(localCard(QStringLiteral("2021001"), QStringLiteral("Tavio Runel")));
        addLocalNote(QStringLiteral("2021001"), QStringLiteral("Consultorio médico"), kStart);
        addLocalCard(localCard(QStringLiteral("2021003"), QStringLiteral("Sin Nube")));
        addLocalCard(localCard(QStringLiteral("2021004"), QStringLiteral("Otro Sin Nube")));
        NuevaNotaScreen* page = open();
        QWidget* composer = page->composer();
        const auto top = [page](const QWidget* w) { return w->mapTo(page, QPoint(0, 0)).y(); };
        search(page, QStringLiteral("2021001"));
        const int composerTop = top(composer);
        const int citasTop = top(page->citasSection());

        // Two students without a cloud card in a row: the second is shown in the first one's
        // widgets, and what says the search reads still says so at the search after.
        for (const QString& next : {QStringLiteral("2021003"), QStringLiteral("2021004"),
                                    QStringLiteral("2021001")}) {
            // Read from the backend, not the cache: the search stays on its reading.
            runTask(CacheService::invalidateNotas(next));
            f.backend.scriptOnce("GET", "/notas/*", ScriptedBehaviour::hung());
            page->matriculaField()->setText(next);
            auto running = page->buscarNotasMatricula();
            QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
            Fixture::settle();
            for (const QString& title :
                 {QStringLiteral("Expediente y notas (NUBE)"), QStringLiteral("Respaldo LOCAL")})
                QCOMPARE(cardTexts(page, title),
                         (QStringList{title, QStringLiteral("Buscando al estudiante…")}));
            for (const QString& text : visibleTexts(page) + screentest::readingOrder(page->window()))
                QVERIFY2(!text.contains(QStringLiteral("Tavio")) &&
                             !text.contains(QStringLiteral("Sin Nube")) &&
                             !text.contains(QStringLiteral("No hay carnet")),
                         qPrintable(text));
            if (next == QLatin1String("2021003")) {
                QCOMPARE(top(composer), composerTop);
                QCOMPARE(top(page->citasSection()), citasTop);
            }
            f.backend.releaseHung();
            runTask(std::move(running));
            Fixture::settle();
            if (next != QLatin1String("2021001")) {
                // No cloud card and no notes: a shorter card, and what is under it goes up.
                QVERIFY(cardTexts(page, QStringLiteral("Expediente y notas (NUBE)"))
                            .contains(QStringLiteral("No hay carnet en la nube para esta matrícula.")));
                QVERIFY(top(composer) < composerTop);
            } else {
                QVERIFY(cardTexts(page, QStringLiteral("Expediente y notas (NUBE)"))
                            .contains(QStringLiteral("Nombre: Tavio Runel")));
                QCOMPARE(tiles(page, QStringLiteral("Expediente y notas (NUBE)")).size(), 3);
                QVERIFY(top(composer) >= composerTop);
            }
            QVERIFY(!visibleTexts(page).contains(QStringLiteral("Buscando al estudiante…")));
        }
    }

    void theChosenLineLeavesTheSearchRowUnpainted() {
        for (const std::string m : {"2021001", "2021002"}) {
            f.backend.api().seedCard(cloudCard(m, "Tavio Runel"));
            f.backend.api().seedNote(cloudNote(m, "Consultorio médico"));
        }
        NuevaNotaScreen* page = open();
        search(page, QStringLiteral("2021002"));
        QLabel* line = labelWithText(
            page, QStringLiteral("Estudiante elegido: Tavio Runel · Matrícula 2021002"));
        QVERIFY(line && line->isVisibleTo(page));
        // The field emptied: no one is chosen, and the line under the field goes.
        QLineEdit* field = page->matriculaField();
        field->clear();
        Fixture::settle();
        QVERIFY(!line->isVisibleTo(page));
        // Typed into without its caret, whose blinking would paint it on a clock of its own.
        field->clearFocus();
        QTest::keyClicks(field, QStringLiteral("2021001"));
        Fixture::settle();
        QWidget* editar = screentest::button(page, QStringLiteral("Editar carnet"));
        QVERIFY(editar);
        auto* fieldPaints = new testsupport::PaintLog(field);
        auto* editarPaints = new testsupport::PaintLog(editar);
        // The search the debounce starts names the student in the line, which comes back under
        // the row and makes its card taller: the field and the buttons over the line stay as
        // they were painted (only "Buscar notas", disabled while it searched, is painted again).
        f.clock.advance(2s);
        QVERIFY(waitUntil([&] { return page->student() && !page->isLoading(); }));
        Fixture::settle();
        QVERIFY(line->isVisibleTo(page));
        QCOMPARE(line->text().remove(QChar(0x200B)),
                 QStringLiteral("Estudiante elegido: Tavio Runel · Matrícula 2021001"));
        // (Of what was there, the one row of pixels along the old bottom of the card's content
        // is painted again with what the content uncovers under it.)
        for (auto* paints : {fieldPaints, editarPaints}) {
            const QRect painted = paints->painted.boundingRect();
            QVERIFY2(painted.height() <= 1, qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                           .arg(painted.x())
                                                           .arg(painted.y())
                                                           .arg(painted.width())
                                                           .arg(painted.height())));
        }
    }

    void tileActions() {
        addLocalNote(QStringLiteral("888"), QStringLiteral("Consultorio médico"), kStart,
                     QStringLiteral("Cuerpo <b>local</b>"));
        f.backend.api().seedNote(cloudNote("888", "Consultorio médico", "Cuerpo nube"));
        NuevaNotaScreen* page = open();
        search(page, QStringLiteral("888"));
        auto snacks = f.recordSnacks();

        NoteTileHeader* cloud = tiles(page, QStringLiteral("Expediente y notas (NUBE)")).first();
        cloud->click();
        QAbstractButton* noEditable = screentest::button(page, QStringLiteral("No editable"));
        QVERIFY(noEditable);
        noEditable->click();
        QVERIFY(waitUntil([&] {
            return snacks->contains(QStringLiteral("Edición en nube deshabilitada. Solo edición local."));
        }));

        NoteTileHeader* local = tiles(page, QStringLiteral("Respaldo LOCAL")).first();
        local->click();
        QVERIFY(visibleTexts(page).contains(QStringLiteral("Cuerpo <b>local</b>")));
        // The editor plugs in; until then "Editar" opens a page saying it is not available.
        QList<Note> edited;
        page->setLocalNoteEditor([&](const Note& n) { edited << n; });
        for (QAbstractButton* b : screentest::buttons(page, QStringLiteral("Editar")))
            if (b->isVisibleTo(page))
                b->click();
        QCOMPARE(edited.size(), 1);
        QCOMPARE(edited[0].cuerpo, QStringLiteral("Cuerpo <b>local</b>"));
    }

    void editarCarnetNeedsAMatricula() {
        NuevaNotaScreen* page = open();
        auto snacks = f.recordSnacks();
        screentest::button(page, QStringLiteral("Editar carnet"))->click();
        QVERIFY(waitUntil([&] { return snacks->contains(QStringLiteral("Escribe una matrícula")); }));
        QCOMPARE(f.top(), page);
        page->matriculaField()->setText(QStringLiteral("2021001"));
        screentest::button(page, QStringLiteral("Editar carnet"))->click();
        QVERIFY(waitUntil([&] { return f.top() != page; }));
    }

    void refreshShowsItsMessage() {
        NuevaNotaScreen* page = open();
        auto snacks = f.recordSnacks();
        screentest::button(page, QStringLiteral("Refrescar notas desde servidor"))->click();
        Fixture::settle();
        QCOMPARE(count(f, "GET", "/notas/*"), std::size_t(0));
        page->matriculaField()->setText(QStringLiteral("2021001"));
        screentest::button(page, QStringLiteral("Refrescar notas desde servidor"))->click();
        QVERIFY(waitUntil([&] { return snacks->contains(QStringLiteral("✓ Notas actualizadas")); }));
        QCOMPARE(count(f, "GET", "/notas/2021001"), std::size_t(1));
    }

    // "Refrescar notas desde servidor" asks the backend, not the 15-minute cache: a note
    // another computer added is listed after it. With the backend stopped it says it could
    // not reach it and keeps the cached list, marked as such.
    void refreshReadsTheServer() {
        f.backend.api().seedNote(cloudNote("2021001", "Consultorio médico", "Primera"));
        NuevaNotaScreen* page = open();
        search(page, QStringLiteral("2021001"));
        QCOMPARE(page->cloudNotes().size(), 1);
        QCOMPARE(page->cloudNotesRead()->kind, ReadOutcome::Kind::Fresh);
        // Another computer adds a note: a search within 15 minutes is served by the cache.
        f.backend.api().seedNote(cloudNote("2021001", "Consultorio médico", "Segunda"));
        search(page, QStringLiteral("2021001"));
        QCOMPARE(page->cloudNotes().size(), 1);
        QCOMPARE(page->cloudNotesRead()->kind, ReadOutcome::Kind::Cached);

        auto snacks = f.recordSnacks();
        QAbstractButton* refresh =
            screentest::button(page, QStringLiteral("Refrescar notas desde servidor"));
        refresh->click();
        QVERIFY(
            waitUntil([&] { return snacks->contains(QStringLiteral("✓ Notas actualizadas")); }));
        QCOMPARE(page->cloudNotes().size(), 2);
        QCOMPARE(page->cloudNotesRead()->kind, ReadOutcome::Kind::Fresh);
        QVERIFY(cardTexts(page, QStringLiteral("Expediente y notas (NUBE)"))
                    .contains(QStringLiteral("Notas en nube · 2")));
        // The refreshed list replaced the cached one.
        search(page, QStringLiteral("2021001"));
        QCOMPARE(page->cloudNotesRead()->kind, ReadOutcome::Kind::Cached);
        QCOMPARE(page->cloudNotes().size(), 2);

        const int port = f.backend.port();
        f.backend.stop();
        snacks->clear();
        refresh->click();
        const QString said = QStringLiteral(
            "No se pudo conectar con el servidor: se muestran las notas guardadas en caché.");
        QVERIFY(waitUntil([&] { return snacks->contains(said); }, 20s));
        QVERIFY(!snacks->contains(QStringLiteral("✓ Notas actualizadas")));
        QCOMPARE(page->cloudNotes().size(), 2);
        QCOMPARE(page->cloudNotesRead()->kind, ReadOutcome::Kind::Cached);
        QCOMPARE(page->cloudNotesRead()->backendFailure,
                 std::optional(ReadOutcome::Kind::Unreachable));
        const QStringList cloud = cardTexts(page, QStringLiteral("Expediente y notas (NUBE)"));
        QVERIFY2(cloud.contains(QStringLiteral("Notas en nube · 2 (en caché)")),
                 qPrintable(cloud.join(" | ")));
        QVERIFY(cloud.contains(said));
        f.backend.start(port);
    }

    void returnToTheForegroundSearchesAgain() {
        NuevaNotaScreen* page = open();
        page->matriculaField()->setText(QStringLiteral("2021001"));
        page->onApplicationStateChanged(Qt::ApplicationActive);
        Fixture::settle();
        QCOMPARE(count(f, "GET", "/notas/*"), std::size_t(0));
        page->onApplicationStateChanged(Qt::ApplicationInactive);
        page->onApplicationStateChanged(Qt::ApplicationActive);
        QVERIFY(waitUntil([&] { return count(f, "GET", "/notas/2021001") == 1; }));
        QVERIFY(f.consoleHas(QStringLiteral("[REFRESH] 🔄 App volvió al foreground")));
    }

    // A long list makes tiles only for the notes near the screen; it is as tall as all of them,
    // its tiles come and go as the page scrolls, an opened tile stays opened, and Tab walks
    // the notes in their order.
    void longNoteListsMakeTilesAsTheyScrollIn() {
        constexpr int notes = 2000;
        for (int i = 0; i < notes; ++i)
            addLocalNote(QStringLiteral("999"), QStringLiteral("Dep %1").arg(i),
                         kStart.addSecs(-i));
        NuevaNotaScreen* page = open();
        search(page, QStringLiteral("999"));
        QCOMPARE(page->localNotes().size(), notes);
        QCOMPARE(tiles(page, QStringLiteral("Respaldo LOCAL")).size(), 5);
        screentest::button(page, QStringLiteral("Ver todas (2000)"))->click();
        Fixture::settle();
        NoteList* list = nullptr;
        for (NoteList* l : page->findChildren<NoteList*>())
            if (l->isVisibleTo(page) && l->tilesWanted() == notes)
                list = l;
        QVERIFY(list);
        auto* area = qobject_cast<QScrollArea*>(list->parentWidget());
        for (QWidget* w = list->parentWidget(); w && !area; w = w->parentWidget())
            area = qobject_cast<QScrollArea*>(w);
        QVERIFY(area);
        auto* first = qobject_cast<NoteTile*>(list->tileAt(0));
        QVERIFY(first);
        QCOMPARE(first->header()->title(), QStringLiteral("Dep 0"));
        QVERIFY(list->tilesBuilt() < 200);
        QVERIFY(list->height() >= notes * first->height());

        // Opened, then scrolled far away: it stays as it is.
        first->header()->click();
        QVERIFY(first->isExpanded());
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(bar->maximum());
        Fixture::settle();
        auto* last = qobject_cast<NoteTile*>(list->tileAt(notes - 1));
        QVERIFY(last);
        QCOMPARE(last->header()->title(), QStringLiteral("Dep 1999"));
        QVERIFY(last->isVisible());
        QCOMPARE(list->tileAt(0), first);
        QVERIFY(first->isExpanded());
        QVERIFY(!list->tileAt(notes / 2));
        QVERIFY(list->tilesBuilt() < 200);

        // In the middle of the list, Tab goes from one note to the next.
        bar->setValue(list->mapTo(area->widget(), QPoint(0, list->rowTop(1000))).y());
        Fixture::settle();
        auto* middle = qobject_cast<NoteTile*>(list->tileAt(1000));
        QVERIFY(middle);
        middle->header()->setFocus();
        QVERIFY(middle->header()->hasFocus());
        QTest::keyClick(middle->header(), Qt::Key_Tab);
        Fixture::settle();
        auto* next = qobject_cast<NoteTile*>(list->tileAt(1001));
        QVERIFY(next);
        QVERIFY(next->header()->hasFocus());
        QCOMPARE(next->header()->title(), QStringLiteral("Dep 1001"));
    }

private:
    bool consoleHasLine(const QString& line) const {
        return f.console.contains(line);
    }
};

QTEST_MAIN(TestNuevaNotaScreen)
#include "test_nueva_nota_screen.moc"
