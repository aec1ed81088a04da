#include "utils/person_name.h"

namespace PersonName {

namespace {
constexpr char16_t kCombiningTilde = 0x0303;

// Appends `c` to `out`, one blank for any run of blanks and none at the start.
void appendTidy(QString& out, QChar c, bool& pendingBlank) {
    if (c.isSpace()) {
        pendingBlank = !out.isEmpty();
        return;
    }
    if (pendingBlank)
        out.append(QLatin1Char(' '));
    pendingBlank = false;
    out.append(c);
}
} // namespace

QString folded(const QString& name) {
    // Decomposed, an accented letter is its base letter followed by its marks.
    const QString decomposed = name.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    bool pendingBlank = false;
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        const QChar c = decomposed.at(i);
        const bool tildeFollows =
            i + 1 < decomposed.size() && decomposed.at(i + 1).unicode() == kCombiningTilde;
        if ((c == QLatin1Char('n') || c == QLatin1Char('N')) && tildeFollows) {
            appendTidy(out, QChar(0x00F1), pendingBlank);
            ++i;
            continue;
        }
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        appendTidy(out, c, pendingBlank);
    }
    return out.toCaseFolded();
}

bool same(const QString& a, const QString& b) {
    return folded(a) == folded(b);
}

QString tidied(const QString& name) {
    QString out;
    out.reserve(name.size());
    bool pendingBlank = false;
    for (const QChar c : name)
        appendTidy(out, c, pendingBlank);
    return out;
}

} // namespace PersonName
