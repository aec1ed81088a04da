// The fitting of stored choice values to the health-card form's option lists: the tolerant
// comparison, its yes/no/unknown fallbacks, and the yes/no fitting of card maps.
#include "models/carnet_options.h"

#include <QtTest>

using namespace CarnetOptions;
using Opt = std::optional<QString>;
// addColumn and QFETCH carry values through QVariant, so Opt has to be a known metatype. The
// declaration stays at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Opt)

namespace {
// Turns the short name in a row's list column into the real option list. A name without a match
// here, "sexo" included, ends at sexo(), so a new list needs its own branch before rows can use
// it.
const QStringList& listNamed(const QString& name) {
    if (name == QLatin1String("sangre"))
        return tipoSangre();
    if (name == QLatin1String("discapacidad"))
        return discapacidadWide();
    if (name == QLatin1String("donante"))
        return siNo();
    if (name == QLatin1String("programa"))
        return programa();
    if (name == QLatin1String("unidad"))
        return unidadMedica();
    if (name == QLatin1String("uso"))
        return usoSeguro();
    if (name == QLatin1String("categoria"))
        return categoria();
    return sexo();
}
} // namespace

class TestCarnetOptions : public QObject {
    Q_OBJECT
private slots:
    void optionLists() {
        QCOMPARE(programa().size(), 10);
        QVERIFY(programa().contains(QStringLiteral("Odontologia")));
        // Built from code points to pin the ending as the single character U+2026; three full
        // stops would not compare equal.
        QCOMPARE(otra, QString(QChar(u'O')) + QStringLiteral("tra") + QChar(0x2026));
        QCOMPARE(tipoSangre().size(), 9);
        QCOMPARE(tiposDiscapacidad().size(), 7);
        QCOMPARE(usoSeguro(), (QStringList{QStringLiteral("No"), QStringLiteral("Sí"), otra}));
    }

    // An expected value of none means the stored text fits no option. Otherwise the list's own
    // spelling is expected, which often differs from the stored one.
    void pickAllowedTable_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("forceUpper");
        QTest::addColumn<bool>("removeSpaces");
        QTest::addColumn<Opt>("stored");
        QTest::addColumn<Opt>("expected");
        const Opt none;
        auto s = [](const char* t) { return Opt(QString::fromUtf8(t)); };
        // Blanks are dropped on both sides for the comparison only: "O+" equals "O +" without its
        // blank, and the result keeps the blank.
        QTest::newRow("O+ -> O +") << "sangre" << false << true << s("O+") << s("O +");
        QTest::newRow("AB - with blanks around") << "sangre" << false << true << s("  AB -  ")
                                                 << s("AB -");
        QTest::newRow("o+ lower case") << "sangre" << false << true << s("o+") << none;
        // Folding accents or blanks cannot turn this word into "Desconozco", so it depends on a
        // separate fallback. The next row shows that this fallback is case-sensitive.
        QTest::newRow("DESCONOCIDO") << "sangre" << false << true << s("DESCONOCIDO")
                                     << s("Desconozco");
        QTest::newRow("Desconocido mixed case") << "sangre" << false << true << s("Desconocido")
                                                << none;
        // With forceUpper on, short and dotted forms also count as yes, and the result is the
        // capital "SI" of this list.
        for (const char* v : {"Sí", "si", "S", "SI."})
            QTest::newRow(qPrintable(QStringLiteral("SI/No upper: ") + QString::fromUtf8(v)))
                << "discapacidad" << true << false << s(v) << s("SI");
        for (const char* v : {"no", "N", "NO."})
            QTest::newRow(qPrintable(QStringLiteral("SI/No upper: ") + QString::fromUtf8(v)))
                << "discapacidad" << true << false << s(v) << s("No");
        // Accent folding alone makes "Si" equal "Sí". "SI" differs in case as well and still fits,
        // while "si" does not.
        QTest::newRow("donor Si") << "donante" << false << false << s("Si") << s("Sí");
        QTest::newRow("donor Sí") << "donante" << false << false << s("Sí") << s("Sí");
        QTest::newRow("donor SI") << "donante" << false << false << s("SI") << s("Sí");
        QTest::newRow("donor si lower case") << "donante" << false << false << s("si") << none;
        // Folding has to work in both directions: here the stored text has the accent and the list
        // lacks it, and in the medical unit row it is the reverse.
        QTest::newRow("programme with accent") << "programa" << false << false
                                               << s("Odontología") << s("Odontologia");
        QTest::newRow("medical unit without accent")
            << "unidad" << false << false << s("Clinica IMSS") << s("Clínica IMSS");
        QTest::newRow("sex lower case") << "sexo" << false << false << s("femenino") << none;
        QTest::newRow("none") << "sexo" << false << false << none << none;
        QTest::newRow("blank") << "uso" << false << false << s("   ") << none;
        // Text outside the list gives none; it is not turned into the "other" option.
        QTest::newRow("free text of Otra") << "categoria" << false << false << s("Egresado")
                                           << none;
        QTest::newRow("ü is not folded") << "sexo" << false << false << s("Femenino ü") << none;
    }
    void pickAllowedTable() {
        QFETCH(QString, list);
        QFETCH(bool, forceUpper);
        QFETCH(bool, removeSpaces);
        QFETCH(Opt, stored);
        QFETCH(Opt, expected);
        QCOMPARE(pickAllowed(stored, listNamed(list), forceUpper, removeSpaces), expected);
    }

    // Case, accents and outer blanks are forgiven here, but "S" and "SI." are refused, although
    // pickAllowed takes both when forceUpper is set.
    void normalizeDropdownValueTable_data() {
        QTest::addColumn<Opt>("stored");
        QTest::addColumn<Opt>("expected");
        auto s = [](const char* t) { return Opt(QString::fromUtf8(t)); };
        QTest::newRow("SÍ") << s("SÍ") << s("Sí");
        QTest::newRow("sí with blanks") << s("  sí ") << s("Sí");
        QTest::newRow("SI") << s("SI") << s("Sí");
        QTest::newRow("NO") << s("NO") << s("No");
        QTest::newRow("nó") << s("nó") << s("No");
        QTest::newRow("S") << s("S") << Opt();
        QTest::newRow("SI.") << s("SI.") << Opt();
        QTest::newRow("yes") << s("yes") << Opt();
        QTest::newRow("empty") << s("") << Opt();
        QTest::newRow("none") << Opt() << Opt();
    }
    void normalizeDropdownValueTable() {
        QFETCH(Opt, stored);
        QFETCH(Opt, expected);
        QCOMPARE(normalizeDropdownValue(stored), expected);
    }

    void normalizeForms() {
        QCOMPARE(normalize(std::nullopt, false, false), QString());
        // Outer blanks go and ñ folds to n, while case and the inner blank survive with both flags
        // off.
        QCOMPARE(normalize(QStringLiteral(" Ñandú Ó "), false, false), QStringLiteral("Nandu O"));
        QCOMPARE(normalize(QStringLiteral(" a b c "), true, true), QStringLiteral("ABC"));
    }
};

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestCarnetOptions)
#include "test_carnet_options.moc"
