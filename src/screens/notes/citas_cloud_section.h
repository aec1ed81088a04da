#pragma once

#include "data/api_payloads.h"
#include "data/api_service.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class Page;
class QLabel;
class QVBoxLayout;

// How one appointment of the backend reads on screen. Entries are read as their text form,
// trimmed; absent or null reads as empty.
namespace CitaTexts {
QString entry(const CitaData& cita, const char* key);
// "inicio" as a local date-time: a text with an offset or "Z" is converted from it, one
// without is local already; empty or unreadable gives none.
std::optional<QDateTime> parseIso(const QString& text);
// "yyyy-MM-dd" and "HH:mm" (the 24-hour clock), or "No especificada" twice.
struct FechaHora {
    QString fecha;
    QString hora;
};
FechaHora fmtFechaHora(const std::optional<QDateTime>& inicio);
// The badge of a state: the first of "programada", "cancelada", "realizada", "completada"
// that the lower-cased state contains decides; grey for none.
QColor estadoColor(const QString& estado);
QColor estadoTextColor(const QString& estado);
// A copy, newest start first; appointments without a readable start go last.
QList<CitaData> newestFirst(const QList<CitaData>& citas);
// Whether `listed` is the appointment `booked`: the same "id" when both have one, else the
// same start (as an instant) and reason.
bool sameCita(const CitaData& listed, const CitaData& booked);
} // namespace CitaTexts

// "Citas del Cloud", the last section of the notes workspace: the appointments of one student,
// fetched from the backend (never stored) when the workspace finds a student and whenever the
// user asks (load()). Until a load has answered the section says the appointments are not
// loaded, never that there are none; a load that fails shows the error state with
// "Reintentar" (an earlier list stays in `citas()` but is hidden until the next load).
// Loads may overlap: the latest one started decides what is shown. Nothing changes once `page`
// is no longer shown.
class SectionCard;

class CitasCloudSection : public QWidget {
    Q_OBJECT
public:
    explicit CitasCloudSection(Page* page, QWidget* parent = nullptr);

    // What one read of a student's appointments gave.
    struct Fetched {
        QList<CitaData> citas;
        ReadOutcome read;
        // The text of an error raised while reading.
        std::optional<QString> error;
    };
    // Reads the appointments of `matricula` from the backend (with the read's console lines);
    // touches no section, never throws.
    static QCoro::Task<Fetched> fetch(QString matricula);

    // Fetches the appointments of `matricula` and shows them; `scrollTo` brings the section
    // into view (the user asked for it).
    QCoro::Task<> load(QString matricula, bool scrollTo = true);
    // As load(), over a read of `matricula`'s appointments started earlier with fetch(): the
    // workspace asks for them with its other reads of a student it knows already, and shows
    // them once its search has decided on that student. A read that has ended is shown at
    // once, without the loading state in between.
    QCoro::Task<> show(QString matricula, QCoro::Task<Fetched> fetching, bool scrollTo = false);
    // Back to "not loaded" (no student on screen); a load still running is dropped.
    void clear();

    const QList<CitaData>& citas() const { return m_citas; }
    bool isLoading() const { return m_citasLoading; }
    // The text of an error raised while loading, or none.
    const std::optional<QString>& error() const { return m_citasError; }
    // How the last load ended; none before any (or after clear()).
    const std::optional<ReadOutcome>& read() const { return m_read; }
    // The matrícula of the last load; empty before any.
    const QString& matricula() const { return m_matricula; }
    // Whether the list shown holds `cita` (CitaTexts::sameCita).
    bool lists(const CitaData& cita) const;
    // The section's title as shown ("Citas del Cloud (2)").
    QString title() const;

signals:
    void changed();

private:
    // Shows what the section is at (showContent()), the layouts above held, then says so.
    void rebuild();
    void showContent();
    void bringIntoView();
    void fillContent(QWidget* content);
    // The text the section shows in place of a list (not loaded yet, none), or none.
    std::optional<QString> message() const;
    QWidget* citaTile(const CitaData& cita, QWidget* parent);
    // Deletes a content the card no longer shows, unless it is one of those kept.
    void setAside(QWidget* old);

    QPointer<Page> m_page;
    QList<CitaData> m_citas;
    bool m_citasLoading = false;
    std::optional<QString> m_citasError;
    std::optional<ReadOutcome> m_read;
    QString m_matricula;
    // The latest load; an older one that ends finds a larger number here.
    quint64 m_load = 0;
    QVBoxLayout* m_slot;
    QPointer<SectionCard> m_card;
    // The label of the text shown in place of a list, while the card shows one.
    QPointer<QLabel> m_message;
    // What says the list loads, and the content of the text shown in place of a list: made
    // once, hidden in the card while it shows something else.
    QPointer<QWidget> m_loadingContent;
    QPointer<QWidget> m_messageContent;
};
