#pragma once

#include <QString>

// A student's name as a person reads it: two spellings are the same name when they differ only
// in letter case, accents, or the blanks between and around the words ("ánxel  BÓREA" and
// "Ánxel Bórea"). The ñ stays a letter of its own ("Peña" is not "Pena"). same() compares whole
// names: "Tavio" is not "Tavio Runel" (a search that finds by part of a name compares the
// folded forms itself).
namespace PersonName {
// The form two names are compared in.
QString folded(const QString& name);
bool same(const QString& a, const QString& b);
// The name with its blanks tidied (one between words, none around), nothing else changed.
QString tidied(const QString& name);
} // namespace PersonName
