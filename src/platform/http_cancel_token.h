#pragma once

#include <QObject>

// Lets the caller of HttpClient::send() abandon a request that is under way. The request then
// ends with HttpFailure::Cancelled. One token may cancel several requests; cancelling is final.
class HttpCancelToken : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void cancel(); // emits cancelled() the first time only
    bool isCancelled() const { return m_cancelled; }

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};
