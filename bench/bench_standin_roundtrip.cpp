// Round trips to the stand-in backend over one kept-alive connection, beside a bare HTTP server
// of the same library in the same process answering the same paths with a fixed body, paired
// round by round, the side that goes first alternating. An answer written in two pieces would
// cost about 40 ms on loopback (Nagle plus delayed ACK); the goal, a request under 10 ms,
// leaves no room for one.
// Run by hand: build/bench/bench_standin_roundtrip [--rounds N] (default and least 5)
#include "paired_figure.h"
#include "standin_backend.h"
#include "support/bench_session.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <cstdio>
#include <httplib.h>
#include <thread>
#include <utility>

namespace {
constexpr int kRequestsPerRound = 100;

double averageMs(QNetworkAccessManager& manager, const QNetworkRequest& request,
                 const QByteArray& method, const QByteArray& body) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRequestsPerRound; ++i) {
        QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
        testsupport::waitUntil([reply] { return reply->isFinished(); });
        reply->readAll();
        reply->deleteLater();
    }
    return double(timer.nsecsElapsed()) / 1e6 / kRequestsPerRound;
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const testsupport::BenchSession session(app.arguments());
    StandinBackend backend;
    backend.setRecording(false);
    backend.start();

    httplib::Server bare;
    bare.set_tcp_nodelay(true); // as the stand-in answers: no reply held back by Nagle
    bare.Get("/health", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"status":"ok"})", "application/json");
    });
    bare.Post("/notas", [](const httplib::Request&, httplib::Response& res) {
        res.status = 201;
        res.set_content(R"({"id":"n1"})", "application/json");
    });
    const int barePort = bare.bind_to_any_port("127.0.0.1");
    std::thread bareThread([&bare] { bare.listen_after_bind(); });
    while (!bare.is_running())
        std::this_thread::yield();

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    const QString ours = QString::fromStdString(backend.baseUrl());
    const QString plain = QStringLiteral("http://127.0.0.1:%1").arg(barePort);
    const QByteArray body =
        R"({"matricula":"1","departamento":"Otra","cuerpo":"c","tratante":"t"})";
    const auto request = [](const QString& base, const char* path, bool json) {
        QNetworkRequest r(QUrl(base + QLatin1String(path)));
        if (json)
            r.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        return r;
    };

    using bench::PairedFigure;
    PairedFigure health("GET /health", "ms a request", PairedFigure::Better::Lower, 10,
                        PairedFigure::GoalOn::Ours);
    PairedFigure note("POST /notas", "ms a request", PairedFigure::Better::Lower, 10,
                      PairedFigure::GoalOn::Ours);
    // The side that goes first alternates round by round.
    const auto pair = [&](int round, const char* path, bool json, const QByteArray& method,
                          const QByteArray& payload) {
        const auto run = [&](const QString& base) {
            return averageMs(manager, request(base, path, json), method, payload);
        };
        double mine = 0;
        double bareMs = 0;
        if (round % 2 == 0) {
            mine = run(ours);
            bareMs = run(plain);
        } else {
            bareMs = run(plain);
            mine = run(ours);
        }
        return std::pair{mine, bareMs};
    };
    for (int round = 0; round < session.rounds(); ++round) {
        const auto [healthOurs, healthBare] = pair(round, "/health", false, "GET", {});
        health.add(healthOurs, healthBare);
        const auto [noteOurs, noteBare] = pair(round, "/notas", true, "POST", body);
        note.add(noteOurs, noteBare);
    }
    bool met = health.print("bare server");
    met = note.print("bare server") && met;
    bare.stop();
    bareThread.join();
    backend.stop();
    return met ? 0 : 1;
}
