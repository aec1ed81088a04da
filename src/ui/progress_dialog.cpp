/*
 * Lays out a spinner beside a text that takes the remaining width; the pinning comes from
 * PinnedDialog's default argument.
 */
#include "ui/progress_dialog.h"

#include "ui/app_theme.h"
#include "ui/spinner.h"
#include "ui/velmor_widgets.h"

#include <QHBoxLayout>
#include <QLabel>

ProgressDialog::ProgressDialog(const QString& text, QWidget* parent) : PinnedDialog(parent) {
    setWindowTitle(text);
    setAccessibleName(text);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(20);
    row->addWidget(new Spinner(this, 36, 4));
    QLabel* label = plainLabel(text, this);
    AppTheme::applyTextStyle(label, TextRole::BodyLarge);
    row->addWidget(label, 1);
}

// `parent` owns the dialog, which is deleted with it or some time after dismiss(), so keep no
// pointer past either.
ProgressDialog* ProgressDialog::showOver(QWidget* parent, const QString& text) {
    auto* dialog = new ProgressDialog(text, parent);
    dialog->open();
    return dialog;
}
