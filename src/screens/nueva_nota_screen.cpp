#include "screens/nueva_nota_screen.h"

#include "data/api_service.h"
#include "data/db.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "screens/shell/area_links.h"
#include "screens/notes/citas_cloud_section.h"
#include "screens/notes/note_composer.h"
#include "screens/notes/note_pdf_actions.h"
#include "screens/notes/note_tile.h"
#include "ui/app_theme.h"
#include "ui/brand.h"
#include "ui/feedback.h"
#include "ui/navigator.h"
#include "ui/responsive.h"
#include "ui/velmor_widgets.h"
#include "ui/widgets/brand_sidebar.h"
#include "ui/widgets/error_state.h"
#include "ui/widgets/section_card.h"
#include "utils/clinic_dates.h"
#include "utils/error_text.h"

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
#include <cstring>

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

// A read of the cloud notes that did not end with a list.
bool cloudNotesFailed(const ReadOutcome& read) {
    return read.kind == ReadOutcome::Kind::Unreachable || read.kind == ReadOutcome::Kind::Failed;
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
                          const QList<QPushButton*>& buttons) {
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
        auto* card = new SectionCard(icon, cardTitle, content, columnWidget);
        // Shown only while busy, 12 px under the row, over the card's inner margin: it takes
        // no room of its own, so its coming and going moves nothing on the page (every search
        // would otherwise lay out and repaint the whole page twice).
        auto* progress = new QProgressBar(card);
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setAccessibleName(QStringLiteral("Buscando"));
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
    column->addSpacing(12);
    column->addWidget(searchCard(Mdi::magnify,
                                 QStringLiteral("Buscar notas por matrícula o nombre"),
                                 m_matriculaEdit, {m_buscarNotasButton, editarCarnet}));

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
    // After a search by name, the card of the student found, not a card named after the text.
    const QString matricula = studentMatricula();
    if (matricula.isEmpty()) {
        showSnack(this, QStringLiteral("Escribe una matrícula"));
        return;
    }
    openFormScreenFor(this, db, matricula, true, m_cloudRecord);
}

QCoro::Task<> NuevaNotaScreen::refrescarNotas() {
    if (searchText().isEmpty())
        co_return;
    QPointer<NuevaNotaScreen> self(this);
    co_await buscarNotasMatricula();
    if (stillShown(self))
        showSnack(self, QStringLiteral("✓ Notas actualizadas"));
}

// --- Searches ---------------------------------------------------------------------------------

namespace {
struct CloudNotesOutcome {
    QList<NoteData> notes;
    ReadOutcome read;
    std::optional<QString> error;
    // The card the search found in the cloud: by name the first card of the name, by
    // matrícula the card of that matrícula. It names the student on screen when no local card
    // does.
    std::optional<CarnetData> card;
};

// The card of a matrícula, or none; the card only names the student, so a failure is none.
QCoro::Task<std::optional<CarnetData>> fetchCardOf(QString matricula) {
    try {
        co_return co_await ApiService::getExpedienteByMatricula(matricula);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<CloudNotesOutcome> fetchCloudNotes(QString q, bool byMatricula) {
    CloudNotesOutcome out;
    if (byMatricula) {
        // Started first and awaited last: it runs beside the notes and never throws.
        auto cardTask = fetchCardOf(q);
        try {
            out.notes = co_await ApiService::getNotasForMatricula(q, &out.read);
        } catch (...) {
            out.error = QStringLiteral("Nube (notas): ") + errorText(std::current_exception());
        }
        out.card = co_await std::move(cardTask);
        co_return out;
    }
    std::optional<CarnetData> card;
    try {
        card = co_await ApiService::searchExpedienteByName(q);
    } catch (...) {
        out.error = QStringLiteral("Búsqueda por nombre: ") + errorText(std::current_exception());
        co_return out;
    }
    if (!card || !card->is_object() || !card->contains("matricula") ||
        (*card)["matricula"].is_null())
        co_return out;
    out.card = card;
    try {
        out.notes =
            co_await ApiService::getNotasForMatricula(jsonText((*card)["matricula"]), &out.read);
    } catch (...) {
        out.error = QStringLiteral("Nube (notas): ") + errorText(std::current_exception());
    }
    co_return out;
}

// The trimmed matrícula of a card map; empty when it has none.
QString cardMatricula(const std::optional<CarnetData>& card) {
    return card ? member(*card, "matricula").trimmed() : QString();
}

// A local read that keeps its failure as a value, so the three lookups of a search can all be
// awaited before one of them reports.
template <typename T> struct LocalOutcome {
    T value{};
    std::optional<QString> error;
    // For the local notes of a search by name: a local card matched the name.
    bool cardMatched = false;
};

bool nameMatches(const HealthRecord& record, const QString& lowerQuery) {
    return record.nombreCompleto.toLower().contains(lowerQuery);
}

QCoro::Task<LocalOutcome<std::optional<HealthRecord>>> fetchLocalRecord(AppDatabase* db,
                                                                        QString q,
                                                                        bool byMatricula) {
    LocalOutcome<std::optional<HealthRecord>> out;
    try {
        if (byMatricula) {
            // A card kept with a stray blank around its matrícula is still this student's.
            const QList<HealthRecord> rows = co_await db->select(db->healthRecords)
                                                 .whereTrimmed(db->healthRecords.matricula, q)
                                                 .orderByDesc(db->healthRecords.timestamp)
                                                 .limit(1)
                                                 .get();
            if (!rows.isEmpty())
                out.value = rows.first();
        } else {
            // SQLite folds only ASCII letters, so the lower-cased comparison of names with
            // accents is made here.
            const QList<HealthRecord> rows = co_await db->select(db->healthRecords)
                                                 .orderByDesc(db->healthRecords.timestamp)
                                                 .get();
            const QString lower = q.toLower();
            for (const HealthRecord& r : rows)
                if (nameMatches(r, lower)) {
                    out.value = r;
                    break;
                }
        }
    } catch (...) {
        out.error = errorText(std::current_exception());
    }
    co_return out;
}

QCoro::Task<LocalOutcome<QList<Note>>> fetchLocalNotes(AppDatabase* db, QString q,
                                                       bool byMatricula) {
    LocalOutcome<QList<Note>> out;
    try {
        QString matricula = q;
        if (!byMatricula) {
            // The first card in stored order, which need not be the newest one above.
            const QList<HealthRecord> rows = co_await db->select(db->healthRecords).get();
            const QString lower = q.toLower();
            matricula.clear();
            for (const HealthRecord& r : rows)
                if (nameMatches(r, lower)) {
                    // Notes are filed under the trimmed matrícula, even for a card kept with
                    // a stray blank.
                    matricula = r.matricula.trimmed();
                    out.cardMatched = true;
                    break;
                }
            if (!out.cardMatched)
                co_return out;
        }
        out.value = co_await db->select(db->notes)
                        .where(db->notes.matricula, matricula)
                        .orderByDesc(db->notes.createdAt)
                        .get();
    } catch (...) {
        out.error = errorText(std::current_exception());
    }
    co_return out;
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

QCoro::Task<> NuevaNotaScreen::buscarNotasMatricula() {
    QPointer<NuevaNotaScreen> self(this);
    const QString q = searchText();
    // Any search still running is out of date from here on.
    const quint64 mine = ++m_notesSearch;
    if (q.isEmpty()) {
        m_notesSearching = false;
        m_cloudNotes.clear();
        m_cloudNotesRead = ReadOutcome{};
        m_localRecord.reset();
        m_localNotes.clear();
        m_foundCloudCard.reset();
        m_resultsQuery.clear();
        m_integralAttention = false;
        setError(QStringLiteral("Escribe una matrícula o nombre para buscar."));
        rebuildCards();
        updateBusy();
        emit resultsChanged();
        co_return;
    }
    m_notesSearching = true;
    setError(std::nullopt);
    updateBusy();

    static const QRegularExpression digitsOnly(QStringLiteral("^[0-9]+$"));
    const bool byMatricula = digitsOnly.match(q).hasMatch();
    AppDatabase* database = db;

    // The three lookups run together; each keeps its failure, so all three end before any
    // result is applied.
    auto cloudTask = fetchCloudNotes(q, byMatricula);
    auto recordTask = fetchLocalRecord(database, q, byMatricula);
    auto notesTask = fetchLocalNotes(database, q, byMatricula);
    CloudNotesOutcome cloud = co_await std::move(cloudTask);
    LocalOutcome<std::optional<HealthRecord>> record = co_await std::move(recordTask);
    LocalOutcome<QList<Note>> notes = co_await std::move(notesTask);
    // A name that no local card holds but the cloud knows: the local notes are those filed
    // under the cloud card's matrícula (a note saved offline after this search lands there).
    if (!byMatricula && !notes.error && !notes.cardMatched && !record.value) {
        const QString matricula = cardMatricula(cloud.card);
        if (!matricula.isEmpty()) {
            auto more = fetchLocalNotes(database, matricula, true);
            notes = co_await std::move(more);
        }
    }

    if (!stillShown(self) || self->m_notesSearch != mine)
        co_return;
    self->m_notesSearching = false;
    if (record.error || notes.error) {
        self->setError(record.error ? *record.error : *notes.error);
    } else {
        self->m_integralAttention = integralCare(cloud.notes, notes.value);
        self->m_cloudNotes = std::move(cloud.notes);
        self->m_cloudNotesRead = cloud.read;
        self->m_localRecord = std::move(record.value);
        self->m_localNotes = std::move(notes.value);
        self->m_foundCloudCard = std::move(cloud.card);
        self->m_resultsQuery = q;
        if (cloud.error)
            self->setError(cloud.error);
        self->rebuildCards();
    }
    self->updateBusy();
    emit self->resultsChanged();
}

QCoro::Task<> NuevaNotaScreen::buscarCarnetId() {
    QPointer<NuevaNotaScreen> self(this);
    const QString id = m_qrEdit->text().trimmed();
    const quint64 mine = ++m_cardSearch;
    if (id.isEmpty()) {
        m_cardSearching = false;
        m_cloudRecord.reset();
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
        std::optional<CarnetData> card = co_await ApiService::getExpedienteById(id);
        if (!stillShown(self) || self->m_cardSearch != mine)
            co_return;
        Console::line(QStringLiteral("[DEBUG] Expediente recibido de la nube: ") +
                      (card ? Json::dump(*card) : QStringLiteral("null")));
        Console::line(QStringLiteral("[DEBUG] ID del expediente: ") +
                      (card && card->contains("id") ? jsonText((*card)["id"])
                                                    : QStringLiteral("null")));
        const QString m = card ? member(*card, "matricula").trimmed() : QString();
        self->m_cloudRecord = std::move(card);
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
    if (q == m_resultsQuery) {
        if (m_localRecord && !m_localRecord->matricula.trimmed().isEmpty())
            return Student{m_localRecord->matricula.trimmed(), m_localRecord->nombreCompleto, true};
        if (const QString m = cardMatricula(m_foundCloudCard); !m.isEmpty())
            return Student{m, cardName(*m_foundCloudCard), true};
    }
    if (m_cloudRecord && cardMatricula(m_cloudRecord) == q)
        return Student{q, cardName(*m_cloudRecord), true};
    return Student{q, std::nullopt, false};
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
    if (const std::optional<Student> s = student())
        return s->matricula;
    // A blank field: the card still on screen.
    if (m_localRecord)
        return m_localRecord->matricula;
    return std::nullopt;
}

QString NuevaNotaScreen::currentMatricula() const {
    if (const std::optional<Student> s = student())
        return s->matricula;
    if (m_localRecord && !m_localRecord->matricula.trimmed().isEmpty())
        return m_localRecord->matricula.trimmed();
    if (m_cloudRecord) {
        const QString cloud = Json::memberText(*m_cloudRecord, "matricula").trimmed();
        if (!cloud.isEmpty())
            return cloud;
    }
    return QString();
}

QCoro::Task<> NuevaNotaScreen::agendarCita() {
    const std::optional<QString> matricula = obtenerMatricula();
    if (!matricula) {
        showSnack(this, QStringLiteral("Busca un carnet primero para agendar una cita."));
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
        showSnack(this, QStringLiteral("Ingresa matrícula para buscar citas"));
        co_return;
    }
    co_await m_citas->load(matricula);
}

// --- Cards ------------------------------------------------------------------------------------

void NuevaNotaScreen::rebuildCards() {
    m_integralDot->setVisible(m_integralAttention);
    CloudShown cloud{m_integralAttention, m_cloudRecord, m_cloudNotes, m_cloudNotesRead,
                     m_showAllCloud};
    LocalShown local{m_integralAttention, m_localRecord, m_localNotes, m_showAllLocal};
    const bool cloudSame = m_cloudCard && m_cloudShown && m_cloudShown->integral == cloud.integral &&
                           m_cloudShown->showAll == cloud.showAll &&
                           m_cloudShown->read.kind == cloud.read.kind &&
                           m_cloudShown->read.status == cloud.read.status &&
                           m_cloudShown->record == cloud.record && m_cloudShown->notes == cloud.notes;
    const bool localSame = m_localCard && m_localShown && m_localShown->integral == local.integral &&
                           m_localShown->showAll == local.showAll &&
                           m_localShown->record == local.record && m_localShown->notes == local.notes;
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
    if (!m_cloudRecord) {
        column->addWidget(
            mutedLabel(QStringLiteral("No hay carnet en la nube para este ID."), 0.75, 14, content));
    } else {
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
            column->addWidget(
                plainLabel(cloudLine(QString::fromUtf8(line.label), *m_cloudRecord, line.key),
                           content));
            column->addSpacing(2);
        }
    }
    column->addSpacing(12);
    QString count = QString::number(m_cloudNotes.size());
    if (cloudNotesFailed(m_cloudNotesRead))
        count = QStringLiteral("no disponibles");
    else if (m_cloudNotesRead.kind == ReadOutcome::Kind::Cached)
        count += QStringLiteral(" (en caché)");
    column->addWidget(countRow(QStringLiteral("Notas en nube · ") + count, content));
    column->addSpacing(6);
    column->addWidget(buildCloudNotesList(content));
}

QString NuevaNotaScreen::cloudLine(const QString& label, const CarnetData& card, const char* key) {
    const auto it = card.is_object() ? card.find(key) : card.end();
    QString shown;
    if (it == card.end() || it->is_null())
        shown = QStringLiteral("N/A");
    else if (it->is_string() && Json::qt(it->get<std::string>()).trimmed().isEmpty())
        shown = QStringLiteral("N/A");
    else if (it->is_string() && std::strcmp(key, "timestamp") == 0)
        // A modification time of the backend reads like every other date on screen.
        shown = ClinicDates::fromText(jsonText(*it));
    else
        shown = jsonText(*it);
    return label + QStringLiteral(": ") + shown;
}

QString NuevaNotaScreen::fmtDate(const std::optional<QDateTime>& time) {
    if (!time)
        return QStringLiteral("-");
    return ClinicDates::dateTime(*time);
}

void NuevaNotaScreen::fillCardLocal(QWidget* content) {
    QVBoxLayout* column = cardColumn(content);
    if (m_integralAttention) {
        column->addWidget(glowDot(kCardDot, 10, 0, kIntegralCard, content), 0, Qt::AlignRight);
        column->addSpacing(6);
    }
    if (!m_localRecord) {
        column->addWidget(mutedLabel(QStringLiteral("No hay carnet local para esta matrícula."),
                                     0.75, 14, content));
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
            column->addWidget(plainLabel(label + value, content));
        column->addSpacing(6);
        column->addWidget(plainLabel(QStringLiteral("Actualizado: ") + fmtDate(r.timestamp), content));
    }
    column->addSpacing(12);
    column->addWidget(countRow(
        QStringLiteral("Notas locales · ") + QString::number(m_localNotes.size()), content));
    column->addSpacing(6);
    column->addWidget(buildLocalNotesList(content));
}

QWidget* NuevaNotaScreen::buildCloudNotesList(QWidget* parent) {
    if (cloudNotesFailed(m_cloudNotesRead)) {
        const bool unreachable = m_cloudNotesRead.kind == ReadOutcome::Kind::Unreachable;
        QString detail = QStringLiteral("Las notas en la nube no se pudieron leer.");
        if (m_cloudNotesRead.status > 0)
            detail += QStringLiteral(" El servidor respondió ") +
                      QString::number(m_cloudNotesRead.status) + QLatin1Char('.');
        auto* state = new ErrorState(unreachable ? ErrorState::unreachableText()
                                                 : QStringLiteral("Error al leer las notas en nube"),
                                     detail, parent);
        connect(state, &ErrorState::retry, this, [this] { buscarNotasMatricula(); });
        return state;
    }
    auto notesUnder = [this](QWidget* under) -> QWidget* {
        if (m_cloudNotes.isEmpty())
            return mutedLabel(QStringLiteral("Sin notas en nube para esta matrícula."), 0.75, 14,
                              under);
        return buildCloudNoteTiles(under);
    };
    if (m_cloudNotesRead.kind != ReadOutcome::Kind::Cached)
        return notesUnder(parent);
    // A copy kept from an earlier read: it may lack what was written since.
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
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
                                  ClinicDates::fromText(member(note, "createdAt")), parent);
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
