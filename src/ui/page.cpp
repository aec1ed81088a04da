#include "ui/page.h"

#include "ui/main_window.h"
#include "ui/navigator.h"

Page::Page(QWidget* parent) : QWidget(parent) {
    // Lets the application style sheet paint the page background.
    setAttribute(Qt::WA_StyledBackground, true);
}

Page::~Page() = default;

Navigator* Page::navigator() const {
    return m_shown ? m_navigator.data() : nullptr;
}

MainWindow* Page::mainWindow() const {
    return MainWindow::of(this);
}

bool Page::canGoBack() const {
    auto* nav = navigator();
    return nav && nav->indexOf(this) > 0;
}

bool Page::finish(std::optional<bool> result) {
    auto* nav = navigator();
    return nav && nav->remove(this, result);
}
