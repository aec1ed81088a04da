/*
 * Formats dates for reading and parses ISO 8601 texts into local time. fromText() joins the two
 * halves: it tests for a date alone first, then tries parse(), and falls back to the text it was
 * given.
 */
#include "utils/clinic_dates.h"

namespace ClinicDates {

QString dateTime(const QDateTime& t) {
    return t.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

QString date(const QDate& d) {
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

QString time(const QTime& t) {
    return t.toString(QStringLiteral("HH:mm"));
}

bool isDateOnly(const QString& text) {
    const QString t = text.trimmed();
    // The length test keeps out a date-time text, whose first ten characters alone would pass as a
    // date.
    return t.size() == 10 && QDate::fromString(t, Qt::ISODate).isValid();
}

std::optional<QDateTime> parse(const QString& text) {
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    if (isDateOnly(t))
        return QDate::fromString(t, Qt::ISODate).startOfDay();
    // ISO 8601 also allows a blank between the date and the time.
    if (t.size() > 10 && t.at(10) == QLatin1Char(' '))
        t[10] = QLatin1Char('T');
    QDateTime parsed = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(t, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toLocalTime();
}

QString fromText(const QString& text) {
    // Without this branch "2026-12-16" would go through parse() as midnight and read "16/12/2026
    // 00:00".
    if (isDateOnly(text))
        return date(QDate::fromString(text.trimmed(), Qt::ISODate));
    const std::optional<QDateTime> parsed = parse(text);
    return parsed ? dateTime(*parsed) : text;
}

} // namespace ClinicDates
