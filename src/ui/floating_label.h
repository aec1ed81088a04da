#pragma once

#include <QColor>
#include <QLabel>
#include <QPointer>

// The visible label of a field (a line edit, a plain-text box or a combo box), so the field
// still says what it is once typing starts, as an outlined Material field does. A text field
// shows the text as its placeholder while it is empty and unfocused, and as a small label over
// a gap in its top outline otherwise; a combo box has it on the outline once it shows a value
// (before a choice its placeholder names it). A hint ("Ej: ...") follows the label in the placeholder, and stays there
// alone while the label is up and the field still empty. Where the field is too narrow for the
// label (and hint) as its placeholder, which would be cut, the label stays on the outline.
//
// The label needs room above the outline: attach() sets the field's "floatingLabel" property,
// for which the theme (AppTheme::styleSheet) gives a margin of kRoom px above and below the
// field's box. Attach before the field is first shown. The field keeps the text as its
// accessible name; the label is its buddy.
class FloatingLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int kRoom = 8;

    // `accent` colours the label while the field has the focus; `surface` is what lies under
    // the outline (the label's background hides the outline behind its text).
    static FloatingLabel* attach(QWidget* field, const QString& text, const QColor& accent,
                                 const QColor& surface = Qt::white);
    // The label attached to `field`, or null.
    static FloatingLabel* of(const QWidget* field);

    QWidget* field() const { return m_field; }
    void setHint(const QString& hint);
    QString hint() const { return m_hint; }
    // Whether the label shows on the outline (rather than as the placeholder).
    bool isFloating() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FloatingLabel(QWidget* field, const QString& text, const QColor& accent,
                  const QColor& surface);
    void refresh();
    // Whether `resting` shows whole as the field's placeholder.
    bool restingFits(const QString& resting) const;

    QPointer<QWidget> m_field;
    QString m_text;
    QString m_hint;
    QColor m_accent;
    QColor m_surface;
};
