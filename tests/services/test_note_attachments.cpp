/*
 * Copies picked files into the attachment folder of one matricula and checks the names, the bytes,
 * the reported failures and what is left on disk. The copying tests write samples into a temporary
 * folder, run copyAll on them and confirm the result before they look at the folder, because a
 * copy waits in the hidden .sin_nota folder until it is confirmed. Clock, console sink and
 * application-support folder are process-wide settings: init() replaces them and cleanup() clears
 * them around every test, so no test depends on an earlier one.
 */
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/folders.h"
#include "services/note_attachments.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using NoteAttachments::PickedFile;
using testsupport::runTask;

namespace {
// Counted in microseconds since the epoch this has 16 digits, the length of the time that starts a
// copy's name.
const QDateTime kNow(QDate(2026, 3, 10), QTime(9, 0));

// A file that cannot be opened gives the same empty array as an empty file, so only a match with
// non-empty content also shows that the file exists.
QByteArray bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The copies as the note that lists them is stored: under their own names.
NoteAttachments::CopyResult confirmed(QCoro::Task<NoteAttachments::CopyResult> copying) {
    // A QCoro task can be moved but not copied, hence std::move; runTask gives the result once the
    // task has finished.
    NoteAttachments::CopyResult result = testsupport::runTask(std::move(copying));
    // Before this call result.copies already holds the final paths, but the files are not there
    // yet.
    NoteAttachments::confirm(result);
    return result;
}
} // namespace

// QtTest runs all slots on one object and calls init() and cleanup() around each data row too, so
// members keep their values between rows unless init() resets them.
class TestNoteAttachments : public QObject {
    Q_OBJECT
    FakeClock clock{kNow};
    // Null outside the span from init() to cleanup(); support() and make() dereference it without
    // a check.
    std::unique_ptr<QTemporaryDir> dir;
    QStringList console;

    // Only a path: the fixture never creates this folder, so a test can tell whether the copying
    // made it, or put a file in its place.
    QString support() const { return dir->filePath(QStringLiteral("support")); }
    PickedFile make(const QString& name, const QByteArray& content) {
        const QString folder = dir->filePath(QStringLiteral("picked"));
        QDir().mkpath(folder);
        // The picked name may hold characters the disk cannot: store under a plain name.
        const QString path = folder + QStringLiteral("/file%1").arg(++made);
        QFile f(path);
        // QVERIFY cannot be used here because it returns without a value; qFatal ends the whole
        // run instead.
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write the sample file");
        // The size is part of the pick: copyAll refuses a file whose size on disk differs from it.
        // The bytes are flushed when f is destroyed on return, before the copying starts.
        return PickedFile{name, path, content.size()};
    }
    // Never reset, which does no harm: every test has a fresh folder, and within one test the
    // growing number keeps two samples with the same picked name apart.
    int made = 0;

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        Folders::setOverride(Folders::Kind::ApplicationSupport, support());
        Clock::setInstance(&clock);
        clock.setNow(kNow);
        console.clear();
        // The lambda keeps a pointer to this object, so the sink has to be removed before the
        // object is destroyed.
        Console::setSink([this](const QString& line) { console << line; });
    }
    // QtTest calls this after a failed or skipped test as well, so the global overrides do not
    // outlive a test that returned early.
    void cleanup() {
        Console::setSink(nullptr);
        Clock::setInstance(nullptr);
        Folders::setOverride(Folders::Kind::ApplicationSupport, QString());
        dir.reset();
    }

    void folderIsOneComponentUnderAdjuntos_data() {
        QTest::addColumn<QString>("matricula");
        QTest::addColumn<QString>("folderName");
        QTest::newRow("matrícula") << "2021001" << "2021001";
        QTest::newRow("name") << "Tavio Runel" << "Tavio Runel";
        QTest::newRow("accented name") << "Ana Núñez" << "Ana Núñez";
        // Separators become "_" and the dots may stay: ".._.._x" is an ordinary name, since only a
        // component that is exactly ".." climbs. That is why the row with ".." alone expects "__".
        QTest::newRow("parent traversal") << "../../x" << ".._.._x";
        QTest::newRow("slash") << "a/b" << "a_b";
        QTest::newRow("dot dot") << ".." << "__";
        QTest::newRow("absolute") << "/etc" << "_etc";
    }
    void folderIsOneComponentUnderAdjuntos() {
        QFETCH(QString, matricula);
        QFETCH(QString, folderName);
        const QString base = QDir(support()).filePath(QStringLiteral("adjuntos"));
        const QString folder = NoteAttachments::folderFor(matricula);
        QCOMPARE(folder, base + QLatin1Char('/') + folderName);
        // cleanPath resolves "." and ".." components and doubled slashes, so an unchanged path
        // shows that none of them is left in it.
        QCOMPARE(QDir::cleanPath(folder), folder);

        const auto result =
            confirmed(NoteAttachments::copyAll({make(QStringLiteral("a.txt"), "x")}, matricula));
        QCOMPARE(result.copies.size(), 1);
        QCOMPARE(QFileInfo(result.copies[0]).absolutePath(), folder);
        // Nothing was written anywhere else.
        QCOMPARE(QDir(support()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("adjuntos")});
        // Hidden entries are listed too, so a working folder placed beside the student's folder
        // instead of inside it would fail here.
        QCOMPARE(QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{folderName});
    }

    void copiesAreByteIdenticalAndNamedByTime() {
        // 3,145,745 bytes, 17 past a round 3 MiB, so the last block is a partial one. The fill
        // repeats every 251 bytes, which does not divide a power-of-two block size, so swapped or
        // repeated blocks would change the content.
        QByteArray big(3 * 1024 * 1024 + 17, '\0');
        for (int i = 0; i < big.size(); ++i)
            big[i] = char(i * 131 % 251);
        const QList<PickedFile> files{make(QStringLiteral("informe: final?.pdf"), big),
                                      make(QStringLiteral("a*b|c<d>e\"f\\g.txt"), "hola"),
                                      make(QStringLiteral("plain.png"), QByteArray())};
        const auto result = confirmed(NoteAttachments::copyAll(files, QStringLiteral("2021001")));
        QVERIFY(result.failed.isEmpty());
        QCOMPARE(result.copies.size(), 3);
        const QStringList cleaned{QStringLiteral("informe_ final_.pdf"),
                                  QStringLiteral("a_b_c_d_e_f_g.txt"), QStringLiteral("plain.png")};
        // Digits cannot run past the first "_", so the split falls there and the second group
        // keeps later underscores, as in "informe_ final_.pdf".
        const QRegularExpression pattern(QStringLiteral("^(\\d+)_(.*)$"));
        qint64 previous = 0;
        for (int i = 0; i < 3; ++i) {
            const QString name = QFileInfo(result.copies[i]).fileName();
            const auto m = pattern.match(name);
            QVERIFY2(m.hasMatch(), qPrintable(name));
            QCOMPARE(m.captured(2), cleaned[i]);
            const qint64 us = m.captured(1).toLongLong();
            QVERIFY(us >= kNow.toMSecsSinceEpoch() * 1000);
            // The time must lie within one minute (60,000,000 microseconds) from kNow, which shows
            // that it comes from the fake clock and not from the real one.
            QVERIFY(us < kNow.toMSecsSinceEpoch() * 1000 + 60'000'000);
            // Strictly greater, not just different: the copies of one batch sort in the order in
            // which they were picked.
            QVERIFY(us > previous);
            previous = us;
            QCOMPARE(bytes(result.copies[i]), bytes(files[i].path));
        }
        QVERIFY(QFileInfo(result.copies[0]).absoluteFilePath().startsWith(
            NoteAttachments::folderFor(QStringLiteral("2021001"))));
    }

    // The kernel copies within one file system; from another one (a picked file on a memory
    // file system or a USB stick) the bytes go through the buffered copy, whole all the same.
    void aFileOnAnotherFileSystemIsCopiedWhole() {
        if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable())
            QSKIP("no memory file system to pick from");
        QTemporaryDir other(QStringLiteral("/dev/shm/zintra-picked-XXXXXX"));
        QVERIFY(other.isValid());
        QByteArray content(2 * 1024 * 1024 + 5, '\0');
        for (int i = 0; i < content.size(); ++i)
            content[i] = char(i * 7 % 253);
        const QString path = other.filePath(QStringLiteral("radiografia.png"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
        // Without this the last buffered bytes might not be on disk yet, and the file would be
        // shorter than the size given in the pick.
        f.close();
        const auto result = confirmed(NoteAttachments::copyAll(
            {PickedFile{QStringLiteral("radiografia.png"), path, content.size()}},
            QStringLiteral("2021001")));
        QVERIFY2(result.failed.isEmpty(), qPrintable(console.join('\n')));
        QCOMPARE(result.copies.size(), 1);
        QCOMPARE(bytes(result.copies[0]), content);
    }

    void copyNamesAreCleaned_data() {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("plain") << "informe.pdf" << "informe.pdf";
        QTest::newRow("nine characters") << "a/b\\c:d*e?f\"g<h>i|j.txt" << "a_b_c_d_e_f_g_h_i_j.txt";
        QTest::newRow("example") << "informe: final?.pdf" << "informe_ final_.pdf";
        // The result is 80 characters, 76 and the 4 of ".pdf": the stem is cut, not the extension.
        QTest::newRow("overlong keeps its extension")
            << QString(200, QLatin1Char('a')) + ".pdf" << QString(76, QLatin1Char('a')) + ".pdf";
        // Three bytes a character: the limit in bytes binds before the one in characters.
        QTest::newRow("three-byte name without extension")
            << QString(100, QChar(0x8A3A)) << QString(78, QChar(0x8A3A));
        QTest::newRow("three-byte extension kept")
            << QString(100, QChar(0x8A3A)) + QStringLiteral(".文書")
            << QString(76, QChar(0x8A3A)) + QStringLiteral(".文書");
    }
    void copyNamesAreCleaned() {
        QFETCH(QString, picked);
        QFETCH(QString, cleaned);
        QCOMPARE(NoteAttachments::cleanName(picked), cleaned);
    }

    // Each copy's whole name (time, "_" and the cleaned name) fits the file system's limit of
    // 255 bytes, so the copy is made.
    void longNamesOfWideCharactersAreCopied() {
        const QList<PickedFile> files{make(QString(100, QChar(0x8A3A)), "uno"),
                                      make(QString(90, QChar(0x00F1)) + ".pdf", "dos"),
                                      make(QString(100, QChar(0x8A3A)) + QStringLiteral(".文書"),
                                           "tres")};
        const auto result = confirmed(NoteAttachments::copyAll(files, QStringLiteral("2021001")));
        QCOMPARE(result.failed, QStringList());
        QCOMPARE(result.copies.size(), 3);
        for (int i = 0; i < 3; ++i) {
            // The longest case is 16 digits, "_" and 235 bytes, 252 in all. The size is taken in
            // UTF-8 because the limit counts bytes, not characters.
            QVERIFY(QFileInfo(result.copies[i]).fileName().toUtf8().size() <= 255);
            QCOMPARE(bytes(result.copies[i]), bytes(files[i].path));
        }
        QVERIFY(QFileInfo(result.copies[2]).fileName().endsWith(QStringLiteral(".文書")));
    }

    // A file cut short (or grown) since it was picked is not copied in part: it is one of the
    // failed names and nothing of it stays in the folder.
    void aFileOfAnotherSizeThanPickedIsNotAttached_data() {
        QTest::addColumn<qint64>("picked");
        QTest::newRow("cut short") << qint64(600);
        QTest::newRow("grown") << qint64(100);
    }
    void aFileOfAnotherSizeThanPickedIsNotAttached() {
        QFETCH(qint64, picked);
        PickedFile cut = make(QStringLiteral("estudio.pdf"), QByteArray(244, 'x'));
        // The file holds 244 bytes: a picked size of 600 stands for one that shrank, 100 for one
        // that grew.
        cut.size = picked;
        const PickedFile ok = make(QStringLiteral("ok.txt"), "ok");
        const auto result =
            confirmed(NoteAttachments::copyAll({cut, ok}, QStringLiteral("2021001")));
        QCOMPARE(result.failed, QStringList{QStringLiteral("estudio.pdf")});
        QCOMPARE(result.copies.size(), 1);
        QCOMPARE(console.filter(QStringLiteral("No se pudo copiar adjunto estudio.pdf: el archivo "
                                               "cambió"))
                     .size(),
                 1);
        const QDir folder(NoteAttachments::folderFor(QStringLiteral("2021001")));
        // Files leaves out the .sin_nota folder itself, while Hidden would show a half-made copy,
        // whose name starts with a dot.
        const QStringList left = folder.entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left.size(), 1);
        QVERIFY(left[0].endsWith(QStringLiteral("_ok.txt")));
        QCOMPARE(QDir(folder.filePath(QStringLiteral(".sin_nota")))
                     .entryList(QDir::Files | QDir::Hidden),
                 QStringList());
    }

    void samePickTwiceGivesTwoCopies() {
        const PickedFile f = make(QStringLiteral("foto.jpg"), "jpg");
        // Equal picks are not merged; the time in front of the name keeps the second copy from
        // landing on the first.
        const auto result = confirmed(NoteAttachments::copyAll({f, f}, QStringLiteral("2021001")));
        QCOMPARE(result.copies.size(), 2);
        QVERIFY(result.copies[0] != result.copies[1]);
        QCOMPARE(bytes(result.copies[1]), QByteArray("jpg"));
    }

    void failingFilesAreSkippedAndNamed() {
        const PickedFile ok = make(QStringLiteral("ok.txt"), "ok");
        const PickedFile gone{QStringLiteral("borrado.pdf"), dir->filePath("nope.pdf"), 10};
        const PickedFile noPath{QStringLiteral("sin_ruta.pdf"), QString(), 0};
        // A folder exists and has a path, yet it cannot be attached, so it counts as a failure
        // like the missing file.
        const PickedFile folder{QStringLiteral("carpeta"), dir->path(), 0};
        const auto result = confirmed(
            NoteAttachments::copyAll({gone, ok, noPath, folder}, QStringLiteral("2021001")));
        QCOMPARE(result.copies.size(), 1);
        QVERIFY(result.copies[0].endsWith(QStringLiteral("_ok.txt")));
        // Failures keep the order of the picks and the names as picked, and the good file between
        // them is still copied.
        QCOMPARE(result.failed, (QStringList{QStringLiteral("borrado.pdf"),
                                             QStringLiteral("sin_ruta.pdf"),
                                             QStringLiteral("carpeta")}));
        QCOMPARE(console.filter(QStringLiteral("No se pudo copiar adjunto borrado.pdf: ")).size(),
                 1);
        QCOMPARE(console.filter(QStringLiteral("No se pudo copiar adjunto sin_ruta.pdf: ")).size(),
                 1);
    }

    void folderThatCannotBeMadeGivesNoCopies() {
        // The application-support folder is a file: nothing can be made under it.
        QFile blocker(support());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto result = confirmed(NoteAttachments::copyAll(
            {make(QStringLiteral("a.txt"), "a"), make(QStringLiteral("b.txt"), "b")},
            QStringLiteral("2021001")));
        QVERIFY(result.copies.isEmpty());
        QCOMPARE(result.failed, (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
        // One line for the whole batch: the folder is attempted once, and all the files then count
        // as failed.
        QCOMPARE(console.filter(QStringLiteral("Error creando carpeta de adjuntos: ")).size(), 1);
    }

    void nothingPickedTouchesNothing() {
        const auto result = confirmed(NoteAttachments::copyAll({}, QStringLiteral("2021001")));
        QVERIFY(result.copies.isEmpty());
        QVERIFY(result.failed.isEmpty());
        // An empty pick has to return before any folder is made; otherwise support() would exist
        // by now.
        QVERIFY(!QFileInfo::exists(support()));
    }
};

// Starts a QCoreApplication, so no display is needed. The .moc include below has to stay, because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestNoteAttachments)
#include "test_note_attachments.moc"
