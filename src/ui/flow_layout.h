#pragma once

#include <QLayout>
#include <QList>

// Lays its items out left to right and wraps to a new line when the width runs out, as chips
// and cards do on narrow windows.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 8, int vSpacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_hSpacing;
    int m_vSpacing;
};

// Its items side by side while each gets at least its size hint (the extra width shared by
// their stretch factors, equally when none is set), else one under the other at full width:
// two fields or two buttons in a row on a wide window, stacked on a phone-sized one. Its
// minimum width is that of the widest item, so it never widens a narrow window.
class RowOrColumn : public QLayout {
public:
    explicit RowOrColumn(QWidget* parent = nullptr, int spacing = 12);
    ~RowOrColumn() override;

    void addWidget(QWidget* widget, int stretch = 0);
    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

    // Whether the items stand side by side at a width of `width`.
    bool isRow(int width) const;

private:
    struct Entry {
        QLayoutItem* item;
        int stretch;
    };
    QList<Entry> shown() const;
    int arrange(const QRect& rect, bool apply) const;

    QList<Entry> m_items;
    int m_spacing;
};
