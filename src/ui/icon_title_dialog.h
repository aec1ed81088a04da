#pragma once

#include "ui/icons.h"

#include <QColor>
#include <QDialog>
#include <QString>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

// A window-modal dialog whose title row holds an optional icon and the title, then a
// scrollable column of plain-text lines and dividers, then its buttons at the end of the
// bottom row. Escape, or closing the window, rejects it: callers read that as "no".
class IconTitleDialog : public QDialog {
    Q_OBJECT
public:
    IconTitleDialog(QWidget* parent, const QString& title, Mdi::Glyph icon = 0,
                    const QColor& iconColor = QColor());

    // A line of plain text; an invalid colour keeps the theme's body colour.
    void addText(const QString& text, const QColor& color = QColor());
    void addDivider();
    // A button that closes the dialog with `resultCode`. A valid `background` gives a filled
    // button of that colour with white text; otherwise a text button.
    QPushButton* addButton(const QString& text, int resultCode,
                           const QColor& background = QColor());

private:
    QVBoxLayout* m_content;
    QHBoxLayout* m_buttons;
};
