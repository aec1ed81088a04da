/*
 * Draws a turning arc in a square of fixed size, driven by an animation that runs between the show
 * and hide events.
 */
#pragma once

#include "ui/brand.h"

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// An indeterminate circular progress indicator. It only animates while visible.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr, int diameter = 36, qreal strokeWidth = 4,
                     const QColor& color = Brand::color(Brand::navy));

    void setColor(const QColor& color);
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    qreal m_stroke;
    QColor m_color;
    // Runs from 0 to 1 in each loop; the arc's length and angle both follow from it.
    qreal m_phase = 0;
    QVariantAnimation* m_animation;
};
