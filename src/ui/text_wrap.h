#pragma once

#include <QFont>
#include <QString>

// Measuring text that a painted row wraps itself (note tiles, campaign rows): long lists measure
// thousands of rows, so a text that fits its line is never shaped a second time.
namespace TextWrap {

// The width `text` takes in `font`, rounded up, kept process-wide: a long list repeats a few
// departments, clinicians, vaccines and dates. Rounded up, not to the nearest pixel: a text
// drawn with word wrap into a rect a fraction of a pixel narrower than it breaks at its last
// blank, and the line lost its last word.
int advance(const QFont& font, const QString& text);

// How a run of `text` is wrapped at `width` in `font` (QPainter::drawText flags, aligned to the
// top left): at blanks, and anywhere as well when one word of it (a date such as
// "2026-12-17T02:49:38.949", a long unbroken name) is wider than the run, which word wrap alone
// would let run past the row's edge.
int flags(const QFont& font, const QString& text, int width);

// The height of `text` wrapped at `width` in `font` with `flags`, at least one line.
int height(const QFont& font, const QString& text, int width, int flags);

} // namespace TextWrap
