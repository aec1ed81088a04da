#include "ui/app_bar.h"

#include "ui/brand.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/page.h"
#include "ui/velmor_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QToolButton>

namespace {
Page* enclosingPage(QWidget* w) {
    for (; w; w = w->parentWidget())
        if (auto* page = qobject_cast<Page*>(w))
            return page;
    return nullptr;
}
} // namespace

AppBar::AppBar(QWidget* parent)
    : QWidget(parent), m_row(new QHBoxLayout(this)), m_left(Brand::color(Brand::navy)),
      m_right(m_left) {
    setFixedHeight(56);
    setAccessibleName(QStringLiteral("Barra de la aplicación"));
    m_row->setContentsMargins(4, 0, 8, 0);
    m_row->setSpacing(4);
    // The toolkit's own back control keeps its standard (English) tooltip.
    m_back = iconButton(Mdi::arrowLeft, QStringLiteral("Back"), Qt::white, 24, this);
    m_back->hide();
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (Page* page = enclosingPage(this))
            page->finish(std::nullopt);
    });
    m_row->addWidget(m_back);
    m_row->addSpacing(12);
    m_row->addStretch(1);
}

void AppBar::setTitle(const QString& title) {
    QLabel* label = plainLabel(title);
    label->setWordWrap(false);
    styleText(label, 20, 600, Qt::white, 0.15);
    setTitleWidget(label);
}

void AppBar::setTitleWidget(QWidget* title) {
    if (m_title) {
        m_row->removeWidget(m_title);
        m_title->deleteLater();
    }
    m_title = title;
    // After the back button and the spacing, before the stretch.
    m_row->insertWidget(2, title, 0, Qt::AlignVCenter);
}

void AppBar::setBackgroundColor(const QColor& color) {
    m_left = m_right = color;
    update();
}

void AppBar::setGradient(const QColor& left, const QColor& right) {
    m_left = left;
    m_right = right;
    update();
}

void AppBar::addActionWidget(QWidget* action) {
    m_actions.append(action);
    m_row->addWidget(action, 0, Qt::AlignVCenter);
}

QToolButton* AppBar::addHomeButton(AppDatabase* db) {
    QToolButton* home = homeButton(db, this);
    addActionWidget(home);
    return home;
}

void AppBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_left == m_right) {
        p.fillRect(rect(), m_left);
        return;
    }
    QLinearGradient g(rect().topLeft(), rect().topRight());
    g.setColorAt(0, m_left);
    g.setColorAt(1, m_right);
    p.fillRect(rect(), g);
}

void AppBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateBackButton();
    // replace() and clearAndPush() show the new page before they take the old ones away: look
    // again once they are done, so a page left alone shows no back button.
    QMetaObject::invokeMethod(this, &AppBar::updateBackButton, Qt::QueuedConnection);
}

void AppBar::updateBackButton() {
    Page* page = enclosingPage(this);
    m_back->setVisible(page && page->canGoBack());
}
