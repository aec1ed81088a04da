#pragma once

#include "ui/feedback.h"
#include "ui/icons.h"
#include "ui/pdf_document.h"

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QWidget>
#include <qcoro/qcorotask.h>

class Page;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// Pieces shared by the psychological-test pages (and the dental chart's).
namespace Psychology {

// Glyphs only these pages use.
inline constexpr Mdi::Glyph kSadFace = 0xF1F8;    // emoticon-sad
inline constexpr Mdi::Glyph kPsychology = 0xF631; // account-settings-variant
inline constexpr Mdi::Glyph kAssessment = 0xF420; // poll-box
inline constexpr Mdi::Glyph kBriefcase = 0xF0D6;  // briefcase
inline constexpr Mdi::Glyph kLightbulb = 0xF335;  // lightbulb

// A page body on a vertical gradient of three stops (top, middle, bottom).
class GradientBody : public QWidget {
    Q_OBJECT
public:
    GradientBody(const QColor& top, const QColor& middle, const QColor& bottom,
                 QWidget* parent = nullptr);
    void setColors(const QColor& top, const QColor& middle, const QColor& bottom);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_top, m_middle, m_bottom;
};

// A filled rounded panel with an optional border and a soft shadow (`elevation` 0: none).
class Panel : public QFrame {
    Q_OBJECT
public:
    explicit Panel(const QColor& fill, int radius, int elevation = 0, QWidget* parent = nullptr);
    void setBorder(const QColor& color, qreal width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    QColor m_border;
    qreal m_borderWidth = 0;
    int m_radius;
};

// A glyph on a rounded tile of its colour at 10 % opacity.
QWidget* iconTile(Mdi::Glyph glyph, const QColor& color, int iconSize, QWidget* parent = nullptr);
// A frameless scroll area over the page's gradient holding a transparent column; the column's
// layout (margins `margin`, `spacing` apart) is returned through `column`.
QScrollArea* transparentScroll(QWidget* parent, int margin, int spacing, QVBoxLayout** column);
// A glyph alone, `size` pixels.
QLabel* glyphLabel(Mdi::Glyph glyph, const QColor& color, int size, QWidget* parent = nullptr);
// The end of writing a report's PDF on `page`, which is shown: when `error` is empty, `saved`
// is shown and the print preview of the same pages opens; a failure of the write (`error`) or
// of the preview shows "Error al generar PDF: " and why. Nothing shows once the page has gone.
QCoro::Task<> showWrittenReport(Page* page, QString error, SnackBar saved, PageSetup setup,
                                PdfPaint paint, QString fileName);

// A button whose look is its child widgets over a painted panel: the whole panel is the tap
// target. Its accessible name is set by the caller.
class PanelButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PanelButton(int radius, QWidget* parent = nullptr);
    void setColors(const QColor& fill, const QColor& border, qreal borderWidth);
    // Child widgets do not take the clicks.
    void adoptChildren();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill = Qt::white;
    QColor m_border;
    qreal m_borderWidth = 0;
    int m_radius;
};

} // namespace Psychology
