#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;

// A collapsible tile: a header row (title, subtitle under it, a chevron at the end) that shows
// or hides the content below it. Collapsed when created. The header is a button whose
// accessible name is the title, so it can be reached and toggled by keyboard.
class ExpansionTile : public QFrame {
    Q_OBJECT
public:
    ExpansionTile(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    // Where the caller puts the rows shown while expanded.
    QVBoxLayout* contentLayout() const { return m_contentLayout; }
    QWidget* content() const { return m_content; }
    QPushButton* header() const { return m_header; }

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

signals:
    void expandedChanged(bool expanded);

private:
    QString m_title;
    QPushButton* m_header;
    QLabel* m_chevron;
    QWidget* m_content;
    QVBoxLayout* m_contentLayout;
    bool m_expanded = false;
};
