// PDF text is drawn in a copy of the text face without hinting: it must draw, measure, read
// and name itself in the file exactly as the installed face does.
#include "support/file_tools.h"
#include "ui/pdf_document.h"
#include "ui/pdf_text_face.h"
#include "ui/sfnt_table.h"

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QPainterPath>
#include <QRawFont>
#include <QTemporaryDir>
#include <QtTest>

namespace {
using testsupport::pdfText;
const auto run = testsupport::runTool;

QString installedFamily() { return QFontInfo(QFont(QStringLiteral("Helvetica"))).family(); }

QRawFont installedFace(bool bold) {
    QFont font(installedFamily());
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    QRawFont raw = QRawFont::fromFont(font);
    raw.setPixelSize(1000);
    return raw;
}

// What a reader draws of the first page of `pdf`, in grey at 110 dpi.
QByteArray rendered(const QString& pdf) {
    const QString out = pdf + QStringLiteral("-page");
    if (run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("110"),
                                         QStringLiteral("-gray"), QStringLiteral("-singlefile"),
                                         pdf, out})
            .exitCode != 0)
        return {};
    return testsupport::fileBytes(out + QStringLiteral(".pgm"));
}

// The names of the fonts `pdf` embeds, as pdffonts lists them.
QStringList fontNames(const QString& pdf) {
    QStringList names;
    const QStringList lines = run(QStringLiteral("pdffonts"), {pdf}).out.split(QLatin1Char('\n'));
    for (qsizetype i = 2; i < lines.size(); ++i)
        if (!lines.at(i).trimmed().isEmpty())
            names.append(lines.at(i).section(QLatin1Char(' '), 0, 0));
    names.sort();
    return names;
}
} // namespace

class TestPdfTextFace : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;

private slots:
    // The copy keeps every glyph's outline and advance, the character map and layout tables,
    // and has no hinting left: no font program, an idle control-value program, no glyph with
    // instructions.
    void theCopyIsTheFaceWithoutHinting_data() {
        QTest::addColumn<bool>("bold");
        QTest::newRow("plain") << false;
        QTest::newRow("bold") << true;
    }
    void theCopyIsTheFaceWithoutHinting() {
        QFETCH(bool, bold);
        const QRawFont installed = installedFace(bold);
        QVERIFY(installed.isValid());
        const QByteArray data = PdfTextFace::unhinted(installed, QStringLiteral("Copia Prueba"));
        QVERIFY(!data.isEmpty());
        QRawFont copy;
        copy.loadFromData(data, 1000, QFont::PreferNoHinting);
        QVERIFY(copy.isValid());
        QCOMPARE(copy.familyName(), QStringLiteral("Copia Prueba"));
        QCOMPARE(copy.styleName(), installed.styleName());
        for (const char* table : {"cmap", "hmtx", "hhea", "OS/2", "GSUB", "GPOS", "post"})
            QVERIFY2(copy.fontTable(table) == installed.fontTable(table), table);
        QVERIFY(copy.fontTable("fpgm").isEmpty());
        QVERIFY(copy.fontTable("cvt ").isEmpty());
        QCOMPARE(copy.fontTable("prep").size(), 3);

        const SfntTable maxp{copy.fontTable("maxp")};
        const quint32 glyphs = maxp.u16(4);
        QCOMPARE(glyphs, SfntTable{installed.fontTable("maxp")}.u16(4));
        QCOMPARE(maxp.u16(26), 0u); // the longest glyph program
        QVERIFY(glyphs > 1000);
        const SfntTable loca{copy.fontTable("loca")};
        const SfntTable glyf{copy.fontTable("glyf")};
        QCOMPARE(SfntTable{copy.fontTable("head")}.u16(50), 1u); // long offsets
        int composites = 0;
        quint32 moved = 0;
        for (quint32 g = 0; g < glyphs; ++g) {
            // Qt reads the installed face's outlines hinted at its own size, which moves a few
            // points of a few glyphs (of Greek, Cyrillic, Lao letters, "•"): the copy gives
            // the outlines as designed, point for point the same but for those.
            const QPainterPath drawn = copy.pathForGlyph(g);
            const QPainterPath designed = installed.pathForGlyph(g);
            if (drawn != designed) {
                ++moved;
                QCOMPARE(drawn.elementCount(), designed.elementCount());
                qreal far = 0;
                for (int e = 0; e < drawn.elementCount(); ++e) {
                    const QPainterPath::Element a = drawn.elementAt(e);
                    const QPainterPath::Element b = designed.elementAt(e);
                    QCOMPARE(a.type, b.type);
                    far = qMax(far, qMax(qAbs(a.x - b.x), qAbs(a.y - b.y)));
                }
                QVERIFY2(far < 20, qPrintable(QStringLiteral("glyph %1: %2").arg(g).arg(far)));
            }
            const qsizetype at = loca.u32(4 * g);
            if (loca.u32(4 * (g + 1)) == quint32(at))
                continue; // no outline
            const auto contours = qint16(glyf.u16(at));
            if (contours >= 0) {
                QCOMPARE(glyf.u16(at + 10 + 2 * contours), 0u);
                continue;
            }
            ++composites;
            qsizetype c = at + 10;
            quint32 flags = 0;
            do {
                flags = glyf.u16(c);
                QVERIFY2(!(flags & 0x0100), qPrintable(QString::number(g)));
                c += 4 + ((flags & 1) ? 4 : 2) +
                     ((flags & 8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0);
            } while (flags & 0x20);
        }
        QVERIFY(composites > 0); // accented letters are composites in the text face
        QVERIFY2(moved < glyphs / 50, qPrintable(QString::number(moved)));
        QList<quint32> all;
        for (quint32 g = 0; g < glyphs; ++g)
            all.append(g);
        QCOMPARE(copy.advancesForGlyphIndexes(all), installed.advancesForGlyphIndexes(all));
    }

    // Faces whose outlines are not TrueType's, or that are colour bitmaps, are not copied.
    void facesOtherThanTrueTypeAreLeftAsTheyAre_data() {
        QTest::addColumn<QString>("family");
        QTest::newRow("CFF outlines") << QStringLiteral("Unifont");
        QTest::newRow("colour bitmaps") << QStringLiteral("Noto Color Emoji");
    }
    void facesOtherThanTrueTypeAreLeftAsTheyAre() {
        QFETCH(QString, family);
        const QRawFont face = QRawFont::fromFont(QFont(family));
        QCOMPARE(face.familyName(), family);
        QVERIFY(PdfTextFace::unhinted(face, QStringLiteral("Copia")).isEmpty());
    }

    // A document drawn in the writer's font reads, looks and names its fonts as one drawn in
    // the installed face, in both weights, accents and composed letters included.
    void documentsDrawnInTheCopyAreAsBefore() {
        const QString installed = installedFamily();
        QCOMPARE(QFontInfo(PdfDocument::font(12)).family(), installed + QStringLiteral(" PDF"));
        QCOMPARE(QFontInfo(PdfDocument::font(12, true)).family(),
                 installed + QStringLiteral(" PDF"));
        QVERIFY(QFontInfo(PdfDocument::font(12, true)).bold());
        const QString text = QStringLiteral(
            "Evolución clínica: ñandú, pingüino, Ångström, ǅ, «œuvre» – 1234567890 ¿? ¡!\n"
            "Diagnóstico: cefalea tensional; indicación de reposo y control en 7 días.");
        const auto document = [&](const QString& name, bool inWritersFont) {
            const QString file = dir.filePath(name);
            const PdfOutcome out =
                PdfDocument::write(file, PageSetup::a4(32), [&](PdfCanvas& canvas) {
                    PdfFlow flow(canvas);
                    for (bool bold : {false, true}) {
                        QFont font = PdfDocument::font(13, bold);
                        if (!inWritersFont) {
                            QStringList families = font.families();
                            families.first() = installed;
                            font.setFamilies(families);
                        }
                        flow.paragraph(text, font, 6);
                    }
                });
            return out.ok() ? file : QString();
        };
        const QString copy = document(QStringLiteral("copia.pdf"), true);
        const QString original = document(QStringLiteral("original.pdf"), false);
        QVERIFY(!copy.isEmpty() && !original.isEmpty());
        const QByteArray drawn = rendered(copy);
        QVERIFY(!drawn.isEmpty());
        QVERIFY(drawn == rendered(original));
        QCOMPARE(pdfText(copy), pdfText(original));
        QVERIFY(pdfText(copy).contains(QStringLiteral("pingüino, Ångström")));
        const QStringList names = fontNames(copy);
        QCOMPARE(names.size(), 2);
        QCOMPARE(names, fontNames(original));
    }
};

QTEST_MAIN(TestPdfTextFace)
#include "test_pdf_text_face.moc"
