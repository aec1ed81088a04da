#pragma once

#include "ui/pinned_dialog.h"

// A modal progress dialog the user cannot dismiss: Esc, the window's close button and clicks
// outside do nothing. Only the code that opened it closes it, with dismiss().
class ProgressDialog : public PinnedDialog {
    Q_OBJECT
public:
    explicit ProgressDialog(const QString& text, QWidget* parent = nullptr);

    // Creates the dialog over `parent` and opens it without blocking.
    static ProgressDialog* showOver(QWidget* parent, const QString& text);
};
