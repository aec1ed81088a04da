/*
 * Passes every size question to the button's own layout when it has one, and to QPushButton
 * otherwise, so a layout can be set at any time after construction.
 */
#include "ui/layout_button.h"

#include <QLayout>

LayoutButton::LayoutButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize LayoutButton::sizeHint() const {
    return layout() ? layout()->sizeHint() : QPushButton::sizeHint();
}

QSize LayoutButton::minimumSizeHint() const {
    return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
}

bool LayoutButton::hasHeightForWidth() const {
    return layout() ? layout()->hasHeightForWidth() : QPushButton::hasHeightForWidth();
}

int LayoutButton::heightForWidth(int width) const {
    // The total also counts the button's contents margins, which the layout's heightForWidth()
    // leaves out.
    return layout() ? layout()->totalHeightForWidth(width) : QPushButton::heightForWidth(width);
}
