#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The tools the tests read the files the user gets with: pdftotext, pdfinfo, qpdf, and the
// list of files a test left under a folder.
namespace testsupport {

struct ToolRun {
    int exitCode = -1; // -1: did not start or did not end within 30 s
    QString out;       // standard output, UTF-8
};
ToolRun runTool(const QString& program, const QStringList& args);

// The text of the document (only page `page` when above 0), laid out as printed
// (pdftotext -layout), with ligatures such as "fi" read back as their letters.
QString pdfText(const QString& path, int page = 0);
// The value pdfinfo gives for `key` ("Pages", "Page size", "Title"), trimmed.
QString pdfInfo(const QString& path, const QString& key);
bool qpdfAccepts(const QString& path);
// The words of the document that run into its margin of `margin` points or past its page, as
// pdftotext -bbox places them ("word x=604.1-612.0 on page 1"); empty when none does.
QStringList wordsOutsideMargins(const QString& path, double margin);

// Every file below `folder`, at any depth.
QStringList filesUnder(const QString& folder);

// The whole content of the file; empty when it cannot be read.
QByteArray fileBytes(const QString& path);

// Makes the file one this process may read but not write: its write permissions off and, for
// root (whom permissions do not stop), the file system's immutable flag on. False when that
// cannot be done here. makeWritable() undoes both.
bool makeReadOnly(const QString& path);
void makeWritable(const QString& path);

} // namespace testsupport
