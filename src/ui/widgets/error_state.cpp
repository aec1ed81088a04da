/*
 * Builds the panel that replaces a section's list after a failed read, and picks its Spanish
 * wording. ofRead() and ofLocalRead() choose title, detail and icon for a server or a local
 * database failure and pass them to the constructor, which lays them out above a retry button. The
 * panel reloads nothing itself: it only emits retry(), which its owner has to connect.
 */
#include "ui/widgets/error_state.h"

#include "data/api_service.h"
#include "ui/brand.h"
#include "ui/icons.h"
#include "ui/velmor_widgets.h"
#include "utils/error_text.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ErrorState::ErrorState(const QString& title, const QString& detail, QWidget* parent, char32_t glyph)
    : QFrame(parent), m_title(title) {
    setObjectName(QStringLiteral("errorState"));
    // The "#errorState" selector keeps the border and background on the frame; without it the
    // labels inside would inherit them.
    setStyleSheet(QStringLiteral("#errorState { background: %1; border: 1px solid %2;"
                                 " border-radius: 8px; }")
                      .arg(cssColor(Brand::withAlpha(Brand::errorRed, 0.05)),
                           cssColor(Brand::withAlpha(Brand::errorRed, 0.3))));
    setAccessibleName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    auto* icon = new QLabel(this);
    icon->setPixmap(
        Icons::pixmap(glyph ? glyph : Mdi::cloudOff, Brand::color(Brand::errorRed), 32));
    icon->setFixedSize(32, 32);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel* heading = textLabel(title, 14, 600, Brand::color(Brand::errorRed), this);
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    // An empty detail gets neither a label nor an accessible description, so no blank line is left
    // above the button.
    if (!detail.isEmpty()) {
        QLabel* more = textLabel(detail, 12, 400, Brand::color(Brand::bodyText), this);
        more->setAlignment(Qt::AlignHCenter);
        column->addWidget(more);
        setAccessibleDescription(detail);
    }
    m_retry = pushButton(QStringLiteral("Reintentar"), ButtonKind::Outlined, Mdi::refresh, this);
    connect(m_retry, &QPushButton::clicked, this, &ErrorState::retry);
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
}

QString ErrorState::unreachableText() {
    return QStringLiteral("No se pudo conectar con el servidor");
}

QString ErrorState::titleOf(const ReadOutcome& read) {
    // A backendFailure, when present, takes the place of the read's own kind. The order of the
    // tests then decides the title: a reply with cutShort set and status 200 is called cut short
    // instead of "El servidor respondió 200". A status of 503 alone gives "El servidor respondió
    // 503", and a status of 0 falls through to the unreadable text.
    const ReadOutcome::Kind kind = read.backendFailure.value_or(read.kind);
    if (kind == ReadOutcome::Kind::Unreachable)
        return unreachableText();
    if (read.cutShort)
        return cutShortText();
    if (read.wrongStudent)
        return ApiService::readFailureText(read);
    if (read.status > 0)
        return QStringLiteral("El servidor respondió ") + QString::number(read.status);
    return unreadableText();
}

QString ErrorState::cutShortText() {
    return QStringLiteral("La respuesta del servidor llegó cortada");
}

QString ErrorState::unreadableText() {
    return QStringLiteral("El servidor respondió algo que no se pudo leer");
}

ErrorState* ErrorState::ofRead(const ReadOutcome& read, const QString& what, QWidget* parent) {
    return new ErrorState(titleOf(read), what, parent);
}

QString ErrorState::localReadText() {
    return QStringLiteral("No se pudo leer la base de datos local");
}

ErrorState* ErrorState::ofLocalRead(const QString& error, const QString& what, QWidget* parent) {
    // The detail holds two lines, what could not be read and then the reason, split by the
    // newline.
    return new ErrorState(localReadText(), what + QLatin1Char('\n') + userErrorText(error), parent,
                          Mdi::database);
}
