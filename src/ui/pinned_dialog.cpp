/*
 * Esc reaches reject() and the window's close button closeEvent(); both do nothing while the
 * dialog is pinned, until dismiss() lifts the block.
 */
#include "ui/pinned_dialog.h"

#include <QCloseEvent>

PinnedDialog::PinnedDialog(QWidget* parent, bool pinned) : QDialog(parent), m_pinned(pinned) {
    setWindowModality(Qt::WindowModal);
    if (pinned)
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
}

void PinnedDialog::dismiss() {
    // Set before done(), so that a close event from here on is let through.
    m_dismissing = true;
    done(QDialog::Accepted);
    deleteLater();
}

void PinnedDialog::reject() {
    if (!m_pinned || m_dismissing)
        QDialog::reject();
}

void PinnedDialog::closeEvent(QCloseEvent* event) {
    if (!m_pinned || m_dismissing)
        QDialog::closeEvent(event);
    else
        event->ignore();
}
