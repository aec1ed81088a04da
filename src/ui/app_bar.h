#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class AppDatabase;
class QHBoxLayout;
class QLabel;
class QToolButton;

// The bar at the top of a page: an optional back button (shown by itself while there is a page
// beneath), the title, then the action widgets in the order added. The title elides rather than
// widen the window; in a narrow window (isMobile) the icon buttons are packed tighter. The background is a solid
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

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateBackButton();
    void applyCompact(bool compact);
    static QSize compactSize(QToolButton* button, QSize wide);

    QHBoxLayout* m_row;
    QToolButton* m_back;
    QWidget* m_title = nullptr;
    QList<QWidget*> m_actions;
    QColor m_left;
    QColor m_right;
    // The icon buttons' own sizes, given back when the window is wide again.
    QHash<QToolButton*, QSize> m_wideSizes;
    bool m_compact = false;
};
