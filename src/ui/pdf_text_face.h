#pragma once

#include <QByteArray>
#include <QString>

class QRawFont;

// The face that PDF text is drawn in. Qt embeds each glyph a document draws by loading it from
// the installed font at the font's own size in font units, and FreeType runs the font's hinting
// program for every such load: most of the time of embedding a glyph, for a file that keeps no
// hints, at a size where hinting moves at most a few points of a few glyphs. So the text face's
// plain and bold styles are registered once per process as a copy without hinting programs,
// under a family of their own, and documents are drawn in it: the same outlines (as designed),
// metrics, character map and layout tables, and the same PostScript name in the file (what a
// reader lists as the document's font), so pages and text come out as before.
namespace PdfTextFace {

// The family to draw PDF text in for the installed family `installed`: the copy, registered
// on the first call (from any thread), or `installed` itself when its faces are not TrueType
// outlines or the copy could not be registered.
QString family(const QString& installed);

// The font file of `face` without hinting, its family named `family`: every glyph without its
// instructions, no font or control-value program but one that does nothing, no tables of
// hinted metrics; everything else as it was. Empty when `face` is not a plain TrueType face
// (outlines in CFF, variations, colour bitmaps) or its tables do not read as such.
QByteArray unhinted(const QRawFont& face, const QString& family);

} // namespace PdfTextFace
