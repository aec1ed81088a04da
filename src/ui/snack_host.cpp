#include "ui/snack_host.h"

#include "platform/clock.h"
#include "ui/brand.h"
#include "ui/main_window.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace {
QString cssColor(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alphaF(), 0, 'f', 3);
}
} // namespace

SnackHost::SnackHost(QWidget* area)
    : QFrame(area), m_iconLabel(new QLabel(this)), m_textLabel(new QLabel(this)) {
    setObjectName(QStringLiteral("snackBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(8);
    m_iconLabel->setFixedSize(18, 18);
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setWordWrap(true);
    row->addWidget(m_iconLabel, 0, Qt::AlignVCenter);
    row->addWidget(m_textLabel, 1);
    area->installEventFilter(this);
    hide();
}

void SnackHost::enqueue(Request request) {
    m_queue.push_back(std::move(request));
    if (!m_current)
        showNext();
}

void SnackHost::dismissCurrent() {
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
    }
    if (!m_current)
        return;
    const QString text = m_current->text;
    m_current.reset();
    hide();
    emit barHidden(text);
    showNext();
}

void SnackHost::showNext() {
    if (m_queue.empty())
        return;
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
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
            .arg(r.floating ? 600 : 400));
    m_textLabel->setText(r.text);
    m_textLabel->setAccessibleName(r.text);
    if (r.icon) {
        m_iconLabel->setPixmap(Icons::pixmap(r.icon, fg, 18));
        m_iconLabel->show();
    } else {
        m_iconLabel->hide();
    }
    setAccessibleName(r.text);

    m_timer = Clock::instance().createTimer(this);
    connect(m_timer, &ClockTimer::timeout, this, &SnackHost::dismissCurrent);
    m_timer->start(r.duration);

    place();
    show();
    raise();
    emit barShown(r.text);
}

void SnackHost::place() {
    auto* area = parentWidget();
    if (!area || !m_current)
        return;
    const int margin = m_current->floating ? 12 : 0;
    const int width = qMax(0, area->width() - 2 * margin);
    int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : -1;
    if (height < 0)
        height = sizeHint().height();
    setGeometry(margin, area->height() - margin - height, width, height);
}

bool SnackHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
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
