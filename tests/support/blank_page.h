#pragma once

#include "ui/page.h"
#include "ui/velmor_widgets.h"

#include <QVBoxLayout>

namespace testsupport {

// A plain page with the common app bar: the page under the one a test opens, or any page the
// test needs that is not the one it looks at.
class BlankPage : public Page {
public:
    explicit BlankPage(AppDatabase* db, QWidget* parent = nullptr) : Page(parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(velmorAppBar(this, db));
        column->addStretch(1);
    }
};

} // namespace testsupport
