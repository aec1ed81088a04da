#include "screens/notes/note_tile.h"

#include "ui/brand.h"
#include "ui/color_scheme.h"
#include "ui/flow_layout.h"
#include "ui/text_wrap.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFrame>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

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

QColor tileOnSurface(qreal alpha) {
    QColor c = VelmorColorScheme::light().onSurface;
    c.setAlphaF(float(alpha));
    return c;
}

} // namespace

// --- Header -----------------------------------------------------------------------------------

NoteTileHeader::NoteTileHeader(Mdi::Glyph icon, const QString& title, const QString& tratante,
                               const QString& date, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon) {
    setCheckable(true);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setTexts(icon, title, tratante, date);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void NoteTileHeader::setTexts(Mdi::Glyph icon, const QString& title, const QString& tratante,
                              const QString& date) {
    m_icon = icon;
    m_title = title;
    m_tratante = tratante;
    m_date = date;
    setAccessibleName(title);
    QStringList parts;
    if (!tratante.isEmpty())
        parts << tratante;
    if (!date.isEmpty())
        parts << date;
    setAccessibleDescription(parts.join(QStringLiteral("  ")));
    m_runsWidth = -1;
    m_hfwWidth = -1;
    updateGeometry();
    update();
}

QSize NoteTileHeader::sizeHint() const {
    const QFontMetrics title(sized(font(), kTitlePx, 600));
    const QFontMetrics sub(sized(font(), kTratantePx, 400));
    return {200, 8 + title.height() + 2 + sub.height() + 8};
}

QSize NoteTileHeader::minimumSizeHint() const {
    return {100, sizeHint().height()};
}

QList<NoteTileHeader::TextRun> NoteTileHeader::textRuns(int width) const {
    const int textLeft = 16 + kIconSize + 16;
    const int textWidth = std::max(1, width - 16 - kIconSize - 16 - textLeft);
    QList<TextRun> runs;
    const QFont titleFont = runFont(0);
    const int titleFlags = TextWrap::flags(titleFont, m_title, textWidth);
    runs.append({QRect(textLeft, 8, textWidth,
                       TextWrap::height(titleFont, m_title, textWidth, titleFlags)),
                 m_title, 0, titleFlags});
    int y = runs.last().rect.bottom() + 1 + 2;

    const QFont tratanteFont = runFont(1);
    const QFont dateFont = runFont(2);
    const int lineHeight = QFontMetrics(tratanteFont).height();
    const int tratanteWidth =
        m_tratante.isEmpty() ? 0 : TextWrap::advance(tratanteFont, m_tratante);
    const int dateWidth = m_date.isEmpty() ? 0 : TextWrap::advance(dateFont, m_date);
    const int gap = tratanteWidth && dateWidth ? 8 : 0;
    // One line when both fit whole; else the clinician wraps on lines of its own and the date
    // follows under it.
    if (tratanteWidth + gap + dateWidth <= textWidth) {
        const int oneLine = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
        if (tratanteWidth)
            runs.append({QRect(textLeft, y, tratanteWidth, lineHeight), m_tratante, 1, oneLine});
        if (dateWidth)
            runs.append({QRect(textLeft + tratanteWidth + gap, y, dateWidth, lineHeight), m_date,
                         2, oneLine});
        y += lineHeight;
    } else {
        if (tratanteWidth) {
            const int flags = TextWrap::flags(tratanteFont, m_tratante, textWidth);
            runs.append({QRect(textLeft, y, textWidth,
                               std::max(TextWrap::height(tratanteFont, m_tratante, textWidth,
                                                         flags),
                                        lineHeight)),
                         m_tratante, 1, flags});
            y += runs.last().rect.height();
        }
        if (dateWidth) {
            const int flags = TextWrap::flags(dateFont, m_date, textWidth);
            runs.append(
                {QRect(textLeft, y, textWidth,
                       std::max(TextWrap::height(dateFont, m_date, textWidth, flags), lineHeight)),
                 m_date, 2, flags});
            y += runs.last().rect.height();
        }
    }
    return runs;
}

QFont NoteTileHeader::runFont(int role) const {
    switch (role) {
    case 0:
        return sized(font(), kTitlePx, 600);
    case 1:
        return sized(font(), kTratantePx, 400);
    default:
        return sized(font(), kDatePx, 400);
    }
}

const QList<NoteTileHeader::TextRun>& NoteTileHeader::runsAt(int width) const {
    if (width != m_runsWidth) {
        m_runs = textRuns(width);
        m_runsWidth = width;
    }
    return m_runs;
}

void NoteTileHeader::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        m_runsWidth = -1;
        m_hfwWidth = -1;
        updateGeometry();
    }
    QAbstractButton::changeEvent(event);
}

int NoteTileHeader::heightForWidth(int width) const {
    if (width != m_hfwWidth) {
        int bottom = 0;
        for (const TextRun& run : runsAt(width))
            bottom = std::max(bottom, run.rect.bottom() + 1);
        m_hfwWidth = width;
        m_hfwHeight = std::max(sizeHint().height(), bottom + 8);
    }
    return m_hfwHeight;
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

    for (const TextRun& run : runsAt(width())) {
        p.setFont(runFont(run.role));
        switch (run.role) {
        case 0:
            p.setPen(QColor(0, 0, 0, 222));
            break;
        case 1:
            p.setPen(Brand::color(Brand::bodyText));
            break;
        default:
            p.setPen(tileOnSurface(0.6));
            break;
        }
        p.drawText(run.rect, run.flags, run.text);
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
    m_lastFocus = m_header;
    column->addWidget(m_header);
    connect(m_header, &QAbstractButton::toggled, this, &NoteTile::setExpanded);
}

NoteTile* NoteTile::make(Mdi::Glyph icon, const QString& title, const QString& tratante,
                         const QString& date, QWidget* parent) {
    auto* list = qobject_cast<NoteList*>(parent);
    NoteTile* tile = list ? list->takeSpare() : nullptr;
    if (!tile)
        return new NoteTile(icon, title, tratante, date, parent);
    tile->setAccessibleName(title);
    tile->m_header->setTexts(icon, title, tratante, date);
    return tile;
}

void NoteTile::clearBody() {
    setExpanded(false);
    m_build = nullptr;
    if (m_body) {
        layout()->removeWidget(m_body);
        m_body->hide();
        // Possibly within an event of one of its buttons.
        m_body->deleteLater();
        m_body = nullptr;
        m_bodyLayout = nullptr;
        m_actions = nullptr;
    }
    m_lastFocus = m_header;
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
    chainFocus(label);
}

// A widget made when the tile opens would otherwise come last in the window's focus chain.
void NoteTile::chainFocus(QWidget* w) {
    if (w->focusPolicy() == Qt::NoFocus)
        return;
    QWidget::setTabOrder(m_lastFocus, w);
    m_lastFocus = w;
}

QPushButton* NoteTile::addAction(const QString& text, ButtonKind kind, Mdi::Glyph icon) {
    if (!m_actions) {
        auto* row = new QWidget(m_body);
        m_actions = new FlowLayout(row, 8, 8);
        m_actions->setContentsMargins(16, 0, 16, 16);
        m_bodyLayout->addWidget(row);
    }
    QPushButton* button = pushButton(text, kind, icon, m_actions->parentWidget());
    m_actions->addWidget(button);
    chainFocus(button);
    return button;
}

// --- List -------------------------------------------------------------------------------------

namespace {
constexpr int kDivider = 1;
// Rows made at once before the list knows where it is shown: enough to fill a window.
constexpr qsizetype kFirstRows = 24;
// The most spare tiles a list keeps when given new notes (a few screens' worth).
constexpr size_t kMostSpare = 96;
} // namespace

NoteList::NoteList(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QPushButton* NoteList::setToggle(bool showingAll, qsizetype total) {
    const QString text = showingAll ? QStringLiteral("Ver últimas 5")
                                    : QStringLiteral("Ver todas (") + QString::number(total) +
                                          QStringLiteral(")");
    const Mdi::Glyph icon = showingAll ? Mdi::filterRemove : Mdi::unfoldMore;
    // Asked again, the same button says the other choice: it keeps its place in the focus
    // chain, and the focus when it has it.
    if (m_toggle)
        retextButton(m_toggle, text, ButtonKind::Text, icon);
    else
        m_toggle = pushButton(text, ButtonKind::Text, icon, this);
    placeRowsFrom(0);
    return m_toggle;
}

NoteTile* NoteList::takeSpare() {
    if (m_spare.empty())
        return nullptr;
    NoteTile* tile = m_spare.back();
    m_spare.pop_back();
    return tile;
}

void NoteList::setTiles(qsizetype count, TileFactory factory) {
    // The tiles shown go to the spares, for the new notes (another kind of tile goes, and
    // spares beyond kMostSpare): a list given another student's notes builds no tiles it had
    // already.
    for (auto& [index, tile] : m_live) {
        auto* note = qobject_cast<NoteTile*>(tile);
        if (note && m_spare.size() < kMostSpare) {
            note->hide();
            note->clearBody();
            m_spare.push_back(note);
        } else {
            delete tile;
        }
    }
    m_live.clear();
    m_factory = std::move(factory);
    m_count = std::max<qsizetype>(0, count);
    m_stale = false;
    m_rowHeight = 0;
    m_heights.assign(size_t(m_count), 0);
    m_tops.assign(size_t(m_count), 0);
    // The first tile gives the height of every row not made yet.
    if (m_count > 0 && build(0))
        m_rowHeight = m_heights[0];
    std::fill(m_heights.begin() + (m_count > 0 ? 1 : 0), m_heights.end(), m_rowHeight);
    const qsizetype first = m_count <= builtWhole ? m_count : std::min(m_count, kFirstRows);
    for (qsizetype i = 1; i < first && !m_stale; ++i)
        build(i);
    placeRowsFrom(0);
    // Spare tiles were hidden: shown now, or with the list.
    for (auto& [index, tile] : m_live)
        tile->show();
    if (isVisible()) {
        // A list shown already and given more notes follows the scrolling from now.
        watchScrolling();
        syncSoon();
    }
    update();
}

QWidget* NoteList::tileAt(qsizetype index) const {
    const auto it = m_live.find(index);
    return it == m_live.end() ? nullptr : it->second;
}

int NoteList::rowTop(qsizetype index) const {
    return index >= 0 && index < m_count ? m_tops[size_t(index)] : m_height;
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

QWidget* NoteList::build(qsizetype index) {
    if (m_stale || !m_factory)
        return nullptr;
    QWidget* tile = m_factory(index, this);
    if (!tile) {
        m_stale = true;
        return nullptr;
    }
    m_live.emplace(index, tile);
    m_heights[size_t(index)] = tileHeight(tile, width());
    orderFocus(index, tile);
    return tile;
}

// A tile made later than its neighbours would come last in the window's focus chain: it is
// put after the tile above it (or the toggle), so Tab walks the notes in their order.
void NoteList::orderFocus(qsizetype index, QWidget* tile) {
    QWidget* after = m_toggle;
    const auto it = m_live.find(index);
    if (it != m_live.begin()) {
        QWidget* above = std::prev(it)->second;
        auto* note = qobject_cast<NoteTile*>(above);
        after = note ? note->lastFocusable() : above;
    }
    if (!after || after->window() != tile->window())
        return;
    // A tile is made closed: its header is its one widget in the chain.
    if (auto* note = qobject_cast<NoteTile*>(tile)) {
        QWidget::setTabOrder(after, note->header());
    } else {
        QWidget::setTabOrder(after, tile);
    }
}

bool NoteList::keep(QWidget* tile) const {
    if (auto* note = qobject_cast<NoteTile*>(tile); note && note->isExpanded())
        return true;
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == tile || tile->isAncestorOf(focus));
}

QRect NoteList::shownRect() const {
    if (!isVisible())
        return {};
    QRect shown = rect();
    for (const QWidget* w = parentWidget(); w && !shown.isEmpty(); w = w->parentWidget()) {
        shown &= QRect(mapFrom(w, QPoint(0, 0)), w->size());
        if (w->isWindow())
            break;
    }
    return shown;
}

qsizetype NoteList::rowAt(int y) const {
    // The last row whose top is at or above y.
    const auto it = std::upper_bound(m_tops.begin(), m_tops.end(), y);
    return std::max<qsizetype>(0, qsizetype(it - m_tops.begin()) - 1);
}

void NoteList::syncSoon() {
    if (m_syncQueued)
        return;
    m_syncQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_syncQueued = false;
            sync();
        },
        Qt::QueuedConnection);
}

void NoteList::sync(bool margins) {
    if (m_count <= builtWhole || m_count == 0)
        return;
    const QRect shown = shownRect();
    qsizetype first = 0;
    qsizetype last = std::min(m_count, kFirstRows) - 1;
    qsizetype makeFirst = first;
    qsizetype makeLast = last;
    if (!shown.isEmpty()) {
        // A screen's worth above and below is made too: scrolling a little, or Tab to the
        // next note, finds its tile made already.
        const int margin = std::max(shown.height(), 10 * std::max(1, m_rowHeight));
        first = rowAt(shown.top() - margin);
        last = rowAt(shown.bottom() + margin);
        makeFirst = margins ? first : rowAt(shown.top());
        makeLast = margins ? last : rowAt(shown.bottom());
    } else if (m_live.size() > size_t(kFirstRows)) {
        // Not shown: what exists stays until the list is shown again.
        return;
    }
    qsizetype firstChanged = m_count;
    for (auto it = m_live.begin(); it != m_live.end();) {
        if ((it->first < first || it->first > last) && !keep(it->second)) {
            QWidget* tile = it->second;
            tile->hide();
            // Kept for the notes coming in; another kind of tile goes (possibly within its own
            // event: a key that moved the focus and scrolled).
            if (auto* note = qobject_cast<NoteTile*>(tile)) {
                note->clearBody();
                m_spare.push_back(note);
            } else {
                tile->deleteLater();
            }
            if (m_heights[size_t(it->first)] != m_rowHeight) {
                m_heights[size_t(it->first)] = m_rowHeight;
                firstChanged = std::min(firstChanged, it->first);
            }
            it = m_live.erase(it);
        } else {
            ++it;
        }
    }
    QList<QWidget*> made;
    for (qsizetype i = makeFirst; i <= makeLast && !m_stale; ++i) {
        if (m_live.count(i))
            continue;
        if (QWidget* tile = build(i)) {
            made.append(tile);
            if (m_heights[size_t(i)] != m_rowHeight)
                firstChanged = std::min(firstChanged, i);
        }
    }
    if (firstChanged < m_count)
        placeRowsFrom(firstChanged);
    for (auto& [index, tile] : m_live)
        if (made.contains(tile)) {
            tile->setGeometry(0, m_tops[size_t(index)], width(), m_heights[size_t(index)]);
            tile->show();
        }
    if (!margins && (makeFirst > first || makeLast < last))
        syncSoon();
}

void NoteList::relayout() {
    const int w = width();
    qsizetype from = m_count;
    // Rows without a tile take the height of a closed tile at the width the list has now, not
    // at the one it had when the first tile was made (a list made before it is laid out is
    // narrower or wider than it will be shown).
    if (w != m_placedWidth && m_count > 0) {
        QWidget* sample = nullptr;
        for (auto& [index, tile] : m_live)
            if (auto* note = qobject_cast<NoteTile*>(tile); !note || !note->isExpanded()) {
                sample = tile;
                break;
            }
        if (sample) {
            const int rowHeight = tileHeight(sample, w);
            if (rowHeight != m_rowHeight) {
                for (qsizetype i = 0; i < m_count; ++i)
                    if (!m_live.count(i))
                        m_heights[size_t(i)] = rowHeight;
                m_rowHeight = rowHeight;
                from = 0;
            }
        }
    }
    for (auto& [index, tile] : m_live) {
        const int h = tileHeight(tile, w);
        if (h != m_heights[size_t(index)]) {
            m_heights[size_t(index)] = h;
            from = std::min(from, index);
        }
    }
    placeRowsFrom(w != m_placedWidth ? 0 : from);
}

void NoteList::placeRowsFrom(qsizetype from) {
    const int w = width();
    int y = 0;
    // The list paints only the dividers between its rows: it is painted again only when one
    // of them moved (a layout that moved nothing paints nothing).
    bool moved = false;
    if (m_toggle) {
        const QSize hint = m_toggle->sizeHint();
        const QRect place(std::max(0, w - hint.width()), 0, std::min(w, hint.width()),
                          hint.height());
        if (m_toggle->geometry() != place) {
            m_toggle->setGeometry(place);
            moved = true;
        }
        y = hint.height();
    }
    from = std::clamp<qsizetype>(from, 0, m_count);
    if (from > 0)
        y = m_tops[size_t(from - 1)] + m_heights[size_t(from - 1)] + kDivider;
    for (qsizetype i = from; i < m_count; ++i) {
        if (m_tops[size_t(i)] != y) {
            m_tops[size_t(i)] = y;
            moved = true;
        }
        y += m_heights[size_t(i)] + kDivider;
    }
    if (m_count > 0)
        y -= kDivider;
    for (auto it = m_live.lower_bound(w != m_placedWidth ? 0 : from); it != m_live.end(); ++it) {
        const QRect place(0, m_tops[size_t(it->first)], w, m_heights[size_t(it->first)]);
        if (it->second->geometry() != place)
            it->second->setGeometry(place);
    }
    m_placedWidth = w;
    if (y != m_height) {
        m_height = y;
        updateGeometry();
        moved = true;
    }
    if (moved)
        update();
}

bool NoteList::event(QEvent* event) {
    // A tile opened or closed (its layout asks its parent to lay out again).
    if (event->type() == QEvent::LayoutRequest) {
        relayout();
        return true;
    }
    return QWidget::event(event);
}

void NoteList::resizeEvent(QResizeEvent*) {
    if (width() != m_placedWidth)
        relayout();
    sync();
}

void NoteList::showEvent(QShowEvent*) {
    watchScrolling();
    syncSoon();
}

void NoteList::watchScrolling() {
    disconnect(m_scrolling);
    if (m_count <= builtWhole)
        return;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            // The rows coming in are made within the scroll, so they are painted with their
            // tiles; those a screen away at the next turn, so a long jump is two short turns.
            m_scrolling = connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this,
                                  [this] { sync(false); });
            return;
        }
}

void NoteList::paintEvent(QPaintEvent* event) {
    if (m_count == 0)
        return;
    const QRect area = event->rect();
    const qsizetype first = rowAt(area.top());
    const qsizetype last = rowAt(area.bottom());
    // Rows shown without their tile (the window grew, or what is above the list moved):
    // made at the next turn of the event loop.
    if (m_count > builtWhole && !m_stale)
        for (qsizetype i = first; i <= last; ++i)
            if (!m_live.count(i)) {
                syncSoon();
                break;
            }
    QPainter p(this);
    for (qsizetype i = std::max<qsizetype>(1, first); i <= last; ++i)
        p.fillRect(0, m_tops[size_t(i)] - kDivider, width(), kDivider, QColor(0xE0, 0xE0, 0xE0));
}
