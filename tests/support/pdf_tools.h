#pragma once

// Checking the PDF files the application writes with the tools a user has: pdftotext, pdfinfo
// and qpdf (poppler-utils and qpdf, installed by scripts/install-deps).

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace testsupport {

struct Tool {
    int exitCode = -1; // -1: did not finish within 30 s
    QString out;
};

inline Tool runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

// The text of the document (or of its page `page`, counted from 1), laid out as printed.
inline QString pdfText(const QString& path, int page = 0) {
    QStringList args{QStringLiteral("-layout")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
             << QString::number(page);
    return runTool(QStringLiteral("pdftotext"), args << path << QStringLiteral("-")).out;
}

// One entry of pdfinfo ("Pages", "Page size", "Title").
inline QString pdfInfo(const QString& path, const QString& key) {
    const QString out = runTool(QStringLiteral("pdfinfo"), {path}).out;
    const QRegularExpression re(QStringLiteral("^%1:\\s*(.*)$").arg(key),
                                QRegularExpression::MultilineOption);
    return re.match(out).captured(1).trimmed();
}

inline bool qpdfAccepts(const QString& path) {
    return runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).exitCode == 0;
}

} // namespace testsupport
