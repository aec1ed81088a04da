/*
 * Finds or removes Unicode direction marks with one shared pattern, compiled on first use, so both
 * functions agree on which characters count as marks.
 */
#include "utils/shown_text.h"

#include <QRegularExpression>

namespace {
const QRegularExpression& directionMarks() {
    static const QRegularExpression marks(
        QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}\\x{061C}]"));
    return marks;
}
} // namespace

namespace ShownText {

bool hasDirectionMarks(const QString& text) {
    return directionMarks().match(text).hasMatch();
}

QString withoutDirectionMarks(QString text) {
    return text.remove(directionMarks());
}

} // namespace ShownText
