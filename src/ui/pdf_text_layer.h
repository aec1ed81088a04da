#pragma once

#include <QByteArray>

// The text layer of a PDF is what readers copy, search and read aloud: for each embedded font a
// map from the glyphs drawn to the characters they stand for (its ToUnicode map). Qt 6.4
// builds that map by looking up every character up to U+FFFF in the font, so a glyph drawn for
// a character beyond it (🚨, 😀, 𝔄, 𝟘) is on the page but missing from the text.
//
// complete() adds those entries. Qt numbers the glyphs of each embedded font in the order they
// were first drawn, so the numbers cannot be computed from the text; instead each glyph the
// map lacks is looked up in the installed font Qt embedded: the glyph of that font with the
// same advance and outline, among those its character map reaches from beyond U+FFFF, gives
// the character. Whichever font drew a glyph (the text face, the sign font, a fallback), in
// any weight, on any page, is covered the same way; nothing is added that the pages do not
// draw.
//
// The entries go in as an incremental update (the bytes Qt wrote stay as they were). A
// document that needs none, or that cannot be read, is returned unchanged.
namespace PdfTextLayer {
QByteArray complete(const QByteArray& pdf);
} // namespace PdfTextLayer
