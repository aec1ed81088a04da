#include "ui/pdf_text_face.h"

#include "ui/sfnt_table.h"

#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QRawFont>
#include <QtEndian>
#include <map>

namespace {

// The tables the copy keeps when the face has them: outlines, metrics, the character map,
// names, layout and what readers of the file may look at. The hinting programs and the
// control values they use ("fpgm", "prep", "cvt "), and the metrics hinting gave ("hdmx",
// "LTSH", "VDMX"), are left out.
constexpr char kKeptTables[][5] = {
    "OS/2", "cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post", "gasp",
    "kern", "GDEF", "GPOS", "GSUB", "BASE", "JSTF", "MATH", "vhea", "vmtx", "PCLT", "meta",
    "STAT", "morx", "kerx", "feat", "trak", "prop", "ltag"};
// Tables of a face that is not plain TrueType outlines: such a face is left as it is.
constexpr char kRefusedTables[][5] = {"CFF ", "CFF2", "fvar", "gvar", "sbix", "CBDT", "SVG "};
// A font with no hinting program at all is one FreeType hints by itself (with its
// auto-hinter, slower still, and reshaping the outlines it is asked for): a control-value
// program that does nothing (push a byte, drop it) keeps the font's own, now empty, hinting.
QByteArray idleProgram() { return QByteArrayLiteral("\xB0\x00\x21"); }

void put16(QByteArray& out, quint32 v) {
    char b[2];
    qToBigEndian(quint16(v), b);
    out.append(b, 2);
}

void put32(QByteArray& out, quint32 v) {
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

void set16(QByteArray& data, qsizetype at, quint32 v) {
    if (at >= 0 && at + 2 <= data.size())
        qToBigEndian(quint16(v), data.data() + at);
}

void set32(QByteArray& data, qsizetype at, quint32 v) {
    if (at >= 0 && at + 4 <= data.size())
        qToBigEndian(v, data.data() + at);
}

// The sum of `data` as big-endian 32-bit words, as a font's table checksums are.
quint32 checksum(const QByteArray& data) {
    quint32 sum = 0;
    qsizetype i = 0;
    for (; i + 4 <= data.size(); i += 4)
        sum += qFromBigEndian<quint32>(data.constData() + i);
    if (i < data.size()) {
        char last[4] = {0, 0, 0, 0};
        for (qsizetype k = i; k < data.size(); ++k)
            last[k - i] = data.at(k);
        sum += qFromBigEndian<quint32>(last);
    }
    return sum;
}

// One glyph without its instructions, appended to `out`; false when it does not read as a
// glyph. A simple glyph keeps its contours, points and flags with an instruction length of 0;
// a composite keeps its components with no "instructions follow" flag and nothing after them.
bool appendBareGlyph(const char* glyph, qsizetype size, QByteArray& out) {
    if (size == 0)
        return true;
    const SfntTable g{QByteArray::fromRawData(glyph, size)};
    if (size < 10)
        return false;
    const auto contours = qint16(g.u16(0));
    if (contours >= 0) {
        const qsizetype lengthAt = 10 + 2 * qsizetype(contours);
        if (lengthAt + 2 > size)
            return false;
        const qsizetype code = g.u16(lengthAt);
        if (lengthAt + 2 + code > size)
            return false;
        out.append(glyph, lengthAt);
        put16(out, 0);
        out.append(glyph + lengthAt + 2 + code, size - lengthAt - 2 - code);
        return true;
    }
    constexpr quint32 kWordArgs = 0x0001, kScale = 0x0008, kMore = 0x0020, kXYScale = 0x0040,
                      kTwoByTwo = 0x0080, kInstructions = 0x0100;
    out.append(glyph, 10);
    qsizetype at = 10;
    quint32 flags = 0;
    do {
        if (at + 4 > size)
            return false;
        flags = g.u16(at);
        qsizetype length = 4 + ((flags & kWordArgs) ? 4 : 2);
        if (flags & kScale)
            length += 2;
        else if (flags & kXYScale)
            length += 4;
        else if (flags & kTwoByTwo)
            length += 8;
        if (at + length > size)
            return false;
        const qsizetype component = out.size();
        out.append(glyph + at, length);
        set16(out, component, flags & ~kInstructions);
        at += length;
    } while (flags & kMore);
    return true;
}

// `name` (a name table) with the family it gives changed to `family`: the family and
// typographic family (and WWS family) become `family`, and the full name has the old family
// replaced by it. The PostScript name stays, so the file names the font as before.
QByteArray renamed(const QByteArray& name, const QString& oldFamily, const QString& family) {
    const SfntTable table{name};
    if (table.u16(0) != 0) // a format 1 table (language tags) is left for the caller to refuse
        return {};
    const quint32 count = table.u16(2);
    const qsizetype strings = table.u16(4);
    if (6 + 12 * qsizetype(count) > name.size())
        return {};
    QByteArray records;
    QByteArray text;
    quint32 kept = 0;
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype r = 6 + 12 * qsizetype(i);
        const quint32 platform = table.u16(r);
        const quint32 id = table.u16(r + 6);
        const qsizetype length = table.u16(r + 8);
        const qsizetype offset = strings + table.u16(r + 10);
        if (offset + length > name.size())
            return {};
        QByteArray value = name.mid(offset, length);
        const bool isFamily = id == 1 || id == 16 || id == 21;
        if (isFamily || id == 4) {
            const bool wide = platform == 0 || platform == 3;
            QString shown;
            if (wide)
                for (qsizetype k = 0; k + 1 < value.size(); k += 2)
                    shown += QChar(char16_t(SfntTable{value}.u16(k)));
            else
                shown = QString::fromLatin1(value);
            QString changed = family;
            if (!isFamily)
                changed = shown.contains(oldFamily) ? QString(shown).replace(oldFamily, family)
                                                    : family + QLatin1Char(' ') + shown;
            if (wide) {
                value.clear();
                for (QChar c : std::as_const(changed))
                    put16(value, c.unicode());
            } else {
                bool latin = true;
                for (QChar c : std::as_const(changed))
                    latin = latin && c.unicode() < 0x80;
                if (!latin) // a name in a Macintosh encoding that cannot say it: left out
                    continue;
                value = changed.toLatin1();
            }
        }
        put16(records, platform);
        put16(records, table.u16(r + 2));
        put16(records, table.u16(r + 4));
        put16(records, id);
        put16(records, quint32(value.size()));
        put16(records, quint32(text.size()));
        text += value;
        ++kept;
        if (text.size() > 0xFFFF)
            return {};
    }
    QByteArray out;
    put16(out, 0);
    put16(out, kept);
    put16(out, 6 + 12 * kept);
    return out + records + text;
}

// The font file made of `tables` (by tag), with its checksums.
QByteArray sfnt(const std::map<QByteArray, QByteArray>& tables) {
    const auto count = quint32(tables.size());
    quint32 power = 1;
    quint32 log2 = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log2;
    }
    QByteArray out;
    qsizetype total = 12 + 16 * qsizetype(count);
    for (const auto& [tag, data] : tables)
        total += (data.size() + 3) / 4 * 4;
    out.reserve(total);
    put32(out, 0x00010000);
    put16(out, count);
    put16(out, power * 16);
    put16(out, log2);
    put16(out, count * 16 - power * 16);
    qsizetype offset = 12 + 16 * qsizetype(count);
    for (const auto& [tag, data] : tables) {
        out += tag;
        put32(out, checksum(data));
        put32(out, quint32(offset));
        put32(out, quint32(data.size()));
        offset += (data.size() + 3) / 4 * 4;
    }
    qsizetype headAt = -1;
    for (const auto& [tag, data] : tables) {
        if (tag == "head")
            headAt = out.size();
        out += data;
        out.append((4 - data.size() % 4) % 4, '\0');
    }
    // The whole file sums to the magic number through the head table's adjustment field
    // (zero while the sum is taken).
    if (headAt >= 0)
        set32(out, headAt + 8, 0xB1B0AFBA - checksum(out));
    return out;
}

} // namespace

namespace PdfTextFace {

QByteArray unhinted(const QRawFont& face, const QString& family) {
    if (!face.isValid())
        return {};
    for (const char* tag : kRefusedTables)
        if (!face.fontTable(tag).isEmpty())
            return {};
    std::map<QByteArray, QByteArray> tables;
    for (const char* tag : kKeptTables) {
        QByteArray data = face.fontTable(tag);
        if (!data.isEmpty())
            tables.emplace(QByteArray(tag), std::move(data));
    }
    for (const char* required : {"head", "hhea", "maxp", "loca", "glyf", "cmap", "hmtx", "name"})
        if (!tables.count(required))
            return {};
    QByteArray& head = tables["head"];
    QByteArray& maxp = tables["maxp"];
    const SfntTable loca{tables["loca"]};
    const QByteArray& glyf = tables["glyf"];
    const bool longOffsets = SfntTable{head}.u16(50) == 1;
    const quint32 glyphs = SfntTable{maxp}.u16(4);
    if (head.size() < 54 || maxp.size() < 6 || glyphs == 0 ||
        loca.data.size() < qsizetype(glyphs + 1) * (longOffsets ? 4 : 2))
        return {};
    const auto offsetOf = [&](quint32 g) -> qsizetype {
        return longOffsets ? qsizetype(loca.u32(4 * qsizetype(g)))
                           : 2 * qsizetype(loca.u16(2 * qsizetype(g)));
    };
    QByteArray bareGlyf;
    bareGlyf.reserve(glyf.size());
    QByteArray bareLoca;
    bareLoca.reserve(4 * (qsizetype(glyphs) + 1));
    for (quint32 g = 0; g < glyphs; ++g) {
        const qsizetype start = offsetOf(g);
        const qsizetype end = offsetOf(g + 1);
        if (start > end || end > glyf.size())
            return {};
        put32(bareLoca, quint32(bareGlyf.size()));
        if (!appendBareGlyph(glyf.constData() + start, end - start, bareGlyf))
            return {};
        bareGlyf.append((4 - bareGlyf.size() % 4) % 4, '\0');
    }
    put32(bareLoca, quint32(bareGlyf.size()));
    const QByteArray name = renamed(tables["name"], face.familyName(), family);
    if (name.isEmpty())
        return {};
    set16(head, 50, 1); // long glyph offsets
    set32(head, 8, 0);
    if (SfntTable{maxp}.u32(0) == 0x00010000 && maxp.size() >= 32)
        set16(maxp, 26, 0); // the longest glyph program
    tables["glyf"] = bareGlyf;
    tables["loca"] = bareLoca;
    tables["name"] = name;
    tables["prep"] = idleProgram();
    return sfnt(tables);
}

QString family(const QString& installed) {
    static QMutex mutex;
    static QHash<QString, QString> families; // the installed family's, once made
    const QMutexLocker lock(&mutex);
    const auto known = families.constFind(installed);
    if (known != families.cend())
        return *known;
    const QString copy = installed + QStringLiteral(" PDF");
    QString chosen = installed;
    const auto rawOf = [](const QString& name, bool bold) {
        QFont font(name);
        font.setBold(bold);
        font.setHintingPreference(QFont::PreferNoHinting);
        return QRawFont::fromFont(font);
    };
    const QRawFont regular = rawOf(installed, false);
    const QRawFont bold = rawOf(installed, true);
    // A family without a bold style has Qt embolden its plain one: a copy of that alone.
    QList<QRawFont> styles{regular};
    if (bold.fontTable("name") != regular.fontTable("name"))
        styles.append(bold);
    QList<int> registered;
    bool made = regular.familyName() == installed && bold.familyName() == installed;
    for (const QRawFont& style : std::as_const(styles)) {
        const QByteArray data = made ? unhinted(style, copy) : QByteArray();
        const int id = data.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(data);
        made = id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(copy);
        if (id >= 0)
            registered.append(id);
    }
    // Drawn in the copy only when its styles are the ones the installed family resolves to.
    if (made) {
        const QRawFont copyRegular = rawOf(copy, false);
        const QRawFont copyBold = rawOf(copy, true);
        made = copyRegular.familyName() == copy &&
               copyRegular.weight() == regular.weight() && copyBold.weight() == bold.weight() &&
               copyRegular.fontTable("prep") == idleProgram();
    }
    if (made)
        chosen = copy;
    else
        for (int id : std::as_const(registered))
            QFontDatabase::removeApplicationFont(id);
    families.insert(installed, chosen);
    return chosen;
}

} // namespace PdfTextFace
