#include "ui/dialogs.h"

#include "ui/app_theme.h"
#include "ui/completion.h"
#include "ui/velmor_widgets.h"
#include "ui/wrapping_text.h"

#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// The common frame: headline, text (and a file's path under it), then the buttons
// right-aligned.
QDialog* buildDialog(QWidget* parent, const QString& title, const QString& text,
                     QHBoxLayout** buttons, const QString& path = QString()) {
    auto* dialog = new QDialog(parent);
    setDialogMinimumWidth(dialog, 360);
    // In a window too narrow for that, exactly the room there is: a long text would otherwise
    // ask for a wrapping width of its own, past the window.
    if (dialog->minimumWidth() < 360)
        dialog->setMaximumWidth(dialog->minimumWidth());
    QVBoxLayout* column = dialogFrame(dialog, title, QMargins(24, 24, 24, 24), 16).column;
    QLabel* body = plainLabel(text, dialog);
    AppTheme::applyTextStyle(body, TextRole::BodyMedium);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(body);
    if (!path.isEmpty())
        column->addWidget(new WrappingText(QDir::toNativeSeparators(path), dialog));
    *buttons = new QHBoxLayout;
    (*buttons)->addStretch(1);
    column->addLayout(*buttons);
    return dialog;
}
} // namespace

namespace {
// A window is not given the height its layout needs at the width it really has (Qt sizes a
// window from its layout's minimum and preferred sizes, which wrapped texts give for another
// width): in a narrow window a dialog of wrapped texts came out shorter than its lines. This
// grows the dialog to its layout's height for its width whenever that width or the layout
// changes (never shrinks it, never beyond the screen).
class DialogHeightFollower : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::LayoutRequest: {
            auto* dialog = static_cast<QDialog*>(watched);
            QLayout* layout = dialog->layout();
            if (!layout || !layout->hasHeightForWidth())
                break;
            int wanted = layout->totalHeightForWidth(dialog->width());
            if (QScreen* screen = dialog->screen())
                wanted = qMin(wanted, screen->availableGeometry().height());
            if (dialog->height() < wanted)
                dialog->resize(dialog->width(), wanted);
            break;
        }
        default:
            break;
        }
        return false;
    }
};
} // namespace

void setDialogMinimumWidth(QDialog* dialog, int wanted) {
    int room = wanted;
    if (QWidget* parent = dialog->parentWidget())
        room = parent->window()->width();
    else if (QScreen* screen = dialog->screen())
        room = screen->availableGeometry().width();
    dialog->setMinimumWidth(qMax(0, qMin(wanted, room - 32)));
}

QBoxLayout* dialogButtonRow(QDialog* dialog, const QList<QPushButton*>& buttons, int spacing) {
    int widest = 0;
    for (QPushButton* b : buttons)
        widest = qMax(widest, b->sizeHint().width());
    const QMargins margins =
        dialog->layout() ? dialog->layout()->contentsMargins() : QMargins();
    const int need =
        widest * int(buttons.size()) + spacing * int(buttons.size() - 1) + margins.left() +
        margins.right();
    const bool sideBySide = need <= dialog->minimumWidth();
    auto* row = new QBoxLayout(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    row->setSpacing(spacing);
    for (QPushButton* b : buttons)
        row->addWidget(b, sideBySide ? 1 : 0);
    return row;
}

DialogFrame dialogFrame(QDialog* dialog, const QString& title, const QMargins& margins,
                        int spacing, DialogHeading style) {
    dialog->setWindowTitle(title);
    dialog->setAccessibleName(title);
    auto* column = new QVBoxLayout(dialog);
    dialog->installEventFilter(new DialogHeightFollower(dialog));
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    QLabel* heading = plainLabel(title, dialog);
    if (style == DialogHeading::Headline) {
        AppTheme::applyTextStyle(heading, TextRole::HeadlineSmall);
    } else {
        QFont bold = heading->font();
        bold.setWeight(QFont::Bold);
        heading->setFont(bold);
    }
    column->addWidget(heading);
    return {column, heading};
}

QCoro::Task<int> awaitDialog(QDialog* dialog) {
    Completion<int> done;
    QObject::connect(dialog, &QDialog::finished, dialog, [done](int r) { done.complete(r); });
    QObject::connect(dialog, &QObject::destroyed, [done] { done.complete(QDialog::Rejected); });
    dialog->open();
    co_return co_await done;
}

QCoro::Task<bool> confirmDialog(QWidget* parent, QString title, QString text, QString cancelText,
                                QString confirmText) {
    QHBoxLayout* buttons = nullptr;
    QPointer<QDialog> dialog = buildDialog(parent, title, text, &buttons);
    QPushButton* cancel = pushButton(cancelText, ButtonKind::Text, 0, dialog);
    QPushButton* confirm = pushButton(confirmText, ButtonKind::Text, 0, dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    co_return co_await awaitChoice(dialog, cancel, confirm);
}

QCoro::Task<bool> awaitChoice(QPointer<QDialog> dialog, QAbstractButton* cancel,
                              QAbstractButton* confirm) {
    QObject::connect(cancel, &QAbstractButton::clicked, dialog.data(), &QDialog::reject);
    QObject::connect(confirm, &QAbstractButton::clicked, dialog.data(), &QDialog::accept);
    const int result = co_await awaitDialog(dialog);
    // Only locals from here: whatever opened the dialog may be gone.
    if (dialog)
        dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

QCoro::Task<> messageDialog(QWidget* parent, QString title, QString text, QString buttonText,
                            QString path) {
    QHBoxLayout* buttons = nullptr;
    QPointer<QDialog> dialog = buildDialog(parent, title, text, &buttons, path);
    QPushButton* close = pushButton(buttonText, ButtonKind::Text, 0, dialog);
    buttons->addWidget(close);
    QObject::connect(close, &QPushButton::clicked, dialog.data(), &QDialog::accept);
    close->setFocus();
    co_await awaitDialog(dialog);
    if (dialog)
        dialog->deleteLater();
}
