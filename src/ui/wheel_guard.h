#pragma once

class QWidget;

// A control whose value the mouse wheel changes (a drop-down, a spin box, a date or time field,
// a slider) takes the wheel only while it has the focus; otherwise the wheel scrolls the page
// around it (the nearest scroll area) and the value stays: a page scrolled past a form changes
// none of its choices. The wheel no longer gives the control the focus: a click or Tab does.
void takeWheelOnlyWhenFocused(QWidget* control);
