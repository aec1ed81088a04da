#include "ui/widgets/section_card.h"

#include "ui/app_theme.h"
#include "ui/brand.h"
#include "ui/velmor_widgets.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

SectionCard::SectionCard(Mdi::Glyph icon, const QString& title, QWidget* content, QWidget* parent)
    : QFrame(parent), m_title(title), m_content(content) {
    setAccessibleName(title);

    auto* column = new QVBoxLayout(this);
    // 1 px on the sides and 3 px at the bottom are the shadow's (see paintEvent).
    column->setContentsMargins(17, 16, 17, 19);
    column->setSpacing(16);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(Icons::pixmap(icon, Brand::color(Brand::navy), 20));
    iconLabel->setFixedSize(20, 20);
    iconLabel->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    QLabel* titleLabel = plainLabel(title, this);
    styleText(titleLabel, AppTheme::textStyle(TextRole::TitleMedium).size, 600,
              Brand::color(Brand::navy), AppTheme::textStyle(TextRole::TitleMedium).letterSpacing);
    titleLabel->setStyleSheet(titleLabel->styleSheet() + QStringLiteral(" border: none;"));
    row->addWidget(iconLabel, 0, Qt::AlignTop);
    row->addWidget(titleLabel, 1);
    column->addLayout(row);
    if (content)
        column->addWidget(content);
    column->addStretch(0);
}

void SectionCard::paintEvent(QPaintEvent*) {
    // Painted rather than styled: a drop-shadow effect would re-render every field in the card
    // on each keystroke. Elevation 2 in navy at 10 %, then the white card with its border.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(1.5, 0.5, -1.5, -3.5);
    for (int i = 1; i <= 3; ++i) {
        QPainterPath shadow;
        shadow.addRoundedRect(body.translated(0, i).adjusted(-0.5, 0, 0.5, 0), 12, 12);
        p.fillPath(shadow, Brand::withAlpha(Brand::navy, 0.10 / i));
    }
    QPainterPath card;
    card.addRoundedRect(body, 12, 12);
    p.fillPath(card, Qt::white);
    p.setPen(QPen(Brand::color(Brand::outlineVariant), 1));
    p.drawPath(card);
}
