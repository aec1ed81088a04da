#pragma once

#include "models/tooth_model.h"

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QAbstractButton>
#include <QWidget>
#include <array>
#include <optional>

class QLabel;
class QPainter;

// The on-screen drawing of one tooth: an oval occlusal surface in the centre and four
// trapezoids around it. Which surface each trapezoid is depends on the tooth's quadrant
// (surfaceAtSide): vestibular faces outwards and mesial faces the midline.

// Size of the drawing on screen at full scale; the chart may draw it smaller to fit its
// column, and every position is then taken back to this size.
inline constexpr int kToothDrawingWidth = 60;
inline constexpr int kToothDrawingHeight = 80;

struct ToothSurfacePath {
    ToothSurface surface;
    QPainterPath path;
};

// What one drawing shows; built afresh from the screen's state at every redraw.
struct ToothPainter {
    const Tooth* tooth = nullptr;
    bool isSelected = false;
    std::optional<ToothSurface> selectedSurface;
    ToothCondition selectedCondition = ToothCondition::caries;

    // The five closed outlines of tooth `fdiNumber` for an area of `size`, in surface order.
    static std::array<ToothSurfacePath, kToothSurfaceCount> surfacePaths(const QSizeF& size,
                                                                        int fdiNumber);
    // Draws into the rectangle (0, 0, size) of `painter`.
    void paint(QPainter& painter, const QSizeF& size) const;
};

// The side under `position`, given relative to the 60 x 80 drawing. The regions are bands
// around the centre, not the drawn shapes: above y = 28 the top, below y = 52 the bottom,
// between them left of x = 21 the left and right of x = 39 the right, the centre rectangle
// the centre; points on a boundary fall to the centre unless an earlier band takes them.
ToothSide sideAtPosition(const QPointF& position);
// The surface of tooth `fdiNumber` under `position` (same coordinates).
ToothSurface detectSurfaceFromPosition(const QPointF& position, int fdiNumber);

// The drawing of tooth `fdiNumber` as a focusable button. A mouse press (not the release)
// reports the surface under the pointer; from the keyboard, Space or Enter reports the
// occlusal surface and the arrow keys the surface on that side of the drawing; the button's
// accessible "press" action (and click()) reports the occlusal surface.
class ToothDrawing : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToothDrawing(int fdiNumber, QWidget* parent = nullptr);

    void setPainter(const ToothPainter& painter);
    // 1 draws at 60 x 80; a smaller factor shrinks the drawing, not what a press selects.
    void setScale(qreal scale);

    QSize sizeHint() const override;

signals:
    void surfacePressed(ToothSurface surface);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_number;
    ToothPainter m_painter;
};

// One tooth of the chart: its FDI number above the drawing (upper arch) or below it (lower
// arch), with 2 of margin on either side. The accessible name is "Diente " + number + " " +
// the tooth's name, and the description lists the surfaces that are not healthy.
class ToothCell : public QWidget {
    Q_OBJECT
public:
    ToothCell(int fdiNumber, bool isUpper, QWidget* parent = nullptr);

    int fdiNumber() const { return m_number; }
    ToothDrawing* drawing() const { return m_drawing; }
    QLabel* numberLabel() const { return m_label; }
    // Draws the tooth at `scale` times its full size (see ToothDrawing::setScale).
    void setScale(qreal scale);
    // Redraws from the screen's state; painter.tooth is the chart's own tooth of this number.
    void redraw(const ToothPainter& painter);

signals:
    void surfacePressed(int fdiNumber, ToothSurface surface);

private:
    int m_number;
    ToothDrawing* m_drawing;
    QLabel* m_label;
};
