#pragma once

#include <functional>

class QDateTimeEdit;
class QWidget;

// What assistive tools are told about widgets that Qt describes poorly on its own.

// `widget` (a card or tile that reacts to a click without being a button) is a button to
// them, whose press action runs `press`.
void exposeAsButton(QWidget* widget, std::function<void()> press);

// A date or time field tells its shown text ("12/03/2026", "9:00 AM") as its value; left to
// Qt it reports a number that is always 0.
void exposeShownValue(QDateTimeEdit* edit);
