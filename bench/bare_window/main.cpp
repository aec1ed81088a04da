// The start-up benchmark's baseline: a bare Qt Widgets window (a QMainWindow with one label),
// built as a program of its own that links QtWidgets and nothing else, so that what the
// application's own libraries cost to load counts on the application's side. Says FIRST and
// FINAL on standard output once its first paint pass is over, as the benchmark's children do,
// then quits.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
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
        std::printf("FIRST\nFINAL\n");
        std::fflush(stdout);
        QCoreApplication::exit(0);
        return true;
    }

private:
    static constexpr QEvent::Type kSay = QEvent::Type(QEvent::User + 1);
    bool m_said = false;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    PaintWatch watch;
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("ZINTRA BRENCA"));
    window.setCentralWidget(new QLabel(QStringLiteral("ZINTRA BRENCA"), &window));
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
