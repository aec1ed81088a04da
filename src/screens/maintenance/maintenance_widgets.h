#pragma once

#include "ui/icons.h"
#include "ui/velmor_widgets.h"

#include <QColor>
#include <QString>

class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Small building blocks shared by the maintenance screens (data cleaner, pending uploads,
// upload diagnosis). Every text is plain text and its own accessible name.
namespace Maintenance {

// The kit's text and icon labels (ui/velmor_widgets.h), also under this namespace for its
// screens.
using ::iconLabel;
using ::textLabel;
// A raised button filled with `background` and labelled in `foreground` (white by default),
// with an optional leading icon.
QPushButton* filledButton(const QString& text, const QColor& background, Mdi::Glyph icon = 0,
                          const QColor& foreground = Qt::white, QWidget* parent = nullptr);
// A white card in the theme's card style.
QWidget* card(QWidget* parent = nullptr);

// A dialog whose title row is an icon (none for 0), 8 px and the title; `content` receives the body
// and `actions` the buttons (right-aligned, in the order added). Window-modal over `parent`,
// deleted by whoever awaits it.
QDialog* titledDialog(QWidget* parent, Mdi::Glyph icon, const QColor& iconColor,
                      const QString& title, QVBoxLayout** content, QHBoxLayout** actions);

} // namespace Maintenance
