// How every upload call reads an answer before looking at its body: no whole answer, a refusal,
// an HTML page from something in between, or taken; and the words the user is given for each.
// And how every read call does: no whole answer, none there, a refusal, or an answer, and what
// the read's outcome says of each.
#include "data/api_call.h"
#include "platform/http_client.h"

#include <QtTest>

// QTest keeps column values by metatype, so addColumn and QFETCH need these types declared.
Q_DECLARE_METATYPE(ApiCall::Upload)
Q_DECLARE_METATYPE(ApiCall::Read)
Q_DECLARE_METATYPE(ReadOutcome)

class TestApiCall : public QObject {
    Q_OBJECT
private slots:
    // The failure travels as an int and is cast back to HttpFailure in judgeUpload, since that
    // enum is not declared as a metatype here.
    void judgeUpload_data() {
        QTest::addColumn<int>("failure"); // HttpFailure
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("cutShort");
        QTest::addColumn<ApiCall::Upload>("judged");
        QTest::addColumn<QString>("why"); // "-": left as it was

        const int none = int(HttpFailure::None);
        const int refused = int(HttpFailure::Refused);
        const int other = int(HttpFailure::Other);
        const int timedOut = int(HttpFailure::TimedOut);
        const QByteArray json = "application/json";
        // The charset is there on purpose for the match: the page must be recognised with a
        // parameter behind the media type.
        const QByteArray html = "text/html; charset=utf-8";
        using U = ApiCall::Upload;
        QTest::newRow("no connection") << refused << 0 << QByteArray() << false << U::NoAnswer
                                       << "No se pudo conectar con el servidor";
        QTest::newRow("timed out") << timedOut << 0 << QByteArray() << false << U::NoAnswer
                                   << "El servidor no respondió a tiempo";
        // Status 200 and a JSON type are not enough: with the failure set and the body cut, the
        // upload counts as unanswered, with a reason of its own.
        QTest::newRow("cut short") << other << 200 << json << true << U::NoAnswer
                                   << "La respuesta del servidor llegó cortada";
        QTest::newRow("200") << none << 200 << json << false << U::Taken << "-";
        QTest::newRow("201") << none << 201 << json << false << U::Taken << "-";
        // Success is exactly 200 or 201; another 2xx falls to the general wording with its number.
        QTest::newRow("204 is no 200 or 201")
            << none << 204 << QByteArray() << false << U::Refused << "El servidor respondió 204";
        // 401 and 403 have their own words, while 500 gets the general sentence with the status
        // filled in.
        QTest::newRow("401") << none << 401 << json << false << U::Refused
                             << "Sesión expirada: inicia sesión de nuevo";
        QTest::newRow("403") << none << 403 << json << false << U::Refused
                             << "Sin permiso para enviarlo (403)";
        QTest::newRow("500") << none << 500 << json << false << U::Refused
                             << "El servidor respondió 500";
        // The page is reported as Html but no reason is written, so wording it is left to the
        // caller.
        QTest::newRow("a portal's page, 200") << none << 200 << html << false << U::Html << "-";
        // The status is judged before the content type: the same HTML type that gives Html at 200
        // is a plain refusal at 502.
        QTest::newRow("an HTML error page is a refusal")
            << none << 502 << html << false << U::Refused << "El servidor respondió 502";
    }
    void judgeUpload() {
        QFETCH(int, failure);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, cutShort);
        QFETCH(ApiCall::Upload, judged);
        QFETCH(QString, why);

        HttpResponse response;
        response.failure = HttpFailure(failure);
        response.status = status;
        response.cutShort = cutShort;
        // An empty column means no Content-Type header at all, rather than one with an empty
        // value.
        if (!contentType.isEmpty())
            response.headers.append({"Content-Type", contentType});
        // Starts as the "-" of the table, so a row expecting "-" proves that judgeUpload did not
        // touch the text.
        QString told = QStringLiteral("-");
        QCOMPARE(ApiCall::judgeUpload(response, &told), judged);
        QCOMPARE(told, why);
        // Without a place for the reason the answer is judged the same.
        QCOMPARE(ApiCall::judgeUpload(response, nullptr), judged);
    }

    // There is no content type column, as these rows depend only on failure, status and cutShort.
    void judgeRead_data() {
        QTest::addColumn<int>("failure"); // HttpFailure
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("cutShort");
        QTest::addColumn<ApiCall::Read>("judged");
        QTest::addColumn<ReadOutcome>("outcome"); // from an outcome that was an answer

        const int none = int(HttpFailure::None);
        const int refused = int(HttpFailure::Refused);
        const int other = int(HttpFailure::Other);
        const int timedOut = int(HttpFailure::TimedOut);
        // No connection and a time-out share one outcome, Unreachable. A cut answer is a failure
        // with cutShort set instead, so a caller can tell the two apart.
        ReadOutcome unreachable;
        unreachable.kind = ReadOutcome::Kind::Unreachable;
        ReadOutcome cut = ReadOutcome::failure();
        cut.cutShort = true;
        using R = ApiCall::Read;
        QTest::newRow("no connection") << refused << 0 << false << R::NoAnswer << unreachable;
        QTest::newRow("timed out") << timedOut << 0 << false << R::NoAnswer << unreachable;
        QTest::newRow("cut short") << other << 200 << true << R::NoAnswer << cut;
        QTest::newRow("200") << none << 200 << false << R::Answered << ReadOutcome{};
        // Missing leaves the outcome equal to a default one, as Answered does, so only the
        // returned value tells them apart.
        QTest::newRow("404 is left to the caller")
            << none << 404 << false << R::Missing << ReadOutcome{};
        // Stricter than uploads, where 201 is taken: a read accepts 200 alone, and the refused
        // status is kept in the outcome.
        QTest::newRow("201 is no 200")
            << none << 201 << false << R::Refused << ReadOutcome::failure(201);
        QTest::newRow("500") << none << 500 << false << R::Refused << ReadOutcome::failure(500);
    }
    void judgeRead() {
        QFETCH(int, failure);
        QFETCH(int, status);
        QFETCH(bool, cutShort);
        QFETCH(ApiCall::Read, judged);
        QFETCH(ReadOutcome, outcome);

        HttpResponse response;
        response.failure = HttpFailure(failure);
        response.status = status;
        response.cutShort = cutShort;
        // Begins as a default outcome, so any difference from that in the table is what judgeRead
        // has to write.
        ReadOutcome how;
        QCOMPARE(ApiCall::judgeRead(response, how), judged);
        QVERIFY(how == outcome);
    }

    // A read starts as a failure, in the caller's outcome or, when it asked for none, in the
    // scratch one.
    void startRead() {
        ReadOutcome mine;
        // Filled with leftovers of an earlier read, so the check below shows that the whole
        // outcome is replaced and not just its kind.
        mine.kind = ReadOutcome::Kind::Cached;
        mine.wrongStudent = true;
        ReadOutcome scratch;
        // Addresses are compared because startRead returns a reference: later writes must land in
        // the caller's own object, not in a copy.
        QCOMPARE(&ApiCall::startRead(&mine, scratch), &mine);
        QVERIFY(mine == ReadOutcome::failure());
        // The scratch outcome stays untouched while the caller supplies one; only the null call
        // below may change it.
        QVERIFY(scratch == ReadOutcome{});
        QCOMPARE(&ApiCall::startRead(nullptr, scratch), &scratch);
        QVERIFY(scratch == ReadOutcome::failure());
    }
};

// Runs on a QCoreApplication without any GUI. The moc file is included because the Q_OBJECT class
// is defined in this source file.
QTEST_GUILESS_MAIN(TestApiCall)
#include "test_api_call.moc"
