#pragma once

#include "ui/brand.h"
#include "ui/snack_host.h"

#include <QColor>
#include <QString>
#include <chrono>

class QWidget;

// Snack bars. All go to the window's SnackHost, where each replaces the one showing (see
// snack_host.h).
//
// The kit's floating feedback bars, 2 seconds:
//   showOk  - gold with near-black text and a check-circle icon;
//   showErr - Brand::errorRed with white text and an outlined error icon.
// The plain bars at the bottom edge, 4 seconds unless told otherwise: green for success,
// orange for saved-locally or partial results, red for errors, the default dark colour for
// neutral notices; or any other background a screen chooses.
void showOk(QWidget* context, const QString& message);
void showErr(QWidget* context, const QString& message);

enum class SnackTone { Neutral, Success, Warning, Error };

namespace SnackColors {
inline constexpr QRgb success = Material::green500;
inline constexpr QRgb warning = Material::orange500;
inline constexpr QRgb error = Material::red500;
} // namespace SnackColors

void showSnack(QWidget* context, const QString& text, SnackTone tone = SnackTone::Neutral,
               std::chrono::milliseconds duration = std::chrono::seconds(4));
void showSnack(QWidget* context, const QString& text, const QColor& background,
               std::chrono::milliseconds duration = std::chrono::seconds(4));
// A plain bar in a screen's own colour with a leading icon; the text colour follows onColor().
void showSnack(QWidget* context, const QString& text, const QColor& background, Mdi::Glyph icon,
               std::chrono::milliseconds duration);

// The text colour for `background`: white on a dark colour, black at 87 % on a light one
// (light when (L + 0.05)² > 0.15, L the WCAG relative luminance).
QColor onColor(const QColor& background);

// Any other bar, built field by field (see SnackHost::Request): a leading icon or spinner,
// bold text, a second line, an action such as "Detalles" or "Abrir PDF", a duration or
// SnackHost::untilDismissed. It replaces the bar showing, like the others. Example:
//   SnackBar bar;
//   bar.text = "✓ PDF guardado exitosamente";
//   bar.detail = "Ubicación: ...";
//   bar.background = Brand::color(SnackColors::success);
//   bar.foreground = Qt::white;
//   bar.actionText = "Abrir PDF";
//   bar.onAction = [self] { ... };   // runs after the bar has gone
//   showSnackBar(this, std::move(bar));
using SnackBar = SnackHost::Request;
void showSnackBar(QWidget* context, SnackBar bar);

// Removes the bar on screen, as when a long action's progress bar has nothing to follow it.
void clearSnackBars(QWidget* context);
