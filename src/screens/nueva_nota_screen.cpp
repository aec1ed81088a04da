#include "screens/nueva_nota_screen.h"

#include "data/api_service.h"
#include "data/db.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "screens/notes/citas_cloud_section.h"
#include "screens/notes/note_composer.h"
#include "screens/notes/note_pdf_actions.h"
#include "screens/notes/note_tile.h"
#include "screens/shell/area_links.h"
#include "ui/app_theme.h"
#include "ui/brand.h"
#include "ui/feedback.h"
#include "ui/navigator.h"
#include "ui/responsive.h"
#include "ui/velmor_widgets.h"
#include "ui/widgets/brand_sidebar.h"
#include "ui/widgets/busy_bar.h"
#include "ui/widgets/error_state.h"
#include "ui/widgets/section_card.h"
#include "utils/error_text.h"
#include "utils/person_name.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <algorithm>

namespace {
using namespace std::chrono_literals;

constexpr auto kDebounce = 500ms;
constexpr int kRecentNotes = 5;
constexpr QRgb kHeadingDot = 0xFF146C2E;
constexpr QRgb kCardDot = 0xFF4CAF50;

const QString kIntegralHeading = QStringLiteral("Atención integral detectada (=2 servicios)");
const QString kIntegralCard = QStringLiteral("Atención integral: 2 o más servicios activos");

// The on-surface colour of the theme at `alpha`, for the secondary texts of the cards.
QColor onSurface(qreal alpha) {
    QColor c = VelmorColorScheme::light().onSurface;
    c.setAlphaF(float(alpha));
    return c;
}

// JSON values and members as the cards show them.
constexpr auto& jsonText = Json::valueText;
constexpr auto& member = Json::memberText;

// A round dot with a soft glow of its own colour, as the integral-care marker.
// The dot's picture, drawn once for each colour, size, glow and pixel ratio (a card showing
// it is made at every search).
QPixmap glowPixmap(QRgb rgb, int size, qreal glowAlpha, qreal dpr) {
    static QHash<QString, QPixmap> drawn;
    const QString key = QStringLiteral("%1/%2/%3/%4").arg(rgb).arg(size).arg(glowAlpha).arg(dpr);
    if (const auto it = drawn.constFind(key); it != drawn.constEnd())
        return *it;
    constexpr int blur = 6;
    const int side = size + 2 * blur;
    QPixmap pixmap(QSize(side, side) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(side / 2.0, side / 2.0);
        QRadialGradient glow(centre, side / 2.0);
        glow.setColorAt(qreal(size) / side, Brand::withAlpha(rgb, glowAlpha));
        glow.setColorAt(1.0, Brand::withAlpha(rgb, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, side / 2.0, side / 2.0);
        p.setBrush(Brand::color(rgb));
        p.drawEllipse(centre, size / 2.0, size / 2.0);
    }
    drawn.insert(key, pixmap);
    return pixmap;
}

QLabel* glowDot(QRgb rgb, int size, qreal glowAlpha, const QString& tooltip, QWidget* parent) {
    constexpr int blur = 6;
    const int side = size + 2 * blur;
    const qreal dpr = parent ? parent->devicePixelRatioF() : 1.0;
    auto* dot = new QLabel(parent);
    dot->setPixmap(glowPixmap(rgb, size, glowAlpha, dpr));
    dot->setFixedSize(side, side);
    dot->setToolTip(tooltip);
    dot->setAccessibleName(tooltip);
    return dot;
}

// The trimmed matrícula of a card map; empty when it has none.
QString cardMatricula(const std::optional<CarnetData>& card) {
    return card ? member(*card, "matricula").trimmed() : QString();
}

// One line of a card. An e-mail address may break after its separators: it has no blank to
// wrap at and would otherwise widen a narrow window.
QLabel* cardLineLabel(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, parent);
    if (text.contains(QLatin1Char('@')))
        label->setText(breakableText(text));
    return label;
}

QLabel* mutedLabel(const QString& text, qreal alpha, int pixelSize, QWidget* parent) {
    QLabel* label = plainLabel(text, parent);
    styleText(label, pixelSize, 400, onSurface(alpha));
    return label;
}

// "Notas ... · N" with the notes icon, in bold.
QWidget* countRow(const QString& text, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(row);
    icon->setPixmap(Icons::pixmap(Mdi::noteText, Brand::color(Brand::navy), 18));
    icon->setFixedSize(18, 18);
    layout->addWidget(icon);
    QLabel* label = plainLabel(text, row);
    styleText(label, 14, 700, QColor(0, 0, 0, 222));
    layout->addWidget(label, 1);
    return row;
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

// A note list under `parent`, as wide from the start as a card's content in `column` (the
// cards' column): its first tile, which gives the height of every row not made yet, is then
// measured at about the width it is shown at.
NoteList* newNoteList(QWidget* parent, const QWidget* column) {
    auto* list = new NoteList(parent);
    list->resize(std::max(1, column->width() - 34), list->height());
    return list;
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
    m_integralDot = glowDot(kHeadingDot, 14, 0.35, kIntegralHeading, columnWidget);
    m_integralDot->setVisible(false);
    heading->addWidget(m_integralDot, 0, Qt::AlignVCenter);
    heading->addSpacing(6);
    column->addLayout(heading);

    // The search rows: field, then the buttons; on a narrow window the buttons go below.
    auto searchCard = [&](Mdi::Glyph icon, const QString& cardTitle, QLineEdit* field,
                          const QList<QPushButton*>& buttons, QWidget* below = nullptr) {
        auto* content = new QWidget(columnWidget);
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
        if (below) {
            below->setParent(content);
            col->addWidget(below);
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
    column->addSpacing(12);
    column->addWidget(searchCard(Mdi::magnify,
                                 QStringLiteral("Buscar notas por matrícula o nombre"),
                                 m_matriculaEdit, {m_buscarNotasButton, editarCarnet}, m_chooser));

    // 4-7. Cloud card, composer, local card, appointments.
    auto slot = [&] {
        auto* layout = new QVBoxLayout;
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        column->addSpacing(12);
        column->addLayout(layout);
        return layout;
    };
    m_cloudSlot = slot();
    m_composerSlot = slot();
    m_localSlot = slot();
    m_citasSlot = slot();
    column->addStretch(1);
    m_cardsParent = columnWidget;
    rebuildCards();
    auto* composer = new NoteComposer(this);
    setComposer(composer);
    setLocalNoteEditor([composer](const Note& note) { composer->editLocalNote(note); });
    m_citas = new CitasCloudSection(this);
    setCitasSection(m_citas);
    setNoteExporters(
        [this](const Note& note) {
            NotePdfActions::showPdfActions(this, NotePdf::fromLocal(note, studentMatricula()));
        },
        [this](const NoteData& note) {
            NotePdfActions::showPdfActions(this, NotePdf::fromCloud(note, studentMatricula()));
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

QString NuevaNotaScreen::studentMatricula() const {
    const std::optional<Student> s = student();
    return s ? s->matricula : QString();
}

// --- Busy state and messages ------------------------------------------------------------------

bool NuevaNotaScreen::isLoading() const {
    return m_notesSearching || m_cardSearching || m_externalLoading;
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
            buscarNotasMatricula();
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
    });
    m_debounce->start(kDebounce);
}

void NuevaNotaScreen::editarCarnet() {
    if (searchText().isEmpty()) {
        showSnack(this, QStringLiteral("Escribe una matrícula"));
        return;
    }
    // After a search by name, the card of the student found, not a card named after the text.
    const std::optional<Student> s = student();
    if (!s) {
        showSnack(this, studentHint(), SnackTone::Warning);
        return;
    }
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

namespace {
bool wsIsMatriculaText(const QString& q) {
    static const QRegularExpression digitsOnly(QStringLiteral("^[0-9]+$"));
    return digitsOnly.match(q).hasMatch();
}

// A local read that keeps its failure as a value, so the lookups of a search can all be
// awaited before one of them reports.
template <typename T> struct LocalOutcome {
    T value{};
    std::optional<QString> error;
};

QCoro::Task<LocalOutcome<std::optional<HealthRecord>>> fetchLocalRecord(AppDatabase* db,
                                                                        QString matricula) {
    LocalOutcome<std::optional<HealthRecord>> out;
    try {
        // A card kept with a stray blank around its matrícula is still this student's.
        const QList<HealthRecord> rows = co_await db->select(db->healthRecords)
                                             .whereTrimmed(db->healthRecords.matricula, matricula)
                                             .orderByDesc(db->healthRecords.timestamp)
                                             .limit(1)
                                             .get();
        if (!rows.isEmpty())
            out.value = rows.first();
    } catch (...) {
        out.error = errorText(std::current_exception());
    }
    co_return out;
}

QCoro::Task<LocalOutcome<QList<Note>>> fetchLocalNotes(AppDatabase* db, QString matricula) {
    LocalOutcome<QList<Note>> out;
    try {
        out.value = co_await db->select(db->notes)
                        .where(db->notes.matricula, matricula)
                        .orderByDesc(db->notes.createdAt)
                        .get();
    } catch (...) {
        out.error = errorText(std::current_exception());
    }
    co_return out;
}

// The local cards that carry `name` whole, as a person reads it: the newest of each matrícula
// (trimmed), newest first.
QCoro::Task<LocalOutcome<QList<HealthRecord>>> fetchLocalNameMatches(AppDatabase* db,
                                                                     QString name) {
    LocalOutcome<QList<HealthRecord>> out;
    try {
        // SQLite folds neither accents nor most letters: the names are compared here.
        const QList<HealthRecord> rows =
            co_await db->select(db->healthRecords).orderByDesc(db->healthRecords.timestamp).get();
        const QString wanted = PersonName::folded(name);
        QSet<QString> seen;
        for (const HealthRecord& r : rows) {
            const QString matricula = r.matricula.trimmed();
            if (matricula.isEmpty() || seen.contains(matricula) ||
                PersonName::folded(r.nombreCompleto) != wanted)
                continue;
            seen.insert(matricula);
            out.value.append(r);
        }
    } catch (...) {
        out.error = errorText(std::current_exception());
    }
    co_return out;
}

struct CloudNameMatches {
    QList<CarnetData> cards;
    ReadOutcome read;
    std::optional<QString> error;
};

// The cloud cards that carry `name` whole (the backend's search may answer cards whose name
// only contains it), the first of each matrícula.
QCoro::Task<CloudNameMatches> fetchCloudNameMatches(QString name) {
    CloudNameMatches out;
    try {
        const QList<CarnetData> found =
            co_await ApiService::searchExpedientesByName(PersonName::tidied(name), &out.read);
        const QString wanted = PersonName::folded(name);
        QSet<QString> seen;
        for (const CarnetData& card : found) {
            const QString matricula = member(card, "matricula").trimmed();
            if (matricula.isEmpty() || seen.contains(matricula) ||
                PersonName::folded(member(card, "nombreCompleto")) != wanted)
                continue;
            seen.insert(matricula);
            out.cards.append(card);
        }
    } catch (...) {
        out.read = ReadOutcome::failure();
        out.error = QStringLiteral("Búsqueda por nombre: ") + errorText(std::current_exception());
    }
    co_return out;
}

struct CloudCardOutcome {
    std::optional<CarnetData> card;
    ReadOutcome read;
};

QCoro::Task<CloudCardOutcome> fetchCloudCard(QString matricula, ReadSource source) {
    CloudCardOutcome out;
    try {
        out.card = co_await ApiService::getExpedienteByMatricula(matricula, &out.read, source);
    } catch (...) {
        out.read = ReadOutcome::failure();
    }
    co_return out;
}

struct CloudNotesOutcome {
    QList<NoteData> notes;
    ReadOutcome read;
    std::optional<QString> error;
};

QCoro::Task<CloudNotesOutcome> fetchCloudNotes(QString matricula, ReadSource source) {
    CloudNotesOutcome out;
    try {
        out.notes = co_await ApiService::getNotasForMatricula(matricula, &out.read, source);
    } catch (...) {
        out.read = ReadOutcome::failure();
        out.error = QStringLiteral("Nube (notas): ") + errorText(std::current_exception());
    }
    co_return out;
}

// What the workspace reads of one student, all at once.
struct StudentReads {
    std::optional<CloudCardOutcome> card;
    CloudNotesOutcome notes;
    LocalOutcome<std::optional<HealthRecord>> record;
    LocalOutcome<QList<Note>> localNotes;
};

QCoro::Task<StudentReads> readStudent(AppDatabase* db, QString matricula, ReadSource source,
                                      bool cardKnown) {
    // Started together, awaited one after the other: each keeps its failure.
    std::optional<QCoro::Task<CloudCardOutcome>> cardTask;
    if (!cardKnown)
        cardTask.emplace(fetchCloudCard(matricula, source));
    auto notesTask = fetchCloudNotes(matricula, source);
    auto recordTask = fetchLocalRecord(db, matricula);
    auto localNotesTask = fetchLocalNotes(db, matricula);
    StudentReads out;
    out.notes = co_await std::move(notesTask);
    out.record = co_await std::move(recordTask);
    out.localNotes = co_await std::move(localNotesTask);
    if (cardTask)
        out.card = co_await std::move(*cardTask);
    co_return out;
}

// The students a name search found, one per matrícula: the local ones first (newest first),
// then the cloud ones no local card names.
QList<NuevaNotaScreen::Candidate> mergeCandidates(const QList<HealthRecord>& local,
                                                  const QList<CarnetData>& cloud) {
    QList<NuevaNotaScreen::Candidate> out;
    for (const HealthRecord& r : local)
        out.append({r.matricula.trimmed(), r.nombreCompleto, r, std::nullopt});
    for (const CarnetData& card : cloud) {
        const QString matricula = member(card, "matricula").trimmed();
        auto same = std::find_if(out.begin(), out.end(), [&](const NuevaNotaScreen::Candidate& c) {
            return c.matricula == matricula;
        });
        if (same != out.end())
            same->cloud = card;
        else
            out.append({matricula, member(card, "nombreCompleto"), std::nullopt, card});
    }
    return out;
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
        const QString d = member(n, "departamento").trimmed();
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
} // namespace

// What one search by matrícula or name found.
struct NuevaNotaScreen::SearchFound {
    // A local query failed: the page keeps what it showed and says why.
    std::optional<QString> localError;
    bool byName = false;
    NameResolution resolution = NameResolution::Student;
    std::optional<Student> student;
    QList<Candidate> candidates;
    std::optional<CarnetData> cloudCard;
    std::optional<ReadOutcome> cloudCardRead;
    QList<NoteData> cloudNotes;
    std::optional<ReadOutcome> cloudNotesRead;
    std::optional<QString> cloudError;
    std::optional<HealthRecord> localRecord;
    QList<Note> localNotes;
};

QCoro::Task<> NuevaNotaScreen::buscarNotasMatricula() {
    co_await runNotesSearch(ReadSource::CacheFirst);
}

QCoro::Task<> NuevaNotaScreen::chooseStudent(QString matricula) {
    m_chosenName = PersonName::folded(searchText());
    m_chosenMatricula = matricula;
    co_await runNotesSearch(ReadSource::CacheFirst);
}

QCoro::Task<> NuevaNotaScreen::runNotesSearch(ReadSource source) {
    QPointer<NuevaNotaScreen> self(this);
    const QString q = searchText();
    // Any search still running is out of date from here on.
    const quint64 mine = ++m_notesSearch;
    if (q.isEmpty()) {
        m_notesSearching = false;
        applySearch(QString(), SearchFound{}, false);
        setError(QStringLiteral("Escribe una matrícula o nombre para buscar."));
        updateBusy();
        emit resultsChanged();
        emit studentChanged();
        co_return;
    }
    m_notesSearching = true;
    setError(std::nullopt);
    updateBusy();
    emit studentChanged();

    AppDatabase* database = db;
    SearchFound found;
    found.byName = !wsIsMatriculaText(q);
    QString matricula;
    bool cardKnown = false;
    std::optional<QString> candidateName;
    if (!found.byName) {
        matricula = q;
    } else {
        // The name is looked up in the cloud and locally at once.
        auto cloudTask = fetchCloudNameMatches(q);
        auto localTask = fetchLocalNameMatches(database, q);
        CloudNameMatches cloud = co_await std::move(cloudTask);
        LocalOutcome<QList<HealthRecord>> local = co_await std::move(localTask);
        if (!stillShown(self) || self->m_notesSearch != mine)
            co_return;
        if (local.error) {
            found.localError = local.error;
        } else {
            found.candidates = mergeCandidates(local.value, cloud.cards);
            found.cloudCardRead = cloud.read;
            found.cloudError = cloud.error;
            const Candidate* pick = nullptr;
            if (found.candidates.size() == 1) {
                pick = &found.candidates.first();
            } else if (found.candidates.size() > 1 && PersonName::folded(q) == self->m_chosenName) {
                for (const Candidate& c : std::as_const(found.candidates))
                    if (c.matricula == self->m_chosenMatricula)
                        pick = &c;
            }
            if (pick) {
                matricula = pick->matricula;
                candidateName = pick->nombre;
                found.cloudCard = pick->cloud;
                // A candidate the cloud search did not name: its card is read by matrícula.
                cardKnown = pick->cloud.has_value();
            } else if (found.candidates.size() > 1) {
                found.resolution = NameResolution::Choose;
            } else {
                found.resolution =
                    cloud.read.failed() ? NameResolution::Unreadable : NameResolution::NoMatch;
            }
        }
    }

    if (!found.localError && !matricula.isEmpty()) {
        StudentReads reads = co_await readStudent(database, matricula, source, cardKnown);
        if (!stillShown(self) || self->m_notesSearch != mine)
            co_return;
        if (reads.record.error || reads.localNotes.error) {
            found.localError = reads.record.error ? reads.record.error : reads.localNotes.error;
        } else {
            if (reads.card) {
                found.cloudCard = std::move(reads.card->card);
                found.cloudCardRead = reads.card->read;
            }
            found.cloudNotes = std::move(reads.notes.notes);
            found.cloudNotesRead = reads.notes.read;
            if (reads.notes.error)
                found.cloudError = reads.notes.error;
            found.localRecord = std::move(reads.record.value);
            found.localNotes = std::move(reads.localNotes.value);
            std::optional<QString> nombre;
            if (found.localRecord)
                nombre = found.localRecord->nombreCompleto;
            else if (found.cloudCard)
                nombre = cardName(*found.cloudCard);
            if (!nombre)
                nombre = candidateName;
            found.student =
                Student{matricula, nombre, found.localRecord.has_value() || found.cloudCard};
            found.resolution = NameResolution::Student;
        }
    }

    if (!stillShown(self) || self->m_notesSearch != mine)
        co_return;
    self->m_notesSearching = false;
    if (found.localError)
        self->setError(found.localError);
    else
        self->applySearch(q, std::move(found), source == ReadSource::Backend);
    self->updateBusy();
    emit self->resultsChanged();
    emit self->studentChanged();
}

void NuevaNotaScreen::applySearch(const QString& query, SearchFound found, bool reloadCitas) {
    m_resultsQuery = query;
    m_resultsByName = found.byName;
    m_resolution = found.resolution;
    m_found = found.student;
    m_candidates =
        found.resolution == NameResolution::Choose ? found.candidates : QList<Candidate>();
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
    if (found.cloudError)
        setError(found.cloudError);
    showChooser();
    rebuildCards();
    // The appointments follow the student on screen.
    if (!m_found)
        m_citas->clear();
    else if (reloadCitas || m_citas->matricula() != m_found->matricula || !m_citas->read())
        m_citas->load(m_found->matricula, false);
}

void NuevaNotaScreen::showChooser() {
    while (QLayoutItem* item = m_chooserList->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_chooser->setVisible(!m_candidates.isEmpty());
    if (m_candidates.isEmpty())
        return;
    QLabel* intro = plainLabel(QStringLiteral("Varios estudiantes tienen el nombre «") +
                                   m_resultsQuery + QStringLiteral("». Elige a quién corresponde:"),
                               m_chooser);
    styleText(intro, 14, 600, Brand::color(Brand::darkText));
    m_chooserList->addWidget(intro);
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
    const quint64 mine = ++m_cardSearch;
    if (id.isEmpty()) {
        m_cardSearching = false;
        m_cloudRecord.reset();
        m_cloudRecordRead.reset();
        m_cloudRecordSource = CardSource::None;
        setError(QStringLiteral("Escribe un ID (QR) para buscar el carnet."));
        rebuildCards();
        updateBusy();
        emit resultsChanged();
        co_return;
    }
    m_cardSearching = true;
    setError(std::nullopt);
    updateBusy();
    try {
        ReadOutcome read;
        std::optional<CarnetData> card = co_await ApiService::getExpedienteById(id, &read);
        if (!stillShown(self) || self->m_cardSearch != mine)
            co_return;
        Console::line(QStringLiteral("[DEBUG] Expediente recibido de la nube: ") +
                      (card ? Json::dump(*card) : QStringLiteral("null")));
        Console::line(QStringLiteral("[DEBUG] ID del expediente: ") +
                      (card && card->contains("id") ? jsonText((*card)["id"])
                                                    : QStringLiteral("null")));
        const QString m = card ? member(*card, "matricula").trimmed() : QString();
        self->m_cloudRecord = std::move(card);
        self->m_cloudRecordRead = read;
        self->m_cloudRecordSource = CardSource::Id;
        self->rebuildCards();
        if (self->searchText().isEmpty() && !m.isEmpty())
            self->m_matriculaEdit->setText(m);
    } catch (...) {
        if (!stillShown(self) || self->m_cardSearch != mine)
            co_return;
        self->setError(QStringLiteral("Nube (carnet): ") + errorText(std::current_exception()));
    }
    self->m_cardSearching = false;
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
    m_editLocalNote = std::move(edit);
}

void NuevaNotaScreen::setNoteExporters(std::function<void(const Note&)> local,
                                       std::function<void(const NoteData&)> cloud) {
    m_exportLocalNote = std::move(local);
    m_exportCloudNote = std::move(cloud);
}

std::optional<NuevaNotaScreen::Student> NuevaNotaScreen::student() const {
    const QString q = searchText();
    if (q.isEmpty())
        return std::nullopt;
    // Results found for another text (typed since, not searched yet) name another student.
    if (q == m_resultsQuery)
        return m_found;
    if (m_cloudRecord && cardMatricula(m_cloudRecord) == q)
        return Student{q, cardName(*m_cloudRecord), true};
    // A matrícula stands for itself; a name names no one until it is searched.
    if (wsIsMatriculaText(q))
        return Student{q, std::nullopt, false};
    return std::nullopt;
}

QString NuevaNotaScreen::studentHint() const {
    const QString q = searchText();
    if (q.isEmpty())
        return QStringLiteral("Busca al estudiante por matrícula o nombre.");
    if (student())
        return QString();
    const QString quoted = QStringLiteral("«") + q + QStringLiteral("»");
    if (q != m_resultsQuery)
        return m_notesSearching ? QStringLiteral("Buscando a ") + quoted + QStringLiteral("…")
                                : QStringLiteral("Busca ") + quoted +
                                      QStringLiteral(" para saber a qué estudiante corresponde.");
    switch (m_resolution) {
    case NameResolution::Choose:
        return QStringLiteral("Varios estudiantes tienen el nombre ") + quoted +
               QStringLiteral(": elige a uno en la lista de la búsqueda.");
    case NameResolution::Unreadable:
        return QStringLiteral("No se pudo buscar ") + quoted +
               QStringLiteral(" en la nube. Reintenta o busca por matrícula.");
    case NameResolution::NoMatch:
    case NameResolution::Student:
        break;
    }
    return QStringLiteral("Ningún carnet tiene el nombre ") + quoted +
           QStringLiteral(". Busca por matrícula o crea el carnet del estudiante.");
}

std::optional<QString> NuevaNotaScreen::cardName(const CarnetData& card) {
    if (!card.is_object())
        return std::nullopt;
    const auto it = card.find("nombreCompleto");
    if (it == card.end() || it->is_null())
        return std::nullopt;
    return jsonText(*it);
}

std::optional<QString> NuevaNotaScreen::obtenerMatricula() const {
    if (!searchText().isEmpty()) {
        const std::optional<Student> s = student();
        return s ? std::optional<QString>(s->matricula) : std::nullopt;
    }
    // A blank field: the card still on screen.
    if (m_localRecord)
        return m_localRecord->matricula;
    return std::nullopt;
}

QString NuevaNotaScreen::currentMatricula() const {
    if (!searchText().isEmpty())
        return studentMatricula();
    if (m_localRecord && !m_localRecord->matricula.trimmed().isEmpty())
        return m_localRecord->matricula.trimmed();
    return cardMatricula(m_cloudRecord);
}

QCoro::Task<> NuevaNotaScreen::agendarCita() {
    const std::optional<QString> matricula = obtenerMatricula();
    if (!matricula) {
        showSnack(this,
                  searchText().isEmpty()
                      ? QStringLiteral("Busca un carnet primero para agendar una cita.")
                      : studentHint(),
                  searchText().isEmpty() ? SnackTone::Neutral : SnackTone::Warning);
        co_return;
    }
    QPointer<NuevaNotaScreen> self(this);
    const std::optional<CitaData> booked = co_await pushCitaForm(this, *matricula, db);
    if (!booked || !stillShown(self))
        co_return;
    // The message speaks of the list: it comes once the list has been fetched again and
    // shows the new appointment.
    co_await self->m_citas->load(*matricula);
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
    const QString matricula = currentMatricula();
    if (matricula.isEmpty()) {
        if (searchText().isEmpty())
            showSnack(this, QStringLiteral("Ingresa matrícula para buscar citas"));
        else
            showSnack(this, studentHint(), SnackTone::Warning);
        co_return;
    }
    co_await m_citas->load(matricula);
}

// --- Cards ------------------------------------------------------------------------------------

void NuevaNotaScreen::rebuildCards() {
    m_integralDot->setVisible(m_integralAttention);
    CloudShown cloud{m_integralAttention, m_cloudRecord,    m_cloudRecordRead, m_cloudRecordSource,
                     m_cloudNotes,        m_cloudNotesRead, m_resultsQuery,    m_resultsByName,
                     m_resolution,        m_showAllCloud};
    LocalShown local{m_integralAttention, m_localRecord, m_localNotes,  m_resultsQuery,
                     m_resultsByName,     m_resolution,  m_showAllLocal};
    const bool cloudSame = m_cloudCard && m_cloudShown && *m_cloudShown == cloud;
    const bool localSame = m_localCard && m_localShown && *m_localShown == local;
    // The notes on screen stay the ones the cards were built from (one copy, not two).
    if (cloudSame)
        m_cloudNotes = m_cloudShown->notes;
    if (localSame)
        m_localNotes = m_localShown->notes;
    if (cloudSame && localSame)
        return;
    // The cards keep their frames; what they hold is made anew.
    if (!m_cloudCard) {
        m_cloudCard = SectionCard::inPlace(Mdi::cloud, QStringLiteral("Expediente y notas (NUBE)"),
                                           m_cardsParent);
        m_cloudSlot->addWidget(m_cloudCard);
    }
    if (!m_localCard) {
        m_localCard =
            SectionCard::inPlace(Mdi::database, QStringLiteral("Respaldo LOCAL"), m_cardsParent);
        m_localSlot->addWidget(m_localCard);
    }
    QList<QWidget*> made;
    if (!cloudSame) {
        ++m_cloudGeneration;
        m_cloudShown = std::move(cloud);
        QWidget* content = m_cloudCard->replaceContent();
        fillCardNube(content);
        made << content;
    }
    if (!localSame) {
        ++m_localGeneration;
        m_localShown = std::move(local);
        QWidget* content = m_localCard->replaceContent();
        fillCardLocal(content);
        made << content;
    }
    // Shown now, in the turn the old ones went: a layout would show them only at the next
    // turn, and the page would be laid out and painted twice, once without them.
    if (m_cardsParent->isVisible())
        for (QWidget* w : made)
            w->show();
    // The cards are made anew after the composer: assistive tools still read them in the
    // order they are shown.
    readInLayoutOrder(m_cardsParent);
}

void NuevaNotaScreen::fillCardNube(QWidget* content) {
    QVBoxLayout* column = cardColumn(content);
    if (m_integralAttention) {
        column->addWidget(glowDot(kCardDot, 10, 0.4, kIntegralCard, content), 0, Qt::AlignRight);
        column->addSpacing(6);
    }
    const QString quoted = QStringLiteral("«") + m_resultsQuery + QStringLiteral("»");
    const bool searchedName = m_cloudRecordSource == CardSource::Search && m_resultsByName;
    // A card and notes that both could not be read are one error, said once (below).
    const bool bothFailed = m_cloudRecordRead && m_cloudRecordRead->failed() && m_cloudNotesRead &&
                            m_cloudNotesRead->failed() && !m_cloudRecord;
    if (m_cloudRecord) {
        const struct {
            const char* label;
            const char* key;
        } lines[] = {{"Nombre", "nombreCompleto"},
                     {"Correo", "correo"},
                     {"Edad", "edad"},
                     {"Sexo", "sexo"},
                     {"Programa", "programa"},
                     {"Categoría", "categoria"},
                     {"Alergias", "alergias"},
                     {"Tipo de sangre", "tipoSangre"},
                     {"Enfermedad", "enfermedadCronica"},
                     {"Discapacidad", "discapacidad"},
                     {"Tipo de discapacidad", "tipoDiscapacidad"},
                     {"Unidad médica", "unidadMedica"},
                     {"Núm. de afiliación", "numeroAfiliacion"},
                     {"Uso Seguro Universitario", "usoSeguroUniversitario"},
                     {"Donante", "donante"},
                     {"Teléfono de emergencia", "emergenciaTelefono"},
                     {"Contacto de emergencia", "emergenciaContacto"},
                     {nullptr, nullptr},
                     {"Actualizado", "timestamp"}};
        for (const auto& line : lines) {
            if (!line.label) {
                column->addSpacing(6);
                continue;
            }
            column->addWidget(cardLineLabel(
                cloudLine(QString::fromUtf8(line.label), *m_cloudRecord, line.key), content));
            column->addSpacing(2);
        }
        if (m_cloudRecordRead && m_cloudRecordRead->kind == ReadOutcome::Kind::Cached) {
            column->addSpacing(4);
            column->addWidget(mutedLabel(QStringLiteral("Carnet en caché: puede no incluir los "
                                                        "cambios más recientes."),
                                         0.6, 12, content));
        }
    } else if (m_cloudRecordRead && m_cloudRecordRead->failed()) {
        if (!bothFailed) {
            QString what = QStringLiteral("El carnet en la nube no se pudo leer.");
            if (m_cloudRecordSource == CardSource::Id)
                what = QStringLiteral("El carnet de ese ID no se pudo leer.");
            else if (searchedName && m_resolution != NameResolution::Student)
                what = QStringLiteral("No se pudo buscar el nombre en la nube.");
            ErrorState* state = ErrorState::ofRead(*m_cloudRecordRead, what, content);
            if (m_cloudRecordSource == CardSource::Id)
                connect(state, &ErrorState::retry, this, [this] { buscarCarnetId(); });
            else
                connect(state, &ErrorState::retry, this, [this] { buscarNotasMatricula(); });
            column->addWidget(state);
        }
    } else if (m_cloudRecordRead) {
        QString none = QStringLiteral("No hay carnet en la nube para esta matrícula.");
        if (m_cloudRecordSource == CardSource::Id)
            none = QStringLiteral("No hay carnet en la nube para este ID.");
        else if (searchedName && m_resolution == NameResolution::NoMatch)
            none = QStringLiteral("Ningún carnet en la nube tiene el nombre ") + quoted +
                   QLatin1Char('.');
        column->addWidget(mutedLabel(none, 0.75, 14, content));
    } else if (!m_resultsQuery.isEmpty() && m_resolution == NameResolution::Choose) {
        column->addWidget(mutedLabel(QStringLiteral("Elige al estudiante en la lista de la "
                                                    "búsqueda para ver su carnet y sus notas."),
                                     0.75, 14, content));
    } else {
        column->addWidget(mutedLabel(QStringLiteral("Busca un carnet por ID (QR), o a un "
                                                    "estudiante por matrícula o nombre."),
                                     0.75, 14, content));
    }
    if (!m_cloudNotesRead) {
        // Nothing said of notes that were not read.
        if (m_cloudRecord) {
            column->addSpacing(12);
            column->addWidget(mutedLabel(QStringLiteral("Las notas en la nube se muestran al "
                                                        "buscar por matrícula o nombre."),
                                         0.75, 14, content));
        }
        return;
    }
    column->addSpacing(12);
    QString count = QString::number(m_cloudNotes.size());
    if (m_cloudNotesRead->failed())
        count = QStringLiteral("no disponibles");
    else if (m_cloudNotesRead->kind == ReadOutcome::Kind::Cached)
        count += QStringLiteral(" (en caché)");
    column->addWidget(countRow(QStringLiteral("Notas en nube · ") + count, content));
    column->addSpacing(6);
    column->addWidget(buildCloudNotesList(content, bothFailed));
}

QString NuevaNotaScreen::cloudLine(const QString& label, const CarnetData& card, const char* key) {
    const auto it = card.is_object() ? card.find(key) : card.end();
    QString shown;
    if (it == card.end() || it->is_null())
        shown = QStringLiteral("N/A");
    else if (it->is_string() && Json::qt(it->get<std::string>()).trimmed().isEmpty())
        shown = QStringLiteral("N/A");
    else
        shown = jsonText(*it);
    return label + QStringLiteral(": ") + shown;
}

QString NuevaNotaScreen::fmtDate(const std::optional<QDateTime>& time) {
    if (!time)
        return QStringLiteral("-");
    // The workspace's own pattern, in local time.
    return time->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

void NuevaNotaScreen::fillCardLocal(QWidget* content) {
    QVBoxLayout* column = cardColumn(content);
    if (m_integralAttention) {
        column->addWidget(glowDot(kCardDot, 10, 0, kIntegralCard, content), 0, Qt::AlignRight);
        column->addSpacing(6);
    }
    if (!m_localRecord) {
        QString none = QStringLiteral("No hay carnet local para esta matrícula.");
        if (m_resultsQuery.isEmpty())
            none = QStringLiteral("Busca a un estudiante por matrícula o nombre para ver su "
                                  "respaldo local.");
        else if (m_resolution == NameResolution::Choose)
            none = QStringLiteral("Elige al estudiante en la lista de la búsqueda.");
        else if (m_resultsByName && m_resolution != NameResolution::Student)
            none = QStringLiteral("Ningún carnet local tiene el nombre «") + m_resultsQuery +
                   QStringLiteral("».");
        column->addWidget(mutedLabel(none, 0.75, 14, content));
    } else {
        const HealthRecord& r = *m_localRecord;
        auto orDash = [](const std::optional<QString>& v) { return v.value_or(QStringLiteral("-")); };
        const QList<QPair<QString, QString>> lines = {
            {QStringLiteral("Nombre: "), r.nombreCompleto},
            {QStringLiteral("Correo: "), r.correo},
            {QStringLiteral("Edad: "), r.edad ? QString::number(*r.edad) : QStringLiteral("-")},
            {QStringLiteral("Sexo: "), orDash(r.sexo)},
            {QStringLiteral("Programa: "), orDash(r.programa)},
            {QStringLiteral("Categoría: "), orDash(r.categoria)},
            {QStringLiteral("Alergias: "), orDash(r.alergias)},
            {QStringLiteral("Tipo de sangre: "), orDash(r.tipoSangre)},
            {QStringLiteral("Enfermedad: "), orDash(r.enfermedadCronica)},
        };
        for (const auto& [label, value] : lines)
            column->addWidget(cardLineLabel(label + value, content));
        column->addSpacing(6);
        column->addWidget(plainLabel(QStringLiteral("Actualizado: ") + fmtDate(r.timestamp), content));
    }
    // The notes of a student the search found; none are listed for a name that names no one.
    if (m_resultsQuery.isEmpty() || !m_found)
        return;
    column->addSpacing(12);
    column->addWidget(countRow(
        QStringLiteral("Notas locales · ") + QString::number(m_localNotes.size()), content));
    column->addSpacing(6);
    column->addWidget(buildLocalNotesList(content));
}

QWidget* NuevaNotaScreen::buildCloudNotesList(QWidget* parent, bool withCard) {
    const ReadOutcome& read = *m_cloudNotesRead;
    if (read.failed()) {
        auto* state = ErrorState::ofRead(
            read,
            withCard ? QStringLiteral("El carnet y las notas en la nube no se pudieron leer.")
                     : QStringLiteral("Las notas en la nube no se pudieron leer."),
            parent);
        connect(state, &ErrorState::retry, this, [this] { buscarNotasMatricula(); });
        return state;
    }
    auto notesUnder = [this](QWidget* under) -> QWidget* {
        if (m_cloudNotes.isEmpty())
            return mutedLabel(QStringLiteral("Sin notas en nube para esta matrícula."), 0.75, 14,
                              under);
        return buildCloudNoteTiles(under);
    };
    if (read.kind != ReadOutcome::Kind::Cached)
        return notesUnder(parent);
    // A copy kept from an earlier read: it may lack what was written since.
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (read.backendFailure) {
        QLabel* why = plainLabel(ErrorState::titleOf(read) +
                                     QStringLiteral(": se muestran las notas guardadas en caché."),
                                 box);
        styleText(why, 12, 600, Brand::color(Brand::errorRed));
        column->addWidget(why);
    }
    column->addWidget(mutedLabel(
        QStringLiteral("Datos en caché: pueden no incluir los cambios más recientes."), 0.6, 12,
        box));
    column->addWidget(notesUnder(box));
    return box;
}

QWidget* NuevaNotaScreen::buildCloudNoteTiles(QWidget* parent) {
    auto* list = newNoteList(parent, m_cardsParent);
    auto toggle = list->setToggle(m_showAllCloud, m_cloudNotes.size());
    connect(toggle, &QPushButton::clicked, this, [this] {
        m_showAllCloud = !m_showAllCloud;
        rebuildCards();
    });
    const qsizetype shown = m_showAllCloud ? m_cloudNotes.size()
                                           : std::min<qsizetype>(kRecentNotes, m_cloudNotes.size());
    list->setTiles(shown, [this, gen = m_cloudGeneration](qsizetype i, QWidget* parent) -> QWidget* {
        // A list still being built when the card was rebuilt stops.
        if (gen != m_cloudGeneration || i >= m_cloudNotes.size())
            return nullptr;
        const NoteData note = m_cloudNotes.at(i);
        const QString departamento =
            note.is_object() && note.contains("departamento") ? member(note, "departamento")
                                                               : QStringLiteral("-");
        auto* tile = new NoteTile(Mdi::cloudCheck, departamento, member(note, "tratante"),
                                  member(note, "createdAt"), parent);
        QPointer<NuevaNotaScreen> self(this);
        tile->setBody([self, note](NoteTile* t) {
            t->addBodyText(member(note, "cuerpo"));
            QPushButton* exportButton = t->addAction(QStringLiteral("Exportar / Imprimir"),
                                                     ButtonKind::Outlined, Mdi::filePdfBox);
            QObject::connect(exportButton, &QPushButton::clicked, t, [self, note] {
                if (!self)
                    return;
                if (self->m_exportCloudNote)
                    self->m_exportCloudNote(note);
            });
            QPushButton* edit =
                t->addAction(QStringLiteral("No editable"), ButtonKind::Filled, Mdi::pencil);
            QObject::connect(edit, &QPushButton::clicked, t, [t] {
                showSnack(t, QStringLiteral("Edición en nube deshabilitada. Solo edición local."));
            });
        });
        return tile;
    });
    return list;
}

QWidget* NuevaNotaScreen::buildLocalNotesList(QWidget* parent) {
    if (m_localNotes.isEmpty())
        return mutedLabel(QStringLiteral("Sin notas locales para esta matrícula."), 0.75, 14,
                          parent);
    auto* list = newNoteList(parent, m_cardsParent);
    auto toggle = list->setToggle(m_showAllLocal, m_localNotes.size());
    connect(toggle, &QPushButton::clicked, this, [this] {
        m_showAllLocal = !m_showAllLocal;
        rebuildCards();
    });
    const qsizetype shown = m_showAllLocal ? m_localNotes.size()
                                           : std::min<qsizetype>(kRecentNotes, m_localNotes.size());
    list->setTiles(shown, [this, gen = m_localGeneration](qsizetype i, QWidget* parent) -> QWidget* {
        if (gen != m_localGeneration || i >= m_localNotes.size())
            return nullptr;
        const Note note = m_localNotes.at(i);
        auto* tile = new NoteTile(Mdi::folder, note.departamento, note.tratante.value_or(QString()),
                                  fmtDate(note.createdAt), parent);
        QPointer<NuevaNotaScreen> self(this);
        tile->setBody([self, note](NoteTile* t) {
            t->addBodyText(note.cuerpo);
            QPushButton* exportButton = t->addAction(QStringLiteral("Exportar / Imprimir"),
                                                     ButtonKind::Outlined, Mdi::filePdfBox);
            QObject::connect(exportButton, &QPushButton::clicked, t, [self, note] {
                if (!self)
                    return;
                if (self->m_exportLocalNote)
                    self->m_exportLocalNote(note);
            });
            QPushButton* edit =
                t->addAction(QStringLiteral("Editar"), ButtonKind::Filled, Mdi::pencil);
            QObject::connect(edit, &QPushButton::clicked, t, [self, note] {
                if (!self)
                    return;
                if (self->m_editLocalNote)
                    self->m_editLocalNote(note);
            });
        });
        return tile;
    });
    return list;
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
