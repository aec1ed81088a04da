// Who a search of the notes workspace stands for, decided without widgets: the candidates a
// name (or part of one) finds among the local and the cloud cards, and whether one of them is
// used or the clinician is asked.
#include "data/db_companions.h"
#include "screens/notes/student_search.h"

#include <QTest>

using Resolution = StudentSearch::Resolution;

namespace {
// "matrícula|name" per card.
QList<HealthRecord> localCards(const QStringList& cards) {
    QList<HealthRecord> out;
    for (const QString& c : cards) {
        const QStringList parts = c.split(QLatin1Char('|'));
        HealthRecord r;
        r.matricula = parts[0];
        r.nombreCompleto = parts[1];
        out << r;
    }
    return out;
}

QList<CarnetData> cloudCards(const QStringList& cards) {
    QList<CarnetData> out;
    for (const QString& c : cards) {
        const QStringList parts = c.split(QLatin1Char('|'));
        CarnetData card;
        card["matricula"] = parts[0].toStdString();
        card["nombreCompleto"] = parts[1].toStdString();
        out << card;
    }
    return out;
}
} // namespace

class TestStudentSearch : public QObject {
    Q_OBJECT
private slots:
    void decides_data() {
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QStringList>("cloud");
        QTest::addColumn<bool>("cloudAnswered");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<QString>("student");    // the matrícula used, for Student
        QTest::addColumn<QStringList>("listed"); // the matrículas offered, for Choose
        const auto row = [](const char* what, QStringList local, QStringList cloud, bool answered,
                            const char* query, Resolution resolution, const char* student,
                            QStringList listed) {
            QTest::newRow(what) << local << cloud << answered << QString::fromUtf8(query)
                                << int(resolution) << QString::fromUtf8(student) << listed;
        };
        row("cloud unreachable with one local namesake: asked", {"2021099|Tavio Runel"}, {}, false,
            "Tavio Runel", Resolution::Choose, "", {"2021099"});
        row("two cloud namesakes and one local: asked", {"2021099|Tavio Runel"},
            {"2021001|Tavio Runel", "2021099|Tavio Runel"}, true, "Tavio Runel", Resolution::Choose,
            "", {"2021099", "2021001"});
        row("part of a name, one student: found", {}, {"2021001|Tavio Runel"}, true, "runel",
            Resolution::Student, "2021001", {});
        row("part of a name, two students: asked", {"2021005|Tavio Sotil"}, {"2021001|Tavio Runel"},
            true, "TAVIO", Resolution::Choose, "", {"2021005", "2021001"});
        row("part beside a whole match: asked", {"2021077|Tavio Runel Quiroga"},
            {"2021001|Tavio Runel"}, true, "Tavio Runel", Resolution::Choose, "",
            {"2021077", "2021001"});
        row("accents, case and blanks folded", {"3030303|Ánxel Bórea Sotil"}, {}, true,
            "  anxel   BOREA ", Resolution::Student, "3030303", {});
        row("ñ is a letter of its own", {"3030304|Lía Peña"}, {}, true, "Pena", Resolution::NoMatch,
            "", {});
        row("one student, a local and a cloud card", {"2021001 |Tavio Runel"},
            {"2021001|Tavio Runel"}, true, "Tavio Runel", Resolution::Student, "2021001", {});
        row("no match", {"3030303|Lía Mar"}, {"2021001|Tavio Runel"}, true, "Nadie",
            Resolution::NoMatch, "", {});
        row("no match, cloud unreachable", {"3030303|Lía Mar"}, {}, false, "Nadie",
            Resolution::Unreadable, "", {});
        row("a card without matrícula is no candidate", {" |Tavio Runel"}, {"|Tavio Runel"}, true,
            "Tavio", Resolution::NoMatch, "", {});
    }
    void decides() {
        QFETCH(QStringList, local);
        QFETCH(QStringList, cloud);
        QFETCH(bool, cloudAnswered);
        QFETCH(QString, query);
        QFETCH(int, resolution);
        QFETCH(QString, student);
        QFETCH(QStringList, listed);
        const QList<StudentSearch::Candidate> candidates =
            StudentSearch::candidatesFor(query, localCards(local), cloudCards(cloud));
        const StudentSearch::Decision decision = StudentSearch::decide(candidates, cloudAnswered);
        QCOMPARE(int(decision.resolution), resolution);
        QCOMPARE(decision.chosen ? decision.chosen->matricula : QString(), student);
        if (decision.resolution == Resolution::Choose) {
            QStringList offered;
            for (const StudentSearch::Candidate& c : candidates)
                offered << c.matricula;
            QCOMPARE(offered, listed);
        }
    }

    // What the clinician is told when a text names no student.
    void hints_data() {
        QTest::addColumn<int>("resolution");
        QTest::addColumn<bool>("cloudAnswered");
        QTest::addColumn<QString>("hint");
        QTest::newRow("no match")
            << int(Resolution::NoMatch) << true
            << QStringLiteral(
                   "Ningún carnet coincide con «Tavio». Busca por matrícula o con otro nombre.");
        QTest::newRow("several")
            << int(Resolution::Choose) << true
            << QStringLiteral(
                   "Varios estudiantes coinciden con «Tavio»: elige a uno en la lista de la "
                   "búsqueda.");
        QTest::newRow("listed, cloud unreachable")
            << int(Resolution::Choose) << false
            << QStringLiteral("No se pudo buscar «Tavio» en la nube: elige al estudiante en la "
                              "lista de la búsqueda o busca por matrícula.");
        QTest::newRow("nothing, cloud unreachable")
            << int(Resolution::Unreadable) << false
            << QStringLiteral(
                   "No se pudo buscar «Tavio» en la nube. Reintenta o busca por matrícula.");
    }
    void hints() {
        QFETCH(int, resolution);
        QFETCH(bool, cloudAnswered);
        QFETCH(QString, hint);
        QCOMPARE(
            StudentSearch::hint(QStringLiteral("Tavio"), Resolution(resolution), cloudAnswered),
            hint);
    }

    void studentLines() {
        QCOMPARE(
            StudentSearch::studentLine({QStringLiteral("2021001"), QStringLiteral("Tavio Runel")}),
            QStringLiteral("Estudiante: Tavio Runel · Matrícula 2021001"));
        QCOMPARE(StudentSearch::studentLine({QStringLiteral("2029999"), std::nullopt}),
                 QStringLiteral("Estudiante: matrícula 2029999"));
    }
};

QTEST_MAIN(TestStudentSearch)
#include "test_student_search.moc"
