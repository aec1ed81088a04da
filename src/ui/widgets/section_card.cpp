#include "ui/widgets/section_card.h"

#include "ui/app_theme.h"
#include "ui/brand.h"
#include "ui/raster_bands.h"
#include "ui/velmor_widgets.h"

#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

SectionCard::SectionCard(Mdi::Glyph icon, const QString& title, QWidget* content, QWidget* parent)
    : QFrame(parent), m_title(title), m_content(content) {
    setAccessibleName(title);

    // A card resized keeps what it painted where it stays the same (the fields and buttons in
    // it are not painted again for a line added under them): only what is new and the edges
    // that moved are painted (resizeEvent).
    setAttribute(Qt::WA_StaticContents);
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
    m_titleLabel = titleLabel;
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

SectionCard* SectionCard::inPlace(Mdi::Glyph icon, const QString& title, QWidget* parent) {
    auto* card = new SectionCard(icon, title, nullptr, parent);
    card->replaceContent();
    return card;
}

QWidget* SectionCard::replaceContent() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    // Where the constructor puts a given content: before the closing stretch.
    int at = column->count() - 1;
    if (m_content) {
        at = column->indexOf(m_content);
        column->removeWidget(m_content);
        // Out of the window at once, so nothing that looks through it (a search by accessible
        // name, assistive tools) finds it before its deferred delete; deferred, since one of
        // its buttons may be what led here.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    column->insertWidget(at, m_content);
    return m_content;
}

void SectionCard::setTitle(const QString& title) {
    if (title == m_title)
        return;
    m_title = title;
    setLabelText(m_titleLabel, title);
    setAccessibleName(title);
}

QWidget* SectionCard::swapContent(QWidget* content) {
    auto* column = static_cast<QVBoxLayout*>(layout());
    QWidget* old = m_content;
    int at = column->count() - 1;
    if (old) {
        at = column->indexOf(old);
        column->removeWidget(old);
        old->hide();
    }
    m_content = content;
    if (content)
        column->insertWidget(at, content);
    return old;
}

namespace {
// Elevation 2 in navy at 10 %, then the white card with its border.
void paintCard(QPainter& p, const QRectF& area) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = area.adjusted(1.5, 0.5, -1.5, -3.5);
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

// Beyond these margins the painted card is the same along each edge and white inside: the
// corners, the radius (12) and the shadow (3 px down) fit within them.
const QMargins kFrame(16, 16, 16, 20);

// The card painted once at a small size, to be stretched along its edges.
const QPixmap& framePixmap(qreal dpr) {
    static QHash<int, QPixmap> cache;
    const int key = qRound(dpr * 100);
    auto it = cache.find(key);
    if (it == cache.end()) {
        const QSize size(kFrame.left() + kFrame.right() + 8, kFrame.top() + kFrame.bottom() + 8);
        QPixmap pixmap(size * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        paintCard(p, QRectF(QPointF(0, 0), QSizeF(size)));
        p.end();
        it = cache.insert(key, pixmap);
    }
    return *it;
}
// A side of the card's middle row, `left` or right, as tall as a band: the frame's side is the
// same on every row, so it is stretched once here and each band copies it.
const QPixmap& sideBand(qreal dpr, bool left) {
    static QHash<QPair<int, bool>, QPixmap> cache;
    const QPair<int, bool> key(qRound(dpr * 100), left);
    auto it = cache.find(key);
    if (it == cache.end()) {
        const QPixmap& frame = framePixmap(dpr);
        const QSize source = frame.size() / frame.devicePixelRatio();
        const int width = left ? kFrame.left() : kFrame.right();
        const int x = left ? 0 : source.width() - kFrame.right();
        QPixmap band(QSize(width, kRasterBandRows) * dpr);
        band.setDevicePixelRatio(dpr);
        band.fill(Qt::transparent);
        QPainter p(&band);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawPixmap(QRectF(0, 0, width, kRasterBandRows), frame,
                     QRectF(x * dpr, kFrame.top() * dpr, width * dpr,
                            (source.height() - kFrame.top() - kFrame.bottom()) * dpr));
        p.end();
        it = cache.insert(key, band);
    }
    return *it;
}
} // namespace

void SectionCard::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // What is newly uncovered is painted anyway; the bottom and right edges were painted where
    // they were, which is inside the card now (or uncovered already), and go where they are.
    const QSize was = event->oldSize();
    const QSize is = event->size();
    const QSize smallest(kFrame.left() + kFrame.right(), kFrame.top() + kFrame.bottom());
    if (!was.isValid() || was.width() < smallest.width() || was.height() < smallest.height() ||
        is.width() < smallest.width() || is.height() < smallest.height()) {
        update();
        return;
    }
    if (was.height() != is.height()) {
        const int from = std::min(was.height(), is.height()) - kFrame.bottom();
        update(QRect(0, from, std::max(was.width(), is.width()),
                     std::abs(is.height() - was.height()) + kFrame.bottom()));
    }
    if (was.width() != is.width()) {
        const int from = std::min(was.width(), is.width()) - kFrame.right();
        update(QRect(from, 0, std::abs(is.width() - was.width()) + kFrame.right(),
                     std::max(was.height(), is.height())));
    }
}

void SectionCard::paintEvent(QPaintEvent* event) {
    // Painted rather than styled: a drop-shadow effect would re-render every field in the card
    // on each keystroke. And from a small picture stretched along the edges rather than as
    // rounded shapes the size of the card: a large card is repainted in part again and again
    // (a progress bar inside it moves, a tile opens), and each time every shape would be
    // rasterised whole.
    QPainter p(this);
    if (width() < kFrame.left() + kFrame.right() || height() < kFrame.top() + kFrame.bottom()) {
        paintCard(p, QRectF(rect()));
        return;
    }
    // The inside is plain white, filled without blending; of the edges and corners only those
    // the repaint reaches are drawn.
    const QRect clip = event->rect();
    const QPixmap& frame = framePixmap(devicePixelRatioF());
    const qreal dpr = frame.devicePixelRatio();
    const QSize source = frame.size() / dpr;
    const int xs[] = {0, kFrame.left(), width() - kFrame.right(), width()};
    const int ys[] = {0, kFrame.top(), height() - kFrame.bottom(), height()};
    const int sxs[] = {0, kFrame.left(), source.width() - kFrame.right(), source.width()};
    const int sys[] = {0, kFrame.top(), source.height() - kFrame.bottom(), source.height()};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const QRect target(QPoint(xs[col], ys[row]), QPoint(xs[col + 1] - 1, ys[row + 1] - 1));
            if (!target.intersects(clip))
                continue;
            const QRectF from(sxs[col] * dpr, sys[row] * dpr, (sxs[col + 1] - sxs[col]) * dpr,
                              (sys[row + 1] - sys[row]) * dpr);
            if (row != 1) {
                p.drawPixmap(QRectF(target), frame, from);
                continue;
            }
            // The middle row (the sides, copied from sideBand, and the inside) is as tall as
            // the card, which may be a list of thousands of notes: only the rows the repaint
            // reaches are drawn, in bands (ui/raster_bands.h).
            if (col == 1) {
                forEachRasterBand(target & clip,
                                  [&](const QRect& band) { p.fillRect(band, Qt::white); });
                continue;
            }
            const QPixmap& side = sideBand(dpr, col == 0);
            forEachRasterBand(target & clip, [&](const QRect& band) {
                p.drawPixmap(QRectF(band), side,
                             QRectF((band.left() - target.left()) * dpr, 0, band.width() * dpr,
                                    band.height() * dpr));
            });
        }
}
