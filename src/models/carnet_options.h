#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The choices of the health-card form: their option lists (exact texts; "…" is U+2026) and the
// tolerant fitting of stored values to them, used when the form is filled from a local row, a
// cloud card or a card map.
namespace CarnetOptions {

// The choice that asks for a free text in its place.
inline const QString otra = QStringLiteral("Otra…");

const QStringList& sexo();
const QStringList& categoria();
const QStringList& programa();
// "SI", "No": the wide layout's "¿Discapacidad?" and the fitting of rows and cloud cards.
const QStringList& discapacidadWide();
// "Sí", "No": the standard layout's disability and donor questions, and the donor everywhere.
const QStringList& siNo();
const QStringList& tipoSangre();
const QStringList& unidadMedica();
const QStringList& usoSeguro();
// The kinds of disability the wide layout offers for the "tipo_discapacidad" text.
const QStringList& tiposDiscapacidad();

// The comparison form of a text: none gives ""; blanks trimmed at both ends; á é í ó ú Á É Í Ó
// Ú ñ Ñ without their marks (no other letter changes); with removeSpaces no U+0020 left inside;
// with forceUpperCompare in capitals.
QString normalize(const std::optional<QString>& value, bool removeSpaces, bool forceUpperCompare);

// The option of `allowed` that `value` stands for, as written in the list, or none: the first
// option with the same comparison form, else the yes/no/unknown fallbacks of the options the
// list holds ("SI", "SI.", "S" for "Sí" or "SI"; "NO", "N", "NO." for "No"; "DESCONOZCO",
// "DESCONOCIDO" for "Desconozco"), which compare in capitals.
std::optional<QString> pickAllowed(const std::optional<QString>& value, const QStringList& allowed,
                                   bool forceUpperCompare = false, bool removeSpaces = false);

// "Sí", "No" or none: the value lower-cased and trimmed, í and ó without their marks, must read
// "si" or "no".
std::optional<QString> normalizeDropdownValue(const std::optional<QString>& value);

} // namespace CarnetOptions
