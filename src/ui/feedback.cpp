/*
 * Turns a message, colour and icon into a snack bar request and hands it to the SnackHost found
 * from the context widget. The floating bars go through one helper, the tone overload picks a
 * colour and calls the colour overload, and the icon overload goes through showSnackBar(). Where
 * no host is found the call does nothing. Error type names are taken out of the text on each path
 * before it is presented.
 */
#include "ui/feedback.h"

#include "ui/brand.h"
#include "ui/icons.h"
#include "ui/snack_host.h"
#include "utils/error_text.h"

#include <cmath>

namespace {
using namespace std::chrono_literals;

void sb(QWidget* context, const QString& message, const QColor& background, Mdi::Glyph icon) {
    SnackHost* host = SnackHost::of(context);
    if (!host)
        return;
    SnackHost::Request r;
    // A bar says what failed in words; the names of error types stay in the console.
    r.text = withoutErrorTypes(message);
    r.background = background;
    r.foreground = onColor(background);
    r.icon = icon;
    r.floating = true;
    r.duration = 2s;
    host->present(std::move(r));
}

// Undoes the sRGB gamma of one channel in 0..1: 0.5 gives about 0.214, while very dark values take
// the straight-line branch.
double channel(double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
} // namespace

QColor onColor(const QColor& background) {
    const double l = 0.2126 * channel(background.redF()) + 0.7152 * channel(background.greenF()) +
                     0.0722 * channel(background.blueF());
    // The limit lies at l of about 0.337: pure green (0.715) counts as light, pure red (0.213) as
    // dark. Alpha plays no part.
    const bool light = (l + 0.05) * (l + 0.05) > 0.15;
    return light ? QColor(0, 0, 0, qRound(255 * 0.87)) : QColor(255, 255, 255);
}

void showOk(QWidget* context, const QString& message) {
    sb(context, message, Brand::color(Brand::gold), Mdi::checkCircle);
}

void showErr(QWidget* context, const QString& message) {
    sb(context, message, Brand::color(Brand::errorRed), Mdi::alertCircleOutline);
}

void showSnack(QWidget* context, const QString& text, const QColor& background,
               std::chrono::milliseconds duration) {
    SnackHost* host = SnackHost::of(context);
    if (!host)
        return;
    SnackHost::Request r;
    r.text = withoutErrorTypes(text);
    // The foreground is left at the request's default here, unlike in the icon overload.
    r.background = background;
    r.duration = duration;
    host->present(std::move(r));
}

void showSnack(QWidget* context, const QString& text, const QColor& background, Mdi::Glyph icon,
               std::chrono::milliseconds duration) {
    SnackBar bar;
    bar.text = text;
    bar.background = background;
    bar.foreground = onColor(background);
    bar.icon = icon;
    bar.duration = duration;
    showSnackBar(context, std::move(bar));
}

void showSnack(QWidget* context, const QString& text, SnackTone tone,
               std::chrono::milliseconds duration) {
    // Starts as an invalid QColor and stays so for Neutral.
    QColor background;
    switch (tone) {
    case SnackTone::Neutral:
        break; // the host's default dark colour
    case SnackTone::Success:
        background = Brand::color(SnackColors::success);
        break;
    case SnackTone::Warning:
        background = Brand::color(SnackColors::warning);
        break;
    case SnackTone::Error:
        background = Brand::color(SnackColors::error);
        break;
    }
    // A QColor argument selects the colour overload, so this does not call itself.
    showSnack(context, text, background, duration);
}

void showSnackBar(QWidget* context, SnackBar bar) {
    bar.text = withoutErrorTypes(bar.text);
    bar.detail = withoutErrorTypes(bar.detail);
    if (SnackHost* host = SnackHost::of(context))
        host->present(std::move(bar));
}

void clearSnackBars(QWidget* context) {
    if (!context)
        return;
    if (SnackHost* host = SnackHost::of(context))
        host->dismissAll();
}
