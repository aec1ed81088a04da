/*
 * Compares a student's card field by field in three forms, the local one, the cloud's and the base
 * both last agreed on, and decides which value each field keeps. The table in fields() drives it:
 * the comparison, the base, the row changes and the Spanish labels all walk that list. mergeRow()
 * turns a stored row into the inputs of merge(), whose Result carries the merged card, the next
 * base and the names of fields taken from the cloud or in conflict. fieldsFrom() and then
 * applied() bring chosen card members back into a row. The only state kept between calls is
 * constant tables.
 */
#include "data/card_merge.h"

#include "data/db_fields.h"
#include "data/db_tables.h"
#include "data/sync_service.h"

#include <utility>

namespace {

// A value as the merge compares it: none for a blank field (null or an empty text), a text
// as itself, anything else in its JSON form. The attachments list travels as a list or as
// the text of one: both forms of the same list compare equal.
std::optional<QString> cardMergeComparable(const char* member, const OJson& value) {
    if (value.is_null())
        return std::nullopt;
    if (value.is_string()) {
        const QString text = Json::qt(value.get<std::string>());
        if (text.trimmed().isEmpty())
            return std::nullopt;
        // Normalises a list held as text by parsing and dumping it, so that it meets the array
        // form dumped below; text that is no JSON array is compared as plain text.
        if (qstrcmp(member, "expedienteAdjuntos") == 0) {
            const std::optional<OJson> list = Json::parse(text);
            if (list && list->is_array())
                return list->empty() ? std::nullopt : std::optional<QString>(Json::dump(*list));
        }
        // Returned untrimmed: "A " and "A" differ, though a text of spaces alone counts as blank.
        // The number 20 and the text "20" compare equal, since the number dumps to the same
        // characters.
        return text;
    }
    if (value.is_array() && value.empty())
        return std::nullopt;
    return Json::dump(value);
}

// The reference points into `card` or to the shared null, so it must not outlive the card. An
// absent member and an explicit null look alike here; where that matters, callers ask contains().
const OJson& cardMergeMember(const OJson& card, const char* member) {
    static const OJson kNull;
    if (!card.is_object())
        return kNull;
    const auto it = card.find(member);
    return it == card.end() ? kNull : *it;
}

// The value of a column from a card member.
void cardMergeAssign(Value<QString>& to, const Column& column, const OJson& value) {
    // A column that can't hold null takes an empty text instead.
    if (value.is_null())
        to = column.nullable() ? Value<QString>(std::nullopt) : Value<QString>(QString());
    else
        to = Json::valueText(value);
}
void cardMergeAssign(Value<qint64>& to, const Column&, const OJson& value) {
    if (value.is_number_integer())
        to = value.get<qint64>();
    else if (value.is_string()) {
        // " 21 " gives 21; a text that is no whole number gives null, as does a fractional JSON
        // number.
        bool ok = false;
        const qint64 number = Json::qt(value.get<std::string>()).trimmed().toLongLong(&ok);
        to = ok ? Value<qint64>(number) : Value<qint64>(std::nullopt);
    } else {
        to = Value<qint64>(std::nullopt);
    }
}
// Lets fieldsFrom() compile for columns of other types; it leaves such a field unset.
template <typename T> void cardMergeAssign(Value<T>&, const Column&, const OJson&) {}

// A null is skipped here because the row's field can't hold one; the overload for optional fields
// below clears the field instead. In both, an absent value leaves the row as it was.
template <typename T> void cardMergeApply(T& to, const Value<T>& from) {
    if (from.present() && from.value())
        to = *from.value();
}
template <typename T> void cardMergeApply(std::optional<T>& to, const Value<T>& from) {
    if (from.present())
        to = from.value();
}

// Pairs the two ties by position, so both must list the same columns in the same order. `to` holds
// references, so the writes land in `row`.
template <std::size_t... I>
void cardMergeApplyAll(HealthRecord& row, const HealthRecordsCompanion& changes,
                       std::index_sequence<I...>) {
    auto to = HealthRecord::tie(row);
    const auto from = HealthRecordsCompanion::tie(changes);
    (cardMergeApply(std::get<I>(to), std::get<I>(from)), ...);
}

} // namespace

namespace CardMerge {

const QList<Field>& fields() {
    static const QList<Field> list = [] {
        const HealthRecordsTable& t = Tables::healthRecords();
        return QList<Field>{
            {"nombreCompleto", QStringLiteral("nombre completo"), &t.nombreCompleto},
            {"correo", QStringLiteral("correo"), &t.correo},
            {"edad", QStringLiteral("edad"), &t.edad},
            {"sexo", QStringLiteral("sexo"), &t.sexo},
            {"categoria", QStringLiteral("categoría"), &t.categoria},
            {"programa", QStringLiteral("programa"), &t.programa},
            {"discapacidad", QStringLiteral("discapacidad"), &t.discapacidad},
            {"tipoDiscapacidad", QStringLiteral("tipo de discapacidad"), &t.tipoDiscapacidad},
            {"alergias", QStringLiteral("alergias"), &t.alergias},
            {"tipoSangre", QStringLiteral("tipo de sangre"), &t.tipoSangre},
            {"enfermedadCronica", QStringLiteral("enfermedad crónica"), &t.enfermedadCronica},
            {"unidadMedica", QStringLiteral("unidad médica"), &t.unidadMedica},
            {"numeroAfiliacion", QStringLiteral("número de afiliación"), &t.numeroAfiliacion},
            {"usoSeguroUniversitario", QStringLiteral("uso del seguro universitario"),
             &t.usoSeguroUniversitario},
            {"donante", QStringLiteral("donante"), &t.donante},
            {"emergenciaTelefono", QStringLiteral("teléfono de emergencia"),
             &t.emergenciaTelefono},
            {"emergenciaContacto", QStringLiteral("contacto de emergencia"),
             &t.emergenciaContacto},
            {"expedienteNotas", QStringLiteral("notas del expediente"), &t.expedienteNotas},
            {"expedienteAdjuntos", QStringLiteral("adjuntos del expediente"),
             &t.expedienteAdjuntos},
        };
    }();
    return list;
}

const QStringList& members() {
    static const QStringList list = [] {
        QStringList all;
        for (const Field& f : fields())
            all.append(QString::fromLatin1(f.member));
        return all;
    }();
    return list;
}

bool sameValue(const char* member, const OJson& a, const OJson& b) {
    return cardMergeComparable(member, a) == cardMergeComparable(member, b);
}

// With a base age of 20: local 21 and cloud 20 keeps 21; local 20 and cloud 21 takes 21 and lists
// "edad" in keptFromCloud; local 21 and cloud 22 is a conflict.
Result merge(const CarnetData& local, const std::optional<OJson>& base,
             const std::optional<CarnetData>& cloud) {
    Result result;
    result.card = local;
    result.card.erase("id");
    if (!cloud) {
        result.kind = Result::Kind::Create;
        // Blank fields are recorded as null too, so a later merge finds every field known.
        for (const Field& f : fields())
            result.base[f.member] = cardMergeMember(local, f.member);
        return result;
    }
    result.kind = Result::Kind::Update;
    const OJson& id = cardMergeMember(*cloud, "id");
    if (!id.is_null())
        result.cloudId = Json::valueText(id);
    const OJson oldBase = base && base->is_object() ? *base : OJson::object();
    for (const Field& f : fields()) {
        const OJson& here = cardMergeMember(local, f.member);
        const OJson& there = cardMergeMember(*cloud, f.member);
        // A field missing from the base counts as changed on both sides, so any difference in it
        // becomes a conflict rather than a silent overwrite.
        const bool known = oldBase.contains(f.member);
        const OJson& was = cardMergeMember(oldBase, f.member);
        result.base[f.member] = there;
        if (sameValue(f.member, here, there))
            continue;
        const bool changedHere = !known || !sameValue(f.member, here, was);
        const bool changedThere = !known || !sameValue(f.member, there, was);
        if (changedHere && changedThere) {
            // The card keeps the local value, and the base must not advance to the cloud's:
            // otherwise the next merge would see a change on this side alone and settle the
            // conflict unasked.
            result.conflicts.append(QString::fromLatin1(f.member));
            if (known)
                result.base[f.member] = was;
            else
                result.base.erase(f.member);
        } else if (changedThere) {
            result.card[f.member] = there;
            result.keptFromCloud.append(QString::fromLatin1(f.member));
        }
        // Changed only here: this computer's value goes up.
    }
    if (result.cloudId)
        result.base["id"] = Json::std(*result.cloudId);
    // One conflict marks the whole result, though the other fields in `card` are already merged.
    if (!result.conflicts.isEmpty())
        result.kind = Result::Kind::Conflict;
    return result;
}

// A row whose cloudBase is null or unreadable merges without a base, so each field that differs
// from the cloud's is a conflict.
Result mergeRow(const HealthRecord& row, const std::optional<CarnetData>& cloud) {
    return merge(SyncService::cardPayload(row), storedObject(row.cloudBase), cloud);
}

OJson baseOf(const CarnetData& card) {
    OJson base = OJson::object();
    if (!card.is_object())
        return base;
    for (const Field& f : fields()) {
        // An absent member stays out and so remains unknown to merge(), whereas a null one is
        // recorded as known to be blank.
        if (card.contains(f.member))
            base[f.member] = card.at(f.member);
    }
    const OJson& id = cardMergeMember(card, "id");
    if (!id.is_null())
        base["id"] = id;
    return base;
}

std::optional<OJson> storedObject(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    std::optional<OJson> object = Json::parse(*text);
    if (!object || !object->is_object())
        return std::nullopt;
    return object;
}

// Members not listed stay unset, so applied() leaves their columns alone. A listed member the card
// lacks is written as null, or as empty text where the column requires one.
HealthRecordsCompanion fieldsFrom(const CarnetData& card, const QStringList& members) {
    HealthRecordsCompanion changes;
    for (const Field& f : fields()) {
        if (!members.contains(QLatin1String(f.member)))
            continue;
        const OJson& value = cardMergeMember(card, f.member);
        dbfields::forEachIndexed(HealthRecordsCompanion::tie(changes), [&](int i, auto& field) {
            // Relies on each column's index() being its position in the companion's tie.
            if (i == f.column->index())
                cardMergeAssign(field, *f.column, value);
        });
    }
    return changes;
}

HealthRecord applied(HealthRecord row, const HealthRecordsCompanion& changes) {
    cardMergeApplyAll(row, changes,
                      std::make_index_sequence<dbfields::fieldCount<HealthRecord>()>());
    return row;
}

// Words come in the order of fields(), not of `members`; unknown names are dropped.
QString labels(const QStringList& members) {
    QStringList words;
    for (const Field& f : fields()) {
        if (members.contains(QLatin1String(f.member)))
            words.append(f.label);
    }
    return words.join(QStringLiteral(", "));
}

// An empty list still gives the sentence, ending at its colon.
QString keptText(const QStringList& members) {
    return QStringLiteral("Se conservaron cambios hechos en otro equipo: ") + labels(members);
}

QString conflictText(const QString& matricula) {
    return QStringLiteral("El carnet de %1 cambió en otro equipo: elige qué valor conservar")
        .arg(matricula);
}

QString unreadText(const QString& failure) {
    return QStringLiteral("No se pudo leer el carnet de la nube para compararlo antes de "
                          "enviarlo: queda pendiente (%1)")
        .arg(failure);
}

} // namespace CardMerge
