/*
 * Tests openFiles and saveFile from two sides. With a hook set, the hook answers in place of the
 * dialog, which covers results, cancels, errors and the refusal of the open database. Without one,
 * a real QFileDialog comes up: the test starts the task through drive, finds the dialog with
 * openDialog, accepts or rejects it, and then waits until the shared result is filled. The hook is
 * state shared by the tests, so it is cleared after each of them; otherwise a later dialog test
 * would get an answer and no dialog.
 */
#include "data/db.h"
#include "support/run_task.h"
#include "ui/file_chooser.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace FileChooser;

namespace {
// Drives a chooser task to its end in the background of the test's own event loop.
struct Pending {
    // An empty optional means the task is still running, so a cancel, which is a Result too, can
    // be told from no answer yet. The pointer is shared because drive takes Pending by value: its
    // copy and the test's copy must write and read the same optional.
    std::shared_ptr<std::optional<Result>> out = std::make_shared<std::optional<Result>>();
};
QCoro::Task<> drive(QCoro::Task<Result> task, Pending p) { *p.out = co_await std::move(task); }

// Polls with the event loop turning, since the dialog comes up from a task that is already
// running. A dialog that exists but is not yet visible does not end the wait.
QFileDialog* openDialog(QWidget* parent) {
    QFileDialog* found = nullptr;
    testsupport::waitUntil([&] {
        found = parent->findChild<QFileDialog*>();
        return found && found->isVisible();
    });
    return found;
}
} // namespace

class TestFileChooser : public QObject {
    Q_OBJECT
private slots:
    // The hooks below capture locals of their test by reference, so none may outlive the test
    // function that set it. Qt Test calls this after every data row as well.
    void cleanup() { setHook({}); }

    void theHookAnswersInsteadOfTheDialog_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("error");
        // An error text makes the hook fail. With no error, the paths are the answer, and an empty
        // list of them stands for a cancel.
        QTest::newRow("open several")
            << int(Kind::OpenFiles) << QStringList{"/tmp/a.pdf", "/tmp/b ñ.png"} << QString();
        QTest::newRow("open cancelled") << int(Kind::OpenFiles) << QStringList() << QString();
        QTest::newRow("open failed")
            << int(Kind::OpenFiles) << QStringList() << QStringLiteral("sin acceso");
        QTest::newRow("save") << int(Kind::SaveFile) << QStringList{"/tmp/informe.pdf"}
                              << QString();
        QTest::newRow("save cancelled") << int(Kind::SaveFile) << QStringList() << QString();
    }
    void theHookAnswersInsteadOfTheDialog() {
        QFETCH(int, kind);
        QFETCH(QStringList, paths);
        QFETCH(QString, error);
        QList<Kind> asked;
        Options seen;
        setHook([&](Kind k, const Options& o) {
            asked.append(k);
            seen = o;
            return error.isEmpty() ? Result::chosen(paths) : Result::failed(error);
        });
        QWidget parent;
        Options options;
        options.title = QStringLiteral("Adjuntar archivos");
        options.nameFilters = {QStringLiteral("Documentos PDF (*.pdf)")};
        const Result r = testsupport::runTask(Kind(kind) == Kind::OpenFiles
                                                  ? openFiles(&parent, options)
                                                  : saveFile(&parent, options));
        // The hook is asked once, with the kind that matches the function called; a second
        // question would make the list longer.
        QCOMPARE(asked, QList<Kind>{Kind(kind)});
        QCOMPARE(seen.title, options.title);
        QCOMPARE(seen.nameFilters, options.nameFilters);
        QCOMPARE(r.paths, paths);
        QCOMPARE(r.error, error);
        // The three outcomes exclude each other. With no paths and no error the result is a
        // cancel; with "sin acceso" it is an error and not a cancel, although its path list is
        // empty too.
        QCOMPARE(r.isCancelled(), paths.isEmpty() && error.isEmpty());
        QCOMPARE(r.isError(), !error.isEmpty());
        QVERIFY(!parent.findChild<QFileDialog*>());
    }

    // The program's own open database, or its -wal or -shm, is never attached nor saved over;
    // once it is closed it is a file like any other.
    void theOpenDatabaseIsNeverChosen_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("attach the database") << int(Kind::OpenFiles) << QString();
        QTest::newRow("attach its -wal") << int(Kind::OpenFiles) << QStringLiteral("-wal");
        QTest::newRow("save over it") << int(Kind::SaveFile) << QString();
        QTest::newRow("save over its -shm") << int(Kind::SaveFile) << QStringLiteral("-shm");
    }
    void theOpenDatabaseIsNeverChosen() {
        QFETCH(int, kind);
        QFETCH(QString, suffix);
        QTemporaryDir dir;
        const QString path = dir.filePath(AppDatabase::fileName());
        AppDatabase db(path);
        testsupport::runTask(db.open());
        // The same file spelled another way, as in "dir/./name-wal": comparing the text with the
        // path the database was opened with would not match it.
        const QString picked =
            dir.filePath(QStringLiteral("./")) + AppDatabase::fileName() + suffix;
        // The forbidden file comes second, after a harmless one, so checking the first path alone
        // would let it through.
        setHook([&](Kind, const Options&) {
            return Result::chosen({dir.filePath(QStringLiteral("otro.pdf")), picked});
        });
        QWidget parent;
        // Builds a new task on each call, because the same choice is made twice: while the
        // database is open and after it is closed.
        auto choose = [&] {
            return testsupport::runTask(Kind(kind) == Kind::OpenFiles ? openFiles(&parent)
                                                                      : saveFile(&parent));
        };
        const Result r = choose();
        QVERIFY(r.isError());
        QCOMPARE(r.error, QStringLiteral("«zintra_carnets.sqlite") + suffix +
                              QStringLiteral("» es la base de datos local del programa, que "
                                             "está en uso: elige otro archivo."));
        testsupport::runTask(db.close());
        QVERIFY(!choose().isError());
    }

    // The real dialog opens without a nested event loop: the test's loop keeps turning while
    // it is up, picks the files and accepts it.
    void theDialogChoosesSeveralFiles() {
        QTemporaryDir dir;
        // The files must exist, as the ExistingFiles mode accepts no other names.
        for (const char* name : {"uno.pdf", "dos ñ.txt"}) {
            QFile f(dir.filePath(QString::fromUtf8(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QWidget parent;
        parent.show();
        Pending p;
        Options options;
        options.folder = dir.path();
        auto task = drive(openFiles(&parent, options), p);
        QFileDialog* dialog = openDialog(&parent);
        QVERIFY(dialog);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        // The dialog is up and the test is running again, yet there is no result: the task is
        // suspended, not blocking.
        QVERIFY(!p.out->has_value());
        // Several names go into the dialog's name field as quoted strings separated by spaces,
        // which keeps the space in "dos ñ.txt" from splitting it.
        dialog->selectFile(QStringLiteral("\"uno.pdf\" \"dos ñ.txt\""));
        // QFileDialog declares accept as protected. It is public in QDialog and virtual, so the
        // call through the base still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
        QVERIFY(testsupport::waitUntil([&] { return p.out->has_value(); }));
        QStringList got = (*p.out)->paths;
        // Sorted because the order of the chosen files is not part of what is checked.
        got.sort();
        QCOMPARE(got, (QStringList{dir.filePath("dos ñ.txt"), dir.filePath("uno.pdf")}));
    }

    void theDialogClosedIsACancel() {
        QWidget parent;
        parent.show();
        Pending p;
        auto task = drive(openFiles(&parent), p);
        QFileDialog* dialog = openDialog(&parent);
        QVERIFY(dialog);
        dialog->reject();
        QVERIFY(testsupport::waitUntil([&] { return p.out->has_value(); }));
        QVERIFY((*p.out)->isCancelled());
        QVERIFY(!(*p.out)->isError());
    }

    void theSaveDialogAddsTheSuffix() {
        QTemporaryDir dir;
        QWidget parent;
        parent.show();
        Pending p;
        Options options;
        options.folder = dir.path();
        options.suggestedName = QStringLiteral("informe");
        options.defaultSuffix = QStringLiteral("pdf");
        auto task = drive(saveFile(&parent, options), p);
        QFileDialog* dialog = openDialog(&parent);
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        // Nothing is typed: the suggested "informe" plus the suffix "pdf" gives "informe.pdf". The
        // folder is new and empty, so no question about overwriting gets in the way.
        static_cast<QDialog*>(dialog)->accept();
        QVERIFY(testsupport::waitUntil([&] { return p.out->has_value(); }));
        QCOMPARE((*p.out)->path(), dir.filePath(QStringLiteral("informe.pdf")));
    }
};

QTEST_MAIN(TestFileChooser)
#include "test_file_chooser.moc"
