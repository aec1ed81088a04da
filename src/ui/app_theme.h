#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;
class QWidget;

enum class TextRole {
    HeadlineLarge,
    HeadlineMedium,
    HeadlineSmall,
    TitleLarge,
    TitleMedium,
    TitleSmall,
    BodyLarge,
    BodyMedium,
    BodySmall,
    LabelLarge,
    LabelMedium,
    LabelSmall,
};

// The application's only theme (light): Fusion style, a palette from the brand's colour scheme
// and one application style sheet for fields, cards, buttons, the app bar and the page
// background. Text sizes are logical pixels.
class AppTheme {
public:
    struct TextStyle {
        int size;
        int weight;
        qreal letterSpacing;
        QColor color;
    };

    // Applies the theme to the whole application.
    static void applyLight(QApplication& app);

    static QPalette palette();
    static QString styleSheet();
    static TextStyle textStyle(TextRole role);
    static QFont font(TextRole role);
    // Sets the role's font and colour on `widget` (a label, usually).
    static void applyTextStyle(QWidget* widget, TextRole role);

private:
    static QString inputDecorationTheme();
    static QString listPopupTheme();
    static QString spinButtonTheme();
    static QString cardTheme();
    static QString elevatedButtonTheme();
    static QString outlinedButtonTheme();
    static QString filledButtonTheme();
    static QString appBarTheme();
};
