/*
 * Runs the capture form of a university health card in three layouts chosen by window width. What
 * is typed lives in text controllers and what is chosen lives in members, so the widgets of a
 * layout can be thrown away and rebuilt without losing data. The builders register their controls
 * in lists (fields, choices, conditionals, tiles), and refresh() walks those lists to make the
 * widgets match the state. Changes go the other way: a control writes the state first and
 * refresh() follows. Saving, synchronising and moving to the next section are coroutines, which
 * check that the screen is still shown after each wait before touching it.
 */
#include "screens/form_screen.h"

#include "data/db.h"
#include "data/sync_service.h"
#include "models/carnet_options.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "screens/shell/area_links.h"
#include "ui/brand.h"
#include "ui/busy_overlay.h"
#include "ui/expansion_tile.h"
#include "ui/feedback.h"
#include "ui/icons.h"
#include "ui/snack_host.h"
#include "ui/spinner.h"
#include "ui/text_controller.h"
#include "ui/velmor_widgets.h"
#include "ui/wheel_guard.h"
#include "utils/error_text.h"

#include <QApplication>
#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
using namespace std::chrono_literals;

constexpr QRgb kFormGreen = Brand::successGreen;
constexpr QRgb kFormOrange = Material::orange700;
constexpr QRgb kFormRed = Material::red700;
// Serves twice: as the window width from which the wide layout is used, and as the greatest width
// of the column in the other layouts.
constexpr int kWideWidth = 1200;

QColor formNavy() {
    return Brand::color(Brand::navy);
}

// The scroll area takes ownership of the content and, being resizable, fits it to its own width.
// With no horizontal bar, content whose minimum width is larger than the view would be cut off at
// the side.
QScrollArea* scrollOf(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // no unnamed Tab stop: the keys reach its controls
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

// A control under its caption, with the "Requerido" line below it (hidden until a save finds
// the control empty). The caption is the control's buddy, so assistive tools read it as its
// label.
QWidget* labelled(const QString& label, QWidget* editor, QLabel** error) {
    // Created without a parent: the layout that receives the box adopts it, together with the
    // caption, the editor and the error line inside it.
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    QLabel* caption = plainLabel(label, box);
    styleText(caption, 12, 500, Brand::color(Brand::bodyText));
    caption->setBuddy(editor);
    col->addWidget(caption);
    editor->setParent(box);
    editor->setAccessibleName(label);
    col->addWidget(editor);
    *error = plainLabel(QStringLiteral("Requerido"), box);
    styleText(*error, 12, 400, Brand::color(Brand::errorRed));
    (*error)->hide();
    col->addWidget(*error);
    return box;
}

QComboBox* comboOf(const QStringList& options) {
    auto* combo = new QComboBox;
    takeWheelOnlyWhenFocused(combo);
    combo->addItems(options);
    combo->setPlaceholderText(QStringLiteral("Selecciona una opción"));
    // Without this, Qt selects the first item as soon as items are added, and an untouched field
    // would look answered. Index -1 shows the placeholder, which is not one of the options.
    combo->setCurrentIndex(-1);
    return combo;
}

// Keeps one line of text at its natural height whatever the line count asked.
int linesHeight(const QWidget* editor, int lines) {
    // With a line spacing of 15, two lines give 15 * 2 + 16 + 4 = 50 pixels.
    const int line = editor->fontMetrics().lineSpacing();
    return line * lines + 16 + 4; // the theme's vertical padding and border
}
} // namespace

// The constructor creates one controller for each of these keys. A key passed to field() must be
// listed here, because field() binds its editor to the controller without testing for null. The
// order is also the order in which valuesNow() lists the texts.
const QStringList& FormScreen::textKeys() {
    static const QStringList keys{
        QStringLiteral("matricula"),         QStringLiteral("nombre"),
        QStringLiteral("correo"),            QStringLiteral("edad"),
        QStringLiteral("alergias"),          QStringLiteral("enfermedad"),
        QStringLiteral("numero_afiliacion"), QStringLiteral("emergencia_tel"),
        QStringLiteral("emergencia_contacto"), QStringLiteral("categoria_otra"),
        QStringLiteral("programa_otra"),     QStringLiteral("unidad_otra"),
        QStringLiteral("uso_otra"),          QStringLiteral("expediente_notas"),
        QStringLiteral("tipo_discapacidad")};
    return keys;
}

// Each name here needs its branch in choiceRef(); without one, choice() would report it as not
// chosen whatever the user picks.
const QStringList& FormScreen::choiceNames() {
    static const QStringList names{
        QStringLiteral("sexo"),         QStringLiteral("categoria"),
        QStringLiteral("programa"),     QStringLiteral("discapacidad"),
        QStringLiteral("tipoSangre"),   QStringLiteral("unidadMedica"),
        QStringLiteral("usoSeguroUniversitario"), QStringLiteral("donante")};
    return names;
}

// Order matters here: controllers first, then the values already known, then the action bar, and
// the first layout last. By the time rebuildLayout() creates editors, there is state for them to
// show.
FormScreen::FormScreen(AppDatabase* db, std::optional<QString> matricula, bool lockMatricula,
                       std::optional<CarnetData> existingData, QWidget* parent)
    : Page(parent), db(db), matricula(std::move(matricula)), lockMatricula(lockMatricula),
      existingData(std::move(existingData)) {
    for (const QString& key : textKeys()) {
        auto* c = new TextController(this);
        connect(c, &TextController::textChanged, this, &FormScreen::dropResolved);
        m_controllers.insert(key, c);
    }
    if (this->matricula && !this->matricula->trimmed().isEmpty())
        controller(QStringLiteral("matricula"))->setText(this->matricula->trimmed());
    m_lockMatricula = this->lockMatricula;

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(velmorAppBar(this, db));
    // The layouts and the busy overlay live inside this area. The action bar is a sibling below it
    // and stays in place when a layout is replaced.
    m_area = new QWidget(this);
    m_areaLayout = new QVBoxLayout(m_area);
    m_areaLayout->setContentsMargins(0, 0, 0, 0);
    m_areaLayout->setSpacing(0);
    page->addWidget(m_area, 1);
    // Has to exist before the first rebuildLayout(), whose refresh() reaches updateActionBar() and
    // uses the buttons without testing them.
    QWidget* actionBar = buildActionBar();
    page->addWidget(actionBar);
    setSnackBarFloor(actionBar);
    m_overlay = new BusyOverlay(m_area);

    // The card of a known matrícula is read from this computer first: a card handed in by the
    // opener fills the form only when no edit of it is stored here.
    QString known = text(QStringLiteral("matricula"));
    // The matrícula passed by the opener wins; the one inside the card it handed over is used only
    // when the first is blank.
    if (known.isEmpty() && this->existingData)
        known = Json::memberText(*this->existingData, "matricula").trimmed();
    if (!known.isEmpty()) {
        // Shown at once with the matrícula alone, its fields locked until the read ends.
        m_prefilling = true;
        setReadNotice(QStringLiteral("Leyendo el carnet de %1…").arg(known), false);
        // Queued, so the read starts from the event loop after the constructor has finished and
        // the first layout is in place. The braces drop the returned task, as nobody waits for it
        // here.
        QMetaObject::invokeMethod(
            this, [this, known] { precargarCarnet(known); }, Qt::QueuedConnection);
    } else if (this->existingData) {
        cargarDatosExistentes(*this->existingData);
    }
    rebuildLayout();
    keepFilled();
}

// Gives a snapshot of 15 texts followed by 8 choices, in a fixed order, so that two snapshots can
// be compared entry by entry with a plain list comparison.
QStringList FormScreen::valuesNow() const {
    QStringList values;
    for (const QString& key : textKeys())
        values << text(key);
    // A choice not made is told apart from any option.
    for (const QString& name : choiceNames())
        values << choice(name).value_or(QStringLiteral("\u0001"));
    return values;
}

// Returning no question lets the page be left at once. The comparison uses the raw texts, so a
// space added at the end of a name counts as a change.
std::optional<Page::DiscardQuestion> FormScreen::discardQuestion() const {
    // A save under way keeps what it read. During the prefill the fields are locked, so
    // anything that differs was typed before it (and is asked about as any change).
    if (m_saving || valuesNow() == m_keptValues)
        return std::nullopt;
    return DiscardQuestion{QStringLiteral("¿Descartar los cambios del carnet?"),
                           QStringLiteral("Los cambios del carnet no se han guardado: se "
                                          "perderán.")};
}

FormScreen::~FormScreen() = default;

// An unknown key reads as empty text, the same as a field left blank.
QString FormScreen::text(const QString& key) const {
    TextController* c = controller(key);
    return c ? c->text() : QString();
}

std::optional<QString> FormScreen::choice(const QString& name) const {
    const std::optional<QString>* ref = choiceRef(name);
    return ref ? *ref : std::nullopt;
}

std::optional<QString>* FormScreen::choiceRef(const QString& name) {
    // as_const picks the const overload; without it this function would call itself forever.
    // Casting the const away is valid because the object is not const in this overload.
    return const_cast<std::optional<QString>*>(std::as_const(*this).choiceRef(name));
}

// The one place that ties a choice's name to its member. Some names are in camel case, such as
// "tipoSangre", and the comparison is exact, so another spelling gives null.
const std::optional<QString>* FormScreen::choiceRef(const QString& name) const {
    if (name == QLatin1String("sexo"))
        return &m_sexo;
    if (name == QLatin1String("categoria"))
        return &m_categoria;
    if (name == QLatin1String("programa"))
        return &m_programa;
    if (name == QLatin1String("discapacidad"))
        return &m_discapacidad;
    if (name == QLatin1String("tipoSangre"))
        return &m_tipoSangre;
    if (name == QLatin1String("unidadMedica"))
        return &m_unidadMedica;
    if (name == QLatin1String("usoSeguroUniversitario"))
        return &m_usoSeguroUniversitario;
    if (name == QLatin1String("donante"))
        return &m_donante;
    return nullptr;
}

// The open state is kept in the screen and not in the tiles, so it survives a change of layout. A
// key that is not known counts as closed.
bool FormScreen::sectionOpen(const QString& key) const {
    if (key == QLatin1String("identidad"))
        return m_identidadExpandida;
    if (key == QLatin1String("academicos"))
        return m_academicosExpandida;
    if (key == QLatin1String("salud"))
        return m_saludExpandida;
    if (key == QLatin1String("seguro"))
        return m_seguroExpandida;
    if (key == QLatin1String("emergencia"))
        return m_emergenciaExpandida;
    return false;
}

// Sets the section to the state given; it does not flip it. It is called by the tiles when the
// user opens or closes one, and by validate() and siguienteSeccion() to open one.
void FormScreen::alternarSeccion(const QString& key, bool open) {
    bool* flag = nullptr;
    if (key == QLatin1String("identidad"))
        flag = &m_identidadExpandida;
    else if (key == QLatin1String("academicos"))
        flag = &m_academicosExpandida;
    else if (key == QLatin1String("salud"))
        flag = &m_saludExpandida;
    else if (key == QLatin1String("seguro"))
        flag = &m_seguroExpandida;
    else if (key == QLatin1String("emergencia"))
        flag = &m_emergenciaExpandida;
    // An unknown key changes nothing, so the refresh is skipped too.
    if (!flag)
        return;
    *flag = open;
    refresh();
}

// Stores the choice before anything looks at it: both the required check and the conditions of
// dependent fields read it back through choice().
void FormScreen::setChoice(const QString& name, const std::optional<QString>& value) {
    if (std::optional<QString>* ref = choiceRef(name)) {
        *ref = value;
        dropResolved();
        // Needed even though dropResolved() may have refreshed: that happens only when an error
        // mark was removed, while a new choice can also show or hide an "Otra…" field.
        refresh();
    }
}

// Called for a change in any text or choice, without being told which, so it looks at all the
// marked fields. It only removes marks; new ones come from validate().
void FormScreen::dropResolved() {
    // A "Requerido" line goes as soon as its field is filled, not at the next save.
    bool changed = false;
    // Optional fields have an empty missing function, and calling an empty std::function throws,
    // hence the test before the call. The loop walks m_fields, so removing from m_invalid does not
    // disturb it.
    for (const FieldEntry& f : std::as_const(m_fields))
        if (m_invalid.contains(f.id) && f.missing && !f.missing()) {
            m_invalid.remove(f.id);
            changed = true;
        }
    if (changed)
        refresh();
}

// --- Layout choice ---------------------------------------------------------------------------

void FormScreen::resizeEvent(QResizeEvent* event) {
    Page::resizeEvent(event);
    rebuildLayout();
}

void FormScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    // The window can differ from the one measured while the page was being constructed, so the
    // layout is chosen again when the page appears.
    rebuildLayout();
}

// Replaces the body when the window crosses a width limit. It runs on each resize, and most of its
// work is skipped while the layout stays the same.
void FormScreen::rebuildLayout() {
    // Measures the whole window, not this page. A width of 599 gives Mobile, 600 and 1199 give
    // Standard, and 1200 gives Wide.
    const int width = window()->width();
    const Layout wanted = width >= kWideWidth ? Layout::Wide
                          : width < 600       ? Layout::Mobile
                                              : Layout::Standard;
    // Without m_built, the first call could find the wanted layout equal to the initial value of
    // m_layout and leave the page with no body.
    if (m_built && wanted == m_layout)
        return;

    // The field with the focus keeps it in the new layout, cursor and all.
    QString focusId;
    int cursor = -1;
    if (QWidget* focused = QApplication::focusWidget()) {
        // Must run before the lists are cleared, since it finds the focused field through them. It
        // keeps the field's id and not its pointer, because the editor is about to go.
        for (const FieldEntry& f : std::as_const(m_fields))
            if (f.editor == focused || f.editor->isAncestorOf(focused)) {
                focusId = f.id;
                if (auto* line = qobject_cast<QLineEdit*>(f.editor))
                    cursor = line->cursorPosition();
                else if (auto* plain = qobject_cast<QPlainTextEdit*>(f.editor))
                    cursor = plain->textCursor().position();
            }
    }

    // These lists point at widgets of the old body. Emptying them before the builders run keeps
    // old and new controls from mixing and leaves no entry for a widget due for deletion.
    m_fields.clear();
    m_limpiarButtons.clear();
    m_choices.clear();
    m_conditionals.clear();
    m_tiles.clear();
    m_sectionCards.clear();
    m_savingBars.clear();
    m_matriculaEditor = nullptr;
    if (m_body) {
        // Deletion waits for the event loop, because this code may be running inside an event of
        // the old body. Hiding it now takes it off the screen and out of the area's layout in the
        // meantime.
        m_body->hide();
        m_body->deleteLater();
        m_body = nullptr;
    }
    m_layout = wanted;
    m_built = true;
    // The builder fills the lists again and binds new editors to the same controllers, which is
    // how typed text passes from one layout to the next.
    m_body = wanted == Layout::Wide ? buildWide() : buildStandard(wanted == Layout::Mobile);
    layOutActionBar(wanted == Layout::Mobile);
    m_areaLayout->addWidget(m_body);
    // The new body was added to the area after the overlay and would otherwise be stacked above
    // it.
    m_overlay->raise();
    // Comes before the focus is restored: refresh() decides which editors are enabled and visible,
    // and a disabled one cannot take the focus.
    refresh();

    if (!focusId.isEmpty())
        for (const FieldEntry& f : std::as_const(m_fields))
            if (f.id == focusId) {
                f.editor->setFocus(Qt::OtherFocusReason);
                // The kind of editor is tested again because it can change with the layout:
                // "alergias" is a single line in Wide and a two-line box in the others.
                if (auto* line = qobject_cast<QLineEdit*>(f.editor); line && cursor >= 0)
                    line->setCursorPosition(cursor);
                else if (auto* plain = qobject_cast<QPlainTextEdit*>(f.editor); plain && cursor >= 0) {
                    QTextCursor c = plain->textCursor();
                    // A QTextCursor refuses a position beyond the end of the text, so the
                    // remembered one is limited to the text's length.
                    c.setPosition(qMin(cursor, plain->toPlainText().size()));
                    plain->setTextCursor(c);
                }
                break;
            }
}

// What follows a state change: the layout's controls show the state again.
void FormScreen::refresh() {
    // Only the visibility changes. Text typed under "Otra…" stays in its controller while hidden
    // and is back if that option is chosen again.
    for (const Conditional& c : std::as_const(m_conditionals))
        if (c.widget)
            c.widget->setVisible(c.when());
    for (const ChoiceEntry& c : std::as_const(m_choices)) {
        const std::optional<QString> value = c.value();
        // A stored value that this list does not offer gives index -1: the combo shows its
        // placeholder, while the stored value is left as it is.
        const int index = value ? int(c.options.indexOf(*value)) : -1;
        if (c.combo->currentIndex() != index) {
            // This direction goes from state to control, so the combo's change signals are held
            // back while it is being updated.
            const QSignalBlocker block(c.combo);
            c.combo->setCurrentIndex(index);
        }
    }
    for (const FieldEntry& f : std::as_const(m_fields)) {
        const bool invalid = m_invalid.contains(f.id);
        f.error->setVisible(invalid);
        if (f.editor->property("error").toBool() != invalid) {
            // Qt does not apply style sheet rules again when a dynamic property changes. Taking
            // the style off and putting it back makes a rule on "error" take effect, and the test
            // above avoids doing so on each refresh.
            f.editor->setProperty("error", invalid);
            f.editor->style()->unpolish(f.editor);
            f.editor->style()->polish(f.editor);
        }
    }
    // Nothing is typed while the card is being read: the read would replace it.
    for (const FieldEntry& f : std::as_const(m_fields)) {
        // An editor opens when three things agree: the field was created as enabled, no read is
        // under way, and it is not a locked matrícula. Keeping f.enabled apart lets a field
        // created disabled stay so after the read ends.
        const bool editable = f.enabled && !m_prefilling &&
                              !(f.editor == m_matriculaEditor && m_lockMatricula);
        if (f.editor->isEnabled() != editable)
            f.editor->setEnabled(editable);
    }
    for (const QPointer<QPushButton>& limpiar : std::as_const(m_limpiarButtons))
        if (limpiar)
            limpiar->setEnabled(!m_prefilling);
    // The notice row is created by buildSections(); a refresh before the first layout passes it
    // by.
    if (m_readNoticeRow) {
        m_readNoticeRow->setVisible(!m_readNotice.isEmpty());
        if (m_readNoticeLabel->text() != m_readNotice) {
            setLabelText(m_readNoticeLabel, m_readNotice);
            m_readNoticeLabel->setAccessibleName(m_readNotice);
        }
        // A label just created has no "readFailed" property, so the invalid value forces its first
        // styling. After that the style is set again only when the outcome changes.
        const QVariant shownFailed = m_readNoticeLabel->property("readFailed");
        if (!shownFailed.isValid() || shownFailed.toBool() != m_readFailed) {
            m_readNoticeLabel->setProperty("readFailed", m_readFailed);
            styleText(m_readNoticeLabel, 13, 500,
                      Brand::color(m_readFailed ? Brand::errorRed : Brand::navy));
        }
        m_readNoticeSpinner->setVisible(m_prefilling && !m_readFailed);
    }
    for (auto it = m_tiles.cbegin(); it != m_tiles.cend(); ++it) {
        // setExpanded() could otherwise emit expandedChanged, which leads to alternarSeccion() and
        // from there back into this function.
        const QSignalBlocker block(it.value());
        it.value()->setExpanded(sectionOpen(it.key()));
    }
    for (QProgressBar* bar : std::as_const(m_savingBars))
        bar->setVisible(m_saving);
    // Two separate flags: the overlay follows m_loading, set by runWithLoader(), while the
    // progress bars follow m_saving.
    m_overlay->setBusy(m_loading);
    updateActionBar();
}

// --- Controls --------------------------------------------------------------------------------

QWidget* FormScreen::when(QWidget* widget, std::function<bool()> condition) {
    // Returns the same widget so that the call can wrap a control inside a builder expression. The
    // condition is stored, not evaluated here: refresh() uses it to show the widget and validate()
    // to skip its fields.
    m_conditionals.append({widget, std::move(condition)});
    return widget;
}

// Creates the editor, binds it to the key's controller and registers it in m_fields. The editor
// holds no state of its own that matters: reading goes through text(key).
QWidget* FormScreen::field(const QString& label, const QString& key, const QString& section,
                           bool required, int lines, bool enabled, Qt::InputMethodHints type) {
    QWidget* editor = nullptr;
    TextController* c = controller(key);
    if (lines <= 1) {
        auto* line = new QLineEdit;
        line->setInputMethodHints(type);
        c->bind(line);
        editor = line;
    } else {
        auto* plain = new QPlainTextEdit;
        // By default a QPlainTextEdit inserts a tab character, which would trap keyboard users in
        // the field.
        plain->setTabChangesFocus(true);
        plain->setFixedHeight(linesHeight(plain, lines));
        c->bind(plain);
        editor = plain;
    }
    editor->setEnabled(enabled);
    QLabel* error = nullptr;
    QWidget* box = labelled(label, editor, &error);
    FieldEntry entry{key, editor, error, section, {}, enabled};
    // Trimmed, so a field holding only spaces is missing as well. For an optional field the
    // function stays empty, which validate() and dropResolved() read as nothing to check.
    if (required)
        entry.missing = [this, key] { return text(key).trimmed().isEmpty(); };
    m_fields.append(entry);
    return box;
}

// Offers a fixed list whose chosen text, not its index, is stored under the name. Storing the text
// lets two layouts offer different lists for the same choice.
QWidget* FormScreen::select(const QString& label, const QString& name, const QStringList& options,
                            const QString& section, bool required) {
    QComboBox* combo = comboOf(options);
    QLabel* error = nullptr;
    QWidget* box = labelled(label, combo, &error);
    // activated is emitted for choices made by the user and not for setCurrentIndex(), so an
    // update from refresh() does not come back as a choice. The options are captured by value
    // because the lambda outlives this call.
    connect(combo, &QComboBox::activated, this, [this, name, options](int index) {
        if (index >= 0 && index < options.size())
            setChoice(name, options.at(index));
    });
    m_choices.append({combo, options, [this, name] { return choice(name); }});
    FieldEntry entry{name, combo, error, section, {}};
    if (required)
        entry.missing = [this, name] {
            const std::optional<QString> v = choice(name);
            // A choice loaded as an empty string is treated like one not made.
            return !v || v->isEmpty();
        };
    m_fields.append(entry);
    return box;
}

// The kind of disability is a text; the wide layout offers it as a choice that writes the text.
QWidget* FormScreen::selectTipoDiscapacidad(const QString& section) {
    // This key names a text and not a choice, so the value is kept in a controller and read with
    // text(), unlike the other combos.
    const QString key = QStringLiteral("tipo_discapacidad");
    const QStringList& options = CarnetOptions::tiposDiscapacidad();
    QComboBox* combo = comboOf(options);
    QLabel* error = nullptr;
    QWidget* box = labelled(QStringLiteral("Tipo de discapacidad"), combo, &error);
    connect(combo, &QComboBox::activated, this, [this, key, options](int index) {
        controller(key)->setText(index >= 0 && index < options.size() ? options.at(index)
                                                                      : QString());
        // setChoice() is not involved here, so the refresh it would have done is called directly.
        refresh();
    });
    // Empty text becomes no value, which puts the combo back on its placeholder.
    m_choices.append({combo, options, [this, key]() -> std::optional<QString> {
                          const QString t = text(key);
                          return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
                      }});
    // The field counts as required, yet it is placed under a condition on "discapacidad", so
    // validate() asks for it only when that answer is "SI".
    m_fields.append({key, combo, error, section, [this, key] { return text(key).isEmpty(); }});
    return box;
}

// Places two controls side by side, or one above the other on mobile. The right one may be null;
// the left one may not.
QWidget* FormScreen::twoCols(QWidget* left, QWidget* right, bool mobile) {
    auto* row = new QWidget;
    if (mobile) {
        auto* col = new QVBoxLayout(row);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(12);
        col->addWidget(left);
        if (right)
            col->addWidget(right);
        return row;
    }
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(24);
    // Aligned to the top so that the captions of both halves stay level when one control is taller
    // or shows its error line.
    line->addWidget(left, 1, Qt::AlignTop);
    // The right half keeps its width while its control is hidden or missing.
    auto* holder = new QWidget(row);
    auto* inner = new QVBoxLayout(holder);
    inner->setContentsMargins(0, 0, 0, 0);
    if (right)
        inner->addWidget(right);
    // Takes up the spare height, so the control stays at the top of its half instead of being
    // spread over it.
    inner->addStretch(1);
    holder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    line->addWidget(holder, 1);
    line->setStretch(0, 1);
    line->setStretch(1, 1);
    return row;
}

QWidget* FormScreen::column(const QList<QWidget*>& controls) {
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    for (QWidget* w : controls)
        col->addWidget(w);
    // Two of these columns can stand side by side with different heights; the stretch keeps the
    // controls of the shorter one together at the top.
    col->addStretch(1);
    return box;
}

// Builds the card of one section and registers it under its key, for refresh(), validate() and
// siguienteSeccion() to find. The controls arrive without a parent or with a temporary one, and
// become children of the card here.
QWidget* FormScreen::buildSeccionExpandible(const QString& key, const QString& title,
                                            QList<QWidget*> controls,
                                            const QString& proximaSeccion, QWidget* parent) {
    static const QHash<QString, Mdi::Glyph> icons{
        {QStringLiteral("identidad"), Mdi::account},
        {QStringLiteral("academicos"), Mdi::school},
        {QStringLiteral("salud"), Mdi::stethoscope},
        {QStringLiteral("seguro"), Mdi::shieldOutline},
        {QStringLiteral("emergencia"), Mdi::alertCircleOutline}};
    auto* card = new QFrame(parent);
    card->setProperty("card", true);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 4, 0, 4);
    auto* tile = new ExpansionTile(title, QString(), card);
    tile->setLeadingIcon(icons.value(key, Mdi::information), formNavy(), 24);
    tile->setTitleStyle(formNavy(), 600);
    auto* content = new QWidget(tile->content());
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(16, 4, 16, 8);
    col->setSpacing(12);
    for (QWidget* w : controls)
        col->addWidget(w);
    // An empty key means no "Siguiente sección" button: that is the case of the last section in
    // Wide and of all the sections in the other layouts.
    if (!proximaSeccion.isEmpty()) {
        QPushButton* next = pushButton(QStringLiteral("Siguiente sección"), ButtonKind::Outlined,
                                       Mdi::arrowRight, content);
        connect(next, &QPushButton::clicked, this,
                [this, proximaSeccion] { siguienteSeccion(proximaSeccion); });
        col->addWidget(next, 0, Qt::AlignRight);
    }
    tile->contentLayout()->addWidget(content);
    // The state is applied before the signal is connected, so building a tile does not count as
    // the user opening it.
    tile->setExpanded(sectionOpen(key));
    connect(tile, &ExpansionTile::expandedChanged, this,
            [this, key](bool open) { alternarSeccion(key, open); });
    cardLayout->addWidget(tile);
    m_tiles.insert(key, tile);
    m_sectionCards.insert(key, card);
    return card;
}

// Builds the sections from top to bottom in separate statements, so m_fields holds them in that
// order and the first missing field that validate() finds belongs to the topmost section. The two
// branches offer different fields as required: in Wide all of them are, while the others leave
// most of health and part of insurance optional. validate() follows whichever was built.
QWidget* FormScreen::buildSections(bool wide, bool mobile, QWidget* parent) {
    using namespace CarnetOptions;
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    const QString id = QStringLiteral("identidad"), ac = QStringLiteral("academicos"),
                  sa = QStringLiteral("salud"), se = QStringLiteral("seguro"),
                  em = QStringLiteral("emergencia");
    // Makes the condition for a dependent field. A choice not made has no value and so equals no
    // text, which keeps the field hidden until the option is picked.
    auto is = [this](const char* name, const QString& value) {
        return [this, name = QString::fromLatin1(name), value] { return choice(name) == value; };
    };
    auto pair = [&](QWidget* l, QWidget* r) { return twoCols(l, r, mobile); };
    // What the form says about the reading of the card: above everything it concerns.
    m_readNoticeRow = new QWidget(box);
    auto* noticeLine = new QHBoxLayout(m_readNoticeRow);
    noticeLine->setContentsMargins(0, 0, 0, 0);
    noticeLine->setSpacing(8);
    m_readNoticeSpinner = new Spinner(m_readNoticeRow, 16, 2, formNavy());
    noticeLine->addWidget(m_readNoticeSpinner, 0, Qt::AlignTop);
    m_readNoticeLabel = textLabel(QString(), 13, 500, formNavy(), m_readNoticeRow);
    noticeLine->addWidget(m_readNoticeLabel, 1);
    col->addWidget(m_readNoticeRow);
    // The picker is optional: when the builder returns null, nothing is added.
    if (QWidget* picker = buildConflictPicker(box))
        col->addWidget(picker);

    // Identity: the same in both layouts.
    QWidget* mat = field(QStringLiteral("Matrícula"), QStringLiteral("matricula"), id, true);
    // Depends on the matrícula being the last field registered, which is why it is created in a
    // statement of its own. C++ does not fix the order in which function arguments are evaluated,
    // so inside pair() the last one could be its neighbour.
    m_matriculaEditor = m_fields.last().editor;
    QList<QWidget*> identidad{
        pair(mat, field(QStringLiteral("Nombre completo"), QStringLiteral("nombre"), id, true)),
        pair(field(QStringLiteral("Correo"), QStringLiteral("correo"), id, true, 1, true,
                   Qt::ImhEmailCharactersOnly),
             field(QStringLiteral("Edad"), QStringLiteral("edad"), id, true, 1, true,
                   Qt::ImhDigitsOnly)),
    };
    QWidget* sexoSelect = select(QStringLiteral("Sexo"), QStringLiteral("sexo"), sexo(), id, true);
    // With no partner, pair() keeps the combo at half width in the standard layout, in line with
    // the rows above. On mobile it takes the full width.
    identidad << (wide ? sexoSelect : pair(sexoSelect, nullptr));

    // Here each section passes the key of the next one, which chains the buttons: identidad,
    // academicos, salud, seguro, emergencia.
    if (wide) {
        col->addWidget(buildSeccionExpandible(id, QStringLiteral("Información de Identidad"),
                                              identidad, ac, box));
        col->addWidget(buildSeccionExpandible(
            ac, QStringLiteral("Datos Académicos"),
            {select(QStringLiteral("Categoría"), QStringLiteral("categoria"), categoria(), ac,
                    true),
             when(field(QStringLiteral("Otra categoría"), QStringLiteral("categoria_otra"), ac,
                        true),
                  is("categoria", otra)),
             select(QStringLiteral("Programa"), QStringLiteral("programa"), programa(), ac, true),
             when(field(QStringLiteral("Otro programa"), QStringLiteral("programa_otra"), ac,
                        true),
                  is("programa", otra))},
            sa, box));
        // The dependent field sits in the same column as its question, so showing it pushes down
        // this half and leaves the other in place.
        QWidget* left = column(
            {select(QStringLiteral("¿Discapacidad?"), QStringLiteral("discapacidad"),
                    discapacidadWide(), sa, true),
             when(selectTipoDiscapacidad(sa), is("discapacidad", QStringLiteral("SI")))});
        QWidget* right = column(
            {field(QStringLiteral("Alergias"), QStringLiteral("alergias"), sa, true),
             select(QStringLiteral("Tipo de sangre"), QStringLiteral("tipoSangre"), tipoSangre(),
                    sa, true)});
        col->addWidget(buildSeccionExpandible(
            sa, QStringLiteral("Información de Salud"),
            {pair(left, right),
             field(QStringLiteral("Enfermedad Crónico Degenerativa / Congénita"),
                   QStringLiteral("enfermedad"), sa, true, 2)},
            se, box));
        QWidget* unidad = column(
            {select(QStringLiteral("Unidad médica"), QStringLiteral("unidadMedica"),
                    unidadMedica(), se, true),
             when(field(QStringLiteral("Otra unidad"), QStringLiteral("unidad_otra"), se, true),
                  is("unidadMedica", otra))});
        QWidget* uso = column(
            {select(QStringLiteral("¿Usa seguro universitario?"),
                    QStringLiteral("usoSeguroUniversitario"), usoSeguro(), se, true),
             when(field(QStringLiteral("Especifica"), QStringLiteral("uso_otra"), se, true),
                  is("usoSeguroUniversitario", otra))});
        // "donante" belongs to the insurance section in this layout and to the health section in
        // the other. The section key given to select() has to match the card holding the control,
        // or validate() would open the wrong one.
        col->addWidget(buildSeccionExpandible(
            se, QStringLiteral("Seguro Médico"),
            {pair(unidad, field(QStringLiteral("Número de Afiliación (IMSS/ISSSTE/SEDENA/MARINA)"),
                                QStringLiteral("numero_afiliacion"), se, true)),
             pair(uso, select(QStringLiteral("¿Eres donante de órganos y tejidos?"),
                              QStringLiteral("donante"), siNo(), se, true))},
            em, box));
        col->addWidget(buildSeccionExpandible(
            em, QStringLiteral("Contacto de Emergencia"),
            {pair(field(QStringLiteral("Teléfono en caso de urgencia"),
                        QStringLiteral("emergencia_tel"), em, true, 1, true,
                        Qt::ImhDialableCharactersOnly),
                  field(QStringLiteral("Nombre, parentesco y domicilio del contacto"),
                        QStringLiteral("emergencia_contacto"), em, true, 2))},
            QString(), box));
    } else {
        col->addWidget(buildSeccionExpandible(id, QStringLiteral("Información de Identidad"),
                                              identidad, QString(), box));
        // The dependent fields stand to the right of their question here; twoCols() reserves that
        // half, so the combo does not change width when they appear.
        col->addWidget(buildSeccionExpandible(
            ac, QStringLiteral("Datos Académicos"),
            {pair(select(QStringLiteral("Categoría"), QStringLiteral("categoria"), categoria(), ac,
                         true),
                  when(field(QStringLiteral("Especificar categoría"),
                             QStringLiteral("categoria_otra"), ac, true),
                       is("categoria", otra))),
             pair(select(QStringLiteral("Programa académico"), QStringLiteral("programa"),
                         programa(), ac, true),
                  when(field(QStringLiteral("Especificar programa"),
                             QStringLiteral("programa_otra"), ac, true),
                       is("programa", otra)))},
            QString(), box));
        // With no required flag, these fields get no missing function, so a save in this layout
        // accepts them blank.
        col->addWidget(buildSeccionExpandible(
            sa, QStringLiteral("Información de Salud"),
            {pair(field(QStringLiteral("Alergias (medicamentos, alimentos, etc.)"),
                        QStringLiteral("alergias"), sa, false, 2),
                  field(QStringLiteral("Enfermedad crónica o padecimiento"),
                        QStringLiteral("enfermedad"), sa, false, 2)),
             pair(select(QStringLiteral("Discapacidad"), QStringLiteral("discapacidad"), siNo(),
                         sa),
                  select(QStringLiteral("Tipo de sangre"), QStringLiteral("tipoSangre"),
                         tipoSangre(), sa)),
             pair(select(QStringLiteral("¿Es donante de órganos?"), QStringLiteral("donante"),
                         siNo(), sa),
                  nullptr)},
            QString(), box));
        col->addWidget(buildSeccionExpandible(
            se, QStringLiteral("Información de Seguro"),
            // "Otra…" asks for its text in both layouts, required: a unit or a use chosen as
            // "Otra…" and saved without it would be stored empty.
            {pair(field(QStringLiteral("Número de afiliación"), QStringLiteral("numero_afiliacion"),
                        se),
                  column({select(QStringLiteral("Unidad médica de adscripción"),
                                 QStringLiteral("unidadMedica"), unidadMedica(), se),
                          when(field(QStringLiteral("Especificar unidad"),
                                     QStringLiteral("unidad_otra"), se, true),
                               is("unidadMedica", otra))})),
             pair(select(QStringLiteral("Uso del seguro"), QStringLiteral("usoSeguroUniversitario"),
                         usoSeguro(), se),
                  when(field(QStringLiteral("Especificar uso"), QStringLiteral("uso_otra"), se,
                             true),
                       is("usoSeguroUniversitario", otra)))},
            QString(), box));
        // Both emergency fields are required in this branch as in the wide one, and the contact
        // has two lines in both.
        col->addWidget(buildSeccionExpandible(
            em, QStringLiteral("Contacto de Emergencia"),
            {pair(field(QStringLiteral("Teléfono de urgencia"), QStringLiteral("emergencia_tel"), em,
                        true, 1, true, Qt::ImhDialableCharactersOnly),
                  field(QStringLiteral("Nombre, parentesco y domicilio del contacto"),
                        QStringLiteral("emergencia_contacto"), em, true, 2))},
            QString(), box));
    }
    return box;
}

namespace {
QWidget* titleRow(const QString& title, QPushButton* limpiar, bool stacked, QWidget* parent) {
    auto* row = new QWidget(parent);
    QLabel* label = plainLabel(title, row);
    styleText(label, 20, 600, formNavy());
    if (stacked) {
        auto* col = new QVBoxLayout(row);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(8);
        col->addWidget(label);
        col->addWidget(limpiar, 0, Qt::AlignLeft);
    } else {
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(label, 1);
        line->addWidget(limpiar);
    }
    limpiar->setParent(row);
    return row;
}

// The standard layout's column: the full width less the outer margins, at most `maxWidth`, centred
// in what is left. An alignment in the layout would size the column to its hint instead.
class CentredColumn : public QWidget {
public:
    // The margins set here are a starting point; resizeEvent() works out the real ones as soon as
    // a width is known.
    CentredColumn(int side, int vertical, int maxWidth)
        : m_side(side), m_vertical(vertical), m_max(maxWidth) {
        auto* outer = new QHBoxLayout(this);
        outer->setContentsMargins(side, vertical, side, vertical);
    }
    void setColumn(QWidget* column) { layout()->addWidget(column); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // With side 24 and maximum 1200, a width of 1400 gives (1400 - 1200) / 2 = 100 on each
        // side, leaving 1200 for the column. A width of 1000 gives -100, so the minimum of 24
        // applies and the column gets 952.
        const int side = qMax(m_side, (width() - m_max) / 2);
        layout()->setContentsMargins(side, m_vertical, side, m_vertical);
        QWidget::resizeEvent(event);
    }

private:
    int m_side, m_vertical, m_max;
};

QProgressBar* savingBar(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    // An equal minimum and maximum of 0 puts the bar in Qt's busy mode, which shows movement
    // without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    bar->setAccessibleName(QStringLiteral("Guardando"));
    bar->setStyleSheet(
        QStringLiteral("QProgressBar { background: %1; border: none; }"
                       "QProgressBar::chunk { background: %2; }")
            .arg(Brand::withAlpha(Brand::navy, 0.15).name(QColor::HexArgb), formNavy().name()));
    bar->hide();
    return bar;
}
} // namespace

// The coloured band stays outside the scroll area, so it remains in view while the form below it
// scrolls. The title, the progress bar and the sections go inside.
QWidget* FormScreen::buildWide() {
    auto* body = new QWidget(m_area);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* band = new QFrame(body);
    band->setFixedHeight(80);
    // QLabel derives from QFrame, so this rule reaches the labels in the band too and gives them
    // the same background.
    band->setStyleSheet(QStringLiteral("QFrame { background: %1; }").arg(formNavy().name()));
    auto* shadow = new QGraphicsDropShadowEffect(band);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 40));
    // The band takes ownership of the effect.
    band->setGraphicsEffect(shadow);
    auto* bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(24, 16, 24, 16);
    bandRow->setSpacing(16);
    bandRow->addWidget(maybeVelmorLogo(48, band));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    QLabel* velmor = plainLabel(QStringLiteral("Velmor"), band);
    styleText(velmor, 16, 600, Qt::white);
    QLabel* prelda = plainLabel(QStringLiteral("PRELDA - Prelda"), band);
    styleText(prelda, 12, 400, QColor(255, 255, 255, 179));
    lines->addWidget(velmor);
    lines->addWidget(prelda);
    bandRow->addLayout(lines, 1);
    col->addWidget(band);

    auto* content = new QWidget;
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(24, 16, 24, 24);
    inner->setSpacing(16);
    QPushButton* limpiar =
        pushButton(QStringLiteral("Limpiar"), ButtonKind::Outlined, Mdi::refresh, content);
    connect(limpiar, &QPushButton::clicked, this, [this] { confirmAndReset(); });
    // Registered so that refresh() can disable it while a card is being read.
    m_limpiarButtons << limpiar;
    inner->addWidget(
        titleRow(QStringLiteral("Carnet universitario — Captura"), limpiar, false, content));
    QProgressBar* bar = savingBar(content);
    m_savingBars << bar;
    inner->addWidget(bar);
    inner->addWidget(buildSections(true, false, content));
    inner->addStretch(1);
    // Points at the scroll area of the current layout; validate() and siguienteSeccion() move the
    // form through it.
    m_scroll = scrollOf(content, body);
    col->addWidget(m_scroll, 1);
    return body;
}

// Serves both Standard and Mobile, which differ in margins and in how pairs are placed. The scroll
// area is itself the body here, so the title moves with the rest.
QWidget* FormScreen::buildStandard(bool mobile) {
    auto* content = new CentredColumn(mobile ? 8 : 24, mobile ? 4 : 16, kWideWidth);
    auto* centre = new QWidget(content);
    auto* col = new QVBoxLayout(centre);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    QPushButton* limpiar =
        pushButton(QStringLiteral("Limpiar"), ButtonKind::Outlined, Mdi::refresh, centre);
    connect(limpiar, &QPushButton::clicked, this, [this] { confirmAndReset(); });
    m_limpiarButtons << limpiar;
    col->addWidget(titleRow(QStringLiteral("Carnet universitario — Captura"), limpiar, true, centre));
    QProgressBar* bar = savingBar(centre);
    m_savingBars << bar;
    col->addWidget(bar);
    col->addWidget(buildSections(false, mobile, centre));
    col->addStretch(1);
    content->setColumn(centre);
    m_scroll = scrollOf(content, m_area);
    return m_scroll;
}

// --- Action bar ------------------------------------------------------------------------------

QWidget* FormScreen::buildActionBar() {
    // Built once and kept for the life of the screen. A change of layout adjusts its spacing
    // through layOutActionBar() and does not create the buttons again.
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("formActionBar"));
    bar->setStyleSheet(QStringLiteral("QFrame#formActionBar { background: white;"
                                      " border-top: 1px solid %1; }")
                           .arg(Brand::color(Brand::outlineVariant).name()));
    m_barRow = new QHBoxLayout(bar);
    m_barRow->setContentsMargins(16, 12, 16, 12);
    m_barRow->setSpacing(12);

    // The spinner takes the save icon's place while a save runs.
    m_save = wrapButton(QStringLiteral("Guardar carnet"), ButtonKind::Raised, Mdi::contentSave,
                        Qt::white, bar);
    m_saveButton = m_save.button;
    m_saveIcon = m_save.icon;
    m_saveText = m_save.text;
    m_saveSpinner = new Spinner(m_saveButton, 16, 2, Qt::white);
    m_save.layout->insertWidget(1, m_saveSpinner, 0, Qt::AlignCenter);
    // The task is not awaited by the click, so guardarCarnet() has to deal with its own
    // exceptions.
    connect(m_saveButton, &QPushButton::clicked, this, [this] { guardarCarnet(); });

    m_note = wrapButton(QStringLiteral("Agregar nota"), ButtonKind::Outlined, Mdi::notePlus,
                        formNavy(), bar);
    m_noteButton = m_note.button;
    connect(m_noteButton, &QPushButton::clicked, this, [this] { agregarNota(); });
    m_sync = wrapButton(QStringLiteral("Sync"), ButtonKind::Outlined, Mdi::sync, formNavy(), bar);
    m_syncButton = m_sync.button;
    connect(m_syncButton, &QPushButton::clicked, this, [this] { sincronizar(); });

    // Widths come from the 2:1:1 stretch, never from the texts, which wrap instead: a bar built
    // before the layout knows the window is narrow must not push the window wider.
    for (QPushButton* b : {m_saveButton, m_noteButton, m_syncButton}) {
        b->setMinimumHeight(44);
        QSizePolicy policy = b->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        b->setSizePolicy(policy);
    }
    m_barRow->addWidget(m_saveButton, 2);
    m_barRow->addWidget(m_noteButton, 1);
    m_barRow->addWidget(m_syncButton, 1);
    return bar;
}

void FormScreen::layOutActionBar(bool mobile) {
    if (!m_barRow)
        return;
    m_barRow->setContentsMargins(mobile ? 8 : 16, mobile ? 8 : 12, mobile ? 8 : 16,
                                 mobile ? 8 : 12);
    m_barRow->setSpacing(mobile ? 8 : 12);
    for (const WrapButton* b : {&m_save, &m_note, &m_sync})
        stackWrapButton(*b, mobile);
}

void FormScreen::updateActionBar() {
    // Derives the whole bar from m_saving and m_prefilling. Since refresh() ends here, a change of
    // either flag followed by a refresh is enough to update the buttons.
    const QString label = m_saving ? QStringLiteral("Guardando...") : QStringLiteral("Guardar carnet");
    m_saveButton->setAccessibleName(label);
    setLabelText(m_saveText, label);
    m_saveSpinner->setVisible(m_saving);
    m_saveIcon->setVisible(!m_saving);
    // A save before the card is read would write a card the clinician has not seen.
    m_saveButton->setEnabled(!m_saving && !m_prefilling);
    // These two depend only on the save, so a note can be added and a synchronisation started
    // while the card is still being read.
    m_noteButton->setEnabled(!m_saving);
    m_syncButton->setEnabled(!m_saving);
}

// --- Actions ---------------------------------------------------------------------------------

bool FormScreen::validate() {
    // Starts from nothing, so marks from an earlier attempt do not pile up. The lists used are
    // those of the current layout, so a field it does not offer is not asked for.
    m_invalid.clear();
    QString firstSection;
    for (const FieldEntry& f : std::as_const(m_fields)) {
        bool shown = true;
        // Asks the stored conditions instead of isVisible(): a field in a closed section is not
        // visible either, yet it must still be checked. The condition is registered on the box
        // around the editor, hence the ancestor test.
        for (const Conditional& c : std::as_const(m_conditionals))
            if (c.widget && (c.widget == f.editor || c.widget->isAncestorOf(f.editor)) && !c.when())
                shown = false;
        if (shown && f.missing && f.missing()) {
            m_invalid.insert(f.id);
            // A closed section would hide the message: it opens.
            alternarSeccion(f.section, true);
            if (firstSection.isEmpty())
                firstSection = f.section;
        }
    }
    // Opening a section has already refreshed, but with the marks found up to then. This call
    // shows the complete set, and also clears the old marks when nothing is missing.
    refresh();
    if (!firstSection.isEmpty() && m_scroll)
        if (QWidget* card = m_sectionCards.value(firstSection))
            m_scroll->ensureWidgetVisible(card, 0, 0);
    return m_invalid.isEmpty();
}

// Wraps an action with the busy overlay. The action is taken by value, so it lives in the
// coroutine's frame for as long as the wait lasts.
QCoro::Task<> FormScreen::runWithLoader(std::function<QCoro::Task<>()> action) {
    QPointer<FormScreen> self(this);
    if (stillShown(self)) {
        m_loading = true;
        refresh();
    }
    // The exception is kept aside so that the overlay is removed on failure as well, and it is
    // then passed on to the caller.
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    // The screen may have gone during the wait, so it is reached through the guarded pointer and
    // only after asking again.
    if (stillShown(self)) {
        self->m_loading = false;
        self->refresh();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> FormScreen::guardarCarnet() {
    // Ignores a second request while a save is running, whatever it came from; the disabled button
    // covers clicks alone.
    if (m_saving)
        co_return;
    try {
        std::function<QCoro::Task<>()> action = [this] { return save(); };
        co_await runWithLoader(std::move(action));
    } catch (...) {
        // The save reports its own failures; nothing is left to tell here.
    }
}

QCoro::Task<> FormScreen::agregarNota() {
    // Takes the matrícula as typed, saved or not, and passes it on even when it is empty.
    const QString m = text(QStringLiteral("matricula")).trimmed();
    openNuevaNota(this, db, m);
    // Nothing is awaited here; this statement is what makes the function a coroutine, as its Task
    // return type requires.
    co_return;
}

QCoro::Task<> FormScreen::sincronizar() {
    QPointer<FormScreen> self(this);
    // Checked first so that the "Sincronizando…" message does not appear when another run is
    // already under way.
    if (SyncService::isSyncing()) {
        showSnack(this, QStringLiteral("Ya hay una sincronización en curso"), Brand::navy,
                  Mdi::information, 2s);
        co_return;
    }
    showSnack(this, QStringLiteral("Sincronizando registros pendientes..."), Brand::navy, Mdi::sync,
              2s);
    // A local of the coroutine, so it stays alive until the wait below has ended.
    SyncService service(db);
    try {
        // Another run can begin between the check above and this call. In that case there is no
        // result, and the same message as above is shown.
        const std::optional<SyncResult> result = co_await service.syncAllIfIdle();
        if (!stillShown(self))
            co_return;
        if (!result) {
            showSnack(self, QStringLiteral("Ya hay una sincronización en curso"), Brand::navy,
                      Mdi::information, 2s);
            co_return;
        }
        // A run that could not read what is pending reports nothing as done or as empty.
        if (result->failed()) {
            showSnack(self, QStringLiteral("No se pudo sincronizar: ") + result->error,
                      kFormRed, Mdi::alertCircle, 5s);
            co_return;
        }
        // Adds up cards, notes, appointments and vaccinations. With 3 done and 1 failed in total,
        // the message reads "3 sincronizados, 1 con error".
        const int ok = result->carnetsSynced + result->notasSynced + result->citasSynced +
                       result->vacunacionesSynced;
        const int failed = result->carnetsFailed + result->notasFailed + result->citasFailed +
                           result->vacunacionesFailed;
        // Failures are tested first: a run with 0 done and 2 failed must not be announced as
        // having no pending records.
        if (failed > 0)
            showSnack(self,
                      QString::number(ok) + QStringLiteral(" sincronizados, ") +
                          QString::number(failed) + QStringLiteral(" con error"),
                      kFormOrange, Mdi::alert, 3s);
        else if (ok == 0)
            showSnack(self, QStringLiteral("No hay registros pendientes"), Brand::navy,
                      Mdi::information, 2s);
        else
            showSnack(self, QString::number(ok) + QStringLiteral(" registros sincronizados"),
                      kFormGreen, Mdi::checkCircle, 2s);
    } catch (...) {
        if (!stillShown(self))
            co_return;
        QString error = errorText(std::current_exception());
        // The detail is cut to 20 characters plus the dots, so the message stays short. A detail
        // of exactly 20 is left whole.
        if (error.size() > 20)
            error = error.left(20) + QStringLiteral("...");
        showSnack(self, QStringLiteral("Error de sincronización: ") + error, kFormRed,
                  Mdi::alertCircle, 3s);
    }
}

// The key is taken by value because the button whose handler passed it can be destroyed by a
// change of layout during the wait.
QCoro::Task<> FormScreen::siguienteSeccion(QString key) {
    QPointer<FormScreen> self(this);
    alternarSeccion(key, true);
    // Gives the opened section time to take up its height before positions are measured; without
    // the wait the target could be worked out from the old layout.
    co_await Clock::instance().sleep(300ms);
    if (!stillShown(self) || !self->m_scroll)
        co_return;
    // Looked up after the wait and not before, since a rebuild in between replaces the cards.
    QWidget* card = self->m_sectionCards.value(key);
    if (!card)
        co_return;
    QScrollBar* scrollBar = self->m_scroll->verticalScrollBar();
    // The card's top in the coordinates of the scrolled content is the scroll value that brings it
    // to the top. It is limited to the bar's maximum: a card at 1500 with a maximum of 1100
    // scrolls to 1100.
    const int target = qMin(card->mapTo(self->m_scroll->widget(), QPoint(0, 0)).y(),
                            scrollBar->maximum());
    // Owned by the scroll bar, which is also the context of the connection. If the layout is
    // replaced halfway, the animation goes with the bar it moves.
    auto* animation = new QVariantAnimation(scrollBar);
    animation->setDuration(500);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    animation->setStartValue(scrollBar->value());
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, scrollBar,
            [scrollBar](const QVariant& v) { scrollBar->setValue(v.toInt()); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
