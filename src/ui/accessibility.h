#pragma once

#include <QString>
#include <functional>

class QAbstractButton;
class QComboBox;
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

// `button` (one of several choices of which one is taken, as a test question's answers) is a
// radio button to them, checked while chosen; pressing it chooses it (a chosen one stays so).
// Left to Qt, a checkable button is announced as a check box, which says any number may be on.
void exposeAsRadioButton(QAbstractButton* button);

// `combo` is named by its accessible name (its label), its choice being its value. Left to Qt
// on Linux, a combo box's name is the item chosen, and the label is heard only as a
// description, if at all.
void nameComboByLabel(QComboBox* combo);
