#include "ui/pdf_text_layer.h"

#include "ui/pdf_objects.h"
#include "ui/sfnt_table.h"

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

// The advances of `font`'s glyphs in thousandths of the em, read from its tables (asking the
// font for thousands of advances loads every glyph).
std::function<qreal(quint32)> textLayerAdvances(const QRawFont& font) {
    const SfntTable hhea{font.fontTable("hhea")};
    const SfntTable hmtx{font.fontTable("hmtx")};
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
    const SfntTable cmap{font.fontTable("cmap")};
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

// The numbers of the page objects in the order of the pages: the kids of the page tree, from
// the catalog (the tree of a document Qt writes has one level).
QList<int> textLayerPages(const PdfObjects& objects, const QByteArray& trailer) {
    QList<int> pages;
    const QByteArray catalog = objects.dictionary(PdfObjects::reference(trailer, "Root"));
    const QByteArray tree = objects.dictionary(PdfObjects::reference(catalog, "Pages"));
    const qsizetype kids = tree.indexOf("/Kids");
    const qsizetype close = tree.indexOf(']', kids);
    if (kids < 0 || close < 0)
        return pages;
    static const QRegularExpression ref(QStringLiteral("(\\d+)\\s+0\\s+R"));
    auto refs = ref.globalMatch(QString::fromLatin1(tree.mid(kids, close - kids)));
    while (refs.hasNext())
        pages.append(refs.next().captured(1).toInt());
    return pages;
}

// `text` as hexadecimal UTF-16 code units, big-endian.
QByteArray textLayerHex(const QString& text) {
    QByteArray hex;
    for (QChar unit : text)
        hex += QByteArray::number(unit.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex;
}

QByteArray textLayerNumber(qreal v) {
    return QByteArray::number(qRound(v * 100) / 100.0, 'f', 2);
}

// `outline` as the operators of a glyph's drawing ("x y m … c h" then the fill).
QByteArray textLayerPathOperators(const QPainterPath& outline) {
    QByteArray ops;
    ops.reserve(outline.elementCount() * 20);
    for (int i = 0; i < outline.elementCount(); ++i) {
        const QPainterPath::Element e = outline.elementAt(i);
        if (e.isMoveTo()) {
            if (i > 0)
                ops += "h\n";
            ops += textLayerNumber(e.x) + ' ' + textLayerNumber(e.y) + " m\n";
        } else if (e.isLineTo()) {
            ops += textLayerNumber(e.x) + ' ' + textLayerNumber(e.y) + " l\n";
        } else if (e.isCurveTo() && i + 2 < outline.elementCount()) {
            const QPainterPath::Element c2 = outline.elementAt(i + 1);
            const QPainterPath::Element to = outline.elementAt(i + 2);
            ops += textLayerNumber(e.x) + ' ' + textLayerNumber(e.y) + ' ' +
                   textLayerNumber(c2.x) + ' ' + textLayerNumber(c2.y) + ' ' +
                   textLayerNumber(to.x) + ' ' + textLayerNumber(to.y) + " c\n";
            i += 2;
        }
    }
    return ops + "h\nf\n";
}

// The drawing of `sign`'s glyph, written once per process: a sign, in plain or bold, is
// drawn from the same outline by every document.
QByteArray textLayerGlyphOperators(const PdfTextLayer::Sign& sign) {
    static QMutex mutex;
    static QHash<QPair<QString, bool>, QByteArray> written;
    const QPair<QString, bool> key(sign.text, sign.bold);
    {
        const QMutexLocker lock(&mutex);
        const auto it = written.constFind(key);
        if (it != written.cend())
            return *it;
    }
    const QByteArray ops = textLayerPathOperators(sign.outline);
    const QMutexLocker lock(&mutex);
    written.insert(key, ops);
    return ops;
}

// Draws the signs' stand-ins (see the header): the new objects, and the pages' content streams
// and resources that change, into `update`. False when the stand-ins are not the signs.
bool textLayerPlaceSigns(const PdfObjects& objects, const QList<PdfTextLayer::Sign>& signs,
                         QMap<int, QByteArray>& update) {
    // A text object drawn in a graphics state that fills with no ink (Qt names a state
    // "/GState" and its object number): font, size, and the glyph shown.
    static const QRegularExpression standInRe(
        QStringLiteral("/GState(\\d+) gs\\s+BT\\s+/F\\d+ ([\\d.]+) Tf ([^\\n]*Tm)\\s+"
                       "([-\\d.]+ [-\\d.]+ Td) <[0-9a-fA-F]+> Tj\\s+ET"));
    static const QRegularExpression noInk(QStringLiteral("/ca\\s+0(?![.\\d])"));
    constexpr char kFontName[] = "/ZSigns";
    // One glyph (a one-byte code) per different sign, and one more below.
    QMap<QPair<QString, bool>, int> codes;
    QList<int> codeOf;
    QList<const PdfTextLayer::Sign*> glyphs;
    for (const PdfTextLayer::Sign& sign : signs) {
        const QPair<QString, bool> key(sign.text, sign.bold);
        if (!codes.contains(key)) {
            if (codes.size() == 254)
                return false;
            codes.insert(key, int(codes.size()) + 1);
            glyphs.append(&sign);
        }
        codeOf.append(codes.value(key));
    }
    const int fontObject = objects.count();
    QHash<int, bool> invisible; // by graphics state object
    QSet<int> resources;
    qsizetype next = 0;
    for (int page : textLayerPages(objects, objects.trailer())) {
        const QByteArray pageDict = objects.dictionary(page);
        const int contents = PdfObjects::reference(pageDict, "Contents");
        const QByteArray data = objects.stream(contents);
        if (data.isEmpty())
            continue;
        QByteArray out;
        qsizetype copied = 0;
        const QString latin = QString::fromLatin1(data);
        for (auto it = standInRe.globalMatch(latin); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const int state = m.captured(1).toInt();
            if (!invisible.contains(state))
                invisible.insert(
                    state,
                    noInk.match(QString::fromLatin1(objects.dictionary(state))).hasMatch());
            if (!invisible.value(state))
                continue;
            if (next == signs.size())
                return false;
            out += data.mid(copied, m.capturedStart(0) - copied);
            // The page's own opaque state (Qt starts every page with it).
            out += "/GSa gs\nBT\n" + QByteArray(kFontName) + ' ' + m.captured(2).toLatin1() +
                   " Tf " + m.captured(3).toLatin1() + '\n' + m.captured(4).toLatin1() + " <" +
                   QByteArray::number(codeOf.at(next++), 16).rightJustified(2, '0') +
                   "> Tj\nET";
            copied = m.capturedEnd(0);
        }
        if (copied == 0)
            continue;
        update.insert(contents, PdfObjects::streamObject(out + data.mid(copied)));
        const int res = PdfObjects::reference(pageDict, "Resources");
        if (res == 0)
            return false;
        resources.insert(res);
    }
    if (next != signs.size())
        return false;
    for (int res : resources) {
        QByteArray dict = objects.dictionary(res);
        const QByteArray entry = QByteArray(kFontName) + ' ' + QByteArray::number(fontObject) +
                                 " 0 R ";
        const qsizetype fonts = dict.indexOf("/Font");
        const qsizetype open = fonts < 0 ? -1 : dict.indexOf("<<", fonts);
        if (open < 0)
            return false;
        dict.insert(open + 2, ' ' + entry);
        update.insert(res, dict);
    }
    // The font: a Type 3 font whose glyphs are the signs' outlines, filled in the colour the
    // text is drawn in, and its text layer.
    QRectF box; // the glyphs' across, the lines' up and down
    for (const PdfTextLayer::Sign* sign : std::as_const(glyphs)) {
        const QRectF drawn = sign->outline.boundingRect();
        box |= QRectF(QPointF(drawn.left(), -sign->descent),
                      QPointF(drawn.right(), sign->ascent));
    }
    QByteArray widths;
    QByteArray differences;
    QByteArray procs;
    QByteArray cmap;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        if (i % 100 == 0) // a section holds at most 100 entries
            cmap += (i > 0 ? "endbfchar\n" : "") +
                    QByteArray::number(qMin<qsizetype>(100, glyphs.size() - i)) +
                    " beginbfchar\n";
        const int code = int(i) + 1;
        const int proc = fontObject + 2 + int(i);
        widths += textLayerNumber(glyphs.at(i)->advance) + ' ';
        differences += "/s" + QByteArray::number(code) + ' ';
        procs += "/s" + QByteArray::number(code) + ' ' + QByteArray::number(proc) + " 0 R ";
        cmap += '<' + QByteArray::number(code, 16).rightJustified(2, '0') + "> <" +
                textLayerHex(glyphs.at(i)->text) + ">\n";
        update.insert(proc, PdfObjects::streamObject(
                                textLayerNumber(glyphs.at(i)->advance) + " 0 d0\n" +
                                textLayerGlyphOperators(*glyphs.at(i))));
    }
    // A last glyph "m", never drawn, 0.6 em wide: text readers (poppler's among them) guess
    // the scale of a Type 3 font's glyphs from its "m", as that of a usual text face; without
    // it they would take the signs for larger than they are and put them off their lines.
    const int guide = int(glyphs.size()) + 1;
    widths += "600";
    differences += "/m";
    procs += "/m " + QByteArray::number(fontObject + 2 + guide - 1) + " 0 R ";
    update.insert(fontObject + 2 + guide - 1, PdfObjects::streamObject("600 0 0 0 0 0 d1\n"));
    const int toUnicode = fontObject + 1;
    // Its descriptor: the text face's ascent and descent, which readers take for the height
    // of the signs' boxes, as for the words beside them.
    const int descriptor = fontObject + 2 + guide;
    const QByteArray bbox = textLayerNumber(box.left()) + ' ' + textLayerNumber(box.top()) +
                            ' ' + textLayerNumber(box.right()) + ' ' +
                            textLayerNumber(box.bottom());
    update.insert(descriptor,
                  "<< /Type /FontDescriptor /FontName /ZSigns /Flags 4 /FontBBox [" + bbox +
                      "] /ItalicAngle 0 /Ascent " + textLayerNumber(box.bottom()) +
                      " /Descent " + textLayerNumber(box.top()) + " /CapHeight " +
                      textLayerNumber(box.bottom()) + " /StemV 0 >>");
    update.insert(fontObject,
                  "<< /Type /Font /Subtype /Type3 /FontBBox [" + bbox +
                      "] /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 1 /LastChar " +
                      QByteArray::number(guide) + " /Widths [" + widths +
                      "] /Encoding << /Type /Encoding /Differences [1 " + differences +
                      "] >> /CharProcs << " + procs + ">> /Resources << >> /FontDescriptor " +
                      QByteArray::number(descriptor) + " 0 R /ToUnicode " +
                      QByteArray::number(toUnicode) + " 0 R >>");
    update.insert(toUnicode,
                  PdfObjects::streamObject(
                      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> "
                      "def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n" + cmap +
                      "endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\n"
                      "end\nend\n"));
    return true;
}

} // namespace

namespace PdfTextLayer {

QByteArray complete(const QByteArray& pdf, const QList<Sign>& signs, bool* signsPlaced) {
    if (signsPlaced)
        *signsPlaced = signs.isEmpty();
    const PdfObjects objects(pdf);
    if (!objects.isValid())
        return pdf;
    QMap<int, QByteArray> update; // whole objects
    if (!signs.isEmpty()) {
        if (!textLayerPlaceSigns(objects, signs, update))
            return pdf;
        if (signsPlaced)
            *signsPlaced = true;
    }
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
    for (auto it = maps.cbegin(); it != maps.cend(); ++it)
        update.insert(it.key(), PdfObjects::streamObject(it.value()));
    return objects.withObjects(update);
}

} // namespace PdfTextLayer
