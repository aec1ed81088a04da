#pragma once

#include "data/vaccination_campaign_api.h"

#include <QListView>
#include <optional>
#include <vector>

class CampaignListModel;

// The campaigns of the vaccination screen, one row per campaign in list order: its name (else
// "Sin nombre"), its vaccines, "N aplicadas" and, for an active one, the chip "Activa"; the
// selected campaign on light purple with a purple icon and a bold name.
//
// A backend may list thousands of campaigns: the rows are painted, not built of widgets, only
// those on screen, and each is measured once for the width it is shown at (again only where its
// width or its selection changes). A short list is as tall as its rows, inside the page; a
// longer one takes maxHeight of it and scrolls itself, so that the registration and records
// under it stay a short scroll away (the wheel over it scrolls the page once the list is at its
// end). A row reached with the keyboard is brought into view, the page's too.
//
// A click, Enter or Space on a row chooses its campaign (`chosen`), as does an assistive tool
// selecting it; the list's selection is the campaign the screen has selected (setSelectedId).
// A campaign without a text "id" is listed but cannot be chosen.
class CampaignList : public QListView {
    Q_OBJECT
public:
    static constexpr int maxHeight = 440;

    explicit CampaignList(QWidget* parent = nullptr);
    ~CampaignList() override;

    void setCampaigns(const QList<CampanaData>& campaigns);
    void setSelectedId(const std::optional<QString>& id);

    int count() const;
    // The first row showing `title`, or -1.
    int rowOf(const QString& title) const;
    // The rectangle of `row` in the viewport's coordinates.
    QRect rowRect(int row) const;
    // The height `row` takes (its tile and the gap under it) at the current width.
    int rowHeight(int row) const;

signals:
    void chosen(const CampaignSelection& selection);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;

private:
    void choose(int row);
    void measureAll();
    void measureRow(int row);
    void applyHeights();
    void showSelection();

    CampaignListModel* m_model;
    std::vector<int> m_heights; // per row, at m_measuredWidth
    int m_measuredWidth = -1;
    bool m_quiet = false; // the selection is being set by the screen, not chosen
    bool m_measureQueued = false;
    bool m_scrolls = false; // taller than maxHeight at some width since the list was given
};
