#include "ui/wrapping_text.h"

#include "ui/app_theme.h"
#include "ui/velmor_widgets.h"

#include <QScrollBar>
#include <QTextDocument>
#include <cmath>
#include <memory>

WrappingText::WrappingText(const QString& text, QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    document()->setDocumentMargin(0);
    const AppTheme::TextStyle style = AppTheme::textStyle(TextRole::BodyMedium);
    setFont(AppTheme::font(TextRole::BodyMedium));
    // Shown as text of the dialog, not as a field: the application's field frame and padding
    // would otherwise apply (this widget's own sheet wins over them in every state).
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; "
                                 "padding: 0px; margin: 0px; color: %1; }")
                      .arg(cssColor(style.color)));
    viewport()->setAutoFillBackground(false);
    setPlainText(text);
    setAccessibleName(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappingText::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const std::unique_ptr<QTextDocument> laid(document()->clone());
    laid->setTextWidth(qMax(1, width - m.left() - m.right()));
    return int(std::ceil(laid->size().height())) + m.top() + m.bottom();
}

QSize WrappingText::sizeHint() const {
    // As a wrapped label asks: at most about 40 letters a line, so it widens no dialog beyond
    // what its other texts ask, and the height for that width (a layout then gives it the
    // height for the width it really gets).
    const QMargins m = contentsMargins();
    const int natural = fontMetrics().horizontalAdvance(toPlainText()) + 2 + m.left() + m.right();
    const int width = qMin(natural, fontMetrics().averageCharWidth() * 40 + m.left() + m.right());
    return QSize(width, heightForWidth(width));
}

QSize WrappingText::minimumSizeHint() const {
    // Any width: it wraps (a few letters a line keep it readable). The height at a given
    // width comes from heightForWidth(); here one line.
    const QMargins m = contentsMargins();
    return QSize(fontMetrics().averageCharWidth() * 6 + m.left() + m.right(),
                 fontMetrics().lineSpacing() + m.top() + m.bottom());
}

void WrappingText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // A new width can take another number of lines: the layout is asked for the new height.
    const int wanted = heightForWidth(width());
    if (wanted != m_lastHeight) {
        m_lastHeight = wanted;
        updateGeometry();
    }
}
