#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

class AppDatabase;
class QHBoxLayout;
class QLabel;
class QToolButton;

// The bar at the top of a page: an optional back button (shown by itself while there is a page
// beneath), the title, then the action widgets in the order added. The background is a solid
// colour (navy by default) or a left-to-right gradient; text and icons are white.
class AppBar : public QWidget {
    Q_OBJECT
public:
    explicit AppBar(QWidget* parent = nullptr);

    // A one-line title in the theme's app-bar style (white, 20 px, weight 600).
    void setTitle(const QString& title);
    void setTitleWidget(QWidget* title);
    void setBackgroundColor(const QColor& color);
    void setGradient(const QColor& left, const QColor& right);

    void addActionWidget(QWidget* action);
    // The home action ("Ir al inicio"): a fresh home page over `db` becomes the only page.
    QToolButton* addHomeButton(AppDatabase* db);
    QList<QWidget*> actionWidgets() const { return m_actions; }
    QToolButton* backButton() const { return m_back; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateBackButton();

    QHBoxLayout* m_row;
    QToolButton* m_back;
    QWidget* m_title = nullptr;
    QList<QWidget*> m_actions;
    QColor m_left;
    QColor m_right;
};
