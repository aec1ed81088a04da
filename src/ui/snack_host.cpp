#include "ui/snack_host.h"

#include "platform/clock.h"
#include "ui/brand.h"
#include "ui/main_window.h"
#include "ui/navigator.h"
#include "ui/page.h"
#include "ui/spinner.h"
#include "ui/velmor_widgets.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
// A widget the user types into.
bool snackTextField(const QWidget* w) {
    if (!w)
        return false;
    if (auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->isEditable();
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w);
}

// A text that opens with a sign of its own ("✅ …", "⚠️ …", "❌ …"): the bar then shows no icon
// beside it, one tick being enough.
bool snackOpensWithSign(const QString& text) {
    const QList<uint> codes = text.trimmed().left(2).toUcs4();
    return !codes.isEmpty() && QChar::category(char32_t(codes.first())) == QChar::Symbol_Other;
}
} // namespace

SnackHost::SnackHost(QWidget* area)
    : QFrame(area), m_iconLabel(new QLabel(this)), m_spinner(new Spinner(this, 16, 2)),
      m_textLabel(new QLabel(this)), m_detailLabel(new QLabel(this)),
      m_actionButton(new QPushButton(this)) {
    setObjectName(QStringLiteral("snackBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(8);
    m_iconLabel->setFixedSize(18, 18);
    m_spinner->setFixedSize(16, 16);
    m_spinner->hide();
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setWordWrap(true);
    m_detailLabel->setTextFormat(Qt::PlainText);
    m_detailLabel->setWordWrap(true);
    m_detailLabel->hide();
    auto* texts = new QVBoxLayout;
    m_texts = texts;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(m_textLabel);
    texts->addWidget(m_detailLabel);
    m_actionButton->setFlat(true);
    m_actionButton->setCursor(Qt::PointingHandCursor);
    m_actionButton->hide();
    connect(m_actionButton, &QPushButton::clicked, this, &SnackHost::runAction);
    row->addWidget(m_iconLabel, 0, Qt::AlignVCenter);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    // The gap between the spinner and the text is 12 px in all (8 of spacing and 4 here).
    row->addSpacing(0);
    row->addLayout(texts, 1);
    row->addWidget(m_actionButton, 0, Qt::AlignVCenter);
    area->installEventFilter(this);
    // A bar moves off a field the user goes on to. The field last typed in stays clear too
    // after the focus left it (a key button that takes no focus, a field disabled while its
    // key is checked): the bar that answers it would cover it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (snackTextField(now))
            m_lastField = now;
        if (m_current)
            place();
    });
    hide();
}

void SnackHost::present(Request request) {
    hideBar();
    showBar(std::move(request));
}

void SnackHost::hideBar() {
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    if (!m_current)
        return;
    m_current.reset();
    hide();
}

void SnackHost::dismissCurrent() {
    hideBar();
}

void SnackHost::runAction() {
    if (!m_current)
        return;
    const std::function<void()> action = m_current->onAction;
    dismissCurrent();
    if (action)
        action();
}

void SnackHost::showBar(Request request) {
    m_current = std::move(request);
    const Request& r = *m_current;
    const ColorScheme& scheme = VelmorColorScheme::light();
    const QColor bg = r.background.isValid() ? r.background : scheme.inverseSurface;
    const QColor fg = r.foreground.isValid() ? r.foreground : scheme.onInverseSurface;

    setStyleSheet(QStringLiteral("QFrame#snackBar { background: %1; border: none;"
                                 " border-radius: %2px; }")
                      .arg(cssColor(bg))
                      .arg(r.floating ? 12 : 0));
    m_textLabel->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px; font-weight: %2; background: transparent;")
            .arg(cssColor(fg))
            .arg(r.floating ? 600 : (r.bold ? 700 : 400)));
    m_textLabel->setText(breakableText(r.text));
    m_textLabel->setAccessibleName(r.text);
    if (r.icon && !snackOpensWithSign(r.text)) {
        m_iconLabel->setPixmap(Icons::pixmap(r.icon, fg, 18));
        m_iconLabel->show();
    } else {
        m_iconLabel->hide();
    }
    m_spinner->setColor(fg);
    m_spinner->setVisible(r.spinner);
    if (auto* row = qobject_cast<QHBoxLayout*>(layout()))
        if (auto* gap = row->itemAt(2)->spacerItem())
            gap->changeSize(r.spinner ? 4 : 0, 0);
    m_detailLabel->setText(breakableText(r.detail));
    m_detailLabel->setAccessibleName(r.detail);
    m_detailLabel->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; background: transparent;")
            .arg(cssColor(r.detailColor.isValid() ? r.detailColor : fg)));
    m_detailLabel->setVisible(!r.detail.isEmpty());
    m_actionButton->setText(r.actionText);
    m_actionButton->setAccessibleName(r.actionText);
    m_actionButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; font-size: 14px; font-weight: 600;"
                       " background: transparent; border: none; padding: 4px 8px; }")
            .arg(cssColor(fg)));
    m_actionButton->setVisible(!r.actionText.isEmpty());
    setAccessibleName(r.text);
    setAccessibleDescription(r.detail);

    if (r.duration > untilDismissed) {
        m_timer = Clock::instance().createTimer(this);
        connect(m_timer, &ClockTimer::timeout, this, &SnackHost::dismissCurrent);
        m_timer->start(r.duration);
    }

    watchFloor();
    // The labels' style sheets (their font sizes) take effect at polish; a host never shown
    // yet would otherwise measure its first bar in the default font and cut its lines.
    ensurePolished();
    place();
    show();
    raise();
    emit barShown(r.text);
}

QWidget* SnackHost::floor() const {
    auto* window = qobject_cast<MainWindow*>(parentWidget() ? parentWidget()->window() : nullptr);
    Page* page = window ? window->navigator()->currentPage() : nullptr;
    QWidget* bar = page ? page->snackBarFloor() : nullptr;
    return bar && bar->isVisibleTo(parentWidget()) ? bar : nullptr;
}

void SnackHost::watchFloor() {
    auto* window = qobject_cast<MainWindow*>(parentWidget() ? parentWidget()->window() : nullptr);
    Page* page = window ? window->navigator()->currentPage() : nullptr;
    QWidget* bar = page ? page->snackBarFloor() : nullptr;
    if (bar == m_watchedFloor)
        return;
    if (m_watchedFloor)
        m_watchedFloor->removeEventFilter(this);
    m_watchedFloor = bar;
    if (bar)
        bar->installEventFilter(this);
}

void SnackHost::place() {
    auto* area = parentWidget();
    if (!area || !m_current)
        return;
    const int margin = m_current->floating ? 12 : 0;
    int width = qMax(0, area->width() - 2 * margin);
    if (m_current->floating && m_current->width > 0)
        width = qMin(width, m_current->width);
    int bottom = area->height();
    if (QWidget* bar = floor())
        bottom = qBound(0, bar->mapTo(area, QPoint(0, 0)).y(), area->height());
    // A box layout keeps the height it last computed for a width; the inner one would answer
    // for the bar before this one.
    m_texts->invalidate();
    layout()->invalidate();
    int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : -1;
    if (height < 0)
        height = sizeHint().height();
    height = qMin(height, qMax(0, bottom - 2 * margin));
    QRect bar((area->width() - width) / 2, bottom - margin - height, width, height);
    // Never over the field being typed in (a key field near the foot of the window, say), nor
    // over the one typed in last: the bar stands above them, or below where there is no room
    // above.
    QList<QRect> clear;
    for (QWidget* w : {QApplication::focusWidget(), m_lastField.data()})
        if (w && w->isVisible() && area->isAncestorOf(w) && !isAncestorOf(w))
            clear.append(QRect(w->mapTo(area, QPoint(0, 0)), w->size()));
    if (clear.size() == 2 && clear[0].intersects(clear[1].adjusted(0, -height, 0, height)))
        clear = {clear[0] | clear[1]}; // too close together for the bar to stand between
    for (const QRect& field : clear) {
        if (!bar.intersects(field))
            continue;
        if (field.top() - margin - height >= 0)
            bar.moveBottom(field.top() - margin - 1);
        else if (field.bottom() + margin + height < bottom)
            bar.moveTop(field.bottom() + margin + 1);
    }
    setGeometry(bar);
}

bool SnackHost::eventFilter(QObject* watched, QEvent* event) {
    const bool area = watched == parentWidget() && event->type() == QEvent::Resize;
    const bool floorMoved =
        watched == m_watchedFloor &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
         event->type() == QEvent::Show || event->type() == QEvent::Hide);
    if (area || floorMoved)
        place();
    return QFrame::eventFilter(watched, event);
}

SnackHost* SnackHost::of(QWidget* context) {
    if (!context)
        return nullptr;
    if (auto* window = MainWindow::of(context))
        return window->snackHost();
    QWidget* top = context->window();
    if (auto* host = top->findChild<SnackHost*>(QString(), Qt::FindDirectChildrenOnly))
        return host;
    return new SnackHost(top);
}
