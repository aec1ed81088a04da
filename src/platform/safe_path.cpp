#include "platform/safe_path.h"

#include <QStringList>
#include <algorithm>
#include <limits>

namespace {

// Longest component produced, in UTF-16 units: well under the 255-byte limit of the usual
// file systems even when every character takes three UTF-8 bytes.
constexpr qsizetype kMaxLength = 80;
// The longest ending, dot included, still taken for a file type (".docx", ".tar.gz" ends ".gz").
constexpr qsizetype kMaxExtension = 10;

bool isForbidden(QChar c) {
    switch (c.unicode()) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
        return true;
    default:
        break;
    }
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Other_Format ||
           category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
}

// Windows opens a device instead of a file for these names, with or without an extension.
bool isReservedWindowsName(const QString& component) {
    static const QStringList reserved = {
        QStringLiteral("CON"),  QStringLiteral("PRN"),  QStringLiteral("AUX"),
        QStringLiteral("NUL"),  QStringLiteral("COM1"), QStringLiteral("COM2"),
        QStringLiteral("COM3"), QStringLiteral("COM4"), QStringLiteral("COM5"),
        QStringLiteral("COM6"), QStringLiteral("COM7"), QStringLiteral("COM8"),
        QStringLiteral("COM9"), QStringLiteral("LPT1"), QStringLiteral("LPT2"),
        QStringLiteral("LPT3"), QStringLiteral("LPT4"), QStringLiteral("LPT5"),
        QStringLiteral("LPT6"), QStringLiteral("LPT7"), QStringLiteral("LPT8"),
        QStringLiteral("LPT9")};
    const QString stem = component.section(QLatin1Char('.'), 0, 0).trimmed();
    return reserved.contains(stem, Qt::CaseInsensitive);
}

// Every forbidden character or unpaired surrogate becomes "_"; pairs stay together.
QString replaced(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (c.isSurrogate() || isForbidden(c)) {
            out += QLatin1Char('_');
        } else {
            out += c;
        }
    }
    return out;
}

// Bytes of the character starting at `i` in UTF-8, and its UTF-16 units in `units`.
qsizetype utf8Bytes(const QString& text, qsizetype i, qsizetype* units) {
    const char16_t c = text.at(i).unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        *units = 2;
        return 4;
    }
    *units = 1;
    return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

qsizetype utf8Size(const QString& text) {
    qsizetype bytes = 0;
    for (qsizetype i = 0, units = 0; i < text.size(); i += units)
        bytes += utf8Bytes(text, i, &units);
    return bytes;
}

// At most `length` UTF-16 units and `bytes` UTF-8 bytes, never splitting a surrogate pair.
QString cut(const QString& text, qsizetype length,
            qsizetype bytes = std::numeric_limits<qsizetype>::max()) {
    qsizetype end = 0;
    qsizetype used = 0;
    while (end < text.size()) {
        qsizetype units = 0;
        const qsizetype size = utf8Bytes(text, end, &units);
        if (end + units > length || used + size > bytes)
            break;
        end += units;
        used += size;
    }
    return text.left(end);
}

// Windows drops trailing dots and blanks, so "a." would land on "a" and ".." would stay
// "..": they are replaced, which also turns "." and ".." into "_" and "__". An empty text
// becomes "_" and a device name gets "_" in front.
QString finish(QString out) {
    qsizetype end = out.size();
    while (end > 0 && (out.at(end - 1) == QLatin1Char('.') || out.at(end - 1) == QLatin1Char(' ')))
        --end;
    for (qsizetype i = end; i < out.size(); ++i)
        out[i] = QLatin1Char('_');
    if (out.isEmpty())
        return QStringLiteral("_");
    if (isReservedWindowsName(out))
        out.prepend(QLatin1Char('_'));
    return out;
}

} // namespace

namespace SafePath {

QString component(const QString& text) {
    return finish(cut(replaced(text), kMaxLength));
}

bool isComponent(const QString& text) {
    return !text.isEmpty() && component(text) == text;
}

QString componentKeepingExtension(const QString& text, qsizetype maxLength,
                                  qsizetype maxBytes) {
    maxLength = std::clamp<qsizetype>(maxLength, 1, kMaxLength);
    maxBytes = std::max<qsizetype>(maxBytes, 1);
    const auto fits = [&](const QString& out) {
        return out.size() <= maxLength && utf8Size(out) <= maxBytes;
    };
    const QString safe = replaced(text);
    const qsizetype dot = safe.lastIndexOf(QLatin1Char('.'));
    const qsizetype extLength = dot > 0 ? safe.size() - dot : 0;
    const qsizetype extBytes = dot > 0 ? utf8Size(safe.mid(dot)) : 0;
    // Without an extension worth keeping (none, a leading dot, a trailing dot, or one too long
    // to be a file type) the text is cut like any other.
    if (extLength < 2 || extLength > kMaxExtension || extLength >= maxLength ||
        extBytes >= maxBytes) {
        QString out = finish(cut(safe, maxLength, maxBytes));
        // finish() may have put "_" in front of a device name: one character less then.
        if (!fits(out))
            out = finish(cut(safe, maxLength - 1, maxBytes - 1));
        return out;
    }
    const QString ext = safe.mid(dot);
    const auto stemOf = [&](const QString& name) {
        QString stem = cut(name, maxLength - extLength, maxBytes - extBytes);
        // A cut can leave "informe " or "a.b." just before the extension.
        while (stem.size() > 1 &&
               (stem.endsWith(QLatin1Char(' ')) || stem.endsWith(QLatin1Char('.'))))
            stem.chop(1);
        return stem;
    };
    QString out = finish(stemOf(safe.left(dot)) + ext);
    // finish() may have put "_" in front of a device name: take it back off the stem.
    if (!fits(out))
        out = finish(stemOf(out.left(out.size() - extLength)) + ext);
    return out;
}

QString join(const QString& base, const QString& text) {
    if (base.endsWith(QLatin1Char('/')))
        return base + component(text);
    return base + QLatin1Char('/') + component(text);
}

std::optional<QString> matriculaFolder(const QString& base, const QString& matricula,
                                       QString* error) {
    if (!isComponent(matricula)) {
        if (error)
            *error = QStringLiteral("la matrícula «") + matricula +
                     QStringLiteral("» no puede usarse como nombre de carpeta");
        return std::nullopt;
    }
    if (base.endsWith(QLatin1Char('/')))
        return base + matricula;
    return base + QLatin1Char('/') + matricula;
}

} // namespace SafePath
