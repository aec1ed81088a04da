#pragma once

#include "ui/color_scheme.h"

#include <QColor>

class QWidget;

// The brand colours (ARGB) used by the theme, the kit's elements and the screens that draw
// their own headers.
namespace Brand {
inline constexpr QRgb navy = 0xFF0E2A66;
inline constexpr QRgb deepNavy = 0xFF0F2A5A;
inline constexpr QRgb red = 0xFFB1262B;
inline constexpr QRgb gold = 0xFFF2B705;
inline constexpr QRgb errorRed = 0xFFB00020;
inline constexpr QRgb surface = 0xFFF6F7FB;
inline constexpr QRgb background = 0xFFFAFBFF;
inline constexpr QRgb bodyText = 0xFF44474F;
inline constexpr QRgb outline = 0xFF74777F;
inline constexpr QRgb outlineVariant = 0xFFC4C7C5;

inline QColor color(QRgb argb) {
    return QColor::fromRgba(argb);
}
// `argb` with its opacity replaced, e.g. withAlpha(Brand::navy, 0.1).
inline QColor withAlpha(QRgb argb, qreal alpha) {
    QColor c = QColor::fromRgba(argb);
    c.setAlphaF(float(alpha));
    return c;
}
} // namespace Brand

class VelmorColorScheme {
public:
    // Generated from the navy seed, with surface, background and error set to the brand's.
    static const ColorScheme& light();
};

// The square gold logo tile, `size` × `size`, with the mortar-board icon in navy.
QWidget* maybeVelmorLogo(qreal size, QWidget* parent = nullptr);
