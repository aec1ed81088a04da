/*
 * Shows error text in dialogs that can be read, selected and closed. Each entry point is a
 * coroutine that builds its content widget without a parent, has frame() put it into a titled
 * dialog, and gives that dialog to runDialog(), which waits for it and then schedules its
 * deletion. A caller that awaits either one resumes after the dialog has ended, so its own widgets
 * may have gone meanwhile.
 */
#include "screens/notes/note_error_dialogs.h"

#include "ui/app_theme.h"
#include "ui/dialogs.h"
#include "ui/velmor_widgets.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// Title, content, then "Cerrar" at the right; `width` wide, or what a narrow window leaves.
QDialog* frame(QWidget* parent, const QString& title, QWidget* content, int width) {
    auto* dialog = new QDialog(parent);
    setDialogMinimumWidth(dialog, width);
    QVBoxLayout* column = dialogFrame(dialog, title, QMargins(24, 24, 24, 16), 16).column;
    // From here the dialog owns the content, so deleting the dialog deletes it too.
    content->setParent(dialog);
    column->addWidget(content, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* close = pushButton(QStringLiteral("Cerrar"), ButtonKind::Text, 0, dialog);
    buttons->addWidget(close);
    column->addLayout(buttons);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    return dialog;
}

// The dialog can be destroyed during the wait, for example along with its parent. The QPointer is
// then null and nothing is left to delete.
QCoro::Task<> runDialog(QPointer<QDialog> dialog) {
    co_await awaitDialog(dialog);
    if (dialog)
        dialog->deleteLater();
}
} // namespace

QCoro::Task<> showErrorDetails(QWidget* parent, QString error, QString stackTrace) {
    auto* text = new QPlainTextEdit;
    text->setReadOnly(true);
    text->setAccessibleName(QStringLiteral("Detalle del error"));
    text->setPlainText(error + QStringLiteral("\n\nStack trace:\n") + stackTrace);
    // The width comes from the dialog, so a narrow window scrolls the long lines instead.
    text->setMinimumHeight(320);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // 520 for the text plus the 24 of left and 24 of right margin set in frame().
    co_await runDialog(frame(parent, QStringLiteral("Error detallado"), text, 520 + 48));
}

QCoro::Task<> showSyncErrors(QWidget* parent, QString title, QStringList errors) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumHeight(200);
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // An empty list still opens the dialog, with just the title and the button.
    for (const QString& entry : errors) {
        QLabel* line = plainLabel(QStringLiteral("• ") + entry, list);
        line->setObjectName(QStringLiteral("dialogLine"));
        QFont f = line->font();
        f.setPointSize(12);
        line->setFont(f);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(line);
    }
    // Takes the spare height, so a few entries stay together at the top.
    column->addStretch(1);
    scroll->setWidget(list);
    co_await runDialog(frame(parent, title, scroll, 420 + 48));
}
