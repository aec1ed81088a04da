#pragma once

#include "ui/page.h"

// A plain page with a progress spinner in its centre: the first page while the stored login
// state is read.
class LoadingPage : public Page {
    Q_OBJECT
public:
    explicit LoadingPage(QWidget* parent = nullptr);
};
