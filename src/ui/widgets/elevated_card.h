#pragma once

#include <QFrame>
#include <QMargins>

// A rounded card that paints its own soft shadow, in a margin it keeps around its body.
// Painted rather than a drop-shadow effect (which re-renders every child on each change), and
// inside the card's own rectangle rather than by the parent, so whenever the card changes size
// (a validation line appears) the shadow is repainted with it.
//
// The shadow's room is the widget's contents margins: a layout set on the card lays out inside
// the body, its own margins are the body's padding. Size limits set on the card count the
// shadow's room too (see shadowMargins()).
class ElevatedCard : public QFrame {
    Q_OBJECT
public:
    explicit ElevatedCard(qreal radius = 16, int elevation = 8, QWidget* parent = nullptr);

    // The room kept for the shadow on each side.
    QMargins shadowMargins() const { return m_shadow; }
    // The card proper, in the card's coordinates.
    QRect bodyRect() const { return rect().marginsRemoved(m_shadow); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    int m_elevation;
    QMargins m_shadow;
};
