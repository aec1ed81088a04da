#pragma once

#include <QDialog>

// A modal progress dialog the user cannot dismiss: Esc, the window's close button and clicks
// outside do nothing. Only the code that opened it closes it, with dismiss().
class ProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProgressDialog(const QString& text, QWidget* parent = nullptr);

    // Creates the dialog over `parent` and opens it without blocking.
    static ProgressDialog* showOver(QWidget* parent, const QString& text);
    // Closes the dialog and deletes it later.
    void dismiss();

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_dismissing = false;
};
