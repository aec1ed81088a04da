#pragma once

#include "data/api_payloads.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class Page;
class QVBoxLayout;

// How one appointment of the backend reads on screen. Entries are read as their text form,
// trimmed; absent or null reads as empty.
namespace CitaTexts {
QString entry(const CitaData& cita, const char* key);
// "inicio" as a local date-time: a text with an offset or "Z" is converted from it, one
// without is local already; empty or unreadable gives none.
std::optional<QDateTime> parseIso(const QString& text);
// "dd/MM/yyyy" and "HH:mm" (ClinicDates), or "No especificada" twice.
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

// "Citas del Cloud", the last section of the notes workspace: the appointments of the student
// last asked for, fetched from the backend only when asked (load()) and never stored. A load
// clears any earlier error; a successful one replaces the list, a failed one keeps it but
// shows the error state until the next load starts. Loads may overlap: the last to end decides
// what is shown. Nothing changes once `page` is no longer shown.
class CitasCloudSection : public QWidget {
    Q_OBJECT
public:
    explicit CitasCloudSection(Page* page, QWidget* parent = nullptr);

    // Fetches the appointments of `matricula` and shows them.
    QCoro::Task<> load(QString matricula);

    const QList<CitaData>& citas() const { return _citas; }
    bool isLoading() const { return _citasLoading; }
    const std::optional<QString>& error() const { return _citasError; }
    // Whether the list shown holds `cita` (CitaTexts::sameCita).
    bool lists(const CitaData& cita) const;
    // The section's title as shown ("Citas del Cloud (2)").
    QString title() const;

signals:
    void changed();

private:
    void rebuild();
    void bringIntoView();
    QWidget* buildContent();
    QWidget* citaTile(const CitaData& cita, QWidget* parent);

    QPointer<Page> m_page;
    QList<CitaData> _citas;
    bool _citasLoading = false;
    std::optional<QString> _citasError;
    QVBoxLayout* m_slot;
    QPointer<QWidget> m_card;
};
