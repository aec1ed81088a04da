/*
 * Measures the whole window, not the widget; a null context counts as wide.
 */
#include "ui/responsive.h"

#include <QWidget>

bool isMobile(const QWidget* context) {
    return context && context->window()->width() < 600;
}
