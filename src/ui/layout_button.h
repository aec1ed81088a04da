#pragma once

#include <QPushButton>

// A flat push button whose content is laid out by a layout of its own (an icon, a title and a
// subtitle that wrap): the whole row is one click and keyboard target, and its size follows
// the layout, so wrapped lines in a narrow window make it taller instead of overlapping (a
// plain QPushButton sizes itself from its own text only).
class LayoutButton : public QPushButton {
    Q_OBJECT
public:
    explicit LayoutButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
};
