#pragma once

#include "ui/icons.h"

#include <QColor>
#include <QFrame>
#include <QString>
#include <functional>
#include <optional>

// One menu card of the dashboard: a white card with its icon on a tinted tile, the title, the
// subtitle and a forward arrow, all in the card's colour, and an optional orange badge in the
// top-right corner. A click anywhere on it (or Enter / Space while it has the focus) runs
// `onTap`. Its width is given by the card area.
class DashboardCard : public QFrame {
    Q_OBJECT
public:
    DashboardCard(Mdi::Glyph icon, const QString& title, const QString& subtitle,
                  const QColor& color, std::function<void()> onTap,
                  std::optional<QString> badge = std::nullopt, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    std::optional<QString> badge() const { return m_badge; }
    // Runs the card's action, as a click does.
    void tap();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_title;
    std::optional<QString> m_badge;
    std::function<void()> m_onTap;
    QWidget* m_badgeLabel = nullptr;
    bool m_pressed = false;
};
