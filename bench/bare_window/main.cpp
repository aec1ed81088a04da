// The start-up benchmark's baselines, built as a program of its own that links QtWidgets and
// nothing else, so that what the application's own libraries cost to load counts on the
// application's side:
//   (no argument)  a bare window: a QMainWindow with one label;
//   --login        a bare sign-in page, the same kind of page as the application's first one,
//                  written plainly: a gradient behind a white card holding an icon, a title
//                  and a subtitle, two line edits with their icons, a list of 88 campuses, a
//                  button and a note, in the same text sizes, with one style sheet on the card.
// Says FIRST and FINAL on standard output once its first paint pass is over, as the
// benchmark's children do (each with how long the UI thread has waited for a processor so far,
// in ns), then quits.
#include "run_queue_wait.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <cstdio>

namespace {

class PaintWatch : public QObject {
public:
    PaintWatch() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && !m_said) {
            m_said = true;
            QCoreApplication::postEvent(this, new QEvent(kSay), Qt::HighEventPriority);
        }
        return false;
    }
    bool event(QEvent* event) override {
        if (event->type() != kSay)
            return QObject::event(event);
        const long long wait = bench::runQueueWaitNs();
        std::printf("FIRST %lld\nFINAL %lld\n", wait, wait);
        std::fflush(stdout);
        QCoreApplication::exit(0);
        return true;
    }

private:
    static constexpr QEvent::Type kSay = QEvent::Type(QEvent::User + 1);
    bool m_said = false;
};

class GradientPage : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, QColor(0x00, 0x3D, 0x7A));
        g.setColorAt(0.5, QColor(0x00, 0x3D, 0x7A, 204));
        g.setColorAt(1, QColor(0xFF, 0xB8, 0x1C, 77));
        p.fillRect(rect(), g);
    }
};

QLabel* text(const QString& s, int pixelSize, QFont::Weight weight, const char* color,
             QWidget* parent) {
    auto* label = new QLabel(s, parent);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(color)));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QWidget* loginPage() {
    auto* page = new GradientPage;
    auto* row = new QHBoxLayout(page);
    auto* card = new QWidget(page);
    card->setObjectName(QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setMaximumWidth(400);
    card->setStyleSheet(QStringLiteral(
        "QWidget#card { background: white; border-radius: 16px; }"
        "QLineEdit, QComboBox { border: 1px solid #74777F; border-radius: 8px; padding: 12px;"
        " font-size: 15px; }"
        "QPushButton { background: #00843D; color: white; border: none; border-radius: 8px;"
        " font-size: 16px; font-weight: 700; }"));
    row->addStretch(1);
    row->addWidget(card, 1000, Qt::AlignVCenter);
    row->addStretch(1);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);
    QStyle* style = card->style();
    auto* icon = new QLabel(card);
    icon->setPixmap(style->standardIcon(QStyle::SP_ComputerIcon).pixmap(80, 80));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(text(QStringLiteral("SISTEMA DE CARNETS"), 24, QFont::Bold, "#003D7A", card));
    column->addWidget(text(QStringLiteral("PRELDA - Velmor"), 16, QFont::Medium, "#C8102E", card));
    auto* user = new QLineEdit(card);
    user->setPlaceholderText(QStringLiteral("Usuario"));
    user->addAction(style->standardIcon(QStyle::SP_DirHomeIcon), QLineEdit::LeadingPosition);
    column->addWidget(user);
    auto* password = new QLineEdit(card);
    password->setPlaceholderText(QStringLiteral("Contraseña"));
    password->setEchoMode(QLineEdit::Password);
    password->addAction(style->standardIcon(QStyle::SP_DialogNoButton),
                        QLineEdit::LeadingPosition);
    column->addWidget(password);
    auto* campus = new QComboBox(card);
    for (int i = 1; i <= 88; ++i)
        campus->addItem(QStringLiteral("Campus universitario número %1").arg(i),
                        QStringLiteral("campus-%1").arg(i));
    column->addWidget(campus);
    auto* button = new QPushButton(QStringLiteral("INICIAR SESIÓN"), card);
    button->setFixedHeight(50);
    column->addWidget(button);
    const QString note = QStringLiteral("Contacta al administrador si tienes problemas de acceso");
    column->addWidget(text(note, 12, QFont::Normal, "#757575", card));
    return page;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    PaintWatch watch;
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("ZINTRA BRENCA"));
    if (argc > 1 && qstrcmp(argv[1], "--login") == 0)
        window.setCentralWidget(loginPage());
    else
        window.setCentralWidget(new QLabel(QStringLiteral("ZINTRA BRENCA"), &window));
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
