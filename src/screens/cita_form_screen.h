#pragma once

#include "data/api_payloads.h"
#include "ui/page.h"

#include <QDate>
#include <QString>
#include <QTime>
#include <optional>
#include <qcoro/qcorotask.h>

class AppDatabase;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class Spinner;

// "Agendar Cita": books one appointment for a student straight on the backend. Nothing is
// stored locally or queued: a refused or failed request keeps the form as typed for another
// try. Pushed as a page, it is finished with true after a booking (booked() first tells what
// was booked; the page that lists appointments reports it once its list shows it) and with
// false from "Cancelar"; the home action leaves it with no result. The back arrow, the home
// action and closing the window ask first when a reason or department is typed. The student is
// the one it was opened for, whatever the page under it shows since. The database only serves
// that home action.
//
// The day starts as tomorrow (the clock's now plus 24 hours), the times as 09:00 to 09:30;
// dates from today to today + 365 can be picked. Choosing a start moves the end to 30 minutes
// later. An end earlier on the clock than the start falls on the next day when it is at least
// 12 hours earlier (23:45 to 00:15 crosses midnight, and the form says so under the times);
// otherwise, or when both are equal, "Guardar" refuses the times with a message. The times go
// out as UTC with milliseconds and "Z".
class CitaFormScreen : public Page {
    Q_OBJECT
public:
    // `nombre`: the student's name, shown with the matrícula on the form's first line.
    CitaFormScreen(QString matricula, AppDatabase* db, std::optional<QString> nombre = std::nullopt,
                   QWidget* parent = nullptr);

    QString matricula() const { return m_matricula; }
    QDate fecha() const;
    QTime horaInicio() const;
    QTime horaFin() const;
    // The day the appointment ends (fecha() or the next day), none when the times are refused.
    std::optional<QDate> fechaFin() const;
    bool isSaving() const { return m_saving; }

    // The appointment as "Guardar" would send it now.
    CitaData buildCita() const;

    // A reason or a department typed is lost if the page goes ("Cancelar" discards it).
    std::optional<DiscardQuestion> discardQuestion() const override;

    // The local `date` at `time` in UTC, "yyyy-MM-ddTHH:mm:ss.zzzZ".
    static QString utcText(QDate date, QTime time);
    // `start` plus 30 minutes, wrapping past midnight.
    static QTime endFor(QTime start);
    // The day an appointment of `date` from `start` to `end` ends, by the rule above.
    static std::optional<QDate> endDate(QDate date, QTime start, QTime end);
    // The times as the form shows them: the 24-hour clock the clinic reads, "09:00".
    static QString timeFormat();

    QLineEdit* motivoField() const { return m_motivoCtrl; }
    QLineEdit* departamentoField() const { return m_departamentoCtrl; }
    QDateEdit* fechaEdit() const { return m_fechaEdit; }
    QTimeEdit* inicioEdit() const { return m_inicioEdit; }
    QTimeEdit* finEdit() const { return m_finEdit; }
    QPushButton* guardarButton() const { return m_guardarButton; }
    QLabel* motivoError() const { return m_motivoError; }
    QLabel* horaError() const { return m_horaError; }
    QLabel* finDiaLabel() const { return m_finDiaLabel; }

signals:
    // The appointment as sent, with the backend's "id" when its reply names one.
    void booked(const CitaData& cita);

private:
    QCoro::Task<> _saveCita();
    // The form's only check: a reason that is not blank.
    bool validate();
    void setSaving(bool saving);
    void showEndDay();
    QWidget* pickerRow(int glyph, const QString& title, QWidget* editor, const QString& editName);

    QString m_matricula;
    AppDatabase* db;
    bool m_saving = false;

    QLineEdit* m_motivoCtrl;
    QLineEdit* m_departamentoCtrl;
    QLabel* m_motivoError;
    QLabel* m_finDiaLabel;
    QLabel* m_horaError;
    QDateEdit* m_fechaEdit;
    QTimeEdit* m_inicioEdit;
    QTimeEdit* m_finEdit;
    QPushButton* m_cancelarButton;
    QPushButton* m_guardarButton;
    Spinner* m_guardarSpinner;
};
