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

    QString title() const { return m_title; }
    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QWidget* m_content;
};
