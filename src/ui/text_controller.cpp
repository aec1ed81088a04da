#include "ui/text_controller.h"

#include <QLineEdit>
#include <QPlainTextEdit>

TextController::TextController(QObject* parent) : QObject(parent) {}

void TextController::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged(m_text);
}

namespace {
// A text set into a field the user is not in is shown from its start: QLineEdit puts the
// cursor at the end, and a long value (an e-mail in a narrow window) then shows only its tail.
void showTextFromItsStart(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    if (!edit->hasFocus())
        edit->setCursorPosition(0);
}
} // namespace

void TextController::bind(QLineEdit* edit) {
    showTextFromItsStart(edit, m_text);
    // textChanged, not textEdited: text set without a key press (assistive technology, input
    // methods) is the user's too.
    connect(edit, &QLineEdit::textChanged, this, &TextController::setText);
    connect(this, &TextController::textChanged, edit, [edit](const QString& text) {
        // Only a change from elsewhere reaches the editor, so typing keeps its cursor.
        if (edit->text() != text)
            showTextFromItsStart(edit, text);
    });
}

void TextController::bind(QPlainTextEdit* edit) {
    edit->setPlainText(m_text);
    connect(edit, &QPlainTextEdit::textChanged, this,
            [this, edit] { setText(edit->toPlainText()); });
    connect(this, &TextController::textChanged, edit, [edit](const QString& text) {
        if (edit->toPlainText() != text)
            edit->setPlainText(text);
    });
}
