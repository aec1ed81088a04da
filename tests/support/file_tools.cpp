/*
 * Runs command-line PDF tools and turns their output into values a test can compare, and also
 * lists, reads and write-protects files. The PDF helpers go through runTool, which blocks the
 * calling thread until the program ends. When a tool cannot run, its output is empty: pdfText and
 * pdfInfo pass that on as empty text, while wordsOutsideMargins reports it as an entry.
 * makeReadOnly and makeWritable are a pair and share setImmutable for root.
 */
#include "support/file_tools.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace testsupport {

ToolRun runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // A program that cannot start ends up here just as one that overruns does.
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

QString pdfText(const QString& path, int page) {
    QStringList args{QStringLiteral("-layout")};
    // Both ends of the range are set, so page 3 gives -f 3 -l 3; page 0 passes neither and the
    // whole document is read.
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
             << QString::number(page);
    args << path << QStringLiteral("-");
    // The writer's font sets "fi" as a ligature; compatibility normalisation reads it back.
    return runTool(QStringLiteral("pdftotext"), args).out.normalized(QString::NormalizationForm_KC);
}

QStringList wordsOutsideMargins(const QString& path, double margin) {
    const QString boxes = runTool(QStringLiteral("pdftotext"), {"-bbox", path, "-"}).out;
    // One pattern matches both elements, so they come in document order and each word is measured
    // against the page before it. Groups 1 and 2 are filled for a page, 3 to 7 for a word.
    static const QRegularExpression item(QStringLiteral(
        "<page width=\"([\\d.]+)\" height=\"([\\d.]+)\">|<word xMin=\"([-\\d.]+)\" "
        "yMin=\"([-\\d.]+)\" xMax=\"([-\\d.]+)\" yMax=\"([-\\d.]+)\">([^<]*)</word>"));
    QStringList outside;
    double width = 0;
    double height = 0;
    int page = 0;
    // pdftotext rounds to a thousandth and a glyph's box may reach a little past its advance.
    constexpr double slack = 1;
    for (auto it = item.globalMatch(boxes); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!m.captured(1).isEmpty()) {
            width = m.captured(1).toDouble();
            height = m.captured(2).toDouble();
            ++page;
            continue;
        }
        const double x0 = m.captured(3).toDouble();
        const double y0 = m.captured(4).toDouble();
        const double x1 = m.captured(5).toDouble();
        const double y1 = m.captured(6).toDouble();
        // On a page 612 wide with a margin of 36, a word may end at 577; one ending at 577.5 is
        // listed.
        if (x0 < margin - slack || y0 < margin - slack || x1 > width - margin + slack ||
            y1 > height - margin + slack)
            outside << QStringLiteral("%1 x=%2-%3 on page %4")
                           .arg(m.captured(7))
                           .arg(x0)
                           .arg(x1)
                           .arg(page);
    }
    // An empty list means that the words fit, so a failed run must not return one.
    if (page == 0)
        outside << QStringLiteral("no page read from ") + path;
    return outside;
}

QString pdfInfo(const QString& path, const QString& key) {
    const QString out = runTool(QStringLiteral("pdfinfo"), {path}).out;
    // The multiline option lets ^ and $ match at each line of the output, not just at its ends.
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

namespace {
// Turns the file system's immutable flag of the file on or off.
bool setImmutable(const QString& path, bool on) {
    // An immutable file cannot be opened for writing, so clearing the flag depends on read-only
    // access being enough.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // The set call replaces the whole flag word, so the other flags read above are carried
        // over.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}
} // namespace

bool makeReadOnly(const QString& path) {
    // The permissions go first: once the file is immutable, its mode can no longer be changed.
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup))
        return false;
    return ::geteuid() != 0 || setImmutable(path, true);
}

void makeWritable(const QString& path) {
    // The reverse order of makeReadOnly: the flag must be off before the permissions can change.
    if (::geteuid() == 0)
        setImmutable(path, false);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace testsupport
