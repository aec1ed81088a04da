#include "screens/notes/citas_cloud_section.h"

#include "data/api_service.h"
#include "platform/console.h"
#include "platform/json.h"
#include "ui/brand.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/layout_hold.h"
#include "ui/page.h"
#include "ui/spinner.h"
#include "ui/velmor_widgets.h"
#include "ui/widgets/error_state.h"
#include "ui/widgets/section_card.h"
#include "utils/clinic_dates.h"
#include "utils/error_text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

namespace CitaTexts {

QString entry(const CitaData& cita, const char* key) {
    return Json::memberText(cita, key).trimmed();
}

std::optional<QDateTime> parseIso(const QString& text) {
    return ClinicDates::parse(text);
}

FechaHora fmtFechaHora(const std::optional<QDateTime>& inicio) {
    if (!inicio)
        return {QStringLiteral("No especificada"), QStringLiteral("No especificada")};
    // The workspace writes its dates year first.
    return {inicio->date().toString(QStringLiteral("yyyy-MM-dd")), ClinicDates::time(inicio->time())};
}

namespace {
struct Badge {
    QRgb background;
    QRgb text;
};
Badge badgeOf(const QString& estado) {
    const QString s = estado.toLower();
    if (s.contains(QStringLiteral("programada")))
        return {0xFFBBDEFB, Material::blue700};
    if (s.contains(QStringLiteral("cancelada")))
        return {0xFFFFCDD2, Material::red700};
    if (s.contains(QStringLiteral("realizada")) || s.contains(QStringLiteral("completada")))
        return {0xFFC8E6C9, Material::green700};
    return {Material::grey100, Material::grey700};
}
} // namespace

QColor estadoColor(const QString& estado) {
    return QColor::fromRgba(badgeOf(estado).background);
}

QColor estadoTextColor(const QString& estado) {
    return QColor::fromRgba(badgeOf(estado).text);
}

QList<CitaData> newestFirst(const QList<CitaData>& citas) {
    struct Keyed {
        std::optional<QDateTime> start;
        CitaData cita;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(citas.size()));
    for (const CitaData& c : citas)
        keyed.push_back({parseIso(entry(c, "inicio")), c});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (!a.start || !b.start)
            return a.start.has_value() && !b.start;
        return *a.start > *b.start;
    });
    QList<CitaData> sorted;
    sorted.reserve(citas.size());
    for (Keyed& k : keyed)
        sorted.append(std::move(k.cita));
    return sorted;
}

bool sameCita(const CitaData& listed, const CitaData& booked) {
    const QString id = entry(booked, "id");
    if (!id.isEmpty() && !entry(listed, "id").isEmpty())
        return entry(listed, "id") == id;
    const std::optional<QDateTime> a = parseIso(entry(listed, "inicio"));
    const std::optional<QDateTime> b = parseIso(entry(booked, "inicio"));
    return a && b && *a == *b && entry(listed, "motivo") == entry(booked, "motivo");
}

} // namespace CitaTexts

bool CitasCloudSection::lists(const CitaData& cita) const {
    return std::any_of(m_citas.cbegin(), m_citas.cend(),
                       [&](const CitaData& c) { return CitaTexts::sameCita(c, cita); });
}

CitasCloudSection::CitasCloudSection(Page* page, QWidget* parent)
    : QWidget(parent), m_page(page) {
    m_slot = new QVBoxLayout(this);
    m_slot->setContentsMargins(0, 0, 0, 0);
    m_slot->setSpacing(0);
    rebuild();
}

QString CitasCloudSection::title() const {
    if (m_citasLoading || !m_read || m_read->failed())
        return QStringLiteral("Citas del Cloud");
    return QStringLiteral("Citas del Cloud (") + QString::number(m_citas.size()) +
           QLatin1Char(')');
}

void CitasCloudSection::clear() {
    ++m_load;
    m_citas.clear();
    m_citasLoading = false;
    m_citasError.reset();
    m_read.reset();
    m_matricula.clear();
    rebuild();
}

QCoro::Task<CitasCloudSection::Fetched> CitasCloudSection::fetch(QString matricula) {
    Fetched out;
    try {
        out.citas = co_await ApiService::getCitasByMatricula(matricula, &out.read);
        Console::line(QStringLiteral("[CITAS_FETCH] m=") + matricula + QStringLiteral(" len=") +
                      QString::number(out.citas.size()));
    } catch (...) {
        out.citas.clear();
        out.read = ReadOutcome::failure();
        out.error = QStringLiteral("Error: ") + errorText(std::current_exception());
    }
    co_return out;
}

QCoro::Task<> CitasCloudSection::load(QString matricula, bool scrollTo) {
    if (!stillShown(m_page))
        co_return;
    co_await show(matricula, fetch(matricula), scrollTo);
}

QCoro::Task<> CitasCloudSection::show(QString matricula, QCoro::Task<Fetched> fetching,
                                      bool scrollTo) {
    QPointer<CitasCloudSection> self(this);
    QPointer<Page> page = m_page;
    if (!stillShown(page))
        co_return;
    const quint64 mine = ++m_load;
    if (m_matricula != matricula)
        m_citas.clear();
    m_matricula = matricula;
    m_citasLoading = true;
    m_citasError.reset();
    // A read that has ended already is shown as it is: the section is built once, not twice.
    if (!fetching.isReady()) {
        rebuild();
        if (scrollTo)
            bringIntoView();
    }
    Fetched fetched = co_await std::move(fetching);
    if (!self || !stillShown(page) || self->m_load != mine)
        co_return;
    // A failed read keeps the list it had: it says nothing new about the appointments.
    if (fetched.read.answered())
        self->m_citas = std::move(fetched.citas);
    self->m_read = fetched.read;
    self->m_citasError = fetched.error;
    self->m_citasLoading = false;
    self->rebuild();
    if (scrollTo)
        self->bringIntoView();
}

void CitasCloudSection::bringIntoView() {
    // The section is the last of a long page: what was asked for is scrolled to, once the new
    // card has its place.
    QMetaObject::invokeMethod(
        this,
        [this] {
            for (QWidget* w = parentWidget(); w; w = w->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget()) {
                    const int top = mapTo(area->widget(), QPoint(0, 0)).y();
                    area->verticalScrollBar()->setValue(top - 12);
                    return;
                }
        },
        Qt::QueuedConnection);
}

std::optional<QString> CitasCloudSection::message() const {
    if (m_citasLoading)
        return std::nullopt;
    if (!m_read)
        return QStringLiteral("Las citas se cargan al buscar a un estudiante por matrícula o "
                              "nombre, o con «Mostrar citas».");
    if (!m_read->failed() && m_citas.isEmpty())
        return QStringLiteral("No hay citas para esta matrícula.");
    return std::nullopt;
}

void CitasCloudSection::rebuild() {
    {
        // What the card shows is shown at once (below), which would lay out the card and the
        // page's column there and then, at the sizes they have (the column squeezed, the
        // fields above shrunk, then back at the next turn): held, they are laid out once, then.
        const LayoutHold column(parentWidget());
        const LayoutHold card(m_card);
        showContent();
    }
    emit changed();
}

void CitasCloudSection::showContent() {
    // The card keeps its frame; its title and what it holds are made anew (each search shows
    // the section two or three times: cleared, loading, loaded). What says the list loads and
    // the text said in place of a list are made once and set aside (hidden) while the card
    // shows something else: a search that finds no appointments shows them again, the text
    // set, with nothing made, polished or laid out anew.
    const std::optional<QString> text = message();
    QWidget* kept = nullptr;
    if (m_card && m_citasLoading && m_loadingContent)
        kept = m_loadingContent;
    else if (m_card && !m_citasLoading && text && m_messageContent && m_message &&
             m_message->parent() == m_messageContent)
        kept = m_messageContent;
    if (kept && kept->parent() != m_card)
        kept = nullptr; // a card made since
    if (kept) {
        m_card->setTitle(title());
        if (kept == m_messageContent && m_message->text() != *text)
            setLabelText(m_message, *text);
        if (m_card->content() != kept) {
            setAside(m_card->swapContent(kept));
            if (isVisible())
                kept->show();
        }
        return;
    }
    const bool made = !m_card;
    if (made) {
        m_card = SectionCard::inPlace(Mdi::calendar, title(), this);
        m_slot->addWidget(m_card);
    } else {
        m_card->setTitle(title());
    }
    QWidget* content = m_card->content();
    if (!made) {
        if (content == m_loadingContent || content == m_messageContent) {
            content = new QWidget(m_card);
            m_card->swapContent(content);
        } else {
            content = m_card->replaceContent();
        }
    }
    const bool madeMessage = !m_citasLoading && text;
    if (madeMessage)
        m_message = nullptr;
    fillContent(content);
    if (m_citasLoading)
        m_loadingContent = content;
    else if (madeMessage)
        m_messageContent = content;
    // Shown now, in the turn the old one went: a layout would show it only at the next turn,
    // and the page would be laid out and painted twice, the second time for this card alone.
    if (isVisible())
        (made ? static_cast<QWidget*>(m_card) : content)->show();
}

void CitasCloudSection::setAside(QWidget* old) {
    // The kept contents stay hidden in the card; any other goes, out of the window at once and
    // deleted later (one of its buttons may be what led here).
    if (!old || old == m_loadingContent || old == m_messageContent)
        return;
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
}

void CitasCloudSection::fillContent(QWidget* content) {
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (m_citasLoading) {
        column->addWidget(new Spinner(content, 32, 3), 0, Qt::AlignHCenter);
        QLabel* loading = plainLabel(QStringLiteral("Cargando citas del cloud..."), content);
        loading->setAlignment(Qt::AlignHCenter);
        column->addWidget(loading);
        return;
    }
    if (const std::optional<QString> text = message()) {
        m_message = textLabel(*text, 14, 400, Brand::color(Material::grey600), content);
        column->addWidget(m_message);
        return;
    }
    if (m_read->failed()) {
        // The error text itself stays in the console of the fetch.
        auto* state = ErrorState::ofRead(
            *m_read, QStringLiteral("Las citas no se pudieron cargar."), content);
        const QString matricula = m_matricula;
        connect(state, &ErrorState::retry, this, [this, matricula] { load(matricula); });
        column->addWidget(state);
        return;
    }
    QStringList keys;
    if (m_citas.first().is_object())
        for (const auto& [key, value] : m_citas.first().items())
            keys << Json::qt(key);
    Console::line(QStringLiteral("[CITAS_KEYS] [") + keys.join(QStringLiteral(", ")) +
                  QLatin1Char(']'));
    for (const CitaData& cita : CitaTexts::newestFirst(m_citas))
        column->addWidget(citaTile(cita, content));
}

QWidget* CitasCloudSection::citaTile(const CitaData& cita, QWidget* parent) {
    auto* tile = new QFrame(parent);
    tile->setObjectName(QStringLiteral("citaTile"));
    tile->setStyleSheet(QStringLiteral("#citaTile { border: 1px solid %1; border-radius: 10px; }")
                            .arg(Brand::color(Material::grey300).name()));
    // The state's badge at the right end, or under the texts where the tile is too narrow for
    // both.
    auto* outer = new RowOrColumn(tile, 8);
    outer->setContentsMargins(12, 12, 12, 12);
    auto* main = new QWidget(tile);
    auto* row = new QHBoxLayout(main);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* icon = new QLabel(main);
    icon->setPixmap(Icons::pixmap(Mdi::calendar, Brand::color(Brand::navy), 22));
    icon->setFixedSize(22, 22);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString motivo = CitaTexts::entry(cita, "motivo");
    texts->addWidget(textLabel(motivo.isEmpty() ? QStringLiteral("Sin asunto") : motivo, 15, 700,
                               Brand::color(Brand::darkText), main));
    const auto [fecha, hora] =
        CitaTexts::fmtFechaHora(CitaTexts::parseIso(CitaTexts::entry(cita, "inicio")));
    const QColor grey = Brand::color(Material::grey700);
    texts->addWidget(textLabel(QStringLiteral("Fecha: ") + fecha, 13, 400, grey, main));
    texts->addWidget(textLabel(QStringLiteral("Hora: ") + hora, 13, 400, grey, main));
    const QString departamento = CitaTexts::entry(cita, "departamento");
    if (!departamento.isEmpty())
        texts->addWidget(
            textLabel(QStringLiteral("Departamento: ") + departamento, 13, 400, grey, main));
    row->addLayout(texts, 1);
    outer->addWidget(main, 1);

    const QString estado = CitaTexts::entry(cita, "estado");
    if (!estado.isEmpty()) {
        auto* holder = new QWidget(tile);
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        QLabel* badge = textLabel(estado, 12, 600, CitaTexts::estadoTextColor(estado), holder);
        badge->setObjectName(QStringLiteral("estadoBadge"));
        badge->setWordWrap(false);
        badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; "
                                            "padding: 4px 8px;")
                                 .arg(CitaTexts::estadoTextColor(estado).name(),
                                      CitaTexts::estadoColor(estado).name()));
        line->addWidget(badge, 0, Qt::AlignTop);
        line->addStretch(1);
        holder->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        outer->addWidget(holder);
    }
    return tile;
}
