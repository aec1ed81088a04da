// The text fields of the screens as a user fills them: every field still says what it is once
// it holds a value, and a "required" message under a field goes as soon as the field is
// filled, not at the next save.

#include "screen_test_support.h"
#include "screens/cita_form_screen.h"
#include "screens/form_screen.h"
#include "screens/nueva_nota_screen.h"
#include "screens/promocion_salud_screen.h"
#include "screens/vaccination_screen.h"
#include "shell_fixture.h"
#include "ui/floating_label.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace shelltest;

namespace {
using PageFactory = std::function<Page*(AppDatabase*)>;

// A field the user types into or picks from (not the line edit inside a spin box or combo).
bool isUserField(QWidget* w, const QWidget* page) {
    // isVisibleTo(page) asks whether the widget would show if the page did, so a field counts even
    // when the window itself is not on screen, while one inside a hidden section does not.
    if (!w->isVisibleTo(page) || !w->isEnabled())
        return false;
    // Qt builds spin boxes and editable combo boxes around an inner QLineEdit that is their direct
    // child. The parent checks leave it out, so one control is not counted a second time through
    // its editor.
    if (auto* line = qobject_cast<QLineEdit*>(w))
        return !line->isReadOnly() && !qobject_cast<QAbstractSpinBox*>(w->parentWidget()) &&
               !qobject_cast<QComboBox*>(w->parentWidget());
    if (auto* box = qobject_cast<QPlainTextEdit*>(w))
        return !box->isReadOnly();
    // Whatever is neither a line edit, a plain text box nor a combo box ends here as false, spin
    // boxes and buttons included.
    return qobject_cast<QComboBox*>(w) != nullptr;
}

// A label naming `field` is on screen: its floating label, or a caption whose buddy it is.
bool labelShown(QWidget* field, const QWidget* page) {
    // The link is the buddy pointer, not the position or the wording, so a caption placed next to
    // a field without being its buddy does not count. A label holding only blanks does not count
    // either.
    for (QLabel* l : page->findChildren<QLabel*>())
        if (l->buddy() == field && l->isVisibleTo(page) && !l->text().trimmed().isEmpty())
            return true;
    return false;
}

// Counts exact matches on screen. Several fields may show the same message at once, which is why
// the callers compare counts before and after instead of asking whether the text is there.
int visibleCount(const QWidget* page, const QString& text) {
    int n = 0;
    for (QLabel* l : page->findChildren<QLabel*>())
        if (l->isVisibleTo(page) && l->text() == text)
            ++n;
    return n;
}

// The name must match in full, including a trailing " *" where the screen writes one. Returns the
// first match, or null when no usable field has that name, so callers must check the result.
QWidget* fieldNamed(const QWidget* page, const QString& name) {
    for (QWidget* w : page->findChildren<QWidget*>())
        if (isUserField(w, page) && w->accessibleName() == name)
            return w;
    return nullptr;
}

// Puts a value into any kind of user field. A combo box ignores the text and takes its first
// option; an empty combo box or another kind of widget is left as it is.
void fill(QWidget* w, const QString& text) {
    if (auto* line = qobject_cast<QLineEdit*>(w))
        line->setText(text);
    else if (auto* box = qobject_cast<QPlainTextEdit*>(w))
        box->setPlainText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->count() > 0) {
        // setCurrentIndex does not emit activated(), which Qt keeps for a choice made by the user.
        // It is emitted by hand so that code listening for a user's pick runs as well.
        combo->setCurrentIndex(0);
        emit combo->activated(0);
    }
}
} // namespace
// QTest keeps a column's values as QVariant, so the factory type must be registered before
// addColumn and QFETCH use it. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(PageFactory)

class TestFieldLabels : public QObject {
    Q_OBJECT
    Fixture f;

    // Makes the page the window's root and returns it once it has settled. The vaccination page
    // needs a longer wait, until its campaigns are loaded and one of them is selected.
    Page* open(const PageFactory& make) {
        Page* page = make(f.db.get());
        f.window->setRootPage(page);
        Fixture::settle();
        if (auto* vaccination = qobject_cast<VaccinationScreen*>(page))
            [&] {
                // QVERIFY leaves the function with a plain return, which does not compile in one
                // that returns a Page*. Inside a void lambda it does; a failure is recorded there,
                // but open() still goes on and returns the page.
                QVERIFY(screentest::driveClock(f.clock, [&] {
                    return !vaccination->isLoadingCampaigns() &&
                           vaccination->selectedId().has_value();
                }));
            }();
        Fixture::settle();
        return page;
    }

    // Rows shared by two tests; the "make" column must exist before this is called. They hold
    // factories, not pages, because QTest runs a _data function before init() has prepared the
    // test.
    static void screens() {
        QTest::newRow("notes workspace and composer")
            << PageFactory([](AppDatabase* db) { return new NuevaNotaScreen(db); });
        QTest::newRow("health card")
            << PageFactory([](AppDatabase* db) { return new FormScreen(db); });
        QTest::newRow("vaccination")
            << PageFactory([](AppDatabase* db) { return new VaccinationScreen(db); });
        QTest::newRow("health promotion")
            << PageFactory([](AppDatabase* db) { return new PromocionSaludScreen(db); });
        QTest::newRow("appointment") << PageFactory(
            [](AppDatabase* db) { return new CitaFormScreen(QStringLiteral("2021001"), db); });
    }

private slots:
    void initTestCase() { f.startCase(); }
    void cleanupTestCase() { f.endCase(); }
    void init() {
        f.startTest();
        f.signInAs(QStringLiteral("admin"));
        // Gives the vaccination page campaigns to load: open() waits for a selected one and would
        // fail without any.
        f.backend.api().vaccination().addDemoCampaigns();
    }
    void cleanup() { f.endTest(); }

    void everyFilledFieldStillShowsItsLabel_data() {
        QTest::addColumn<PageFactory>("make");
        screens();
    }
    void everyFilledFieldStillShowsItsLabel() {
        QFETCH(PageFactory, make);
        Page* page = open(make);
        // The list is taken before anything is filled, and filling one field may rebuild part of a
        // page. A QPointer turns null when its widget is deleted, so the loops below can skip it.
        QList<QPointer<QWidget>> fields;
        for (QWidget* w : page->findChildren<QWidget*>())
            if (isUserField(w, page))
                fields << w;
        // Keeps the test from passing on a page where no field was found.
        QVERIFY(fields.size() >= 2);
        for (QWidget* w : std::as_const(fields))
            if (w)
                fill(w, QStringLiteral("70"));
        Fixture::settle();
        for (QWidget* w : std::as_const(fields)) {
            // Filling may have hidden, disabled or deleted a field since the list was made. Such a
            // field has no label to show and is skipped.
            if (!w || !isUserField(w, page))
                continue;
            QVERIFY2(!w->accessibleName().isEmpty(), w->metaObject()->className());
            QVERIFY2(labelShown(w, page), qPrintable(w->accessibleName()));
        }
    }

    // Every stop of the Tab key names what it is to assistive tools: no unnamed stop (a scroll
    // area, a bare frame) between the named controls.
    void everyTabStopHasAName_data() {
        QTest::addColumn<PageFactory>("make");
        screens();
    }
    void everyTabStopHasAName() {
        QFETCH(PageFactory, make);
        Page* page = open(make);
        QStringList unnamed;
        int stops = 0;
        QWidget* w = page;
        // The focus chain is a ring through the whole window, so the walk normally ends on coming
        // back to the page. The limit ends it if the ring never does.
        for (int guard = 0; guard < 5000; ++guard) {
            w = w->nextInFocusChain();
            if (!w || w == page)
                break;
            // Widgets outside the page are passed over rather than ending the walk, since the ring
            // may leave the page and enter it again.
            if (!page->isAncestorOf(w) || !w->isVisibleTo(page) || !w->isEnabled() ||
                !(w->focusPolicy() & Qt::TabFocus))
                continue;
            ++stops;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            // A widget without an accessible interface gets an empty name and so is reported as
            // unnamed. All of them are collected first, so that one failure lists each as
            // class#objectName.
            const QString name = a ? a->text(QAccessible::Name).trimmed() : QString();
            if (name.isEmpty())
                unnamed << QString::fromLatin1(w->metaObject()->className()) +
                               QLatin1Char('#') + w->objectName();
        }
        QVERIFY(stops >= 2);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    }

    // A list is heard by its label, its choice as its value and text (left to Qt, a combo
    // box's name is its choice and the label only a description, or nothing before a choice
    // is made).
    void aListIsNamedByItsLabel_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");
        QTest::newRow("recipient") << QStringLiteral("Destinatario *")
                                   << QStringLiteral("Alumno específico");
        QTest::newRow("category, nothing chosen") << QStringLiteral("Categoría *") << QString();
    }
    void aListIsNamedByItsLabel() {
        QFETCH(QString, label);
        QFETCH(QString, value);
        Page* page = open([](AppDatabase* db) { return new PromocionSaludScreen(db); });
        // A missing field and a field that is not a combo box both give null here, so the next
        // check covers the two cases.
        auto* combo = qobject_cast<QComboBox*>(fieldNamed(page, label));
        QVERIFY(combo);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(combo);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::ComboBox);
        QCOMPARE(a->text(QAccessible::Name), label);
        QCOMPARE(a->text(QAccessible::Value), value);
        QVERIFY(a->actionInterface());
        QVERIFY(a->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::showMenuAction()));
        // Over AT-SPI a combo box has no value text: the choice is its read-only text.
        QVERIFY(a->textInterface());
        QCOMPARE(a->textInterface()->text(0, a->textInterface()->characterCount()), value);
        // The same interface object is asked again after the choice moves to the last option: the
        // name must stay the label while value and text follow the new choice.
        combo->setCurrentIndex(combo->count() - 1);
        QCOMPARE(a->text(QAccessible::Name), label);
        QCOMPARE(a->text(QAccessible::Value), combo->itemText(combo->count() - 1));
        QCOMPARE(a->textInterface()->text(0, a->textInterface()->characterCount()),
                 combo->itemText(combo->count() - 1));
    }

    // Opening the notes workspace puts the keyboard focus on the student search.
    void theWorkspaceOpensOnItsSearchField() {
        f.openDashboard();
        auto* ws = new NuevaNotaScreen(f.db.get());
        f.nav()->open(ws);
        Fixture::settle();
        QWidget* search = fieldNamed(ws, QStringLiteral("Matrícula o Nombre"));
        QVERIFY(search);
        // Asks the window for its focus widget, which is known even while the window is not the
        // active one; QApplication::focusWidget() would be null then.
        QCOMPARE(ws->window()->focusWidget(), search);
    }

    // A field with the focus shows its label too, before anything is typed.
    void aFocusedEmptyFieldShowsItsLabel() {
        auto* page = qobject_cast<CitaFormScreen*>(
            open([](AppDatabase* db) { return new CitaFormScreen(QStringLiteral("2021001"), db); }));
        QLineEdit* motivo = page->motivoField();
        QVERIFY(motivo->text().isEmpty());
        // Empty and without focus, the field is named by its placeholder alone. With the focus the
        // two change places: the label shows and the placeholder is cleared.
        QVERIFY(!labelShown(motivo, page));
        QCOMPARE(motivo->placeholderText(), QStringLiteral("Motivo de la cita *"));
        motivo->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(motivo->hasFocus());
        QVERIFY(labelShown(motivo, page));
        QVERIFY(motivo->placeholderText().isEmpty());
    }

    // "Requerido" is a message that several fields may share, while the last two rows use one
    // worded for a single field. Either way exactly one message has to go.
    void aRequiredMessageGoesOnceTheFieldIsFilled_data() {
        QTest::addColumn<PageFactory>("make");
        QTest::addColumn<QString>("submit");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        QTest::newRow("health card")
            << PageFactory([](AppDatabase* db) { return new FormScreen(db); })
            << QStringLiteral("Guardar carnet") << QStringLiteral("Nombre completo")
            << QStringLiteral("Requerido");
        QTest::newRow("vaccination campaign")
            << PageFactory([](AppDatabase* db) { return new VaccinationScreen(db); })
            << QStringLiteral("Crear Campaña") << QStringLiteral("Nombre de la Campaña")
            << QStringLiteral("Requerido");
        QTest::newRow("health promotion")
            << PageFactory([](AppDatabase* db) { return new PromocionSaludScreen(db); })
            << QStringLiteral("Enviar Promoción") << QStringLiteral("Departamento *")
            << QStringLiteral("El departamento es obligatorio");
        QTest::newRow("appointment") << PageFactory([](AppDatabase* db) {
            return new CitaFormScreen(QStringLiteral("2021001"), db);
        }) << QStringLiteral("Guardar") << QStringLiteral("Motivo de la cita *")
                                     << QStringLiteral("El motivo es obligatorio");
    }
    void aRequiredMessageGoesOnceTheFieldIsFilled() {
        QFETCH(PageFactory, make);
        QFETCH(QString, submit);
        QFETCH(QString, field);
        QFETCH(QString, message);
        Page* page = open(make);
        QAbstractButton* button = screentest::button(page, submit);
        QVERIFY(button);
        button->click();
        QVERIFY2(waitUntil([&] { return visibleCount(page, message) >= 1; }), qPrintable(message));
        Fixture::settle();
        // The wait above ends at the first message, so the page settles before the count is taken;
        // messages appearing later would spoil the comparison.
        const int before = visibleCount(page, message);
        QWidget* w = fieldNamed(page, field);
        QVERIFY2(w, qPrintable(field));
        fill(w, QStringLiteral("Valor"));
        Fixture::settle();
        // One fewer, not none: with five messages before, four must remain, because the other
        // fields are still empty.
        QCOMPARE(visibleCount(page, message), before - 1);
        // Blank again: the message comes back only with the next check.
        fill(w, QString());
        Fixture::settle();
        QCOMPARE(visibleCount(page, message), before - 1);
    }
};

// QTEST_MAIN creates the application object the widgets need. The class with Q_OBJECT is defined
// in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestFieldLabels)
#include "test_field_labels.moc"
