/*
 * Measures text through one shared width cache: flags() chooses the wrap mode from it, and
 * height() skips the layout for a single line that fits. Give height() the flags the text is drawn
 * with, or the two can differ.
 */
#include "ui/text_wrap.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHash>
#include <algorithm>
#include <cmath>

namespace TextWrap {

int advance(const QFont& font, const QString& text) {
    static QHash<std::pair<QFont, QString>, int> cache;
    std::pair<QFont, QString> key(font, text);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    const int width = int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
    // Emptied whole when full, which bounds the memory; later calls measure their texts again.
    if (cache.size() >= 4096)
        cache.clear();
    cache.insert(std::move(key), width);
    return width;
}

int flags(const QFont& font, const QString& text, int width) {
    int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    if (advance(font, text) <= width)
        return flags;
    qsizetype start = 0;
    // Goes one step past the end so that the last word is tested too: in "ab cd", i = 5 closes the
    // word begun at 3.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !text.at(i).isSpace())
            continue;
        if (i > start && advance(font, text.mid(start, i - start)) > width)
            return flags | Qt::TextWrapAnywhere;
        start = i + 1;
    }
    return flags;
}

int height(const QFont& font, const QString& text, int width, int flags) {
    const QFontMetrics metrics(font);
    // One line without shaping it again when it fits whole.
    if (!text.contains(QLatin1Char('\n')) && advance(font, text) <= width)
        return metrics.height();
    const QRect r = metrics.boundingRect(QRect(0, 0, width, 100000), flags, text);
    return std::max(r.height(), metrics.height());
}

} // namespace TextWrap
