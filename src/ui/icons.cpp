#include "ui/icons.h"

#include "platform/console.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>

namespace Icons {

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
    const QString family = fontFamily();
    if (family.isEmpty())
        return pm;
    QFont font(family);
    font.setPixelSize(size);
    font.setStyleStrategy(QFont::NoFontMerging);
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, text(glyph));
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
