#pragma once

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <QList>
#include <QMargins>

class QAbstractButton;
class QBoxLayout;
class QDialog;
class QPushButton;
class QLabel;
class QVBoxLayout;
class QWidget;

// Dialogs are opened with open() and awaited, never exec(): a nested event loop would run
// other coroutines' continuations inside the dialog's call.

// Gives `dialog` a minimum width of `wanted` px, or less in a window too narrow for it: the
// dialog then keeps 16 px from each side of its parent's window (of the screen without one),
// so its buttons stay on the screen.
void setDialogMinimumWidth(QDialog* dialog, int wanted);

// Buttons of equal width side by side, or one under the other where the dialog's minimum width
// (set for the window it opens in, after its column's margins) leaves each less than its text
// needs. Add the returned layout to the dialog's column.
QBoxLayout* dialogButtonRow(QDialog* dialog, const QList<QPushButton*>& buttons, int spacing);

// The frame the application's own dialogs share: `title` as window title, accessible name and
// first line of a column laid out with `margins` and `spacing`, in the headline style or in
// bold body text. The caller adds the rest to `column` and sets the width.
enum class DialogHeading { Headline, Bold };
struct DialogFrame {
    QVBoxLayout* column;
    QLabel* heading;
};
DialogFrame dialogFrame(QDialog* dialog, const QString& title, const QMargins& margins,
                        int spacing, DialogHeading heading = DialogHeading::Headline);

// Opens `dialog` (window-modal) and completes with its result code once it has finished;
// QDialog::Rejected when it is destroyed before finishing. The dialog is not deleted.
QCoro::Task<int> awaitDialog(QDialog* dialog);

// Connects `cancel` to reject and `confirm` to accept, awaits `dialog` and deletes it. True only
// when `confirm` was pressed; Esc or closing the window answers false.
QCoro::Task<bool> awaitChoice(QPointer<QDialog> dialog, QAbstractButton* cancel,
                              QAbstractButton* confirm);

// A confirmation dialog with `title`, `text` and two buttons, `cancelText` then `confirmText`.
// True only when the confirm button is pressed; Esc or closing the window answers false.
QCoro::Task<bool> confirmDialog(QWidget* parent, QString title, QString text, QString cancelText,
                                QString confirmText);

// A message dialog with one button that closes it. A `path` given is shown whole under the
// text, on lines of its own (wrapped anywhere and selectable: a deep folder is wider than a
// narrow window).
QCoro::Task<> messageDialog(QWidget* parent, QString title, QString text, QString buttonText,
                            QString path = QString());
