#include "ui/elided_label.h"

#include <QPainter>
#include <QStyle>

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setText(text);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const {
    // A few letters and the "…" stay readable; a name squeezed to a sliver says nothing.
    const QString least = text().size() > kLeastLetters
                              ? text().left(kLeastLetters) + QChar(0x2026)
                              : text();
    const QMargins m = contentsMargins();
    const int width =
        least.isEmpty() ? 0 : fontMetrics().horizontalAdvance(least) + m.left() + m.right();
    return QSize(width, QLabel::minimumSizeHint().height());
}

bool ElidedLabel::isElided() const {
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

void ElidedLabel::updateToolTip() {
    // Only a tooltip of the label's own making is replaced or taken away.
    if (toolTip() != m_ownToolTip)
        return;
    const QString wanted = isElided() ? text() : QString();
    if (wanted == m_ownToolTip)
        return;
    m_ownToolTip = wanted;
    setToolTip(wanted);
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateToolTip();
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    // setText() is not virtual: a new text is seen when it is painted.
    updateToolTip();
    if (!isElided()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&p, area, int(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

ElidedLabel* elidedLabel(const QString& text, QWidget* parent) {
    return new ElidedLabel(text, parent);
}
