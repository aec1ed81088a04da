#pragma once

#include "data/api_payloads.h"
#include "ui/page.h"

#include <QDate>
#include <QString>
#include <QTime>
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
// false from "Cancelar"; the home action leaves it with no result. The database only serves
// that home action.
//
// The day starts as tomorrow (the clock's now plus 24 hours), the times as 09:00 to 09:30;
// dates from today to today + 365 can be picked. Choosing a start moves the end to 30 minutes
// later (past midnight it wraps to the small hours of the same day); the end is never compared
// with the start. The times go out as UTC with milliseconds and "Z".
class CitaFormScreen : public Page {
    Q_OBJECT
public:
    CitaFormScreen(QString matricula, AppDatabase* db, QWidget* parent = nullptr);

    QString matricula() const { return m_matricula; }
    QDate fecha() const;
    QTime horaInicio() const;
    QTime horaFin() const;
    bool isSaving() const { return _saving; }

    // The appointment as "Guardar" would send it now.
    CitaData buildCita() const;

    // The local `date` at `time` in UTC, "yyyy-MM-ddTHH:mm:ss.zzzZ".
    static QString utcText(QDate date, QTime time);
    // `start` plus 30 minutes, wrapping past midnight.
    static QTime endFor(QTime start);
    // The times as the form shows them: the short format of English (United States), "9:00 AM".
    static QString timeFormat();

    QLineEdit* motivoField() const { return _motivoCtrl; }
    QLineEdit* departamentoField() const { return _departamentoCtrl; }
    QDateEdit* fechaEdit() const { return m_fechaEdit; }
    QTimeEdit* inicioEdit() const { return m_inicioEdit; }
    QTimeEdit* finEdit() const { return m_finEdit; }
    QPushButton* guardarButton() const { return m_guardarButton; }
    QLabel* motivoError() const { return m_motivoError; }

signals:
    // The appointment as sent, with the backend's "id" when its reply names one.
    void booked(const CitaData& cita);

private:
    QCoro::Task<> _saveCita();
    // The form's only check: a reason that is not blank.
    bool validate();
    void setSaving(bool saving);
    QWidget* pickerRow(int glyph, const QString& title, QWidget* editor, const QString& editName);

    QString m_matricula;
    AppDatabase* db;
    bool _saving = false;

    QLineEdit* _motivoCtrl;
    QLineEdit* _departamentoCtrl;
    QLabel* m_motivoError;
    QDateEdit* m_fechaEdit;
    QTimeEdit* m_inicioEdit;
    QTimeEdit* m_finEdit;
    QPushButton* m_cancelarButton;
    QPushButton* m_guardarButton;
    Spinner* m_guardarSpinner;
};
