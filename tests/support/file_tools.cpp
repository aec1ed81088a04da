#include "support/file_tools.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace testsupport {

ToolRun runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

QString pdfText(const QString& path, int page) {
    QStringList args{QStringLiteral("-layout")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
             << QString::number(page);
    args << path << QStringLiteral("-");
    // The writer's font sets "fi" as a ligature; compatibility normalisation reads it back.
    return runTool(QStringLiteral("pdftotext"), args).out.normalized(QString::NormalizationForm_KC);
}

QString pdfInfo(const QString& path, const QString& key) {
    const QString out = runTool(QStringLiteral("pdfinfo"), {path}).out;
    const QRegularExpression re(QStringLiteral("^%1:\\s*(.*)$").arg(QRegularExpression::escape(key)),
                                QRegularExpression::MultilineOption);
    return re.match(out).captured(1).trimmed();
}

bool qpdfAccepts(const QString& path) {
    return runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).exitCode == 0;
}

QStringList filesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace testsupport
