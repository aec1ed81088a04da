// The health-card form's data: the row a save writes, the save itself with its
// checks, the local insert-or-update and upload, the clearing, and the prefill at opening.
#include "screens/form_screen.h"

#include "screens/form_conflict_picker.h"

#include "data/api_service.h"
#include "data/cache_service.h"
#include "data/card_merge.h"
#include "data/card_save.h"
#include "data/offline_manager.h"
#include "data/row_upload.h"
#include "data/sync_service.h"
#include "data/upload_session.h"
#include "data/db.h"
#include "data/sync_guard.h"
#include "models/carnet_options.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/json.h"
#include "ui/brand.h"
#include "ui/dialogs.h"
#include "ui/feedback.h"
#include "ui/snack_host.h"
#include "ui/text_controller.h"
#include "utils/error_text.h"

#include <exception>

namespace {
using namespace std::chrono_literals;

constexpr QRgb kSaveGreen = Brand::successGreen;
constexpr QRgb kSaveOrange = Material::orange700;

// A value of the backend or of a card map as text. Another kind than text (a number where a
// name is expected) is written out rather than refused, so one odd member does not stop the
// rest of the card from filling the form.
constexpr auto& textOf = Json::valueText;

std::optional<QString> optionalText(const OJson& card, const char* key) {
    const auto at = card.find(key);
    if (at == card.end() || at->is_null())
        return std::nullopt;
    return textOf(*at);
}

QString textMember(const OJson& card, const char* key) {
    return optionalText(card, key).value_or(QString());
}

QString truncated(const QString& text, int max) {
    return text.size() <= max ? text : text.left(max) + QStringLiteral("...");
}

// The dialog refusing a new card for a matrícula that already has one (`where` ends the first
// sentence: in the cloud or on this computer).
QCoro::Task<> duplicateDialog(QPointer<FormScreen> form, QString title, QString matricula,
                              QString where) {
    const QString q = QStringLiteral("\"");
    co_await messageDialog(
        form, title,
        QStringLiteral("La matrícula ") + q + matricula + q + where +
            QStringLiteral("\n\nAgrega notas desde ") + q + QStringLiteral("Nueva nota") + q +
            QStringLiteral(" o entra con el botón ") + q + QStringLiteral("Editar carnet") + q +
            QStringLiteral(" para modificar datos."),
        QStringLiteral("Entendido"));
}

} // namespace

// --- The row and the upload map --------------------------------------------------------------

HealthRecordsCompanion FormScreen::buildRow() const {
    auto otra = [&](const std::optional<QString>& choice, const QString& key) -> Value<QString> {
        if (choice && *choice == CarnetOptions::otra)
            return text(key);
        return Value<QString>(choice);
    };
    bool isNumber = false;
    const qint64 edad = text(QStringLiteral("edad")).toLongLong(&isNumber, 10);

    HealthRecordsCompanion optional;
    optional.timestamp = Clock::instance().now();
    optional.edad = isNumber ? Value<qint64>(edad) : Value<qint64>(std::nullopt);
    optional.sexo = Value<QString>(m_sexo);
    optional.categoria = otra(m_categoria, QStringLiteral("categoria_otra"));
    optional.programa = otra(m_programa, QStringLiteral("programa_otra"));
    optional.discapacidad = Value<QString>(m_discapacidad);
    optional.tipoDiscapacidad = text(QStringLiteral("tipo_discapacidad"));
    optional.alergias = text(QStringLiteral("alergias"));
    optional.tipoSangre = Value<QString>(m_tipoSangre);
    optional.enfermedadCronica = text(QStringLiteral("enfermedad"));
    optional.unidadMedica = otra(m_unidadMedica, QStringLiteral("unidad_otra"));
    optional.numeroAfiliacion = text(QStringLiteral("numero_afiliacion"));
    optional.usoSeguroUniversitario = otra(m_usoSeguroUniversitario, QStringLiteral("uso_otra"));
    optional.donante = Value<QString>(m_donante);
    optional.emergenciaTelefono = text(QStringLiteral("emergencia_tel"));
    optional.emergenciaContacto = text(QStringLiteral("emergencia_contacto"));
    optional.expedienteNotas = text(QStringLiteral("expediente_notas"));
    // The workspace finds a student by the matrícula and the name without blanks around them;
    // a card stored with a stray blank would not be found, nor be seen as a duplicate.
    return HealthRecordsCompanion::insert(text(QStringLiteral("matricula")).trimmed(),
                                          text(QStringLiteral("nombre")).trimmed(),
                                          text(QStringLiteral("correo")), std::move(optional));
}

// --- Save ------------------------------------------------------------------------------------

QCoro::Task<> FormScreen::save() {
    if (!validate())
        co_return;
    // A card changed on both sides goes up only once the clinician has picked every field.
    if (m_conflictCard && m_picks.size() < m_conflictFields.size()) {
        showSnack(this,
                  QStringLiteral("Elige qué valor conservar en cada campo que cambió en otro "
                                 "equipo"),
                  kSaveOrange, Mdi::alert, 4s);
        co_return;
    }
    QPointer<FormScreen> self(this);
    m_saving = true;
    refresh();
    struct ClearSaving {
        QPointer<FormScreen>& page;
        ~ClearSaving() {
            if (stillShown(page)) {
                page->m_saving = false;
                page->refresh();
            }
        }
    } clearSaving{self};

    bool complete = true;
    for (const QString& name : choiceNames())
        if (!*choiceRef(name))
            complete = false;
    if (m_discapacidad == QStringLiteral("SI") && text(QStringLiteral("tipo_discapacidad")).isEmpty())
        complete = false;
    if (!complete) {
        showSnack(this, QStringLiteral("Completa todos los campos obligatorios"), kSaveOrange,
                  Mdi::alert, 3s);
        co_return;
    }

    const QString trimmed = text(QStringLiteral("matricula")).trimmed();
    if (!m_lockMatricula) {
        // A card of this matrícula already on this computer, uploaded or not, is never
        // overwritten by a new card: its data would be lost without anyone choosing it.
        std::optional<HealthRecord> local;
        try {
            local = co_await getRecordByMatricula(trimmed);
        } catch (...) {
            // The save's own write reads the same rows and reports the failure.
            local.reset();
        }
        if (!stillShown(self))
            co_return;
        if (local) {
            co_await duplicateDialog(
                self, QStringLiteral("Matrícula existente en este equipo"), trimmed,
                QStringLiteral(" ya tiene un carnet guardado en este equipo."));
            co_return;
        }
        std::optional<CarnetData> existing;
        try {
            existing = co_await ApiService::getExpedienteByMatricula(trimmed);
        } catch (...) {
            existing.reset();
        }
        if (existing) {
            if (!stillShown(self))
                co_return;
            co_await duplicateDialog(self, QStringLiteral("Matrícula existente en la nube"),
                                     trimmed, QStringLiteral(" ya existe en el servidor."));
            co_return;
        }
        if (!stillShown(self))
            co_return;
    }

    try {
        co_await self->upsertRecord(self->buildRow());
    } catch (...) {
        // Nothing was uploaded without its local row; the user must know the card is not kept.
        const QString error = errorText(std::current_exception());
        Console::line(QStringLiteral("[SYNC] ❌ Error al guardar carnet localmente: ") + error);
        if (stillShown(self))
            showErr(self, QStringLiteral("No se pudo guardar el carnet en este equipo: ") +
                              truncated(userErrorText(error), 60));
        co_return;
    }
    if (!stillShown(self))
        co_return;
    if (!self->m_lockMatricula) {
        self->resetAll();
        const QString ready = QStringLiteral("Listo para capturar otro carnet");
        // A new bar would replace the save's outcome before it was read: the outcome stays the
        // message, and the form being ready again becomes its second line.
        SnackHost* host = SnackHost::of(self);
        if (host && host->current() && host->current()->detail.isEmpty()) {
            SnackBar outcome = *host->current();
            outcome.detail = ready;
            host->present(std::move(outcome));
        } else {
            showSnack(self, ready, kSaveGreen, Mdi::checkCircle, 2s);
        }
    }
}

QCoro::Task<std::optional<HealthRecord>> FormScreen::getRecordByMatricula(QString matricula) {
    return CardSave::byMatricula(db, std::move(matricula));
}

QCoro::Task<qint64> FormScreen::upsertRecord(HealthRecordsCompanion row) {
    QPointer<FormScreen> self(this);
    AppDatabase* database = db;
    const QString rowMatricula = row.matricula.value().value_or(QString());
    CardSave::Edit edit;
    edit.card = row;
    // A card typed anew is written whole; an edit writes what the clinician changed.
    edit.changed = m_lockMatricula ? changedMembers() : CardMerge::members();
    if (m_lockMatricula)
        edit.filledFrom = m_cloudCard;
    // The picks against the cloud's card the row keeps: it becomes the card's base.
    edit.resolved = m_conflictCard;

    // The local write: a failure here reaches the save, which tells the user.
    CardSave::Saved saved = co_await CardSave::write(database, std::move(edit));
    const qint64 id = saved.id;
    const std::optional<HealthRecord>& found = saved.before;
    std::optional<UploadClaim> claim = std::move(saved.claim);
    if (stillShown(self)) {
        // The card is stored here now: later saves write over it.
        self->m_cloudCard.reset();
        if (saved.resolved) {
            self->m_conflictCard.reset();
            self->m_conflictFields.clear();
            self->m_picks.clear();
            self->showConflictState();
        }
        self->keepFilled();
    }

    try {
        // A synchronisation run sending this row right now would make two uploads of it; the
        // row then stays pending and the next run sends what it holds.
        RowUploadOutcome upload;
        upload.kind = RowUploadOutcome::Kind::Claimed;
        if (claim && id != 0) {
            UploadSession session;
            upload = co_await RowUpload::card(database, session, id, std::move(claim));
        }
        const bool cloudOk = upload.kind == RowUploadOutcome::Kind::Sent ||
                             upload.kind == RowUploadOutcome::Kind::Changed;
        if (upload.kind == RowUploadOutcome::Kind::Changed)
            Console::line(QStringLiteral("[SYNC] ⚠️ Carnet ") + rowMatricula +
                          QStringLiteral(" cambió durante el envío: queda pendiente"));
        if (cloudOk) {
            // A row stored with a stray blank had its cache entries under that text.
            if (found && found->matricula != rowMatricula)
                co_await CacheService::invalidateCarnet(found->matricula);
            Console::line(QStringLiteral("[SYNC] Carnet guardado y sincronizado: ") +
                          rowMatricula);
        } else {
            Console::line(
                QStringLiteral("[SYNC] ℹ️ Carnet guardado localmente, pendiente de sincronización"));
        }
        if (stillShown(self)) {
            switch (upload.kind) {
            case RowUploadOutcome::Kind::Sent:
            case RowUploadOutcome::Kind::Changed:
            case RowUploadOutcome::Kind::Done:
            case RowUploadOutcome::Kind::Gone: {
                QString outcome = QStringLiteral("Carnet guardado y sincronizado con la nube");
                if (!upload.kept.isEmpty())
                    outcome += QLatin1Char('\n') + upload.kept;
                showOk(self, outcome);
                break;
            }
            case RowUploadOutcome::Kind::Claimed:
                // The run holding the row sends it now, with what was just written or, if
                // it had read the row before, at its next pass.
                showOk(self, QStringLiteral("Carnet guardado en este equipo\n(Se está enviando a "
                                            "la nube en la sincronización en curso)"));
                break;
            case RowUploadOutcome::Kind::Conflict:
                showSnack(self, QStringLiteral("Carnet guardado en este equipo\n") + upload.why,
                          kSaveOrange, Mdi::alert, 6s);
                break;
            case RowUploadOutcome::Kind::Refused:
                co_await self->tellPending(upload);
                break;
            }
        }
        // The form shows what the row holds when it holds more than the form: the cloud's
        // values a merge kept, or the fields a conflict asks the clinician to pick.
        if (stillShown(self) &&
            (!upload.keptFromCloud.isEmpty() || upload.kind == RowUploadOutcome::Kind::Conflict))
            co_await self->reloadFromRow(rowMatricula);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        Console::line(QStringLiteral("[SYNC] Error al sincronizar carnet ") + rowMatricula +
                      QStringLiteral(": ") + error);
        if (stillShown(self))
            showErr(self, withDetail(QStringLiteral("Carnet guardado en este equipo, pero no se "
                                                    "pudo enviar a la nube: se enviará en la "
                                                    "próxima sincronización."),
                                     truncated(userErrorText(error), 80)));
    }
    co_return id;
}

// A card that stays pending after its save: why, in the clinician's words, and whether a later
// synchronisation can send it (a refusal of its data will not go through by itself).
QCoro::Task<> FormScreen::tellPending(RowUploadOutcome upload) {
    QPointer<FormScreen> self(this);
    const QString why = upload.why;
    bool offline = why == ApiService::failureText(0, false, true);
    if (!offline && upload.noConnection) {
        try {
            offline = !co_await OfflineManager::hasInternetConnection();
        } catch (...) {
            offline = false;
        }
    }
    if (!stillShown(self))
        co_return;
    if (offline) {
        showOk(self, QStringLiteral("Carnet guardado localmente\n"
                                    "(Se sincronizará cuando haya internet)"));
        co_return;
    }
    // The cloud's card could not be read to compare it with: the reason is in `why`. The card
    // is not sent, so the bar has the pending look, not the success one.
    if (upload.cloudUnread) {
        showSnack(self, QStringLiteral("Carnet guardado localmente\n") + why, kSaveOrange,
                  Mdi::alert, 6s);
        co_return;
    }
    const QString head = QStringLiteral("Carnet guardado en este equipo, sin enviar a la nube\n");
    const int status = upload.status;
    const bool refusal = status >= 400 && status < 500 && status != 401 && status != 403 &&
                         status != 408 && status != 429;
    QString text;
    if (refusal)
        text = head + QStringLiteral("El servidor lo rechazó (respondió %1): revisa los datos del "
                                     "carnet; si se repite, avisa a soporte técnico.")
                          .arg(status);
    else if (status == 401 || status == 403 || why == ApiService::failureText(401))
        text = head + why;
    else
        text = head + why + QStringLiteral(": se enviará en la próxima sincronización.");
    showSnack(self, text, kSaveOrange, Mdi::alert, 6s);
}

// The form shows the card as the row now holds it: the cloud's values a merge kept, or the
// fields a conflict asks the clinician to pick. Only in edit mode: a new-card form was cleared.
QCoro::Task<> FormScreen::reloadFromRow(QString matricula) {
    QPointer<FormScreen> self(this);
    if (!m_lockMatricula)
        co_return;
    std::optional<HealthRecord> row;
    try {
        row = co_await getRecordByMatricula(matricula);
    } catch (...) {
        co_return;
    }
    if (!stillShown(self) || !row)
        co_return;
    self->fillFromRecord(*row);
    self->refresh();
    self->keepFilled();
}

QWidget* FormScreen::buildConflictPicker(QWidget* parent) {
    if (!m_conflictCard || m_conflictFields.isEmpty())
        return nullptr;
    QList<FormConflictPicker::Field> fields;
    for (const CardMerge::Field& f : CardMerge::fields()) {
        const QString member = QString::fromLatin1(f.member);
        if (!m_conflictFields.contains(member))
            continue;
        std::optional<bool> pick;
        if (m_picks.contains(member))
            pick = m_picks.value(member);
        fields.append({member, f.label, Json::memberText(m_conflictLocal, f.member),
                       Json::memberText(*m_conflictCard, f.member), pick});
    }
    auto* picker =
        new FormConflictPicker(text(QStringLiteral("matricula")).trimmed(), fields, parent);
    connect(picker, &FormConflictPicker::picked, this,
            [this](const QString& member, bool cloud) { applyPick(member, cloud); });
    return picker;
}

// The picked value goes into the form's field; the other fields keep what the form shows.
void FormScreen::applyPick(const QString& member, bool cloud) {
    if (!m_conflictCard)
        return;
    m_picks.insert(member, cloud);
    HealthRecord shown = CardMerge::applied(HealthRecord{}, buildRow());
    shown = CardMerge::applied(
        shown, CardMerge::fieldsFrom(cloud ? *m_conflictCard : m_conflictLocal, {member}));
    fillFields(shown);
    refresh();
}

// The picker comes and goes with the conflict: the layout is built again around it.
void FormScreen::showConflictState() {
    if (!m_built)
        return;
    m_built = false;
    rebuildLayout();
}

// --- Clearing --------------------------------------------------------------------------------

void FormScreen::resetAll() {
    m_invalid.clear();
    m_cloudCard.reset();
    const bool conflictShown = !m_conflictFields.isEmpty();
    m_conflictCard.reset();
    m_conflictFields.clear();
    m_picks.clear();
    if (conflictShown)
        showConflictState();
    for (const QString& name : choiceNames())
        choiceRef(name)->reset();
    m_lockMatricula = false;
    refresh();
    for (const QString& key : textKeys())
        controller(key)->clear();
    keepFilled();
}

QCoro::Task<> FormScreen::confirmAndReset() {
    QPointer<FormScreen> self(this);
    const bool yes = co_await confirmDialog(
        this, QStringLiteral("Limpiar formulario"),
        QStringLiteral("¿Desea limpiar TODOS los campos del carnet actual?"),
        QStringLiteral("Cancelar"), QStringLiteral("Sí, limpiar"));
    if (!yes || !stillShown(self))
        co_return;
    self->resetAll();
    showSnack(self, QStringLiteral("Formulario limpiado"), SnackTone::Neutral, 4s);
}

// --- Prefill ---------------------------------------------------------------------------------

QCoro::Task<> FormScreen::precargarCarnet(QString matricula) {
    QPointer<FormScreen> self(this);
    m_prefilling = true;
    struct Done {
        QPointer<FormScreen>& page;
        ~Done() {
            if (page) {
                page->m_prefilling = false;
                if (!page->m_readFailed)
                    page->m_readNotice.clear();
                page->keepFilled();
                page->refresh();
            }
        }
    } done{self};
    // The card this computer holds comes first: an edit not uploaded yet, or a conflict
    // waiting for the clinician, is what the form edits, whatever card the opener handed in.
    std::optional<HealthRecord> local;
    QString localFailure;
    try {
        local = co_await getRecordByMatricula(matricula);
    } catch (...) {
        localFailure = errorText(std::current_exception());
        Console::line(QStringLiteral("[DEBUG] Error al precargar carnet local: ") + localFailure);
    }
    if (!stillShown(self))
        co_return;
    if (!localFailure.isEmpty())
        self->setReadNotice(QStringLiteral("No se pudo leer el carnet guardado en este equipo: ") +
                                truncated(userErrorText(localFailure), 80),
                            true);
    const bool heldHere = local && (!local->synced || local->cloudConflict);
    if (heldHere) {
        self->fillFromRecord(*local);
        co_return;
    }
    if (self->existingData) {
        self->cargarDatosExistentes(*self->existingData);
        co_return;
    }
    if (local) {
        self->fillFromRecord(*local);
        co_return;
    }
    if (!localFailure.isEmpty())
        co_return;
    try {
        ReadOutcome read;
        const std::optional<CarnetData> cloud =
            co_await ApiService::getExpedienteByMatricula(matricula, &read);
        if (!stillShown(self))
            co_return;
        if (cloud) {
            self->fillFromCloud(*cloud);
        } else if (read.failed()) {
            // An empty form is not "no card": the clinician is told the cloud was not read.
            self->setReadNotice(QStringLiteral("No se pudo leer el carnet de la nube: ") +
                                    ApiService::readFailureText(read),
                                true);
        }
    } catch (...) {
        Console::line(QStringLiteral("[DEBUG] Error al precargar carnet de la nube: ") +
                      errorText(std::current_exception()));
    }
}

void FormScreen::fillFromRecord(const HealthRecord& r) {
    // The stored card is what the form edits, with the base it keeps.
    m_cloudCard.reset();
    // A card that changed on both sides waits for the clinician's pick of each field.
    const QStringList shown = m_conflictFields;
    m_conflictCard = CardMerge::storedObject(r.cloudConflict);
    m_conflictFields = m_conflictCard ? CardMerge::mergeRow(r, m_conflictCard).conflicts
                                      : QStringList();
    m_conflictLocal = SyncService::cardPayload(r);
    m_picks.clear();
    fillFields(r);
    if (shown != m_conflictFields || !m_conflictFields.isEmpty())
        showConflictState();
}

void FormScreen::fillFields(const HealthRecord& r) {
    using namespace CarnetOptions;
    auto set = [&](const char* key, const std::optional<QString>& v) {
        controller(QString::fromLatin1(key))->setText(v.value_or(QString()));
    };
    set("nombre", r.nombreCompleto);
    set("correo", r.correo);
    set("edad", r.edad ? std::optional<QString>(QString::number(*r.edad)) : std::nullopt);
    m_sexo = pickAllowed(r.sexo, sexo());
    m_categoria = pickAllowed(r.categoria, categoria());
    m_programa = pickAllowed(r.programa, programa());
    m_discapacidad = pickAllowed(r.discapacidad, discapacidadWide(), true);
    set("tipo_discapacidad", r.tipoDiscapacidad);
    set("alergias", r.alergias);
    m_tipoSangre = pickAllowed(r.tipoSangre, tipoSangre(), false, true);
    set("enfermedad", r.enfermedadCronica);
    m_unidadMedica = pickAllowed(r.unidadMedica, unidadMedica());
    set("numero_afiliacion", r.numeroAfiliacion);
    m_usoSeguroUniversitario = pickAllowed(r.usoSeguroUniversitario, usoSeguro());
    m_donante = pickAllowed(r.donante, siNo());
    set("emergencia_tel", r.emergenciaTelefono);
    set("emergencia_contacto", r.emergenciaContacto);
    set("expediente_notas", r.expedienteNotas);
}

void FormScreen::fillFromCloud(const CarnetData& card) {
    using namespace CarnetOptions;
    auto set = [&](const char* key, const char* member) {
        controller(QString::fromLatin1(key))->setText(textMember(card, member));
    };
    set("nombre", "nombreCompleto");
    set("correo", "correo");
    set("edad", "edad");
    m_sexo = pickAllowed(optionalText(card, "sexo"), sexo());
    m_categoria = pickAllowed(optionalText(card, "categoria"), categoria());
    m_programa = pickAllowed(optionalText(card, "programa"), programa());
    m_discapacidad = pickAllowed(optionalText(card, "discapacidad"), discapacidadWide(), true);
    set("tipo_discapacidad", "tipoDiscapacidad");
    set("alergias", "alergias");
    m_tipoSangre = pickAllowed(optionalText(card, "tipoSangre"), tipoSangre(), false, true);
    set("enfermedad", "enfermedadCronica");
    m_unidadMedica = pickAllowed(optionalText(card, "unidadMedica"), unidadMedica());
    set("numero_afiliacion", "numeroAfiliacion");
    m_usoSeguroUniversitario =
        pickAllowed(optionalText(card, "usoSeguroUniversitario"), usoSeguro());
    m_donante = pickAllowed(optionalText(card, "donante"), siNo());
    set("emergencia_tel", "emergenciaTelefono");
    set("emergencia_contacto", "emergenciaContacto");
    set("expediente_notas", "expedienteNotas");
    // The card is based on what the form showed: a save then merges with the cloud's card
    // as it is by then, and updates that card instead of creating a second one.
    m_cloudCard = card;
}

void FormScreen::cargarDatosExistentes(const CarnetData& data) {
    Console::line(QStringLiteral("[DEBUG] Cargando datos existentes: ") + Json::dump(data));
    Console::line(QStringLiteral("[DEBUG] ID del carnet: ") + textMember(data, "id"));
    auto set = [&](const char* key, const char* member) {
        controller(QString::fromLatin1(key))->setText(textMember(data, member));
    };
    set("matricula", "matricula");
    set("nombre", "nombreCompleto");
    set("correo", "correo");
    set("edad", "edad");
    set("alergias", "alergias");
    set("enfermedad", "enfermedadCronica");
    set("numero_afiliacion", "numeroAfiliacion");
    set("emergencia_tel", "emergenciaTelefono");
    set("emergencia_contacto", "emergenciaContacto");
    set("expediente_notas", "expedienteNotas");
    set("tipo_discapacidad", "tipoDiscapacidad");
    m_sexo = optionalText(data, "sexo");
    m_categoria = optionalText(data, "categoria");
    m_programa = optionalText(data, "programa");
    m_tipoSangre = optionalText(data, "tipoSangre");
    m_unidadMedica = optionalText(data, "unidadMedica");
    m_usoSeguroUniversitario = optionalText(data, "usoSeguroUniversitario");
    m_discapacidad = CarnetOptions::normalizeDropdownValue(optionalText(data, "discapacidad"));
    m_donante = CarnetOptions::normalizeDropdownValue(optionalText(data, "donante"));
    // The card map is a cloud card: what the form shows is based on it.
    m_cloudCard = data;
    Console::line(QStringLiteral("[DEBUG] Datos cargados - Nombre: ") +
                  text(QStringLiteral("nombre")) + QStringLiteral(", Edad: ") +
                  text(QStringLiteral("edad")));
    Console::line(QStringLiteral("[DEBUG] Dropdown values - Discapacidad: ") +
                  m_discapacidad.value_or(QStringLiteral("null")) + QStringLiteral(", Donante: ") +
                  m_donante.value_or(QStringLiteral("null")));
}

// --- What changed --------------------------------------------------------------------------

CarnetData FormScreen::formCard() const {
    return SyncService::cardPayload(CardMerge::applied(HealthRecord{}, buildRow()));
}

QStringList FormScreen::changedMembers() const {
    static const OJson kNone;
    const CarnetData now = formCard();
    const auto at = [](const CarnetData& card, const char* member) -> const OJson& {
        const auto it = card.find(member);
        return it == card.end() ? kNone : *it;
    };
    QStringList changed;
    for (const CardMerge::Field& f : CardMerge::fields())
        if (!CardMerge::sameValue(f.member, at(now, f.member), at(m_filledCard, f.member)))
            changed.append(QString::fromLatin1(f.member));
    return changed;
}

void FormScreen::keepFilled() {
    m_keptValues = valuesNow();
    m_filledCard = formCard();
}

void FormScreen::setReadNotice(const QString& text, bool failed) {
    m_readNotice = text;
    m_readFailed = failed;
    refresh();
}
