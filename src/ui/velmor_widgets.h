#pragma once

#include "ui/app_bar.h"
#include "ui/brand.h"
#include "ui/icons.h"

#include <QColor>
#include <QList>
#include <QString>

class AppDatabase;
class QBoxLayout;
class QComboBox;
class QFrame;
class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QWidget;

// The shared gradient app bar: the two-line title "ZINTRA Ruzudev" / "Expediente de salud
// universitario", the home button first, then `actions` in their order.
AppBar* velmorAppBar(QWidget* context, AppDatabase* db, const QList<QWidget*>& actions = {});

// The home action: a fresh home page (the dashboard) over `db` becomes the only page of the
// window holding `context`, once every page that would lose work agreed to go
// (MainWindow::leaveToHome).
void goHome(QWidget* context, AppDatabase* db);
// The home button of the app bars: house icon, 22 px, white at 70 %, tooltip "Ir al inicio".
QToolButton* homeButton(AppDatabase* db, QWidget* parent = nullptr);

// Every text the screens show goes through these: plain text (a "<b>" in a student's name or
// a backend message shows literally), word wrap, and the text as accessible name.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
void setLabelText(QLabel* label, const QString& text);
// The text as a word-wrapped label draws it: a break is allowed after the separators of a
// path, a file name or an address ("/", "\", "_", "-", ".", "@"), so a long one wraps on a
// narrow window instead of widening the page. Keep the accessible name the text as it is.
QString breakableText(const QString& text);
// breakableText(), and a word longer than a line of a narrow window (a version, a code or a
// link without separators) may break anywhere, so it wraps rather than run off its dialog.
QString breakableAnywhere(const QString& text);
// Font size (px), weight (100..900), colour and letter spacing of a text widget.
void styleText(QWidget* widget, int pixelSize, int weight, const QColor& color,
               qreal letterSpacing = 0);
// plainLabel() styled with styleText().
QLabel* textLabel(const QString& text, int pixelSize, int weight, const QColor& color,
                  QWidget* parent = nullptr, qreal letterSpacing = 0);
// A label showing only `glyph`, `size` px high.
QLabel* iconLabel(Mdi::Glyph glyph, const QColor& color, int size, QWidget* parent = nullptr);
// A 1-px horizontal rule in `color` (Material grey 300 unless told).
QFrame* divider(QWidget* parent, const QColor& color = Brand::color(Material::grey300));
// A frameless scroll area that scrolls only vertically and resizes `content` (if given) to
// its width.
QScrollArea* scrollArea(QWidget* parent, QWidget* content = nullptr);
// A count as the screens show it: plain digits, no grouping ("1234").
QString numberText(qint64 n);
// `c` as a style-sheet colour, alpha included: "rgba(r, g, b, a)".
QString cssColor(const QColor& c);

// An icon-only button; the tooltip is also its accessible name.
QToolButton* iconButton(Mdi::Glyph glyph, const QString& tooltip, const QColor& color,
                        int iconSize = 24, QWidget* parent = nullptr);

enum class ButtonKind { Raised, Outlined, Filled, Text };
// A themed push button with an optional leading icon (0: none).
QPushButton* pushButton(const QString& text, ButtonKind kind = ButtonKind::Raised,
                        Mdi::Glyph icon = 0, QWidget* parent = nullptr);
// Gives a button made by pushButton() another text (its accessible name too) and icon (0:
// the one it has).
void retextButton(QPushButton* button, const QString& text, ButtonKind kind, Mdi::Glyph icon);

// `combo` opens the theme's list of at most `rows` rows, its rows styled like the theme's.
void useListPopup(QComboBox* combo, int rows = 10);

// A themed push button whose text wraps onto more lines instead of widening what holds it (a
// plain button is never narrower than its text). The icon (0: none) and the text, drawn in
// `color` (greyed while the button is disabled), live in the button's own layout (a
// LayoutButton); stackWrapButton() puts the icon above the text, for phone-sized windows. The
// button's accessible name is the text.
struct WrapButton {
    QPushButton* button = nullptr;
    QBoxLayout* layout = nullptr;
    QLabel* icon = nullptr;
    QLabel* text = nullptr;
};
WrapButton wrapButton(const QString& text, ButtonKind kind, Mdi::Glyph icon, const QColor& color,
                      QWidget* parent = nullptr);
void stackWrapButton(const WrapButton& button, bool stacked);

// A one-line text field whose label is its accessible name and stays visible: the placeholder
// while it is empty, then on its outline (a FloatingLabel). A hint ("Ej: ...") joins the label
// in the placeholder.
QLineEdit* textField(const QString& label, QWidget* parent = nullptr,
                     const QString& hint = QString());

// A several-line plain-text field with the same label and hint as textField().
QPlainTextEdit* textArea(const QString& label, QWidget* parent = nullptr,
                         const QString& hint = QString());
// Gives a combo box the label of the kit's fields, on its outline (a FloatingLabel).
void labelField(QComboBox* combo, const QString& label);

// `error` (the "Requerido" line under `field`) is emptied and hidden as soon as the field holds
// something again: a line edit or plain-text box a non-blank text, a combo box a choice.
void clearErrorWhenFilled(QWidget* field, QLabel* error);

// Puts the children of `parent` in the order its layout shows them (nested layouts included),
// the order assistive tools read them in; children outside the layout (overlays) stay above
// them. For a page whose parts are built in another order than they are shown.
void readInLayoutOrder(QWidget* parent);

// Empties `layout` for new contents: every item goes, with the widgets it holds and the
// layouts nested in it, down to their widgets. Each widget is hidden and taken out of its
// window at once, so nothing that looks through the window (a search by accessible name,
// assistive tools, the focus chain, a paint) finds it before its deferred delete; deferred,
// since it may be the sender of the signal that led here.
void clearLayout(QLayout* layout);
