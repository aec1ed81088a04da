#pragma once

#include <QColor>

// The colour roles of a material-design light scheme. fromSeed() builds the tonal palettes
// from one seed colour: tones are CIE L* lightness at the seed's hue, with the chroma reduced
// where the sRGB gamut ends (the perceptual model the material tools use differs slightly in
// hue; the tone steps are the same).
struct ColorScheme {
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor background, onBackground, surface, onSurface;
    QColor surfaceVariant, onSurfaceVariant, outline, outlineVariant, shadow;
    QColor inverseSurface, onInverseSurface, inversePrimary;

    static ColorScheme fromSeed(const QColor& seed);
    // The colour of the given hue (degrees), chroma and tone (0 black .. 100 white).
    static QColor tone(double hue, double chroma, double tone);
};
