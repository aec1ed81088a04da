#include "screens/notes/note_tile.h"

#include "ui/brand.h"
#include "ui/color_scheme.h"
#include "ui/flow_layout.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kIconSize = 24;
constexpr int kTitlePx = 15;
constexpr int kTratantePx = 13;
constexpr int kDatePx = 12;

QFont sized(const QFont& base, int px, int weight) {
    QFont f = base;
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    return f;
}

QColor onSurface(qreal alpha) {
    QColor c = VelmorColorScheme::light().onSurface;
    c.setAlphaF(float(alpha));
    return c;
}

} // namespace

// --- Header -----------------------------------------------------------------------------------

NoteTileHeader::NoteTileHeader(Mdi::Glyph icon, const QString& title, const QString& tratante,
                               const QString& date, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_title(title), m_tratante(tratante), m_date(date) {
    setCheckable(true);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    QStringList parts;
    if (!tratante.isEmpty())
        parts << tratante;
    if (!date.isEmpty())
        parts << date;
    setAccessibleDescription(parts.join(QStringLiteral("  ")));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize NoteTileHeader::sizeHint() const {
    const QFontMetrics title(sized(font(), kTitlePx, 600));
    const QFontMetrics sub(sized(font(), kTratantePx, 400));
    return {200, 8 + title.height() + 2 + sub.height() + 8};
}

QSize NoteTileHeader::minimumSizeHint() const {
    return {100, sizeHint().height()};
}

void NoteTileHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || hasFocus())
        p.fillRect(rect(), QColor(0, 0, 0, hasFocus() ? 18 : 10));
    const int left = 16;
    const int right = width() - 16;
    const QPixmap icon = Icons::pixmap(m_icon, Brand::color(Brand::navy), kIconSize);
    p.drawPixmap(left, (height() - kIconSize) / 2, icon);
    const QPixmap chevron = Icons::pixmap(isChecked() ? Mdi::chevronUp : Mdi::chevronDown,
                                          Brand::color(Brand::bodyText), kIconSize);
    p.drawPixmap(right - kIconSize, (height() - kIconSize) / 2, chevron);

    const int textLeft = left + kIconSize + 16;
    const int textWidth = std::max(0, right - kIconSize - 16 - textLeft);
    const QFont titleFont = sized(font(), kTitlePx, 600);
    const QFontMetrics titleMetrics(titleFont);
    int y = 8;
    p.setFont(titleFont);
    p.setPen(QColor(0, 0, 0, 222));
    p.drawText(QRect(textLeft, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(m_title, Qt::ElideRight, textWidth));
    y += titleMetrics.height() + 2;

    const QFont tratanteFont = sized(font(), kTratantePx, 400);
    const QFontMetrics tratanteMetrics(tratanteFont);
    const QFont dateFont = sized(font(), kDatePx, 400);
    const QFontMetrics dateMetrics(dateFont);
    const int lineHeight = tratanteMetrics.height();
    int x = textLeft;
    int room = textWidth;
    const int dateWidth = m_date.isEmpty() ? 0 : dateMetrics.horizontalAdvance(m_date);
    if (!m_tratante.isEmpty()) {
        const int gap = m_date.isEmpty() ? 0 : 8;
        const int tratanteRoom = std::max(0, room - dateWidth - gap);
        const QString shown = tratanteMetrics.elidedText(m_tratante, Qt::ElideRight, tratanteRoom);
        p.setFont(tratanteFont);
        p.setPen(Brand::color(Brand::bodyText));
        p.drawText(QRect(x, y, tratanteRoom, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, shown);
        const int used = tratanteMetrics.horizontalAdvance(shown);
        x += used + gap;
        room -= used + gap;
    }
    if (!m_date.isEmpty()) {
        p.setFont(dateFont);
        p.setPen(onSurface(0.6));
        p.drawText(QRect(x, y, std::max(0, room), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   dateMetrics.elidedText(m_date, Qt::ElideRight, std::max(0, room)));
    }
}

// --- Tile -------------------------------------------------------------------------------------

NoteTile::NoteTile(Mdi::Glyph icon, const QString& title, const QString& tratante,
                   const QString& date, QWidget* parent)
    : QFrame(parent) {
    setAccessibleName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new NoteTileHeader(icon, title, tratante, date, this);
    column->addWidget(m_header);
    connect(m_header, &QAbstractButton::toggled, this, &NoteTile::setExpanded);
}

void NoteTile::setBody(std::function<void(NoteTile*)> build) {
    m_build = std::move(build);
}

void NoteTile::setExpanded(bool expanded) {
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_header->setChecked(expanded);
    if (expanded && !m_body) {
        m_body = new QWidget(this);
        m_bodyLayout = new QVBoxLayout(m_body);
        m_bodyLayout->setContentsMargins(0, 0, 0, 0);
        m_bodyLayout->setSpacing(0);
        static_cast<QVBoxLayout*>(layout())->addWidget(m_body);
        if (m_build)
            m_build(this);
    }
    if (m_body)
        m_body->setVisible(expanded);
}

void NoteTile::addBodyText(const QString& text) {
    QLabel* label = plainLabel(text, m_body);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setContentsMargins(16, 6, 16, 12);
    m_bodyLayout->addWidget(label);
}

QPushButton* NoteTile::addAction(const QString& text, ButtonKind kind, Mdi::Glyph icon) {
    if (!m_actions) {
        auto* row = new QWidget(m_body);
        row->setContentsMargins(16, 0, 16, 16);
        m_actions = new FlowLayout(row, 8, 8);
        m_actions->setContentsMargins(16, 0, 16, 16);
        m_bodyLayout->addWidget(row);
    }
    QPushButton* button = pushButton(text, kind, icon, m_actions->parentWidget());
    m_actions->addWidget(button);
    return button;
}

// --- List -------------------------------------------------------------------------------------

namespace {
constexpr int kDivider = 1;
} // namespace

NoteList::NoteList(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QPushButton* NoteList::setToggle(bool showingAll, qsizetype total) {
    m_toggle = showingAll ? pushButton(QStringLiteral("Ver últimas 5"), ButtonKind::Text,
                                       Mdi::filterRemove, this)
                          : pushButton(QStringLiteral("Ver todas (") + QString::number(total) +
                                           QStringLiteral(")"),
                                       ButtonKind::Text, Mdi::unfoldMore, this);
    m_placedWidth = -1;
    placeFrom(0);
    return m_toggle;
}

void NoteList::setTiles(qsizetype count, TileFactory factory) {
    m_factory = std::move(factory);
    m_count = count;
    buildSlice();
}

QSize NoteList::sizeHint() const {
    return {200, m_height};
}

QSize NoteList::minimumSizeHint() const {
    return {0, m_height};
}

int NoteList::tileHeight(QWidget* tile, int width) const {
    return tile->hasHeightForWidth() ? tile->heightForWidth(width) : tile->sizeHint().height();
}

void NoteList::placeFrom(qsizetype from) {
    const int w = width();
    int y = 0;
    if (m_toggle) {
        const QSize hint = m_toggle->sizeHint();
        m_toggle->setGeometry(std::max(0, w - hint.width()), 0, std::min(w, hint.width()),
                              hint.height());
        y = hint.height();
    }
    if (from > 0 && from <= m_tiles.size())
        y = m_tops[from - 1] + m_tiles[from - 1]->height() + kDivider;
    m_tops.resize(m_tiles.size());
    for (qsizetype i = from; i < m_tiles.size(); ++i) {
        QWidget* tile = m_tiles[i];
        const int h = tileHeight(tile, w);
        m_tops[i] = y;
        if (tile->geometry() != QRect(0, y, w, h))
            tile->setGeometry(0, y, w, h);
        y += h + kDivider;
    }
    if (!m_tiles.isEmpty())
        y -= kDivider;
    if (y != m_height) {
        m_height = y;
        updateGeometry();
    }
    m_placedWidth = w;
}

void NoteList::buildSlice() {
    const qsizetype first = m_tiles.size();
    const qsizetype end = std::min(m_count, first + tilesPerTurn);
    for (qsizetype i = first; i < end; ++i) {
        QWidget* tile = m_factory(i, this);
        if (!tile) {
            m_count = i;
            break;
        }
        m_tiles.append(tile);
    }
    placeFrom(first);
    for (qsizetype i = first; i < m_tiles.size(); ++i)
        m_tiles[i]->show();
    update();
    if (m_tiles.size() < m_count)
        QMetaObject::invokeMethod(this, &NoteList::buildSlice, Qt::QueuedConnection);
    else
        emit complete();
}

bool NoteList::event(QEvent* event) {
    // A tile opened or closed (its layout asks its parent to lay out again).
    if (event->type() == QEvent::LayoutRequest) {
        placeFrom(0);
        update();
        return true;
    }
    return QWidget::event(event);
}

void NoteList::resizeEvent(QResizeEvent*) {
    if (width() != m_placedWidth)
        placeFrom(0);
}

void NoteList::paintEvent(QPaintEvent* event) {
    if (m_tiles.size() < 2)
        return;
    QPainter p(this);
    const QRect area = event->rect();
    // The dividers in the painted area only: the first tile whose top is below it.
    auto it = std::lower_bound(m_tops.begin() + 1, m_tops.end(), area.top());
    for (; it != m_tops.end() && *it - kDivider <= area.bottom(); ++it)
        p.fillRect(0, *it - kDivider, width(), kDivider, QColor(0xE0, 0xE0, 0xE0));
}
