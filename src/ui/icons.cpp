#include "ui/icons.h"

#include "platform/console.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QRawFont>

namespace Icons {

namespace {
// The icon font read from its file straight into a font engine, not registered with the font
// database: a font added there is scanned by fontconfig, and every font Qt had matched until
// then (the page's text fonts) is dropped and matched again. Read once; each size is a copy of
// the same face. Invalid when the file is missing or unreadable (the icons are then blank).
const QRawFont& iconFaceAt(int size) {
    static const QRawFont face = [] {
        QFile file(QStringLiteral(MDI_FONT_PATH));
        QRawFont raw;
        if (file.open(QIODevice::ReadOnly))
            raw.loadFromData(file.readAll(), 20, QFont::PreferDefaultHinting);
        if (!raw.isValid())
            Console::line(QStringLiteral("⚠️ Fuente de iconos no disponible: ") +
                          QStringLiteral(MDI_FONT_PATH));
        return raw;
    }();
    static QHash<int, QRawFont> sized;
    if (!face.isValid() || face.pixelSize() == size)
        return face;
    auto it = sized.find(size);
    if (it == sized.end()) {
        QRawFont copy = face;
        copy.setPixelSize(size);
        it = sized.insert(size, copy);
    }
    return *it;
}
} // namespace

bool preload() {
    return iconFaceAt(20).isValid();
}

QString fontFamily() {
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(MDI_FONT_PATH));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            Console::line(QStringLiteral("⚠️ Fuente de iconos no disponible: ") +
                          QStringLiteral(MDI_FONT_PATH));
            return QString();
        }
        return families.first();
    }();
    return family;
}

QString text(Mdi::Glyph glyph) {
    return QString::fromUcs4(&glyph, 1);
}

QPixmap pixmap(Mdi::Glyph glyph, const QColor& color, int size) {
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Kept once drawn: a tile paints its icon and chevron on every repaint, and a card
    // rebuilt draws the same few icons again. UI thread only, as every pixmap.
    static QHash<std::pair<quint64, quint64>, QPixmap> drawn;
    const std::pair<quint64, quint64> key((quint64(glyph) << 32) | color.rgba(),
                                          (quint64(quint32(size)) << 32) | quint32(qRound(dpr * 100)));
    if (const auto it = drawn.constFind(key); it != drawn.constEnd())
        return *it;
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    const QRawFont& face = iconFaceAt(size);
    if (!face.isValid())
        return pm;
    const QList<quint32> glyphs = face.glyphIndexesForString(text(glyph));
    if (glyphs.isEmpty())
        return pm;
    // Centred as a line of text is in its box: the advance across, ascent and descent down.
    const qreal advance = face.advancesForGlyphIndexes(glyphs).value(0).x();
    const QPointF baseline((size - advance) / 2,
                           (size - (face.ascent() + face.descent())) / 2 + face.ascent());
    QGlyphRun run;
    run.setRawFont(face);
    run.setGlyphIndexes(glyphs);
    run.setPositions({QPointF(0, 0)});
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(color);
    p.drawGlyphRun(baseline, run);
    p.end();
    if (drawn.size() >= 512)
        drawn.clear();
    drawn.insert(key, pm);
    return pm;
}

QIcon icon(Mdi::Glyph glyph, const QColor& color, int size) {
    return QIcon(pixmap(glyph, color, size));
}

} // namespace Icons
