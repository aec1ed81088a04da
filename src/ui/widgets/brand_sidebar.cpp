#include "ui/widgets/brand_sidebar.h"

#include "ui/brand.h"
#include "ui/velmor_widgets.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QVBoxLayout>

BrandSidebar::BrandSidebar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("brandSidebar"));
    setFixedWidth(104);
    setStyleSheet(QStringLiteral("QFrame#brandSidebar { background: %1; border: none; }")
                      .arg(Brand::color(Brand::navy).name()));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, qRound(255 * 0.12)));
    shadow->setBlurRadius(4);
    shadow->setOffset(2, 0);
    setGraphicsEffect(shadow);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(0);
    column->addWidget(maybeVelmorLogo(56, this), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    QLabel* name = plainLabel(QStringLiteral("Velmor"), this);
    name->setWordWrap(false);
    styleText(name, 14, 700, Qt::white, 1.2);
    column->addWidget(name, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    QLabel* unit = plainLabel(QStringLiteral("Medicina"), this);
    unit->setWordWrap(false);
    styleText(unit, 10, 400, QColor(255, 255, 255, 179), 0.8);
    column->addWidget(unit, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    auto* bar = new QFrame(this);
    bar->setFixedSize(40, 2);
    bar->setStyleSheet(QStringLiteral("background: %1; border: none; border-radius: 1px;")
                           .arg(Brand::color(Brand::gold).name()));
    column->addWidget(bar, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    column->addStretch(1);
    column->addWidget(buildIndicator(QColor(255, 255, 255, 153), 8, this), 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(buildIndicator(Brand::color(Brand::gold), 6, this), 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(buildIndicator(QColor(255, 255, 255, 77), 4, this), 0, Qt::AlignHCenter);
    column->addStretch(1);
}

QWidget* BrandSidebar::buildIndicator(const QColor& color, int size, QWidget* parent) {
    auto* dot = new QFrame(parent);
    dot->setFixedSize(size, size);
    dot->setStyleSheet(QStringLiteral("background: rgba(%1, %2, %3, %4); border: none;"
                                      " border-radius: %5px;")
                           .arg(color.red())
                           .arg(color.green())
                           .arg(color.blue())
                           .arg(color.alphaF(), 0, 'f', 3)
                           .arg(size / 2.0));
    return dot;
}
