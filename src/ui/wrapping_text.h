#pragma once

#include <QTextEdit>

// A read-only plain text that wraps anywhere, not only between words: a file path is one long
// "word", and in a narrow window a label would have to cut it or grow past the window. It shows
// whole on as many lines as its width needs (its height follows its width), and it can be
// selected and copied exactly as it stands (no break characters are put into it). The text is
// also its accessible name.
class WrappingText : public QTextEdit {
    Q_OBJECT
public:
    explicit WrappingText(const QString& text, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_lastHeight = -1;
};
