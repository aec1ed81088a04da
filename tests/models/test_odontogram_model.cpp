/*
 * Runs the dental chart model through Qt Test, from the condition and surface vocabularies and
 * tooth names to JSON, chart order, counts and copying. A slot ending in _data fills a table, and
 * the slot of the same name fetches one row per run. Before each run init installs a fixed fake
 * clock as the shared Clock, and cleanup takes it out again, so chart dates can be compared
 * exactly. The free helpers flatten keys, teeth and counts into lists, so that one comparison
 * checks content and order together.
 */
#include "models/odontogram_model.h"
#include "platform/clock.h"

#include <QUuid>
#include <QtTest>

namespace {
// Returns the keys in iteration order without sorting, so comparisons also pin the order in which
// toJson wrote the fields.
QStringList keysOf(const OJson& object) {
    QStringList keys;
    for (const auto& item : object.items())
        keys << Json::qt(item.key());
    return keys;
}

// Reduces teeth to their numbers in the order given. A difference in order fails a comparison just
// as a missing tooth does.
QList<int> numbersOf(const std::vector<Tooth>& teeth) {
    QList<int> numbers;
    for (const Tooth& t : teeth)
        numbers << t.fdiNumber;
    return numbers;
}

// Scans for the first entry with this name. The result -1 means the name is not listed at all, so
// a test that expects 0 also proves that the entry exists.
int countOf(const ToothStatistics& stats, const QString& name) {
    for (const auto& [key, count] : stats)
        if (key == name)
            return count;
    return -1;
}

// Builds an inclusive run in either direction: run(18, 11) gives 18, 17 and so on down to 11,
// eight numbers. Equal ends give a single number.
QList<int> run(int from, int to) {
    QList<int> list;
    // The comparison of from with to fixes both the stop test and the step, so the two must stay
    // in agreement or the loop would run away from its end.
    for (int n = from; from <= to ? n <= to : n >= to; n += from <= to ? 1 : -1)
        list << n;
    return list;
}
} // namespace

// QTest columns and QFETCH carry values through Qt's metatype system, which needs these enums
// declared before the class uses them.
Q_DECLARE_METATYPE(ToothCondition)
Q_DECLARE_METATYPE(DentitionType)

class TestOdontogramModel : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and data row. The single-digit hour, minute and second and
    // the 250 milliseconds make zero padding and the fraction visible in the date text that
    // newChart expects.
    void init() {
        m_clock.setNow(QDateTime(QDate(2026, 3, 10), QTime(9, 5, 7, 250)));
        Clock::setInstance(&m_clock);
    }
    // Runs after every test, failed ones included, so the shared Clock does not keep pointing at
    // this object's member.
    void cleanup() { Clock::setInstance(nullptr); }

    // One row per condition, with the enum value, its serial name, the Spanish label, the chart
    // symbol and the colour. The serial name doubles as the row's tag in test output.
    void conditions_data() {
        QTest::addColumn<ToothCondition>("condition");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<uint>("color");
        // Names are plain ASCII, while labels and symbols hold accented or box-drawing characters
        // and so must be decoded as UTF-8. Colours are 0xAARRGGBB: 0xFF2196F3 is opaque, with red
        // 0x21, green 0x96 and blue 0xF3.
        auto row = [](ToothCondition c, const char* name, const char* label, const char* symbol,
                      QRgb color) {
            QTest::newRow(name) << c << QString::fromLatin1(name) << QString::fromUtf8(label)
                                << QString::fromUtf8(symbol) << uint(color);
        };
        row(ToothCondition::healthy, "healthy", "Sano", "", 0xFFFFFFFF);
        row(ToothCondition::caries, "caries", "Caries", "", 0xFF000000);
        row(ToothCondition::restoration, "restoration", "Restauración", "", 0xFF2196F3);
        row(ToothCondition::extraction, "extraction", "Extracción", "X", 0xFFFF0000);
        row(ToothCondition::endodontics, "endodontics", "Endodoncia", "", 0xFFFF9800);
        row(ToothCondition::crown, "crown", "Corona", "", 0xFFFFEB3B);
        row(ToothCondition::bridge, "bridge", "Puente", "\u2550", 0xFF9C27B0);
        row(ToothCondition::implant, "implant", "Implante", "I", 0xFF00BCD4);
        row(ToothCondition::fracture, "fracture", "Fractura", "", 0xFFE91E63);
        row(ToothCondition::abscess, "abscess", "Absceso", "", 0xFFFF5722);
        row(ToothCondition::calculus, "calculus", "Cálculo", "", 0xFF795548);
        row(ToothCondition::gingivitis, "gingivitis", "Gingivitis", "", 0xFFF44336);
        row(ToothCondition::mobility, "mobility", "Movilidad", "M", 0xFF9E9E9E);
        row(ToothCondition::toExtract, "toExtract", "Por Extraer", "\u2297", 0xFFFF0000);
    }
    // Holds five lookups to the same row, so a condition changed in one of them but not the others
    // shows up here. The long text is the name behind a prefix, as in ToothCondition.caries.
    void conditions() {
        QFETCH(ToothCondition, condition);
        QFETCH(QString, name);
        QFETCH(QString, label);
        QFETCH(QString, symbol);
        QFETCH(uint, color);
        QCOMPARE(conditionName(condition), name);
        QCOMPARE(conditionLabel(condition), label);
        QCOMPARE(conditionSymbol(condition), symbol);
        QCOMPARE(uint(ToothConditionColors::getColor(condition)), color);
        QCOMPARE(toothConditionText(condition), QStringLiteral("ToothCondition.") + name);
    }

    // Pins the order of the enumerations, which other code relies on: newChart turns a position in
    // the statistics back into a condition by a cast.
    void declaredOrders() {
        QStringList names;
        for (ToothCondition c : allToothConditions())
            names << conditionName(c);
        QCOMPARE(names, QStringList({"healthy", "caries", "restoration", "extraction",
                                     "endodontics", "crown", "bridge", "implant", "fracture",
                                     "abscess", "calculus", "gingivitis", "mobility",
                                     "toExtract"}));
        // Texts and labels are collected in the same pass, so equal positions in the two lists
        // belong to the same surface.
        QStringList surfaces;
        QStringList labels;
        for (ToothSurface s : allToothSurfaces()) {
            surfaces << toothSurfaceText(s);
            labels << surfaceLabel(s);
        }
        QCOMPARE(surfaces, QStringList({"ToothSurface.oclusal", "ToothSurface.vestibular",
                                        "ToothSurface.lingual", "ToothSurface.mesial",
                                        "ToothSurface.distal"}));
        QCOMPARE(labels, QStringList({"Oclusal", "Vestibular", "Lingual", "Mesial", "Distal"}));
        QCOMPARE(dentitionTypeText(DentitionType::deciduous),
                 QStringLiteral("DentitionType.deciduous"));
        // Caries is black on screen; the two extraction conditions differ only by symbol.
        QCOMPARE(ToothConditionColors::getColor(ToothCondition::toExtract),
                 ToothConditionColors::getColor(ToothCondition::extraction));
        // A value outside the enumeration, such as 99, still gets a colour: opaque white, the same
        // as healthy.
        QCOMPARE(ToothConditionColors::getColor(ToothCondition(99)), QRgb(0xFFFFFFFF));
    }

    // The tens digit picks the quadrant and the units digit the position. Permanent teeth use
    // quadrants 1 to 4 with positions 1 to 8, deciduous teeth quadrants 5 to 8 with positions 1 to
    // 5. Both digits must fit the dentition asked for.
    void names_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<DentitionType>("dentition");
        QTest::addColumn<QString>("name");
        const auto P = DentitionType::permanent;
        const auto D = DentitionType::deciduous;
        QTest::newRow("11 P") << 11 << P << "Incisivo Central";
        QTest::newRow("41 P same as 11") << 41 << P << "Incisivo Central";
        QTest::newRow("22 P") << 22 << P << "Incisivo Lateral";
        QTest::newRow("33 P") << 33 << P << "Canino";
        QTest::newRow("44 P") << 44 << P << "Primer Premolar";
        QTest::newRow("15 P") << 15 << P << "Segundo Premolar";
        QTest::newRow("36 P") << 36 << P << "Primer Molar";
        QTest::newRow("27 P") << 27 << P << "Segundo Molar";
        QTest::newRow("48 P") << 48 << P << "Tercer Molar";
        QTest::newRow("51 D") << 51 << D << "Incisivo Central Deciduo";
        QTest::newRow("62 D") << 62 << D << "Incisivo Lateral Deciduo";
        QTest::newRow("73 D") << 73 << D << "Canino Deciduo";
        QTest::newRow("64 D") << 64 << D << "Primer Molar Deciduo";
        QTest::newRow("85 D") << 85 << D << "Segundo Molar Deciduo";
        // From here on the number does not fit the dentition, and the name falls back to Diente
        // plus the number. 55 is a real tooth, but only in the deciduous set, so asking for it as
        // permanent gives Diente 55.
        QTest::newRow("55 P") << 55 << P << "Diente 55";
        QTest::newRow("18 D") << 18 << D << "Diente 18";
        QTest::newRow("11 D") << 11 << D << "Diente 11";
        QTest::newRow("9 P") << 9 << P << "Diente 9";
        QTest::newRow("19 P") << 19 << P << "Diente 19";
        QTest::newRow("19 D") << 19 << D << "Diente 19";
        // Position 0 lies just below the valid range, and 56 and 86 lie just above the five
        // deciduous positions.
        QTest::newRow("10 P") << 10 << P << "Diente 10";
        QTest::newRow("50 D") << 50 << D << "Diente 50";
        QTest::newRow("56 D") << 56 << D << "Diente 56";
        QTest::newRow("86 D") << 86 << D << "Diente 86";
        QTest::newRow("91 D") << 91 << D << "Diente 91";
        // Guards against looking at the last digit alone: 111 ends in 1 like a central incisor,
        // but 111 / 10 is 11, which is no quadrant. For -11, C++ division and remainder both give
        // -1.
        QTest::newRow("111 P") << 111 << P << "Diente 111";
        QTest::newRow("-11 P") << -11 << P << "Diente -11";
    }
    void names() {
        QFETCH(int, number);
        QFETCH(DentitionType, dentition);
        QFETCH(QString, name);
        QCOMPARE(ToothNames::getName(number, dentition), name);
    }

    // Checks the serial form of a fresh tooth, then changes the tooth and serialises it again to
    // see that the stored values, not defaults, are written.
    void toothJson() {
        Tooth tooth(36, ToothNames::getName(36, DentitionType::permanent));
        const OJson json = tooth.toJson();
        QCOMPARE(keysOf(json), QStringList({"fdiNumber", "name", "surfaces", "generalCondition",
                                            "observations", "isPresent"}));
        QCOMPARE(json["fdiNumber"].get<int>(), 36);
        QCOMPARE(Json::qt(json["name"].get<std::string>()), QStringLiteral("Primer Molar"));
        QCOMPARE(json["generalCondition"].get<std::string>(), std::string("healthy"));
        QCOMPARE(json["observations"].get<std::string>(), std::string());
        QCOMPARE(json["isPresent"].get<bool>(), true);
        const OJson& surfaces = json["surfaces"];
        QCOMPARE(keysOf(surfaces),
                 QStringList({"oclusal", "vestibular", "lingual", "mesial", "distal"}));
        // Each surface object repeats its own key in its surface field, so the two must agree.
        for (const auto& item : surfaces.items()) {
            QCOMPARE(keysOf(item.value()), QStringList({"surface", "condition", "notes"}));
            QCOMPARE(item.value()["surface"].get<std::string>(), item.key());
            QCOMPARE(item.value()["condition"].get<std::string>(), std::string("healthy"));
            QCOMPARE(item.value()["notes"].get<std::string>(), std::string());
        }
        // The JSON taken earlier is a separate value, so the change has to be looked for in a
        // second toJson call.
        tooth.surface(ToothSurface::mesial).condition = ToothCondition::toExtract;
        tooth.isPresent = false;
        const OJson changed = tooth.toJson();
        QCOMPARE(changed["surfaces"]["mesial"]["condition"].get<std::string>(),
                 std::string("toExtract"));
        QCOMPARE(changed["isPresent"].get<bool>(), false);
    }

    // The expected order walks along the upper jaw from one end to the other and then along the
    // lower one, so the first and third quadrants count down and the other two count up. That
    // makes 4 x 8 = 32 permanent or 4 x 5 = 20 deciduous teeth.
    void teethInChartOrder_data() {
        QTest::addColumn<DentitionType>("dentition");
        QTest::addColumn<QList<int>>("numbers");
        QTest::newRow("permanent") << DentitionType::permanent
                                   << run(18, 11) + run(21, 28) + run(38, 31) + run(41, 48);
        QTest::newRow("deciduous") << DentitionType::deciduous
                                   << run(55, 51) + run(61, 65) + run(75, 71) + run(81, 85);
    }
    void teethInChartOrder() {
        QFETCH(DentitionType, dentition);
        QFETCH(QList<int>, numbers);
        const Odontogram chart(QStringLiteral("2021001"), QStringLiteral("Ana"),
                               QStringLiteral("Dra. Ruiz"), dentition);
        QCOMPARE(numbersOf(chart.teeth()), numbers);
        QCOMPARE(chart.dentitionType, dentition);
        const OJson json = chart.toJson();
        QStringList keys;
        for (int n : numbers) {
            keys << QString::number(n);
            // The lookup returns a null pointer for a number the chart lacks. QVERIFY leaves the
            // function on failure, so the lines below do not dereference null.
            const Tooth* t = chart.tooth(n);
            QVERIFY(t);
            QCOMPARE(t->fdiNumber, n);
            QCOMPARE(t->name, ToothNames::getName(n, dentition));
            QVERIFY(t->isPresent);
            QVERIFY(!t->hasFindings());
        }
        // The serial form keeps chart order, not numeric order.
        QCOMPARE(keysOf(json["teeth"]), keys);
        // A chart holds just the teeth of its own dentition: 51 is missing from a permanent chart
        // and 11 from a deciduous one. 19 belongs to neither.
        QVERIFY(!chart.tooth(dentition == DentitionType::permanent ? 51 : 11));
        QVERIFY(!chart.tooth(19));
    }

    // Builds two charts from identical arguments, so an id derived from the patient or the date
    // would collide here.
    void newChart() {
        const Odontogram a(QStringLiteral("2021001"), QStringLiteral("Ana López"),
                           QStringLiteral("Dra. Ruiz"), DentitionType::permanent);
        const Odontogram b(QStringLiteral("2021001"), QStringLiteral("Ana López"),
                           QStringLiteral("Dra. Ruiz"), DentitionType::permanent);
        QVERIFY(a.id != b.id);
        // fromString yields a null id for malformed text, so this proves the format before the
        // version is read.
        QVERIFY(!QUuid::fromString(a.id).isNull());
        QCOMPARE(QUuid::fromString(a.id).version(), QUuid::Random);
        QCOMPARE(a.fecha, m_clock.now());
        QVERIFY(a.getProblematicTeeth().empty());
        const ToothStatistics stats = a.getStatistics();
        QCOMPARE(int(stats.size()), kToothConditionCount);
        // Each condition has an entry even when nothing was found, in enumeration order. Healthy
        // is 0 too, although all 32 teeth are healthy, because the statistics count findings.
        for (size_t i = 0; i < stats.size(); ++i) {
            QCOMPARE(stats[i].first, conditionName(ToothCondition(int(i))));
            QCOMPARE(stats[i].second, 0);
        }
        const OJson json = a.toJson();
        QCOMPARE(keysOf(json),
                 QStringList({"id", "matricula", "nombrePaciente", "dentista", "fecha",
                              "dentitionType", "teeth", "observacionesGenerales",
                              "diagnostico", "planTratamiento"}));
        QCOMPARE(json["fecha"].get<std::string>(), std::string("2026-03-10T09:05:07.250"));
        QCOMPARE(json["dentitionType"].get<std::string>(), std::string("permanent"));
        QCOMPARE(Json::qt(json["nombrePaciente"].get<std::string>()), QStringLiteral("Ana López"));
        QCOMPARE(json["diagnostico"].get<std::string>(), std::string());
    }

    // Caries on two surfaces of 11 and 46 extracted: the findings and the counts.
    void scenario() {
        // Tooth 11 contributes one caries for each of its two affected surfaces. Tooth 46
        // contributes a single extraction for being absent, and its crown is ignored.
        Odontogram chart(QStringLiteral("2021001"), QStringLiteral("Ana"),
                         QStringLiteral("Dra. Ruiz"), DentitionType::permanent);
        chart.tooth(11)->surface(ToothSurface::oclusal).condition = ToothCondition::caries;
        chart.tooth(11)->surface(ToothSurface::mesial).condition = ToothCondition::caries;
        chart.tooth(46)->isPresent = false;
        // An absent tooth counts once, whatever its surfaces still say.
        chart.tooth(46)->surface(ToothSurface::distal).condition = ToothCondition::crown;
        const ToothStatistics stats = chart.getStatistics();
        QCOMPARE(countOf(stats, "extraction"), 1);
        QCOMPARE(countOf(stats, "caries"), 2);
        QCOMPARE(countOf(stats, "crown"), 0);
        QCOMPARE(countOf(stats, "healthy"), 0);
        // The problem list names a tooth once however many findings it has, so 11 appears a single
        // time.
        QCOMPARE(numbersOf(chart.getProblematicTeeth()), QList<int>({11, 46}));

        // An extraction on a surface of a present tooth counts as a surface.
        chart.tooth(21)->surface(ToothSurface::vestibular).condition = ToothCondition::extraction;
        chart.tooth(38)->surface(ToothSurface::lingual).condition = ToothCondition::caries;
        // Two sources add up under extraction: the absent tooth 46 and the marked surface of 21.
        // Caries goes from 2 to 3 through tooth 38.
        QCOMPARE(countOf(chart.getStatistics(), "extraction"), 2);
        QCOMPARE(countOf(chart.getStatistics(), "caries"), 3);
        // The result follows chart order, not the order of the edits. Here that happens to be
        // ascending too.
        QCOMPARE(numbersOf(chart.getProblematicTeeth()), QList<int>({11, 21, 38, 46}));
        // The list is a copy: changing it leaves the chart alone.
        std::vector<Tooth> copy = chart.getProblematicTeeth();
        copy.front().isPresent = false;
        QVERIFY(chart.tooth(11)->isPresent);
    }

    // Edits a tooth through the copy's lookup and checks both charts. A lookup that still referred
    // to the first chart's teeth would change the wrong chart.
    void copiedChartKeepsItsIndex() {
        Odontogram chart(QStringLiteral("m"), QStringLiteral("p"), QStringLiteral("d"),
                         DentitionType::deciduous);
        Odontogram copy = chart;
        copy.tooth(64)->isPresent = false;
        QVERIFY(chart.tooth(64)->isPresent);
        QVERIFY(!copy.tooth(64)->isPresent);
        QCOMPARE(copy.tooth(64)->fdiNumber, 64);
    }

private:
    // A member, so it outlives the test function that runs while Clock points at it.
    FakeClock m_clock;
};

// Supplies a main without a GUI application, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestOdontogramModel)
#include "test_odontogram_model.moc"
