/*
 * Holds the fixed tables of roles and campuses and answers look-ups on them: which permissions a
 * role has, and which label belongs to a role or campus id. The tables are function-local statics,
 * built on first use and handed out by const reference, so callers may keep the references while
 * the program runs. The login list is joined from a leading block, fifty generated rows and a
 * trailing block, and the label table adds the older ids to that list. Labels are found through
 * hashes built once from these tables, while permission checks walk the role table.
 */
#include "data/auth_roles.h"

#include <QHash>
#include <type_traits>

namespace {
// Shared by the seven roles from "medico" to "servicios_estudiantiles", so a line added here
// widens all of them at once. Reading and writing are separate entries because the check compares
// whole strings: "notas:write" does not bring "notas:read" with it.
QStringList clinicalPermissions() {
    return {
        QStringLiteral("carnets:read"),     QStringLiteral("carnets:write"),
        QStringLiteral("notas:read"),       QStringLiteral("notas:write"),
        QStringLiteral("citas:read"),       QStringLiteral("citas:write"),
        QStringLiteral("promociones:read"), QStringLiteral("promociones:write"),
        QStringLiteral("vacunacion:read"),  QStringLiteral("vacunacion:write"),
    };
}

// The ten clinical entries plus "users:manage" and "audit:read", written out in full and not
// derived from clinicalPermissions(). A permission added there reaches admin only if it is added
// here too.
QStringList adminPermissions() {
    return {
        QStringLiteral("carnets:read"),     QStringLiteral("carnets:write"),
        QStringLiteral("notas:read"),       QStringLiteral("notas:write"),
        QStringLiteral("citas:read"),       QStringLiteral("citas:write"),
        QStringLiteral("users:manage"),     QStringLiteral("audit:read"),
        QStringLiteral("promociones:read"), QStringLiteral("promociones:write"),
        QStringLiteral("vacunacion:read"),  QStringLiteral("vacunacion:write"),
    };
}

// Ids must stay unique across all campus blocks, since the label index keeps one label per id. The
// two law faculties stay apart through their suffixes, "fac-derecho-mer" and "fac-derecho-pra".
const QList<CampusOption>& leadingCampuses() {
    static const QList<CampusOption> rows = {
        {QStringLiteral("zintra-varoca"), QStringLiteral("ZINTRA Varoca")},
        {QStringLiteral("zintra-quelmo"), QStringLiteral("ZINTRA Quelmo del Río")},
        {QStringLiteral("zintra-sirmal-viejo"), QStringLiteral("ZINTRA Sirmal el Viejo")},
        {QStringLiteral("zintra-ortivan"), QStringLiteral("ZINTRA Ortiván")},
        {QStringLiteral("zintra-brenca"), QStringLiteral("ZINTRA Brenca")},
        {QStringLiteral("zintra-lusarde"), QStringLiteral("ZINTRA Lusarde")},
        {QStringLiteral("clinica-merlanca"), QStringLiteral("Clínica Universitaria Merlanca")},
        {QStringLiteral("clinica-pradomar"), QStringLiteral("Clínica Universitaria Pradomar")},
        {QStringLiteral("clinica-fenzo"), QStringLiteral("Clínica Universitaria Fenzo")},
        {QStringLiteral("clinica-calvira"), QStringLiteral("Clínica Universitaria Calvira")},
        {QStringLiteral("fac-gobierno"),
         QStringLiteral("Facultad de Ciencias Políticas y Gobierno")},
        {QStringLiteral("fac-arquitectura"),
         QStringLiteral("Facultad de Arquitectura y Urbanismo")},
        {QStringLiteral("fac-quimico"), QStringLiteral("Facultad de Ciencias Químico Biológicas")},
        {QStringLiteral("fac-comunicacion"),
         QStringLiteral("Facultad de Ciencias de la Comunicación")},
        {QStringLiteral("fac-derecho-mer"), QStringLiteral("Facultad de Derecho (Merlanca)")},
        {QStringLiteral("fac-filosofia"), QStringLiteral("Facultad de Filosofía y Letras")},
        {QStringLiteral("fac-ingenieria"), QStringLiteral("Facultad de Ingeniería")},
        {QStringLiteral("fac-matematicas-centro"),
         QStringLiteral("Facultad de Matemáticas (Centro)")},
        {QStringLiteral("fac-contaduria"),
         QStringLiteral("Facultad de Contaduría y Administración")},
        {QStringLiteral("fac-derecho-pra"), QStringLiteral("Facultad de Derecho (Pradomar)")},
        {QStringLiteral("fac-ecologia"), QStringLiteral("Facultad de Ecología Marina")},
        {QStringLiteral("fac-economia"), QStringLiteral("Facultad de Economía")},
        {QStringLiteral("fac-enfermeria2"), QStringLiteral("Facultad de Enfermería 2")},
        {QStringLiteral("fac-matematicas-sur"), QStringLiteral("Facultad de Matemáticas (Sur)")},
        {QStringLiteral("fac-lenguas"), QStringLiteral("Facultad de Lenguas Extranjeras")},
        {QStringLiteral("fac-medicina"), QStringLiteral("Facultad de Medicina")},
        {QStringLiteral("fac-odontologia"), QStringLiteral("Facultad de Odontología")},
        {QStringLiteral("fac-turismo"), QStringLiteral("Facultad de Turismo")},
        {QStringLiteral("fac-agropecuarias"), QStringLiteral("Facultad de Ciencias Agropecuarias")},
        {QStringLiteral("fac-matematicas-norte"),
         QStringLiteral("Facultad de Matemáticas (Norte)")},
    };
    return rows;
}

// These eight rows follow "prep-50" in the login list: 30 leading, 50 generated and 8 trailing
// rows make the 88 options.
const QList<CampusOption>& trailingCampuses() {
    static const QList<CampusOption> rows = {
        {QStringLiteral("rectoria"), QStringLiteral("Rectoría")},
        {QStringLiteral("coord-sur"), QStringLiteral("Coordinación Regional Sur")},
        {QStringLiteral("coord-centro"), QStringLiteral("Coordinación Regional Centro")},
        {QStringLiteral("coord-norte"), QStringLiteral("Coordinación Regional Norte")},
        {QStringLiteral("coord-elvana"), QStringLiteral("Coordinación Regional Elvana")},
        {QStringLiteral("coord-torvena"), QStringLiteral("Coordinación Regional Torvena")},
        {QStringLiteral("coord-arquela"), QStringLiteral("Coordinación Regional Arquela")},
        {QStringLiteral("coord-sabren"), QStringLiteral("Coordinación Regional Sabrén")},
    };
    return rows;
}

// Older ids still found in user records; the login list does not offer them.
const QList<CampusOption>& extraCampusLabels() {
    // An id here must not repeat one from campusOptions(): these rows come later in
    // campusLabels(), so their label would replace the option's in the index. Sharing a label is
    // fine, as "brenca" and "zintra-brenca" do.
    static const QList<CampusOption> rows = {
        {QStringLiteral("brenca"), QStringLiteral("ZINTRA Brenca")},
        {QStringLiteral("pradomar"), QStringLiteral("Pradomar")},
        {QStringLiteral("merlanca"), QStringLiteral("Merlanca")},
        {QStringLiteral("sirmal"), QStringLiteral("Sirmal")},
        {QStringLiteral("fenzo"), QStringLiteral("Fenzo")},
        {QStringLiteral("nerivo"), QStringLiteral("Nerivo")},
    };
    return rows;
}

// QHash::insert replaces the value of an existing key, so the last row wins for a repeated id,
// whereas permissionsOf() takes the first. The hash loses the row order; ordered display has to
// use the lists.
template <typename T> QHash<QString, QString> labelIndex(const QList<T>& rows) {
    QHash<QString, QString> index;
    for (const T& row : rows) {
        // RoleEntry has its key in id, CampusOption in value. The choice must fall at compile
        // time: the discarded branch is not instantiated, while a plain if would try to compile
        // row.value for a RoleEntry and fail.
        if constexpr (std::is_same_v<T, RoleEntry>)
            index.insert(row.id, row.label);
        else
            index.insert(row.value, row.label);
    }
    return index;
}
} // namespace

const QList<RoleEntry>& AuthRoles::rolePermissions() {
    static const QList<RoleEntry> roles = {
        {QStringLiteral("admin"), adminPermissions(), QStringLiteral("Administrador")},
        {QStringLiteral("medico"), clinicalPermissions(), QStringLiteral("Médico")},
        {QStringLiteral("nutricion"), clinicalPermissions(), QStringLiteral("Nutrición")},
        {QStringLiteral("psicologia"), clinicalPermissions(), QStringLiteral("Psicología")},
        {QStringLiteral("odontologia"), clinicalPermissions(), QStringLiteral("Odontología")},
        {QStringLiteral("enfermeria"), clinicalPermissions(), QStringLiteral("Enfermería")},
        {QStringLiteral("recepcion"), clinicalPermissions(), QStringLiteral("Recepción")},
        {QStringLiteral("servicios_estudiantiles"), clinicalPermissions(),
         QStringLiteral("Servicios Estudiantiles")},
        {QStringLiteral("lectura"),
         {QStringLiteral("carnets:read")},
         QStringLiteral("Solo Lectura")},
    };
    return roles;
}

QStringList AuthRoles::permissionsOf(const QString& rol) {
    // QString equality is case-sensitive, so "admin" yields twelve entries and "Admin" none. The
    // list is returned by value, so a caller that changes it leaves the table alone.
    for (const RoleEntry& role : rolePermissions()) {
        if (role.id == rol)
            return role.permissions;
    }
    // An unknown or empty role gets no rights instead of a default set, which makes
    // roleHasPermission() answer false for every permission.
    return {};
}

bool AuthRoles::roleHasPermission(const QString& rol, const QString& permission) {
    // Compares whole entries, without wildcards or prefixes: "lectura" has "carnets:read", but
    // neither "carnets:write" nor "carnets".
    return permissionsOf(rol).contains(permission, Qt::CaseSensitive);
}

const QList<CampusOption>& AuthRoles::campusOptions() {
    static const QList<CampusOption> options = [] {
        // A copy of the leading rows, so the appends below leave the list in leadingCampuses() at
        // its 30 entries.
        QList<CampusOption> rows = leadingCampuses();
        // Both ends are included: n = 1 gives "prep-1" with "Preparatoria 1", n = 50 gives
        // "prep-50". The numbers are not zero-padded, so "prep-07" matches no row.
        for (int n = 1; n <= 50; ++n) {
            rows.append({QStringLiteral("prep-") + QString::number(n),
                         QStringLiteral("Preparatoria ") + QString::number(n)});
        }
        rows.append(trailingCampuses());
        return rows;
    }();
    return options;
}

QString AuthRoles::defaultCampus() {
    // Has to equal the value of a row in campusOptions(); it is the fifth leading row. Nothing
    // ties the two together, so a renamed id must be changed in both places.
    return QStringLiteral("zintra-brenca");
}

const QList<CampusOption>& AuthRoles::campusLabels() {
    // The + builds a new list, so the older ids appear here without entering the login list.
    static const QList<CampusOption> labels = campusOptions() + extraCampusLabels();
    return labels;
}

QString AuthRoles::formatRoleName(const QString& rol) {
    // Built on the first call and never refreshed, which suffices because the role table does not
    // change afterwards.
    static const QHash<QString, QString> index = labelIndex(rolePermissions());
    return index.value(rol, rol);
}

QString AuthRoles::formatCampusName(const QString& campus) {
    static const QHash<QString, QString> index = labelIndex(campusLabels());
    // The second argument is the fallback: "prep-7" gives "Preparatoria 7", the older "merlanca"
    // gives "Merlanca", and "prep-51" comes back as it is.
    return index.value(campus, campus);
}
