// Round trips to the stand-in backend over one kept-alive connection. Answers written in two
// pieces would cost about 40 ms each on loopback (Nagle plus delayed ACK); this shows the
// per-request time, which should stay far below that.
#include "standin_backend.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <cstdio>

namespace {

double averageMs(QNetworkAccessManager& manager, const QNetworkRequest& request,
                 const QByteArray& method, const QByteArray& body, int rounds) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
        QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
        testsupport::waitUntil([reply] { return reply->isFinished(); });
        reply->readAll();
        reply->deleteLater();
    }
    return double(timer.nsecsElapsed()) / 1e6 / rounds;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    StandinBackend backend;
    backend.start();
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    const QString base = QString::fromStdString(backend.baseUrl());
    const int rounds = 300;

    QNetworkRequest health(QUrl(base + QStringLiteral("/health")));
    std::printf("GET /health:  %.2f ms por petición\n",
                averageMs(manager, health, "GET", {}, rounds));

    QNetworkRequest note(QUrl(base + QStringLiteral("/notas")));
    note.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    const QByteArray body =
        R"({"matricula":"1","departamento":"Otra","cuerpo":"c","tratante":"t"})";
    std::printf("POST /notas:  %.2f ms por petición\n",
                averageMs(manager, note, "POST", body, rounds));
    return 0;
}
