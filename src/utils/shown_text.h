#pragma once

#include <QString>

// Text that comes from outside (a server's answer, a pasted link) as the program shows it.
namespace ShownText {

// Whether `text` holds a mark that reverses or isolates the direction of the text after it
// (U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069, U+061C): shown as it is, "Build 2"
// after a right-to-left override reads "2 dliuB", and an address can read as another.
bool hasDirectionMarks(const QString& text);
// `text` without those marks.
QString withoutDirectionMarks(QString text);

} // namespace ShownText
