// The Spanish of what Qt supplies itself: the standard buttons and a network error text come
// from Qt's Spanish catalogue once it is installed, the default locale is Spanish, our own
// texts are left as written, and a missing catalogue is said once and changes nothing else.
#include "platform/app_locale.h"
#include "platform/console.h"

#include <QCoreApplication>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

class TestAppLocale : public QObject {
    Q_OBJECT
private slots:
    void missingCatalogueIsSaidOnce() {
        QStringList lines;
        Console::setSink([&lines](const QString& l) { lines << l; });
        QTemporaryDir empty;
        QVERIFY(!AppLocale::install(*QCoreApplication::instance(), empty.path()));
        Console::setSink(nullptr);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().contains(QStringLiteral("traducciones de Qt")));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    }

    void qtTextsAreSpanish() {
        QVERIFY2(AppLocale::install(*QCoreApplication::instance()),
                 "Qt's Spanish translations are not installed (scripts/install-deps)");
        QCOMPARE(QLocale().language(), QLocale::Spanish);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"),
                 QStringLiteral("Cancelar"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Save"), QStringLiteral("Guardar"));
        // A text of our own has no context in Qt's catalogue: it stays exactly as written.
        QCOMPARE(QCoreApplication::translate("LoginScreen", "INICIAR SESIÓN"),
                 QStringLiteral("INICIAR SESIÓN"));
    }

    void networkErrorTextIsSpanish() {
        QVERIFY(AppLocale::install(*QCoreApplication::instance()));
        // A port nobody listens on: the connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        QNetworkAccessManager manager;
        QNetworkReply* reply =
            manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(10000));
        QCOMPARE(reply->error(), QNetworkReply::ConnectionRefusedError);
        const QString text = reply->errorString();
        reply->deleteLater();
        QVERIFY2(!text.contains(QStringLiteral("refused"), Qt::CaseInsensitive), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("rechaz"), Qt::CaseInsensitive), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestAppLocale)
#include "test_app_locale.moc"
