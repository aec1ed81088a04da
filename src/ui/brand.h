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
inline constexpr QRgb pageGrey = 0xFFF2F4F7; // the dashboard's page background
inline constexpr QRgb darkText = 0xDE000000; // black at 87 %, text on light cards
inline constexpr QRgb successGreen = 0xFF146C2E; // "done" snack bars and headings
// The sign-in page's own campus colours.
inline constexpr QRgb loginNavy = 0xFF003D7A;
inline constexpr QRgb loginGold = 0xFFFFB81C;
inline constexpr QRgb loginRed = 0xFFC8102E;
inline constexpr QRgb loginGreen = 0xFF00843D;

inline QColor color(QRgb argb) {
    return QColor::fromRgba(argb);
}
// `argb` as a style-sheet colour without its opacity, "#rrggbb".
inline QString hex(QRgb argb) {
    return QColor::fromRgba(argb).name(QColor::HexRgb);
}
// `argb` with its opacity replaced, e.g. withAlpha(Brand::navy, 0.1).
inline QColor withAlpha(QRgb argb, qreal alpha) {
    QColor c = QColor::fromRgba(argb);
    c.setAlphaF(float(alpha));
    return c;
}
} // namespace Brand

// The Material Design palette shades the screens use for states and areas (success green,
// warning orange, error red, ...), named as in the palette: `green700` is green, shade 700.
namespace Material {
inline constexpr QRgb green50 = 0xFFE8F5E9;
inline constexpr QRgb green500 = 0xFF4CAF50;
inline constexpr QRgb green600 = 0xFF43A047;
inline constexpr QRgb green700 = 0xFF388E3C;
inline constexpr QRgb green900 = 0xFF1B5E20;
inline constexpr QRgb orange500 = 0xFFFF9800;
inline constexpr QRgb orange700 = 0xFFF57C00;
inline constexpr QRgb orange900 = 0xFFE65100;
inline constexpr QRgb red500 = 0xFFF44336;
inline constexpr QRgb red700 = 0xFFD32F2F;
inline constexpr QRgb red900 = 0xFFB71C1C;
inline constexpr QRgb blue50 = 0xFFE3F2FD;
inline constexpr QRgb blue500 = 0xFF2196F3;
inline constexpr QRgb blue700 = 0xFF1976D2;
inline constexpr QRgb blue900 = 0xFF0D47A1;
inline constexpr QRgb purple50 = 0xFFF3E5F5;
inline constexpr QRgb purple700 = 0xFF7B1FA2;
inline constexpr QRgb teal500 = 0xFF009688;
inline constexpr QRgb grey100 = 0xFFF5F5F5;
inline constexpr QRgb grey300 = 0xFFE0E0E0;
inline constexpr QRgb grey500 = 0xFF9E9E9E;
inline constexpr QRgb grey600 = 0xFF757575;
inline constexpr QRgb grey700 = 0xFF616161;
inline constexpr QRgb grey900 = 0xFF212121;
} // namespace Material

class VelmorColorScheme {
public:
    // Generated from the navy seed, with surface, background and error set to the brand's.
    static const ColorScheme& light();
};

// The square gold logo tile, `size` × `size`, with the mortar-board icon in navy.
QWidget* maybeVelmorLogo(qreal size, QWidget* parent = nullptr);
