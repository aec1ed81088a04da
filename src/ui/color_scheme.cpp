/*
 * Converts between sRGB and CIE L*a*b* and builds a whole light scheme from one seed colour.
 * fromSeed() takes only the hue and chroma of the seed through toLch(), then asks tone() for each
 * role at a fixed lightness, so the seed's own lightness has no effect. tone() goes the other way,
 * from lightness, chroma and hue to sRGB, and uses the in-gamut answer of labToLinear() to search
 * for a chroma that can be displayed.
 */
#include "ui/color_scheme.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// The L*a*b* curve is a cube root above kEpsilon and a straight line below it. kKappa * kEpsilon
// is exactly 8, the L* at which the two parts meet.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;
// The white point's X and Z relative to Y = 1, which is why Y has no constant and is never
// divided.
constexpr double kWhiteX = 0.95047;
constexpr double kWhiteZ = 1.08883;

double toLinear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double fromLinear(double c) {
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}
// Both branches give 24/116, about 0.207, at t = kEpsilon, so the curve has no step there.
double labF(double t) {
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}
double labFInv(double f) {
    const double f3 = f * f * f;
    return f3 > kEpsilon ? f3 : (116.0 * f - 16.0) / kKappa;
}

struct Lch {
    double l, c, h;
};

Lch toLch(const QColor& color) {
    const double r = toLinear(color.redF()), g = toLinear(color.greenF()),
                 b = toLinear(color.blueF());
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / kWhiteX;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / kWhiteZ;
    const double fx = labF(x), fy = labF(y), fz = labF(z);
    const double a = 500.0 * (fx - fy), bb = 200.0 * (fy - fz);
    // atan2 gives -180 to 180 degrees; negative angles move up a full turn, so -90 becomes 270.
    double h = std::atan2(bb, a) * 180.0 / std::numbers::pi;
    if (h < 0)
        h += 360.0;
    return {116.0 * fy - 16.0, std::hypot(a, bb), h};
}

// Linear sRGB of an L*a*b* colour; false when it lies outside the gamut.
bool labToLinear(double l, double a, double b, double out[3]) {
    const double fy = (l + 16.0) / 116.0;
    const double fx = fy + a / 500.0, fz = fy - b / 200.0;
    const double x = kWhiteX * labFInv(fx);
    // Lightness alone decides Y. For l = 50, fy is 66/116 and Y about 0.184; at 8 or below the
    // linear part applies.
    const double y = l > kKappa * kEpsilon ? fy * fy * fy : l / kKappa;
    const double z = kWhiteZ * labFInv(fz);
    out[0] = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
    out[1] = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
    out[2] = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
    // The rounded matrices can put a colour on the gamut's edge slightly outside 0..1. Without
    // this tolerance such colours would lose chroma needlessly; tone() clamps the small excess
    // away.
    constexpr double slack = 1e-4;
    return std::all_of(out, out + 3, [](double v) { return v >= -slack && v <= 1.0 + slack; });
}
} // namespace

QColor ColorScheme::tone(double hue, double chroma, double tone) {
    // At both ends of the scale only black or white is possible whatever the chroma, so no search
    // is needed.
    if (tone <= 0.0)
        return QColor(0, 0, 0);
    if (tone >= 100.0)
        return QColor(255, 255, 255);
    const double rad = hue * std::numbers::pi / 180.0;
    double lin[3];
    // The search keeps lo inside the gamut (0 is a grey) and hi outside it. 24 halvings narrow a
    // chroma range of 84 to about 0.000005.
    double lo = 0.0, hi = chroma;
    if (!labToLinear(tone, chroma * std::cos(rad), chroma * std::sin(rad), lin)) {
        // Largest chroma that still fits the gamut at this tone.
        for (int i = 0; i < 24; ++i) {
            const double mid = (lo + hi) / 2.0;
            if (labToLinear(tone, mid * std::cos(rad), mid * std::sin(rad), lin))
                lo = mid;
            else
                hi = mid;
        }
        // The last probe may have been a rejected mid, so lin is computed again from lo.
        labToLinear(tone, lo * std::cos(rad), lo * std::sin(rad), lin);
    }
    auto channel = [](double v) {
        return std::clamp(fromLinear(std::clamp(v, 0.0, 1.0)), 0.0, 1.0);
    };
    return QColor::fromRgbF(float(channel(lin[0])), float(channel(lin[1])), float(channel(lin[2])));
}

ColorScheme ColorScheme::fromSeed(const QColor& seed) {
    const Lch s = toLch(seed);
    const double h = s.h;
    // A dull seed still gives a lively primary: chroma 20 is raised to 48, while 70 stays 70.
    const double primaryChroma = std::max(48.0, s.c);
    auto a1 = [&](double t) { return tone(h, primaryChroma, t); };
    auto a2 = [&](double t) { return tone(h, 16.0, t); };
    // The tertiary hue lies 60 degrees further round the circle, wrapped at 360: 330 becomes 30.
    auto a3 = [&](double t) { return tone(std::fmod(h + 60.0, 360.0), 24.0, t); };
    auto n1 = [&](double t) { return tone(h, 4.0, t); };
    auto n2 = [&](double t) { return tone(h, 8.0, t); };
    // The error palette has a fixed hue and chroma, so it is the same for any seed.
    auto er = [&](double t) { return tone(25.0, 84.0, t); };

    ColorScheme c;
    // Each accent pairs tone 40 with 100 and its container tone 90 with 10; this distance in
    // lightness keeps text readable on its fill.
    c.primary = a1(40), c.onPrimary = a1(100), c.primaryContainer = a1(90);
    c.onPrimaryContainer = a1(10);
    c.secondary = a2(40), c.onSecondary = a2(100), c.secondaryContainer = a2(90);
    c.onSecondaryContainer = a2(10);
    c.tertiary = a3(40), c.onTertiary = a3(100), c.tertiaryContainer = a3(90);
    c.onTertiaryContainer = a3(10);
    c.error = er(40), c.onError = er(100), c.errorContainer = er(90), c.onErrorContainer = er(10);
    c.background = n1(99), c.onBackground = n1(10), c.surface = n1(99), c.onSurface = n1(10);
    c.surfaceVariant = n2(90), c.onSurfaceVariant = n2(30), c.outline = n2(50);
    c.outlineVariant = n2(80), c.shadow = n1(0);
    c.inverseSurface = n1(20), c.onInverseSurface = n1(95), c.inversePrimary = a1(80);
    return c;
}
