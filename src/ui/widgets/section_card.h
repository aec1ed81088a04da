#pragma once

#include "ui/icons.h"

#include <QFrame>

class QLabel;

// A titled card: the icon (20 px, navy) and the title in one row (the title wraps and never
// pushes the icon out), 16 px below it the given content. Inset 16 on every side.
class SectionCard : public QFrame {
    Q_OBJECT
public:
    SectionCard(Mdi::Glyph icon, const QString& title, QWidget* content, QWidget* parent = nullptr);
    // A card under `parent` with an empty content widget of its own, to be filled in place:
    // widgets made straight under their final parent are styled once, where a finished
    // content handed to the card would be styled again, whole, as it moves in.
    static SectionCard* inPlace(Mdi::Glyph icon, const QString& title, QWidget* parent);
    // Puts a new empty content widget where the content is (the old one goes) and gives it,
    // to be filled in place: a card whose content changes keeps its frame and title.
    QWidget* replaceContent();
    // Puts `content` (a widget of this card's, made by replaceContent() and set aside) where
    // the content is, and gives back the one that was there, hidden but kept.
    QWidget* swapContent(QWidget* content);

    QString title() const { return m_title; }
    // Shows another title (a count in it that changed).
    void setTitle(const QString& title);
    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_title;
    QLabel* m_titleLabel = nullptr;
    QWidget* m_content;
};
