#include "ui/app_bar.h"

#include "ui/brand.h"
#include "ui/connection_badge.h"
#include "ui/elided_label.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/page.h"
#include "ui/responsive.h"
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
    m_back = iconButton(Mdi::arrowLeft, QStringLiteral("Atrás"), Qt::white, 24, this);
    m_back->hide();
    m_wideSizes.insert(m_back, m_back->minimumSize());
    connect(m_back, &QToolButton::clicked, this, [this] {
        // A page with work it would lose asks first.
        if (Page* page = enclosingPage(this))
            page->leave(std::nullopt);
    });
    m_row->addWidget(m_back);
    m_row->addSpacing(12);
    m_row->addStretch(1);
}

void AppBar::setTitle(const QString& title) {
    QLabel* label = elidedLabel(title);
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
    if (auto* button = qobject_cast<QToolButton*>(action))
        m_wideSizes.insert(button, button->minimumSize());
    applyCompact(m_compact);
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

void AppBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyCompact(isMobile(this));
}

QSize AppBar::compactSize(QToolButton* button, QSize wide) {
    const QSize icon = button->iconSize();
    return QSize(qMin(wide.width(), icon.width() + 8), qMin(wide.height(), icon.height() + 8));
}

void AppBar::applyCompact(bool compact) {
    // Narrow windows: the icon buttons lose most of their padding and sit closer together,
    // so six actions and the offline badge still fit a phone-sized window.
    m_compact = compact;
    m_row->setSpacing(compact ? 0 : 4);
    m_row->setContentsMargins(compact ? 0 : 4, 0, compact ? 4 : 8, 0);
    for (auto it = m_wideSizes.cbegin(); it != m_wideSizes.cend(); ++it)
        it.key()->setFixedSize(compact ? compactSize(it.key(), it.value()) : it.value());
    for (QWidget* action : m_actions)
        if (auto* badge = qobject_cast<ConnectionBadge*>(action))
            badge->setCompact(compact);
}

QSize AppBar::minimumSizeHint() const {
    // What the bar needs packed tight, as in a narrow window: a wide window (600 and more) is
    // wider than the loose packing needs anyway, and the window must be able to get narrow
    // before the bar packs tight.
    int width = 4;
    for (int i = 0; i < m_row->count(); ++i) {
        QLayoutItem* item = m_row->itemAt(i);
        QWidget* w = item->widget();
        if (w && w->isHidden())
            continue;
        auto* button = qobject_cast<QToolButton*>(w);
        if (button && m_wideSizes.contains(button))
            width += compactSize(button, m_wideSizes.value(button)).width();
        else
            width += item->minimumSize().width();
    }
    return QSize(width, height());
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
