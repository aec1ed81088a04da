#pragma once

#include <QFrame>

class QLabel;
struct ReadOutcome;
class QPushButton;

// What a section shows in place of its list when reading it failed: a struck-through cloud,
// the title (e.g. "No se pudo conectar con el servidor"), an optional detail line and the
// button "Reintentar". A failed read must never look like an empty list.
class ErrorState : public QFrame {
    Q_OBJECT
public:
    // `icon`: a glyph of ui/icons.h; 0 for the struck-through cloud.
    ErrorState(const QString& title, const QString& detail, QWidget* parent = nullptr,
               char32_t icon = 0);

    QString title() const { return m_title; }
    QPushButton* retryButton() const { return m_retry; }

    // The title of a read that got no answer at all.
    static QString unreachableText();
    // The title of a read whose answer could not be read (not JSON, not the shape asked for).
    static QString unreadableText();
    // The title of a read whose answer the server began and the connection cut short.
    static QString cutShortText();
    // The title of a read that ended as `read` (Unreachable or Failed): no answer, the
    // server's status, or a reply that could not be read.
    static QString titleOf(const ReadOutcome& read);
    // The state of a failed read: titleOf(read) over `what` ("Las citas no se pudieron
    // cargar.").
    static ErrorState* ofRead(const ReadOutcome& read, const QString& what,
                              QWidget* parent = nullptr);
    // The title of a read of the local database that failed.
    static QString localReadText();
    // The state of a read of the local database that failed with `error` (the exception's
    // text): `what` ("Los datos pendientes no se pudieron leer."), then the reason in Spanish
    // (userErrorText), under localReadText() and the database icon.
    static ErrorState* ofLocalRead(const QString& error, const QString& what,
                                   QWidget* parent = nullptr);

signals:
    void retry();

private:
    QString m_title;
    QPushButton* m_retry;
};
