/*
 * Asks for the supervisor key before a local note may be edited and answers with a bool.
 * askSupervisorPass() first checks that a key is configured; without one it shows where to set it
 * and answers false. Otherwise it builds the dialog, waits for it to close, and returns what the
 * "Validar" handler stored. The key is taken from the current settings at each check and not
 * cached here.
 */
#include "screens/notes/supervisor_prompt.h"

#include "platform/app_settings.h"
#include "platform/secure_compare.h"
#include "ui/app_theme.h"
#include "ui/dialogs.h"
#include "ui/velmor_widgets.h"
#include "ui/wrapping_text.h"

#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
bool keyMatches(const QString& typed) {
    const QString expected = AppSettings::current().supervisorKey.trimmed();
    // Without this test an empty field would equal an empty setting. It also holds if the setting
    // is cleared while the dialog is open.
    if (expected.isEmpty())
        return false;
    // Blanks around either text are ignored, those inside count: " abc " matches "abc", "a bc"
    // does not.
    return SecureCompare::equals(typed.trimmed(), expected);
}
} // namespace

bool supervisorKeyConfigured() {
    // Trims as keyMatches() does, so a setting of blanks alone counts as no key in both places.
    return !AppSettings::current().supervisorKey.trimmed().isEmpty();
}

QString supervisorKeyMissingText() {
    return QStringLiteral("Para editar notas locales hace falta una clave de supervisor. "
                          "Escríbala como supervisorKey en el archivo de configuración:");
}

namespace {
// Says where the key is set: the explanation, then the settings file's whole path on lines of
// its own (wrapped anywhere, selectable and copyable: in a deep folder it is longer than a
// narrow window is wide), then "Entendido".
QCoro::Task<> showSupervisorKeyMissing(QWidget* parent, QString title) {
    // The parent may be destroyed during the wait and takes the dialog with it; the QPointer then
    // turns null and the cleanup below is skipped.
    QPointer<QDialog> dialog = new QDialog(parent);
    setDialogMinimumWidth(dialog, 360);
    QVBoxLayout* column = dialogFrame(dialog, title, QMargins(24, 24, 24, 24), 12).column;
    QLabel* text = plainLabel(supervisorKeyMissingText(), dialog);
    AppTheme::applyTextStyle(text, TextRole::BodyMedium);
    column->addWidget(text);
    column->addWidget(
        new WrappingText(QDir::toNativeSeparators(AppSettings::defaultFilePath()), dialog));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* close = pushButton(QStringLiteral("Entendido"), ButtonKind::Text, 0, dialog);
    buttons->addWidget(close);
    column->addLayout(buttons);
    QObject::connect(close, &QPushButton::clicked, dialog.data(), &QDialog::accept);
    close->setFocus();
    co_await awaitDialog(dialog);
    if (dialog)
        dialog->deleteLater();
}
} // namespace

QCoro::Task<bool> askSupervisorPass(QWidget* parent) {
    // Declared outside the try so that the handler and the final return can both reach it.
    bool accepted = false;
    try {
        const QString title = QStringLiteral("Autorización de supervisor");
        if (!supervisorKeyConfigured()) {
            // No key could ever be accepted: asking for one would only end in "wrong key".
            co_await showSupervisorKeyMissing(parent, title);
            co_return false;
        }
        QPointer<QDialog> dialog = new QDialog(parent);
        setDialogMinimumWidth(dialog, 360);
        QVBoxLayout* column = dialogFrame(dialog, title, QMargins(24, 24, 24, 24), 12).column;

        QLabel* label = plainLabel(QStringLiteral("Clave"), dialog);
        column->addWidget(label);
        auto* field = new QLineEdit(dialog);
        field->setAccessibleName(QStringLiteral("Clave"));
        field->setEchoMode(QLineEdit::Password);
        field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
        label->setBuddy(field);
        column->addWidget(field);
        QLabel* helper = plainLabel(QStringLiteral("Ingrese la clave de supervisor para editar"),
                                    dialog);
        AppTheme::applyTextStyle(helper, TextRole::BodySmall);
        column->addWidget(helper);

        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        QPushButton* cancel = pushButton(QStringLiteral("Cancelar"), ButtonKind::Text, 0, dialog);
        QPushButton* validate =
            pushButton(QStringLiteral("Validar"), ButtonKind::Filled, 0, dialog);
        // Enter in the field must close the dialog without checking: no button may take it.
        for (QPushButton* b : {cancel, validate}) {
            // Qt makes the push buttons of a QDialog auto-default, so both flags are cleared
            // explicitly.
            b->setAutoDefault(false);
            b->setDefault(false);
        }
        buttons->addWidget(cancel);
        buttons->addWidget(validate);
        column->addLayout(buttons);

        QObject::connect(cancel, &QPushButton::clicked, dialog.data(), &QDialog::reject);
        QObject::connect(field, &QLineEdit::returnPressed, dialog.data(), &QDialog::reject);
        QDialog* d = dialog.data();
        // `accepted` is captured by reference and lives in the coroutine's frame, which stays
        // suspended while the dialog waits for a click. It is set before done(), because closing
        // the dialog is what ends the wait.
        QObject::connect(validate, &QPushButton::clicked, d, [d, field, &accepted] {
            accepted = keyMatches(field->text());
            d->done(accepted ? QDialog::Accepted : QDialog::Rejected);
        });
        field->setFocus();
        co_await awaitDialog(dialog);
        // Null when the dialog was destroyed during the wait; `field` was its child and is gone
        // too.
        if (dialog) {
            // The typed key does not outlive the dialog.
            field->clear();
            dialog->deleteLater();
        }
    } catch (...) {
        // An exception after a correct key must still refuse the edit.
        accepted = false;
    }
    co_return accepted;
}
