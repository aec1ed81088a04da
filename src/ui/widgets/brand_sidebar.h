#pragma once

#include <QColor>
#include <QFrame>
#include <QImage>

#include <QPointer>

// The navy brand column at the side of a page, 104 px wide: logo tile, "Velmor", "Medicina",
// a gold bar and three dots, with a soft shadow on what lies to its right. It shows no state
// and reacts to nothing.
//
// The shadow is a strip painted once into a pixmap and drawn by a small widget laid over the
// neighbour, rather than a drop-shadow effect on the column: the effect renders the column
// and all it holds again, blurred, on every repaint of the page around it.
class BrandSidebar : public QFrame {
    Q_OBJECT
public:
    explicit BrandSidebar(QWidget* parent = nullptr);
    ~BrandSidebar() override;

    // The widget that draws the shadow (a sibling of the column), while the column has a parent.
    QWidget* shadow() const { return m_shadow; }
    // The shadow's strip, one pixel high, as a drop shadow of the column's colour would fall
    // to its right (12 % black, blur radius 4, offset 2 px).
    static QImage shadowStrip();

protected:
    bool event(QEvent* event) override;

private:
    static QWidget* buildIndicator(const QColor& color, int size, QWidget* parent);
    void placeShadow();

    QPointer<QWidget> m_shadow;
};
