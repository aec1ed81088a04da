// Every field of the health card's one list (CardMerge::fields) in the places that show or
// edit a card: the form, filled from each of its three sources (a card stored here, the
// cloud's card, a card map handed in by the workspace) and read back as its save would write
// it; each of the form's layouts shows it in a control of its own; the workspace's cloud and
// local cards show it in a line. A row names its field: a field left out of a place fails
// that place's row, unless the place is listed below as one that leaves it out by design.

#include "data/api_test_fixture.h"
#include "data/card_merge.h"
#include "data/db.h"
#include "models/carnet_options.h"
#include "notes/workspace_fixture.h"
#include "platform/json.h"
#include "screen_test_support.h"
#include "screens/form_screen.h"
#include "shell_fixture.h"
#include "ui/expansion_tile.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>

using namespace shelltest;

namespace {
const QString kM = QStringLiteral("2031001");

// What each place leaves out, and why.
// The form never edits the attachments' list (a save keeps the list the card holds).
const QStringList kNotInTheForm{QStringLiteral("expedienteAdjuntos")};
// The form keeps the file's notes as filled but offers no control for them.
const QStringList kNoControlWide{QStringLiteral("expedienteNotas"),
                                 QStringLiteral("expedienteAdjuntos")};
// The standard layout asks no kind of disability either.
const QStringList kNoControlStandard{QStringLiteral("expedienteNotas"),
                                     QStringLiteral("expedienteAdjuntos"),
                                     QStringLiteral("tipoDiscapacidad")};
// The cloud card lists every field but the file's notes and attachments.
const QStringList kNotOnTheCloudCard{QStringLiteral("expedienteNotas"),
                                     QStringLiteral("expedienteAdjuntos")};
// The local card is a short summary: name, e-mail, age, sex, programme, category, allergies,
// blood type and illness.
const QStringList kOnTheLocalCard{QStringLiteral("nombreCompleto"),
                                  QStringLiteral("correo"),
                                  QStringLiteral("edad"),
                                  QStringLiteral("sexo"),
                                  QStringLiteral("programa"),
                                  QStringLiteral("categoria"),
                                  QStringLiteral("alergias"),
                                  QStringLiteral("tipoSangre"),
                                  QStringLiteral("enfermedadCronica")};
const QStringList kNotOnTheLocalCard{
    QStringLiteral("discapacidad"),           QStringLiteral("tipoDiscapacidad"),
    QStringLiteral("unidadMedica"),           QStringLiteral("numeroAfiliacion"),
    QStringLiteral("usoSeguroUniversitario"), QStringLiteral("donante"),
    QStringLiteral("emergenciaTelefono"),     QStringLiteral("emergenciaContacto"),
    QStringLiteral("expedienteNotas"),        QStringLiteral("expedienteAdjuntos")};

// The options of the form's choices, by card member.
const QMap<QString, QStringList>& choiceOptions() {
    using namespace CarnetOptions;
    static const QMap<QString, QStringList> options{
        {QStringLiteral("sexo"), sexo()},
        {QStringLiteral("categoria"), categoria()},
        {QStringLiteral("programa"), programa()},
        {QStringLiteral("discapacidad"), discapacidadWide()},
        {QStringLiteral("tipoDiscapacidad"), tiposDiscapacidad()},
        {QStringLiteral("tipoSangre"), tipoSangre()},
        {QStringLiteral("unidadMedica"), unidadMedica()},
        {QStringLiteral("usoSeguroUniversitario"), usoSeguro()},
        {QStringLiteral("donante"), siNo()},
    };
    return options;
}

// A card every layout of the form shows whole: each choice one of its options, a disability
// (so its kind is asked), a donor.
OJson baseCard() {
    OJson card = apitest::sampleCard();
    card["matricula"] = apitest::ss(kM);
    card["categoria"] = "Alumno (a)";
    card["programa"] = "Economía";
    card["discapacidad"] = "SI";
    card["tipoDiscapacidad"] = apitest::ss(CarnetOptions::tiposDiscapacidad().first());
    card["tipoSangre"] = "O +";
    card["unidadMedica"] = "ISSSTE";
    card["enfermedadCronica"] = "Ninguna";
    card["numeroAfiliacion"] = "A-9";
    card["donante"] = "Sí";
    card["expedienteNotas"] = "Notas del expediente";
    return card;
}

// A value of `member` that no field of the base card holds, one the form keeps as it is: for
// a choice its last such option (the yes/no questions: "No", which every source keeps), for a
// number 47, for a text one of its own.
OJson variantOf(const CardMerge::Field& f) {
    const QString member = QString::fromLatin1(f.member);
    QStringList held;
    const OJson base = baseCard();
    for (const auto& item : base.items())
        if (item.value().is_string())
            held << Json::qt(item.value().get<std::string>());
    if (choiceOptions().contains(member)) {
        const QStringList& options = choiceOptions()[member];
        for (qsizetype i = options.size() - 1; i >= 0; --i)
            if (!held.contains(options[i]) && options[i] != CarnetOptions::otra)
                return apitest::ss(options[i]);
    }
    if (f.column->kind() == ColumnKind::Integer)
        return 47;
    return apitest::ss(QStringLiteral("Muestra ") + member);
}

QString shownText(const OJson& value) {
    return value.is_number() ? QString::number(value.get<qint64>())
                             : Json::qt(value.get<std::string>());
}

const CardMerge::Field* fieldOf(const QString& member) {
    for (const CardMerge::Field& f : CardMerge::fields())
        if (member == QLatin1String(f.member))
            return &f;
    return nullptr;
}

void addFieldRows() {
    QTest::addColumn<QString>("member");
    for (const CardMerge::Field& f : CardMerge::fields())
        QTest::newRow(f.member) << QString::fromLatin1(f.member);
}

// What each visible control of the form shows, by its accessible name.
QMap<QString, QString> shownValues(QWidget* form) {
    QMap<QString, QString> shown;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(form) || w->accessibleName().isEmpty())
            continue;
        if (auto* line = qobject_cast<QLineEdit*>(w))
            shown.insert(w->accessibleName(), line->text());
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
            shown.insert(w->accessibleName(), plain->toPlainText());
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            shown.insert(w->accessibleName(),
                         combo->currentIndex() >= 0 ? combo->currentText() : QString());
    }
    return shown;
}
} // namespace

class TestCardFieldPlaces : public QObject {
    Q_OBJECT

    Fixture f;

    enum Source { StoredHere, Cloud, HandedIn };

    int formsOpened = 0;

    // A form over `card` given to it from `source`, under a matrícula of its own, every
    // section open.
    FormScreen* openForm(int width, Source source, OJson card) {
        const QString matricula = QStringLiteral("20320%1").arg(++formsOpened, 2, 10, QChar('0'));
        card["matricula"] = apitest::ss(matricula);
        f.window->resize(width, 800);
        if (source == StoredHere) {
            HealthRecordsCompanion row = CardMerge::fieldsFrom(card, CardMerge::members());
            row.matricula = matricula;
            row.timestamp = kStart;
            row.synced = false;
            runTask(f.db->into(f.db->healthRecords).insert(row));
        } else if (source == Cloud) {
            OJson cloud = card;
            cloud["id"] = apitest::ss(QStringLiteral("carnet:") + matricula);
            f.backend.api().seedCard(cloud);
        }
        auto* form =
            new FormScreen(f.db.get(), matricula, true,
                           source == HandedIn ? std::optional<CarnetData>(card) : std::nullopt);
        f.nav()->open(form);
        Fixture::settle();
        [&] { QVERIFY(waitUntil([&] { return !form->isPrefilling(); })); }();
        for (auto* tile : form->findChildren<ExpansionTile*>())
            tile->setExpanded(true);
        Fixture::settle();
        return form;
    }
    OJson cardWith(const CardMerge::Field& field) {
        OJson card = baseCard();
        card[field.member] = variantOf(field);
        return card;
    }

private slots:
    void initTestCase() { f.startCase(); }
    void cleanupTestCase() { f.endCase(); }
    void init() {
        f.startTest();
        f.signInAs(QStringLiteral("admin"));
    }
    void cleanup() { f.endTest(); }

    // Filled from each source, the form holds the field's value as its save would write it.
    void theFormKeepsTheFieldFromEachSource_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("source");
        for (const CardMerge::Field& field : CardMerge::fields()) {
            QTest::addRow("stored here: %s", field.member)
                << QString::fromLatin1(field.member) << int(StoredHere);
            QTest::addRow("cloud: %s", field.member)
                << QString::fromLatin1(field.member) << int(Cloud);
            QTest::addRow("handed in: %s", field.member)
                << QString::fromLatin1(field.member) << int(HandedIn);
        }
    }
    void theFormKeepsTheFieldFromEachSource() {
        QFETCH(QString, member);
        QFETCH(int, source);
        if (kNotInTheForm.contains(member))
            QSKIP("the form does not edit this field");
        const CardMerge::Field* field = fieldOf(member);
        QVERIFY(field);
        FormScreen* form = openForm(1280, Source(source), cardWith(*field));
        const CarnetData held = form->formCard();
        QVERIFY2(held.contains(field->member), qPrintable(Json::dump(held)));
        QCOMPARE(held.at(field->member), variantOf(*field));
    }

    // Each layout shows the field in a control: the control shows the field's value, and
    // another value when the card holds another.
    void everyLayoutHasAControlForTheField_data() { addFieldRows(); }
    void everyLayoutHasAControlForTheField() {
        QFETCH(QString, member);
        const CardMerge::Field* field = fieldOf(member);
        QVERIFY(field);
        const QString wanted = shownText(variantOf(*field));
        for (const auto& [width, leftOut] :
             {std::pair{1280, &kNoControlWide}, std::pair{900, &kNoControlStandard}}) {
            if (leftOut->contains(member))
                continue;
            const QMap<QString, QString> before =
                shownValues(openForm(width, StoredHere, baseCard()));
            const QMap<QString, QString> after =
                shownValues(openForm(width, StoredHere, cardWith(*field)));
            QStringList showing;
            for (auto it = after.cbegin(); it != after.cend(); ++it)
                if (it.value() == wanted && before.value(it.key()) != wanted)
                    showing << it.key();
            QVERIFY2(showing.size() == 1,
                     qPrintable(QStringLiteral("%1 px: %2 shown by «%3»")
                                    .arg(width)
                                    .arg(wanted, showing.join(QStringLiteral("», «")))));
        }
    }

    // The workspace's cards show the field's value in a line of its own.
    void theWorkspaceCardsShowTheField_data() { addFieldRows(); }
    void theWorkspaceCardsShowTheField() {
        QFETCH(QString, member);
        const CardMerge::Field* field = fieldOf(member);
        QVERIFY(field);
        const OJson card = cardWith(*field);
        HealthRecordsCompanion row = CardMerge::fieldsFrom(card, CardMerge::members());
        row.matricula = kM;
        row.timestamp = kStart;
        runTask(f.db->into(f.db->healthRecords).insert(row));
        OJson cloud = card;
        cloud["id"] = apitest::ss(QStringLiteral("carnet:") + kM);
        f.backend.api().seedCard(cloud);
        notestest::Workspace w(f);
        w.open();
        w.search(kM);
        const QString wanted = QStringLiteral(": ") + shownText(variantOf(*field));
        const auto lineOf = [&](const QStringList& texts) {
            QStringList lines;
            for (const QString& text : texts)
                if (text.endsWith(wanted))
                    lines << text;
            return lines;
        };
        const QStringList cloudTexts = w.cardTexts(QStringLiteral("Expediente y notas (NUBE)"));
        const QStringList cloudLines = lineOf(cloudTexts);
        QCOMPARE(cloudLines.size(), kNotOnTheCloudCard.contains(member) ? 0 : 1);
        // A new field is on one of the two lists: whether the summary shows it is a choice.
        QVERIFY2(kOnTheLocalCard.contains(member) != kNotOnTheLocalCard.contains(member),
                 qPrintable(member + QStringLiteral(": say whether the local card shows it")));
        const QStringList localTexts = w.cardTexts(QStringLiteral("Respaldo LOCAL"));
        const QStringList localLines = lineOf(localTexts);
        QVERIFY2(localLines.size() == (kOnTheLocalCard.contains(member) ? 1 : 0),
                 qPrintable(localTexts.join(QLatin1Char('|'))));
    }

    // Every line of the cloud card shows a field the card holds: with every field filled, no
    // line is left without a value (a line naming a member the list does not have would be).
    void theCloudCardNamesOnlyFieldsOfTheList() {
        OJson cloud = baseCard();
        cloud["id"] = apitest::ss(QStringLiteral("carnet:") + kM);
        cloud["timestamp"] = "2026-03-10T09:00:00"; // its "Actualizado" line
        f.backend.api().seedCard(cloud);
        notestest::Workspace w(f);
        w.open();
        w.search(kM);
        const QStringList texts = w.cardTexts(QStringLiteral("Expediente y notas (NUBE)"));
        QVERIFY(!texts.isEmpty());
        for (const QString& text : texts)
            QVERIFY2(!text.endsWith(QStringLiteral(": N/A")), qPrintable(text));
    }
};

QTEST_MAIN(TestCardFieldPlaces)
#include "test_card_field_places.moc"
