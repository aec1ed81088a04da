/*
 * Five free coroutines do the work of a diagnostic run, and the page's own methods only sequence
 * and display them. Each action either returns the text of a success or throws, and addStep()
 * turns both into a flag and a message on the step's card. The upload and the marking share one
 * heap object, which carries the accepted card and its claim from one step to the next. The
 * synchronisation trace is the other shared state: the run clears it at its start, and a refusal
 * and the report are read from it afterwards. Whatever changes the steps or the run flags calls
 * render(), which rebuilds the cards and the bottom panel from them.
 */
#include "screens/sync_diagnostic_screen.h"

#include "data/api_service.h"
#include "data/auth_service.h"
#include "data/card_merge.h"
#include "data/db.h"
#include "data/row_upload.h"
#include "data/sync_guard.h"
#include "data/sync_service.h"
#include "data/upload_session.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/json.h"
#include "screens/maintenance/maintenance_widgets.h"
#include "ui/flow_layout.h"
#include "ui/app_bar.h"
#include "ui/brand.h"
#include "ui/feedback.h"
#include "ui/spinner.h"
#include "ui/velmor_widgets.h"
#include "utils/app_exception.h"
#include "utils/error_text.h"
#include "utils/sync_logger.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

namespace {
using namespace std::chrono_literals;
using Maintenance::iconLabel;

// Waited between showing a step and starting its action, so even a check that ends at once is seen
// as running first.
constexpr auto kStepPause = 300ms;

// Chosen by explainRefusal() for a 401 in the trace; it is tested before the other statuses.
const QString kExpiredToken = QStringLiteral(
    "❌ TOKEN EXPIRADO\n\nTu sesión ha caducado. Para resolver:\n1. Cierra esta ventana\n2. Cierra "
    "sesión en la app\n3. Vuelve a iniciar sesión\n4. Intenta sincronizar nuevamente\n\nLos "
    "carnets están guardados localmente y se sincronizarán después de renovar la sesión.");
// The text for a 422: it can only list usual causes, since explainRefusal() looks for the status
// and does not parse the server's answer.
const QString kValidation = QStringLiteral(
    "❌ ERROR DE VALIDACIÓN (HTTP 422)\n\nEl servidor rechazó los datos. Causas comunes:\n  • "
    "Matrícula duplicada\n  • Campos requeridos vacíos\n  • Formato de datos inválido\n\nRevisa "
    "los logs copiados para ver el detalle exacto.");
const QString kBadData = QStringLiteral(
    "❌ DATOS INVÁLIDOS (HTTP 400)\n\nLos datos enviados no cumplen con el formato esperado.\n"
    "Revisa los logs copiados para más detalles.");
// The fallback when the trace holds none of the statuses tested for: a trace with "Status HTTP:
// 500", for example, matches no branch and ends here.
const QString kGeneralStep = QStringLiteral(
    "Sincronización falló. Pulsa «Copiar» o «Guardar» para obtener el registro del envío y "
    "compártelo con soporte técnico; en él se ve:\n  - Status "
    "HTTP (200, 400, 422, 500, etc.)\n  - Response Body del servidor\nErrores comunes:\n  • 400: "
    "Datos mal formateados\n  • 422: Validación fallida (ej: matrícula duplicada)\n  • 401/403: "
    "Token expirado\n  • 500: Error interno del servidor");

// --- The steps' actions. Free coroutines with parameters by value: they hold nothing of the
// page, so they may run on after it has closed.

QCoro::Task<QString> checkAuthentication() {
    // A missing token and an empty one are treated alike, as no session on this computer.
    const std::optional<QString> token = co_await AuthService::getToken();
    if (!token || token->isEmpty())
        throw AppException(QStringLiteral("No hay una sesión iniciada en este equipo: cierra "
                                          "sesión y vuelve a iniciarla con conexión a internet."));
    // The prefix marks a session opened without a connection. It is tested before any request is
    // made, so the user reads the real reason and not a refusal from the server.
    if (token->startsWith(QStringLiteral("offline_")))
        throw AppException(QStringLiteral("La sesión se inició sin conexión y el servidor no la "
                                          "acepta: cuando haya internet, cierra sesión y vuelve "
                                          "a iniciarla."));
    // The token itself is never shown nor used further here.
    co_await ApiService::testConnection();
    co_return QStringLiteral("Token válido");
}

// The check can fail in two ways, by an exception or by a plain false. Both end in the same
// message below; only the exception adds a detail to it.
QCoro::Task<QString> checkServer() {
    std::optional<QString> failure;
    bool answered = false;
    try {
        answered = co_await ApiService::testConnection();
    } catch (...) {
        // Kept as text and not thrown on from here, so that the single throw below serves both
        // ways of failing.
        failure = errorText(std::current_exception());
    }
    if (!answered)
        throw AppException(withDetail(QStringLiteral("El servidor no responde: revisa la "
                                                     "conexión a internet y pulsa «Reintentar»."),
                                      failure.value_or(QString())));
    co_return QStringLiteral("Servidor accesible");
}

// Tests the payload that cardPayload() builds, under the names it is sent with, and not the
// record's fields. The record is the one the page was opened with, while uploadCard() reads the
// row again, so passing here says nothing about a later edit.
QCoro::Task<QString> validateCard(HealthRecord record) {
    const CarnetData card = SyncService::cardPayload(record);
    // Null and "" count as empty; a string of blanks such as " " does not, because nothing is
    // trimmed. The type is tested before the value is read as a string, since reading another JSON
    // type that way would throw.
    const auto empty = [&card](const char* key) {
        const OJson& v = card[key];
        return v.is_null() || (v.is_string() && v.get<std::string>().empty());
    };
    if (empty("matricula"))
        throw AppException(QStringLiteral("El carnet no tiene matrícula: corrígelo en el "
                                          "formulario del carnet y guárdalo de nuevo."));
    if (empty("nombreCompleto"))
        throw AppException(QStringLiteral("El carnet no tiene nombre completo: corrígelo en el "
                                          "formulario del carnet y guárdalo de nuevo."));
    co_return QStringLiteral("Datos válidos: ") + record.matricula + QStringLiteral(" - ") +
        record.nombreCompleto;
}

// The upload of one run, from its step to the mark's: the card as the backend accepted it,
// with its upload claim, held from before the row is read until it has been marked (or the
// run ends).
struct DiagnosticUpload {
    // Filled by uploadCard() and emptied by markSynced(), or by the run itself when the upload
    // step failed. Emptying it lets go of the claim, so it must stay filled through the pause
    // between the two steps.
    std::optional<RowUpload::AcceptedCard> accepted;
    // Tells markSynced() to report success without writing: in that case there is no accepted card
    // to hand to it.
    bool alreadyUploaded = false; // the card was uploaded (and marked) before this run
};

// Returns a text when the card was accepted or had been uploaded before, and throws for every
// other outcome, which makes the step fail. What the next step needs goes into the attempt,
// because the returned text is only for display.
QCoro::Task<QString> uploadCard(AppDatabase* db, qint64 id,
                                std::shared_ptr<DiagnosticUpload> attempt) {
    // The same guard as every synchronisation run: a run under way may be sending this very
    // card, and two uploads of it would both be accepted.
    std::optional<SyncGuard> guard = SyncGuard::tryAcquire();
    // The guard is a local of this coroutine, so it is released when the step ends, before the
    // card is marked. From then on the claim inside the attempt is what still protects the card.
    if (!guard)
        throw AppException(QStringLiteral("Ya hay una sincronización en curso: espera a que "
                                          "termine y pulsa «Reintentar»."));
    Console::line(QStringLiteral("🔍 [DIAGNÓSTICO] Iniciando sincronización..."));
    // Claimed like every other upload, read as the row holds it now (the form may have saved
    // the card again since this screen opened) and merged with the cloud's card.
    UploadSession session;
    // The session is handed over by reference and the outcome is read further down, so both stay
    // locals here until the end of the step.
    RowUpload::CardAttempt sent = co_await RowUpload::sendCard(db, session, id);
    if (sent.accepted) {
        // Moved out of this frame together with its claim; left in the local result, the claim
        // would end with this step and the mark would have nothing to work on.
        attempt->accepted.emplace(std::move(*sent.accepted));
        QString done = QStringLiteral("Carnet sincronizado exitosamente");
        // Read from the attempt, since the local result has just been moved from. The extra line
        // appears only when the merge kept some values of the cloud's card.
        if (!attempt->accepted->keptFromCloud.isEmpty())
            done += QLatin1Char('\n') + CardMerge::keptText(attempt->accepted->keptFromCloud);
        co_return done;
    }
    const RowUploadOutcome& outcome = sent.outcome;
    // Each kind has its own case and there is no default, so a compiler that warns about enum
    // switches can point at a kind added later. The cases that leave the switch are explained by
    // the texts and the trace below.
    switch (outcome.kind) {
    case RowUploadOutcome::Kind::Claimed:
        throw AppException(QStringLiteral("El carnet se está enviando desde otra pantalla"));
    case RowUploadOutcome::Kind::Gone:
        throw AppException(QStringLiteral("El carnet ya no está en la base de datos local"));
    // Not an error: the step succeeds and the flag makes the following one succeed as well,
    // without a second upload.
    case RowUploadOutcome::Kind::Done:
        attempt->alreadyUploaded = true;
        co_return QStringLiteral("El carnet ya estaba sincronizado");
    case RowUploadOutcome::Kind::Changed:
        throw AppException(RowUpload::changedText());
    // The reason is the first half of a sentence, completed here with the place where the conflict
    // can be solved.
    case RowUploadOutcome::Kind::Conflict:
        throw AppException(outcome.why + QStringLiteral(" en el formulario del carnet."));
    case RowUploadOutcome::Kind::Sent:
    case RowUploadOutcome::Kind::Refused:
        break;
    }
    // No answer at all (to the read of the cloud's card or to the upload): the trace holds no
    // status to explain, the reason is the connection.
    const QString unreachable = ApiService::failureText(0, true);
    // The outcome gives its reason as text, so a lost connection is recognised by building the
    // same two texts again and comparing. These must keep coming from the same functions as the
    // outcome's own, or the comparison would stop matching and the user would get a general
    // explanation.
    if (outcome.why == unreachable || outcome.why == CardMerge::unreadText(unreachable))
        throw AppException(QStringLiteral("No se pudo conectar con el servidor: revisa la "
                                          "conexión a internet y pulsa «Reintentar». El carnet "
                                          "sigue guardado en este equipo."));
    // The cloud's card could not be read for a reason other than the connection, which was sorted
    // out just above. The outcome's own reason is shown, as the trace is only consulted for the
    // upload.
    if (outcome.cloudUnread)
        throw AppException(outcome.why);
    // The run cleared the trace when it started, so a status logged before that, by an earlier
    // attempt for example, does not choose the explanation.
    throw AppException(SyncDiagnosticScreen::explainRefusal(SyncLogger::getAllLogs()));
}

// Marked only if the row still holds what was sent: a card saved again meanwhile stays
// pending, so its new values go up at the next synchronisation. The claim goes with the mark.
QCoro::Task<QString> markSynced(AppDatabase* db, std::shared_ptr<DiagnosticUpload> attempt) {
    // Must come before the test for an accepted card: an already uploaded card leaves that empty
    // too and would be reported as changed.
    if (attempt->alreadyUploaded)
        co_return QStringLiteral("Registro marcado como sincronizado");
    if (!attempt->accepted)
        throw AppException(RowUpload::changedText());
    // Moving the value out leaves the optional engaged, so it is reset explicitly. From here the
    // card and its claim belong to this step alone and then pass to markCard().
    RowUpload::AcceptedCard accepted = std::move(*attempt->accepted);
    attempt->accepted.reset();
    // After the try block exactly one of the two is set: the outcome when markCard() returned, the
    // text when it threw. That is why the outcome can be dereferenced once the failure has been
    // ruled out.
    std::optional<RowUploadOutcome> marked;
    std::optional<QString> failure;
    try {
        marked = co_await RowUpload::markCard(db, std::move(accepted));
    } catch (...) {
        failure = userErrorText(std::current_exception());
    }
    // Worded apart from an upload error, because here the server already has the card and only the
    // local mark is missing.
    if (failure)
        throw AppException(withDetail(QStringLiteral("El servidor recibió el carnet, pero no se "
                                                     "pudo marcar como enviado en este equipo: "
                                                     "se enviará otra vez en la próxima "
                                                     "sincronización."),
                                      *failure));
    // For the mark, Sent means the row was marked; any other kind leaves it pending.
    if (marked->kind != RowUploadOutcome::Kind::Sent)
        throw AppException(QStringLiteral("El carnet cambió durante el envío: queda pendiente "
                                          "para la próxima sincronización"));
    co_return QStringLiteral("Registro marcado como sincronizado");
}
} // namespace

// Builds the fixed frame once: bar, header, scrolling list, a slot for the bottom panel and the
// progress bar. Later changes go only through render(), into the two layouts and the bar kept as
// members.
SyncDiagnosticScreen::SyncDiagnosticScreen(AppDatabase* db, HealthRecord record, QWidget* parent)
    : Page(parent), db(db), m_record(std::move(record)) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* bar = new AppBar(this);
    bar->setBackgroundColor(Brand::color(Brand::navy));
    bar->setTitle(QStringLiteral("Diagnóstico de Sincronización"));
    page->addWidget(bar);

    // Header: the card as handed over; it does not change during or after a run.
    auto* header = new QFrame(this);
    // The style below is bound to this name. A bare QFrame selector would reach the labels inside
    // as well, since QLabel derives from QFrame.
    header->setObjectName(QStringLiteral("diagnosticHeader"));
    const QColor tint = Brand::withAlpha(Brand::navy, 0.08);
    // The alpha is written as a fraction in fixed notation with three decimals, the colour parts
    // as whole numbers from 0 to 255.
    header->setStyleSheet(QStringLiteral("QFrame#diagnosticHeader { background: rgba(%1, %2, %3, "
                                         "%4); border: none; }")
                              .arg(tint.red())
                              .arg(tint.green())
                              .arg(tint.blue())
                              .arg(tint.alphaF(), 0, 'f', 3));
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 16, 16, 16);
    headerColumn->setSpacing(4);
    headerColumn->addWidget(
        textLabel(m_record.nombreCompleto, 20, 700, Brand::color(Brand::darkText), header));
    headerColumn->addWidget(textLabel(QStringLiteral("Matrícula: ") + m_record.matricula, 14, 400,
                                      QColor::fromRgba(Material::grey700), header));
    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    const QColor statusColor =
        QColor::fromRgba(m_record.synced ? Material::green500 : Material::orange500);
    status->addWidget(
        iconLabel(m_record.synced ? Mdi::checkCircle : Mdi::clock, statusColor, 16, header));
    status->addWidget(textLabel(m_record.synced ? QStringLiteral("Sincronizado")
                                                : QStringLiteral("Pendiente de sincronización"),
                                13, 500, statusColor, header),
                      1);
    headerColumn->addLayout(status);
    page->addWidget(header);

    QScrollArea* scroll = scrollArea(this);
    auto* list = new QWidget(scroll);
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(16, 16, 16, 16);
    listColumn->setSpacing(0);
    // The cards get a layout of their own so that render() can empty it without removing the
    // stretch that follows, which keeps the cards at the top.
    m_stepsLayout = new QVBoxLayout;
    m_stepsLayout->setSpacing(8);
    listColumn->addLayout(m_stepsLayout);
    listColumn->addStretch(1);
    scroll->setWidget(list);
    page->addWidget(scroll, 1);

    m_panelLayout = new QVBoxLayout;
    m_panelLayout->setContentsMargins(0, 0, 0, 0);
    page->addLayout(m_panelLayout);

    m_progress = new QProgressBar(this);
    // Equal limits of zero make Qt show a busy bar without a percentage; how long a step takes is
    // not known.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    m_progress->setAccessibleName(QStringLiteral("Diagnóstico en curso"));
    page->addWidget(m_progress);

    // Needs the layouts and the progress bar set above. With no run started it draws no card and
    // hides the bar.
    render();
    // Started from the event loop, once whoever created the page has pushed it.
    QMetaObject::invokeMethod(
        this, [this] { runDiagnostics(); }, Qt::QueuedConnection);
}

QString SyncDiagnosticScreen::explainRefusal(const QString& trace) {
    // The first match wins: a trace holding both a 401 and a 422 is explained as an expired
    // session, since renewing it comes before any correction of the data.
    if (trace.contains(QStringLiteral("Status HTTP: 401")) ||
        trace.contains(QStringLiteral("ERROR 401")))
        return kExpiredToken;
    if (trace.contains(QStringLiteral("Status HTTP: 422")))
        return kValidation;
    if (trace.contains(QStringLiteral("Status HTTP: 400")))
        return kBadData;
    return kGeneralStep;
}

// --- A run ------------------------------------------------------------------------------------

QCoro::Task<> SyncDiagnosticScreen::runDiagnostics() {
    // The page can be destroyed at any co_await below. After the first one its members are reached
    // only through this pointer, once stillShown() has confirmed it.
    QPointer<SyncDiagnosticScreen> self(this);
    // Everything the run needs after its first pause, in its own frame.
    AppDatabase* database = db;
    const HealthRecord record = m_record;

    // A retry starts from an empty list. Clearing the completed flag as well makes render() take
    // away the bottom panel, and with it the button that started the retry.
    m_steps.clear();
    m_isRunning = true;
    m_isComplete = false;
    m_hasErrors = false;
    render();

    SyncLogger::clear();
    SyncLogger::log(QStringLiteral("=== DIAGNÓSTICO INICIADO ==="));
    SyncLogger::log(QStringLiteral("Carnet: ") + record.matricula + QStringLiteral(" - ") +
                    record.nombreCompleto);

    // The actions are named locals, not lambdas written inside the co_await expressions: g++ 12
    // destroys the captures of a lambda temporary in a co_await expression twice.
    StepAction authenticate = [] { return checkAuthentication(); };
    // The lambdas are not coroutines themselves; they call one and pass it copies of what they
    // captured, so the running action does not depend on the lambda's captures.
    StepAction reachServer = [] { return checkServer(); };
    StepAction validate = [record] { return validateCard(record); };
    // Shared and not owned by either step: both actions hold it, and so does this frame, which can
    // drop the claim after a failed upload.
    auto attempt = std::make_shared<DiagnosticUpload>();
    StepAction upload = [database, record, attempt] {
        return uploadCard(database, record.id, attempt);
    };
    StepAction mark = [database, attempt] { return markSynced(database, attempt); };

    // The results of the three checks are not used: a failed one does not stop the run, so a
    // single run can show several errors. Only marking depends on the step before it.
    co_await addStep(self, QStringLiteral("Verificando autenticación"), std::move(authenticate));
    co_await addStep(self, QStringLiteral("Probando conexión al servidor"), std::move(reachServer));
    co_await addStep(self, QStringLiteral("Validando datos del carnet"), std::move(validate));
    const bool uploaded =
        co_await addStep(self, QStringLiteral("Sincronizando con el servidor"), std::move(upload));
    // Lets go of any claim at once instead of when the run's frame ends, so the card is free for
    // another upload.
    if (!uploaded)
        attempt->accepted.reset();
    // An upload the backend accepted is marked even when the page has closed meanwhile.
    if (uploaded)
        co_await addStep(self, QStringLiteral("Actualizando base de datos local"), std::move(mark),
                         true);

    if (!stillShown(self))
        co_return;
    self->m_isRunning = false;
    self->m_isComplete = true;
    // Computed once the last step has ended; it decides which of the two bottom panels render()
    // builds.
    self->m_hasErrors = std::any_of(self->m_steps.cbegin(), self->m_steps.cend(),
                                    [](const DiagnosticStep& s) { return !s.success; });
    self->render();
}

// Static, so that it has no hidden page pointer to outlive: the page comes in as a QPointer and
// the action is kept in this coroutine's own frame. No exception of the action leaves it; the
// caller sees only true or false.
QCoro::Task<bool> SyncDiagnosticScreen::addStep(QPointer<SyncDiagnosticScreen> self, QString title,
                                                StepAction action, bool runWhenClosed) {
    // The step's place in the list, or -1 when the page is already gone and there is no card to
    // complete.
    const int index = stillShown(self) ? self->appendStep(title) : -1;
    co_await Clock::instance().sleep(kStepPause);
    // Asked again because the page may have closed during the pause.
    if (!stillShown(self) && !runWhenClosed)
        co_return false;

    bool success = false;
    QString message;
    try {
        message = co_await action();
        // Reached only when the action returned without throwing, so every kind of error leaves
        // the flag false.
        success = true;
    } catch (const AppException& e) {
        // The step's own words: what failed and what to do, without the type of the error.
        message = e.message();
    } catch (...) {
        message = userErrorText(std::current_exception());
    }
    // The index still fits after the wait: a run only appends steps, and the list is cleared only
    // by a new run, which "Reintentar" refuses while one is under way.
    if (stillShown(self) && index >= 0)
        self->completeStep(index, success, message);
    co_return success;
}

// Returns the index completeStep() needs later: the third step makes the list three long and gets
// 2.
int SyncDiagnosticScreen::appendStep(const QString& title) {
    m_steps.append(DiagnosticStep(title));
    render();
    return int(m_steps.size()) - 1;
}

// Turns the running card into its result. An index outside the list is ignored.
void SyncDiagnosticScreen::completeStep(int index, bool success, const QString& message) {
    if (index < 0 || index >= m_steps.size())
        return;
    m_steps[index].complete(success, message);
    render();
}

// --- Report, copy and save --------------------------------------------------------------------

QString SyncDiagnosticScreen::buildReport() const {
    // Put together from the steps as they stand at the time of the call, followed by the whole
    // trace, so that the text alone is enough for support.
    QString report;
    const auto line = [&report](const QString& s) { report += s + QLatin1Char('\n'); };
    line(QStringLiteral("=== DIAGNÓSTICO DE SINCRONIZACIÓN ==="));
    line(QStringLiteral("Carnet: ") + m_record.matricula + QStringLiteral(" - ") +
         m_record.nombreCompleto);
    // Date-times here carry milliseconds only, so the microsecond digits never apply.
    line(QStringLiteral("Fecha: ") +
         Clock::instance().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    line(QString());
    for (int i = 0; i < m_steps.size(); ++i) {
        const DiagnosticStep& step = m_steps[i];
        // Numbered from 1 like the cards on the screen: index 0 gives "1. Verificando
        // autenticación".
        line(QString::number(i + 1) + QStringLiteral(". ") + step.title);
        line(QStringLiteral("   Estado: ") +
             (step.success ? QStringLiteral("✓ ÉXITO") : QStringLiteral("✗ ERROR")));
        if (step.message)
            line(QStringLiteral("   Mensaje: ") + *step.message);
        line(QString());
    }
    line(QString());
    line(QStringLiteral("=== LOGS DETALLADOS ==="));
    line(SyncLogger::getAllLogs());
    return report;
}

void SyncDiagnosticScreen::copyLogsToClipboard() {
    QGuiApplication::clipboard()->setText(buildReport());
    showSnack(this, QStringLiteral("Logs copiados al portapapeles"));
}

QCoro::Task<> SyncDiagnosticScreen::saveLogsToFile() {
    QPointer<SyncDiagnosticScreen> self(this);
    // Nothing is passed in, so the step list that buildReport() writes is not handed to the file;
    // that goes only to the clipboard. An empty result means the file could not be saved.
    const std::optional<QString> path = co_await SyncLogger::saveToFile();
    if (!stillShown(self))
        co_return;
    if (path)
        showSnack(self, QStringLiteral("Log guardado en:\n") + *path, SnackTone::Neutral, 5s);
    else
        showSnack(self, QStringLiteral("Error al guardar el log"), SnackTone::Error, 4s);
}

// --- Page -------------------------------------------------------------------------------------

void SyncDiagnosticScreen::render() {
    // All cards are rebuilt at each change instead of being updated in place, so no widget of a
    // card may be kept elsewhere.
    clearLayout(m_stepsLayout);
    for (int i = 0; i < m_steps.size(); ++i)
        m_stepsLayout->addWidget(buildStepCard(m_steps[i], i + 1));

    if (m_panel) {
        m_panelLayout->removeWidget(m_panel);
        // Deleted later and not at once, because a retry gets here from the click of a button
        // inside this very panel.
        m_panel->deleteLater();
        m_panel = nullptr;
    }
    // The panel exists only between the end of a run and the next one, so its buttons cannot be
    // pressed during the steps.
    if (m_isComplete) {
        m_panel = buildBottomPanel();
        m_panelLayout->addWidget(m_panel);
    }
    m_progress->setVisible(m_isRunning);
}

QWidget* SyncDiagnosticScreen::buildStepCard(const DiagnosticStep& step, int number) {
    QWidget* card = Maintenance::card(this);
    card->setObjectName(QStringLiteral("stepCard"));
    card->setAccessibleName(step.title);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    // Running is tested first: until the step has ended, its success flag says nothing yet.
    const QRgb color = step.isRunning ? Material::blue500
                       : step.success ? Material::green500
                                      : Material::red500;
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* badge = new QFrame(card);
    badge->setObjectName(QStringLiteral("stepBadge"));
    // With a side of 32 the radius of 16 in the style below makes the square a circle.
    badge->setFixedSize(32, 32);
    const QColor tint = Brand::withAlpha(color, 0.15);
    badge->setStyleSheet(QStringLiteral("QFrame#stepBadge { background: rgba(%1, %2, %3, %4);"
                                        " border: none; border-radius: 16px; }")
                             .arg(tint.red())
                             .arg(tint.green())
                             .arg(tint.blue())
                             .arg(tint.alphaF(), 0, 'f', 3));
    auto* badgeLayout = new QVBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    if (step.isRunning)
        badgeLayout->addWidget(new Spinner(badge, 16, 2, QColor::fromRgba(Material::blue500)), 0,
                               Qt::AlignCenter);
    else
        badgeLayout->addWidget(iconLabel(step.success ? Mdi::check : Mdi::alertCircle,
                                         QColor::fromRgba(color), 18, badge),
                               0, Qt::AlignCenter);
    row->addWidget(badge);
    row->addWidget(textLabel(QString::number(number) + QStringLiteral(". ") + step.title, 15, 700,
                             Brand::color(Brand::darkText), card),
                   1);
    column->addLayout(row);

    // A step without a message gets no box, so its card is just the title row.
    if (step.message) {
        auto* box = new QFrame(card);
        box->setObjectName(QStringLiteral("stepMessage"));
        box->setStyleSheet(
            QStringLiteral("QFrame#stepMessage { background: %1; border: none;"
                           " border-radius: 8px; }")
                .arg(step.success ? Brand::hex(Material::green50) : QStringLiteral("#FFEBEE")));
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(12, 8, 12, 8);
        QLabel* message =
            textLabel(*step.message, 13, 400,
                      QColor::fromRgba(step.success ? Material::green900 : Material::red900), box);
        // Lets the user select and copy one error without taking the whole report.
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        boxLayout->addWidget(message);
        column->addWidget(box);
    }
    return card;
}

QWidget* SyncDiagnosticScreen::buildBottomPanel() {
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("diagnosticPanel"));
    panel->setStyleSheet(QStringLiteral("QFrame#diagnosticPanel { background: white;"
                                        " border-top: 1px solid %1; }")
                             .arg(Brand::hex(Material::grey300)));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    if (m_hasErrors) {
        // Counts the steps that were shown: when the upload fails, marking is never added, so a
        // failed server check and a failed upload give 2 out of four cards.
        const auto failed = std::count_if(m_steps.cbegin(), m_steps.cend(),
                                          [](const DiagnosticStep& s) { return !s.success; });
        column->addWidget(textLabel(QStringLiteral("⚠️ Se encontraron ") +
                                        QString::number(failed) + QStringLiteral(" error(es)"),
                                    15, 700, QColor::fromRgba(Material::red500), panel));
        // Side by side while they fit, wrapping in a narrow window.
        auto* buttons = new FlowLayout(nullptr, 8, 8);
        QPushButton* retry = Maintenance::filledButton(QStringLiteral("Reintentar"),
                                                       QColor::fromRgba(Material::orange500),
                                                       Mdi::refresh, Qt::white, panel);
        QPushButton* copy =
            pushButton(QStringLiteral("Copiar"), ButtonKind::Outlined, Mdi::contentCopy, panel);
        QPushButton* save =
            pushButton(QStringLiteral("Guardar"), ButtonKind::Outlined, Mdi::contentSave, panel);
        for (QPushButton* b : {retry, copy, save})
            buttons->addWidget(b);
        // The flag is tested again so that a second click cannot start a parallel run over the
        // same list. The returned task is dropped here, which does not stop it: a QCoro coroutine
        // starts at once and runs on by itself.
        connect(retry, &QPushButton::clicked, this, [this] {
            if (!m_isRunning)
                runDiagnostics();
        });
        connect(copy, &QPushButton::clicked, this, &SyncDiagnosticScreen::copyLogsToClipboard);
        connect(save, &QPushButton::clicked, this, [this] { saveLogsToFile(); });
        column->addLayout(buttons);
    } else {
        column->addWidget(
            iconLabel(Mdi::checkCircle, QColor::fromRgba(Material::green500), 56, panel), 0,
            Qt::AlignHCenter);
        QLabel* done = textLabel(QStringLiteral("✅ Sincronización completada"), 16, 700,
                                 QColor::fromRgba(Material::green500), panel);
        done->setAlignment(Qt::AlignCenter);
        column->addWidget(done);
        QPushButton* close = Maintenance::filledButton(
            QStringLiteral("Cerrar"), QColor::fromRgba(Material::green500), 0, Qt::white, panel);
        close->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Offered only in the panel without errors, so a result of true tells the opener that the
        // card was uploaded and marked.
        connect(close, &QPushButton::clicked, this, [this] { finish(true); });
        column->addWidget(close);
    }
    return panel;
}
