#include "ui/floating_label.h"

#include "ui/brand.h"
#include "ui/velmor_widgets.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOptionFrame>

FloatingLabel* FloatingLabel::attach(QWidget* field, const QString& text, const QColor& accent,
                                     const QColor& surface) {
    return new FloatingLabel(field, text, accent, surface);
}

FloatingLabel* FloatingLabel::of(const QWidget* field) {
    return field ? field->findChild<FloatingLabel*>(QString(), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

void FloatingLabel::setHint(const QString& hint) {
    m_hint = hint;
    refresh();
}

FloatingLabel::FloatingLabel(QWidget* field, const QString& text, const QColor& accent,
                             const QColor& surface)
    : QLabel(field), m_field(field), m_text(text), m_accent(accent), m_surface(surface) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setBuddy(field);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Padding on the sides opens the gap in the outline a little wider than the text.
    setContentsMargins(4, 0, 4, 0);
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    adjustSize();
    // Centred on the outline, over the field's start padding.
    move(8, kRoom - height() / 2);

    field->setAccessibleName(text);
    // The room above and below the outline comes from the theme's rule for this property
    // (a style sheet of the field's own would polish it again, and costs at every opening).
    field->setProperty("floatingLabel", true);
    // The background hides the outline behind the text. A style sheet of its own, set once:
    // one inherited from the page ("background: transparent") would beat the palette. The
    // text colour stays the palette's, so a change of focus costs no style sheet.
    setStyleSheet(QStringLiteral("QLabel { background: %1; }").arg(cssColor(surface)));
    field->installEventFilter(this);
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        connect(edit, &QLineEdit::textChanged, this, &FloatingLabel::refresh);
    if (auto* box = qobject_cast<QPlainTextEdit*>(field)) {
        connect(box, &QPlainTextEdit::textChanged, this, &FloatingLabel::refresh);
        // Its text room is the viewport's, which takes its size after the box's.
        box->viewport()->installEventFilter(this);
    }
    if (auto* combo = qobject_cast<QComboBox*>(field))
        connect(combo, &QComboBox::currentIndexChanged, this, &FloatingLabel::refresh);
    refresh();
}

bool FloatingLabel::restingFits(const QString& resting) const {
    // A field not laid out yet is measured again when it gets its size.
    if (!m_field || m_field->width() <= 0)
        return true;
    if (auto* edit = qobject_cast<QLineEdit*>(m_field.data())) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->rect();
        option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(
                                                  QStyle::PM_DefaultFrameWidth, &option, edit)
                                            : 0;
        const QRect contents =
            edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        const QMargins margins = edit->textMargins();
        // QLineEdit keeps 2 px on each side of its text.
        const int room = contents.width() - margins.left() - margins.right() - 4;
        return edit->fontMetrics().horizontalAdvance(resting) <= room;
    }
    if (auto* box = qobject_cast<QPlainTextEdit*>(m_field.data())) {
        const qreal margin = box->document()->documentMargin();
        const QRect room = box->viewport()->rect().adjusted(int(margin), int(margin),
                                                            -int(margin), -int(margin));
        const QRect needed = box->fontMetrics().boundingRect(
            QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, resting);
        return needed.width() <= room.width() && needed.height() <= room.height();
    }
    return true;
}

bool FloatingLabel::isFloating() const {
    return m_field && isVisibleTo(m_field);
}

bool FloatingLabel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::EnabledChange:
        case QEvent::Resize:
        case QEvent::FontChange:
            refresh();
            break;
        default:
            break;
        }
    } else if (event->type() == QEvent::Resize) {
        refresh(); // the viewport of a plain-text box
    }
    return QLabel::eventFilter(watched, event);
}

void FloatingLabel::refresh() {
    if (!m_field)
        return;
    bool floating = true;
    // One of the two shows the label, never both.
    const QString resting = m_hint.isEmpty() ? m_text : m_text + QStringLiteral(" — ") + m_hint;
    if (auto* edit = qobject_cast<QLineEdit*>(m_field.data())) {
        floating = edit->hasFocus() || !edit->text().isEmpty() || !restingFits(resting);
        edit->setPlaceholderText(floating ? m_hint : resting);
    } else if (auto* box = qobject_cast<QPlainTextEdit*>(m_field.data())) {
        floating = box->hasFocus() || !box->document()->isEmpty() || !restingFits(resting);
        box->setPlaceholderText(floating ? m_hint : resting);
    } else if (auto* combo = qobject_cast<QComboBox*>(m_field.data())) {
        // Before a choice its placeholder already names it.
        floating = combo->currentIndex() >= 0 || combo->placeholderText().isEmpty();
    }
    QColor color = m_field->hasFocus() ? m_accent : QColor::fromRgba(Brand::outline);
    if (!m_field->isEnabled())
        color = Brand::withAlpha(Brand::bodyText, 0.38);
    if (palette().color(QPalette::WindowText) != color) {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, color);
        setPalette(p);
    }
    setVisible(floating);
    raise();
}
