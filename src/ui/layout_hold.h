#pragma once

#include <QLayout>
#include <QPointer>
#include <QWidget>

// Holds back the layout of `widget` while several of its parts change (widgets shown, hidden,
// swapped): a widget shown lays out every layout above it there and then, at the sizes they
// have, and again at the next turn once they have grown. Held, the layout is laid out once, at
// the next turn, before it is painted. A layout held already (an outer hold) or none is left
// alone; holds nest.
class LayoutHold {
public:
    explicit LayoutHold(QWidget* widget) : m_layout(widget ? widget->layout() : nullptr) {
        m_held = m_layout && m_layout->isEnabled();
        if (m_held)
            m_layout->setEnabled(false);
    }
    ~LayoutHold() {
        if (!m_held || !m_layout)
            return;
        m_layout->setEnabled(true);
        m_layout->invalidate();
    }
    LayoutHold(const LayoutHold&) = delete;
    LayoutHold& operator=(const LayoutHold&) = delete;

private:
    QPointer<QLayout> m_layout;
    bool m_held = false;
};
