/*
 * Lays out the appointment form and turns its fields into one request to the backend. The
 * constructor fills in opening values and then wires the fields, so each change of day or time
 * reruns showEndDay, which asks endDate which day the end falls on. "Guardar" starts _saveCita:
 * validate must pass before buildCita packs the fields, because buildCita itself refuses nothing.
 * m_saving is shared by setSaving, _saveCita and discardQuestion; it stops a second request and
 * silences the discard question while one is running. After the reply the page is touched again
 * only if it is still shown.
 */
#include "screens/cita_form_screen.h"

#include "data/api_service.h"
#include "platform/clock.h"
#include "screens/notes/student_search.h"
#include "ui/app_bar.h"
#include "ui/accessibility.h"
#include "ui/brand.h"
#include "ui/feedback.h"
#include "ui/icons.h"
#include "ui/spinner.h"
#include "ui/velmor_widgets.h"
#include "ui/wheel_guard.h"
#include "utils/clinic_dates.h"
#include "utils/error_text.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionComboBox>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

namespace {
constexpr int kDaysAhead = 365;
// An end this many minutes or more before the start on the clock is on the next day.
constexpr int kMinutesBackAcrossMidnight = 12 * 60;

QLabel* citaIconLabel(Mdi::Glyph glyph, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Icons::pixmap(glyph, color, size));
    label->setFixedSize(size, size);
    return label;
}

// Opens the calendar of a date field as a click on its arrow would: QDateEdit offers no call
// for it.
void openCalendar(QDateEdit* edit) {
    // With its calendar the field is drawn as an editable combo box.
    QStyleOptionComboBox option;
    // initFrom copies the field's rectangle and state into the option. Without that rectangle the
    // style would have nothing to place the arrow in.
    option.initFrom(edit);
    option.editable = true;
    option.frame = true;
    option.subControls = QStyle::SC_All;
    const QRect arrow = edit->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxArrow, edit);
    // When the style reports no arrow, the press lands 8 pixels inside the right edge, halfway
    // down, where a drop-down arrow usually sits.
    const QPointF at = arrow.isValid() ? QPointF(arrow.center())
                                       : QPointF(edit->width() - 8, edit->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, edit->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the press before it returns, so an event on the stack is enough; posting
    // it would need one on the heap.
    QCoreApplication::sendEvent(edit, &press);
}
} // namespace

// The opening values are set before the fields are connected, so they trigger neither the rule
// that moves the end nor showEndDay. The matricula argument has been moved from by the time the
// body runs, so the body reads m_matricula.
CitaFormScreen::CitaFormScreen(QString matricula, AppDatabase* db, std::optional<QString> nombre,
                               QWidget* parent)
    : Page(parent), m_matricula(std::move(matricula)), db(db) {
    setAccessibleName(QStringLiteral("Agendar Cita"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* bar = new AppBar(this);
    bar->setBackgroundColor(Brand::color(Material::teal500));
    bar->setTitle(QStringLiteral("Agendar Cita"));
    bar->addHomeButton(db);
    page->addWidget(bar);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    // The student the appointment is for, named as the note composer names them.
    QLabel* studentLine =
        plainLabel(StudentSearch::studentLine({m_matricula, std::move(nombre)}), content);
    styleText(studentLine, 14, 600, Brand::color(Brand::navy));
    column->addWidget(studentLine);

    m_motivoCtrl = textField(QStringLiteral("Motivo de la cita *"), content);
    column->addWidget(m_motivoCtrl);
    m_motivoError = plainLabel(QString(), content);
    styleText(m_motivoError, 12, 400, Brand::color(Brand::errorRed));
    m_motivoError->hide();
    clearErrorWhenFilled(m_motivoCtrl, m_motivoError);
    column->addWidget(m_motivoError);
    m_departamentoCtrl = textField(QStringLiteral("Departamento (opcional)"), content);
    column->addWidget(m_departamentoCtrl);

    const QDate today = Clock::instance().now().date();
    m_fechaEdit = new QDateEdit(content);
    takeWheelOnlyWhenFocused(m_fechaEdit);
    exposeShownValue(m_fechaEdit);
    m_fechaEdit->setCalendarPopup(true);
    m_fechaEdit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    // Both ends of the range can be picked, and the field refuses dates outside it. The range is
    // fixed when the form opens: opened on 2025-03-10, it runs to 2026-03-10.
    m_fechaEdit->setDateRange(today, today.addDays(kDaysAhead));
    // Tomorrow: the present moment plus 24 hours, of which only the day counts.
    m_fechaEdit->setDate(Clock::instance().now().addSecs(24 * 3600).date());
    nameDateTimeEdit(m_fechaEdit, QStringLiteral("Fecha"));
    // QDateEdit has a calendar widget only while its calendar popup is on and its format shows a
    // date, so this line has to follow setCalendarPopup and must not run without it.
    m_fechaEdit->calendarWidget()->setAccessibleName(QStringLiteral("Calendario"));
    column->addWidget(pickerRow(Mdi::calendar, QStringLiteral("Fecha"), m_fechaEdit,
                                QStringLiteral("Cambiar fecha")));

    // Builds either time field the same way. Wrapping lets the arrows step from 23 to 00 hours,
    // which an appointment across midnight needs. The lambda captures by reference and is used
    // only inside this constructor.
    auto timeEdit = [&](QTime time, const QString& name) {
        auto* edit = new QTimeEdit(content);
        takeWheelOnlyWhenFocused(edit);
        exposeShownValue(edit);
        edit->setDisplayFormat(timeFormat());
        edit->setTime(time);
        edit->setWrapping(true);
        nameDateTimeEdit(edit, name);
        return edit;
    };
    m_inicioEdit = timeEdit(QTime(9, 0), QStringLiteral("Hora inicio"));
    m_finEdit = timeEdit(QTime(9, 30), QStringLiteral("Hora fin"));
    column->addWidget(pickerRow(Mdi::clock, QStringLiteral("Hora inicio"), m_inicioEdit,
                                QStringLiteral("Cambiar hora de inicio")));
    column->addWidget(pickerRow(Mdi::clock, QStringLiteral("Hora fin"), m_finEdit,
                                QStringLiteral("Cambiar hora de fin")));
    // The line that tells of an end on the next day and the error for refused times share this
    // place under the times. Both start hidden, and showEndDay and validate decide when they
    // appear.
    m_finDiaLabel = plainLabel(QString(), content);
    styleText(m_finDiaLabel, 12, 500, Brand::color(Brand::bodyText));
    m_finDiaLabel->hide();
    column->addWidget(m_finDiaLabel);
    m_horaError = plainLabel(QString(), content);
    styleText(m_horaError, 12, 400, Brand::color(Brand::errorRed));
    m_horaError->hide();
    column->addWidget(m_horaError);
    // The end follows every start the user picks; an end picked afterwards stays as chosen.
    connect(m_inicioEdit, &QTimeEdit::userTimeChanged, this,
            [this](QTime start) { m_finEdit->setTime(endFor(start)); });
    // Picking a start also changes the end, so showEndDay can run more than once for one pick. It
    // works everything out from the fields each time, so the last run, with both times in place,
    // settles what shows.
    for (QTimeEdit* edit : {m_inicioEdit, m_finEdit})
        connect(edit, &QTimeEdit::timeChanged, this, [this] { showEndDay(); });
    // The day matters too, because the label under the times names the date on which the
    // appointment ends.
    connect(m_fechaEdit, &QDateEdit::dateChanged, this, [this] { showEndDay(); });
    column->addStretch(1);
    page->addWidget(scrollArea(this, content), 1);

    // The buttons sit beside the scroll area, not inside it, so they stay in view however far the
    // form is scrolled.
    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(16, 8, 16, 16);
    row->setSpacing(12);
    m_cancelarButton = pushButton(QStringLiteral("Cancelar"), ButtonKind::Raised, 0, buttons);
    m_cancelarButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; "
                                                   "border: none; }")
                                        .arg(Brand::color(Material::grey500).name()));
    m_guardarButton = pushButton(QStringLiteral("Guardar"), ButtonKind::Raised, 0, buttons);
    m_guardarButton->setAccessibleName(QStringLiteral("Guardar"));
    m_guardarButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; }"
                       "QPushButton:disabled { background: %2; color: white; }")
            .arg(Brand::color(Material::teal500).name(),
                 Brand::withAlpha(Material::teal500, 0.6).name(QColor::HexArgb)));
    // A layout inside the button keeps the spinner centred. setSaving empties the button's text
    // while the spinner shows, so the two do not overlap.
    auto* inside = new QHBoxLayout(m_guardarButton);
    inside->setContentsMargins(0, 0, 0, 0);
    m_guardarSpinner = new Spinner(m_guardarButton, 20, 2, Qt::white);
    m_guardarSpinner->hide();
    inside->addWidget(m_guardarSpinner, 0, Qt::AlignCenter);
    for (QPushButton* b : {m_cancelarButton, m_guardarButton}) {
        b->setMinimumHeight(44);
        row->addWidget(b, 1);
    }
    page->addWidget(buttons);
    setSnackBarFloor(buttons);

    connect(m_cancelarButton, &QPushButton::clicked, this, [this] { finish(false); });
    // The returned task is not kept: a QCoro task starts at once and runs on by itself. Nobody
    // waits for it, so _saveCita has to catch its own errors.
    connect(m_guardarButton, &QPushButton::clicked, this, [this] { _saveCita(); });
}

// Builds one white card with icon, caption, editor and pencil button. The glyph comes in as an int
// and is cast back to Mdi::Glyph here. The card has no parent until the caller adds it to a
// layout, and from here on it owns the editor.
QWidget* CitaFormScreen::pickerRow(int glyph, const QString& title, QWidget* editor,
                                   const QString& editName) {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("pickerCard"));
    // The rule is bound to the object name because a stylesheet also reaches child widgets; a bare
    // QFrame rule would draw the border around the labels too, as QLabel is a QFrame.
    card->setStyleSheet(QStringLiteral("#pickerCard { background: white; border: 1px solid %1; "
                                       "border-radius: 12px; }")
                            .arg(Brand::color(Material::grey300).name()));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 8, 8, 8);
    row->setSpacing(16);
    const QColor iconColor = Brand::color(Material::teal500);
    row->addWidget(citaIconLabel(Mdi::Glyph(glyph), iconColor, 24, card), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* caption = plainLabel(title, card);
    styleText(caption, 16, 500, Brand::color(Brand::darkText));
    caption->setBuddy(editor);
    texts->addWidget(caption);
    // The inner layout is not attached to a widget yet and could not reparent the editor itself,
    // so the editor is moved from the form's content to the card by hand.
    editor->setParent(card);
    editor->setMinimumWidth(150);
    texts->addWidget(editor, 0, Qt::AlignLeft);
    row->addLayout(texts, 1);
    QToolButton* edit = iconButton(Mdi::pencil, editName, Brand::color(Brand::bodyText), 22, card);
    // The pencil focuses the editor in every row, but opens something only for a date; a time is
    // then typed or stepped. With the editor as context, the connection ends when the editor is
    // destroyed.
    connect(edit, &QToolButton::clicked, editor, [editor] {
        editor->setFocus(Qt::OtherFocusReason);
        if (auto* date = qobject_cast<QDateEdit*>(editor))
            openCalendar(date);
    });
    row->addWidget(edit, 0, Qt::AlignVCenter);
    return card;
}

QDate CitaFormScreen::fecha() const { return m_fechaEdit->date(); }
QTime CitaFormScreen::horaInicio() const { return m_inicioEdit->time(); }
QTime CitaFormScreen::horaFin() const { return m_finEdit->time(); }

std::optional<QDate> CitaFormScreen::fechaFin() const {
    return endDate(fecha(), horaInicio(), horaFin());
}

// Compares minutes since midnight, ignoring seconds. 23:45 to 00:15 is 1425 to 15, a step back of
// 1410, at least 720, so the end is on the next day. 10:00 to 09:00 steps back 60 and yields none,
// as do equal times. The limit itself counts: 12:00 to 00:00 steps back exactly 720 and is
// accepted as twelve hours, the longest appointment that can cross midnight.
std::optional<QDate> CitaFormScreen::endDate(QDate date, QTime start, QTime end) {
    const int from = 60 * start.hour() + start.minute();
    const int to = 60 * end.hour() + end.minute();
    if (to > from)
        return date;
    // 23:45 to 00:15 is half an hour across midnight; 10:00 to 09:00 is a slip of the
    // finger, not a 23-hour appointment.
    if (from - to >= kMinutesBackAcrossMidnight)
        return date.addDays(1);
    return std::nullopt;
}

// Refused times give no end day: the label is then hidden, and an error already on show stays.
// This method clears the error but does not raise it, so nobody is scolded halfway through
// changing both times.
void CitaFormScreen::showEndDay() {
    const std::optional<QDate> end = fechaFin();
    const bool nextDay = end && *end != fecha();
    setLabelText(m_finDiaLabel, nextDay ? QStringLiteral("Termina el día siguiente (") +
                                              ClinicDates::date(*end) +
                                              QLatin1Char(')')
                                        : QString());
    m_finDiaLabel->setVisible(nextDay);
    // A message shown by "Guardar" goes as soon as the times are put right.
    if (end && m_horaError->isVisible()) {
        setLabelText(m_horaError, QString());
        m_horaError->hide();
    }
}

QString CitaFormScreen::timeFormat() {
    return QStringLiteral("HH:mm");
}

// 23:45 is 1425 minutes; plus 30 makes 1455, which is hour 24 and minute 15. The remainder by 24
// turns that into 00:15, since QTime has no hour 24.
QTime CitaFormScreen::endFor(QTime start) {
    const int m = 60 * start.hour() + start.minute() + 30;
    return QTime((m / 60) % 24, m % 60);
}

// Rebuilding the time from hour and minute drops seconds, so the text ends in ":00.000Z". The date
// and time are read in the computer's time zone: six hours behind UTC, 09:00 on 2025-03-10 becomes
// "2025-03-10T15:00:00.000Z", and a late evening moves to the next date.
QString CitaFormScreen::utcText(QDate date, QTime time) {
    const QDateTime local(date, QTime(time.hour(), time.minute()), Qt::LocalTime);
    return local.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

CitaData CitaFormScreen::buildCita() const {
    CitaData cita = CitaData::object();
    cita["matricula"] = m_matricula.toStdString();
    cita["inicio"] = utcText(fecha(), horaInicio()).toStdString();
    // With refused times there is no end day and the start day stands in. _saveCita does not get
    // that far, since validate runs first, but other callers of this public method can.
    cita["fin"] = utcText(fechaFin().value_or(fecha()), horaFin()).toStdString();
    cita["motivo"] = m_motivoCtrl->text().trimmed().toStdString();
    // A blank department goes out as an empty string; the key is not left out.
    cita["departamento"] = m_departamentoCtrl->text().trimmed().toStdString();
    cita["estado"] = "programada";
    return cita;
}

std::optional<Page::DiscardQuestion> CitaFormScreen::discardQuestion() const {
    // A booking under way is sent whatever happens to the page.
    if (m_saving)
        return std::nullopt;
    // Only typed text counts as work to lose; a changed day or time alone lets the page go without
    // asking.
    if (m_motivoCtrl->text().trimmed().isEmpty() && m_departamentoCtrl->text().trimmed().isEmpty())
        return std::nullopt;
    return DiscardQuestion{QStringLiteral("¿Descartar la cita?"),
                           QStringLiteral("La cita que estás escribiendo no se ha guardado: el "
                                          "motivo y el departamento escritos se perderán.")};
}

// Both checks run on every call, so both messages can show together. The focus goes to the first
// problem from the top: the reason, or the end time when the reason is filled.
bool CitaFormScreen::validate() {
    const bool ok = !m_motivoCtrl->text().trimmed().isEmpty();
    setLabelText(m_motivoError, ok ? QString() : QStringLiteral("El motivo es obligatorio"));
    m_motivoError->setVisible(!ok);
    if (!ok)
        m_motivoCtrl->setFocus(Qt::OtherFocusReason);
    const bool timesOk = fechaFin().has_value();
    setLabelText(m_horaError, timesOk ? QString()
                                      : QStringLiteral("La hora de fin debe ser posterior a la "
                                                       "hora de inicio"));
    m_horaError->setVisible(!timesOk);
    if (ok && !timesOk)
        m_finEdit->setFocus(Qt::OtherFocusReason);
    return ok && timesOk;
}

void CitaFormScreen::setSaving(bool saving) {
    m_saving = saving;
    m_guardarButton->setEnabled(!saving);
    m_guardarButton->setText(saving ? QString() : QStringLiteral("Guardar"));
    m_guardarSpinner->setVisible(saving);
}

// The form stays editable while the request runs, but booked() reports the local copy that was
// sent, plus the id, not what the fields hold by then.
QCoro::Task<> CitaFormScreen::_saveCita() {
    if (m_saving || !validate())
        co_return;
    // The page can be destroyed while the request is awaited. self then turns null, and each use
    // of the page after the wait is behind stillShown(self).
    QPointer<CitaFormScreen> self(this);
    setSaving(true);
    try {
        CitaData cita = buildCita();
        QString why;
        const std::optional<OJson> created = co_await ApiService::createCita(cita, &why);
        if (created && stillShown(self)) {
            // The id is copied only from an object that has one that is not null. Any other reply
            // still counts as a booking, reported without an id.
            if (created->is_object() && created->contains("id") && !(*created)["id"].is_null())
                cita["id"] = (*created)["id"];
            // booked() goes out before finish(), so listeners have the appointment before the page
            // ends with true.
            emit self->booked(cita);
            self->setSaving(false);
            self->finish(true);
            co_return;
        }
        // Testing for a missing reply again matters: a booking that succeeded after the page went
        // must not be told as an error. The final trim removes the space left when there is no
        // advice to add.
        if (!created && stillShown(self))
            showSnack(self,
                      (QStringLiteral("Error al crear la cita: ") + why +
                       QStringLiteral(". La cita no se guardó. ") + ApiService::retryAdvice(why))
                          .trimmed(),
                      SnackTone::Error);
    } catch (...) {
        if (stillShown(self))
            showSnack(self,
                      QStringLiteral("Error al agendar cita: ") +
                          errorText(std::current_exception()),
                      SnackTone::Error);
    }
    // Reached after a refusal or an exception; success returned earlier. It frees the button for
    // another try with the text as typed.
    if (stillShown(self))
        self->setSaving(false);
}
