/*
 * Builds a dialog as a fixed frame of title row, scroll area and button row, which callers then
 * fill line by line and button by button. Lines go in above a stretch that stays last in the
 * scrolled column, and buttons go after a stretch that stays first in their row, so both appear in
 * the order of the calls. A clicked button ends the dialog with its own result code.
 */
#include "ui/icon_title_dialog.h"

#include "ui/app_theme.h"
#include "ui/brand.h"
#include "ui/dialogs.h"
#include "ui/velmor_widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

IconTitleDialog::IconTitleDialog(QWidget* parent, const QString& title, Mdi::Glyph icon,
                                 const QColor& iconColor)
    : QDialog(parent) {
    setWindowTitle(title);
    setAccessibleName(title);
    setWindowModality(Qt::WindowModal);
    setDialogMinimumWidth(this, 440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(16);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    // Glyph 0 means no icon: no label is made and the title starts at the left edge.
    if (icon) {
        auto* iconLabel = new QLabel(this);
        iconLabel->setObjectName(QStringLiteral("dialogIcon"));
        iconLabel->setPixmap(Icons::pixmap(icon, iconColor, 24));
        iconLabel->setFixedSize(24, 24);
        // The pixmap does not tell which glyph and colour it was drawn from, so the label carries
        // both as properties.
        iconLabel->setProperty("iconColor", iconColor);
        iconLabel->setProperty("glyph", uint(icon));
        iconLabel->setAccessibleName(title);
        titleRow->addWidget(iconLabel);
    }
    QLabel* heading = plainLabel(title, this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    AppTheme::applyTextStyle(heading, TextRole::HeadlineSmall);
    titleRow->addWidget(heading, 1);
    column->addLayout(titleRow);

    QScrollArea* scroll = scrollArea(this);
    auto* body = new QWidget(scroll);
    m_content = new QVBoxLayout(body);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(8);
    m_content->addStretch(1);
    scroll->setWidget(body);
    // The scroll area takes the spare height, so long content scrolls while the title and buttons
    // stay in place.
    column->addWidget(scroll, 1);

    m_buttons = new QHBoxLayout;
    m_buttons->addStretch(1);
    column->addLayout(m_buttons);
}

void IconTitleDialog::addText(const QString& text, const QColor& color) {
    QLabel* label = plainLabel(text);
    label->setObjectName(QStringLiteral("dialogLine"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    AppTheme::applyTextStyle(label, TextRole::BodyMedium);
    if (color.isValid()) {
        styleText(label, 14, 400, color);
        label->setProperty("lineColor", color);
    }
    // The stretch is the last entry, so count() - 1 is the place just before it: index 0 for the
    // first line, 1 for the second. The layout also makes the scrolled body the label's parent.
    m_content->insertWidget(m_content->count() - 1, label);
}

void IconTitleDialog::addDivider() {
    QFrame* line = divider(nullptr, Brand::color(Brand::outlineVariant));
    line->setObjectName(QStringLiteral("dialogDivider"));
    m_content->insertWidget(m_content->count() - 1, line);
}

QPushButton* IconTitleDialog::addButton(const QString& text, int resultCode,
                                        const QColor& background) {
    QPushButton* button = pushButton(text, ButtonKind::Text, 0, this);
    // Buttons in a QDialog are auto-default, so Enter could pick an answer by itself. The caller
    // can still make the returned button the default.
    button->setAutoDefault(false);
    if (background.isValid()) {
        // An invalid QVariant removes the property, so style rules that select on it no longer
        // match; setting the style sheet next makes Qt style the button afresh.
        button->setProperty("variant", QVariant());
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white;"
                                             " border: none; border-radius: 12px;"
                                             " padding: 10px 20px; font-weight: 600; }")
                                  .arg(background.name()));
    }
    // A code of 0 equals QDialog::Rejected, so callers cannot tell it from Escape.
    connect(button, &QPushButton::clicked, this, [this, resultCode] { done(resultCode); });
    m_buttons->addWidget(button);
    return button;
}
