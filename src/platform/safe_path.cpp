#include "platform/safe_path.h"

#include <QStringList>

namespace {

// Longest component produced, in UTF-16 units: well under the 255-byte limit of the usual
// file systems even when every character takes three UTF-8 bytes.
constexpr qsizetype kMaxLength = 80;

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

} // namespace

namespace SafePath {

QString component(const QString& text) {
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
    if (out.size() > kMaxLength) {
        qsizetype cut = kMaxLength;
        if (out.at(cut - 1).isHighSurrogate())
            --cut;
        out.truncate(cut);
    }
    // Windows drops trailing dots and blanks, so "a." would land on "a" and ".." would stay
    // "..": they are replaced, which also turns "." and ".." into "_" and "__".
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

QString join(const QString& base, const QString& text) {
    if (base.endsWith(QLatin1Char('/')))
        return base + component(text);
    return base + QLatin1Char('/') + component(text);
}

} // namespace SafePath
