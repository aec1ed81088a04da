#pragma once

#include <QString>
#include <functional>

class QDateTimeEdit;
class QWidget;

// What assistive tools are told about widgets that Qt describes poorly on its own.

// `widget` (a card or tile that reacts to a click without being a button) is a button to
// them, whose press action runs `press`.
void exposeAsButton(QWidget* widget, std::function<void()> press);

// A date or time field tells its shown text ("12/03/2026", "09:00") as its value; left to
// Qt it reports a number that is always 0.
void exposeShownValue(QDateTimeEdit* edit);

// Names `edit` and the text box inside it that takes its keyboard focus, which is what the
// focus lands on and is announced: left alone it names nothing.
void nameDateTimeEdit(QDateTimeEdit* edit, const QString& name);
