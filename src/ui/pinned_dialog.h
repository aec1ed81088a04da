#pragma once

#include <QDialog>

// A dialog the user cannot dismiss while it is pinned: Esc, the window's close button and
// clicks outside do nothing. The code that opened it closes it (dismiss(), or done() from
// one of its own buttons). Unpinned, it behaves like any QDialog.
class PinnedDialog : public QDialog {
    Q_OBJECT
public:
    explicit PinnedDialog(QWidget* parent = nullptr, bool pinned = true);

    // Closes the dialog and deletes it later.
    void dismiss();

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_pinned;
    bool m_dismissing = false;
};
