// What the user reads of an error of the operating system or of SQLite: a Spanish sentence for
// the common causes, the system's own words only as a detail; anything else as it came.
#include "utils/error_text.h"

#include <QtTest>
#include <stdexcept>

// Covers the path of an error text to the screen: the names of error types are dropped, then a
// known cause is looked for, and the Spanish sentence is put in front of what is left.
class TestErrorText : public QObject {
    Q_OBJECT
private slots:
    // Each cause has one sentence, shared by the wordings of POSIX, Windows and SQLite, so a new
    // wording needs only a new row.
    void commonCausesInSpanish_data() {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("sentence"); // empty: the text is shown unchanged
        const QString space = QStringLiteral("No hay espacio libre en el disco.");
        const QString permission =
            QStringLiteral("No hay permiso para escribir en esa ubicación.");
        const QString busy = QStringLiteral("El archivo está en uso por otro programa.");
        const QString missing = QStringLiteral("No se encontró la carpeta o el archivo.");
        const QString damaged = QStringLiteral("El archivo de la base de datos local está dañado: "
                                               "restaura una copia de seguridad del archivo o "
                                               "pide ayuda a soporte técnico.");
        QTest::newRow("disk full (POSIX)") << "No space left on device" << space;
        // The cause is found inside a longer text too, and the detail then repeats the whole text,
        // not just the part that matched.
        QTest::newRow("disk full, in a longer text")
            << "No se pudo escribir el archivo: No space left on device" << space;
        QTest::newRow("disk full (SQLite)") << "database or disk is full" << space;
        QTest::newRow("disk full (Windows)") << "There is not enough space on the disk." << space;
        QTest::newRow("quota") << "Disk quota exceeded" << space;
        QTest::newRow("permission (POSIX)") << "Permission denied" << permission;
        QTest::newRow("permission (Windows)") << "Access is denied." << permission;
        QTest::newRow("read-only disk") << "Read-only file system" << permission;
        QTest::newRow("read-only database")
            << "attempt to write a readonly database" << permission;
        QTest::newRow("locked database") << "database is locked" << busy;
        QTest::newRow("busy device") << "Device or resource busy" << busy;
        QTest::newRow("in use (Windows)")
            << "The process cannot access the file because it is being used by another process."
            << busy;
        QTest::newRow("missing (POSIX)") << "No such file or directory" << missing;
        QTest::newRow("missing (SQLite)") << "unable to open database file" << missing;
        QTest::newRow("missing (Windows)") << "The system cannot find the path specified."
                                           << missing;
        QTest::newRow("not a database (SQLite)") << "file is not a database" << damaged;
        QTest::newRow("damaged (SQLite)") << "database disk image is malformed" << damaged;
        // Matching ignores case, but the detail keeps the capitals as they came.
        QTest::newRow("upper case") << "NO SPACE LEFT ON DEVICE" << space;
        QTest::newRow("already Spanish") << "la matrícula no puede usarse" << QString();
        // This text contains a known cause, yet it already has its Spanish sentence and its
        // detail. Passing a text through twice must not wrap it again.
        QTest::newRow("already told, with its detail")
            << "No hay espacio en el disco para guardar el archivo n.pdf. Libere espacio y "
               "vuelva a intentarlo. (Detalle: No space left on device)"
            << QString();
        // An engine message with no sentence of its own passes through unchanged; it gets no
        // general one.
        QTest::newRow("other engine text") << "UNIQUE constraint failed: notes.id" << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void commonCausesInSpanish() {
        QFETCH(QString, system);
        QFETCH(QString, sentence);
        const QString shown = userErrorText(system);
        // For "Permission denied" the expected text is "No hay permiso para escribir en esa
        // ubicación. (Detalle: Permission denied)".
        if (sentence.isEmpty())
            QCOMPARE(shown, system);
        else
            QCOMPARE(shown, sentence + QStringLiteral(" (Detalle: ") + system + ")");
    }

    // What a screen shows of an error keeps its words, never the name of its type.
    void withoutTheNamesOfErrorTypes_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("shown");
        QTest::newRow("an error of the program's own")
            << "Exception: No hay conexión a internet" << "No hay conexión a internet";
        // The type's name is dropped wherever it stands, not only at the start: both go here, and
        // the words between them stay.
        QTest::newRow("wrapped twice") << "Exception: Error de red: Exception: Servidor no responde"
                                       << "Error de red: Servidor no responde";
        QTest::newRow("after a lead")
            << "Error al descargar: Exception: Descarga cancelada"
            << "Error al descargar: Descarga cancelada";
        QTest::newRow("a reply that is no JSON")
            << "FormatException: la respuesta no es JSON válido" << "la respuesta no es JSON válido";
        // What follows this type's name is only a duration and an internal remark, so the whole
        // text gives way to a fixed sentence. The next row has the same type with a message of its
        // own, and there the message is kept.
        QTest::newRow("the client's deadline")
            << "TimeoutException after 0:00:30.000000: Future not completed"
            << "el servidor no respondió a tiempo";
        // The blank line between the two sentences must survive when the name after it is dropped.
        QTest::newRow("a time-out of the sign-in")
            << "No se pudo conectar al servidor.\n\nTimeoutException: Backend no respondió en 3 "
               "segundos"
            << "No se pudo conectar al servidor.\n\nBackend no respondió en 3 segundos";
        // The name goes before the cause is looked up, so it does not turn up in the detail
        // either.
        QTest::newRow("with a known cause")
            << "Exception: No space left on device"
            << "No hay espacio libre en el disco. (Detalle: No space left on device)";
        QTest::newRow("nothing to drop") << "El servidor respondió 500" << "El servidor respondió 500";
    }
    void withoutTheNamesOfErrorTypes() {
        QFETCH(QString, error);
        QFETCH(QString, shown);
        QCOMPARE(userErrorText(error), shown);
        // Checks the helper by itself, since a screen may use it without the translation of
        // causes.
        QVERIFY(!withoutErrorTypes(error).contains(QStringLiteral("Exception")));
    }

    // The overload for a caught exception takes the message out of the pointer and treats it like
    // any other text. errorText() stops after the first step and gives the message as it was
    // thrown, without a Spanish sentence.
    void fromACaughtError() {
        const auto caught = std::make_exception_ptr(std::runtime_error("Permission denied"));
        QCOMPARE(userErrorText(caught),
                 QStringLiteral("No hay permiso para escribir en esa ubicación. (Detalle: "
                                "Permission denied)"));
        QCOMPARE(errorText(caught), QStringLiteral("Permission denied"));
    }
};

// Only strings are handled, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestErrorText)
#include "test_error_text.moc"
