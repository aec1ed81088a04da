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

void TextController::bind(QLineEdit* edit) {
    edit->setText(m_text);
    // textChanged, not textEdited: text set without a key press (assistive technology, input
    // methods) is the user's too.
    connect(edit, &QLineEdit::textChanged, this, &TextController::setText);
    connect(this, &TextController::textChanged, edit, [edit](const QString& text) {
        // Only a change from elsewhere reaches the editor, so typing keeps its cursor.
        if (edit->text() != text)
            edit->setText(text);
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
