/*
 * Checks how typed form fields become the stored text of a note, and how body measures are read,
 * rounded and shown. Most tests are tables: a _data slot fills the rows and the slot of the same
 * name runs once for each. The note tests pass one Fields value through missing(), department(),
 * partsFor() and compose(), while the measure tests go from text through measure() to the indices
 * and their printed form. Nothing is shared between tests, so they can run in any order.
 */
#include "services/note_body.h"

#include <QtTest>

using NoteBody::Fields;

namespace {
// Fills what every department needs and leaves otraArea and the four measures empty. The blanks
// and line breaks around the diagnosis and the text are deliberate: the expected bodies hold them
// trimmed, so they test the trimming too.
Fields complete(const QString& departamento) {
    Fields f;
    f.matricula = QStringLiteral("2021001");
    f.departamento = departamento;
    f.tratante = QStringLiteral("Dra. Ruiz");
    f.diagnostico = QStringLiteral("  Faringitis  ");
    f.consulta = QStringLiteral("Primera vez");
    f.texto = QStringLiteral("\n  Reposo y líquidos.\nControl en 7 días.  \n");
    return f;
}
} // namespace

class TestNoteBody : public QObject {
    Q_OBJECT
private slots:
    void measures_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown"); // twoDecimals of the measure itself
        QTest::newRow("point") << QStringLiteral("70.5") << QStringLiteral("70.50");
        QTest::newRow("comma") << QStringLiteral("1,75") << QStringLiteral("1.75");
        QTest::newRow("blanks around") << QStringLiteral("  80 ") << QStringLiteral("80.00");
        // Zero is refused like a negative number, which also keeps a height or hip of 0 from
        // becoming a divisor.
        QTest::newRow("zero") << QStringLiteral("0") << QStringLiteral("N/A");
        QTest::newRow("negative") << QStringLiteral("-1,7") << QStringLiteral("N/A");
        QTest::newRow("not a number") << QStringLiteral("abc") << QStringLiteral("N/A");
        QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("N/A");
        QTest::newRow("two commas") << QStringLiteral("1,2,3") << QStringLiteral("N/A");
        QTest::newRow("infinite") << QStringLiteral("inf") << QStringLiteral("N/A");
        QTest::newRow("not a number word") << QStringLiteral("nan") << QStringLiteral("N/A");
    }
    void measures() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(Anthropometry::twoDecimals(Anthropometry::measure(text)), shown);
    }

    void twoDecimalsRoundsHalfUp_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // 0.125 is exact in binary, so this row tells half-up from half-to-even, which would give
        // 0.12.
        QTest::newRow("exact tie") << 0.125 << QStringLiteral("0.13");
        // The nearest double to 2.675 lies slightly below it, so plain formatting to two decimals
        // gives 2.67. The rounding has to work on the decimal digits as a person reads them.
        QTest::newRow("tie as read, below in binary") << 2.675 << QStringLiteral("2.68");
        QTest::newRow("another binary-below tie") << 1.005 << QStringLiteral("1.01");
        // Guards against rounding twice: by way of three decimals 0.12499 would become 0.125 and
        // then 0.13.
        QTest::newRow("below the tie") << 0.12499 << QStringLiteral("0.12");
        QTest::newRow("carry into the units") << 9.995 << QStringLiteral("10.00");
        QTest::newRow("carry to a new digit") << 99.999 << QStringLiteral("100.00");
        QTest::newRow("whole number") << 22.0 << QStringLiteral("22.00");
        QTest::newRow("one decimal") << 0.8 << QStringLiteral("0.80");
        QTest::newRow("long fraction") << 70.0 / (1.75 * 1.75) << QStringLiteral("22.86");
        // A small value still prints as a number; N/A is kept for measures that could not be used.
        QTest::newRow("tiny") << 0.004 << QStringLiteral("0.00");
        QTest::newRow("large") << 123456789.125 << QStringLiteral("123456789.13");
    }
    void twoDecimalsRoundsHalfUp() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(Anthropometry::twoDecimals(value), text);
    }

    void liveLine_data() {
        QTest::addColumn<QString>("peso");
        QTest::addColumn<QString>("talla");
        QTest::addColumn<QString>("cintura");
        QTest::addColumn<QString>("cadera");
        QTest::addColumn<QString>("line");
        QTest::newRow("nothing typed") << "" << "" << "" << ""
                                       << "IMC: N/A    ·    Índice Cintura/Cadera: N/A";
        QTest::newRow("both values") << "70" << "1,75" << "80" << "100"
                                     << "IMC: 22.86    ·    Índice Cintura/Cadera: 0.80";
        // The two halves fail independently: without a height there is no IMC, but 80 / 100 still
        // gives 0.80.
        QTest::newRow("height zero") << "70" << "0" << "80" << "100"
                                     << "IMC: N/A    ·    Índice Cintura/Cadera: 0.80";
        QTest::newRow("hip not a number") << "70" << "1.75" << "80" << "x"
                                          << "IMC: 22.86    ·    Índice Cintura/Cadera: N/A";
    }
    void liveLine() {
        QFETCH(QString, peso);
        QFETCH(QString, talla);
        QFETCH(QString, cintura);
        QFETCH(QString, cadera);
        QFETCH(QString, line);
        using namespace Anthropometry;
        // The qualifier is needed: inside this class the bare name liveLine finds the test slot
        // before the function brought in by the using directive. The other functions have no
        // namesake here.
        QCOMPARE(Anthropometry::liveLine(bodyMassIndex(measure(peso), measure(talla)),
                                         waistHipRatio(measure(cintura), measure(cadera))),
                 line);
    }

    void bodies_data() {
        QTest::addColumn<QString>("departamento");
        QTest::addColumn<QString>("otraArea");
        QTest::addColumn<QStringList>("measures");
        QTest::addColumn<QStringList>("copies");
        QTest::addColumn<QString>("storedDepartment");
        QTest::addColumn<QString>("body");
        // The text of complete() as it should be stored: outer blanks gone, the inner line break
        // kept and one line break at the end.
        const QString text = QStringLiteral("Reposo y líquidos.\nControl en 7 días.\n");
        QTest::newRow("medical") << "Consultorio médico" << "" << QStringList() << QStringList()
                                 << "Consultorio médico"
                                 << "Diagnóstico: Faringitis\nConsulta: Primera vez\n\n" + text;
        // complete() sets a diagnosis here as well, so its absence from the body shows that the
        // department decides, not an empty field.
        QTest::newRow("student care without diagnosis")
            << "Atención estudiantil" << "" << QStringList() << QStringList()
            << "Atención estudiantil" << "Consulta: Primera vez\n\n" + text;
        // Measures are printed as typed, trimmed and with their comma, while the index is
        // computed: 70.5 / (1.70 * 1.70) = 24.394, shown as 24.39. Blank measures print N/A.
        QTest::newRow("nutrition with commas and blanks")
            << "Consultorio de Nutrición" << "" << QStringList{" 70,5 ", "1,70", "", "  "}
            << QStringList() << "Consultorio de Nutrición"
            << "Diagnóstico: Faringitis\nConsulta: Primera vez\nNUTRICIÓN:\n• Peso (kg): 70,5\n"
               "• Talla (m): 1,70\n• IMC: 24.39\n• Cintura (cm): N/A\n• Cadera (cm): N/A\n"
               "• Índice Cintura/Cadera: N/A\n\n" +
                   text;
        // Unusable text is still printed as it was typed; only the index that depends on it turns
        // into N/A.
        QTest::newRow("nutrition with unusable measures")
            << "Consultorio de Nutrición" << "" << QStringList{"abc", "-1,7", "80", "100"}
            << QStringList() << "Consultorio de Nutrición"
            << "Diagnóstico: Faringitis\nConsulta: Primera vez\nNUTRICIÓN:\n• Peso (kg): abc\n"
               "• Talla (m): -1,7\n• IMC: N/A\n• Cintura (cm): 80\n• Cadera (cm): 100\n"
               "• Índice Cintura/Cadera: 0.80\n\n" +
                   text;
        QTest::newRow("measures ignored outside nutrition")
            << "Consultorio médico" << "" << QStringList{"70", "1,75", "80", "100"}
            << QStringList() << "Consultorio médico"
            << "Diagnóstico: Faringitis\nConsulta: Primera vez\n\n" + text;
        // With "Otra" the trimmed free text becomes the stored department, and the body carries no
        // diagnosis line.
        QTest::newRow("other area") << "Otra" << "  Orientación vocacional " << QStringList()
                                    << QStringList() << "Orientación vocacional"
                                    << "Consulta: Primera vez\n\n" + text;
        QTest::newRow("other area named like student care")
            << "Otra" << "Atención estudiantil" << QStringList() << QStringList()
            << "Atención estudiantil" << "Consulta: Primera vez\n\n" + text;
        // The text already ends its line, so the extra line break before "Adjuntos:" makes a blank
        // line. Paths are written unquoted, one to a line, even with a blank in the name.
        QTest::newRow("attachments at the end")
            << "Consultorio médico" << "" << QStringList()
            << QStringList{"/s/adjuntos/2021001/1_a.pdf", "/s/adjuntos/2021001/2_b c.png"}
            << "Consultorio médico"
            << "Diagnóstico: Faringitis\nConsulta: Primera vez\n\n" + text +
                   "\nAdjuntos:\n- /s/adjuntos/2021001/1_a.pdf\n- /s/adjuntos/2021001/2_b c.png\n";
    }
    void bodies() {
        QFETCH(QString, departamento);
        QFETCH(QString, otraArea);
        QFETCH(QStringList, measures);
        QFETCH(QStringList, copies);
        QFETCH(QString, storedDepartment);
        QFETCH(QString, body);
        Fields f = complete(departamento);
        f.otraArea = otraArea;
        // A row gives either no measures or all four, in the order weight, height, waist, hip; a
        // shorter list would be read past its end.
        if (!measures.isEmpty()) {
            f.peso = measures[0];
            f.talla = measures[1];
            f.cintura = measures[2];
            f.cadera = measures[3];
        }
        // Every row must count as complete, including those whose department comes from otraArea.
        QVERIFY(NoteBody::missing(f).isEmpty());
        QCOMPARE(NoteBody::department(f), storedDepartment);
        QCOMPARE(NoteBody::compose(NoteBody::partsFor(f, copies)), body);
    }

    // Builds Parts by hand, without partsFor(), to pin down compose() alone. The department is set
    // but does not appear in the text, and the absent diagnosis leaves no empty line behind.
    void exampleOfTheLayout() {
        NoteBody::Parts parts;
        parts.consulta = QStringLiteral("Primera vez");
        parts.departamento = QStringLiteral("Atención estudiantil");
        parts.texto = QStringLiteral("Acude a orientación.");
        QCOMPARE(NoteBody::compose(parts), QStringLiteral("Consulta: Primera vez\n\nAcude a orientación.\n"));
    }

    void missingItems_data() {
        QTest::addColumn<QString>("departamento"); // "-" for none chosen
        QTest::addColumn<QString>("otraArea");
        QTest::addColumn<QString>("missing");
        QTest::newRow("nothing, student care")
            << "Atención estudiantil" << ""
            << "Matrícula, Tratante, Consulta (Primera/Subsecuente), Cuerpo de la nota";
        // With no department chosen the diagnosis is still asked for; it is dropped only for
        // student care and "Otra".
        QTest::newRow("nothing, no department")
            << "-" << ""
            << "Matrícula, Departamento / área, Tratante, Diagnóstico, Consulta "
               "(Primera/Subsecuente), Cuerpo de la nota";
        // Choosing "Otra" is not enough: a blank area leaves the department missing.
        QTest::newRow("other with blank area")
            << "Otra" << "   "
            << "Matrícula, Departamento / área, Tratante, Consulta (Primera/Subsecuente), "
               "Cuerpo de la nota";
        QTest::newRow("medical")
            << "Consultorio médico" << ""
            << "Matrícula, Tratante, Diagnóstico, Consulta (Primera/Subsecuente), Cuerpo de la nota";
    }
    void missingItems() {
        QFETCH(QString, departamento);
        QFETCH(QString, otraArea);
        QFETCH(QString, missing);
        Fields f;
        // For "-" the field keeps its default value, as in a form where nothing was chosen.
        if (departamento != QStringLiteral("-"))
            f.departamento = departamento;
        f.otraArea = otraArea;
        // Blanks here and a lone line break in the text have to count as missing, just like the
        // fields never set.
        f.tratante = QStringLiteral("   ");
        f.texto = QStringLiteral(" \n ");
        // Joining the list checks the order of the items as well as their names.
        QCOMPARE(NoteBody::missing(f).join(QStringLiteral(", ")), missing);
    }
};

// No window is created, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestNoteBody)
#include "test_note_body.moc"
