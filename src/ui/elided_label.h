#pragma once

#include <QLabel>

// A one-line plain-text label that may become narrower than its text: it then shows the text
// cut with "…" at the end. Its minimum width is that of its first kLeastLetters letters and the
// "…", so a long title or user name never sets the window's minimum width yet stays readable;
// text() and the accessible name keep the whole text, and while it is cut its tooltip shows
// the whole text too (a tooltip of its own, set by the caller, is left alone).
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int kLeastLetters = 4;

    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // True when the label is too narrow for its text and shows it cut.
    bool isElided() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateToolTip();
    // The tooltip this label set itself (the whole text while it was cut).
    QString m_ownToolTip;
};

// An ElidedLabel showing `text` (its accessible name too).
ElidedLabel* elidedLabel(const QString& text, QWidget* parent = nullptr);
