#include "screens/vaccination/campaign_list.h"

#include "ui/brand.h"
#include "ui/icons.h"
#include "ui/text_wrap.h"

#include <QAbstractListModel>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <algorithm>
#include <optional>

namespace {

constexpr int kRowGap = 8;      // between two tiles
constexpr int kRowPadH = 12;    // inside a tile, left and right
constexpr int kRowPadV = 8;     // inside a tile, top and bottom
constexpr int kRowIcon = 24;
constexpr int kRowSpacing = 12; // between the icon, the texts and the chip
constexpr int kRowLineGap = 2;  // between the texts
constexpr int kRowTitlePx = 15;
constexpr int kRowVaccinesPx = 13;
constexpr int kRowTotalPx = 11;
constexpr int kRowChipPx = 11;

const QString kActiveChip = QStringLiteral("Activa");

struct CampaignRow {
    QString title;
    QString vaccines;
    QString total;
    bool active = false;
    std::optional<CampaignSelection> selection;
};

QFont rowFont(const QFont& base, int px, int weight) {
    QFont f = base;
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    return f;
}

// The fonts of a row, made once for the list's font: a font made anew finds its font engine
// anew at every measure, which cost more than measuring the text of thousands of rows.
struct RowFonts {
    QFont base, title, selectedTitle, vaccines, total, chip;
};

const RowFonts& rowFontsOf(const QFont& base) {
    static std::optional<RowFonts> fonts;
    if (!fonts || fonts->base != base)
        fonts = RowFonts{base,
                         rowFont(base, kRowTitlePx, 400),
                         rowFont(base, kRowTitlePx, 700),
                         rowFont(base, kRowVaccinesPx, 400),
                         rowFont(base, kRowTotalPx, 400),
                         rowFont(base, kRowChipPx, 600)};
    return *fonts;
}

// Where a row's parts go in a tile `width` wide whose top left is the origin.
struct RowLayout {
    QRect title, vaccines, total, chip, icon;
    int titleFlags = 0, vaccinesFlags = 0, totalFlags = 0;
    int tileHeight = 0;
};

RowLayout layoutOf(const CampaignRow& row, bool selected, int width, const QFont& base) {
    RowLayout l;
    const RowFonts& fonts = rowFontsOf(base);
    const QFont& titleFont = selected ? fonts.selectedTitle : fonts.title;
    const QFont& vaccinesFont = fonts.vaccines;
    const QFont& totalFont = fonts.total;
    const QFont& chipFont = fonts.chip;
    int right = width - kRowPadH;
    QSize chip;
    if (row.active) {
        chip = QSize(TextWrap::advance(chipFont, kActiveChip) + 16,
                     QFontMetrics(chipFont).height() + 4);
        right -= chip.width() + kRowSpacing;
    }
    const int left = kRowPadH + kRowIcon + kRowSpacing;
    const int textWidth = std::max(1, right - left);
    l.titleFlags = TextWrap::flags(titleFont, row.title, textWidth);
    l.vaccinesFlags = TextWrap::flags(vaccinesFont, row.vaccines, textWidth);
    l.totalFlags = TextWrap::flags(totalFont, row.total, textWidth);
    const int titleH = TextWrap::height(titleFont, row.title, textWidth, l.titleFlags);
    const int vaccinesH = TextWrap::height(vaccinesFont, row.vaccines, textWidth, l.vaccinesFlags);
    const int totalH = TextWrap::height(totalFont, row.total, textWidth, l.totalFlags);
    const int texts = titleH + kRowLineGap + vaccinesH + kRowLineGap + totalH;
    const int content = std::max({kRowIcon, texts, chip.height()});
    l.tileHeight = content + 2 * kRowPadV;
    int y = kRowPadV + (content - texts) / 2;
    l.title = QRect(left, y, textWidth, titleH);
    y += titleH + kRowLineGap;
    l.vaccines = QRect(left, y, textWidth, vaccinesH);
    y += vaccinesH + kRowLineGap;
    l.total = QRect(left, y, textWidth, totalH);
    l.icon = QRect(kRowPadH, (l.tileHeight - kRowIcon) / 2, kRowIcon, kRowIcon);
    if (row.active)
        l.chip = QRect(QPoint(width - kRowPadH - chip.width(), (l.tileHeight - chip.height()) / 2),
                       chip);
    return l;
}

} // namespace

// The rows' texts, read once from the campaigns, and which campaign is selected.
class CampaignListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setCampaigns(const QList<CampanaData>& campaigns) {
        beginResetModel();
        m_rows.clear();
        m_rows.reserve(campaigns.size());
        m_rowOfId.clear();
        for (const CampanaData& campaign : campaigns) {
            CampaignRow row;
            row.title = VaccinationCampaignApi::text(campaign, "nombre")
                            .value_or(QStringLiteral("Sin nombre"));
            row.vaccines = VaccinationCampaignApi::vaccineLine(campaign).value_or(QString());
            row.total = VaccinationCampaignApi::text(campaign, "totalAplicadas")
                            .value_or(QStringLiteral("0")) +
                        QStringLiteral(" aplicadas");
            row.active = VaccinationCampaignApi::isActive(campaign);
            row.selection = VaccinationCampaignApi::selectionOf(campaign);
            if (row.selection && !m_rowOfId.contains(row.selection->id))
                m_rowOfId.insert(row.selection->id, int(m_rows.size()));
            m_rows.push_back(std::move(row));
        }
        m_selectedRow = m_selectedId ? m_rowOfId.value(*m_selectedId, -1) : -1;
        endResetModel();
    }
    // The rows whose look changed (the one no longer selected, the one now selected).
    std::pair<int, int> setSelectedId(const std::optional<QString>& id) {
        const int before = m_selectedRow;
        m_selectedId = id;
        m_selectedRow = id ? m_rowOfId.value(*id, -1) : -1;
        return {before, m_selectedRow};
    }
    int selectedRow() const { return m_selectedRow; }
    const CampaignRow& row(int i) const { return m_rows[std::size_t(i)]; }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(m_rows.size()))
            return {};
        const CampaignRow& r = m_rows[std::size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return r.title;
        case Qt::AccessibleDescriptionRole: {
            QStringList parts;
            if (!r.vaccines.isEmpty())
                parts << r.vaccines;
            parts << r.total;
            if (r.active)
                parts << kActiveChip;
            return parts.join(QStringLiteral(", "));
        }
        default:
            return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid())
            return Qt::NoItemFlags;
        // A campaign without an id is shown, never chosen.
        return row(index.row()).selection ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                          : Qt::ItemIsEnabled;
    }

private:
    std::vector<CampaignRow> m_rows;
    QHash<QString, int> m_rowOfId; // the first row of each id
    std::optional<QString> m_selectedId;
    int m_selectedRow = -1;
};

namespace {

class CampaignRowDelegate : public QStyledItemDelegate {
public:
    explicit CampaignRowDelegate(CampaignList* list) : QStyledItemDelegate(list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return QSize(m_list->viewport()->width(), m_list->rowHeight(index.row()));
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto* model = static_cast<const CampaignListModel*>(index.model());
        const CampaignRow& row = model->row(index.row());
        const bool selected = model->selectedRow() == index.row();
        const QRect tile(option.rect.topLeft(),
                         QSize(option.rect.width(), option.rect.height() - kRowGap));
        const RowLayout l = layoutOf(row, selected, tile.width(), m_list->font());
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const bool focused = option.state & QStyle::State_HasFocus;
        QPainterPath outline;
        const qreal inset = focused ? 1 : 0.5;
        outline.addRoundedRect(QRectF(tile).adjusted(inset, inset, -inset, -inset), 8, 8);
        p->fillPath(outline, QColor::fromRgba(selected ? Material::purple50 : 0xFFFFFFFF));
        p->setPen(focused ? QPen(QColor::fromRgba(Material::purple700), 2)
                          : QPen(QColor::fromRgba(Material::grey300), 1));
        p->drawPath(outline);
        p->translate(tile.topLeft());
        p->drawPixmap(l.icon.topLeft(), icon(selected));
        const RowFonts& fonts = rowFontsOf(m_list->font());
        p->setFont(selected ? fonts.selectedTitle : fonts.title);
        p->setPen(QColor::fromRgba(Brand::darkText));
        p->drawText(l.title, l.titleFlags, row.title);
        p->setFont(fonts.vaccines);
        p->setPen(QColor::fromRgba(Brand::bodyText));
        p->drawText(l.vaccines, l.vaccinesFlags, row.vaccines);
        p->setFont(fonts.total);
        p->setPen(QColor::fromRgba(Material::grey600));
        p->drawText(l.total, l.totalFlags, row.total);
        if (row.active) {
            QPainterPath chip;
            chip.addRoundedRect(QRectF(l.chip), 8, 8);
            p->fillPath(chip, QColor::fromRgba(Material::green600));
            p->setFont(fonts.chip);
            p->setPen(Qt::white);
            p->drawText(l.chip, Qt::AlignCenter, kActiveChip);
        }
        p->restore();
    }

private:
    const QPixmap& icon(bool selected) const {
        QPixmap& cached = selected ? m_selectedIcon : m_icon;
        if (cached.isNull())
            cached = Icons::pixmap(
                Mdi::needle, QColor::fromRgba(selected ? Material::purple700 : Material::grey600),
                kRowIcon);
        return cached;
    }

    CampaignList* m_list;
    mutable QPixmap m_icon, m_selectedIcon;
};

} // namespace

CampaignList::CampaignList(QWidget* parent)
    : QListView(parent), m_model(new CampaignListModel(this)) {
    setModel(m_model);
    setItemDelegate(new CampaignRowDelegate(this));
    setAccessibleName(QStringLiteral("Campañas Disponibles"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(false);
    setUniformItemSizes(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel); // rows of several heights
    setResizeMode(QListView::Fixed); // measured and laid out again here, at once, by width
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    viewport()->setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        choose(index.row());
    });
    setFixedHeight(0);
}

CampaignList::~CampaignList() = default;

void CampaignList::setCampaigns(const QList<CampanaData>& campaigns) {
    m_model->setCampaigns(campaigns);
    // Until the layout gives the list its width, each row is taken for one line of each text:
    // measured now, at whatever width the list had, most rows would be measured twice.
    const RowFonts& fonts = rowFontsOf(font());
    const int oneLine = QFontMetrics(fonts.title).height() + kRowLineGap +
                        QFontMetrics(fonts.vaccines).height() + kRowLineGap +
                        QFontMetrics(fonts.total).height();
    m_heights.assign(std::size_t(m_model->rowCount()),
                     std::max(kRowIcon, oneLine) + 2 * kRowPadV + kRowGap);
    m_measuredWidth = -1;
    m_scrolls = false;
    applyHeights();
    showSelection();
    if (!m_measureQueued) {
        m_measureQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_measureQueued = false;
                if (viewport()->width() != m_measuredWidth)
                    measureAll();
            },
            Qt::QueuedConnection);
    }
}

void CampaignList::setSelectedId(const std::optional<QString>& id) {
    const auto [before, now] = m_model->setSelectedId(id);
    if (before != now) {
        // The selected name is bold, and may take another line.
        if (before >= 0)
            measureRow(before);
        if (now >= 0)
            measureRow(now);
        applyHeights();
    }
    showSelection();
    viewport()->update();
}

int CampaignList::count() const {
    return m_model->rowCount();
}

int CampaignList::rowOf(const QString& title) const {
    for (int i = 0; i < m_model->rowCount(); ++i)
        if (m_model->row(i).title == title)
            return i;
    return -1;
}

QRect CampaignList::rowRect(int row) const {
    return visualRect(m_model->index(row));
}

int CampaignList::rowHeight(int row) const {
    return row >= 0 && std::size_t(row) < m_heights.size() ? m_heights[std::size_t(row)] : 0;
}

void CampaignList::measureRow(int row) {
    if (m_measuredWidth < 0 || row < 0 || std::size_t(row) >= m_heights.size())
        return;
    m_heights[std::size_t(row)] =
        layoutOf(m_model->row(row), m_model->selectedRow() == row, m_measuredWidth, font())
            .tileHeight +
        kRowGap;
}

void CampaignList::measureAll() {
    // A list not laid out yet has no width of its own: it is measured when it gets one.
    const int width = viewport()->width();
    if (!isVisible() || width <= 0) {
        m_measuredWidth = -1;
        return;
    }
    m_measuredWidth = width;
    for (int row = 0; row < m_model->rowCount(); ++row)
        measureRow(row);
    applyHeights();
}

void CampaignList::applyHeights() {
    // Every row, the gap under the last one too: a list any shorter than its rows would scroll
    // by that much itself, under the wheel meant for the page.
    int total = 0;
    for (const int h : m_heights)
        total += h;
    // Once it scrolls, its scroll bar stays: one that came and went with the width would change
    // the width again.
    m_scrolls = m_scrolls || total > maxHeight;
    setVerticalScrollBarPolicy(m_scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setFixedHeight(m_scrolls ? maxHeight : total);
    doItemsLayout();
}

void CampaignList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    if (viewport()->width() != m_measuredWidth)
        measureAll();
}

void CampaignList::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    if (viewport()->width() != m_measuredWidth)
        measureAll();
}

void CampaignList::showSelection() {
    m_quiet = true;
    const int row = m_model->selectedRow();
    if (row >= 0)
        selectionModel()->select(m_model->index(row), QItemSelectionModel::ClearAndSelect);
    else
        selectionModel()->clearSelection();
    m_quiet = false;
}

void CampaignList::choose(int row) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    if (const std::optional<CampaignSelection>& selection = m_model->row(row).selection)
        emit chosen(*selection);
}

void CampaignList::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (currentIndex().isValid()) {
            choose(currentIndex().row());
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

void CampaignList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    if (!current.isValid() || !hasFocus())
        return;
    // The row in the list's view (done by the list), and the list in the page's.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget()) {
            const QRect r = visualRect(current);
            const QPoint centre = viewport()->mapTo(area->widget(), r.center());
            area->ensureVisible(centre.x(), centre.y(), 0, r.height() / 2 + kRowGap);
            break;
        }
    }
}

void CampaignList::selectionChanged(const QItemSelection& selected,
                                    const QItemSelection& deselected) {
    QListView::selectionChanged(selected, deselected);
    if (m_quiet)
        return;
    // Only an assistive tool changes the selection itself (clicks and keys choose through
    // choose()): a row it selected is chosen, and the screen's selection is shown again.
    const QModelIndexList rows = selected.indexes();
    const int row = rows.isEmpty() ? -1 : rows.first().row();
    if (row >= 0 && row != m_model->selectedRow())
        choose(row);
    else
        showSelection();
}

QItemSelectionModel::SelectionFlags CampaignList::selectionCommand(const QModelIndex&,
                                                                   const QEvent*) const {
    // Clicks and keys move the keyboard focus through the rows; what is selected is the
    // campaign the screen works in, which only choosing changes.
    return QItemSelectionModel::NoUpdate;
}
