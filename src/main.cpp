#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZINTRA BRENCA"));
    QLabel label(QStringLiteral("ZINTRA BRENCA"));
    label.show();
    return app.exec();
}
