/*
 * Centres a spinner on the page, with equal stretches above and below it.
 */
#include "screens/shell/loading_page.h"

#include "ui/spinner.h"

#include <QVBoxLayout>

LoadingPage::LoadingPage(QWidget* parent) : Page(parent) {
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(new Spinner(this), 0, Qt::AlignCenter);
    column->addStretch(1);
}
