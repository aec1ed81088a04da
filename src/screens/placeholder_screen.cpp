/*
 * Lays out a page with the app bar on top and, below it, a centred heading and a sentence saying
 * that the titled screen is not available.
 */
#include "screens/placeholder_screen.h"

#include "ui/app_theme.h"
#include "ui/velmor_widgets.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderScreen::PlaceholderScreen(AppDatabase* db, const QString& title, QWidget* parent)
    : Page(parent), m_title(title) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(velmorAppBar(this, db));
    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 24, 24, 24);
    body->setSpacing(12);
    // Weight 1 here against 2 below the text sets the block above the middle: of 300 spare pixels,
    // 100 go above it and 200 below.
    body->addStretch(1);
    QLabel* heading = plainLabel(title, this);
    AppTheme::applyTextStyle(heading, TextRole::HeadlineSmall);
    heading->setAlignment(Qt::AlignCenter);
    body->addWidget(heading);
    QLabel* text = plainLabel(messageFor(title), this);
    AppTheme::applyTextStyle(text, TextRole::BodyLarge);
    text->setAlignment(Qt::AlignCenter);
    body->addWidget(text);
    body->addStretch(2);
    column->addLayout(body, 1);
}

// The title is joined in as it stands, so an empty one leaves the quotes with nothing between
// them.
QString PlaceholderScreen::messageFor(const QString& title) {
    return QStringLiteral("«") + title +
           QStringLiteral("» todavía no está disponible en esta "
                          "versión.");
}
