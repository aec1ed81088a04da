#include "ui/pdf_text_layer.h"

#include "ui/pdf_objects.h"

#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QPainterPath>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Outlines are compared at this size: one unit is a thousandth of the em.
constexpr qreal kTextLayerPixels = 1000;
// Qt rewrites each embedded outline in whole font units; a unit is at most one of these.
constexpr qreal kTextLayerSlack = 2.5;

// The glyph numbers `cmap` (a ToUnicode CMap) already maps.
QSet<quint32> textLayerMappedGlyphs(const QByteArray& cmap) {
    QSet<quint32> mapped;
    static const QRegularExpression section(
        QStringLiteral("begin(bfrange|bfchar)(.*?)endbf(range|char)"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression range(
        QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>\\s*(\\[[^\\]]*\\]|<[0-9A-Fa-f]*>)"));
    static const QRegularExpression single(
        QStringLiteral("<([0-9A-Fa-f]+)>\\s*<[0-9A-Fa-f]*>"));
    auto sections = section.globalMatch(QString::fromLatin1(cmap));
    while (sections.hasNext()) {
        const QRegularExpressionMatch s = sections.next();
        const QString body = s.captured(2);
        if (s.captured(1) == QLatin1String("bfrange")) {
            auto entries = range.globalMatch(body);
            while (entries.hasNext()) {
                const QRegularExpressionMatch e = entries.next();
                const quint32 low = e.captured(1).toUInt(nullptr, 16);
                const quint32 high = qMin<quint32>(e.captured(2).toUInt(nullptr, 16), 0xFFFF);
                for (quint32 g = low; g <= high; ++g)
                    mapped.insert(g);
            }
        } else {
            auto entries = single.globalMatch(body);
            while (entries.hasNext())
                mapped.insert(entries.next().captured(1).toUInt(nullptr, 16));
        }
    }
    return mapped;
}

// A glyph that the character map of an installed font reaches from beyond U+FFFF.
struct TextLayerGlyph {
    quint32 glyph = 0;
    char32_t character = 0; // the lowest that reaches it
    qreal advance = 0;      // in thousandths of the em
    std::optional<QRectF> box; // its outline's, at kTextLayerPixels; measured when first needed
};

// Big-endian fields of a font table; 0 past its end.
struct TextLayerTable {
    QByteArray data;
    quint32 u16(qsizetype at) const {
        return at >= 0 && at + 2 <= data.size() ? qFromBigEndian<quint16>(data.constData() + at)
                                                : 0;
    }
    quint32 u32(qsizetype at) const {
        return at >= 0 && at + 4 <= data.size() ? qFromBigEndian<quint32>(data.constData() + at)
                                                : 0;
    }
};

// The advances of `font`'s glyphs in thousandths of the em, read from its tables (asking the
// font for thousands of advances loads every glyph).
std::function<qreal(quint32)> textLayerAdvances(const QRawFont& font) {
    const TextLayerTable hhea{font.fontTable("hhea")};
    const TextLayerTable hmtx{font.fontTable("hmtx")};
    const quint32 metrics = qMin<quint32>(hhea.u16(34), quint32(hmtx.data.size() / 4));
    const qreal scale = font.unitsPerEm() > 0 ? 1000 / font.unitsPerEm() : 0;
    return [hmtx, metrics, scale](quint32 glyph) {
        // Glyphs past the last full entry share its advance.
        return metrics == 0 ? 0 : hmtx.u16(4 * qsizetype(qMin(glyph, metrics - 1))) * scale;
    };
}

// The glyphs that the character map of `font` reaches from beyond U+FFFF (its format 12 or 13
// table: the other formats stop at U+FFFF), by glyph number.
std::vector<TextLayerGlyph> textLayerWideGlyphs(const QRawFont& font) {
    std::vector<TextLayerGlyph> wide;
    const TextLayerTable cmap{font.fontTable("cmap")};
    const quint32 tables = cmap.u16(2);
    for (quint32 i = 0; i < tables; ++i) {
        const qsizetype record = 4 + 8 * qsizetype(i);
        const quint32 platform = cmap.u16(record);
        const quint32 encoding = cmap.u16(record + 2);
        const qsizetype at = cmap.u32(record + 4);
        const quint32 format = cmap.u16(at);
        if ((format != 12 && format != 13) || !(platform == 0 || (platform == 3 && encoding == 10)))
            continue;
        const qsizetype groups =
            qMin<qsizetype>(cmap.u32(at + 12), (cmap.data.size() - at - 16) / 12);
        qsizetype budget = 0x110000; // a character map names each character once
        for (qsizetype g = 0; g < groups && budget > 0; ++g) {
            const qsizetype entry = at + 16 + 12 * g;
            const quint32 first = cmap.u32(entry);
            const quint32 last = qMin<quint32>(cmap.u32(entry + 4), 0x10FFFF);
            const quint32 glyph = cmap.u32(entry + 8);
            for (quint32 c = qMax<quint32>(first, 0x10000); c <= last && budget > 0; ++c, --budget)
                wide.push_back(
                    {format == 12 ? glyph + (c - first) : glyph, char32_t(c), 0, {}});
        }
        break;
    }
    std::sort(wide.begin(), wide.end(), [](const TextLayerGlyph& a, const TextLayerGlyph& b) {
        return a.glyph != b.glyph ? a.glyph < b.glyph : a.character < b.character;
    });
    wide.erase(std::unique(wide.begin(), wide.end(),
                           [](const TextLayerGlyph& a, const TextLayerGlyph& b) {
                               return a.glyph == b.glyph;
                           }),
               wide.end());
    const auto advance = textLayerAdvances(font);
    for (TextLayerGlyph& g : wide)
        g.advance = advance(g.glyph);
    return wide;
}

// The installed font that `embedded` (the part of it Qt wrote into the file) was taken from:
// Qt copies the font's name table unchanged, which tells it from its other styles.
QRawFont textLayerInstalledFont(const QRawFont& embedded) {
    const QByteArray names = embedded.fontTable("name");
    if (names.isEmpty())
        return {};
    const auto fromStyle = [&](const QString& style) {
        QFont font(embedded.familyName());
        font.setStyleName(style);
        font.setHintingPreference(QFont::PreferNoHinting);
        QRawFont raw = QRawFont::fromFont(font);
        return raw.isValid() && raw.fontTable("name") == names ? raw : QRawFont();
    };
    QRawFont raw = fromStyle(embedded.styleName());
    const QStringList styles = QFontDatabase::styles(embedded.familyName());
    for (qsizetype i = 0; !raw.isValid() && i < styles.size(); ++i)
        raw = fromStyle(styles.at(i));
    if (raw.isValid())
        raw.setPixelSize(kTextLayerPixels);
    return raw;
}

bool textLayerNear(const QPointF& a, const QPointF& b) {
    return qAbs(a.x() - b.x()) <= kTextLayerSlack && qAbs(a.y() - b.y()) <= kTextLayerSlack;
}

bool textLayerNear(const QRectF& a, const QRectF& b) {
    return textLayerNear(a.topLeft(), b.topLeft()) &&
           textLayerNear(a.bottomRight(), b.bottomRight());
}

// Whether `embedded` (as Qt wrote it into the file) is the drawing of `installed`. Qt
// rewrites each outline with quadratic segments in whole font units: a TrueType outline keeps
// its points but for a few control points of curves Qt re-fits, so point for point all but a
// tenth must lie within the slack and none far off. Only for the curves of a font with cubic
// outlines (`cubicFont`), whose segments Qt splits, the two are compared by where they cover
// a grid over their box.
bool textLayerSameOutline(const QPainterPath& embedded, const QPainterPath& installed,
                          bool cubicFont) {
    constexpr qreal kRefitted = 40; // a re-fitted control point moves less than 4 % of the em
    const int elements = embedded.elementCount();
    if (elements == installed.elementCount()) {
        bool same = true;
        int moved = 0;
        for (int i = 0; same && i < elements; ++i) {
            const QPainterPath::Element a = embedded.elementAt(i);
            const QPainterPath::Element b = installed.elementAt(i);
            const qreal distance = qMax(qAbs(a.x - b.x), qAbs(a.y - b.y));
            same = a.type == b.type && distance <= kRefitted;
            if (distance > kTextLayerSlack)
                ++moved;
        }
        if (same && moved <= qMax(2, elements / 10))
            return true;
    }
    bool cubic = false;
    for (int i = 0; cubicFont && !cubic && i < installed.elementCount(); ++i)
        cubic = installed.elementAt(i).isCurveTo();
    if (!cubic)
        return false;
    const QRectF box = embedded.boundingRect();
    constexpr int kGrid = 16;
    int differ = 0;
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
            const QPointF p(box.left() + box.width() * (x + 0.5) / kGrid,
                            box.top() + box.height() * (y + 0.5) / kGrid);
            if (embedded.contains(p) != installed.contains(p))
                ++differ;
        }
    return differ <= 2;
}

// What is known of the wide glyphs of each installed font, kept for the process: measuring a
// glyph's box loads it, and a fallback font has thousands of glyphs of one advance. Keyed by
// the font's name table; the mutex guards the boxes measured while documents are written on
// worker threads.
struct TextLayerFontCache {
    QMutex mutex;
    QHash<QByteArray, std::shared_ptr<std::vector<TextLayerGlyph>>> fonts;
};

TextLayerFontCache& textLayerFontCache() {
    static TextLayerFontCache cache;
    return cache;
}

// The characters of the `missing` glyphs of `embedded`, by glyph.
QMap<quint32, char32_t> textLayerCharactersOf(const QRawFont& embedded,
                                              const QList<quint32>& missing) {
    QMap<quint32, char32_t> found;
    const QRawFont installed = textLayerInstalledFont(embedded);
    if (!installed.isValid())
        return found;
    TextLayerFontCache& cache = textLayerFontCache();
    const QMutexLocker lock(&cache.mutex);
    std::shared_ptr<std::vector<TextLayerGlyph>>& known = cache.fonts[embedded.fontTable("name")];
    if (!known)
        known = std::make_shared<std::vector<TextLayerGlyph>>(textLayerWideGlyphs(installed));
    std::vector<TextLayerGlyph>& wide = *known;
    const auto advanceOf = textLayerAdvances(embedded);
    const bool cubicFont = !installed.fontTable("CFF ").isEmpty() ||
                           !installed.fontTable("CFF2").isEmpty();
    for (quint32 cid : missing) {
        const QPainterPath outline = embedded.pathForGlyph(cid);
        if (outline.isEmpty()) // nothing drawn, nothing to read
            continue;
        const qreal advance = advanceOf(cid);
        const QRectF box = outline.boundingRect();
        char32_t best = 0;
        for (TextLayerGlyph& candidate : wide) {
            if (qAbs(candidate.advance - advance) > kTextLayerSlack ||
                (best && candidate.character > best))
                continue;
            if (!candidate.box)
                candidate.box = installed.pathForGlyph(candidate.glyph).boundingRect();
            if (textLayerNear(*candidate.box, box) &&
                textLayerSameOutline(outline, installed.pathForGlyph(candidate.glyph), cubicFont))
                best = candidate.character;
        }
        if (best)
            found.insert(cid, best);
    }
    return found;
}

// How many glyphs the font of `cidFont` (a CIDFontType2 dictionary) has, from the widths it
// lists for each ("/W [0 [600 613 …] 12 14 500]"); 0 when they cannot be read.
quint32 textLayerGlyphCount(const QByteArray& cidFont) {
    const qsizetype at = cidFont.indexOf("/W [");
    if (at < 0)
        return 0;
    quint32 count = 0;
    int depth = 0;
    QList<quint32> run; // the numbers of the current top-level entry
    for (qsizetype i = at + 3; i < cidFont.size(); ++i) {
        const char c = cidFont.at(i);
        if (c == '[') {
            ++depth;
        } else if (c == ']') {
            if (--depth == 0)
                return count;
            // "c [w1 … wn]": glyphs c to c + n - 1.
            if (depth == 1 && !run.isEmpty()) {
                count = qMax(count, run.first() + quint32(run.size() - 1));
                run.clear();
            }
        } else if (QChar::isDigit(uchar(c)) || c == '.' || c == '-') {
            qsizetype end = i;
            while (end < cidFont.size() &&
                   (QChar::isDigit(uchar(cidFont.at(end))) || cidFont.at(end) == '.' ||
                    cidFont.at(end) == '-'))
                ++end;
            run.append(quint32(cidFont.mid(i, end - i).toDouble()));
            i = end - 1;
            // "c1 c2 w": glyphs c1 to c2.
            if (depth == 1 && run.size() == 3) {
                count = qMax(count, run.at(1) + 1);
                run.clear();
            }
        }
    }
    return 0;
}

// `entries` as CMap sections (at most 100 entries each).
QByteArray textLayerSections(const QMap<quint32, char32_t>& entries) {
    QByteArray out;
    QByteArray lines;
    int inSection = 0;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const char32_t c = it.value();
        QByteArray hex;
        for (QChar unit : QString::fromUcs4(&c, 1))
            hex += QByteArray::number(unit.unicode(), 16).rightJustified(4, '0').toUpper();
        lines += "<" + QByteArray::number(it.key(), 16).rightJustified(4, '0').toUpper() + "> <" +
                 hex + ">\n";
        if (++inSection == 100 || std::next(it) == entries.cend()) {
            out += QByteArray::number(inSection) + " beginbfchar\n" + lines + "endbfchar\n";
            lines.clear();
            inSection = 0;
        }
    }
    return out;
}

} // namespace

namespace PdfTextLayer {

QByteArray complete(const QByteArray& pdf) {
    const PdfObjects objects(pdf);
    if (!objects.isValid())
        return pdf;
    QMap<int, QByteArray> maps;
    for (int number = 1; number < objects.count(); ++number) {
        const QByteArray font = objects.dictionary(number);
        if (!font.contains("/Type0"))
            continue;
        const int toUnicode = PdfObjects::reference(font, "ToUnicode");
        const QByteArray cid =
            objects.dictionary(PdfObjects::reference(font, "DescendantFonts"));
        const QByteArray descriptor =
            objects.dictionary(PdfObjects::reference(cid, "FontDescriptor"));
        QByteArray cmap = objects.stream(toUnicode);
        const qsizetype end = cmap.lastIndexOf("endcmap");
        if (end < 0)
            continue;
        const QSet<quint32> mapped = textLayerMappedGlyphs(cmap);
        const auto missingOf = [&mapped](quint32 glyphs) {
            QList<quint32> missing;
            for (quint32 g = 1; g < glyphs; ++g) // glyph 0 is the box of a missing glyph
                if (!mapped.contains(g))
                    missing.append(g);
            return missing;
        };
        // Most documents draw nothing beyond U+FFFF: the widths tell, without the font.
        const quint32 listed = textLayerGlyphCount(cid);
        if (listed > 0 && missingOf(listed).isEmpty())
            continue;
        const QByteArray file = objects.stream(PdfObjects::reference(descriptor, "FontFile2"));
        if (file.isEmpty())
            continue;
        QRawFont embedded;
        embedded.loadFromData(file, kTextLayerPixels, QFont::PreferNoHinting);
        if (!embedded.isValid())
            continue;
        const QByteArray maxp = embedded.fontTable("maxp");
        const QList<quint32> missing =
            missingOf(maxp.size() >= 6 ? qFromBigEndian<quint16>(maxp.constData() + 4) : 0);
        if (missing.isEmpty())
            continue;
        const QMap<quint32, char32_t> found = textLayerCharactersOf(embedded, missing);
        if (found.isEmpty())
            continue;
        cmap.insert(end, textLayerSections(found));
        maps.insert(toUnicode, cmap);
    }
    return objects.withStreams(maps);
}

} // namespace PdfTextLayer
