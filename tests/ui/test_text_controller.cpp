// The form's text values live in controllers bound to the editors of the current layout. Text
// that reaches an editor without a key press (assistive technology, input methods, a paste
// turned into setText) must reach the value too, or the form shows a filled field and then
// reports it empty.
#include "ui/text_controller.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

class TestTextController : public QObject {
    Q_OBJECT
private slots:
    void editorTextReachesTheValue() {
        TextController c;
        QLineEdit line;
        QPlainTextEdit plain;
        c.bind(&line);

        line.setText(QStringLiteral("Mara Ñúñez"));
        QCOMPARE(c.text(), QStringLiteral("Mara Ñúñez"));

        QTest::keyClicks(&line, QStringLiteral(" Lopez"));
        QCOMPARE(c.text(), QStringLiteral("Mara Ñúñez Lopez"));

        TextController notes;
        notes.bind(&plain);
        plain.setPlainText(QStringLiteral("línea 1\nlínea 2"));
        QCOMPARE(notes.text(), QStringLiteral("línea 1\nlínea 2"));
    }

    void valueReachesEveryBoundEditorAndKeepsTheCursor() {
        TextController c;
        QLineEdit a, b;
        c.bind(&a);
        c.bind(&b);
        QSignalSpy changes(&c, &TextController::textChanged);

        QTest::keyClicks(&a, QStringLiteral("abc"));
        QCOMPARE(b.text(), QStringLiteral("abc"));
        QCOMPARE(changes.count(), 3);
        QCOMPARE(a.cursorPosition(), 3);

        a.setCursorPosition(1);
        QTest::keyClicks(&a, QStringLiteral("X"));
        QCOMPARE(c.text(), QStringLiteral("aXbc"));
        QCOMPARE(a.cursorPosition(), 2);

        // A value set from elsewhere (a form filled from a stored card) shows from its start:
        // in a narrow field a long e-mail would otherwise show only its tail.
        const QString email = QStringLiteral("maira.quendel.ortiz.estudiante@alumnos.example");
        c.setText(email);
        QCOMPARE(b.text(), email);
        QCOMPARE(b.cursorPosition(), 0);
        QLineEdit late;
        late.setFixedWidth(120);
        c.bind(&late);
        QCOMPARE(late.cursorPosition(), 0);

        c.setText(QStringLiteral("nuevo"));
        QCOMPARE(a.text(), QStringLiteral("nuevo"));
        QCOMPARE(b.text(), QStringLiteral("nuevo"));
        c.clear();
        QVERIFY(a.text().isEmpty());
        QVERIFY(b.text().isEmpty());
    }
};

QTEST_MAIN(TestTextController)
#include "test_text_controller.moc"
