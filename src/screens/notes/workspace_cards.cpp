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

// "Notas ... · N" with the notes icon, in bold; `label` is set to its text's label.
QWidget* countRow(const QString& text, QWidget* parent, QLabel** label) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(row);
    icon->setPixmap(Icons::pixmap(Mdi::noteText, Brand::color(Brand::navy), 18));
    icon->setFixedSize(18, 18);
    layout->addWidget(icon);
    *label = plainLabel(text, row);
    styleText(*label, 14, 700, QColor(0, 0, 0, 222));
    layout->addWidget(*label, 1);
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

namespace {
// How a text of a card is drawn.
struct TextLook {
    enum class Kind { Line, Plain, Styled };
    Kind kind = Kind::Line;
    int pixelSize = 0;
    int weight = 400;
    QColor color;
    // What tells two looks apart.
    QString key() const {
        if (kind != Kind::Styled)
            return kind == Kind::Line ? QStringLiteral("line") : QStringLiteral("plain");
        return QStringLiteral("%1/%2/%3").arg(pixelSize).arg(weight).arg(color.rgba());
    }
};
// A line of the card's values (an e-mail address may break after its separators).
TextLook lineLook() {
    return {};
}
TextLook plainLook() {
    TextLook look;
    look.kind = TextLook::Kind::Plain;
    return look;
}
TextLook styledLook(int pixelSize, int weight, const QColor& color) {
    TextLook look;
    look.kind = TextLook::Kind::Styled;
    look.pixelSize = pixelSize;
    look.weight = weight;
    look.color = color;
    return look;
}
// A secondary text: the theme's on-surface colour at `alpha`.
TextLook mutedLook(qreal alpha, int pixelSize) {
    return styledLook(pixelSize, 400, cardsOnSurface(alpha));
}
} // namespace

// The parts of a card's content, made in it; or, given the parts a content was made with, the
// same view shown again in those widgets: texts set, note lists given their new notes, nothing
// made, styled or deleted. A part of another kind or look than the one there, one more or one
// less, and the view does not fit: the caller makes the content anew.
class WorkspaceCards::Parts {
public:
    // `reuse`: show the view in `content`, made with `parts`; else make `content`'s parts
    // into `parts`. `column` is the page's column of cards (the width of a note list).
    Parts(QWidget* content, std::vector<Part>& parts, bool reuse, const QWidget* column)
        : m_content(content), m_parts(parts), m_reuse(reuse), m_column(column) {
        if (reuse) {
            m_layout = qobject_cast<QVBoxLayout*>(content->layout());
            m_fits = m_layout != nullptr;
        } else {
            parts.clear();
            m_layout = cardsColumn(content);
        }
    }

    // A text; one not `shown` is there hidden and empty (a line said only at times, such as
    // that the notes come from the cache): a view with it and one without fit each other.
    void text(const QString& text, const TextLook& look, bool shown = true) {
        const QString said = shown ? text : QString();
        if (m_reuse) {
            if (Part* part = next(Part::Kind::Text, look.key())) {
                auto* label = static_cast<QLabel*>(part->widget);
                setText(label, said, look.kind == TextLook::Kind::Line);
                if (label->isHidden() == shown)
                    label->setVisible(shown);
            }
            return;
        }
        QLabel* label = look.kind == TextLook::Kind::Line ? cardLineLabel(said, m_content)
                                                          : plainLabel(said, m_content);
        if (look.kind == TextLook::Kind::Styled)
            styleText(label, look.pixelSize, look.weight, look.color);
        if (!shown)
            label->hide();
        m_layout->addWidget(label);
        m_parts.push_back({Part::Kind::Text, look.key(), label});
    }

    // A space of `height` (0: none, where a hidden text's space would be).
    void space(int height) {
        if (m_reuse) {
            if (Part* part = next(Part::Kind::Space, {});
                part && part->spacer->sizeHint().height() != height) {
                part->spacer->changeSize(0, height, QSizePolicy::Minimum, QSizePolicy::Fixed);
                m_layout->invalidate();
            }
            return;
        }
        m_layout->addSpacing(height);
        m_parts.push_back(
            {Part::Kind::Space, {}, nullptr, m_layout->itemAt(m_layout->count() - 1)->spacerItem()});
    }

    void count(const QString& text) {
        if (m_reuse) {
            if (Part* part = next(Part::Kind::Count, {}))
                setText(static_cast<QLabel*>(part->widget), text, false);
            return;
        }
        QLabel* label = nullptr;
        m_layout->addWidget(countRow(text, m_content, &label));
        m_parts.push_back({Part::Kind::Count, {}, label});
    }

    void dot(QRgb rgb, int size, qreal glowAlpha, const QString& tooltip) {
        const QString look = QStringLiteral("%1/%2/%3/%4").arg(rgb).arg(size).arg(glowAlpha).arg(
            tooltip);
        if (m_reuse) {
            next(Part::Kind::Dot, look);
            return;
        }
        m_layout->addWidget(glowDot(rgb, size, glowAlpha, tooltip, m_content), 0, Qt::AlignRight);
        m_parts.push_back({Part::Kind::Dot, look, nullptr});
    }

    // A note list, made now or the one there; `fill` gives it its notes: at once when made,
    // once the whole view has been found to fit when shown again.
    void notes(std::function<void(NoteList*)> fill, std::function<void(NoteList*)> made) {
        if (m_reuse) {
            if (Part* part = next(Part::Kind::Notes, {}))
                m_then.push_back([fill, list = static_cast<NoteList*>(part->widget)] {
                    fill(list);
                });
            return;
        }
        auto* list = newNoteList(m_content, m_column);
        m_layout->addWidget(list);
        m_parts.push_back({Part::Kind::Notes, {}, list});
        made(list);
        fill(list);
    }

    // Anything else, made by `make` under the content: never shown again.
    void other(const std::function<QWidget*(QWidget*)>& make) {
        if (m_reuse) {
            m_fits = false;
            return;
        }
        m_layout->addWidget(make(m_content));
        m_parts.push_back({Part::Kind::Other, {}, nullptr});
    }

    // Showing a view again: whether it fit the parts there (their note lists are filled
    // then). Always true when making.
    bool finish() {
        if (!m_reuse)
            return true;
        if (!m_fits || m_next != m_parts.size())
            return false;
        for (const auto& then : m_then)
            then();
        return true;
    }

private:
    Part* next(Part::Kind kind, const QString& look) {
        if (!m_fits || m_next >= m_parts.size() || m_parts[m_next].kind != kind ||
            m_parts[m_next].look != look) {
            m_fits = false;
            return nullptr;
        }
        return &m_parts[m_next++];
    }

    static void setText(QLabel* label, const QString& text, bool breakable) {
        const QString shown =
            breakable && text.contains(QLatin1Char('@')) ? breakableText(text) : text;
        if (label->text() != shown)
            label->setText(shown);
        if (label->accessibleName() != text)
            label->setAccessibleName(text);
    }

    QWidget* m_content;
    std::vector<Part>& m_parts;
    const bool m_reuse;
    const QWidget* m_column;
    QVBoxLayout* m_layout = nullptr;
    bool m_fits = true;
    size_t m_next = 0;
    std::vector<std::function<void()>> m_then;
};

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
    // The cards keep their frames; what they hold is shown again or made anew.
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
        if (QWidget* content =
                refill(m_cloudCard, m_cloudHeld, m_cloud.reading, &WorkspaceCards::fillCloud))
            made << content;
    }
    if (localChanged) {
        ++m_localGeneration;
        if (QWidget* content =
                refill(m_localCard, m_localHeld, m_local.reading, &WorkspaceCards::fillLocal))
            made << content;
    }
    // Shown now, in the turn the old ones went: a layout would show them only at the next
    // turn, and the page would be laid out and painted twice, once without them. (A content
    // set aside was hidden: on a page not shown it is marked to show with it.)
    for (QWidget* w : made)
        w->show();
    // The cards are made anew after the composer: assistive tools still read them in the
    // order they are shown.
    readInLayoutOrder(m_column);
}

QWidget* WorkspaceCards::refill(SectionCard* card, Held& held, bool reading,
                                void (WorkspaceCards::*fill)(Parts&)) {
    const auto dropKept = [&held] {
        if (held.kept) {
            held.kept->deleteLater();
            held.kept = nullptr;
        }
        held.keptParts.clear();
    };
    if (reading && !held.reading && card->content() && !held.parts.empty()) {
        // The student before is set aside, hidden, while the search reads: the one it finds
        // is most often shown in the same widgets. What says the search reads keeps the height
        // the card had, so nothing under it moves (and is painted again) twice per search; it
        // is made once and set aside in turn.
        dropKept();
        const int height = card->content()->height();
        QWidget* content = held.readingContent;
        const bool made = !content;
        if (made)
            content = new QWidget(card);
        content->setMinimumHeight(height);
        held.kept = card->swapContent(content);
        held.keptParts = std::move(held.parts);
        held.reading = true;
        if (!made) {
            // Said again (the reading view is always the same one line): a result tried on
            // these widgets before it was found not to fit them may have written its first
            // line here.
            held.parts = held.readingParts;
            Parts again(content, held.parts, true, m_column);
            (this->*fill)(again);
            again.finish();
            return content;
        }
        Parts parts(content, held.parts, false, m_column);
        (this->*fill)(parts);
        held.readingContent = content;
        held.readingParts = held.parts;
        return content;
    }
    held.reading = reading;
    if (QWidget* shown = card->content(); shown && !held.parts.empty()) {
        Parts again(shown, held.parts, true, m_column);
        (this->*fill)(again);
        if (again.finish()) {
            if (!reading) {
                dropKept();
                // A view that takes the place of the search's own is as tall as it needs, and
                // keeps the widgets it took.
                if (shown->minimumHeight() != 0)
                    shown->setMinimumHeight(0);
                if (shown == held.readingContent)
                    held.readingContent = nullptr;
            }
            return nullptr;
        }
    }
    if (held.kept && !held.keptParts.empty()) {
        Parts again(held.kept, held.keptParts, true, m_column);
        (this->*fill)(again);
        if (again.finish()) {
            QWidget* content = held.kept;
            held.kept = nullptr;
            // What said the search reads is kept, hidden, for the next search.
            if (QWidget* old = card->swapContent(content); old && old != held.readingContent)
                old->deleteLater();
            held.parts = std::move(held.keptParts);
            held.keptParts.clear();
            return content;
        }
    }
    dropKept();
    if (card->content() == held.readingContent)
        held.readingContent = nullptr;
    QWidget* content = card->replaceContent();
    Parts parts(content, held.parts, false, m_column);
    (this->*fill)(parts);
    return content;
}

void WorkspaceCards::fillCloud(Parts& parts) {
    const CloudView& v = m_cloud;
    if (v.reading) {
        parts.text(kReading, mutedLook(0.75, 14));
        return;
    }
    if (v.integral) {
        parts.dot(kCardDot, 10, 0.4, kIntegralCard);
        parts.space(6);
    }
    const QString quoted = QStringLiteral("«") + v.query + QStringLiteral("»");
    const bool searchedName = v.recordSource == CardSource::Search && v.byName;
    const bool choosing = searchedName && v.resolution == Resolution::Choose;
    // A card and notes that both could not be read are one error, said once (below).
    const bool bothFailed =
        v.recordRead && v.recordRead->failed() && v.notesRead && v.notesRead->failed() && !v.record;
    if (choosing) {
        // The list under the search is what the cloud part of the search found.
        if (!v.cloudAnswered && v.recordRead)
            parts.other([this, &v](QWidget* parent) {
                ErrorState* state = ErrorState::ofRead(
                    *v.recordRead, QStringLiteral("No se pudo buscar el nombre en la nube."),
                    parent);
                connect(state, &ErrorState::retry, this, &WorkspaceCards::retryNotesSearch);
                return state;
            });
        QString text = QStringLiteral("Elige al estudiante en la lista de la búsqueda para ver "
                                      "su carnet y sus notas.");
        if (v.cloudAnswered && v.cloudCandidates > 0)
            text = QString::number(v.cloudCandidates) +
                   (v.cloudCandidates == 1 ? QStringLiteral(" carnet en la nube coincide con ")
                                           : QStringLiteral(" carnets en la nube coinciden con ")) +
                   quoted + QStringLiteral(": ") + text.left(1).toLower() + text.mid(1);
        parts.text(text, mutedLook(0.75, 14));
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
                parts.space(6);
                continue;
            }
            parts.text(cloudLine(QString::fromUtf8(line.label), *v.record, line.key),
                       lineLook());
            parts.space(2);
        }
        // Said of a card from the cache; there, hidden, for a card read fresh.
        const bool cardCached = v.recordRead && v.recordRead->kind == ReadOutcome::Kind::Cached;
        parts.space(cardCached ? 4 : 0);
        parts.text(QStringLiteral("Carnet en caché: puede no incluir los cambios más recientes."),
                   mutedLook(0.6, 12), cardCached);
    } else if (v.recordRead && v.recordRead->failed()) {
        if (!bothFailed) {
            QString what = QStringLiteral("El carnet en la nube no se pudo leer.");
            if (v.recordSource == CardSource::Id)
                what = QStringLiteral("El carnet de ese ID no se pudo leer.");
            else if (searchedName && v.resolution != Resolution::Student)
                what = QStringLiteral("No se pudo buscar el nombre en la nube.");
            parts.other([this, &v, what](QWidget* parent) {
                ErrorState* state = ErrorState::ofRead(*v.recordRead, what, parent);
                if (v.recordSource == CardSource::Id)
                    connect(state, &ErrorState::retry, this, &WorkspaceCards::retryCardSearch);
                else
                    connect(state, &ErrorState::retry, this, &WorkspaceCards::retryNotesSearch);
                return state;
            });
        }
    } else if (v.recordRead) {
        QString none = QStringLiteral("No hay carnet en la nube para esta matrícula.");
        if (v.recordSource == CardSource::Id)
            none = QStringLiteral("No hay carnet en la nube para este ID.");
        else if (searchedName && v.resolution == Resolution::NoMatch)
            none = QStringLiteral("Ningún carnet en la nube coincide con ") + quoted +
                   QLatin1Char('.');
        parts.text(none, mutedLook(0.75, 14));
    } else {
        parts.text(QStringLiteral("Busca un carnet por ID (QR), o a un estudiante por matrícula "
                                  "o nombre."),
                   mutedLook(0.75, 14));
    }
    if (!v.notesRead) {
        // Nothing said of notes that were not read.
        if (v.record && !choosing) {
            parts.space(12);
            parts.text(QStringLiteral("Las notas en la nube se muestran al buscar por matrícula "
                                      "o nombre."),
                       mutedLook(0.75, 14));
        }
        return;
    }
    parts.space(12);
    QString count = QString::number(v.notes.size());
    if (v.notesRead->failed())
        count = QStringLiteral("no disponibles");
    else if (v.notesRead->kind == ReadOutcome::Kind::Cached)
        count += QStringLiteral(" (en caché)");
    parts.count(QStringLiteral("Notas en nube · ") + count);
    parts.space(6);
    addCloudNotesList(parts, bothFailed);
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

void WorkspaceCards::fillLocal(Parts& parts) {
    const LocalView& v = m_local;
    if (v.reading) {
        parts.text(kReading, mutedLook(0.75, 14));
        return;
    }
    if (v.integral) {
        parts.dot(kCardDot, 10, 0, kIntegralCard);
        parts.space(6);
    }
    if (v.readError) {
        parts.other([this, &v](QWidget* parent) {
            ErrorState* state = ErrorState::ofLocalRead(
                *v.readError,
                QStringLiteral("El carnet y las notas locales no se pudieron leer."), parent);
            connect(state, &ErrorState::retry, this, &WorkspaceCards::retryNotesSearch);
            return state;
        });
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
        parts.text(none, mutedLook(0.75, 14));
    } else {
        const HealthRecord& r = *v.record;
        if (r.cloudConflict)
            parts.other([&r](QWidget* parent) { return cardConflictNotice(r, parent); });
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
            parts.text(label + value, lineLook());
        parts.space(6);
        parts.text(QStringLiteral("Actualizado: ") + fmtDate(r.timestamp), plainLook());
    }
    // The notes of a student the search found; none are listed for a name that names no one.
    if (v.query.isEmpty() || !v.student)
        return;
    parts.space(12);
    parts.count(QStringLiteral("Notas locales · ") + QString::number(v.notes.size()));
    parts.space(6);
    addLocalNotesList(parts);
}

void WorkspaceCards::addCloudNotesList(Parts& parts, bool withCard) {
    const ReadOutcome& read = *m_cloud.notesRead;
    if (read.failed()) {
        parts.other([this, &read, withCard](QWidget* parent) {
            auto* state = ErrorState::ofRead(
                read,
                withCard ? QStringLiteral("El carnet y las notas en la nube no se pudieron leer.")
                         : QStringLiteral("Las notas en la nube no se pudieron leer."),
                parent);
            connect(state, &ErrorState::retry, this, &WorkspaceCards::retryNotesSearch);
            return state;
        });
        return;
    }
    // A copy kept from an earlier read may lack what was written since, and says so. The lines
    // are there, hidden, for a fresh read too: the card shown for one student read fresh and for
    // another from the cache keeps its widgets (its note list and their tiles among them).
    const bool cached = read.kind == ReadOutcome::Kind::Cached;
    const bool backendFailed = cached && read.backendFailure;
    parts.text(backendFailed ? ErrorState::titleOf(read) +
                                   QStringLiteral(": se muestran las notas guardadas en caché.")
                             : QString(),
               styledLook(12, 600, Brand::color(Brand::errorRed)), backendFailed);
    parts.space(backendFailed ? 6 : 0);
    parts.text(QStringLiteral("Datos en caché: pueden no incluir los cambios más recientes."),
               mutedLook(0.6, 12), cached);
    parts.space(cached ? 6 : 0);
    if (m_cloud.notes.isEmpty())
        parts.text(QStringLiteral("Sin notas en nube para esta matrícula."), mutedLook(0.75, 14));
    else
        addCloudNoteTiles(parts);
}

void WorkspaceCards::addCloudNoteTiles(Parts& parts) {
    // "Ver todas" / "Ver últimas 5" refills the list where it is: the card around it, its
    // lines and the page's other cards, stay as they are.
    parts.notes([this](NoteList* list) { fillCloudTiles(list); },
                [this](NoteList* list) {
                    connect(list->setToggle(m_showAllCloud, m_cloud.notes.size()),
                            &QPushButton::clicked, this, [this, list] {
                                m_showAllCloud = !m_showAllCloud;
                                fillCloudTiles(list);
                            });
                });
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

void WorkspaceCards::addLocalNotesList(Parts& parts) {
    if (m_local.notes.isEmpty()) {
        parts.text(QStringLiteral("Sin notas locales para esta matrícula."), mutedLook(0.75, 14));
        return;
    }
    parts.notes([this](NoteList* list) { fillLocalTiles(list); },
                [this](NoteList* list) {
                    connect(list->setToggle(m_showAllLocal, m_local.notes.size()),
                            &QPushButton::clicked, this, [this, list] {
                                m_showAllLocal = !m_showAllLocal;
                                fillLocalTiles(list);
                            });
                });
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
