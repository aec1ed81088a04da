#pragma once

#include <QColor>
#include <QFrame>

// The navy brand column at the side of a page, 104 px wide: logo tile, "Velmor", "Medicina",
// a gold bar and three dots. It shows no state and reacts to nothing.
class BrandSidebar : public QFrame {
    Q_OBJECT
public:
    explicit BrandSidebar(QWidget* parent = nullptr);

private:
    static QWidget* buildIndicator(const QColor& color, int size, QWidget* parent);
};
