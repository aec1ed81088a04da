/*
 * Shows the form that sends a health promotion link to one student or to everyone, and checks it
 * before sending. The member flags hold the form's state and refresh() turns them into visible and
 * enabled widgets, so code that changes a flag calls refresh() afterwards. Sending goes through
 * validate(), the supervisor authorization if the broadcast is general, buildMessage() and then
 * the service call. Both service calls are coroutines that may outlive the widget, so after
 * waiting they reach it through a QPointer. The link gets the strictest checks, made largely on
 * the text as typed, before QUrl normalizes it.
 */
#include "ui/flow_layout.h"
#include "ui/widgets/promocion_salud_section.h"

#include "data/api_service.h"
#include "ui/accessibility.h"
#include "ui/brand.h"
#include "ui/feedback.h"
#include "ui/icons.h"
#include "ui/page.h"
#include "ui/spinner.h"
#include "ui/velmor_widgets.h"
#include "ui/widgets/section_card.h"
#include "ui/wheel_guard.h"
#include "utils/error_text.h"
#include "utils/shown_text.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <optional>

namespace {

constexpr QRgb kSectionGreen = Material::green700;

// These values are the item data of the recipient box, are compared with m_destinatario and are
// sent as "destinatario"; the three uses must stay in step.
const QString kAlumno = QStringLiteral("alumno");
const QString kGeneral = QStringLiteral("general");

// Starts hidden and empty, the state that setError() restores when there is nothing to report.
QLabel* errorLabel(QWidget* parent) {
    QLabel* label = plainLabel(QString(), parent);
    label->setObjectName(QStringLiteral("fieldError"));
    styleText(label, 12, 400, QColor::fromRgba(Brand::errorRed));
    label->hide();
    return label;
}

// A field with its message under it.
QWidget* fieldWithError(QWidget* field, QLabel* error, QWidget* parent) {
    // Field and message share one box, so hiding the box, as refresh() does with the student
    // number, hides both.
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(field);
    column->addWidget(error);
    return box;
}

QLineEdit* field(const QString& label, const QString& hint, QWidget* parent) {
    QLineEdit* edit = textField(label, parent, hint);
    edit->setToolTip(label);
    return edit;
}

QComboBox* choice(const QString& label, const QStringList& items, QWidget* parent) {
    auto* box = new QComboBox(parent);
    takeWheelOnlyWhenFocused(box);
    box->setToolTip(label);
    box->addItems(items);
    box->setPlaceholderText(label);
    labelField(box, label);
    box->setAccessibleName(label);
    nameComboByLabel(box);
    // Adding items to an empty combo box selects the first one. Index -1 undoes that: the
    // placeholder shows, and validate() can tell that nothing was chosen.
    box->setCurrentIndex(-1);
    return box;
}

// The form changes and speaks only while the page holding it is still shown.
bool shown(const QPointer<PromocionSaludSection>& section) {
    // The pointer is null once the section has been destroyed, for instance while a request was
    // under way. Otherwise the nearest Page above it decides; a section held by no Page counts as
    // shown.
    if (!section)
        return false;
    for (QWidget* w = section->parentWidget(); w; w = w->parentWidget())
        if (auto* page = qobject_cast<Page*>(w))
            return page->isShown();
    return true;
}

bool promoIsAscii(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

QString promoCodePoint(char32_t c) {
    // Pads to at least four hex digits and leaves longer values whole: 0xAD gives "U+00AD" and
    // 0xE0001 gives "U+E0001".
    return QStringLiteral("U+") +
           QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// The first character of Unicode's "format" category (Cf) in `text`, beyond the BMP too.
std::optional<char32_t> promoFormatCharacter(const QString& text) {
    // toUcs4() joins surrogate pairs first; going through the QChars would see two halves, neither
    // of them in the format category.
    for (const char32_t c : text.toUcs4())
        if (QChar::category(c) == QChar::Other_Format)
            return c;
    return std::nullopt;
}

// A character a host name takes for a dot although it is not "." (IDNA maps these to one).
bool promoIsOtherDot(QChar c) {
    if (c == QLatin1Char('.'))
        return false;
    // The list is needed beside the normalization below: NFKC leaves U+3002 as it is and turns
    // U+FF61 into U+3002, so neither would yield a ".". The normalization catches characters that
    // expand to text with a dot, such as U+2026, which becomes "...".
    const char16_t u = c.unicode();
    if (u == 0x3002 || u == 0xFF0E || u == 0xFF61)
        return true;
    return QString(c).normalized(QString::NormalizationForm_KC).contains(QLatin1Char('.'));
}

// The host as typed: after "//", up to the first "/", "?" or "#", without what goes before
// an "@" and without the port.
QString promoTypedHost(const QString& text) {
    const qsizetype start = text.indexOf(QStringLiteral("//"));
    if (start < 0)
        return QString();
    static const QRegularExpression authorityEnd(QStringLiteral("[/?#]"));
    QString authority = text.mid(start + 2);
    // With no "/", "?" or "#" the index is -1, and left(-1) returns the whole string.
    authority = authority.left(authority.indexOf(authorityEnd));
    // With no "@" the index is -1, so mid(0) keeps everything. The last "@" counts, since an
    // earlier one would belong to the user part.
    authority = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
    // An IPv6 address is full of colons, so it is taken up to its "]" before the port is looked
    // for. Without a closing bracket the result is empty.
    if (authority.startsWith(QLatin1Char('[')))
        return authority.left(authority.indexOf(QLatin1Char(']')) + 1);
    const qsizetype port = authority.lastIndexOf(QLatin1Char(':'));
    return port < 0 ? authority : authority.left(port);
}

// These names only fill the message about mixed alphabets; scripts without a case of their own,
// Bopomofo among them, read "otro".
QString promoScriptName(QChar::Script script) {
    switch (script) {
    case QChar::Script_Latin: return QStringLiteral("latino");
    case QChar::Script_Cyrillic: return QStringLiteral("cirílico");
    case QChar::Script_Greek: return QStringLiteral("griego");
    case QChar::Script_Armenian: return QStringLiteral("armenio");
    case QChar::Script_Hebrew: return QStringLiteral("hebreo");
    case QChar::Script_Arabic: return QStringLiteral("árabe");
    case QChar::Script_Han: return QStringLiteral("han");
    case QChar::Script_Hiragana: return QStringLiteral("hiragana");
    case QChar::Script_Katakana: return QStringLiteral("katakana");
    case QChar::Script_Hangul: return QStringLiteral("hangul");
    default: return QStringLiteral("otro");
    }
}

// The alphabets of a host label that mixes them, in the order met; empty for a label of one
// (digits, "-" and marks belong to none). Latin may go with Han and the Japanese kana, or
// with Han and Hangul, as names of those languages are written.
QStringList promoMixedScripts(const QString& label) {
    QList<QChar::Script> found;
    // Works on whole code points, so letters beyond the BMP get their real script. Each script is
    // kept once, in the order met: "аpple" with a Cyrillic first letter gives Cyrillic, then
    // Latin.
    for (const char32_t c : label.toUcs4()) {
        const QChar::Script script = QChar::script(c);
        if (script == QChar::Script_Common || script == QChar::Script_Inherited ||
            script == QChar::Script_Unknown || found.contains(script))
            continue;
        found.append(script);
    }
    if (found.size() < 2)
        return {};
    // True when every script found is in the allowed set; the set may name more scripts than the
    // label uses.
    const auto within = [&](std::initializer_list<QChar::Script> allowed) {
        for (const QChar::Script s : found)
            if (std::find(allowed.begin(), allowed.end(), s) == allowed.end())
                return false;
        return true;
    };
    // The found scripts must fit entirely into one of the three sets. Han with Hiragana fits the
    // first, while Hiragana with Hangul fits none and is reported. The third set allows Han with
    // Bopomofo.
    if (within({QChar::Script_Latin, QChar::Script_Han, QChar::Script_Hiragana,
                QChar::Script_Katakana}) ||
        within({QChar::Script_Latin, QChar::Script_Han, QChar::Script_Hangul}) ||
        within({QChar::Script_Latin, QChar::Script_Han, QChar::Script_Bopomofo}))
        return {};
    QStringList names;
    for (const QChar::Script s : found)
        names.append(promoScriptName(s));
    return names;
}

} // namespace

// The combo box shows these texts in this order, and buildMessage() sends the chosen text itself,
// so rewording an entry also changes what the service receives. The same holds for programas().
const QStringList& PromocionSaludSection::categorias() {
    static const QStringList list{
        QStringLiteral("Prevención"),   QStringLiteral("Promoción"),
        QStringLiteral("Tratamiento"),  QStringLiteral("Rehabilitación"),
        QStringLiteral("Psicología"),   QStringLiteral("Nutrición"),
        QStringLiteral("Medicina General"), QStringLiteral("Especialidades")};
    return list;
}

const QStringList& PromocionSaludSection::programas() {
    static const QStringList list{
        QStringLiteral("Licenciatura"), QStringLiteral("Maestría"), QStringLiteral("Doctorado"),
        QStringLiteral("Diplomado"),    QStringLiteral("Curso"),    QStringLiteral("Taller"),
        QStringLiteral("Conferencia"),  QStringLiteral("Todos")};
    return list;
}

bool PromocionSaludSection::isValidLink(const QString& text) {
    // QUrl alone also accepts relative references, so a scheme is demanded first:
    // "salud.example/x" has no colon and fails here. The scheme can still be any at all;
    // isWebLink() narrows it down.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    return scheme.match(text).hasMatch() && QUrl(text, QUrl::StrictMode).isValid();
}

bool PromocionSaludSection::isWebLink(const QString& text) {
    if (!isValidLink(text))
        return false;
    // Students open the link from their inbox: "javascript:", "file:" or "data:" would run or
    // read something on their device instead of opening a page.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The scheme is not enough: "https:/ruta" has an empty host and is refused.
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QString PromocionSaludSection::linkProblem(const QString& text) {
    // Returns the message for the first problem found, or an empty string for a link that may be
    // sent. The order matters: the tests on characters come first, because they name the exact
    // cause, where the later ones could only say that the link is not valid. Callers pass the text
    // already trimmed.
    if (text.isEmpty())
        return QStringLiteral("El link es obligatorio");
    // Marks that reverse or isolate the direction of what follows: a link that shows one
    // address can then lead to another ("moc.elpmaxe" read backwards).
    if (ShownText::hasDirectionMarks(text))
        return QStringLiteral("El link contiene caracteres invisibles que cambian la dirección "
                              "del texto; escríbelo de nuevo sin copiarlo");
    // Any other invisible or format character (zero-width spaces and joiners, U+2060-U+206F,
    // a byte-order mark, ...): one inside the host makes two hosts that read the same.
    if (const std::optional<char32_t> hidden = promoFormatCharacter(text))
        return QStringLiteral("El link contiene un carácter invisible (%1); escríbelo de nuevo "
                              "sin copiarlo")
            .arg(promoCodePoint(*hidden));
    // A full stop of another script (U+3002 "。" and the like) becomes a dot of the host
    // ("ejemplo.com。otro.example" opens otro.example) where the reader sees none.
    const QString host = promoTypedHost(text);
    // Looks at the host as typed, since QUrl may already have turned such a dot into a plain one.
    // Only the host is scanned; the same character in a path does not change where the link leads.
    for (const QChar c : host)
        if (promoIsOtherDot(c))
            return QStringLiteral("La dirección del link lleva un punto que no es «.» (%1); "
                                  "escríbela con el punto normal")
                .arg(promoCodePoint(c.unicode()));
    // Validity and web scheme are tested apart so that each gets its own message: a "mailto:" link
    // passes the first test and is told by the second that it must be http or https.
    if (!isValidLink(text))
        return QStringLiteral("Ingrese un link válido");
    if (!isWebLink(text))
        return QStringLiteral("El link debe ser una dirección web (http:// o https://)");
    // "https://salud.example@otro.example/" opens otro.example: a user name or password
    // before the host only serves to disguise where a link leads.
    // The authority as typed too: an empty user name ("https://@host/") leaves none in QUrl.
    const QUrl url(text, QUrl::StrictMode);
    const qsizetype start = text.indexOf(QStringLiteral("//"));
    QString typedAuthority = start < 0 ? QString() : text.mid(start + 2);
    static const QRegularExpression authorityEnd(QStringLiteral("[/?#]"));
    typedAuthority = typedAuthority.left(typedAuthority.indexOf(authorityEnd));
    if (!url.userInfo().isEmpty() || typedAuthority.contains(QLatin1Char('@')))
        return QStringLiteral("El link no debe llevar usuario ni contraseña (lo que va antes de "
                              "«@»)");
    // The remaining checks concern international names only; a plain ASCII host has passed by now.
    if (!promoIsAscii(host)) {
        // Letters of two alphabets in one name ("аpple" with a Cyrillic "а") imitate another
        // address; a name in one alphabet is sent in its ASCII form, which shows what it is.
        for (const QString& label : host.split(QLatin1Char('.'))) {
            // Each label between dots is judged by itself, so a Cyrillic name under the Latin
            // "com" is accepted, while both alphabets within one label are not.
            const QStringList scripts = promoMixedScripts(label);
            if (!scripts.isEmpty())
                return QStringLiteral("La dirección del link mezcla alfabetos (%1) en «%2» y "
                                      "puede imitar otra dirección; escríbela con un solo "
                                      "alfabeto")
                    .arg(scripts.join(QStringLiteral(" y ")), label);
        }
        // toAce() returns an empty result for a name it cannot encode, and sentLink() would then
        // have no ASCII form to send.
        if (QUrl::toAce(host).isEmpty())
            return QStringLiteral("Ingrese un link válido");
    }
    return QString();
}

QString PromocionSaludSection::sentLink(const QString& text) {
    const QString host = promoTypedHost(text);
    if (host.isEmpty() || promoIsAscii(host))
        return text;
    const QByteArray ace = QUrl::toAce(host);
    if (ace.isEmpty())
        return text;
    // The search starts after "//", where the host begins, and only the match found there is
    // replaced; the same word later in the path stays.
    const qsizetype at = text.indexOf(host, text.indexOf(QStringLiteral("//")) + 2);
    return at < 0 ? text : QString(text).replace(at, host.size(), QString::fromLatin1(ace));
}

// Builds all the widgets once, the conditional ones included; refresh() at the end decides which
// of them show. Later changes only show, hide or relabel them, so pointers to the fields stay
// valid and typed text survives a change of recipient.
PromocionSaludSection::PromocionSaludSection(QWidget* parent) : QWidget(parent) {
    auto* content = new QWidget;
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);

    m_linkEdit = field(QStringLiteral("Link de promoción *"), QStringLiteral("https://..."), content);
    m_linkError = errorLabel(content);
    form->addWidget(fieldWithError(m_linkEdit, m_linkError, content));
    // A host beyond ASCII goes in its ASCII form: the sender reads that form before sending.
    m_linkSentAs = plainLabel(QString(), content);
    m_linkSentAs->setObjectName(QStringLiteral("linkSentAs"));
    styleText(m_linkSentAs, 12, 400, QColor::fromRgba(Brand::bodyText));
    m_linkSentAs->hide();
    form->addWidget(m_linkSentAs);
    // textChanged also fires when code empties the field, so clearing the form takes the note away
    // too.
    connect(m_linkEdit, &QLineEdit::textChanged, this, [this] { showSentLink(); });

    m_departamentoEdit = field(QStringLiteral("Departamento *"),
                               QStringLiteral("Ej: PRELDA, Psicología, etc."), content);
    m_departamentoError = errorLabel(content);
    form->addWidget(fieldWithError(m_departamentoEdit, m_departamentoError, content));

    // Side by side, or stacked where the window is too narrow for both choices.
    auto* halves = new RowOrColumn(nullptr, 12);
    m_categoriaBox = choice(QStringLiteral("Categoría *"), categorias(), content);
    m_categoriaError = errorLabel(content);
    m_programaBox = choice(QStringLiteral("Programa *"), programas(), content);
    m_programaError = errorLabel(content);
    halves->addWidget(fieldWithError(m_categoriaBox, m_categoriaError, content), 1);
    halves->addWidget(fieldWithError(m_programaBox, m_programaError, content), 1);
    form->addLayout(halves);

    m_destinatarioBox = new QComboBox(content);
    takeWheelOnlyWhenFocused(m_destinatarioBox);
    m_destinatarioBox->setAccessibleName(QStringLiteral("Destinatario *"));
    m_destinatarioBox->setToolTip(QStringLiteral("Destinatario *"));
    labelField(m_destinatarioBox, QStringLiteral("Destinatario *"));
    nameComboByLabel(m_destinatarioBox);
    // refresh() selects these items by position, 0 for one student and 1 for the general
    // broadcast, so their order must not change on its own.
    m_destinatarioBox->addItem(QStringLiteral("Alumno específico"), kAlumno);
    m_destinatarioBox->addItem(QStringLiteral("Envío general"), kGeneral);
    form->addWidget(m_destinatarioBox);

    m_matriculaEdit = field(QStringLiteral("Matrícula del alumno *"),
                            QStringLiteral("Ej: 2021030123"), content);
    m_matriculaError = errorLabel(content);
    m_matriculaRow = fieldWithError(m_matriculaEdit, m_matriculaError, content);
    // The link field is not among these: its text can be filled in and still be wrong, so its
    // message stays until validate() or clearErrors() runs.
    clearErrorWhenFilled(m_departamentoEdit, m_departamentoError);
    clearErrorWhenFilled(m_categoriaBox, m_categoriaError);
    clearErrorWhenFilled(m_programaBox, m_programaError);
    clearErrorWhenFilled(m_matriculaEdit, m_matriculaError);
    form->addWidget(m_matriculaRow);

    // The supervisor key, only for a general broadcast.
    m_claveBox = new QFrame(content);
    m_claveBox->setObjectName(QStringLiteral("claveBox"));
    m_claveBox->setStyleSheet(
        QStringLiteral("#claveBox { border: 1px solid %1; border-radius: 8px; }")
            .arg(Brand::hex(Material::orange700)));
    auto* keyColumn = new QVBoxLayout(m_claveBox);
    keyColumn->setContentsMargins(12, 12, 12, 12);
    keyColumn->setSpacing(8);
    auto* heading = new QHBoxLayout;
    auto* shieldIcon = new QLabel(m_claveBox);
    shieldIcon->setPixmap(Icons::pixmap(Mdi::security, QColor::fromRgba(Material::orange700), 20));
    heading->addWidget(shieldIcon);
    QLabel* headingText = plainLabel(QStringLiteral("Autorización de Supervisor Requerida"),
                                     m_claveBox);
    styleText(headingText, 14, 700, QColor::fromRgba(Material::orange700));
    heading->addWidget(headingText, 1);
    keyColumn->addLayout(heading);
    auto* keyRow = new QHBoxLayout;
    m_claveEdit = field(QStringLiteral("Clave de supervisor"), QStringLiteral("Ingrese la clave"),
                        m_claveBox);
    m_claveEdit->setEchoMode(QLineEdit::Password);
    keyRow->addWidget(m_claveEdit, 1);
    m_claveButton = iconButton(Mdi::keyVariant, QStringLiteral("Validar clave de supervisor"),
                               Qt::white, 20, m_claveBox);
    keyRow->addWidget(m_claveButton);
    // Shares the place of the key button: refresh() shows one or the other, depending on whether a
    // check is running.
    m_claveSpinner = new Spinner(m_claveBox, 20, 2);
    keyRow->addWidget(m_claveSpinner);
    keyColumn->addLayout(keyRow);
    m_concedidaRow = new QWidget(m_claveBox);
    auto* granted = new QHBoxLayout(m_concedidaRow);
    granted->setContentsMargins(0, 0, 0, 0);
    auto* grantedIcon = new QLabel(m_concedidaRow);
    grantedIcon->setPixmap(Icons::pixmap(Mdi::checkCircle, QColor::fromRgba(kSectionGreen), 18));
    granted->addWidget(grantedIcon);
    QLabel* grantedText = plainLabel(QStringLiteral("Autorización concedida"), m_concedidaRow);
    styleText(grantedText, 14, 700, QColor::fromRgba(kSectionGreen));
    granted->addWidget(grantedText, 1);
    keyColumn->addWidget(m_concedidaRow);
    form->addWidget(m_claveBox);

    auto* actions = new RowOrColumn(nullptr, 12);
    m_enviarButton = pushButton(QStringLiteral("Enviar Promoción"), ButtonKind::Raised, Mdi::send,
                                content);
    m_enviarButton->setStyleSheet(QStringLiteral(
                                      "QPushButton { background: %1; color: white; } "
                                      "QPushButton:disabled { background: #9AA3B8; color: white; }")
                                      .arg(Brand::hex(Brand::navy)));
    m_limpiarButton =
        pushButton(QStringLiteral("Limpiar"), ButtonKind::Outlined, Mdi::close, content);
    actions->addWidget(m_enviarButton, 1);
    actions->addWidget(m_limpiarButton);
    form->addLayout(actions);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new SectionCard(Mdi::heartPulse, QStringLiteral("Promoción de Salud"), content,
                                     this));

    // Sending and key checking are coroutines whose task these lambdas drop. Nobody waits for the
    // result, so each has to report its outcome and its exceptions itself.
    connect(m_enviarButton, &QPushButton::clicked, this, [this] { enviarPromocion(); });
    connect(m_limpiarButton, &QPushButton::clicked, this, [this] { limpiarFormulario(); });
    connect(m_claveButton, &QToolButton::clicked, this, [this] { validarClaveSupervisor(); });
    // activated comes only from the user's choice, not from setCurrentIndex(). refresh() can
    // therefore set the box without calling back into onDestinatarioChanged(), which itself calls
    // refresh().
    connect(m_destinatarioBox, &QComboBox::activated, this, [this](int index) {
        onDestinatarioChanged(m_destinatarioBox->itemData(index).toString());
    });
    // Last, because it touches nearly every widget made above.
    refresh();
}

// Writes the whole state to the widgets from the members and changes none of those members, so it
// can be called at any time and any number of times. A new flag that affects the display belongs
// here rather than where it is set.
void PromocionSaludSection::refresh() {
    const bool alumno = m_destinatario == kAlumno;
    m_destinatarioBox->setCurrentIndex(alumno ? 0 : 1);
    m_matriculaRow->setVisible(alumno);
    m_claveBox->setVisible(m_requiereAutorizacion);
    m_claveButton->setVisible(!m_validandoClave);
    m_claveSpinner->setVisible(m_validandoClave);
    m_claveButton->setEnabled(!m_validandoClave);
    m_claveButton->setIcon(Icons::icon(m_autorizado ? Mdi::check : Mdi::keyVariant, Qt::white, 20));
    m_claveButton->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 8px; }")
                                     .arg(Brand::hex(m_autorizado ? kSectionGreen : Brand::navy)));
    m_concedidaRow->setVisible(m_autorizado);
    // Disabling both buttons also protects the form while a send waits: it cannot be cleared by
    // hand before the result is known.
    m_enviarButton->setEnabled(!m_enviando);
    m_limpiarButton->setEnabled(!m_enviando);
    const QString sendText =
        m_enviando ? QStringLiteral("Enviando...") : QStringLiteral("Enviar Promoción");
    m_enviarButton->setText(sendText);
    m_enviarButton->setAccessibleName(sendText);
    m_enviarButton->setIcon(m_enviando ? QIcon() : Icons::icon(Mdi::send, Qt::white, 18));
}

// --- Checks ----------------------------------------------------------------------------------

void PromocionSaludSection::showSentLink() {
    const QString typed = m_linkEdit->text().trimmed();
    // A link with a problem counts as unchanged, so no note appears beside text that would not be
    // sent anyway. The note shows only when the sent form differs from the typed one.
    const QString sent = linkProblem(typed).isEmpty() ? sentLink(typed) : typed;
    setLabelText(m_linkSentAs, sent == typed ? QString() : QStringLiteral("Se enviará como: ") + sent);
    m_linkSentAs->setAccessibleName(m_linkSentAs->text());
    m_linkSentAs->setVisible(sent != typed);
}

void PromocionSaludSection::setError(QLabel* label, const QString& message) {
    // An empty message both clears and hides the label. The text has to be cleared as well,
    // because validate() reads it to learn whether an error stands.
    setLabelText(label, message);
    label->setVisible(!message.isEmpty());
}

void PromocionSaludSection::clearErrors() {
    for (QLabel* label : {m_linkError, m_departamentoError, m_categoriaError, m_programaError,
                          m_matriculaError})
        setError(label, QString());
}

bool PromocionSaludSection::validate() {
    // Every field is checked before the result is formed, so the user sees all the messages at
    // once instead of one per attempt. Each call also removes a message that no longer applies.
    // Text counts as missing when it is only spaces.
    setError(m_linkError, linkProblem(m_linkEdit->text().trimmed()));
    setError(m_departamentoError, m_departamentoEdit->text().trimmed().isEmpty()
                                      ? QStringLiteral("El departamento es obligatorio")
                                      : QString());
    setError(m_categoriaError, m_categoriaBox->currentIndex() < 0
                                   ? QStringLiteral("Seleccione una categoría")
                                   : QString());
    setError(m_programaError, m_programaBox->currentIndex() < 0
                                  ? QStringLiteral("Seleccione un programa")
                                  : QString());
    setError(m_matriculaError,
             m_destinatario == kAlumno && m_matriculaEdit->text().trimmed().isEmpty()
                 ? QStringLiteral("La matrícula es obligatoria para envíos a alumnos")
                 : QString());
    // The labels themselves are the result: any text left in one means failure. A new checked
    // field must be added here and in clearErrors(), or its error would not stop the send.
    for (QLabel* label : {m_linkError, m_departamentoError, m_categoriaError, m_programaError,
                          m_matriculaError})
        if (!label->text().isEmpty())
            return false;
    return true;
}

// Expects a form that validate() has accepted; it checks nothing itself. The link goes out in its
// ASCII form, the same text that showSentLink() announces.
PromocionSaludData PromocionSaludSection::buildMessage() const {
    PromocionSaludData message = PromocionSaludData::object();
    message["link"] = Json::std(sentLink(m_linkEdit->text().trimmed()));
    message["departamento"] = Json::std(m_departamentoEdit->text().trimmed());
    message["categoria"] = Json::std(m_categoriaBox->currentText());
    message["programa"] = Json::std(m_programaBox->currentText());
    // Hiding the row does not empty it, so a number typed earlier could still be there; a general
    // broadcast sends an empty one instead.
    message["matricula"] =
        Json::std(m_destinatario == kAlumno ? m_matriculaEdit->text().trimmed() : QString());
    message["destinatario"] = Json::std(m_destinatario);
    message["autorizado"] = m_autorizado;
    return message;
}

// --- Actions ---------------------------------------------------------------------------------

QCoro::Task<> PromocionSaludSection::enviarPromocion() {
    // A click queued while a send runs sends nothing more.
    if (m_enviando)
        co_return;
    // The field errors come before the authorization, so a general broadcast with gaps shows those
    // first and asks for the key only once the form is complete.
    if (!validate())
        co_return;
    if (m_requiereAutorizacion && !m_autorizado) {
        showErr(this, QStringLiteral("Requiere autorización de supervisor para envíos generales"));
        co_return;
    }
    // The section can be destroyed while the request is out, and "this" would then dangle. After
    // the co_await only this pointer is used.
    QPointer<PromocionSaludSection> self(this);
    // Set before the first wait, so a second click finds it and returns at once.
    m_enviando = true;
    refresh();
    try {
        // Lives in the coroutine's frame, so the pointer handed to the service stays valid across
        // the wait.
        QString why;
        const std::optional<OJson> reply =
            co_await ApiService::createPromocionSalud(buildMessage(), &why);
        if (shown(self)) {
            if (reply) {
                showOk(self, QStringLiteral("Promoción de salud enviada exitosamente"));
                self->limpiarFormulario();
            } else {
                // Nothing is queued: the form stays filled for another try.
                showErr(self, (QStringLiteral("Error al enviar promoción de salud: ") + why +
                               QStringLiteral(". No se envió; el formulario se conserva. ") +
                               ApiService::retryAdvice(why))
                                  .trimmed());
            }
        }
    } catch (...) {
        // Nothing was sent that could be told apart from a failed send: the form stays for
        // another try.
        if (shown(self))
            showErr(self, withDetail(QStringLiteral("No se pudo enviar la promoción: revisa los "
                                                    "datos y vuelve a intentarlo; si se repite, "
                                                    "avisa a soporte técnico."),
                                     errorText(std::current_exception())));
    }
    // Asks only whether the section still exists, not whether its page is shown, so the buttons
    // are enabled again even if the page was out of view when the reply came. After a success this
    // refresh also ends the "Enviando..." state, which the one in limpiarFormulario() still
    // displayed.
    if (self) {
        self->m_enviando = false;
        self->refresh();
    }
}

// Asks the service about the typed key and sets m_autorizado by its answer, which is what lets
// enviarPromocion() send a general broadcast. It follows the same pattern: a flag against a second
// run, and a QPointer for everything after the wait.
QCoro::Task<> PromocionSaludSection::validarClaveSupervisor() {
    if (m_validandoClave)
        co_return;
    const QString clave = m_claveEdit->text().trimmed();
    if (clave.isEmpty()) {
        showErr(this, QStringLiteral("Ingrese la clave de supervisor"));
        co_return;
    }
    QPointer<PromocionSaludSection> self(this);
    m_validandoClave = true;
    refresh();
    // Filled only by the catch. Every other way through the try block ends in co_return, so the
    // code after it runs only for an exception and can read the text without a test.
    std::optional<QString> failure;
    try {
        QString unchecked;
        const std::optional<SupervisorKeyReply> reply =
            co_await ApiService::validateSupervisorKey(clave, &unchecked);
        if (!shown(self))
            co_return;
        if (reply && reply->valid) {
            self->m_autorizado = true;
            self->m_validandoClave = false;
            self->refresh();
            showOk(self, QStringLiteral("Clave válida - Autorización concedida"));
            co_return;
        }
        // A refusal may carry a message to show. Missing or null is fine and leads to "Clave
        // incorrecta"; a number or an object there is treated as a broken reply and ends in the
        // catch below, reported as an error and not as a wrong key.
        if (reply && reply->raw.is_object()) {
            const auto message = reply->raw.find("message");
            if (message != reply->raw.end() && !message->is_null() && !message->is_string())
                throw std::runtime_error("el mensaje de la respuesta no es texto");
        }
        // A refused or unchecked key also withdraws an authorization granted earlier.
        self->m_autorizado = false;
        self->m_validandoClave = false;
        self->refresh();
        // A key that could not be checked is not called wrong: the user tries again later.
        if (!reply && !unchecked.isEmpty())
            showErr(self, QStringLiteral("No se pudo validar la clave: ") + unchecked);
        else
            showErr(self, reply && reply->message ? *reply->message
                                                  : QStringLiteral("Clave incorrecta"));
        co_return;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (shown(self)) {
        // An exception leaves the broadcast unauthorized as well, and the button returns in place
        // of the spinner for another try.
        self->m_autorizado = false;
        self->m_validandoClave = false;
        self->refresh();
        showErr(self, QStringLiteral("Error al validar clave: ") + *failure);
    }
}

void PromocionSaludSection::onDestinatarioChanged(const QString& value) {
    // Receives the item data, not the visible text. Choosing the general broadcast always starts
    // without authorization, and activated fires even when the same item is picked again, so
    // picking it anew drops a grant and asks for the key once more.
    m_destinatario = value;
    m_requiereAutorizacion = value == kGeneral;
    m_autorizado = value == kAlumno;
    refresh();
}

void PromocionSaludSection::limpiarFormulario() {
    // Runs from the clear button and after a successful send. It also empties the key and drops
    // the authorization, so one grant does not carry over to the next broadcast.
    clearErrors();
    for (QLineEdit* edit : {m_linkEdit, m_departamentoEdit, m_matriculaEdit, m_claveEdit})
        edit->clear();
    m_categoriaBox->setCurrentIndex(-1);
    m_programaBox->setCurrentIndex(-1);
    // Set directly, since moving the box from code does not trigger onDestinatarioChanged();
    // refresh() then brings the box and the conditional rows into line.
    m_destinatario = kAlumno;
    m_requiereAutorizacion = false;
    m_autorizado = false;
    refresh();
}
