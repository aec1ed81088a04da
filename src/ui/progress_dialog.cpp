#include "ui/progress_dialog.h"

#include "ui/app_theme.h"
#include "ui/spinner.h"
#include "ui/velmor_widgets.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>

ProgressDialog::ProgressDialog(const QString& text, QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowModality(Qt::WindowModal);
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

ProgressDialog* ProgressDialog::showOver(QWidget* parent, const QString& text) {
    auto* dialog = new ProgressDialog(text, parent);
    dialog->open();
    return dialog;
}

void ProgressDialog::dismiss() {
    m_dismissing = true;
    done(QDialog::Accepted);
    deleteLater();
}

void ProgressDialog::reject() {
    if (m_dismissing)
        QDialog::reject();
}

void ProgressDialog::closeEvent(QCloseEvent* event) {
    if (m_dismissing)
        QDialog::closeEvent(event);
    else
        event->ignore();
}
