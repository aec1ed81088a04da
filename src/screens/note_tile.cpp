/*
 * Shows notes as collapsible tiles in a column and spreads the making of a long list over several
 * turns of the event loop. The header is a checkable button that paints itself; its toggled signal
 * drives the tile's setExpanded, which makes the body at the first opening and afterwards just
 * shows or hides it. The builder given to setBody fills that body through addBodyText and
 * addAction, which both need it to exist. The list asks a factory for its tiles by index, slice by
 * slice, and emits complete() after the last one.
 */
#include "screens/note_tile.h"

#include "ui/brand.h"
#include "ui/color_scheme.h"
#include "ui/flow_layout.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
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

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #E0E0E0; border: none;"));
    return line;
}
} // namespace

// --- Header -----------------------------------------------------------------------------------

NoteTileHeader::NoteTileHeader(Mdi::Glyph icon, const QString& title, const QString& tratante,
                               const QString& date, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_title(title), m_tratante(tratante), m_date(date) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    // The second line is painted, not held in a child label, so a screen reader learns it from
    // this description. Empty parts are skipped so that no stray separator is left.
    QStringList parts;
    if (!tratante.isEmpty())
        parts << tratante;
    if (!date.isEmpty())
        parts << date;
    setAccessibleDescription(parts.join(QStringLiteral("  ")));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The height repeats the arithmetic of paintEvent: 8 px, the title line, 2 px, the second line, 8
// px. Change both together, since the vertical policy is Fixed and taller text would be cut off.
// The second line counts even when tratante and date are both empty, so headers of one font are
// equally high.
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
    // Focus tints more strongly than hover (alpha 18 against 10) and wins when both apply.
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
    // What is left between the two icons and their 16 px gaps. At a width of 400, right is 384 and
    // textLeft 56, which gives 384 - 24 - 16 - 56 = 288; a very narrow header is held at 0.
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
    // The date's width is set aside first, so a long tratante is elided before the date is. With
    // 288 px of room and a date of 70, the tratante may take 288 - 70 - 8 = 210.
    const int dateWidth = m_date.isEmpty() ? 0 : dateMetrics.horizontalAdvance(m_date);
    if (!m_tratante.isEmpty()) {
        const int gap = m_date.isEmpty() ? 0 : 8;
        const int tratanteRoom = std::max(0, room - dateWidth - gap);
        const QString shown = tratanteMetrics.elidedText(m_tratante, Qt::ElideRight, tratanteRoom);
        p.setFont(tratanteFont);
        p.setPen(Brand::color(Brand::bodyText));
        p.drawText(QRect(x, y, tratanteRoom, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, shown);
        // Measured on the text as drawn, not on the room it was allowed, so the date follows 8 px
        // after a short tratante instead of standing at the right edge.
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

// Just keeps the builder; it runs at the first expansion, so a tile that stays closed never pays
// for its body. A builder set after that opening is not run.
void NoteTile::setBody(std::function<void(NoteTile*)> build) {
    m_build = std::move(build);
}

void NoteTile::setExpanded(bool expanded) {
    // Also ends the loop with the header: setChecked below emits toggled, which calls this method
    // again with the same value. m_expanded must therefore be set before the header is.
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_header->setChecked(expanded);
    if (expanded && !m_body) {
        // Body and layout are in place before the builder runs, because addBodyText and addAction
        // put their widgets into them.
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

// For use from the builder onwards: before the first expansion there is no body layout to add to.
void NoteTile::addBodyText(const QString& text) {
    QLabel* label = plainLabel(text, m_body);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setContentsMargins(16, 6, 16, 12);
    m_bodyLayout->addWidget(label);
}

// The first action makes the shared row and later ones join it, so text added after the first
// action lands below all the buttons. The caller connects the returned button.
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

NoteList::NoteList(QWidget* parent) : QWidget(parent) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
}

// The button is appended to the column, so it stands above the tiles only if this is called before
// setTiles.
QPushButton* NoteList::setToggle(bool showingAll, qsizetype total) {
    QPushButton* toggle =
        showingAll ? pushButton(QStringLiteral("Ver últimas 5"), ButtonKind::Text, Mdi::filterRemove,
                                this)
                   : pushButton(QStringLiteral("Ver todas (") + QString::number(total) +
                                    QStringLiteral(")"),
                                ButtonKind::Text, Mdi::unfoldMore, this);
    m_column->addWidget(toggle, 0, Qt::AlignRight);
    return toggle;
}

// The first slice is built within this call. A short or empty list emits complete() before it
// returns, so connect to the signal beforehand.
void NoteList::setTiles(qsizetype count, TileFactory factory) {
    m_factory = std::move(factory);
    m_count = count;
    m_built = 0;
    buildSlice();
}

// m_built carries the position from one turn to the next. If tilesPerTurn were 10, 25 tiles would
// come as indexes 0-9, 10-19 and 20-24.
void NoteList::buildSlice() {
    const qsizetype end = std::min(m_count, m_built + tilesPerTurn);
    for (; m_built < end; ++m_built) {
        QWidget* tile = m_factory(m_built, this);
        // A null tile ends the list early: cutting m_count to what was built makes the check below
        // emit complete() instead of queueing another slice.
        if (!tile) {
            m_count = m_built;
            break;
        }
        // The line goes before a tile, not after it, so none trails the last one; the index runs
        // over the whole list, so slices are separated too.
        if (m_built > 0)
            m_column->addWidget(divider(this));
        m_column->addWidget(tile);
    }
    // Queued, so that painting and input get their turn between slices; Qt drops the pending call
    // if the list is destroyed first.
    if (m_built < m_count)
        QMetaObject::invokeMethod(this, &NoteList::buildSlice, Qt::QueuedConnection);
    else
        emit complete();
}
