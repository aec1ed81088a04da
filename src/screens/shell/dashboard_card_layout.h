#pragma once

#include <QLayout>
#include <QList>

// The dashboard's card area: every card gets the same width, chosen from the width available
// to the cards, and the cards flow in centred rows, 16 apart across and between rows. The cards
// of one row are as high as the tallest of them (a title that wraps makes its whole row taller).
class DashboardCardLayout : public QLayout {
public:
    static constexpr int kSpacing = 16;

    explicit DashboardCardLayout(QWidget* parent = nullptr);
    ~DashboardCardLayout() override;

    // 280 when more than 600 logical pixels are available, otherwise the available width
    // minus 48.
    static int cardWidthFor(int available);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;
    static int itemHeight(QLayoutItem* item, int width);

    QList<QLayoutItem*> m_items;
};
