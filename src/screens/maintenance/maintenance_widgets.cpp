/*
 * Builds styled but empty widgets that the caller fills and wires up. The button and card get
 * their look from a style sheet and a dynamic property, while the dialog is assembled as one
 * column of heading, body and button row. Its two inner layouts go back through out-pointers,
 * already installed in the dialog, so widgets added to them become its children.
 */
#include "screens/maintenance/maintenance_widgets.h"

#include "ui/app_theme.h"
#include "ui/velmor_widgets.h"
#include "ui/dialogs.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Maintenance {

QPushButton* filledButton(const QString& text, const QColor& background, Mdi::Glyph icon,
                          const QColor& foreground, QWidget* parent) {
    QPushButton* button = pushButton(text, ButtonKind::Raised, 0, parent);
    if (icon)
        button->setIcon(Icons::icon(icon, foreground, 18));
    // name() yields #rrggbb, so alpha in either colour is lost. lighter(140) multiplies the
    // brightness by 1.4 for the disabled state, e.g. 100 becomes 140.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; }"
                       "QPushButton:disabled { background: %3; color: %2; }")
            .arg(background.name(), foreground.name(), background.lighter(140).name()));
    return button;
}

QWidget* card(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setProperty("card", true);
    return frame;
}

QDialog* titledDialog(QWidget* parent, Mdi::Glyph icon, const QColor& iconColor,
                      const QString& title, QVBoxLayout** content, QHBoxLayout** actions) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setAccessibleName(title);
    setDialogMinimumWidth(dialog, 380);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    if (icon)
        heading->addWidget(iconLabel(icon, iconColor, 24, dialog));
    QLabel* titleLabel = plainLabel(title, dialog);
    AppTheme::applyTextStyle(titleLabel, TextRole::HeadlineSmall);
    heading->addWidget(titleLabel, 1);
    column->addLayout(heading);
    *content = new QVBoxLayout;
    (*content)->setSpacing(8);
    // Stretch 1 gives the body the spare height, keeping the buttons at the bottom edge.
    column->addLayout(*content, 1);
    *actions = new QHBoxLayout;
    (*actions)->setSpacing(8);
    (*actions)->addStretch(1);
    column->addLayout(*actions);
    return dialog;
}

} // namespace Maintenance
