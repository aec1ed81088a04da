#include "screens/notes/workspace_cards.h"

#include "data/card_merge.h"
#include "platform/json.h"
#include "screens/notes/note_tile.h"
#include "ui/app_theme.h"
#include "ui/brand.h"
#include "ui/feedback.h"
#include "ui/icons.h"
#include "ui/velmor_widgets.h"
#include "ui/widgets/error_state.h"
#include "ui/widgets/section_card.h"

#include <QBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <algorithm>

namespace {
constexpr int kRecentNotes = 5;
constexpr QRgb kCardDot = Material::green500;
const QString kIntegralCard = QStringLiteral("Atención integral: 2 o más servicios activos");
const QString kReading = QStringLiteral("Buscando al estudiante…");

using Resolution = StudentSearch::Resolution;

// The on-surface colour of the theme at `alpha`, for the secondary texts of the cards.
QColor cardsOnSurface(qreal alpha) {
    QColor c = VelmorColorScheme::light().onSurface;
    c.setAlphaF(float(alpha));
    return c;
}

// JSON values and members as the cards show them.
constexpr auto& cardsJsonText = Json::valueText;
constexpr auto& cardsMember = Json::memberText;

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
    styleText(label, pixelSize, 400, cardsOnSurface(alpha));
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

// A note list under `parent`, as wide from the start as a card's content in `column` (the
// cards' column): its first tile, which gives the height of every row not made yet, is then
// measured at about the width it is shown at.
NoteList* newNoteList(QWidget* parent, const QWidget* column) {
    auto* list = new NoteList(parent);
    list->resize(std::max(1, column->width() - 34), list->height());
    return list;
}

// A column stretched to the card's width.
QVBoxLayout* cardsColumn(QWidget* content) {
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// One line of the cloud card: "label: value", "N/A" for an absent, null or blank value.
QString cloudLine(const QString& label, const CarnetData& card, const char* key) {
    const auto it = card.is_object() ? card.find(key) : card.end();
    QString shown;
    if (it == card.end() || it->is_null())
        shown = QStringLiteral("N/A");
    else if (it->is_string() && Json::qt(it->get<std::string>()).trimmed().isEmpty())
        shown = QStringLiteral("N/A");
    else
        shown = cardsJsonText(*it);
    return label + QStringLiteral(": ") + shown;
}
} // namespace

WorkspaceCards::WorkspaceCards(QWidget* column, QVBoxLayout* cloudSlot, QVBoxLayout* localSlot,
                               QObject* parent)
    : QObject(parent), m_column(column), m_cloudSlot(cloudSlot), m_localSlot(localSlot) {}

QLabel* WorkspaceCards::glowDot(QRgb rgb, int size, qreal glowAlpha, const QString& tooltip,
                                QWidget* parent) {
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

QString WorkspaceCards::fmtDate(const std::optional<QDateTime>& time) {
    if (!time)
        return QStringLiteral("-");
    // The workspace's own pattern, in local time.
    return time->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

void WorkspaceCards::setLocalNoteEditor(std::function<void(const Note&)> edit) {
    m_editLocalNote = std::move(edit);
}

void WorkspaceCards::setNoteExporters(std::function<void(const Note&)> local,
                                      std::function<void(const NoteData&, const QString&)> cloud) {
    m_exportLocalNote = std::move(local);
    m_exportCloudNote = std::move(cloud);
}

void WorkspaceCards::show(CloudView cloud, LocalView local) {
    const bool cloudChanged = !m_built || !m_cloudCard || !(m_cloud == cloud);
    const bool localChanged = !m_built || !m_localCard || !(m_local == local);
    // The notes on screen stay the ones the cards were built from (one copy, not two).
    if (cloudChanged)
        m_cloud = std::move(cloud);
    if (localChanged)
        m_local = std::move(local);
    m_built = true;
    rebuild(cloudChanged, localChanged);
}

void WorkspaceCards::rebuild(bool cloudChanged, bool localChanged) {
    if (!cloudChanged && !localChanged)
        return;
    // The cards keep their frames; what they hold is made anew.
    if (!m_cloudCard) {
        m_cloudCard =
            SectionCard::inPlace(Mdi::cloud, QStringLiteral("Expediente y notas (NUBE)"), m_column);
        m_cloudSlot->addWidget(m_cloudCard);
    }
    if (!m_localCard) {
        m_localCard =
            SectionCard::inPlace(Mdi::database, QStringLiteral("Respaldo LOCAL"), m_column);
        m_localSlot->addWidget(m_localCard);
    }
    QList<QWidget*> made;
    if (cloudChanged) {
        ++m_cloudGeneration;
        QWidget* content = m_cloudCard->replaceContent();
        fillCloud(content);
        made << content;
    }
    if (localChanged) {
        ++m_localGeneration;
        QWidget* content = m_localCard->replaceContent();
        fillLocal(content);
        made << content;
    }
    // Shown now, in the turn the old ones went: a layout would show them only at the next
    // turn, and the page would be laid out and painted twice, once without them.
    if (m_column->isVisible())
        for (QWidget* w : made)
            w->show();
    // The cards are made anew after the composer: assistive tools still read them in the
    // order they are shown.
    readInLayoutOrder(m_column);
}

void WorkspaceCards::fillCloud(QWidget* content) {
    const CloudView& v = m_cloud;
    QVBoxLayout* column = cardsColumn(content);
    if (v.reading) {
        column->addWidget(mutedLabel(kReading, 0.75, 14, content));
        return;
    }
    if (v.integral) {
        column->addWidget(glowDot(kCardDot, 10, 0.4, kIntegralCard, content), 0, Qt::AlignRight);
        column->addSpacing(6);
    }
    const QString quoted = QStringLiteral("«") + v.query + QStringLiteral("»");
    const bool searchedName = v.recordSource == CardSource::Search && v.byName;
    const bool choosing = searchedName && v.resolution == Resolution::Choose;
    // A card and notes that both could not be read are one error, said once (below).
    const bool bothFailed =
        v.recordRead && v.recordRead->failed() && v.notesRead && v.notesRead->failed() && !v.record;
    if (choosing) {
        // The list under the search is what the cloud part of the search found.
        if (!v.cloudAnswered && v.recordRead) {
            ErrorState* state = ErrorState::ofRead(
                *v.recordRead, QStringLiteral("No se pudo buscar el nombre en la nube."), content);
            connect(state, &ErrorState::retry, this, &WorkspaceCards::retryNotesSearch);
            column->addWidget(state);
        }
        QString text = QStringLiteral("Elige al estudiante en la lista de la búsqueda para ver "
                                      "su carnet y sus notas.");
        if (v.cloudAnswered && v.cloudCandidates > 0)
            text = QString::number(v.cloudCandidates) +
                   (v.cloudCandidates == 1 ? QStringLiteral(" carnet en la nube coincide con ")
                                           : QStringLiteral(" carnets en la nube coinciden con ")) +
                   quoted + QStringLiteral(": ") + text.left(1).toLower() + text.mid(1);
        column->addWidget(mutedLabel(text, 0.75, 14, content));
    } else if (v.record) {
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
                cloudLine(QString::fromUtf8(line.label), *v.record, line.key), content));
            column->addSpacing(2);
        }
        if (v.recordRead && v.recordRead->kind == ReadOutcome::Kind::Cached) {
            column->addSpacing(4);
            column->addWidget(mutedLabel(QStringLiteral("Carnet en caché: puede no incluir los "
                                                        "cambios más recientes."),
                                         0.6, 12, content));
        }
    } else if (v.recordRead && v.recordRead->failed()) {
        if (!bothFailed) {
            QString what = QStringLiteral("El carnet en la nube no se pudo leer.");
            if (v.recordSource == CardSource::Id)
                what = QStringLiteral("El carnet de ese ID no se pudo leer.");
            else if (searchedName && v.resolution != Resolution::Student)
                what = QStringLiteral("No se pudo buscar el nombre en la nube.");
            ErrorState* state = ErrorState::ofRead(*v.recordRead, what, content);
            if (v.recordSource == CardSource::Id)
                connect(state, &ErrorState::retry, this, &WorkspaceCards::retryCardSearch);
            else
                connect(state, &ErrorState::retry, this, &WorkspaceCards::retryNotesSearch);
            column->addWidget(state);
        }
    } else if (v.recordRead) {
        QString none = QStringLiteral("No hay carnet en la nube para esta matrícula.");
        if (v.recordSource == CardSource::Id)
            none = QStringLiteral("No hay carnet en la nube para este ID.");
        else if (searchedName && v.resolution == Resolution::NoMatch)
            none = QStringLiteral("Ningún carnet en la nube coincide con ") + quoted +
                   QLatin1Char('.');
        column->addWidget(mutedLabel(none, 0.75, 14, content));
    } else {
        column->addWidget(mutedLabel(QStringLiteral("Busca un carnet por ID (QR), o a un "
                                                    "estudiante por matrícula o nombre."),
                                     0.75, 14, content));
    }
    if (!v.notesRead) {
        // Nothing said of notes that were not read.
        if (v.record && !choosing) {
            column->addSpacing(12);
            column->addWidget(mutedLabel(QStringLiteral("Las notas en la nube se muestran al "
                                                        "buscar por matrícula o nombre."),
                                         0.75, 14, content));
        }
        return;
    }
    column->addSpacing(12);
    QString count = QString::number(v.notes.size());
    if (v.notesRead->failed())
        count = QStringLiteral("no disponibles");
    else if (v.notesRead->kind == ReadOutcome::Kind::Cached)
        count += QStringLiteral(" (en caché)");
    column->addWidget(countRow(QStringLiteral("Notas en nube · ") + count, content));
    column->addSpacing(6);
    column->addWidget(buildCloudNotesList(content, bothFailed));
}

namespace {
// A local card changed on another computer too, waiting for the clinician's pick in the card
// form: said above its values, which are this computer's (the cloud's card may differ).
QWidget* cardConflictNotice(const HealthRecord& record, QWidget* parent) {
    if (!record.cloudConflict)
        return nullptr;
    auto* notice = new QWidget(parent);
    notice->setObjectName(QStringLiteral("cardConflictNotice"));
    auto* row = new QHBoxLayout(notice);
    row->setContentsMargins(0, 0, 0, 6);
    row->setSpacing(8);
    const QColor orange = QColor::fromRgba(Material::orange900);
    row->addWidget(iconLabel(Mdi::alert, orange, 18, notice), 0, Qt::AlignTop);
    const QString text = CardMerge::conflictText(record.matricula) +
                         QStringLiteral(" (en «Editar carnet»)");
    row->addWidget(textLabel(text, 13, 600, orange, notice), 1);
    notice->setAccessibleName(text);
    return notice;
}
} // namespace

void WorkspaceCards::fillLocal(QWidget* content) {
    const LocalView& v = m_local;
    QVBoxLayout* column = cardsColumn(content);
    if (v.reading) {
        column->addWidget(mutedLabel(kReading, 0.75, 14, content));
        return;
    }
    if (v.integral) {
        column->addWidget(glowDot(kCardDot, 10, 0, kIntegralCard, content), 0, Qt::AlignRight);
        column->addSpacing(6);
    }
    if (v.readError) {
        ErrorState* state = ErrorState::ofLocalRead(
            *v.readError, QStringLiteral("El carnet y las notas locales no se pudieron leer."),
            content);
        connect(state, &ErrorState::retry, this, &WorkspaceCards::retryNotesSearch);
        column->addWidget(state);
        return;
    }
    if (!v.record) {
        QString none = QStringLiteral("No hay carnet local para esta matrícula.");
        if (v.query.isEmpty())
            none = QStringLiteral("Busca a un estudiante por matrícula o nombre para ver su "
                                  "respaldo local.");
        else if (v.resolution == Resolution::Choose)
            none = QStringLiteral("Elige al estudiante en la lista de la búsqueda.");
        else if (v.byName && v.resolution != Resolution::Student)
            none = QStringLiteral("Ningún carnet local coincide con «") + v.query +
                   QStringLiteral("».");
        column->addWidget(mutedLabel(none, 0.75, 14, content));
    } else {
        const HealthRecord& r = *v.record;
        if (QWidget* notice = cardConflictNotice(r, content))
            column->addWidget(notice);
        auto orDash = [](const std::optional<QString>& value) {
            return value.value_or(QStringLiteral("-"));
        };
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
        column->addWidget(
            plainLabel(QStringLiteral("Actualizado: ") + fmtDate(r.timestamp), content));
    }
    // The notes of a student the search found; none are listed for a name that names no one.
    if (v.query.isEmpty() || !v.student)
        return;
    column->addSpacing(12);
    column->addWidget(
        countRow(QStringLiteral("Notas locales · ") + QString::number(v.notes.size()), content));
    column->addSpacing(6);
    column->addWidget(buildLocalNotesList(content));
}

QWidget* WorkspaceCards::buildCloudNotesList(QWidget* parent, bool withCard) {
    const ReadOutcome& read = *m_cloud.notesRead;
    if (read.failed()) {
        auto* state = ErrorState::ofRead(
            read,
            withCard ? QStringLiteral("El carnet y las notas en la nube no se pudieron leer.")
                     : QStringLiteral("Las notas en la nube no se pudieron leer."),
            parent);
        connect(state, &ErrorState::retry, this, &WorkspaceCards::retryNotesSearch);
        return state;
    }
    auto notesUnder = [this](QWidget* under) -> QWidget* {
        if (m_cloud.notes.isEmpty())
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
    column->addWidget(
        mutedLabel(QStringLiteral("Datos en caché: pueden no incluir los cambios más recientes."),
                   0.6, 12, box));
    column->addWidget(notesUnder(box));
    return box;
}

QWidget* WorkspaceCards::buildCloudNoteTiles(QWidget* parent) {
    auto* list = newNoteList(parent, m_column);
    // "Ver todas" / "Ver últimas 5" refills the list where it is: the card around it, its
    // lines and the page's other cards, stay as they are.
    connect(list->setToggle(m_showAllCloud, m_cloud.notes.size()), &QPushButton::clicked, this,
            [this, list] {
                m_showAllCloud = !m_showAllCloud;
                fillCloudTiles(list);
            });
    fillCloudTiles(list);
    return list;
}

void WorkspaceCards::fillCloudTiles(NoteList* list) {
    list->setToggle(m_showAllCloud, m_cloud.notes.size());
    const qsizetype shown = m_showAllCloud
                                ? m_cloud.notes.size()
                                : std::min<qsizetype>(kRecentNotes, m_cloud.notes.size());
    list->setTiles(
        shown, [this, gen = m_cloudGeneration](qsizetype i, QWidget* parent) -> QWidget* {
            // A list still being built when the card was rebuilt stops.
            if (gen != m_cloudGeneration || i >= m_cloud.notes.size())
                return nullptr;
            const NoteData note = m_cloud.notes.at(i);
            // The student whose notes these are, whatever is searched later.
            const QString matricula = m_cloud.notesMatricula;
            const QString departamento = note.is_object() && note.contains("departamento")
                                             ? cardsMember(note, "departamento")
                                             : QStringLiteral("-");
            NoteTile* tile = NoteTile::make(Mdi::cloudCheck, departamento,
                                            cardsMember(note, "tratante"),
                                            cardsMember(note, "createdAt"), parent);
            QPointer<WorkspaceCards> self(this);
            tile->setBody([self, note, matricula](NoteTile* t) {
                t->addBodyText(cardsMember(note, "cuerpo"));
                QPushButton* exportButton = t->addAction(QStringLiteral("Exportar / Imprimir"),
                                                         ButtonKind::Outlined, Mdi::filePdfBox);
                QObject::connect(exportButton, &QPushButton::clicked, t, [self, note, matricula] {
                    if (self && self->m_exportCloudNote)
                        self->m_exportCloudNote(note, matricula);
                });
                QPushButton* edit =
                    t->addAction(QStringLiteral("No editable"), ButtonKind::Filled, Mdi::pencil);
                QObject::connect(edit, &QPushButton::clicked, t, [t] {
                    showSnack(t,
                              QStringLiteral("Edición en nube deshabilitada. Solo edición local."));
                });
            });
            return tile;
        });
}

QWidget* WorkspaceCards::buildLocalNotesList(QWidget* parent) {
    if (m_local.notes.isEmpty())
        return mutedLabel(QStringLiteral("Sin notas locales para esta matrícula."), 0.75, 14,
                          parent);
    auto* list = newNoteList(parent, m_column);
    connect(list->setToggle(m_showAllLocal, m_local.notes.size()), &QPushButton::clicked, this,
            [this, list] {
                m_showAllLocal = !m_showAllLocal;
                fillLocalTiles(list);
            });
    fillLocalTiles(list);
    return list;
}

void WorkspaceCards::fillLocalTiles(NoteList* list) {
    list->setToggle(m_showAllLocal, m_local.notes.size());
    const qsizetype shown = m_showAllLocal
                                ? m_local.notes.size()
                                : std::min<qsizetype>(kRecentNotes, m_local.notes.size());
    list->setTiles(
        shown, [this, gen = m_localGeneration](qsizetype i, QWidget* parent) -> QWidget* {
            if (gen != m_localGeneration || i >= m_local.notes.size())
                return nullptr;
            const Note note = m_local.notes.at(i);
            NoteTile* tile =
                NoteTile::make(Mdi::folder, note.departamento, note.tratante.value_or(QString()),
                               fmtDate(note.createdAt), parent);
            QPointer<WorkspaceCards> self(this);
            tile->setBody([self, note](NoteTile* t) {
                t->addBodyText(note.cuerpo);
                QPushButton* exportButton = t->addAction(QStringLiteral("Exportar / Imprimir"),
                                                         ButtonKind::Outlined, Mdi::filePdfBox);
                QObject::connect(exportButton, &QPushButton::clicked, t, [self, note] {
                    if (self && self->m_exportLocalNote)
                        self->m_exportLocalNote(note);
                });
                QPushButton* edit =
                    t->addAction(QStringLiteral("Editar"), ButtonKind::Filled, Mdi::pencil);
                QObject::connect(edit, &QPushButton::clicked, t, [self, note] {
                    if (self && self->m_editLocalNote)
                        self->m_editLocalNote(note);
                });
            });
            return tile;
        });
}
