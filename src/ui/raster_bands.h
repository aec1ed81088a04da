#pragma once

#include <QRect>
#include <algorithm>

// Qt's raster engine hands a fill, a gradient or a stretched pixmap of more rows than about a
// hundred to its thread pool in pieces and waits for all of them. A tall area repainted often
// (a page's scroll bar, a card holding a list of thousands of notes) then costs that wait,
// which grows with the machine's load, rather than its pixels. Painted in bands of at most
// kRasterBandRows rows, each band is painted on the calling thread.
inline constexpr int kRasterBandRows = 64;

// Calls `paint` with each band of `area`, top to bottom.
template <typename Paint> void forEachRasterBand(const QRect& area, Paint&& paint) {
    for (int y = area.top(); y <= area.bottom(); y += kRasterBandRows)
        paint(QRect(area.left(), y, area.width(),
                    std::min(kRasterBandRows, area.bottom() + 1 - y)));
}
