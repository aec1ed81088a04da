#pragma once

#include "data/api_payloads.h"
#include "data/api_service.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

struct HttpRequest;
class UploadSession;
struct HttpResponse;

// What every ApiService call is made of, written once: the backend's addresses, the requests
// with their limits and headers, how an answer that is not the backend's or not whole reads,
// and the words of a failure. The calls themselves are grouped by resource in data/api_*.cpp
// (cards, notes, appointments, doses, health promotion; data/api_service.cpp holds the
// backend's probe and the failure texts). Core library only, no state.
namespace ApiCall {

// Every upload's limits.
inline constexpr std::chrono::milliseconds kUploadInactivity =
    std::chrono::seconds(ApiService::uploadInactivitySeconds);
inline constexpr std::chrono::milliseconds kUploadTotal =
    std::chrono::minutes(ApiService::uploadTotalMinutes);

// The plain text form of a JSON value as written in console and trace lines: a text as it
// is, null (or a missing member) as "null", anything else in its JSON form.
QString plain(const OJson* value);
QString member(const OJson& object, const char* key);
bool hasNonNull(const OJson& object, const char* key);

// `encodedPath` under the configured backend address.
QUrl endpoint(const QString& encodedPath);
// The address as it goes out, for console lines.
QString address(const QUrl& url);

// A GET limited to ApiService::maxReadReplyBytes.
HttpRequest getRequest(QUrl url, std::optional<std::chrono::milliseconds> timeout);
// A JSON body request, its text already made (a caller that shows it too), limited to
// ApiService::maxUploadReplyBytes, with "Authorization: Bearer" when `bearerToken` is given.
// The HTTP client appends "; charset=utf-8" to the content type.
HttpRequest jsonTextRequest(QByteArray method, QUrl url, QString payload,
                            std::optional<QString> bearerToken,
                            std::optional<std::chrono::milliseconds> timeout,
                            std::optional<std::chrono::milliseconds> inactivity);
// The same with the payload written as JSON text.
HttpRequest jsonRequest(QByteArray method, QUrl url, const OJson& payload,
                        std::optional<QString> bearerToken,
                        std::optional<std::chrono::milliseconds> timeout,
                        std::optional<std::chrono::milliseconds> inactivity);

// A value that goes into the address as one path segment. "." and ".." would be taken as
// dot segments and removed on the way out ("/carnet/../vacunacion" is sent as
// "/vacunacion"), and an empty one names the collection; none of them may be sent.
bool isSendableSegment(const QString& value);
QString refusedSegmentText(const QString& what, const QString& value);

// A 2xx answer that is an HTML page comes from something between us and the backend (a
// captive portal, a proxy's notice), not from the backend: nothing was stored.
bool isHtmlReply(const HttpResponse& response);
QString htmlReplyText(const HttpResponse& response);

// The stored access token; an empty stored text counts as none. Store failures propagate.
QCoro::Task<std::optional<QString>> storedToken();
bool isOfflineToken(const QString& token);

// ISO-8601 of a local date-time without offset, with milliseconds.
QString isoLocal(const QDateTime& time);

// A read's outcome: the caller's, or `scratch` when it asked for none. It starts as a failure,
// so a read that ends early never passes for an answer.
ReadOutcome& startRead(ReadOutcome* outcome, ReadOutcome& scratch);

// `how` after a request that got no whole answer: no connection, or, when the server began
// to answer and the answer was cut short, a failed read that says so.
void readWithoutAnswer(ReadOutcome& how, const HttpResponse& response);
// `how` after a read that had to ask the backend and got no usable answer, when the cache's
// copy stands in for it.
void standInForBackend(ReadOutcome& how);

// Writes the reason of a failed upload where the caller asked for it.
void tell(QString* why, const QString& text);
// The token an upload under `session` may send, given the one it read: none when the session
// was signed out meanwhile or no token is stored, with the reason told (and `noTokenLine` on
// the console for a missing token).
std::optional<QString> sendableToken(const UploadSession& session,
                                     const std::optional<QString>& token, QString* why,
                                     const QString& noTokenLine);
// An answer longer than the request allowed, whose status had arrived: the server took the
// request and said how it went, only its body (an upload's echo of what was sent) is unread.
bool answerTooLong(const HttpResponse& response);
// Why a request got no whole answer: no connection, a server that did not answer in time, or
// an answer cut short by a server that was reached.
QString noAnswerText(const HttpResponse& response);

// How an upload's answer reads. NoAnswer: no whole answer (`why` gets noAnswerText());
// Refused: a status other than 200 or 201 (`why` gets ApiService::failureText(status));
// Html: a 200 or 201 that is an HTML page from something in between (`why` untouched);
// Taken: a 200 or 201 from the backend.
enum class Upload { NoAnswer, Refused, Html, Taken };
Upload judgeUpload(const HttpResponse& response, QString* why);

// How a read's answer reads before its body is looked at. NoAnswer: no whole answer (`how` as
// readWithoutAnswer() leaves it); Missing: a 404, the backend's "there is none" (`how`
// untouched: whether that is an answer is the caller's to say); Refused: a status other than
// 200 and 404 (`how` Failed with that status); Answered: a 200 (`how` untouched).
enum class Read { NoAnswer, Missing, Refused, Answered };
Read judgeRead(const HttpResponse& response, ReadOutcome& how);

// A read ended by an exception: `how` is a failure and the console line is `prefix` followed
// by the exception's text. Called from inside the catch handler.
void readThrew(ReadOutcome& how, const QString& prefix);

} // namespace ApiCall
