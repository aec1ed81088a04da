#pragma once

#include <QByteArray>
#include <QList>
#include <QPainterPath>
#include <QString>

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
// The signs that PdfCanvas::drawLine left out (`signs`, in the order drawn) are written here:
// each was drawn as an invisible stand-in (a text-face glyph in a fully transparent fill of the
// sign's colour). complete() writes one small font of the file's own, a glyph for each
// different sign made of its outline, with the sign's characters as its text, and turns each
// stand-in, in the pages' order, into that glyph in full ink. When the stand-ins found are not
// as many as the signs, nothing is turned and `*signsPlaced` is false (the caller then paints
// the document with the sign font itself).
//
// The entries go in as an incremental update (the bytes Qt wrote stay as they were). A
// document that needs none, or that cannot be read, is returned unchanged.
namespace PdfTextLayer {

struct Sign {
    QString text;         // the characters it stands for
    QPainterPath outline; // in thousandths of the em, y up, the origin on the baseline
    qreal advance = 0;    // in thousandths of the em
    bool bold = false;    // emboldened (filled twice): a glyph apart from the plain one
    // The line's: the text face's ascent and descent, in thousandths of the em, so that a
    // reader puts the sign on its line.
    qreal ascent = 0;
    qreal descent = 0;
};

QByteArray complete(const QByteArray& pdf, const QList<Sign>& signs = {},
                    bool* signsPlaced = nullptr);
} // namespace PdfTextLayer
