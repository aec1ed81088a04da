#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>

// Dates and times as the clinic reads them where a screen fixes no pattern of its own: day
// first and the 24-hour clock ("16/12/2026 11:28", "16/12/2026", "09:00"), in local time. The
// wire keeps ISO 8601; only what people read changes.
namespace ClinicDates {

// "dd/MM/yyyy HH:mm" of the local time of `t`.
QString dateTime(const QDateTime& t);
// "dd/MM/yyyy".
QString date(const QDate& d);
// "HH:mm".
QString time(const QTime& t);

// A date-time text as the backend, a payload or a preference writes it: ISO 8601 with or
// without milliseconds, a blank in place of the "T", a zone ("Z", "+01:00") or none (then it is
// local time already), or a date alone (its midnight). The result is in local time; none for
// an empty or unreadable text.
std::optional<QDateTime> parse(const QString& text);
// Whether `text` (trimmed) is a date alone, "yyyy-MM-dd".
bool isDateOnly(const QString& text);

// `text` as a person reads it: a date alone as date(), a date-time as dateTime(); a text that
// is neither is shown as it came (it may say something of its own), an empty one stays empty.
QString fromText(const QString& text);

} // namespace ClinicDates
