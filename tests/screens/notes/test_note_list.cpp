#include "screens/notes/note_tile.h"
#include "ui/app_theme.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

namespace {
void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
// An 800 x 600 scroll area over a column holding a note list, as the workspace holds its own.
struct ScrolledList {
    QScrollArea area;
    NoteList* list = nullptr;
    QVBoxLayout* column = nullptr;
    ScrolledList() {
        area.setWidgetResizable(true);
        area.resize(800, 600);
        auto* content = new QWidget;
        column = new QVBoxLayout(content);
        list = new NoteList(content);
    }
    // Shows the area once the list holds its tiles.
    bool show() {
        column->addWidget(list);
        area.setWidget(column->parentWidget());
        area.show();
        return QTest::qWaitForWindowExposed(&area);
    }
};
} // namespace

class TestNoteList : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { AppTheme::applyLight(*qApp); }

    // Every text of a header, drawn as it is painted (wrapped within its rect), shows whole and
    // inside the header: a rect a fraction of a pixel narrower than its one-line text wraps its
    // last word out of sight, and a word wider than its rect (a cloud note's date as the
    // backend writes it, an unbroken name) must break rather than run past the edge.
    void headerTextsShowWhole_data() {
        QTest::addColumn<int>("width");
        for (int width : {240, 300, 360, 500, 800, 1200})
            QTest::addRow("%d px", width) << width;
    }
    void headerTextsShowWhole() {
        QFETCH(int, width);
        const QStringList clinicians = {QStringLiteral("Dra. Nube 3"), QStringLiteral("Dr. Local"),
                                        QStringLiteral("Lic. Ñandú Ávila Ruiz"),
                                        QStringLiteral("Médico Demo 12"),
                                        QStringLiteral("Dra. ") + QString(60, QChar(u'm'))};
        const QStringList dates = {QStringLiteral("23/01/2026 10:22"), QStringLiteral("-"),
                                   QStringLiteral("2026-12-17T02:49:38.949")};
        for (const QString& clinician : clinicians)
            for (const QString& date : dates) {
                NoteTileHeader header(Mdi::cloudCheck, QStringLiteral("Consultorio de Nutrición"),
                                      clinician, date);
                for (const NoteTileHeader::TextRun& run : header.textRuns(width)) {
                    const QFontMetrics metrics(header.runFont(run.role));
                    const QRect needed = metrics.boundingRect(run.rect, run.flags, run.text);
                    // The same measure of one line, where a line is all it needs.
                    const int oneLine =
                        metrics.boundingRect(QRect(0, 0, 100000, 1000), run.flags, run.text)
                            .height();
                    QVERIFY2(needed.height() <= std::max(run.rect.height(), oneLine),
                             qPrintable(run.text + QStringLiteral(" needs %1 px of %2")
                                                       .arg(needed.height())
                                                       .arg(run.rect.height())));
                    QVERIFY2(needed.right() <= run.rect.right() && run.rect.right() < width,
                             qPrintable(run.text + QStringLiteral(" reaches x = %1, its rect %2, "
                                                                  "the header %3 px")
                                                       .arg(needed.right())
                                                       .arg(run.rect.right())
                                                       .arg(width)));
                }
            }
    }

    // A long list made before it is laid out (at a widget's first, narrow width, where every
    // title wraps letter by letter) takes, once shown wider, the height of a closed tile at
    // that width for the rows it has not made, and the scroll area settles.
    void rowsNotMadeTakeTheWidthTheListIsShownAt_data() {
        QTest::addColumn<int>("firstWidth");
        QTest::newRow("narrower than shown") << 100;
        QTest::newRow("wider than shown") << 3000;
    }
    void rowsNotMadeTakeTheWidthTheListIsShownAt() {
        QFETCH(int, firstWidth);
        constexpr int notes = 1000;
        ScrolledList scrolled;
        QScrollArea& area = scrolled.area;
        NoteList* list = scrolled.list;
        list->resize(firstWidth, 10);
        list->setTiles(notes, [](qsizetype i, QWidget* parent) -> QWidget* {
            return NoteTile::make(Mdi::folder,
                                  QStringLiteral("Departamento psicopedagógico %1").arg(i),
                                  QStringLiteral("Dr. Local"), QStringLiteral("2026-01-02 10:00"),
                                  parent);
        });
        QVERIFY(scrolled.show());
        settle();
        QWidget* first = list->tileAt(0);
        QVERIFY(first);
        const int row = first->height();
        QCOMPARE(row, first->heightForWidth(list->width()));
        // A row far down, not made: as tall as a made one.
        QVERIFY(!list->tileAt(notes - 2));
        QCOMPARE(list->rowTop(notes - 1) - list->rowTop(notes - 2), row + 1);
        QCOMPARE(list->height(), list->rowTop(notes - 1) + row);

        // Scrolled to the end, the last note is there, as tall as the first.
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        settle();
        QWidget* last = list->tileAt(notes - 1);
        QVERIFY(last);
        QCOMPARE(last->height(), row);
        QCOMPARE(list->height(), list->rowTop(notes - 1) + row);
    }

    // Given another student's notes, a list shows them in the tiles it had (no tile made anew,
    // the one opened before closed and with the new note's body), whether it is shown then or
    // hidden and shown later.
    void newNotesTakeTheTilesThere_data() {
        QTest::addColumn<bool>("hiddenMeanwhile");
        QTest::addRow("shown") << false;
        QTest::addRow("hidden meanwhile") << true;
    }
    void newNotesTakeTheTilesThere() {
        QFETCH(bool, hiddenMeanwhile);
        ScrolledList scrolled;
        NoteList* list = scrolled.list;
        int made = 0;
        const auto notesOf = [&made](const QString& who) {
            return [&made, who](qsizetype i, QWidget* parent) -> QWidget* {
                auto* owner = qobject_cast<NoteList*>(parent);
                const qsizetype spare = owner->tilesSpare();
                NoteTile* tile = NoteTile::make(Mdi::folder, who + QString::number(i),
                                                QStringLiteral("Dr. Local"),
                                                QStringLiteral("2026-01-02 10:00"), parent);
                made += owner->tilesSpare() == spare;
                tile->setBody([who, i](NoteTile* t) {
                    t->addBodyText(who + QStringLiteral(" cuerpo %1").arg(i));
                });
                return tile;
            };
        };
        list->setTiles(5, notesOf(QStringLiteral("A")));
        QVERIFY(scrolled.show());
        settle();
        QCOMPARE(made, 5);
        qobject_cast<NoteTile*>(list->tileAt(0))->setExpanded(true);
        settle();
        if (hiddenMeanwhile)
            list->hide();
        list->setTiles(3, notesOf(QStringLiteral("B")));
        if (hiddenMeanwhile)
            list->show();
        settle();
        QCOMPARE(made, 5);
        QCOMPARE(list->tilesBuilt(), 3);
        QCOMPARE(list->tilesSpare(), 2);
        for (qsizetype i = 0; i < 3; ++i) {
            auto* tile = qobject_cast<NoteTile*>(list->tileAt(i));
            QVERIFY(tile);
            QVERIFY(tile->isVisible());
            QVERIFY(!tile->isExpanded());
            QCOMPARE(tile->header()->title(), QStringLiteral("B%1").arg(i));
        }
        auto* first = qobject_cast<NoteTile*>(list->tileAt(0));
        first->setExpanded(true);
        settle();
        QStringList bodies;
        for (QLabel* l : first->findChildren<QLabel*>())
            if (l->isVisibleTo(first))
                bodies << l->text();
        QVERIFY2(bodies.contains(QStringLiteral("B cuerpo 0")), qPrintable(bodies.join(u'|')));
        QVERIFY(!bodies.contains(QStringLiteral("A cuerpo 0")));
    }

    // Scrolled through step by step, a long list shows every note in a tile given that note's
    // texts, and makes no more tiles than a few screens hold: the ones scrolled out are given
    // to the notes coming in, closed and with the new note's body when opened.
    void scrollingGivesTheTilesScrolledOutToTheNotesComingIn() {
        constexpr int notes = 2000;
        ScrolledList scrolled;
        QScrollArea& area = scrolled.area;
        NoteList* list = scrolled.list;
        int made = 0;
        list->setTiles(notes, [&made](qsizetype i, QWidget* parent) -> QWidget* {
            const int spare = int(qobject_cast<NoteList*>(parent)->tilesSpare());
            NoteTile* tile = NoteTile::make(
                Mdi::folder, QStringLiteral("Nota %1").arg(i),
                i % 7 ? QStringLiteral("Dr. Local") : QStringLiteral("Lic. Ñandú Ávila Ruiz"),
                QStringLiteral("2026-01-02 10:00"), parent);
            if (qobject_cast<NoteList*>(parent)->tilesSpare() == spare)
                ++made;
            tile->setBody([i](NoteTile* t) { t->addBodyText(QStringLiteral("Cuerpo %1").arg(i)); });
            return tile;
        });
        QVERIFY(scrolled.show());
        settle();
        // The first note opened and closed again: its tile goes on with a body built.
        auto* first = qobject_cast<NoteTile*>(list->tileAt(0));
        QVERIFY(first);
        first->setExpanded(true);
        settle();
        first->setExpanded(false);
        settle();

        QScrollBar* bar = area.verticalScrollBar();
        const int madeAtStart = made;
        for (int y = 0; y < bar->maximum(); y += area.viewport()->height() / 2) {
            bar->setValue(y);
            settle();
            const qsizetype row = std::min<qsizetype>(notes - 1, y / list->rowTop(1));
            for (qsizetype i : {row, std::min<qsizetype>(notes - 1, row + 3)}) {
                auto* tile = qobject_cast<NoteTile*>(list->tileAt(i));
                QVERIFY2(tile, qPrintable(QString::number(i)));
                QCOMPARE(tile->header()->title(), QStringLiteral("Nota %1").arg(i));
                QCOMPARE(tile->header()->accessibleName(), QStringLiteral("Nota %1").arg(i));
                QVERIFY(!tile->isExpanded());
                QVERIFY(tile->isVisible());
                QCOMPARE(tile->height(), tile->heightForWidth(list->width()));
            }
        }
        // A few screens' worth at most, however far it went.
        QVERIFY2(made - madeAtStart <= 30, qPrintable(QString::number(made - madeAtStart)));
        QVERIFY(list->tilesBuilt() + list->tilesSpare() <= 120);

        // Opened far down, a tile given again shows its own note's body, not the first one's.
        const qsizetype far = notes - 1;
        bar->setValue(bar->maximum());
        settle();
        auto* last = qobject_cast<NoteTile*>(list->tileAt(far));
        QVERIFY(last);
        last->setExpanded(true);
        settle();
        QStringList bodies;
        for (QLabel* label : last->findChildren<QLabel*>())
            if (label->isVisibleTo(last))
                bodies << label->text();
        QCOMPARE(bodies, QStringList{QStringLiteral("Cuerpo %1").arg(far)});
    }
};

QTEST_MAIN(TestNoteList)
#include "test_note_list.moc"
