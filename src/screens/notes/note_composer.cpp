/*
 * Builds the form for a new note and runs what its buttons start: saving, uploading pending notes,
 * attaching files, and opening tests, the odontogram and appointments. Input signals feed
 * `_refresh`, which derives visibility, selections and button state from the members, and
 * `draftTouched`, which ties a begun note to the student on the page. A save copies the fields,
 * checks student, draft owner and mandatory fields, stores the copy, then empties what was stored.
 * The widget can be destroyed while a coroutine waits, so its members are reached through a
 * QPointer tested afterwards; `m_saving`, `m_uploadingPending` and `m_askingDraft` stop a second
 * run from starting.
 */
#include "screens/notes/note_composer.h"

#include "data/api_service.h"
#include "data/db.h"
#include "data/row_upload.h"
#include "data/sync_guard.h"
#include "data/upload_session.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "screens/notes/local_note_editor.h"
#include "screens/notes/note_error_dialogs.h"
#include "screens/nueva_nota_screen.h"
#include "screens/shell/area_links.h"
#include "services/note_body.h"
#include "services/note_save.h"
#include "ui/app_theme.h"
#include "ui/brand.h"
#include "ui/dialogs.h"
#include "ui/feedback.h"
#include "ui/file_chooser.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/spinner.h"
#include "ui/velmor_widgets.h"
#include "ui/wheel_guard.h"
#include "utils/error_text.h"
#include "utils/stack_trace.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
using namespace std::chrono_literals;

// The workspace's outcome colours.
constexpr QRgb kSavedGreen = Material::green700;
// Marks states that still need something: a note kept on this device, a partly failed
// synchronisation, and the student line when no student, or a different one, is on the page.
constexpr QRgb kLocalOrange = Material::orange700;
constexpr QRgb kFailedRed = Material::red700;
constexpr QRgb kTeal = 0xFF00695C;
constexpr QRgb kLightTeal = 0xFFB2DFDB;
constexpr QRgb kLinkBlue = 0xFF1565C0;

// The workspace's search again, when the workspace is still open.
// The workspace's student read again, when the workspace is still open.
QCoro::Task<> searchAgain(QPointer<NuevaNotaScreen> screen) {
    // This runs after the supervisor prompt and the edit sheet, long enough for the screen to have
    // been closed, so the weak pointer is tested before it is used.
    if (stillShown(screen))
        co_await screen->reloadStudent();
}

// `_refresh` compares the chosen department with these constants by exact text to show the tests
// or the dental box, so the list and the comparison must share them.
const QString kPsico = QStringLiteral("Departamento psicopedagógico");
const QString kOdonto = QStringLiteral("Consultorio de Odontología");

// A sentence that follows a colon.
QString lowerFirst(QString text) {
    // An empty hint has no first character to change. A text that opens with a quotation mark is
    // returned as it came.
    if (!text.isEmpty() && !text.startsWith(QStringLiteral("«")))
        text[0] = text[0].toLower();
    return text;
}

// The dots come on top of the limit: with 60, a text of 60 characters stays whole and one of 61
// becomes 60 plus "...", 63 in all.
QString cut(const QString& text, int length) {
    return text.size() > length ? text.left(length) + QStringLiteral("...") : text;
}

// The common look of the outcome bars, bold white on a colour. Callers add a detail line, an
// action or a longer duration to the returned value before they show it.
SnackBar bar(const QString& text, QRgb background, Mdi::Glyph icon,
             std::chrono::milliseconds duration) {
    SnackBar b;
    b.text = text;
    b.background = QColor::fromRgba(background);
    b.foreground = Qt::white;
    b.icon = icon;
    b.bold = true;
    b.duration = duration;
    return b;
}

// The 30 seconds limit the bar, not the work behind it. Normally the outcome removes it sooner,
// through `clearSnackBars`.
SnackBar progressBar(const QString& text) {
    SnackBar b;
    b.text = text;
    b.foreground = Qt::white;
    b.spinner = true;
    b.duration = 30s;
    return b;
}

// The label is fixed to the icon's size so that a row's layout cannot stretch it.
QLabel* composerIconLabel(Mdi::Glyph glyph, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Icons::pixmap(glyph, color, size));
    label->setFixedSize(size, size);
    return label;
}

// The hint merely suggests a numeric keyboard to an input method. It rejects nothing, so the field
// can hold any text, and `Anthropometry::measure` has to cope with that.
QLineEdit* measureField(const QString& label, QWidget* parent) {
    QLineEdit* field = textField(label, parent);
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return field;
}

QComboBox* dropDown(const QString& label, const QStringList& items, QWidget* parent) {
    auto* box = new QComboBox(parent);
    // A plain QComboBox changes its choice when the wheel turns over it, so scrolling the page
    // could silently move a note to another department.
    takeWheelOnlyWhenFocused(box);
    box->setPlaceholderText(label);
    labelField(box, label);
    box->addItems(items);
    // Index -1 means that nothing is chosen and lets the placeholder show. `_refresh` uses the
    // same value for an unset member.
    box->setCurrentIndex(-1);
    box->setMinimumHeight(40);
    // The longest entry must not set the page's minimum width; the list still shows it whole.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Together with the policy above, this sizes the box for about ten characters, however long
    // the entries are.
    box->setMinimumContentsLength(10);
    return box;
}
} // namespace

// The list is built at the first call and lives until the program ends, so the returned reference
// stays valid. Its texts are at once what the box shows, what the note's fields carry and what
// `_refresh` compares; changing one here must not break that match.
const QStringList& NoteComposer::departamentos() {
    static const QStringList list{kPsico,
                                  QStringLiteral("Consultorio médico"),
                                  NoteBody::kNutricion,
                                  kOdonto,
                                  NoteBody::kAtencionEstudiantil,
                                  NoteBody::kOtra};
    return list;
}

// The chosen text itself, not an index, goes into the note's fields.
const QStringList& NoteComposer::consultas() {
    static const QStringList list{QStringLiteral("Primera vez"), QStringLiteral("Subsecuente")};
    return list;
}

// Widgets come first, connections next, and `_refresh` and `showStudent` last. That order matters:
// the connections and `_refresh` use field pointers that are assigned while the blocks are built,
// the measurement fields among them inside `buildNutritionBlock`.
NoteComposer::NoteComposer(NuevaNotaScreen* screen, QWidget* parent)
    : QFrame(parent), m_screen(screen) {
    setObjectName(QStringLiteral("noteComposer"));
    setAccessibleName(QStringLiteral("Nueva nota (se guarda local y nube)"));
    auto* outer = new QVBoxLayout(this);
    // Room for the shadow below the box.
    outer->setContentsMargins(1, 1, 1, 8);
    outer->setSpacing(0);
    // Kept as a member because `paintEvent` reads its lower edge to know where the tinted strip
    // ends.
    m_header = buildHeader();
    outer->addWidget(m_header);

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    outer->addWidget(body);

    // Whose record the note joins, read before anything is saved.
    m_studentLine = plainLabel(QString(), body);
    column->addWidget(m_studentLine);

    m_departamentoBox =
        dropDown(QStringLiteral("Departamento / área *"), departamentos(), body);
    column->addWidget(m_departamentoBox);
    m_otraAreaCtrl = textField(QStringLiteral("Especifica otra área *"), body);
    column->addWidget(m_otraAreaCtrl);
    m_tratanteCtrl = textField(QStringLiteral("Tratante *"), body);
    column->addWidget(m_tratanteCtrl);
    m_diagnosticoCtrl = textField(QStringLiteral("Diagnóstico *"), body);
    column->addWidget(m_diagnosticoCtrl);
    m_consultaBox = dropDown(QStringLiteral("Consulta *"), consultas(), body);
    column->addWidget(m_consultaBox);
    // The three department blocks exist from the start, whatever is chosen, and `_refresh` shows
    // or hides them. A hidden block therefore keeps what was typed in it when the department
    // changes and changes back.
    m_nutritionBlock = buildNutritionBlock();
    column->addWidget(m_nutritionBlock);
    m_testsBlock = buildTestsBlock();
    column->addWidget(m_testsBlock);
    m_dentalBlock = buildDentalBlock();
    column->addWidget(m_dentalBlock);

    m_cuerpoCtrl = textArea(QStringLiteral("Cuerpo de la nota *"), body);
    // Tab would otherwise be typed into the note, and a keyboard user could not move on to the
    // buttons with it.
    m_cuerpoCtrl->setTabChangesFocus(true);
    {
        // The area grows between four and six lines of its own font, with 16 px for the frame and
        // margins. At a line spacing of 18 px that is 88 to 124 px; longer notes scroll inside it.
        const int line = QFontMetrics(m_cuerpoCtrl->font()).lineSpacing();
        m_cuerpoCtrl->setMinimumHeight(4 * line + 16);
        m_cuerpoCtrl->setMaximumHeight(6 * line + 16);
    }
    column->addWidget(m_cuerpoCtrl);

    auto* actions = new QWidget(body);
    auto* actionsFlow = new FlowLayout(actions, 8, 8);
    actionsFlow->setContentsMargins(0, 0, 0, 0);
    // The long texts wrap in a narrow window instead of widening the page.
    QPushButton* attach = wrapButton(QStringLiteral("Adjuntar archivo(s) (opcional)"),
                                     ButtonKind::Filled, Mdi::paperclip, Brand::color(Brand::navy),
                                     actions)
                              .button;
    QPushButton* cita = pushButton(QStringLiteral("Agendar cita"), ButtonKind::Filled, 0, actions);
    cita->setIcon(Icons::icon(Mdi::calendar, QColor::fromRgba(kTeal), 18));
    cita->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; }")
                            .arg(QColor::fromRgba(kLightTeal).name(),
                                 QColor::fromRgba(kTeal).name()));
    QPushButton* citas =
        pushButton(QStringLiteral("Mostrar citas"), ButtonKind::Text, 0, actions);
    citas->setIcon(Icons::icon(Mdi::formatListBulleted, QColor::fromRgba(kLinkBlue), 18));
    citas->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; }").arg(QColor::fromRgba(kLinkBlue).name()));
    actionsFlow->addWidget(attach);
    actionsFlow->addWidget(cita);
    actionsFlow->addWidget(citas);
    column->addWidget(actions);

    m_adjuntosBox = new QWidget(body);
    auto* adjuntosColumn = new QVBoxLayout(m_adjuntosBox);
    adjuntosColumn->setContentsMargins(0, 0, 0, 0);
    adjuntosColumn->setSpacing(6);
    m_adjuntosCount = plainLabel(QString(), m_adjuntosBox);
    adjuntosColumn->addWidget(m_adjuntosCount);
    m_chips = new QWidget(m_adjuntosBox);
    m_chipsLayout = new FlowLayout(m_chips, 8, 8);
    m_chipsLayout->setContentsMargins(0, 0, 0, 0);
    adjuntosColumn->addWidget(m_chips);
    column->addWidget(m_adjuntosBox);

    m_guardarButton =
        pushButton(QStringLiteral("Guardar nota"), ButtonKind::Filled, Mdi::contentSave, body);
    m_guardarButton->setMinimumHeight(44);
    m_guardarSpinner = new Spinner(m_guardarButton, 16, 2, Qt::white);
    {
        // A layout inside the button holds the spinner 16 px from the left edge, and the stretch
        // keeps it there. The button still paints its own text, so the spinner needs no room in
        // it.
        auto* inner = new QHBoxLayout(m_guardarButton);
        inner->setContentsMargins(16, 0, 0, 0);
        inner->addWidget(m_guardarSpinner, 0, Qt::AlignVCenter);
        inner->addStretch(1);
    }
    // Hidden until `_refresh` finds `m_saving` set.
    m_guardarSpinner->hide();
    column->addWidget(m_guardarButton);
    m_syncButton = wrapButton(QStringLiteral("Sincronizar notas pendientes"), ButtonKind::Outlined,
                              Mdi::sync, Brand::color(Brand::navy), body)
                       .button;
    m_syncButton->setMinimumHeight(44);
    column->addWidget(m_syncButton);
    QLabel* footnote = plainLabel(
        QStringLiteral("Campos obligatorios marcados con *. Los adjuntos son opcionales."), body);
    AppTheme::applyTextStyle(footnote, TextRole::BodySmall);
    footnote->setStyleSheet(QStringLiteral("color: rgba(0,0,0,140);"));
    column->addWidget(footnote);

    // `activated` fires for a choice made by the user, not for `setCurrentIndex`, so `_refresh`
    // can correct the box without coming back here. The draft is examined too, because the text
    // for another area counts as work only under `NoteBody::kOtra`.
    connect(m_departamentoBox, &QComboBox::activated, this, [this](int index) {
        m_departamento = m_departamentoBox->itemText(index);
        _refresh();
        draftTouched();
    });
    // `draftTouched` is not called: a chosen consultation does not count as work in `holdsWork`,
    // so it can neither begin nor end a draft.
    connect(m_consultaBox, &QComboBox::activated, this, [this](int index) {
        m_consulta = m_consultaBox->itemText(index);
        _refresh();
    });
    // These four fields feed the live line, which is computed again at each change of text. They
    // are connected a second time below, for the draft.
    for (QLineEdit* field : {m_pesoCtrl, m_tallaCtrl, m_cinturaCtrl, m_caderaCtrl})
        connect(field, &QLineEdit::textChanged, this, [this] { _refresh(); });
    for (QLineEdit* field : {m_otraAreaCtrl, m_tratanteCtrl, m_diagnosticoCtrl, m_pesoCtrl, m_tallaCtrl,
                             m_cinturaCtrl, m_caderaCtrl})
        connect(field, &QLineEdit::textChanged, this, &NoteComposer::draftTouched);
    connect(m_cuerpoCtrl, &QPlainTextEdit::textChanged, this, &NoteComposer::draftTouched);
    connect(attach, &QPushButton::clicked, this, [this] { _pickAdjuntos(); });
    connect(cita, &QPushButton::clicked, this, [this] {
        if (m_screen)
            m_screen->agendarCita();
    });
    connect(citas, &QPushButton::clicked, this, [this] {
        if (m_screen)
            m_screen->mostrarCitas();
    });
    // The returned task is dropped on purpose: a QCoro task starts at once and goes on without an
    // owner. Nothing waits for it here, so the coroutine itself must handle its errors and the
    // loss of the widget.
    connect(m_guardarButton, &QPushButton::clicked, this, [this] { _guardarNota(); });
    connect(m_syncButton, &QPushButton::clicked, this, [this] { _sincronizarNotasPendientes(); });
    // A composer without a screen can still be built and drawn. It then follows no student, and
    // the actions that need the screen return at once.
    if (screen) {
        connect(screen, &NuevaNotaScreen::loadingChanged, this, [this] { _refresh(); });
        connect(screen, &NuevaNotaScreen::studentChanged, this, &NoteComposer::onStudentChanged);
    }
    // Brings the widgets into line with the members before the first showing: with no department
    // chosen, the department blocks and the field for another area are hidden.
    _refresh();
    showStudent();
}

bool NoteComposer::hasWork() const {
    // A note being saved is stored whatever happens to the page.
    return !m_saving && holdsWork();
}

// Says whether the form holds something worth keeping: an attachment, or text other than spaces in
// the body or a counted field. A chosen department or consultation alone is no work. Measurements
// count even while their block is hidden, since their text is still there.
bool NoteComposer::holdsWork() const {
    if (!m_adjuntos.isEmpty() || !m_cuerpoCtrl->toPlainText().trimmed().isEmpty())
        return true;
    QList<QLineEdit*> typed = {m_tratanteCtrl, m_diagnosticoCtrl, m_pesoCtrl,
                               m_tallaCtrl,    m_cinturaCtrl,     m_caderaCtrl};
    // Under another department this field is hidden, and a leftover text in it must not keep a
    // draft alive.
    if (m_departamento == NoteBody::kOtra)
        typed << m_otraAreaCtrl;
    return std::any_of(typed.begin(), typed.end(),
                       [](const QLineEdit* field) { return !field->text().trimmed().isEmpty(); });
}

// Chooses the line in order of urgency: the begun note belongs to someone else, then the student
// on the page, then what is lacking to have one. Without a screen the line is empty. It changes no
// draft state, so it can be called after any change of student or draft.
void NoteComposer::showStudent() {
    const std::optional<NuevaNotaScreen::Student> student =
        m_screen ? m_screen->student() : std::nullopt;
    // Compared by matrícula, not by name, because the same student may first come without a name
    // and later with one.
    const bool othersNote = student && m_draftFor && m_draftFor->matricula != student->matricula;
    QString text;
    if (othersNote)
        text = QStringLiteral("Nota de ") + StudentSearch::studentName(*m_draftFor) +
               QStringLiteral(", no de ") + StudentSearch::studentName(*student) +
               QStringLiteral(": búscalo de nuevo para guardarla.");
    else if (student)
        text = StudentSearch::studentLine(*student);
    else if (m_screen)
        text = QStringLiteral("Falta el estudiante: ") + lowerFirst(m_screen->studentHint());
    setLabelText(m_studentLine, text);
    // Bold navy confirms that a note saved now goes to the student shown. Both other cases use the
    // lighter orange text.
    const bool named = student && !othersNote;
    styleText(m_studentLine, 14, named ? 600 : 500,
              named ? Brand::color(Brand::navy) : QColor::fromRgba(kLocalOrange));
}

// Keeps `m_draftBegun` and `m_draftFor` in step with the form. The first piece of work records the
// student then on the page; later edits leave that owner alone. If a note is begun for A and the
// page moves to B, further typing still belongs to A. Once the form is emptied the owner is
// forgotten, and the next word begins a draft for B.
void NoteComposer::draftTouched() {
    if (!holdsWork()) {
        // Also reached when the fields are cleared by code, since `clear` emits `textChanged`
        // where there was text. `discardDraft` and `clearAfterSave` rely on this to end the draft.
        if (m_draftBegun) {
            m_draftBegun = false;
            m_draftFor.reset();
            showStudent();
        }
        return;
    }
    if (m_draftBegun)
        return;
    m_draftBegun = true;
    // May stay empty when no student is decided yet; `onStudentChanged` then fills it in with the
    // first one that arrives.
    m_draftFor = m_screen ? m_screen->student() : std::nullopt;
    showStudent();
}

// Decides what a new student on the page means for a begun note: it adopts that student, or it
// stays with its owner and the clinician is asked. With no draft, just the line changes.
void NoteComposer::onStudentChanged() {
    const std::optional<NuevaNotaScreen::Student> student =
        m_screen ? m_screen->student() : std::nullopt;
    // When the page merely loses its student, the draft and its owner are kept, so finding the
    // same student again continues the note without a question.
    if (m_draftBegun && student) {
        if (!m_draftFor || m_draftFor->matricula == student->matricula)
            // Begun with no one on the page, the note is for the first student decided; the
            // same student may come with the name the search found.
            m_draftFor = student;
        else if (!m_askingDraft && !m_saving)
            askAboutDraft();
    }
    // Runs without waiting for the answer, so while the question is open the line already says
    // whose note it is.
    showStudent();
}

// Needs `m_draftFor` to be set, as it is read without a test; the caller has checked it.
// `m_askingDraft` is raised before the wait, so that more changes of student do not stack a second
// question on the first.
QCoro::Task<> NoteComposer::askAboutDraft() {
    QPointer<NoteComposer> self(this);
    m_askingDraft = true;
    // Copied because `m_draftFor` can change or be reset while the question is open, and the
    // answer concerns the student named in it.
    const StudentSearch::Student was = *m_draftFor;
    bool discard = false;
    try {
        discard = co_await confirmDialog(this, QStringLiteral("¿Descartar la nota?"),
                                         QStringLiteral("Hay una nota sin guardar para ") +
                                             StudentSearch::studentName(was) +
                                             QStringLiteral(": ¿descartarla?"),
                                         QStringLiteral("Conservar"), QStringLiteral("Descartar"));
    } catch (...) {
        // A question that could not be asked keeps the note with its student.
    }
    // After the wait `this` may be gone, so from here on the members are reached through `self`.
    if (!self)
        co_return;
    self->m_askingDraft = false;
    // The answer counts only while the draft still belongs to the student the question named. A
    // draft emptied meanwhile, or since taken over for another student, is left as it is.
    if (discard && self->m_draftFor && self->m_draftFor->matricula == was.matricula)
        self->discardDraft();
    self->showStudent();
}

// Clearing the fields goes through `draftTouched`, which forgets the owner once no work remains.
// The chosen department is kept for the next note.
void NoteComposer::discardDraft() {
    for (QLineEdit* field : {m_otraAreaCtrl, m_tratanteCtrl, m_diagnosticoCtrl, m_pesoCtrl, m_tallaCtrl,
                             m_cinturaCtrl, m_caderaCtrl})
        field->clear();
    m_cuerpoCtrl->clear();
    m_consulta.reset();
    // Emptying the list emits no signal. `rebuildChips` has to follow, both to remove the chips
    // and to call `draftTouched`; until then `holdsWork` could still find the attachments.
    m_adjuntos.clear();
    rebuildChips();
    // Needed for the consultation box, which still shows the old choice after `m_consulta` is
    // reset.
    _refresh();
}

// --- Look -------------------------------------------------------------------------------------

QWidget* NoteComposer::buildHeader() {
    const ColorScheme& scheme = VelmorColorScheme::light();
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);
    row->addWidget(composerIconLabel(Mdi::noteText, scheme.primary, 22, header));
    QLabel* title = plainLabel(QStringLiteral("Nueva nota (se guarda local y nube)"), header);
    AppTheme::applyTextStyle(title, TextRole::TitleMedium);
    QFont bold = title->font();
    bold.setWeight(QFont::Bold);
    title->setFont(bold);
    row->addWidget(title, 1);
    QLabel* tag = plainLabel(QStringLiteral("Obligatoria*"), header);
    tag->setWordWrap(false);
    tag->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 10px;"
                                      " padding: 2px 10px; font-size: 11px; }")
                           .arg(scheme.primary.name()));
    row->addWidget(tag, 0, Qt::AlignVCenter);
    return header;
}

// Creates the four measurement fields and the line computed from them. The fields are read by the
// save whatever the department is, so the block can be hidden but must exist.
QWidget* NoteComposer::buildNutritionBlock() {
    auto* block = new QWidget(this);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(divider(block));
    QLabel* heading = plainLabel(QStringLiteral("Datos antropométricos (Nutrición)"), block);
    AppTheme::applyTextStyle(heading, TextRole::TitleSmall);
    column->addWidget(heading);
    // Equal stretch gives both fields of a row the same share of the width.
    auto pair = [&](QLineEdit* a, QLineEdit* b) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(a, 1);
        row->addWidget(b, 1);
        column->addLayout(row);
    };
    // The units in the labels matter: the typed values are passed on without conversion, so a
    // height entered as 175 instead of 1.75 would give a meaningless index.
    m_pesoCtrl = measureField(QStringLiteral("Peso (kg)"), block);
    m_tallaCtrl = measureField(QStringLiteral("Talla (m)"), block);
    pair(m_pesoCtrl, m_tallaCtrl);
    m_cinturaCtrl = measureField(QStringLiteral("Cintura abdominal (cm)"), block);
    m_caderaCtrl = measureField(QStringLiteral("Cadera (cm)"), block);
    pair(m_cinturaCtrl, m_caderaCtrl);
    // Starts empty; `_refresh` writes it from the current measurements.
    m_liveLine = plainLabel(QString(), block);
    QFont semi = m_liveLine->font();
    semi.setWeight(QFont::DemiBold);
    m_liveLine->setFont(semi);
    column->addWidget(m_liveLine);
    column->addWidget(divider(block));
    return block;
}

QWidget* NoteComposer::buildTestsBlock() {
    const QColor navy = Brand::color(Brand::navy);
    auto* block = new QWidget(this);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(divider(block));
    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(8);
    headingRow->addWidget(composerIconLabel(Mdi::human, navy, 22, block));
    QLabel* heading = plainLabel(QStringLiteral("Tests Psicológicos"), block);
    AppTheme::applyTextStyle(heading, TextRole::TitleSmall);
    headingRow->addWidget(heading, 1);
    column->addLayout(headingRow);

    auto* card = new QFrame(block);
    // The name lets the style apply to the card alone. A rule without a selector would pass the
    // background and the rounded corners on to the labels inside.
    card->setObjectName(QStringLiteral("testsCard"));
    card->setStyleSheet(QStringLiteral("#testsCard { background: %1; border-radius: 12px; }")
                            .arg(Brand::withAlpha(Brand::navy, 0.06).name(QColor::HexArgb)));
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(16, 12, 16, 12);
    inner->setSpacing(10);
    inner->addWidget(plainLabel(QStringLiteral("Instrumentos de evaluación disponibles:"), card));
    // Its text wraps rather than widen a phone-sized window.
    QPushButton* apply = wrapButton(QStringLiteral("Aplicar Tests Psicológicos"),
                                    ButtonKind::Filled, Mdi::clipboardText, Qt::white, card)
                             .button;
    apply->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }")
                             .arg(navy.name()));
    apply->setMinimumHeight(40);
    inner->addWidget(apply);
    // Plain text for information. The instrument itself is chosen after the button opens the
    // selection.
    inner->addWidget(plainLabel(QStringLiteral("• Test de Hamilton (Depresión)\n• Test de Beck "
                                               "(Ansiedad)\n• Test DASS-21 (Depresión, Ansiedad, "
                                               "Estrés)"),
                                card));
    column->addWidget(card);
    column->addWidget(divider(block));
    connect(apply, &QPushButton::clicked, this, [this] { launchTests(); });
    return block;
}

QWidget* NoteComposer::buildDentalBlock() {
    const QColor navy = Brand::color(Brand::navy);
    auto* box = new QFrame(this);
    // Named so that the border and background stay on the box and are not repeated around its
    // labels.
    box->setObjectName(QStringLiteral("dentalBox"));
    box->setStyleSheet(
        QStringLiteral("#dentalBox { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(Brand::withAlpha(Brand::navy, 0.05).name(QColor::HexArgb),
                 Brand::withAlpha(Brand::navy, 0.25).name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* tile = new QLabel(box);
    tile->setPixmap(Icons::pixmap(Mdi::tooth, navy, 24));
    tile->setAlignment(Qt::AlignCenter);
    tile->setFixedSize(44, 44);
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                            .arg(Brand::withAlpha(Brand::navy, 0.10).name(QColor::HexArgb)));
    row->addWidget(tile, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = plainLabel(QStringLiteral("Odontograma Profesional"), box);
    AppTheme::applyTextStyle(title, TextRole::TitleSmall);
    texts->addWidget(title);
    QLabel* subtitle =
        plainLabel(QStringLiteral("32 dientes • FDI • Diagnóstico por superficie • PDF"), box);
    AppTheme::applyTextStyle(subtitle, TextRole::BodySmall);
    texts->addWidget(subtitle);
    // The button beside the texts, or under them where a phone-sized window has no room.
    auto* textsAndButton = new RowOrColumn(nullptr, 12);
    auto* textsBox = new QWidget(box);
    texts->setContentsMargins(0, 0, 0, 0);
    // The labels were created as children of the box. Setting the layout hands them to `textsBox`,
    // so the two texts move as one item when the button goes below them.
    textsBox->setLayout(texts);
    textsAndButton->addWidget(textsBox, 1);
    QPushButton* create = pushButton(QStringLiteral("Crear"), ButtonKind::Filled, 0, box);
    // Heard alone (a screen reader's list of buttons), "Crear" would not say what it makes.
    create->setAccessibleName(QStringLiteral("Crear odontograma"));
    create->setIcon(Icons::icon(Mdi::plusCircle, Qt::white, 18));
    create->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }")
                              .arg(navy.name()));
    textsAndButton->addWidget(create);
    row->addLayout(textsAndButton, 1);
    connect(create, &QPushButton::clicked, this, [this] { launchOdontogram(); });
    return box;
}

// The background is painted once into a pixmap and copied from there, because frequent repaints,
// such as those around a blinking cursor, would otherwise draw the shadow rings and the rounded
// shapes again.
void NoteComposer::paintEvent(QPaintEvent* event) {
    const qreal dpr = devicePixelRatioF();
    const int headerBottom = m_header->geometry().bottom();
    // Holds the geometry that the drawing depends on: a change of size, header height or screen
    // scale makes a new key and so a new pixmap. Anything else that comes to affect the drawing,
    // such as a changing colour, must join it.
    const QString key =
        QStringLiteral("%1x%2/%3/%4").arg(width()).arg(height()).arg(headerBottom).arg(dpr);
    if (key != m_backgroundKey || m_background.isNull()) {
        // Sized in device pixels: a box of 600 by 900 at scale 2 gets a pixmap of 1200 by 1800.
        // With the ratio set on it, the painter below still works in the widget's own units.
        m_background = QPixmap(size() * dpr);
        m_background.setDevicePixelRatio(dpr);
        m_background.fill(Qt::transparent);
        QPainter bg(&m_background);
        // `QRect::bottom` gives the last row inside the rectangle, so one is added to reach the
        // edge below the header.
        paintBackground(bg, headerBottom + 1);
        m_backgroundKey = key;
    }
    QPainter p(this);
    const QRect area = event->rect();
    // The target is in widget units and the source in pixmap pixels, hence the factor. At scale 2,
    // the area at (10, 20) of 30 by 40 is read from (20, 40), 60 by 80.
    p.drawPixmap(QRectF(area), m_background,
                 QRectF(area.topLeft() * dpr, area.size() * dpr));
}

// Paints from back to front: shadow, white, tint, header strip, border. The white layer is needed
// because the tint is nearly transparent and the shadow would show through it. `h` is the height
// of the strip.
void NoteComposer::paintBackground(QPainter& p, qreal h) const {
    const ColorScheme& scheme = VelmorColorScheme::light();
    const QColor base = scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary;
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the 1 px border on whole pixels instead of blurring it over two.
    // The 8.5 at the bottom leaves free the 8 px that the outer layout reserves for the shadow.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -8.5);
    // A soft shadow 6 px down: a few widening rings fading out.
    QColor shadow = scheme.primary;
    for (int i = 0; i < 6; ++i) {
        // The weights 6, 5, 4, 3, 2 and 1 add up to 21, so the six alphas add up to 0.15. The
        // smallest ring gets about 0.043 and the widest about 0.007, which makes the shadow fade
        // outwards.
        shadow.setAlphaF(0.15 * (6 - i) / 21.0);
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        p.drawRoundedRect(box.translated(0, 6).adjusted(-i, -i + 2, i, i), 16 + i, 16 + i);
    }
    p.setBrush(Qt::white);
    p.drawRoundedRect(box, 16, 16);
    QColor fill = base;
    fill.setAlphaF(0.18);
    p.setBrush(fill);
    p.drawRoundedRect(box, 16, 16);
    // The header strip, rounded at its top corners only.
    QPainterPath header;
    // Drawn 16 px too tall so that its lower rounded corners lie below the strip. Subtracting the
    // rectangle `below` removes that part and leaves a straight lower edge.
    header.addRoundedRect(QRectF(box.left(), box.top(), box.width(), h + 16), 16, 16);
    QPainterPath below;
    below.addRect(QRectF(box.left(), box.top() + h, box.width(), 16));
    QColor strip = scheme.primary;
    strip.setAlphaF(0.10);
    p.fillPath(header.subtracted(below), strip);
    QColor border = scheme.primary;
    border.setAlphaF(0.45);
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, 16, 16);
}

// --- State ------------------------------------------------------------------------------------

bool NoteComposer::pageShown() const {
    // Asks about the screen, not about this widget. After a wait, callers must therefore test
    // `self` first and then this.
    return stillShown(m_screen);
}

// This and the readers after it parse the current text at each call and cache nothing, so the live
// line cannot lag behind the fields.
std::optional<double> NoteComposer::_pesoVal() const {
    return Anthropometry::measure(m_pesoCtrl->text());
}
std::optional<double> NoteComposer::_tallaVal() const {
    return Anthropometry::measure(m_tallaCtrl->text());
}
std::optional<double> NoteComposer::_cinturaVal() const {
    return Anthropometry::measure(m_cinturaCtrl->text());
}
std::optional<double> NoteComposer::_caderaVal() const {
    return Anthropometry::measure(m_caderaCtrl->text());
}
// The optional measurements are passed on as they are; the case of a value that is lacking is left
// to `Anthropometry`.
std::optional<double> NoteComposer::_imcVal() const {
    return Anthropometry::bodyMassIndex(_pesoVal(), _tallaVal());
}
std::optional<double> NoteComposer::_iccVal() const {
    return Anthropometry::waistHipRatio(_cinturaVal(), _caderaVal());
}

QString NoteComposer::liveLine() const {
    return Anthropometry::liveLine(_imcVal(), _iccVal());
}

// Derives the state of the form from `m_departamento`, `m_consulta`, `m_saving`,
// `m_uploadingPending` and the screen's loading flag. The members decide and the widgets follow,
// so code that changes one of them calls this afterwards. Repeating the call does no harm.
void NoteComposer::_refresh() {
    // An unset choice reads as empty text and so matches none of the special departments: the
    // diagnosis field shows and the blocks stay hidden.
    const QString dep = m_departamento.value_or(QString());
    m_otraAreaCtrl->setVisible(dep == NoteBody::kOtra);
    m_diagnosticoCtrl->setVisible(dep != NoteBody::kOtra && dep != NoteBody::kAtencionEstudiantil);
    m_nutritionBlock->setVisible(dep == NoteBody::kNutricion);
    m_testsBlock->setVisible(dep == kPsico);
    m_dentalBlock->setVisible(dep == kOdonto);
    // The selection is found from the member's text. An unset member gives -1, which returns the
    // box to its placeholder, as after a save that cleared the consultation.
    const int department = m_departamento ? m_departamentoBox->findText(*m_departamento) : -1;
    if (m_departamentoBox->currentIndex() != department)
        m_departamentoBox->setCurrentIndex(department);
    const int consulta = m_consulta ? m_consultaBox->findText(*m_consulta) : -1;
    if (m_consultaBox->currentIndex() != consulta)
        m_consultaBox->setCurrentIndex(consulta);
    setLabelText(m_liveLine, liveLine());

    m_guardarButton->setEnabled(!m_saving);
    m_guardarButton->setText(m_saving ? QStringLiteral("Guardando...")
                                     : QStringLiteral("Guardar nota"));
    // Follows the text, so a screen reader also hears that the note is being saved.
    m_guardarButton->setAccessibleName(m_guardarButton->text());
    // The icon gives way to the spinner, which sits at the same side of the button.
    m_guardarButton->setIcon(m_saving ? QIcon() : Icons::icon(Mdi::contentSave, Qt::white, 18));
    m_guardarSpinner->setVisible(m_saving);
    const bool loading = m_screen && m_screen->isLoading();
    // Uploading pending notes also waits for a running save and for the screen's own loading,
    // whereas the save button depends on `m_saving` alone.
    m_syncButton->setEnabled(!loading && !m_saving && !m_uploadingPending);
}

// Builds the chips anew from `m_adjuntos`. Call it after any change to that list: it also shows or
// hides the whole box, updates the count and tells the draft, none of which happens by itself.
void NoteComposer::rebuildChips() {
    clearLayout(m_chipsLayout);
    m_adjuntosBox->setVisible(!m_adjuntos.isEmpty());
    draftTouched();
    setLabelText(m_adjuntosCount,
                 QString::number(m_adjuntos.size()) + QStringLiteral(" adjunto(s) seleccionado(s)"));
    for (int i = 0; i < m_adjuntos.size(); ++i) {
        // A copy, because the remove button keeps it. An index would point at another file once an
        // earlier one had been removed.
        const NoteAttachments::PickedFile file = m_adjuntos[i];
        auto* chip = new QFrame(m_chips);
        chip->setObjectName(QStringLiteral("attachmentChip"));
        chip->setStyleSheet(QStringLiteral("#attachmentChip { background: %1; border: 1px solid "
                                           "%2; border-radius: 8px; }")
                                .arg(Brand::withAlpha(Brand::navy, 0.06).name(QColor::HexArgb),
                                     Brand::withAlpha(Brand::navy, 0.25).name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 4, 4, 4);
        row->setSpacing(4);
        auto* name = new QLabel(chip);
        // A file name can contain characters that look like markup; as plain text they are shown
        // literally.
        name->setTextFormat(Qt::PlainText);
        name->setMaximumWidth(220);
        // Shortened in the middle, so the beginning and the extension stay readable. The tooltip
        // and the accessible name carry the full name.
        name->setText(QFontMetrics(name->font()).elidedText(file.name, Qt::ElideMiddle, 220));
        name->setToolTip(file.name);
        name->setAccessibleName(file.name);
        row->addWidget(name);
        QToolButton* remove = iconButton(Mdi::closeCircle, QStringLiteral("Quitar ") + file.name,
                                         Brand::color(Brand::bodyText), 18, chip);
        row->addWidget(remove);
        connect(remove, &QToolButton::clicked, this, [this, file] {
            // At most one entry goes per click, so of a file chosen twice the other stays. An
            // entry no longer in the list gives -1 and nothing is removed.
            const qsizetype at = m_adjuntos.indexOf(file);
            if (at >= 0)
                m_adjuntos.removeAt(at);
            rebuildChips();
        });
        m_chipsLayout->addWidget(chip);
    }
}

void NoteComposer::clearAfterSave(const NoteBody::Fields& saved,
                                  const QList<NoteAttachments::PickedFile>& savedFiles) {
    // What was typed or attached while the note was saving is the start of the next one: a
    // field is emptied only while it still holds what the note stored.
    auto clearIfSaved = [](QLineEdit* field, const QString& value) {
        // If the note stored "Ana" and the field now reads "Ana María", it is left alone. The
        // comparison is with the untrimmed text that the save copied, so spaces do not matter
        // here.
        if (field->text() == value)
            field->clear();
    };
    // Under another department the field is hidden and plays no part in the form. The department
    // itself stays chosen.
    if (m_departamento == NoteBody::kOtra)
        clearIfSaved(m_otraAreaCtrl, saved.otraArea);
    clearIfSaved(m_tratanteCtrl, saved.tratante);
    if (m_cuerpoCtrl->toPlainText() == saved.texto)
        m_cuerpoCtrl->clear();
    clearIfSaved(m_diagnosticoCtrl, saved.diagnostico);
    // A different consultation chosen during the save belongs to the next note and stays. The box
    // follows at the caller's `_refresh`.
    if (m_consulta == saved.consulta)
        m_consulta.reset();
    // Files added while the note was being saved are not among the saved ones and remain attached.
    m_adjuntos.removeIf(
        [&](const NoteAttachments::PickedFile& f) { return savedFiles.contains(f); });
    clearIfSaved(m_pesoCtrl, saved.peso);
    clearIfSaved(m_tallaCtrl, saved.talla);
    clearIfSaved(m_cinturaCtrl, saved.cintura);
    clearIfSaved(m_caderaCtrl, saved.cadera);
    // Last, because it calls `draftTouched`, which has to see the emptied fields. If text for the
    // next note remains, the draft stays begun and keeps its owner.
    rebuildChips();
}

// --- Launches ---------------------------------------------------------------------------------

void NoteComposer::launchTests() {
    if (!m_screen)
        return;
    // The screen gives the student or, when it has none, receives the hint to show. Nothing is
    // opened then. The note being written is neither read nor changed here.
    const std::optional<NuevaNotaScreen::Student> student = m_screen->studentOrHint(
        this, QStringLiteral("Ingresa una matrícula para aplicar el test"), SnackTone::Warning);
    if (!student)
        return;
    // A student known by matrícula alone is still accepted, with a general word in place of the
    // name.
    openTestSelection(m_screen, m_screen->database(), student->matricula,
                      student->nombre.value_or(QStringLiteral("Paciente")));
}

void NoteComposer::launchOdontogram() {
    if (!m_screen)
        return;
    const std::optional<NuevaNotaScreen::Student> student = m_screen->studentOrHint(
        this, QStringLiteral("Ingresa una matrícula para crear el odontograma"),
        SnackTone::Warning);
    if (!student)
        return;
    // The matrícula identifies the record. The name falls back to the same general word as for the
    // tests.
    openOdontogram(m_screen, student->matricula,
                   student->nombre.value_or(QStringLiteral("Paciente")));
}

// --- Attachments ------------------------------------------------------------------------------

QCoro::Task<> NoteComposer::_pickAdjuntos() {
    // The file dialog can stay open for long, and the page may be closed under it.
    QPointer<NoteComposer> self(this);
    try {
        const FileChooser::Result chosen = co_await FileChooser::openFiles(this);
        // The order counts: `self` must be known to exist before `pageShown` is called on it. A
        // cancelled dialog ends quietly, without the message used for an error.
        if (!self || !self->pageShown() || chosen.isCancelled())
            co_return;
        if (chosen.isError()) {
            showSnack(self, QStringLiteral("No se pudieron seleccionar archivos: ") + chosen.error);
            co_return;
        }
        for (const QString& path : chosen.paths) {
            const QFileInfo info(path);
            // Takes the name, absolute path and size as they are at this moment. The content is
            // not read here, so the file must still be there when the note is saved. Files are
            // added to those already chosen, not put in their place.
            self->m_adjuntos.append({info.fileName(), info.absoluteFilePath(), info.size()});
        }
        self->rebuildChips();
    } catch (...) {
        // The same two tests as above, since the exception may arrive after the page has closed.
        if (self && self->pageShown())
            showSnack(self, QStringLiteral("No se pudieron seleccionar archivos: ") +
                                errorText(std::current_exception()));
    }
}

// --- Save -------------------------------------------------------------------------------------

QCoro::Task<> NoteComposer::_guardarNota() {
    // Runs in a fixed order: refuse a repeated save, copy the fields, settle the student, settle
    // the draft's owner, check the mandatory fields, store, report, empty the form. Nothing is
    // written before `NoteSave::store`, so each return before it leaves the form as it was.
    if (!m_screen)
        co_return;
    // The button is disabled during a save, but the state is tested here as well, so the rule does
    // not depend on the button.
    if (m_saving) {
        showSnack(this, QStringLiteral("⏳ Ya se está guardando la nota, espera..."),
                  SnackTone::Neutral, 1s);
        co_return;
    }
    // Counted in whole seconds from the end of the last save that stored a note, on the
    // monotonic clock: the wall clock set back (or forward) says nothing of the time passed.
    if (m_lastSaveAt && (Clock::instance().monotonicMs() - *m_lastSaveAt) / 1000 < 2) {
        // The division drops the fraction: 1999 ms counts as 1 and ends here, while 2000 ms counts
        // as 2 and goes on.
        showSnack(this, QStringLiteral("⚠️ Espera un momento antes de guardar otra nota"),
                  SnackTone::Neutral, 1s);
        co_return;
    }

    // The note is what the fields hold now; typing during the save does not change it.
    NoteBody::Fields fields;
    // The student the search found (after a search by name, the card's matrícula).
    fields.matricula = m_screen->studentMatricula();
    fields.departamento = m_departamento;
    fields.otraArea = m_otraAreaCtrl->text();
    fields.tratante = m_tratanteCtrl->text();
    fields.diagnostico = m_diagnosticoCtrl->text();
    fields.consulta = m_consulta;
    fields.texto = m_cuerpoCtrl->toPlainText();
    fields.peso = m_pesoCtrl->text();
    fields.talla = m_tallaCtrl->text();
    fields.cintura = m_cinturaCtrl->text();
    fields.cadera = m_caderaCtrl->text();
    // Copied for the same reason as the fields, and used again afterwards to tell the stored files
    // from those added meanwhile.
    const QList<NoteAttachments::PickedFile> files = m_adjuntos;
    // Fetched before the first wait, after which the screen may no longer exist.
    AppDatabase* db = m_screen->database();
    QPointer<NoteComposer> self(this);

    // A text that names no student (a name no card carries, or that several students' cards
    // carry) is no matrícula, and a search still running has decided no one: nothing is filed.
    if (fields.matricula.isEmpty() &&
        (!m_screen->searchText().isEmpty() || m_screen->isDeciding())) {
        // Reached when there is a search text, or a search still deciding, without a resulting
        // matrícula. If the search is simply empty, the flow goes on to the check of mandatory
        // fields.
        co_await messageDialog(this, QStringLiteral("Falta el estudiante"), m_screen->studentHint(),
                               QStringLiteral("OK"));
        co_return;
    }
    // A note begun for another student goes to the one on the page only when the clinician
    // says so.
    if (const std::optional<NuevaNotaScreen::Student> onPage = m_screen->student();
        onPage && m_draftFor && m_draftFor->matricula != onPage->matricula) {
        const bool forPage = co_await confirmDialog(
            this, QStringLiteral("¿Para quién es la nota?"),
            QStringLiteral("La nota se empezó para ") + StudentSearch::studentName(*m_draftFor) +
                QStringLiteral(" y en pantalla está ") + StudentSearch::studentName(*onPage) +
                QStringLiteral(". Guárdala para este estudiante solo si es suya; si no, busca de "
                               "nuevo al estudiante de la nota."),
            QStringLiteral("Seguir editando"),
            QStringLiteral("Guardar para ") + onPage->nombre.value_or(onPage->matricula));
        // The page may have changed while the question was open: the answer named this student.
        if (!forPage || !self || !self->m_screen || self->m_saving ||
            self->m_screen->studentMatricula() != fields.matricula)
            co_return;
        // The clinician has confirmed, and the page still shows the student the fields were copied
        // for. The draft changes owner, so if a mandatory field is still lacking, the next attempt
        // does not repeat the question.
        self->m_draftFor = onPage;
        self->showStudent();
    }
    // Works on the copy, so what is checked is exactly what will be stored.
    const QStringList missing = NoteBody::missing(fields);
    if (!missing.isEmpty()) {
        co_await messageDialog(this, QStringLiteral("Completa los campos obligatorios"),
                               QStringLiteral("Faltan: ") + missing.join(QStringLiteral(", ")),
                               QStringLiteral("OK"));
        co_return;
    }

    // Set after the last question and before the first wait of the save. An earlier return
    // therefore cannot leave the button disabled, and a second click cannot start another save.
    m_saving = true;
    _refresh();
    showSnackBar(this, progressBar(QStringLiteral("💾 Guardando nota...")));
    try {
        // The copied fields and files live in the coroutine's frame, not in the widget, so they
        // last through the wait even if the composer is destroyed.
        const NoteSave::Outcome outcome = co_await NoteSave::store(db, fields, files);
        if (!self || !self->pageShown())
            co_return;
        clearSnackBars(self);
        SnackBar b;
        // A note that was not uploaded is no failure: it is stored here and shown in orange.
        // Failures to store arrive as exceptions and are handled below.
        if (outcome.uploaded) {
            b = bar(QStringLiteral("✅ Nota guardada localmente y sincronizada con la nube"),
                    kSavedGreen, Mdi::checkCircle, 3s);
        } else {
            b = bar(QStringLiteral("💾 Nota guardada localmente"), kLocalOrange, Mdi::cloudOff, 4s);
            // Why it did not go, and when it will: nothing sends it before the next
            // synchronisation, even while the network is up.
            const QString reason = outcome.uploadError
                                       ? cut(userErrorText(*outcome.uploadError), 60)
                                       : outcome.pendingReason;
            // An upload error comes first, cut to 60 characters, then the pending reason. If
            // neither gives a text, the parentheses are left out.
            b.detail = (reason.isEmpty() ? QStringLiteral("⚠️ No se subió")
                                         : QStringLiteral("⚠️ No se subió (") + reason +
                                               QLatin1Char(')')) +
                       QStringLiteral(": queda pendiente y se envía con la próxima "
                                      "sincronización o con «Sincronizar notas pendientes»");
            b.duration = 6s;
        }
        // A bar of its own would replace the outcome before it was read: the files that could
        // not be attached are a line of the outcome's bar.
        if (!outcome.failedAttachments.isEmpty()) {
            const QString line = QStringLiteral("⚠️ No se pudieron adjuntar: ") +
                                 outcome.failedAttachments.join(QStringLiteral(", ")) +
                                 QStringLiteral(" (la nota se guardó sin esos archivos)");
            b.detail = b.detail.isEmpty() ? line : b.detail + QLatin1Char('\n') + line;
            // Longer text needs longer reading: the 3 seconds of an uploaded note become 6, while
            // a bar that already has 6 keeps them.
            b.duration = std::max<std::chrono::milliseconds>(b.duration, 6s);
        }
        showSnackBar(self, std::move(b));
        self->clearAfterSave(fields, files);
        // Taken after the store has finished, so a slow upload does not use up the pause. A failed
        // store does not get here, and the clinician can try again at once.
        self->m_lastSaveAt = Clock::instance().monotonicMs();
        self->_refresh();
        // `m_saving` is still set during this reload, so a change of student that it causes does
        // not open the question about discarding.
        co_await self->m_screen->reloadStudent();
    } catch (...) {
        const QString error = errorText(std::current_exception());
        const QString trace = StackTrace::current();
        // Logged before the page is tested, so a failed save leaves a trace even when no one is
        // there to see the bar.
        Console::line(QStringLiteral("❌ [ERROR CRÍTICO] Error al guardar nota: ") + error +
                      QStringLiteral("\n") + trace);
        if (self && self->pageShown()) {
            clearSnackBars(self);
            SnackBar b = bar(QStringLiteral("❌ Error al guardar nota"), kFailedRed,
                             Mdi::alertCircleOutline, 5s);
            b.detail = cut(userErrorText(error), 100);
            b.actionText = QStringLiteral("Detalles");
            QPointer<NoteComposer> owner = self;
            // The action keeps its own copies of the error and the trace, and a weak pointer,
            // because it runs later, when this coroutine has ended and the composer may be gone.
            b.onAction = [owner, error, trace] {
                if (owner)
                    showErrorDetails(owner, error, trace);
            };
            showSnackBar(self, std::move(b));
        }
    }
    // Reached after success and failure alike, and after the reload, so the button is not enabled
    // while the old state is still on screen.
    if (self && self->pageShown()) {
        self->m_saving = false;
        self->_refresh();
    }
}

// --- Pending notes ----------------------------------------------------------------------------

QCoro::Task<> NoteComposer::_sincronizarNotasPendientes() {
    if (!m_screen || m_uploadingPending)
        co_return;
    // One upload run at a time in the whole application.
    std::optional<SyncGuard> guard = SyncGuard::tryAcquire();
    // The acquired guard is a local of the coroutine: it lasts through the waits and ends with the
    // run, whichever way the run returns.
    if (!guard) {
        showSnack(this, QStringLiteral("Ya hay una sincronización en curso"));
        co_return;
    }
    QPointer<NoteComposer> self(this);
    // The screen is held apart from the composer, so it can still be addressed without going
    // through this widget's members.
    QPointer<NuevaNotaScreen> screen = m_screen;
    AppDatabase* db = m_screen->database();
    // Set before the first wait. `_refresh` reads it to disable the button, and the test at the
    // top uses it to turn away a second call.
    m_uploadingPending = true;
    screen->setLoading(true);
    _refresh();
    try {
        showSnackBar(this, progressBar(QStringLiteral("🔄 Verificando notas pendientes...")));
        // The list says which notes to try. Only the ids are used from it, since the rows can
        // change before their turn comes.
        const QList<Note> pending = co_await db->getPendingNotes();
        if (pending.isEmpty()) {
            if (self && self->pageShown()) {
                clearSnackBars(self);
                showSnackBar(self, bar(QStringLiteral("✅ No hay notas pendientes de sincronizar"),
                                       kSavedGreen, Mdi::checkCircle, 2s));
            }
        } else {
            if (self && self->pageShown()) {
                clearSnackBars(self);
                showSnackBar(self, progressBar(QStringLiteral("🔄 Sincronizando ") +
                                               QString::number(pending.size()) +
                                               QStringLiteral(" notas...")));
            }
            int ok = 0;
            int fail = 0;
            QStringList errors;
            // The token is read once for the whole upload.
            UploadSession session;
            for (const Note& note : pending) {
                const QString id = QString::number(note.id);
                // Checked before each note: once the session is signed out, further attempts would
                // fail alike. The notes left over are neither tried nor counted.
                if (session.signedOut())
                    break;
                try {
                    // Claimed, read again and sent as the row holds it now, marked only if it
                    // still holds that: a supervisor's edit made meanwhile stays pending.
                    const RowUploadOutcome upload = co_await RowUpload::note(db, session, note.id);
                    // Sent counts as success. Changed, Conflict and Refused count as errors with
                    // one line each. The last group, already handled elsewhere or no longer there,
                    // counts as neither.
                    switch (upload.kind) {
                    case RowUploadOutcome::Kind::Sent:
                        ++ok;
                        Console::line(QStringLiteral("✅ [SYNC] Nota ") + id +
                                      QStringLiteral(" sincronizada exitosamente"));
                        break;
                    // Although something was sent, the row now holds a newer text that has yet to
                    // go, so the note is reported as not synchronised.
                    case RowUploadOutcome::Kind::Changed:
                        ++fail;
                        errors << QStringLiteral("Nota ") + id + QStringLiteral(": ") + upload.why;
                        Console::line(QStringLiteral("⚠️ [SYNC] Nota ") + id +
                                      QStringLiteral(" cambió durante el envío: queda pendiente"));
                        break;
                    case RowUploadOutcome::Kind::Conflict: // cards only
                    case RowUploadOutcome::Kind::Refused:
                        ++fail;
                        errors << QStringLiteral("Nota ") + id + QStringLiteral(": Respuesta negativa");
                        Console::line(QStringLiteral("⚠️ [SYNC] Error al sincronizar nota ") + id +
                                      QStringLiteral(": respuesta false"));
                        break;
                    case RowUploadOutcome::Kind::Claimed: // a save still uploading it
                    case RowUploadOutcome::Kind::Gone:
                    case RowUploadOutcome::Kind::Done:
                        break;
                    }
                } catch (...) {
                    // The handler sits inside the loop so that one failing note does not stop
                    // those after it. The console gets the full error and the list the wording for
                    // users.
                    const QString error = errorText(std::current_exception());
                    ++fail;
                    errors << QStringLiteral("Nota ") + id + QStringLiteral(": ") +
                              userErrorText(error);
                    Console::line(QStringLiteral("❌ [SYNC] Error sincronizando nota ") + id +
                                  QStringLiteral(": ") + error);
                }
            }
            // Closing the page does not interrupt the uploads above; it only leaves their result
            // without a report on screen.
            if (!self || !self->pageShown())
                co_return;
            clearSnackBars(self);
            // The counts choose the bar. With 3 sent and 1 failed it is the partial one, "3 OK, 1
            // errores"; with 0 sent and 4 failed, the red one; without failures, the green one.
            if (fail == 0) {
                showSnackBar(self, bar(QStringLiteral("✅ ") + QString::number(ok) +
                                           QStringLiteral(" ") +
                                           (ok == 1 ? QStringLiteral("nota sincronizada")
                                                    : QStringLiteral("notas sincronizadas")) +
                                           QStringLiteral(" correctamente"),
                                       kSavedGreen, Mdi::checkCircle, 3s));
            } else if (ok == 0) {
                SnackBar b = bar(QStringLiteral("❌ Error: No se pudo sincronizar ninguna nota"),
                                 kFailedRed, Mdi::alertCircleOutline, 5s);
                b.detail = QStringLiteral("Verifica tu conexión a internet y el token de "
                                          "autenticación");
                b.actionText = QStringLiteral("Detalles");
                QPointer<NoteComposer> owner = self;
                // The list is captured by copy because the button can be pressed after this
                // coroutine has ended.
                b.onAction = [owner, errors] {
                    if (owner)
                        showSyncErrors(owner, QStringLiteral("Errores de sincronización"), errors);
                };
                showSnackBar(self, std::move(b));
            } else {
                SnackBar b = bar(QStringLiteral("⚠️ Sincronización parcial: ") +
                                     QString::number(ok) + QStringLiteral(" OK, ") +
                                     QString::number(fail) + QStringLiteral(" errores"),
                                 kLocalOrange, Mdi::alert, 5s);
                // Each failure added one entry, so this size equals `fail`. Up to three fit in the
                // bar, cut to 60 characters each. With four or more the bar offers a button, and
                // the dialog receives the lines uncut.
                if (errors.size() <= 3) {
                    QStringList lines;
                    for (const QString& e : errors)
                        lines << QStringLiteral("• ") + cut(e, 60);
                    b.detail = lines.join(QLatin1Char('\n'));
                } else {
                    b.actionText = QStringLiteral("Ver todos");
                    QPointer<NoteComposer> owner = self;
                    const QString title = QStringLiteral("Errores de sincronización (") +
                                          QString::number(fail) + QStringLiteral(")");
                    b.onAction = [owner, title, errors] {
                        if (owner)
                            showSyncErrors(owner, title, errors);
                    };
                }
                showSnackBar(self, std::move(b));
            }
            // Reads the student's notes again so that those just uploaded no longer appear as
            // pending. With nothing pending there was nothing to change, so that branch skips it.
            co_await screen->reloadStudent();
        }
    } catch (...) {
        const QString error = errorText(std::current_exception());
        Console::line(QStringLiteral("❌ [ERROR CRÍTICO] Error al sincronizar notas pendientes: ") +
                      error + QStringLiteral("\n") + StackTrace::current());
        // Reached when the run as a whole fails, for example in reading the pending notes. Errors
        // of single notes were caught in the loop.
        if (self && self->pageShown()) {
            clearSnackBars(self);
            SnackBar b = bar(QStringLiteral("❌ Error al sincronizar"), kFailedRed,
                             Mdi::alertCircleOutline, 5s);
            b.detail = cut(userErrorText(error), 80);
            showSnackBar(self, std::move(b));
        }
    }
    if (self) {
        // Cleared before the loading state changes, because `loadingChanged` leads to `_refresh`,
        // which would otherwise still find the upload running and keep the button disabled.
        self->m_uploadingPending = false;
        if (self->pageShown()) {
            screen->setLoading(false);
            self->_refresh();
        }
    }
}

// --- Local note edit --------------------------------------------------------------------------

void NoteComposer::editLocalNote(const Note& note) {
    // Starts the edit and returns at once. The coroutine takes its note by value, since the
    // caller's reference may not last until the prompt and the sheet are done.
    _editLocalNote(note);
}

QCoro::Task<> NoteComposer::_editLocalNote(Note note) {
    if (!m_screen)
        co_return;
    QPointer<NuevaNotaScreen> screen = m_screen;
    // Captures the screen weakly and not the composer, so the later refresh does not depend on
    // this widget still existing.
    std::function<QCoro::Task<>()> refresh = [screen] { return searchAgain(screen); };
    // The note and the callback are moved into the call, and nothing of `this` is used after the
    // wait, so the composer may be destroyed in the meantime.
    co_await runLocalNoteEdit(QPointer<Page>(screen.data()), screen->database(), std::move(note),
                              std::move(refresh));
}
