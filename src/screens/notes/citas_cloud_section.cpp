#include "screens/notes/citas_cloud_section.h"

#include "data/api_service.h"
#include "platform/console.h"
#include "platform/json.h"
#include "ui/brand.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/page.h"
#include "ui/spinner.h"
#include "ui/velmor_widgets.h"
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
    return {ClinicDates::date(inicio->date()), ClinicDates::time(inicio->time())};
}

namespace {
struct Badge {
    QRgb background;
    QRgb text;
};
Badge badgeOf(const QString& estado) {
    const QString s = estado.toLower();
    if (s.contains(QStringLiteral("programada")))
        return {0xFFBBDEFB, 0xFF1976D2};
    if (s.contains(QStringLiteral("cancelada")))
        return {0xFFFFCDD2, 0xFFD32F2F};
    if (s.contains(QStringLiteral("realizada")) || s.contains(QStringLiteral("completada")))
        return {0xFFC8E6C9, 0xFF388E3C};
    return {0xFFF5F5F5, 0xFF616161};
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
    return std::any_of(_citas.cbegin(), _citas.cend(),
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
    if (_citasLoading || _citasError)
        return QStringLiteral("Citas del Cloud");
    return QStringLiteral("Citas del Cloud (") + QString::number(_citas.size()) +
           QLatin1Char(')');
}

QCoro::Task<> CitasCloudSection::load(QString matricula) {
    QPointer<CitasCloudSection> self(this);
    QPointer<Page> page = m_page;
    if (!stillShown(page))
        co_return;
    _citasLoading = true;
    _citasError.reset();
    rebuild();
    bringIntoView();
    try {
        QList<CitaData> citas = co_await ApiService::getCitasByMatricula(matricula);
        Console::line(QStringLiteral("[CITAS_FETCH] m=") + matricula + QStringLiteral(" len=") +
                      QString::number(citas.size()));
        if (!self || !stillShown(page))
            co_return;
        self->_citas = std::move(citas);
    } catch (...) {
        if (!self || !stillShown(page))
            co_return;
        self->_citasError = QStringLiteral("Error: ") + errorText(std::current_exception());
    }
    self->_citasLoading = false;
    self->rebuild();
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

void CitasCloudSection::rebuild() {
    if (m_card) {
        m_card->hide();
        m_card->deleteLater();
    }
    m_card = new SectionCard(Mdi::calendar, title(), buildContent(), this);
    m_slot->addWidget(m_card);
    emit changed();
}

QWidget* CitasCloudSection::buildContent() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (_citasLoading) {
        column->addWidget(new Spinner(content, 32, 3), 0, Qt::AlignHCenter);
        QLabel* loading = plainLabel(QStringLiteral("Cargando citas del cloud..."), content);
        loading->setAlignment(Qt::AlignHCenter);
        column->addWidget(loading);
        return content;
    }
    if (_citasError) {
        // The error text itself stays in the console of the fetch.
        column->addWidget(textLabel(QStringLiteral("No fue posible cargar las citas."), 14, 400,
                                    Brand::color(Material::red500), content));
        return content;
    }
    if (_citas.isEmpty()) {
        column->addWidget(textLabel(QStringLiteral("No hay citas para esta matrícula."), 14, 400,
                                    Brand::color(Material::grey600), content));
        return content;
    }
    QStringList keys;
    if (_citas.first().is_object())
        for (const auto& [key, value] : _citas.first().items())
            keys << Json::qt(key);
    Console::line(QStringLiteral("[CITAS_KEYS] [") + keys.join(QStringLiteral(", ")) +
                  QLatin1Char(']'));
    for (const CitaData& cita : CitaTexts::newestFirst(_citas))
        column->addWidget(citaTile(cita, content));
    return content;
}

QWidget* CitasCloudSection::citaTile(const CitaData& cita, QWidget* parent) {
    auto* tile = new QFrame(parent);
    tile->setObjectName(QStringLiteral("citaTile"));
    tile->setStyleSheet(QStringLiteral("#citaTile { border: 1px solid %1; border-radius: 10px; }")
                            .arg(Brand::color(Material::grey300).name()));
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* icon = new QLabel(tile);
    icon->setPixmap(Icons::pixmap(Mdi::calendar, Brand::color(Brand::navy), 22));
    icon->setFixedSize(22, 22);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString motivo = CitaTexts::entry(cita, "motivo");
    texts->addWidget(textLabel(motivo.isEmpty() ? QStringLiteral("Sin asunto") : motivo, 15, 700,
                               Brand::color(Brand::darkText), tile));
    const auto [fecha, hora] =
        CitaTexts::fmtFechaHora(CitaTexts::parseIso(CitaTexts::entry(cita, "inicio")));
    const QColor grey = Brand::color(Material::grey700);
    texts->addWidget(textLabel(QStringLiteral("Fecha: ") + fecha, 13, 400, grey, tile));
    texts->addWidget(textLabel(QStringLiteral("Hora: ") + hora, 13, 400, grey, tile));
    const QString departamento = CitaTexts::entry(cita, "departamento");
    if (!departamento.isEmpty())
        texts->addWidget(
            textLabel(QStringLiteral("Departamento: ") + departamento, 13, 400, grey, tile));
    // The texts and the state's badge side by side, or the badge under the texts in a window
    // too narrow for both (a long word of a reason beside the badge would widen the page).
    auto* textsAndBadge = new RowOrColumn(nullptr, 8);
    auto* textsBox = new QWidget(tile);
    textsBox->setLayout(texts);
    texts->setContentsMargins(0, 0, 0, 0);
    textsAndBadge->addWidget(textsBox, 1);
    row->addLayout(textsAndBadge, 1);

    const QString estado = CitaTexts::entry(cita, "estado");
    if (!estado.isEmpty()) {
        QLabel* badge = textLabel(estado, 12, 600, CitaTexts::estadoTextColor(estado), tile);
        badge->setObjectName(QStringLiteral("estadoBadge"));
        badge->setWordWrap(false);
        badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; "
                                            "padding: 4px 8px;")
                                 .arg(CitaTexts::estadoTextColor(estado).name(),
                                      CitaTexts::estadoColor(estado).name()));
        auto* badgeBox = new QWidget(tile);
        auto* badgeRow = new QHBoxLayout(badgeBox);
        badgeRow->setContentsMargins(0, 0, 0, 0);
        badgeRow->addWidget(badge, 0, Qt::AlignTop);
        badgeRow->addStretch(1);
        textsAndBadge->addWidget(badgeBox);
    }
    return tile;
}
