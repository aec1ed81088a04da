#include "screens/nueva_nota_screen.h"

#include "data/api_service.h"
#include "data/db.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "screens/notes/citas_cloud_section.h"
#include "screens/notes/note_composer.h"
#include "screens/notes/note_pdf_actions.h"
#include "screens/shell/area_links.h"
#include "ui/app_theme.h"
#include "ui/brand.h"
#include "ui/feedback.h"
#include "ui/layout_hold.h"
#include "ui/navigator.h"
#include "ui/responsive.h"
#include "ui/velmor_widgets.h"
#include "ui/widgets/brand_sidebar.h"
#include "ui/widgets/busy_bar.h"
#include "ui/widgets/error_state.h"
#include "ui/widgets/section_card.h"
#include "utils/error_text.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <algorithm>

namespace {
using namespace std::chrono_literals;

constexpr auto kDebounce = 500ms;
constexpr QRgb kHeadingDot = Brand::successGreen;

const QString kIntegralHeading = QStringLiteral("Atención integral detectada (=2 servicios)");

// The trimmed matrícula of a card map; empty when it has none.
QString cardMatricula(const std::optional<CarnetData>& card) {
    return card ? Json::memberText(*card, "matricula").trimmed() : QString();
}

bool integralCare(const QList<NoteData>& cloud, const QList<Note>& local) {
    QSet<QString> departments;
    // Most notes of a student repeat a department already counted: those are compared as
    // they came, without making text of them.
    const OJson* last = nullptr;
    for (const NoteData& n : cloud) {
        const auto it = n.is_object() ? n.find("departamento") : n.end();
        if (it != n.end() && last && *it == *last)
            continue;
        const QString d = Json::memberText(n, "departamento").trimmed();
        if (it != n.end())
            last = &*it;
        if (!d.isEmpty())
            departments.insert(d);
        if (departments.size() >= 2)
            return true;
    }
    for (const Note& n : local) {
        const QString d = n.departamento.trimmed();
        if (!d.isEmpty())
            departments.insert(d);
        if (departments.size() >= 2)
            return true;
    }
    return departments.size() >= 2;
}

// Keeps `bar` (4 px high, a child of `content`'s parent and in no layout) 12 px under
// `content`, as wide as it, wherever the layout puts `content`.
class PlaceUnder : public QObject {
public:
    PlaceUnder(QWidget* bar, QWidget* content) : QObject(bar), m_bar(bar), m_content(content) {
        content->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            place();
        return false;
    }

private:
    void place() {
        const QRect c = m_content->geometry();
        m_bar->setGeometry(c.left(), c.bottom() + 1 + 12, c.width(), 4);
    }
    QWidget* m_bar;
    QWidget* m_content;
};

void placeUnder(QWidget* bar, QWidget* content) {
    new PlaceUnder(bar, content);
}

// A column stretched to the card's width.
QVBoxLayout* cardColumn(QWidget* content) {
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}
} // namespace

NuevaNotaScreen::NuevaNotaScreen(AppDatabase* db, QString matriculaInicial, QWidget* parent)
    : Page(parent), db(db) {
    setAccessibleName(QStringLiteral("Nueva Nota Clínica"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    QToolButton* refresh = iconButton(
        Mdi::refresh, QStringLiteral("Refrescar notas desde servidor"), Qt::white, 24, this);
    connect(refresh, &QToolButton::clicked, this, [this] { refrescarNotas(); });
    QToolButton* citas = iconButton(Mdi::calendar, QStringLiteral("Ver citas"), Qt::white, 24, this);
    connect(citas, &QToolButton::clicked, this, [this] { mostrarCitas(); });
    page->addWidget(velmorAppBar(this, db, {refresh, citas}));

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    m_sidebar = new BrandSidebar(this);
    body->addWidget(m_sidebar);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // no unnamed Tab stop: the keys reach its controls
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* scrolled = new QWidget(scroll);
    auto* outer = new QHBoxLayout(scrolled);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(0);
    auto* columnWidget = new QWidget(scrolled);
    columnWidget->setMaximumWidth(1200);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Neither paints anything of its own: when a search makes the page taller or shorter,
    // only what moved or came into view is painted again, not the composer and the search
    // rows above the cards.
    scrolled->setAttribute(Qt::WA_StaticContents);
    columnWidget->setAttribute(Qt::WA_StaticContents);
    // As wide as the window allows up to 1200 px, at the start edge.
    outer->addWidget(columnWidget, 1);
    outer->addStretch(0);
    scroll->setWidget(scrolled);
    body->addWidget(scroll, 1);
    page->addLayout(body, 1);

    // 1. Heading with the integral-care marker.
    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 0);
    heading->setSpacing(0);
    QLabel* title = plainLabel(QStringLiteral("ZINTRA Ruzudev - Nueva Nota Clínica"), columnWidget);
    AppTheme::applyTextStyle(title, TextRole::HeadlineSmall);
    heading->addWidget(title, 1);
    m_integralDot = WorkspaceCards::glowDot(kHeadingDot, 14, 0.35, kIntegralHeading, columnWidget);
    m_integralDot->setVisible(false);
    heading->addWidget(m_integralDot, 0, Qt::AlignVCenter);
    heading->addSpacing(6);
    column->addLayout(heading);

    // The search rows: field, then the buttons; on a narrow window the buttons go below.
    auto searchCard = [&](Mdi::Glyph icon, const QString& cardTitle, QLineEdit* field,
                          const QList<QPushButton*>& buttons, const QList<QWidget*>& below = {}) {
        auto* content = new QWidget(columnWidget);
        // It paints nothing of its own: when the line naming the student (or the error) comes
        // or goes under the row, only that line is painted, not the field and its buttons.
        content->setAttribute(Qt::WA_StaticContents);
        auto* col = cardColumn(content);
        auto* row = new QBoxLayout(QBoxLayout::LeftToRight);
        row->setSpacing(8);
        field->setParent(content);
        row->addWidget(field, 1);
        auto* buttonRow = new QBoxLayout(QBoxLayout::LeftToRight);
        buttonRow->setSpacing(8);
        m_searchRows.append(buttonRow);
        for (QPushButton* b : buttons) {
            b->setParent(content);
            b->setMinimumHeight(40);
            buttonRow->addWidget(b);
        }
        row->addLayout(buttonRow);
        m_searchRows.append(row);
        col->addLayout(row);
        QLabel* error = plainLabel(QString(), content);
        styleText(error, 14, 400, Brand::color(Brand::errorRed));
        error->setContentsMargins(0, 8, 0, 0);
        error->setVisible(false);
        m_errorLabels.append(error);
        col->addWidget(error);
        for (QWidget* w : below) {
            w->setParent(content);
            col->addWidget(w);
        }
        auto* card = new SectionCard(icon, cardTitle, content, columnWidget);
        // Shown only while busy, 12 px under the row, over the card's inner margin: it takes
        // no room of its own, so its coming and going moves nothing on the page (every search
        // would otherwise lay out and repaint the whole page twice).
        auto* progress = new BusyBar(QStringLiteral("Buscando"), card);
        progress->setVisible(false);
        m_progressBars.append(progress);
        placeUnder(progress, content);
        return card;
    };

    // 2. Card id.
    m_qrEdit = textField(QStringLiteral("ID del carnet (QR)"));
    m_buscarCarnetButton = pushButton(QStringLiteral("Buscar carnet"), ButtonKind::Filled,
                                      Mdi::magnify);
    connect(m_qrEdit, &QLineEdit::returnPressed, this, [this] { buscarCarnetId(); });
    connect(m_buscarCarnetButton, &QPushButton::clicked, this, [this] { buscarCarnetId(); });
    column->addSpacing(16);
    column->addWidget(searchCard(Mdi::qrcodeScan, QStringLiteral("Buscar carnet por ID (QR)"),
                                 m_qrEdit, {m_buscarCarnetButton}));

    // 3. Matrícula or name.
    m_matriculaEdit = textField(QStringLiteral("Matrícula o Nombre"), nullptr,
                                QStringLiteral("Ej: 2021001 o Tavio Runel"));
    m_matriculaEdit->setToolTip(QStringLiteral("Ej: 2021001 o Tavio Runel"));
    m_matriculaEdit->setAccessibleDescription(QStringLiteral("Ej: 2021001 o Tavio Runel"));
    m_buscarNotasButton = pushButton(QStringLiteral("Buscar notas"), ButtonKind::Filled,
                                     Mdi::noteText);
    QPushButton* editarCarnet =
        pushButton(QStringLiteral("Editar carnet"), ButtonKind::Outlined, Mdi::pencilBox);
    // textEdited, not textChanged: text the program puts into the field starts no search.
    connect(m_matriculaEdit, &QLineEdit::textEdited, this, &NuevaNotaScreen::onMatriculaChanged);
    connect(m_matriculaEdit, &QLineEdit::returnPressed, this, [this] { buscarNotasMatricula(); });
    connect(m_buscarNotasButton, &QPushButton::clicked, this, [this] { buscarNotasMatricula(); });
    connect(editarCarnet, &QPushButton::clicked, this, &NuevaNotaScreen::editarCarnet);
    connect(m_matriculaEdit, &QLineEdit::textChanged, this, &NuevaNotaScreen::studentChanged);
    // What the user does first here is look a student up.
    setFirstFocus(m_matriculaEdit);
    // The students a name may stand for, when it names several.
    m_chooser = new QWidget;
    m_chooser->setAccessibleName(QStringLiteral("Elige al estudiante"));
    m_chooserList = new QVBoxLayout(m_chooser);
    m_chooserList->setContentsMargins(0, 12, 0, 0);
    m_chooserList->setSpacing(8);
    m_chooser->setVisible(false);
    // Whom the search decided on, beside the field (the composer's line may be screens away).
    m_chosenLabel = plainLabel(QString());
    styleText(m_chosenLabel, 14, 600, Brand::color(Brand::navy));
    m_chosenLabel->setContentsMargins(0, 8, 0, 0);
    m_chosenLabel->setVisible(false);
    connect(this, &NuevaNotaScreen::studentChanged, this, &NuevaNotaScreen::showChosen);
    column->addSpacing(12);
    column->addWidget(searchCard(Mdi::magnify,
                                 QStringLiteral("Buscar notas por matrícula o nombre"),
                                 m_matriculaEdit, {m_buscarNotasButton, editarCarnet},
                                 {m_chosenLabel, m_chooser}));

    // 4-7. Cloud card, composer, local card, appointments.
    auto slot = [&] {
        auto* layout = new QVBoxLayout;
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        column->addSpacing(12);
        column->addLayout(layout);
        return layout;
    };
    QVBoxLayout* cloudSlot = slot();
    m_composerSlot = slot();
    QVBoxLayout* localSlot = slot();
    m_citasSlot = slot();
    column->addStretch(1);
    m_cardsParent = columnWidget;
    m_cards = new WorkspaceCards(columnWidget, cloudSlot, localSlot, this);
    connect(m_cards, &WorkspaceCards::retryCardSearch, this, [this] { buscarCarnetId(); });
    connect(m_cards, &WorkspaceCards::retryNotesSearch, this, [this] { buscarNotasMatricula(); });
    rebuildCards();
    auto* composer = new NoteComposer(this);
    setComposer(composer);
    setLocalNoteEditor([composer](const Note& note) { composer->editLocalNote(note); });
    m_citas = new CitasCloudSection(this);
    setCitasSection(m_citas);
    // A note's PDF names the note's own student: a local note its row's matrícula, a cloud
    // note the matrícula whose notes listed it.
    setNoteExporters(
        [this](const Note& note) {
            NotePdfActions::showPdfActions(this,
                                           NotePdf::fromLocal(note, note.matricula.trimmed()));
        },
        [this](const NoteData& note, const QString& matricula) {
            NotePdfActions::showPdfActions(this, NotePdf::fromCloud(note, matricula));
        });

    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            &NuevaNotaScreen::onApplicationStateChanged);
    // A closed page is only deleted later: its pending search must not start meanwhile.
    connect(this, &Page::removed, this, [this] {
        if (m_debounce)
            m_debounce->stop();
    });

    wakeUpBackend();
    const QString initial = matriculaInicial.trimmed();
    if (!initial.isEmpty()) {
        m_matriculaEdit->setText(initial);
        // From the event loop, once whoever created the page has pushed it.
        QMetaObject::invokeMethod(
            this, [this] { buscarNotasMatricula(); }, Qt::QueuedConnection);
    }
}

NuevaNotaScreen::~NuevaNotaScreen() {
    if (m_debounce)
        m_debounce->stop();
}

QString NuevaNotaScreen::searchText() const {
    return m_matriculaEdit->text().trimmed();
}

// --- Busy state and messages ------------------------------------------------------------------

bool NuevaNotaScreen::isLoading() const {
    return m_searching || m_reloading || m_externalLoading;
}

bool NuevaNotaScreen::isDeciding() const {
    return m_searching || (m_debounce && m_debounce->isActive());
}

void NuevaNotaScreen::setLoading(bool loading) {
    m_externalLoading = loading;
    updateBusy();
}

void NuevaNotaScreen::updateBusy() {
    const bool busy = isLoading();
    m_buscarCarnetButton->setEnabled(!busy);
    m_buscarNotasButton->setEnabled(!busy);
    for (QProgressBar* bar : m_progressBars)
        if (bar->isHidden() == busy) {
            bar->setVisible(busy);
            if (busy)
                bar->raise();
        }
    if (busy != m_busyShown) {
        m_busyShown = busy;
        emit loadingChanged(busy);
    }
}

void NuevaNotaScreen::setError(std::optional<QString> error) {
    m_error = std::move(error);
    for (QLabel* label : m_errorLabels) {
        setLabelText(label, m_error.value_or(QString()));
        label->setVisible(m_error.has_value());
    }
}

// --- Opening and lifecycle --------------------------------------------------------------------

QCoro::Task<> NuevaNotaScreen::wakeUpBackend() {
    try {
        co_await ApiService::wakeUpBackend();
    } catch (...) {
        Console::line(QStringLiteral("⚠️ Error al despertar backend: ") +
                      errorText(std::current_exception()));
    }
}

void NuevaNotaScreen::onApplicationStateChanged(Qt::ApplicationState state) {
    if (!isShown())
        return;
    switch (state) {
    case Qt::ApplicationInactive:
    case Qt::ApplicationSuspended:
        m_wasInBackground = true;
        break;
    case Qt::ApplicationActive:
        if (!m_wasInBackground)
            break;
        m_wasInBackground = false;
        if (!searchText().isEmpty()) {
            Console::line(
                QStringLiteral("[REFRESH] 🔄 App volvió al foreground, refrescando notas..."));
            // A reading of the workspace's own: the clinician's pick stays.
            reloadStudent();
        }
        break;
    default:
        break;
    }
}

// --- Search field -----------------------------------------------------------------------------

void NuevaNotaScreen::onMatriculaChanged(const QString& text) {
    if (m_debounce) {
        m_debounce->stop();
        m_debounce->deleteLater();
    }
    m_debounce = Clock::instance().createTimer(this);
    const QString typed = text;
    connect(m_debounce, &ClockTimer::timeout, this, [this, typed] {
        if (isShown() && !typed.trimmed().isEmpty())
            buscarNotasMatricula();
        else
            emit studentChanged(); // no search is due any more
    });
    m_debounce->start(kDebounce);
    // Typing is the clinician's latest search: a search by card id still reading would put its
    // card's matrícula over what is being typed.
    if (m_searching && !m_searchingId.isEmpty()) {
        ++m_search;
        m_searching = false;
        m_searchingId.clear();
        updateBusy();
    }
    // No student is decided from the first key on.
    emit studentChanged();
}

void NuevaNotaScreen::editarCarnet() {
    // After a search by name, the card of the student found, not a card named after the text.
    const std::optional<Student> s = studentOrHint(this, QStringLiteral("Escribe una matrícula"));
    if (!s)
        return;
    // The cloud card prefills the form only when it is this student's.
    std::optional<CarnetData> card;
    if (m_cloudRecord && cardMatricula(m_cloudRecord) == s->matricula)
        card = m_cloudRecord;
    openFormScreenFor(this, db, s->matricula, true, card);
}

QCoro::Task<> NuevaNotaScreen::refrescarNotas() {
    if (searchText().isEmpty())
        co_return;
    QPointer<NuevaNotaScreen> self(this);
    co_await runNotesSearch(ReadSource::Backend);
    if (!stillShown(self))
        co_return;
    if (!self->student()) {
        showSnack(self, self->studentHint(), SnackTone::Warning);
        co_return;
    }
    // "Updated" only after the backend answered.
    const std::optional<ReadOutcome>& read = self->m_cloudNotesRead;
    if (!read)
        co_return;
    if (read->kind == ReadOutcome::Kind::Fresh)
        showSnack(self, QStringLiteral("✓ Notas actualizadas"));
    else if (read->backendFailure)
        showSnack(self,
                  ErrorState::titleOf(*read) +
                      QStringLiteral(": se muestran las notas guardadas en caché."),
                  SnackTone::Warning);
    else if (read->failed())
        showSnack(self,
                  ErrorState::titleOf(*read) + QStringLiteral(": las notas no se actualizaron."),
                  SnackTone::Error);
}

// --- Searches ---------------------------------------------------------------------------------

QCoro::Task<> NuevaNotaScreen::buscarNotasMatricula() {
    co_await runNotesSearch(ReadSource::CacheFirst);
}

QCoro::Task<> NuevaNotaScreen::chooseStudent(QString matricula) {
    // The list answers the search that made it: once the text has changed, or another search
    // has started, it picks nobody.
    if (isDeciding() || searchText() != m_resultsQuery)
        co_return;
    for (const Candidate& c : std::as_const(m_candidates))
        if (c.matricula == matricula) {
            co_await runNotesSearch(ReadSource::CacheFirst, c);
            co_return;
        }
}

QCoro::Task<> NuevaNotaScreen::reloadStudent() {
    // The clinician's search reads the page anew; after a search by card id that found no
    // student there is no one to read again.
    const QString q = searchText();
    if (isDeciding() || q.isEmpty() || (m_idHint && q == m_resultsQuery))
        co_return;
    std::optional<Candidate> keep;
    if (q == m_resultsQuery)
        keep = m_picked;
    const quint64 mine = ++m_reload;
    m_reloading = true;
    updateBusy();
    co_await readAndApply(q, ReadSource::CacheFirst, std::move(keep),
                          StudentSearch::PickUse::KeptIfListed, m_search, mine);
}

QCoro::Task<> NuevaNotaScreen::runNotesSearch(ReadSource source, std::optional<Candidate> picked) {
    const QString q = searchText();
    if (q.isEmpty()) {
        // Any search still running is out of date from here on.
        if (m_debounce)
            m_debounce->stop();
        ++m_search;
        m_searching = false;
        m_idHint.reset();
        applySearch(StudentSearch::Found{});
        m_citas->clear();
        setError(QStringLiteral("Escribe una matrícula o nombre para buscar."));
        updateBusy();
        emit resultsChanged();
        emit studentChanged();
        co_return;
    }
    // The reads go out first: the page's own changes for the search that starts (emptied,
    // busy) are made while the backend and the database answer.
    const QString known = StudentSearch::knownMatricula(q, picked);
    Reads reads = startReads(q, source, std::move(picked), StudentSearch::PickUse::Chosen);
    beginSearch(known);
    co_await applyReads(std::move(reads), m_search, std::nullopt);
}

void NuevaNotaScreen::beginSearch(const QString& known) {
    // Enter, the button or a pick: the search the debounce was about to start is this one.
    if (m_debounce)
        m_debounce->stop();
    ++m_search;
    m_searching = true;
    m_searchingId.clear();
    m_idHint.reset();
    // The student on the page is shown while the search reads only when it is the one the
    // search reads; otherwise the page shows no one until it has decided.
    const bool sameStudent = !known.isEmpty() && m_found && m_found->matricula == known &&
                             m_resultsQuery == searchText() && !m_reading;
    if (!sameStudent) {
        const LayoutHold hold(m_cardsParent);
        clearPage();
    }
    setError(std::nullopt);
    updateBusy();
    emit studentChanged();
}

void NuevaNotaScreen::clearPage() {
    m_reading = true;
    m_resultsQuery = QString();
    m_resultsByName = false;
    m_resolution = StudentSearch::Resolution::NoMatch;
    m_cloudAnswered = true;
    m_found.reset();
    m_picked.reset();
    m_candidates.clear();
    m_cloudRecord.reset();
    m_cloudRecordRead.reset();
    m_cloudRecordSource = CardSource::None;
    m_cloudNotes.clear();
    m_cloudNotesRead.reset();
    m_localRecord.reset();
    m_localNotes.clear();
    m_localReadError.reset();
    m_integralAttention = false;
    showChooser();
    m_citas->clear();
    rebuildCards();
}

NuevaNotaScreen::Reads NuevaNotaScreen::startReads(const QString& q, ReadSource source,
                                                   std::optional<Candidate> picked,
                                                   StudentSearch::PickUse use) {
    // A student known before the search ends (a matrícula typed, the clinician's pick, the
    // card found by its id): their appointments are asked for now, beside the card and the
    // notes, and shown once the search has decided on that very student. A name is looked up
    // first. The search's own reads go out first: the notes are the longest to come.
    Reads reads{StudentSearch::knownMatricula(q, picked),
                StudentSearch::run(db, q, source, std::move(picked), use), std::nullopt};
    if (!reads.known.isEmpty())
        reads.citas.emplace(CitasCloudSection::fetch(reads.known));
    return reads;
}

QCoro::Task<> NuevaNotaScreen::readAndApply(QString q, ReadSource source,
                                            std::optional<Candidate> picked,
                                            StudentSearch::PickUse use, quint64 search,
                                            std::optional<quint64> reload) {
    co_await applyReads(startReads(q, source, std::move(picked), use), search, reload);
}

QCoro::Task<> NuevaNotaScreen::applyReads(Reads reads, quint64 search,
                                          std::optional<quint64> reload) {
    QPointer<NuevaNotaScreen> self(this);
    const QString known = reads.known;
    std::optional<QCoro::Task<CitasCloudSection::Fetched>> citas = std::move(reads.citas);
    StudentSearch::Found found = co_await std::move(reads.searching);
    if (!stillShown(self))
        co_return;
    if (reload) {
        if (self->m_reload != *reload)
            co_return;
        self->m_reloading = false;
        // A search of the clinician's started meanwhile: it decides, not this reading.
        if (self->m_search != search) {
            self->updateBusy();
            co_return;
        }
    } else {
        if (self->m_search != search)
            co_return;
        self->m_searching = false;
    }
    {
        const LayoutHold hold(self->m_cardsParent);
        // A local read that failed is said on the local card; the cloud's part is shown all
        // the same.
        self->applySearch(std::move(found));
        // The appointments follow the student on screen, read again at every search.
        CitasCloudSection* section = self->m_citas;
        if (!self->m_found)
            section->clear();
        else if (citas && self->m_found->matricula == known)
            section->show(known, std::move(*citas));
        else
            section->load(self->m_found->matricula, false);
    }
    self->updateBusy();
    emit self->resultsChanged();
    emit self->studentChanged();
}

void NuevaNotaScreen::applySearch(StudentSearch::Found found) {
    const QString& query = found.query;
    m_reading = false;
    m_resultsQuery = query;
    m_resultsByName = found.byName;
    m_resolution = found.resolution;
    m_cloudAnswered = found.cloudAnswered;
    m_found = found.student;
    m_picked = found.student ? std::move(found.picked) : std::nullopt;
    m_candidates = found.resolution == StudentSearch::Resolution::Choose ? found.candidates
                                                                         : QList<Candidate>();
    // The card area shows what this search found. The card found by id stays through a blank
    // search, and while it is the card of the student this search found (the search's own
    // answer for that card, when it has one, takes its place).
    const bool idCardOfStudent = m_cloudRecordSource == CardSource::Id && m_cloudRecord &&
                                 found.student &&
                                 cardMatricula(m_cloudRecord) == found.student->matricula;
    if (query.isEmpty()) {
        if (m_cloudRecordSource != CardSource::Id) {
            m_cloudRecord.reset();
            m_cloudRecordRead.reset();
            m_cloudRecordSource = CardSource::None;
        }
    } else if (idCardOfStudent) {
        if (found.cloudCard) {
            m_cloudRecord = std::move(found.cloudCard);
            if (found.cloudCardRead)
                m_cloudRecordRead = found.cloudCardRead;
        }
    } else {
        m_cloudRecord = std::move(found.cloudCard);
        m_cloudRecordRead = found.cloudCardRead;
        m_cloudRecordSource = CardSource::Search;
    }
    m_integralAttention = integralCare(found.cloudNotes, found.localNotes);
    m_cloudNotes = std::move(found.cloudNotes);
    m_cloudNotesRead = found.cloudNotesRead;
    m_localRecord = std::move(found.localRecord);
    m_localNotes = std::move(found.localNotes);
    m_localReadError = std::move(found.localError);
    if (found.cloudError)
        setError(found.cloudError);
    showChooser();
    rebuildCards();
}

void NuevaNotaScreen::showChooser() {
    clearLayout(m_chooserList);
    m_chooser->setVisible(!m_candidates.isEmpty());
    if (m_candidates.isEmpty())
        return;
    const QString quoted = QStringLiteral("«") + m_resultsQuery + QStringLiteral("»");
    auto addIntro = [this](const QString& text, const QColor& color) {
        QLabel* intro = plainLabel(text, m_chooser);
        styleText(intro, 14, 600, color);
        m_chooserList->addWidget(intro);
    };
    if (!m_cloudAnswered || m_localReadError) {
        addIntro(!m_cloudAnswered
                     ? QStringLiteral("No se pudo buscar en la nube: puede haber otros "
                                      "estudiantes con este nombre")
                     : QStringLiteral("No se pudo leer la base de datos local: puede haber otros "
                                      "estudiantes con este nombre"),
                 Brand::color(Brand::errorRed));
        addIntro(QStringLiteral("Elige al estudiante solo si es quien buscas, o busca por "
                                "matrícula:"),
                 Brand::color(Brand::darkText));
    } else {
        addIntro(QStringLiteral("Varios estudiantes coinciden con ") + quoted +
                     QStringLiteral(". Elige a quién corresponde:"),
                 Brand::color(Brand::darkText));
    }
    for (const Candidate& c : std::as_const(m_candidates)) {
        QString where;
        if (c.local && c.cloud)
            where = QStringLiteral("carnet local y en la nube");
        else if (c.local)
            where = QStringLiteral("carnet local");
        else
            where = QStringLiteral("carnet en la nube");
        const QString text = c.nombre + QStringLiteral(" · Matrícula ") + c.matricula +
                             QStringLiteral(" · ") + where;
        QPushButton* pick = wrapButton(text, ButtonKind::Outlined, Mdi::account,
                                       Brand::color(Brand::navy), m_chooser)
                                .button;
        const QString matricula = c.matricula;
        connect(pick, &QPushButton::clicked, this, [this, matricula] { chooseStudent(matricula); });
        m_chooserList->addWidget(pick);
    }
    if (isVisible())
        m_chooser->show();
}

QCoro::Task<> NuevaNotaScreen::buscarCarnetId() {
    QPointer<NuevaNotaScreen> self(this);
    const QString id = m_qrEdit->text().trimmed();
    if (id.isEmpty()) {
        m_cloudRecord.reset();
        m_cloudRecordRead.reset();
        m_cloudRecordSource = CardSource::None;
        setError(QStringLiteral("Escribe un ID (QR) para buscar el carnet."));
        rebuildCards();
        emit resultsChanged();
        co_return;
    }
    // The card names the student only once it has come: no one is decided meanwhile.
    beginSearch(QString());
    m_searchingId = id;
    emit studentChanged();
    const quint64 mine = m_search;
    ReadOutcome read = ReadOutcome::failure();
    std::optional<CarnetData> card;
    std::optional<QString> error;
    try {
        card = co_await ApiService::getExpedienteById(id, &read);
    } catch (...) {
        error = QStringLiteral("Nube (carnet): ") + errorText(std::current_exception());
    }
    if (!stillShown(self) || self->m_search != mine)
        co_return;
    if (!error) {
        Console::line(QStringLiteral("[DEBUG] Expediente recibido de la nube: ") +
                      (card ? Json::dump(*card) : QStringLiteral("null")));
        Console::line(QStringLiteral("[DEBUG] ID del expediente: ") +
                      (card && card->contains("id") ? Json::valueText((*card)["id"])
                                                    : QStringLiteral("null")));
    }
    const QString m = cardMatricula(card);
    self->m_searchingId.clear();
    self->m_cloudRecord = card;
    self->m_cloudRecordRead = read;
    self->m_cloudRecordSource = CardSource::Id;
    if (!m.isEmpty()) {
        // The card's student is the search now: the field shows the matrícula, and their notes,
        // local card and appointments are read (the card itself is not read again).
        self->m_matriculaEdit->setText(m);
        std::optional<Candidate> found =
            Candidate{m, StudentSearch::cardName(*card).value_or(QString()), std::nullopt, card};
        co_await self->readAndApply(m, ReadSource::CacheFirst, std::move(found),
                                    StudentSearch::PickUse::Chosen, mine, std::nullopt);
        co_return;
    }
    // No card, or one without a matrícula: no student, and nothing of another on the page.
    self->m_searching = false;
    self->m_reading = false;
    self->m_resultsQuery = self->searchText();
    const QString quoted = QStringLiteral("«") + id + QStringLiteral("»");
    if (error)
        self->m_idHint = QStringLiteral("No se pudo buscar el carnet con el ID ") + quoted +
                         QStringLiteral(": reintenta o busca al estudiante por matrícula o nombre.");
    else if (card)
        self->m_idHint = QStringLiteral("El carnet con el ID ") + quoted +
                         QStringLiteral(" no tiene matrícula: busca al estudiante por matrícula o "
                                        "nombre.");
    else if (read.failed())
        self->m_idHint = QStringLiteral("No se pudo leer el carnet con el ID ") + quoted +
                         QStringLiteral(": reintenta o busca al estudiante por matrícula o nombre.");
    else
        self->m_idHint = QStringLiteral("Ningún carnet tiene el ID ") + quoted +
                         QStringLiteral(": busca al estudiante por matrícula o nombre.");
    if (error)
        self->setError(error);
    self->rebuildCards();
    self->updateBusy();
    emit self->resultsChanged();
    emit self->studentChanged();
}

// --- Places for what plugs in -----------------------------------------------------------------

void NuevaNotaScreen::setComposer(QWidget* composer) {
    if (m_composer)
        m_composer->deleteLater();
    m_composer = composer;
    if (composer)
        m_composerSlot->addWidget(composer);
    readInLayoutOrder(m_cardsParent);
}

void NuevaNotaScreen::setCitasSection(QWidget* section) {
    if (m_citasSection)
        m_citasSection->deleteLater();
    m_citasSection = section;
    if (section)
        m_citasSlot->addWidget(section);
    readInLayoutOrder(m_cardsParent);
}

void NuevaNotaScreen::setLocalNoteEditor(std::function<void(const Note&)> edit) {
    m_cards->setLocalNoteEditor(std::move(edit));
}

void NuevaNotaScreen::setNoteExporters(std::function<void(const Note&)> local,
                                       std::function<void(const NoteData&, const QString&)> cloud) {
    m_cards->setNoteExporters(std::move(local), std::move(cloud));
}

std::optional<Page::DiscardQuestion> NuevaNotaScreen::discardQuestion() const {
    const auto* composer = qobject_cast<const NoteComposer*>(m_composer.data());
    if (!composer || !composer->hasWork())
        return std::nullopt;
    return DiscardQuestion{QStringLiteral("¿Descartar la nota?"),
                           QStringLiteral("La nota que estás escribiendo no se ha guardado: lo "
                                          "escrito y los archivos adjuntos se perderán.")};
}

// --- The student on screen --------------------------------------------------------------------

std::optional<NuevaNotaScreen::Student> NuevaNotaScreen::student() const {
    const QString q = searchText();
    if (q.isEmpty() || isDeciding())
        return std::nullopt;
    // Results found for another text (put into the field since, not searched) name another
    // student.
    if (q == m_resultsQuery)
        return m_found;
    // A matrícula stands for itself; a name names no one until it is searched.
    if (StudentSearch::isMatriculaText(q))
        return Student{q, std::nullopt, false};
    return std::nullopt;
}

QString NuevaNotaScreen::studentMatricula() const {
    const std::optional<Student> s = student();
    return s ? s->matricula.trimmed() : QString();
}

QString NuevaNotaScreen::studentHint() const {
    const QString q = searchText();
    if (m_searching && !m_searchingId.isEmpty())
        return QStringLiteral("Buscando el carnet con el ID «") + m_searchingId +
               QStringLiteral("»…");
    if (q.isEmpty())
        return QStringLiteral("Busca al estudiante por matrícula o nombre.");
    if (student())
        return QString();
    if (isDeciding())
        return QStringLiteral("Buscando a «") + q + QStringLiteral("»…");
    if (q != m_resultsQuery)
        return QStringLiteral("Busca «") + q +
               QStringLiteral("» para saber a qué estudiante corresponde.");
    if (m_idHint)
        return *m_idHint;
    return StudentSearch::hint(q, m_resolution, m_cloudAnswered, !m_localReadError);
}

void NuevaNotaScreen::showChosen() {
    const std::optional<Student> s = student();
    if (s) {
        setLabelText(m_chosenLabel, StudentSearch::chosenLine(*s));
        if (m_chosenLabel->minimumHeight() != 0)
            m_chosenLabel->setMinimumHeight(0);
        if (m_chosenLabel->isHidden()) {
            // A widget shown lays out every layout above it there and then, at the sizes they
            // have: the line's card and the page's column would be laid out squeezed (the line
            // in, the column not grown yet) and again at the next turn. Held, they are laid
            // out once, then.
            const LayoutHold column(m_cardsParent);
            const LayoutHold card(m_chosenLabel->parentWidget());
            m_chosenLabel->setVisible(true);
        }
        return;
    }
    // While a search decides, the line says no one but keeps its place: the cards under it
    // stay where they are, and are painted once, with what the search finds.
    if (isDeciding() && m_chosenLabel->isVisibleTo(this)) {
        if (!m_chosenLabel->text().isEmpty()) {
            m_chosenLabel->setMinimumHeight(m_chosenLabel->height());
            setLabelText(m_chosenLabel, QString());
        }
        return;
    }
    setLabelText(m_chosenLabel, QString());
    if (m_chosenLabel->minimumHeight() != 0)
        m_chosenLabel->setMinimumHeight(0);
    m_chosenLabel->setVisible(false);
}

std::optional<NuevaNotaScreen::Student>
NuevaNotaScreen::studentOrHint(QWidget* from, const QString& blankText, SnackTone blankTone) const {
    std::optional<Student> s = student();
    if (!s) {
        if (searchText().isEmpty())
            showSnack(from, blankText, blankTone);
        else
            showSnack(from, studentHint(), SnackTone::Warning);
    }
    return s;
}

const std::optional<CarnetData>& NuevaNotaScreen::cloudRecord() const {
    // The card found by id is kept while its student's notes are read, not shown.
    static const std::optional<CarnetData> none;
    return m_reading ? none : m_cloudRecord;
}

const QList<NoteData>& NuevaNotaScreen::cloudNotes() const {
    return m_cards->cloudNotes();
}

const QList<Note>& NuevaNotaScreen::localNotes() const {
    return m_cards->localNotes();
}

// --- Appointments -----------------------------------------------------------------------------

QCoro::Task<> NuevaNotaScreen::agendarCita() {
    const std::optional<Student> s =
        studentOrHint(this, QStringLiteral("Busca un carnet primero para agendar una cita."));
    if (!s)
        co_return;
    QPointer<NuevaNotaScreen> self(this);
    const std::optional<CitaData> booked = co_await pushCitaForm(this, s->matricula, db, s->nombre);
    if (!booked || !stillShown(self))
        co_return;
    // The message speaks of the list: it comes once the list has been fetched again and
    // shows the new appointment.
    co_await self->m_citas->load(s->matricula);
    if (!stillShown(self))
        co_return;
    if (self->m_citas->lists(*booked))
        showSnack(self, QStringLiteral("Cita creada y lista actualizada"), SnackTone::Success);
    else
        showSnack(self,
                  QStringLiteral("Cita creada, pero la lista de citas no se pudo actualizar"),
                  SnackTone::Warning);
}

QCoro::Task<> NuevaNotaScreen::mostrarCitas() {
    const std::optional<Student> s =
        studentOrHint(this, QStringLiteral("Ingresa matrícula para buscar citas"));
    if (s)
        co_await m_citas->load(s->matricula);
}

// --- Cards ------------------------------------------------------------------------------------

void NuevaNotaScreen::showIntegralDot() {
    // While a search reads, the marker goes but keeps its place: the title beside it is not
    // laid out and painted again for the moment no one is on screen, and once more when the
    // student found is integral-care too. A result without it gives the place back.
    if (!m_integralAttention) {
        QSizePolicy policy = m_integralDot->sizePolicy();
        const bool keepPlace =
            m_reading && (m_integralDot->isVisibleTo(this) || policy.retainSizeWhenHidden());
        if (policy.retainSizeWhenHidden() != keepPlace) {
            policy.setRetainSizeWhenHidden(keepPlace);
            m_integralDot->setSizePolicy(policy);
        }
    }
    m_integralDot->setVisible(m_integralAttention);
}

void NuevaNotaScreen::rebuildCards() {
    showIntegralDot();
    using R = StudentSearch::Resolution;
    int cloudCandidates = 0;
    for (const Candidate& c : std::as_const(m_candidates))
        cloudCandidates += c.cloud ? 1 : 0;
    WorkspaceCards::CloudView cloud{m_integralAttention,
                                    m_cloudRecord,
                                    m_cloudRecordRead,
                                    m_cloudRecordSource,
                                    m_cloudNotes,
                                    m_cloudNotesRead,
                                    m_found ? m_found->matricula : QString(),
                                    m_resultsQuery,
                                    m_resultsByName,
                                    m_resolution,
                                    m_cloudAnswered,
                                    int(m_candidates.size()),
                                    cloudCandidates,
                                    m_reading};
    // After a search by card id that found no student the field's text was not read: the
    // local card says nothing of it.
    WorkspaceCards::LocalView local{m_integralAttention,
                                    m_localRecord,
                                    m_localNotes,
                                    m_idHint ? QString() : m_resultsQuery,
                                    m_resultsByName,
                                    m_resolution,
                                    m_found.has_value() && m_resolution == R::Student,
                                    m_localReadError,
                                    m_reading};
    m_cards->show(std::move(cloud), std::move(local));
    // The notes on screen are the ones the cards were built from (one copy, not two).
    m_cloudNotes = m_cards->cloudNotes();
    m_localNotes = m_cards->localNotes();
}

void NuevaNotaScreen::resizeEvent(QResizeEvent* event) {
    Page::resizeEvent(event);
    const bool narrow = isMobile(this);
    const auto direction = narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    for (QBoxLayout* row : m_searchRows)
        if (row->direction() != direction)
            row->setDirection(direction);
    // The 104 px brand column would leave the cards and the composer less room than they need
    // in a narrow window (they would be cut off at the right): it shows from 600 px up.
    if (m_sidebar->isHidden() != narrow)
        m_sidebar->setVisible(!narrow);
}
