/*
 * Holds the fixed choices of a form and maps loosely written values back to them. Each list is a
 * function-local static, built on the first call and returned by reference, so callers share one
 * copy. pickAllowed() passes both the value and the options through normalize() before comparing
 * them, and returns the option's own spelling; normalizeDropdownValue() works alone and knows only
 * yes and no.
 */
#include "models/carnet_options.h"

namespace CarnetOptions {

const QStringList& sexo() {
    static const QStringList list{QStringLiteral("Femenino"), QStringLiteral("Masculino"),
                                  QStringLiteral("Otro"), QStringLiteral("Prefiero no decir")};
    return list;
}

const QStringList& categoria() {
    static const QStringList list{QStringLiteral("Administrativo e intendente"),
                                  QStringLiteral("Académico"), QStringLiteral("Alumno (a)"), otra};
    return list;
}

const QStringList& programa() {
    // "Odontologia" is written without its accent in the list the cards were stored with.
    static const QStringList list{QStringLiteral("Ciencias Ambientales"),
                                  QStringLiteral("Ciencias de la Educación"),
                                  QStringLiteral("Cultura Física y Deporte"),
                                  QStringLiteral("Economía"),
                                  QStringLiteral("Nutrición"),
                                  QStringLiteral("Maestría en Economía Social"),
                                  QStringLiteral("Odontologia"),
                                  QStringLiteral("Educación Nivel Básico"),
                                  QStringLiteral("Coordinación ZINTRA"),
                                  otra};
    return list;
}

// The yes text has no accent here, unlike in siNo(). pickAllowed() looks for the exact spelling in
// the list to decide which of the two it returns.
const QStringList& discapacidadWide() {
    static const QStringList list{QStringLiteral("SI"), QStringLiteral("No")};
    return list;
}

const QStringList& siNo() {
    static const QStringList list{QStringLiteral("Sí"), QStringLiteral("No")};
    return list;
}

// Each group has a blank before its sign, so "O+" is matched by pickAllowed() only with
// removeSpaces, which brings both sides to "O+".
const QStringList& tipoSangre() {
    static const QStringList list{
        QStringLiteral("O +"), QStringLiteral("O -"),  QStringLiteral("A +"),
        QStringLiteral("A -"), QStringLiteral("B +"),  QStringLiteral("B -"),
        QStringLiteral("AB +"), QStringLiteral("AB -"), QStringLiteral("Desconozco")};
    return list;
}

const QStringList& unidadMedica() {
    static const QStringList list{QStringLiteral("Clínica IMSS"), QStringLiteral("ISSSTE"),
                                  QStringLiteral("Ninguno"), otra};
    return list;
}

const QStringList& usoSeguro() {
    static const QStringList list{QStringLiteral("No"), QStringLiteral("Sí"), otra};
    return list;
}

const QStringList& tiposDiscapacidad() {
    static const QStringList list{
        QStringLiteral("Física o motriz"),
        QStringLiteral("Sensorial (Auditiva, visual...)"),
        QStringLiteral("Intelectual"),
        QStringLiteral("Psicosocial (transtornos que afectan el comportamiento e interacción "
                       "social)"),
        QStringLiteral("De lenguaje y comunicación"),
        QStringLiteral("Discapacidad Múltiple"),
        QStringLiteral("Ninguna")};
    return list;
}

QString normalize(const std::optional<QString>& value, bool removeSpaces, bool forceUpperCompare) {
    if (!value)
        return QString();
    // The two strings are paired by index and must keep the same length and order: "í" at index 2
    // is replaced by the "i" at index 2.
    static const QString marked = QStringLiteral("áéíóúÁÉÍÓÚñÑ");
    static const QString plain = QStringLiteral("aeiouAEIOUnN");
    QString t = value->trimmed();
    for (QChar& c : t) {
        const qsizetype at = marked.indexOf(c);
        if (at >= 0)
            c = plain.at(at);
    }
    if (removeSpaces)
        t.remove(QLatin1Char(' '));
    if (forceUpperCompare)
        t = t.toUpper();
    return t;
}

std::optional<QString> pickAllowed(const std::optional<QString>& value, const QStringList& allowed,
                                   bool forceUpperCompare, bool removeSpaces) {
    // The options below go through the same two flags; with different flags, equal texts would no
    // longer compare equal.
    const QString t = normalize(value, removeSpaces, forceUpperCompare);
    // No value, an empty one and one made only of blanks all end here.
    if (t.isEmpty())
        return std::nullopt;
    // With forceUpperCompare, " economia " and the option "Economía" both become "ECONOMIA", and
    // the accented option is returned.
    for (const QString& option : allowed)
        if (normalize(option, removeSpaces, forceUpperCompare) == t)
            return option;

    // Compares t as it stands, so "si." matches "SI." only if forceUpperCompare has put it in
    // capitals; without that flag it ends as none.
    auto is = [&](std::initializer_list<const char*> forms) {
        for (const char* form : forms)
            if (t == QLatin1String(form))
                return true;
        return false;
    };
    const QString si = QStringLiteral("Sí");
    if (allowed.contains(si) && is({"SI", "SI.", "S"}))
        return si;
    if (allowed.contains(QStringLiteral("SI")) && is({"SI", "SI.", "S"}))
        return QStringLiteral("SI");
    if (allowed.contains(QStringLiteral("No")) && is({"NO", "N", "NO."}))
        return QStringLiteral("No");
    if (allowed.contains(QStringLiteral("Desconozco")) && is({"DESCONOZCO", "DESCONOCIDO"}))
        return QStringLiteral("Desconozco");
    return std::nullopt;
}

std::optional<QString> normalizeDropdownValue(const std::optional<QString>& value) {
    if (!value || value->isEmpty())
        return std::nullopt;
    // Lower-casing comes before the replacements so that a capital Í is caught too: " SÍ " becomes
    // "sí", then "si", and gives "Sí". Punctuation is kept, so "si." gives none.
    QString t = value->toLower().trimmed();
    t.replace(QChar(0x00ED), QLatin1Char('i')); // í
    t.replace(QChar(0x00F3), QLatin1Char('o')); // ó
    if (t == QLatin1String("si"))
        return QStringLiteral("Sí");
    if (t == QLatin1String("no"))
        return QStringLiteral("No");
    return std::nullopt;
}

} // namespace CarnetOptions
