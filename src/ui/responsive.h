#pragma once

class QWidget;

// True when the window holding `context` is narrower than 600 logical pixels (600 counts as
// wide).
bool isMobile(const QWidget* context);
