/*
 * Builds the application's one colour scheme from the navy seed and draws the logo tile into a
 * plain label.
 */
#include "ui/brand.h"

#include "ui/icons.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

const ColorScheme& VelmorColorScheme::light() {
    // Built on the first call and then shared by reference. The brand's colours are set after
    // fromSeed(), replacing the generated ones.
    static const ColorScheme scheme = [] {
        ColorScheme s = ColorScheme::fromSeed(Brand::color(Brand::navy));
        s.surface = Brand::color(Brand::surface);
        s.background = Brand::color(Brand::background);
        s.error = Brand::color(Brand::errorRed);
        return s;
    }();
    return scheme;
}

QWidget* maybeVelmorLogo(qreal size, QWidget* parent) {
    const int side = qRound(size);
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap tile(QSize(side, side) * dpr);
    tile.setDevicePixelRatio(dpr);
    tile.fill(Qt::transparent);
    {
        QPainter p(&tile);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, size, size), 8, 8);
        p.fillPath(path, Brand::color(Brand::gold));
        // For a size of 40 the icon is 24 and sits (40 - 24) / 2 = 8 in from each edge.
        const int iconSize = qRound(size * 0.6);
        const QPixmap icon = Icons::pixmap(Mdi::school, Brand::color(Brand::navy), iconSize);
        p.drawPixmap(QPointF((size - iconSize) / 2.0, (size - iconSize) / 2.0), icon);
    }
    auto* label = new QLabel(parent);
    label->setPixmap(tile);
    label->setFixedSize(side, side);
    label->setAccessibleName(QStringLiteral("Velmor"));
    return label;
}
