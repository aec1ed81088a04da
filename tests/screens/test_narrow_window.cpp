// Window sizes: the first size on small and large screens, every page down to a phone-sized
// 360 px window (also over a dashboard with a long user name and the offline badge, which used
// to hold the whole stack at its width), the dashboard's narrow card width, and cards of one row
// sharing one height.
#include "data/offline_manager.h"
#include "models/psychological_test.h"
#include "screens/cita_form_screen.h"
#include "screens/form_screen.h"
#include "screens/notes/local_note_editor.h"
#include "screens/notes/note_error_dialogs.h"
#include "screens/notes/note_pdf.h"
#include "screens/notes/note_pdf_actions.h"
#include "screens/notes/note_tile.h"
#include "screens/notes/supervisor_prompt.h"
#include "screens/odontology/odontogram_screen.h"
#include "screens/promocion_salud_screen.h"
#include "screens/psychology/test_application_screen.h"
#include "screens/psychology/test_results_screen.h"
#include "screens/psychology/test_selection_screen.h"
#include "screens/vaccination_screen.h"
#include "ui/pdf_document.h"
#include "screens/about_screen.h"
#include "screens/auth/login_screen.h"
#include "screens/shell/dashboard_card.h"
#include "screens/shell/dashboard_card_layout.h"
#include "screens/database_cleaner_screen.h"
#include "screens/shell/app_startup.h"
#include "screens/shell/loading_page.h"
#include "ui/icon_title_dialog.h"
#include "services/update_check_response.h"
#include "ui/update_dialog.h"
#include "utils/shown_text.h"
#include "screens/nueva_nota_screen.h"
#include "ui/app_theme.h"
#include "ui/widgets/brand_sidebar.h"
#include "screens/pending_sync_screen.h"
#include "screens/sync_diagnostic_screen.h"
#include "services/version_service.h"
#include "screen_test_support.h"
#include "shell_fixture.h"
#include "support/sqlite_fixture.h"
#include "ui/connection_badge.h"
#include "ui/elided_label.h"
#include "ui/responsive.h"
#include "ui/wrapping_text.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleOptionFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>
#include <optional>

using namespace shelltest;

namespace {
// Both the page width and the dialog limit come from this number: a page must be exactly 360 px
// wide, and a dialog at most 360 - 32 = 328 px.
constexpr int kNarrow = 360;

// Lays out what is pending: a layout's new minimum reaches the window through posted events.
void settleLayouts() {
    // One layout's new minimum can post a fresh request to the layout around it, so a change
    // climbs nested layouts step by step. Each round delivers the layout requests first and then
    // whatever they caused. The fixed count keeps a layout that never comes to rest from hanging
    // the test.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// The part of `w` that shows: its rectangle in `root`'s coordinates, clipped by every parent
// on the way (a scroll area's viewport hides what lies outside it).
QRect shownRect(const QWidget* w, const QWidget* root) {
    // `root` has to be an ancestor of `w`, as mapTo demands. The loop stops before `root`, so a
    // part lying past the root's own edge stays in the result. An empty rectangle means that `w`
    // is scrolled or clipped away: a label at y 900 in a 740 px high viewport, say.
    QRect r(w->mapTo(root, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
        r &= QRect(p->mapTo(root, QPoint(0, 0)), p->size());
    return r;
}

// Builds the name a failure message gives a widget: its class, accessible name and text. A plain
// container has neither of the last two, so the first accessible name found among its descendants
// stands in for the text and makes the message traceable.
QString describe(const QWidget* w) {
    QString text;
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text();
    else if (auto* l = qobject_cast<const QLabel*>(w))
        text = l->text();
    if (text.isEmpty() && w->accessibleName().isEmpty())
        // Say what it holds.
        for (const QWidget* child : w->findChildren<QWidget*>())
            if (!(text = child->accessibleName()).isEmpty())
                break;
    return QStringLiteral("%1 '%2' '%3'")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->accessibleName(), text);
}

// Where the text of a line edit shows, after its frame, the style's padding and its margins.
int textRoom(const QLineEdit* edit) {
    // QLineEdit's own initStyleOption is protected, so the option is filled in from outside. The
    // line width must be 0 for an edit without a frame, otherwise the style would take off a
    // border that is not drawn and the room would come out too small.
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                         : 0;
    const QRect contents =
        edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    // The style knows nothing of margins set with setTextMargins, so they come off separately:
    // contents of 100 px with margins of 4 px on both sides leave 92 px for the text.
    const QMargins margins = edit->textMargins();
    return contents.width() - margins.left() - margins.right();
}

// What a widget showing text needs across to show it: empty when it shows no text or may
// legitimately cut it.
std::optional<int> textNeed(const QWidget* w) {
    if (auto* elided = qobject_cast<const ElidedLabel*>(w)) {
        // It may give way, but keeps a few letters to read.
        const QString text = elided->text();
        // A text longer than the least is measured as its first letters plus an ellipsis, a
        // shorter one whole. If the least were 4, "Guadalupe" would need the width of "Guad…". The
        // label's own side margins are then added: 100 px wide with a contents rectangle of 90 px
        // adds 10.
        const QString least = text.size() > ElidedLabel::kLeastLetters
                                  ? text.left(ElidedLabel::kLeastLetters) + QChar(0x2026)
                                  : text;
        return elided->fontMetrics().horizontalAdvance(least) + elided->width() -
               elided->contentsRect().width();
    }
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        // An empty label asks for nothing, which also covers labels that show a picture instead of
        // a text.
        if (label->text().isEmpty())
            return std::nullopt;
        // Without word wrap the text cannot break to fit, so the minimum hint already covers its
        // full width.
        if (!label->wordWrap())
            return label->minimumSizeHint().width();
        // A wrapped text breaks between words (and after a hyphen) only: its longest word
        // must fit a line.
        int longest = 0;
        // Spaces are dropped by the split, while the lookbehind matches the empty place after a
        // hyphen and leaves the hyphen on the piece before it. "psico-pedagógico" becomes "psico-"
        // and "pedagógico", and the wider of the two decides.
        static const QRegularExpression breaks(QStringLiteral("\\s+|(?<=-)"));
        for (const QString& word : label->text().split(breaks))
            longest = qMax(longest, label->fontMetrics().horizontalAdvance(word));
        // The longest word is only the text itself. What the contents rectangle loses to the frame
        // is added, and the label's margin counts twice, once for the left side and once for the
        // right.
        return longest + label->width() - label->contentsRect().width() + 2 * label->margin();
    }
    if (auto* tool = qobject_cast<const QToolButton*>(w)) {
        // A tool button can carry a text that its style does not draw, so an icon-only button is
        // left out even when its text is set.
        if (tool->text().isEmpty() || tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return std::nullopt;
        return tool->minimumSizeHint().width();
    }
    // A push button's minimum hint equals its size hint, which counts the icon and the style's
    // padding as well as the text. Measuring the text alone would pass a button whose padding cuts
    // its label.
    if (auto* push = qobject_cast<const QPushButton*>(w)) {
        if (push->text().isEmpty())
            return std::nullopt;
        return push->minimumSizeHint().width();
    }
    // A free text field scrolls what is typed in it, so it has no width to demand. The edit inside
    // an editable combo box or a spin box is a direct child of that box, which is how it is told
    // apart here.
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) {
        // The value box of a combo box or a spin box shows its whole value.
        if (!qobject_cast<const QComboBox*>(edit->parentWidget()) &&
            !qobject_cast<const QAbstractSpinBox*>(edit->parentWidget()))
            return std::nullopt;
        if (edit->displayText().isEmpty())
            return std::nullopt;
        // The edit's width less its text room is what frame, padding and margins take up. An edit
        // 120 px wide with room for 90 px therefore needs the width of its value plus 30 px.
        return edit->fontMetrics().horizontalAdvance(edit->displayText()) + edit->width() -
               textRoom(edit);
    }
    return std::nullopt;
}

// Every check of the narrow-window table over the page or dialog `root`; what `sideways` holds
// may lie past its viewport, which scrolls sideways.
void expectFits(QWidget* root, QAbstractScrollArea* sideways = nullptr, bool textsOnly = false) {
    // A failed QVERIFY2 returns from this function alone, so the calling test goes on and still
    // closes its dialog. Texts and buttons are gathered during the walk and compared in pairs
    // afterwards, when all their rectangles are known.
    const int limit = root->width();
    QList<QPair<QRect, QLabel*>> texts;
    QList<QPair<QRect, QAbstractButton*>> buttons;
    QList<QPair<QWidget*, QString>> pastTheEdge;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // A dialog or popup parented to the page also turns up in findChildren, but it is a window
        // with its own geometry and is checked when it is the root itself. Hidden widgets have no
        // settled layout to measure.
        if (!w->isVisible() || w->isWindow())
            continue;
        if (auto* header = qobject_cast<NoteTileHeader*>(w)) {
            // Painted texts: all of them whole, inside the header.
            QVERIFY2(header->height() >= header->heightForWidth(header->width()),
                     qPrintable(header->title()));
            const QFontMetrics metrics(header->font());
            // Joined with bars, the runs must read title|tratante|date. A text shortened with an
            // ellipsis, left out or moved out of order changes the joined string and fails the
            // comparison.
            QStringList shown;
            for (const NoteTileHeader::TextRun& run : header->textRuns(header->width())) {
                QVERIFY2(header->rect().contains(run.rect), qPrintable(run.text));
                shown << run.text;
            }
            QCOMPARE(shown.join(QLatin1Char('|')),
                     QStringList({header->title(), header->tratante(), header->date()})
                         .join(QLatin1Char('|')));
        }
        // This check comes before the sideways exemption, so a text inside the sideways area still
        // has to be whole even though it may lie outside the viewport.
        if (const std::optional<int> need = textNeed(w))
            QVERIFY2(w->width() >= *need, qPrintable(QStringLiteral("%1: %2 px of %3")
                                                         .arg(describe(w))
                                                         .arg(w->width())
                                                         .arg(*need)));
        // The viewport is an ancestor of the content but not of itself or of its scroll area, so
        // those two must still fit the page. Only what they hold is let off.
        if (textsOnly || (sideways && sideways->viewport()->isAncestorOf(w)))
            continue;
        // Within the root, and within the viewport of the scroll area holding it (not under
        // its scroll bar).
        QWidget* frame = root;
        // Climbing from the widget, the first scroll area whose viewport holds it sets the limit.
        // With a viewport of 346 px in a 360 px page, a label ending at 350 lies inside the page
        // and yet under the scroll bar. An area's own scroll bars are outside its viewport, so
        // they are measured against the next frame out.
        for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(p);
                area && area->viewport()->isAncestorOf(w)) {
                frame = area->viewport();
                break;
            }
        // This is the edge one past the last pixel, so a widget of 360 px at x 0 ends at 360 and
        // still fits a room of 360. QRect::right() would give 359.
        const int right = w->mapTo(frame, QPoint(w->width(), 0)).x();
        const int room = frame == root ? limit : frame->width();
        // Collected rather than failed on the spot: one wide label usually drags its containers
        // past the edge too, and the culprit can be named only once all of them are known.
        if (right > room)
            pastTheEdge.append({w, QStringLiteral("%1 ends at %2 of %3")
                                       .arg(describe(w))
                                       .arg(right)
                                       .arg(room)});
        // The width was already judged above, so content below the fold counts for that. The
        // overlap checks use the clipped rectangle, because a label scrolled out of its viewport
        // would otherwise seem to cover a text beneath the scroll area.
        const QRect shown = shownRect(w, root);
        if (shown.isEmpty())
            continue;
        if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty()) {
            texts.append({shown, l});
            // A wrapped label may have width enough for its longest word and still lose its last
            // lines, so its height is compared with what the text takes at the width it was given.
            if (l->wordWrap())
                QVERIFY2(l->height() >= l->heightForWidth(l->width()),
                         qPrintable(QStringLiteral("%1: %2 px of %3")
                                        .arg(describe(l))
                                        .arg(l->height())
                                        .arg(l->heightForWidth(l->width()))));
        }
        if (auto* wrapped = qobject_cast<WrappingText*>(w))
            QVERIFY2(wrapped->height() >= wrapped->heightForWidth(wrapped->width()),
                     qPrintable(QStringLiteral("%1: %2 px of %3")
                                    .arg(describe(wrapped))
                                    .arg(wrapped->height())
                                    .arg(wrapped->heightForWidth(wrapped->width()))));
        // Buttons are gathered with their visible part only, for the dialog check at the end,
        // where they are set against the texts.
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            buttons.append({shown, b});
    }
    // Named by the innermost widgets past the edge: their containers only follow them.
    QStringList innermost;
    // An entry is kept when no other entry lies inside it. If a label, its card and the page all
    // end at 400 of 360, only the label is reported.
    for (const auto& [w, text] : pastTheEdge) {
        // A plain copy, because under C++17 a lambda cannot capture a structured binding such as
        // `w`.
        const QWidget* widget = w;
        if (std::none_of(pastTheEdge.cbegin(), pastTheEdge.cend(), [widget](const auto& other) {
                return other.first != widget && widget->isAncestorOf(other.first);
            }))
            innermost << text;
    }
    // At most six names go into the message, so a page that is wrong throughout still gives a
    // readable failure.
    QVERIFY2(innermost.isEmpty(), qPrintable(innermost.mid(0, 6).join(QStringLiteral("; "))));
    // No two texts overlap.
    for (qsizetype i = 0; i < texts.size(); ++i)
        for (qsizetype j = i + 1; j < texts.size(); ++j)
            QVERIFY2(!texts[i].first.intersects(texts[j].first),
                     qPrintable(describe(texts[i].second) + QStringLiteral(" / ") +
                                describe(texts[j].second)));
    // In a dialog no button lies over a text (a page's floating buttons float by design).
    if (!qobject_cast<QDialog*>(root))
        return;
    // Rectangles that merely touch do not intersect. A button that holds a label as its child is
    // let off for that label, since the two overlap by construction.
    for (const auto& [buttonRect, button] : buttons)
        for (const auto& [textRect, label] : texts)
            if (!button->isAncestorOf(label))
                QVERIFY2(!buttonRect.intersects(textRect),
                         qPrintable(describe(button) + QStringLiteral(" covers ") +
                                    describe(label)));
}

// Only the fields set here are filled in; the rest of the record keeps its defaults. The
// diagnostic row uses it as the record to run on.
HealthRecord someRecord() {
    HealthRecord r;
    r.id = 1;
    r.matricula = QStringLiteral("2021001");
    r.nombreCompleto = QStringLiteral("Ana Pérez");
    return r;
}
} // namespace

// Each test gets a dashboard from the fixture, narrows the window with resizeTo and then examines
// what lies on top. The big test takes its cases from shownRows: Qt Test runs the `_data` slot
// first, then the slot itself once per row, with init and cleanup around each run.
class TestNarrowWindow : public QObject {
    Q_OBJECT
    Fixture f;

    // A dashboard as wide as it gets: a long user name and the offline badge showing.
    DashboardScreen* wideDashboard() {
        // The steps depend on their order: the user is signed in and offline mode switched on
        // before the dashboard is opened, so it is built with both the long name and the offline
        // state.
        StandinUser user = demoUser(QStringLiteral("medico"));
        user.nombreCompleto = "María Guadalupe Fernández de la Concepción Hernández Villaseñor";
        f.signIn(user);
        runTask(OfflineManager::enableOfflineMode());
        DashboardScreen* d = f.openDashboard();
        // QVERIFY ends in a plain `return;`, which does not compile in a function that returns a
        // value, so it sits in a lambda called at once. A failure is recorded, but this function
        // carries on; callers that need to stop ask currentTestFailed().
        [&] { QVERIFY(waitUntil([&] { return !d->isLoading(); })); }();
        auto* badge = d->findChild<ConnectionBadge*>();
        // The badge is looked up once, and a missing one makes the condition false, so the wait
        // fails instead of reading through a null pointer.
        [&] { QVERIFY(waitUntil([&] { return badge && badge->isOfflineMode(); })); }();
        settleLayouts();
        return d;
    }

    void resizeTo(int width) {
        // resize is a request: Qt does not go below the window's minimum size, and a layout
        // settled afterwards may push the window wider again. Tests therefore read the width back
        // instead of taking it as given.
        f.window->resize(width, 740);
        settleLayouts();
    }

    // A row of the narrow-window table: what is opened, over the dashboard of `role` (none:
    // the widest dashboard, offline with a long user name), after `setUp`.
    struct Shown {
        // Names the row in the test output and is also the key by which the test finds its row
        // again, so it has to be unique: of two equal names the later row would be used for both.
        // It is read as Latin-1, so plain ASCII is the simple choice.
        const char* name;
        const char* role = nullptr;
        // May be left empty. It runs after the dashboard has opened and before the window is
        // narrowed, the place to add data that the page reads when it is created.
        std::function<void(TestNarrowWindow&)> setUp;
        // Runs in the narrowed window and returns the widget to check. A page must be the one on
        // top of the navigator; a dialog is recognised by its type. Returning null fails the row,
        // which is how a step that did not work is reported.
        std::function<QWidget*(TestNarrowWindow&)> open;
        // A scroll area whose content scrolls sideways by design (the dental chart's teeth).
        std::function<QAbstractScrollArea*(QWidget*)> sideways = {};
        // A dialog of Qt's own (the print preview): laid out by Qt, only its texts are checked.
        bool qtDialog = false;
    };

    // Pushes `page` and waits until `ready` holds.
    template <typename P> P* push(P* page, std::function<bool(P*)> ready = {}) {
        // P is deduced from `page` as long as no condition is given. A lambda does not match
        // std::function during deduction, so calls that pass one must name the type, as in
        // push<PendingSyncScreen>(...).
        f.nav()->open(page);
        if (ready)
            [&] { QVERIFY(waitUntil([&] { return ready(page); })); }();
        settleLayouts();
        return page;
    }
    // Starts `task` (a coroutine that opens a dialog) and waits for the dialog titled `title`.
    QDialog* dialogOf(QCoro::Task<> task, const QString& title) {
        Q_UNUSED(task); // it goes on by itself and ends when the dialog closes
        QDialog* d = f.waitDialog(title);
        settleLayouts();
        return d;
    }

    // The list is built on the first call and lives until the program ends, so the pointer the
    // test keeps to its row stays valid.
    static const std::vector<Shown>& shownRows();

    // The configuration folder (where the settings file's path starts) far down a tree of
    // long folder names, until the test ends: about 420 characters wherever the tests run.
    std::optional<std::optional<QByteArray>> m_configHome;
    void useDeepConfigFolder() {
        // The outer optional says that the variable was changed, the inner one what it held
        // before. Both branches give an optional<QByteArray>, so an unset variable is stored as a
        // filled outer with an empty inner, not as "nothing to restore". qgetenv alone cannot tell
        // unset from empty.
        m_configHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME")
                           ? std::optional<QByteArray>(qgetenv("XDG_CONFIG_HOME"))
                           : std::nullopt;
        // Each round adds 43 characters while the number has one digit. From "/tmp", nine folders
        // give 391, still under 420, so a tenth is added and the path ends at 434. The folders are
        // named only, not created.
        QString deep = QDir::tempPath();
        for (int i = 0; deep.size() < 420; ++i)
            deep += QStringLiteral("/una_carpeta_con_un_nombre_bastante_largo_%1").arg(i);
        qputenv("XDG_CONFIG_HOME", deep.toUtf8());
    }

    // A database file of a newer version of the program under a deep folder of the test's
    // own (its path is shown), for the dialog start-up shows when it cannot be opened.
    std::unique_ptr<AppDatabase> m_newerDb;
    AppDatabase* newerDatabase() {
        QString deep = f.dir->path();
        for (int i = 0; deep.size() < 300; ++i)
            deep += QStringLiteral("/una_carpeta_con_un_nombre_bastante_largo_%1").arg(i);
        // SQLite creates a database file but not the folders above it, so the path has to exist
        // before the first statement runs.
        QDir().mkpath(deep);
        const QString path = QDir(deep).filePath(AppDatabase::fileName());
        // SQLite keeps user_version in the file itself. One above the program's schema version
        // marks the file as written by a newer program; a schemaVersion of 7, for instance, would
        // put 8 here.
        sqlitefixture::exec(path, {QStringLiteral("CREATE TABLE notes (x);"),
                                   QStringLiteral("PRAGMA user_version = %1;")
                                       .arg(AppDatabase::schemaVersion + 1)});
        // The test owns the database and hands out a bare pointer, so the object outlives this
        // call and is there for as long as the dialog is open. cleanup() releases it.
        m_newerDb = std::make_unique<AppDatabase>(path);
        return m_newerDb.get();
    }

private slots:
    void initTestCase() {
        // The application's look: its paddings count in how narrow a page can be.
        AppTheme::applyLight(*qApp);
        f.startCase();
    }
    void cleanupTestCase() { f.endCase(); }
    void init() {
        f.startTest();
        // The service is shared by the whole process, so the path is set again before each test,
        // and before loadVersion, which needs it to find the file.
        VersionService::instance().setAssetPath(VersionService::defaultAssetPath());
        runTask(VersionService::instance().loadVersion());
    }
    void cleanup() {
        // The database goes before the fixture ends the test, because its file lies in the
        // fixture's folder.
        m_newerDb.reset();
        // Qt Test calls cleanup after a failed test too, so the changed environment does not leak
        // into the next row. `*m_configHome` is the former value or nothing, and in the latter
        // case the variable is removed rather than set to an empty string.
        if (m_configHome) {
            if (*m_configHome)
                qputenv("XDG_CONFIG_HOME", **m_configHome);
            else
                qunsetenv("XDG_CONFIG_HOME");
            m_configHome.reset();
        }
        f.endTest();
    }

    void firstWindowFitsTheScreen() {
        MainWindow window(f.db.get());
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // boundedTo takes the smaller value for width and height separately: a 1920 x 1080 area
        // gives 1280 x 800, a 1024 x 768 one gives 1024 x 768, and 1366 x 768 gives 1280 x 768.
        const QSize expected = QSize(1280, 800).boundedTo(available.size());
        QCOMPARE(window.size(), expected);
        // The expected centre is the rectangle's centre at the top left moved by its distance to
        // the screen's centre. For 1920 x 1080 at the origin that is (639, 399) + (320, 140) =
        // (959, 539), in the whole-pixel rounding QRect uses.
        QCOMPARE(window.geometry().center(), QRect(available.topLeft(), expected).center() +
                                                 (available.center() -
                                                  QRect(available.topLeft(), expected).center()));
        QVERIFY(available.contains(window.geometry()));
    }

    // Every page and every dialog at 360 x 740: nothing showing ends past the window (nor under
    // a scroll bar), no control is narrower than its text needs, wrapped texts get the height
    // of their lines, no two texts overlap and, in a dialog, no button covers a text. The
    // window itself stays 360 px wide (a page as wide as its widest row would widen it).
    void everyPageAndDialogFitsANarrowWindow_data() {
        // A row holds functions, which are awkward to pass through a test table, so only its name
        // goes in and the test looks the row up again.
        QTest::addColumn<QString>("row");
        for (const Shown& row : shownRows())
            QTest::newRow(row.name) << QString::fromLatin1(row.name);
    }
    void everyPageAndDialogFitsANarrowWindow() {
        QFETCH(QString, row);
        const Shown* shown = nullptr;
        for (const Shown& r : shownRows())
            if (row == QLatin1String(r.name))
                shown = &r;
        QVERIFY(shown);
        if (shown->role) {
            f.signInAs(QString::fromLatin1(shown->role));
            f.openDashboard();
        } else {
            wideDashboard();
        }
        if (shown->setUp)
            shown->setUp(*this);
        // A wait that fails inside a helper returns from that helper only. Without this question
        // the test would go on with a page that is not ready and report misleading follow-up
        // failures.
        if (QTest::currentTestFailed())
            return;
        // The window is narrowed before the page or dialog is created, so its first layout already
        // happens at 360 px. A minimum that is too wide then shows up as a wider window in the
        // comparison below.
        resizeTo(kNarrow);
        QWidget* top = shown->open(*this);
        QVERIFY(top);
        if (QTest::currentTestFailed())
            return;
        settleLayouts();
        QCOMPARE(f.window->width(), kNarrow);
        auto* dialog = qobject_cast<QDialog*>(top);
        // Neither the size nor the position of such a dialog is checked, only that its texts are
        // whole.
        if (shown->qtDialog) {
            expectFits(top, nullptr, true);
        } else if (dialog) {
            QVERIFY(dialog->isVisible());
            // At 360 px this allows 328. The contents are afterwards measured against the dialog's
            // own width, not against the window's.
            QVERIFY2(dialog->width() <= kNarrow - 32,
                     qPrintable(QString::number(dialog->width())));
        } else {
            // Confirms that the returned page is the one showing. A page covered by another would
            // be measured without being what the user sees.
            QCOMPARE(f.top(), top);
            QCOMPARE(top->width(), kNarrow);
            QVERIFY(isMobile(top));
            if (auto* sidebar = top->findChild<BrandSidebar*>())
                QVERIFY(!sidebar->isVisible()); // the brand column gives its 104 px away
        }
        // The sideways area is asked for only now, since it is found by its visible scroll bar,
        // which exists once the page has been laid out at 360 px.
        if (!shown->qtDialog)
            expectFits(top, shown->sideways ? shown->sideways(top) : nullptr);
        if (dialog) {
            // Closing comes before the window widens and lets a coroutine waiting on the dialog
            // finish. A dialog with WA_DeleteOnClose is deleted by this, so `top` and `dialog`
            // must not be used after it.
            dialog->reject();
            settleLayouts();
        }
        // The window widens again when asked.
        resizeTo(1000);
        QCOMPARE(f.window->width(), 1000);
    }

    void theWorkspaceOpensInANarrowWindowWithoutWideningIt() {
        DashboardScreen* dashboard = wideDashboard();
        resizeTo(kNarrow);
        // Checked before the workspace opens as well as after, so a failure tells which of the two
        // pages widened the window.
        QCOMPARE(f.window->width(), kNarrow);
        auto* workspace = new NuevaNotaScreen(f.db.get(), QString());
        f.nav()->open(workspace);
        settleLayouts();
        QCOMPARE(f.top(), workspace);
        QCOMPARE(f.window->width(), kNarrow);
        QCOMPARE(workspace->width(), kNarrow);
        QVERIFY(!workspace->findChild<BrandSidebar*>()->isVisible());
        Q_UNUSED(dashboard);
    }

    void dialogsKeepTheirButtonsInANarrowWindow_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"logout", "update", "download"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void dialogsKeepTheirButtonsInANarrowWindow() {
        QFETCH(QString, kind);
        // Builds a fresh dialog per call, because the test needs two: one opened in the narrow
        // window and one created after the window has widened.
        const auto make = [&]() -> QDialog* {
            if (kind == QLatin1String("update")) {
                VersionInfo latest;
                latest.version = QStringLiteral("1.1.0");
                latest.buildNumber = 2;
                latest.releaseDate = QStringLiteral("2026-12-01");
                latest.changelog = {QStringLiteral("Mejoras de estabilidad y de velocidad en la "
                                                   "sincronización de notas")};
                return new UpdateDialog(f.window, QStringLiteral("1.0.0"), latest, true);
            }
            if (kind == QLatin1String("download"))
                return new DownloadProgressDialog(f.window);
            auto* dialog = new IconTitleDialog(f.window, QStringLiteral("Cerrar Sesión"));
            dialog->addText(QStringLiteral("¿Estás seguro que deseas salir?"));
            dialog->addButton(QStringLiteral("Cancelar"), QDialog::Rejected);
            dialog->addButton(QStringLiteral("Salir"), QDialog::Accepted);
            return dialog;
        };
        wideDashboard();
        resizeTo(kNarrow);
        QDialog* dialog = make();
        // open() shows the dialog and returns at once, whereas exec() would wait in its own event
        // loop and the checks would not be reached.
        dialog->open();
        settleLayouts();
        QVERIFY(dialog->isVisible());
        QVERIFY2(dialog->width() <= kNarrow - 32, qPrintable(QString::number(dialog->width())));
        // The whole button must lie inside the dialog, bottom edge included. A row of buttons that
        // wraps but is pushed below the dialog fails here as well.
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->isVisible())
                QVERIFY2(
                    dialog->rect().contains(QRect(b->mapTo(dialog, QPoint(0, 0)), b->size())),
                    qPrintable(b->accessibleName()));
        // These dialogs do not delete themselves on closing, so the test deletes them after
        // rejecting.
        dialog->reject();
        delete dialog;
        // At a width that leaves room, the dialog keeps its own.
        resizeTo(1000);
        QDialog* wide = make();
        // This dialog is not opened: its minimum width is read straight after construction. The
        // window therefore has to be 1000 px wide before make() is called.
        QVERIFY(wide->minimumWidth() >= 360);
        delete wide;
    }

    // What the update server writes is shown as written, without marks that turn its direction
    // ("(Build 2)" read "(2 dliuB)"), and a version or change of 300 characters without a space
    // wraps inside the dialog instead of running off it.
    void updateDialogWrapsAndStraightensServerText() {
        // U+202E forces right-to-left order on the text after it, and U+2066, used in the date
        // below, opens a left-to-right isolate. Both are invisible, so the test looks for them in
        // the strings.
        const QChar rtl(0x202E);
        VersionInfo latest;
        latest.version = QString(rtl) + QStringLiteral("2 dliuB ") + QString(300, QLatin1Char('9'));
        latest.buildNumber = 2;
        latest.releaseDate = QStringLiteral("2026-12-01") + QChar(0x2066);
        latest.changelog = {QString(300, QLatin1Char('x')),
                            QStringLiteral("Corrección ") + rtl + QStringLiteral("atención")};
        wideDashboard();
        resizeTo(kNarrow);
        auto* dialog = new UpdateDialog(f.window, QStringLiteral("1.0.0"), latest, true);
        dialog->open();
        settleLayouts();
        QVERIFY2(dialog->width() <= kNarrow - 32, qPrintable(QString::number(dialog->width())));
        // Records that the label with the 300 letters was found and wrapped. Without it the loop
        // would also pass if that label were absent.
        bool longWrapped = false;
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            // The shown text and the accessible name are checked apart, since they are two strings
            // and cleaning one does not clean the other.
            QVERIFY2(!ShownText::hasDirectionMarks(label->text()), qPrintable(label->text()));
            QVERIFY2(!ShownText::hasDirectionMarks(label->accessibleName()),
                     qPrintable(label->accessibleName()));
            // U+200B, the zero width space, allows a line break without showing. A reader of the
            // accessible name should get the text without it, and the comparisons by name below
            // rely on that.
            QVERIFY(!label->accessibleName().contains(QChar(0x200B)));
            // Nothing past the dialog's edge.
            const QRect inDialog(label->mapTo(dialog, QPoint(0, 0)), label->size());
            // QRect::right() is the last pixel inside: a label of 328 px at x 0 ends at 327, which
            // is less than a dialog width of 328.
            QVERIFY2(inDialog.right() < dialog->width(), qPrintable(label->accessibleName()));
            // Either the text fits at its natural width, or the label is tall enough for the lines
            // it takes at the width it has.
            QVERIFY2(label->sizeHint().width() <= label->width() ||
                         label->heightForWidth(label->width()) <= label->height(),
                     qPrintable(label->accessibleName()));
            // At a supposed 6 px a letter, 300 letters take 1800 px, which is more than five lines
            // of 328 px. A height over three lines therefore shows that the word was broken.
            if (label->accessibleName() == QString(300, QLatin1Char('x')))
                longWrapped = label->height() > 3 * label->fontMetrics().height();
        }
        QVERIFY(longWrapped);
        QStringList names;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            names << label->accessibleName();
        // Only the mark is gone: "2 dliuB" keeps the order in which its letters were sent, and the
        // 300 digits are complete in the name.
        QVERIFY(names.contains(QStringLiteral("Versión 2 dliuB ") + QString(300, QLatin1Char('9'))));
        QVERIFY(names.contains(QStringLiteral("Corrección atención")));
        dialog->reject();
        delete dialog;
    }

    void narrowDashboardCardsAreTheAreaLessFortyEight() {
        DashboardScreen* d = wideDashboard();
        resizeTo(kNarrow);
        QCOMPARE(f.window->width(), kNarrow);
        QVERIFY(!d->cards().isEmpty());
        QWidget* area = d->cards().first()->parentWidget();
        // With an area of the full 312 px the cards come out at 312 - 48 = 264 px, which the loop
        // compares for each card.
        QVERIFY(area->width() <= kNarrow - 48);
        for (DashboardCard* card : d->cards()) {
            QCOMPARE(card->width(), area->width() - 48);
            QVERIFY(card->geometry().right() < area->width());
        }
        // The title and the user's name give way, each keeping its whole text for readers.
        bool nameElided = false;
        // The flag gathers over the labels because more than one may start with this name; it is
        // enough that one of them is visible and shortened. text() still begins with the full
        // name, which is how the label is found.
        for (auto* label : d->findChildren<ElidedLabel*>())
            if (label->text().startsWith(QStringLiteral("María Guadalupe")))
                nameElided = nameElided || (label->isVisible() && label->isElided());
        QVERIFY(nameElided);
        // Every action of the app bar stays on screen.
        for (QToolButton* b : d->findChildren<QToolButton*>())
            if (b->isVisible())
                QVERIFY2(b->mapTo(f.window, QPoint(b->width(), 0)).x() <= kNarrow,
                         qPrintable(b->toolTip()));
    }

    void cardsOfOneRowShareTheTallestHeight() {
        // The area is not shown, so nothing lays it out by itself and the test sets the layout's
        // geometry by hand. The layout and the cards have the area as parent and go with it.
        QWidget area;
        auto* layout = new DashboardCardLayout(&area);
        QList<DashboardCard*> cards;
        const QStringList titles = {QStringLiteral("Corto"),
                                    QStringLiteral("Un título bastante más largo que se parte en "
                                                   "varias líneas dentro de la tarjeta"),
                                    QStringLiteral("Otro")};
        for (const QString& t : titles) {
            auto* card = new DashboardCard(Mdi::needle, t, QStringLiteral("Subtítulo"), Qt::blue,
                                           {}, std::nullopt, &area);
            layout->addWidget(card);
            cards << card;
        }
        // 3 * 280 + 2 * 16 = 872 px is exactly three cards of 280 px with two gaps of 16, so they
        // share one row. The height of 2000 leaves them free to be as tall as they need.
        layout->setGeometry(QRect(0, 0, 3 * 280 + 2 * 16, 2000));
        // Secures the premise: if the long title took no more height than the short one, equal
        // heights would prove nothing.
        QVERIFY(cards[1]->heightForWidth(280) > cards[0]->heightForWidth(280));
        for (DashboardCard* card : cards) {
            // A y of 0 shows that the card is in the first row; a card that had moved to a second
            // row would start further down.
            QCOMPARE(card->y(), 0);
            QCOMPARE(card->height(), cards[1]->heightForWidth(280));
        }
    }
};

namespace {
using T = TestNarrowWindow;

TestResult someResult(std::shared_ptr<const PsychologicalTest> test) {
    // Every question at its highest answer: the longest interpretation and the critical
    // recommendations.
    QList<TestResponse> answers;
    for (const TestQuestion& q : test->questions()) {
        TestResponse r;
        r.questionId = q.id;
        r.response = q.options.back().toStdString();
        // The score is asked for by the same option the answer names: with four options the text
        // is the fourth and the index 3. A question must have at least one option for back() to be
        // valid.
        r.score = q.scoreOfOption(int(q.options.size()) - 1);
        answers.append(r);
    }
    return test->calculateResult(QStringLiteral("2021001"), QStringLiteral("Tavio Runel"),
                                 QStringLiteral("Dra. Lía Ortega"), answers);
}

Note someLocalNote() {
    Note n;
    n.id = 1;
    n.matricula = QStringLiteral("2021001");
    n.departamento = QStringLiteral("Psicopedagógico");
    n.tratante = QStringLiteral("Dra. Lía Ortega");
    n.cuerpo = QStringLiteral("Consulta de seguimiento.");
    return n;
}

// The date is a finished text here, so the export sheet gets it as it is to be read.
NotePdfContent someNoteContent() {
    NotePdfContent c;
    c.matricula = QStringLiteral("2021001");
    c.departamento = QStringLiteral("Psicopedagógico");
    c.tratante = QStringLiteral("Dra. Lía Ortega");
    c.fecha = QStringLiteral("10/03/2026 09:00");
    c.cuerpo = QStringLiteral("Consulta de seguimiento.");
    return c;
}

} // namespace

const std::vector<T::Shown>& T::shownRows() {
    // Each question of `type` answered with its last option, on its last page: the longest
    // texts and both buttons.
    const auto questionsOf = [](TestType type) -> std::function<QWidget*(T&)> {
        // The row calls this later, when questionsOf has long returned, so the type is captured by
        // value.
        return [type](T& t) -> QWidget* {
            auto* page = t.push(new TestApplicationScreen(type, QStringLiteral("2021001"),
                                                          QStringLiteral("Tavio Runel")));
            // Each pass answers the visible question and moves on. The bound of 40 ends the loop
            // should the next button stay visible for ever.
            for (int i = 0; i < 40; ++i) {
                QList<QAbstractButton*> options;
                // Visible checkable buttons are taken as the answers of the current page; those of
                // other pages are hidden and drop out. Finding none gives null, which fails the
                // row.
                for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
                    if (b->isCheckable() && b->isVisible())
                        options << b;
                if (options.isEmpty())
                    return nullptr;
                options.last()->toggle();
                settleLayouts();
                QAbstractButton* next = Fixture::button(page, QStringLiteral("Siguiente"));
                // A missing or hidden next button marks the last page. It has been answered by
                // then, so it is checked with its answer chosen.
                if (!next || !next->isVisible())
                    break;
                next->click();
                settleLayouts();
            }
            return page;
        };
    };

    // The dental chart just opened, given a permanent dentition and drawn; null when it does
    // not open.
    static const auto chartShown = [](T& t) -> QWidget* {
        QDialog* dialog = t.f.waitDialog(QStringLiteral("Tipo de Odontograma"));
        if (!dialog)
            return nullptr;
        Fixture::button(dialog, QStringLiteral("Dentición Permanente"))->click();
        // The cast gives null when another page is on top, for instance when the choice led
        // elsewhere, and the row then fails instead of measuring the wrong page.
        auto* page = qobject_cast<OdontogramScreen*>(t.f.top());
        if (!page || !waitUntil([&] { return !page->isLoading(); }))
            return nullptr;
        settleLayouts();
        return page;
    };
    // Static like its neighbours, since the row functions use these helpers without capturing them
    // and run after this function has returned.
    static const auto openChart = [](T& t) -> QWidget* {
        t.f.nav()->open(
            new OdontogramScreen(QStringLiteral("2021001"), QStringLiteral("Tavio Runel")));
        return chartShown(t);
    };
    // The composer's department, picked as a user picks it.
    static const auto chooseDepartment = [](QWidget* page, const QString& name) {
        for (QComboBox* box : page->findChildren<QComboBox*>())
            if (box->accessibleName() == QStringLiteral("Departamento / área *")) {
                // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the
                // user, so the signal is sent by hand for code that listens to it. An unknown name
                // gives -1 and the helper returns false.
                const int index = box->findText(name);
                box->setCurrentIndex(index);
                emit box->activated(index);
                settleLayouts();
                return index >= 0;
            }
        return false;
    };
    const auto resultsOf = [](TestType type) -> std::function<QWidget*(T&)> {
        return [type](T& t) -> QWidget* {
            auto test = PsychologicalTest::create(type);
            return t.push(new TestResultsScreen(someResult(test), test));
        };
    };
    const auto withDemoRecords = [](T& t) { t.f.backend.api().addDemoRecords(); };
    static const std::vector<Shown> rows = {
        {"loading", nullptr, {}, [](T& t) { return t.push(new LoadingPage); }},
        {"login", nullptr, {}, [](T& t) { return t.push(new LoginScreen(t.f.db.get())); }},
        {"dashboard offline", nullptr, {}, [](T& t) -> QWidget* { return t.f.top(); }},
        {"about", nullptr, {}, [](T& t) { return t.push(new AboutScreen(t.f.db.get())); }},
        {"cleaner", nullptr, {},
         [](T& t) {
             return t.push<DatabaseCleanerScreen>(new DatabaseCleanerScreen(t.f.db.get()),
                                                  [](DatabaseCleanerScreen* p) { return !p->isLoading(); });
         }},
        {"pending", nullptr, {},
         [](T& t) {
             return t.push<PendingSyncScreen>(new PendingSyncScreen(t.f.db.get()),
                                              [](PendingSyncScreen* p) { return !p->isLoading(); });
         }},
        {"pending debug dialog", nullptr, {},
         [](T& t) -> QWidget* {
             auto* page = t.push<PendingSyncScreen>(new PendingSyncScreen(t.f.db.get()),
                                                    [](PendingSyncScreen* p) { return !p->isLoading(); });
             // The dialog is reached through the page's own button, so the row also depends on
             // that button being there once loading has ended.
             Fixture::button(page, QStringLiteral("Ver TODOS los carnets (debug)"))->click();
             return t.f.waitDialog(QStringLiteral("🐛 Debug: Todos los Ruzudev en DB"));
         }},
        {"diagnostic", nullptr, {},
         [](T& t) {
             // Its steps pause between them on the clock.
             auto* page = t.push(new SyncDiagnosticScreen(t.f.db.get(), someRecord()));
             [&] {
                 QVERIFY(screentest::driveClock(t.f.clock, [&] { return page->isComplete(); }));
             }();
             settleLayouts();
             return page;
         }},
        {"workspace", "medico", withDemoRecords,
         [](T& t) -> QWidget* {
             auto* page = t.push<NuevaNotaScreen>(
                 new NuevaNotaScreen(t.f.db.get(), QStringLiteral("2021001")), [](NuevaNotaScreen* p) {
                     // Waiting for the end of loading alone could leave no tiles on the page; the
                     // clicks below would then reach nothing and the row would check a page
                     // without notes.
                     return !p->isLoading() && !p->findChildren<NoteTileHeader*>().isEmpty();
                 });
             // Every note open, with its buttons, and the student's appointments listed.
             for (NoteTileHeader* header : page->findChildren<NoteTileHeader*>())
                 header->click();
             runTask(page->mostrarCitas());
             settleLayouts();
             return page;
         }},
        {"card form", "medico", {}, [](T& t) { return t.push(new FormScreen(t.f.db.get())); }},
        {"card form, a card changed on two computers", "medico", {},
         [](T& t) -> QWidget* {
             // The card is stored before the form is created, because the form reads it while
             // prefilling. The stored conflict differs in two fields, the name ("Tavio Runel"
             // against "Tavio Runel Quiroga") and the allergies, and the wait ends once conflict
             // fields are showing.
             HealthRecordsCompanion card = HealthRecordsCompanion::insert(
                 QStringLiteral("2021001"), QStringLiteral("Tavio Runel"),
                 QStringLiteral("tavio@alumnos.example"));
             card.alergias = QStringLiteral("Polen y ácaros del polvo doméstico");
             card.cloudConflict = QStringLiteral(
                 R"({"matricula":"2021001","nombreCompleto":"Tavio Runel Quiroga",)"
                 R"("alergias":"Penicilina, amoxicilina y otros betalactámicos"})");
             runTask(t.f.db->into(t.f.db->healthRecords).insert(card));
             auto* page = t.push<FormScreen>(
                 new FormScreen(t.f.db.get(), QStringLiteral("2021001"), true),
                 [](FormScreen* p) { return !p->isPrefilling() && !p->conflictFields().isEmpty(); });
             settleLayouts();
             return page;
         }},
        {"appointment form", "medico", {},
         [](T& t) {
             return t.push(new CitaFormScreen(QStringLiteral("2021001"), t.f.db.get()));
         }},
        {"test results, Hamilton", "psicologia", {}, resultsOf(TestType::hamilton)},
        {"test results, Beck", "psicologia", {}, resultsOf(TestType::bai)},
        {"test results, DASS-21", "psicologia", {}, resultsOf(TestType::narcisismo)},
        {"test results, Plutchik", "psicologia", {}, resultsOf(TestType::plutchik)},
        {"test results, Maslach", "psicologia", {}, resultsOf(TestType::mbi)},
        {"dentition dialog", "odontologia", {},
         [](T& t) -> QWidget* {
             t.f.nav()->open(new OdontogramScreen(QStringLiteral("2021001"),
                                                  QStringLiteral("Tavio Runel")));
             return t.f.waitDialog(QStringLiteral("Tipo de Odontograma"));
         }},
        {"promocion general", "medico", {},
         [](T& t) -> QWidget* {
             auto* page = t.push(new PromocionSaludScreen(t.f.db.get()));
             for (QComboBox* box : page->findChildren<QComboBox*>())
                 if (const int general = box->findData(QStringLiteral("general")); general >= 0) {
                     box->setCurrentIndex(general);
                     emit box->activated(general);
                 }
             return page;
         }},
        {"vaccination", "medico", withDemoRecords,
         [](T& t) {
             return t.push<VaccinationScreen>(
                 new VaccinationScreen(t.f.db.get()), [](VaccinationScreen* p) {
                     // The campaign's name has to be visible before measuring; otherwise an empty
                     // list could pass as a page that fits.
                     return !p->isLoadingCampaigns() &&
                            screentest::visibleTexts(p).contains(
                                QStringLiteral("Campaña Influenza Otoño 2026"));
                 });
         }},
        {"test selection", "psicologia", {},
         [](T& t) {
             return t.push(new TestSelectionScreen(QStringLiteral("2021001"),
                                                   QStringLiteral("Tavio Runel"), t.f.db.get()));
         }},
        {"test questions, Hamilton", "psicologia", {}, questionsOf(TestType::hamilton)},
        {"test questions, Beck", "psicologia", {}, questionsOf(TestType::bai)},
        {"test questions, DASS-21", "psicologia", {}, questionsOf(TestType::narcisismo)},
        {"test questions, Plutchik", "psicologia", {}, questionsOf(TestType::plutchik)},
        {"test questions, Maslach", "psicologia", {}, questionsOf(TestType::mbi)},
        {"workspace, psycho-pedagogical department", "psicologia", withDemoRecords,
         [](T& t) -> QWidget* {
             auto* page = t.push<NuevaNotaScreen>(
                 new NuevaNotaScreen(t.f.db.get(), QStringLiteral("2021001")),
                 [](NuevaNotaScreen* p) { return !p->isLoading(); });
             if (!chooseDepartment(page, QStringLiteral("Departamento psicopedagógico")))
                 return nullptr;
             return page;
         }},
        {"workspace after the dental chart", "odontologia", withDemoRecords,
         [](T& t) -> QWidget* {
             auto* page = t.push<NuevaNotaScreen>(
                 new NuevaNotaScreen(t.f.db.get(), QStringLiteral("2021001")),
                 [](NuevaNotaScreen* p) {
                     return !p->isLoading() && !p->findChildren<NoteTileHeader*>().isEmpty();
                 });
             // There and back: the chart, far wider than the window, must leave nothing behind.
             runTask(page->mostrarCitas());
             settleLayouts();
             // The dental department's block in the composer, and its chart, there and back.
             if (!chooseDepartment(page, QStringLiteral("Consultorio de Odontología")))
                 return nullptr;
             // This button is looked for after the department has been chosen, as it belongs to
             // that department's block. The two steps cannot be swapped.
             Fixture::button(page, QStringLiteral("Crear odontograma"))->click();
             if (!chartShown(t))
                 return nullptr;
             t.f.nav()->pop();
             settleLayouts();
             // The headers are looked up after the return from the chart, so the list holds the
             // tiles that exist now.
             for (NoteTileHeader* header : page->findChildren<NoteTileHeader*>())
                 header->click();
             settleLayouts();
             return page;
         }},
        {"dental chart", "odontologia", {}, [](T& t) -> QWidget* { return openChart(t); },
         [](QWidget* top) -> QAbstractScrollArea* {
             // The teeth of an arcade stay in one row, which scrolls sideways.
             for (auto* area : top->findChildren<QAbstractScrollArea*>())
                 if (area->horizontalScrollBar()->isVisible())
                     return area;
             // Without a visible sideways bar nothing is exempt, and the chart has to fit like any
             // other page.
             return nullptr;
         }},
        {"print preview", nullptr, {},
         [](T& t) -> QWidget* {
             // The window is passed as a parameter and not captured: a coroutine's parameters are
             // kept in its frame, while captures live in the lambda object, which is gone at the
             // end of this expression.
             return t.dialogOf(
                 [](QWidget* parent) -> QCoro::Task<> {
                     // The drawing function paints nothing, since the row is about the preview
                     // dialog around the page and not about what is printed.
                     co_await PdfDocument::printWithPreview(parent, NotePdf::pageSetup(),
                                                            [](PdfCanvas&) {},
                                                            QStringLiteral("Nota clínica"));
                 }(t.f.window),
                 QStringLiteral("Nota clínica"));
         },
         {},
         true},
        {"logout dialog", nullptr, {},
         [](T& t) -> QWidget* {
             // Goes through the dashboard's own button, while the test of the three dialog kinds
             // builds a similar dialog by hand.
             Fixture::button(t.f.top(), QStringLiteral("Cerrar Sesión"))->click();
             return t.f.waitDialog(QStringLiteral("Cerrar Sesión"));
         }},
        {"update dialog", nullptr, {},
         [](T& t) -> QWidget* {
             VersionInfo latest;
             latest.version = QStringLiteral("1.1.0");
             latest.buildNumber = 2;
             latest.releaseDate = QStringLiteral("2026-12-01");
             // 4 * 1024 * 1024 is 4194304 bytes, so a size is there to be shown. Together with
             // four changes it makes the dialog fuller than the one with a single change above.
             latest.fileSize = 4 * 1024 * 1024;
             latest.changelog = {
                 QStringLiteral("Mejoras de estabilidad y de velocidad en la sincronización de "
                                "notas"),
                 QStringLiteral("Actualización automática desde el panel principal"),
                 QStringLiteral("Descarga verificada del instalador"),
                 QStringLiteral("Nuevos reportes en PDF de las campañas de vacunación")};
             auto* dialog = new UpdateDialog(t.f.window, QStringLiteral("1.0.0"), latest, true);
             // The test closes this dialog with reject(), and the attribute makes that delete it
             // too, so nobody has to keep the pointer.
             dialog->setAttribute(Qt::WA_DeleteOnClose);
             dialog->open();
             return dialog;
         }},
        {"download dialog", nullptr, {},
         [](T& t) -> QWidget* {
             auto* dialog = new DownloadProgressDialog(t.f.window);
             dialog->setAttribute(Qt::WA_DeleteOnClose);
             dialog->open();
             return dialog;
         }},
        {"local note editor", nullptr, {},
         [](T& t) -> QWidget* {
             auto* dialog = new LocalNoteEditor(t.f.db.get(), someLocalNote(), t.f.window);
             dialog->setAttribute(Qt::WA_DeleteOnClose);
             dialog->open();
             return dialog;
         }},
        // Without a key it names the settings file: under a configuration folder deeper than
        // any clone's, so what is checked does not depend on where the tests run.
        {"supervisor prompt", nullptr, [](T& t) { t.useDeepConfigFolder(); },
         [](T& t) -> QWidget* {
             return t.dialogOf(
                 [](QWidget* parent) -> QCoro::Task<> { co_await askSupervisorPass(parent); }(
                     t.f.window),
                 QStringLiteral("Autorización de supervisor"));
         }},
        {"note export sheet", nullptr, {},
         [](T& t) -> QWidget* {
             return t.dialogOf(NotePdfActions::showPdfActions(t.f.top(), someNoteContent()),
                               QStringLiteral("Exportar / Imprimir"));
         }},
        {"database that cannot be opened", nullptr, {},
         [](T& t) -> QWidget* {
             return t.dialogOf(
                 AppStartup::tellUnopenedDatabase(t.f.window, t.newerDatabase()),
                 QStringLiteral("No se pudo abrir la base de datos local"));
         }},
        {"error details", nullptr, {},
         [](T& t) -> QWidget* {
             // The details hold two lines, so the dialog is measured with a text that brings its
             // own line break.
             return t.dialogOf(showErrorDetails(t.f.window,
                                                QStringLiteral("Error al subir la nota: tiempo "
                                                               "de espera agotado"),
                                                QStringLiteral("#0 NoteSave::upload\n#1 main")),
                               QStringLiteral("Error detallado"));
         }},
    };
    return rows;
}

// Creates the application object before the test object, which widgets need, and runs the private
// slots. The class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestNarrowWindow)
#include "test_narrow_window.moc"
