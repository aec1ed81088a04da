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
#include "utils/error_text.h"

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
#include <exception>

namespace {

constexpr QRgb kSectionGreen = 0xFF388E3C;
constexpr QRgb kOrange = 0xFFF57C00;
constexpr QRgb kSectionErrorText = 0xFFB00020;

const QString kAlumno = QStringLiteral("alumno");
const QString kGeneral = QStringLiteral("general");

QLabel* errorLabel(QWidget* parent) {
    QLabel* label = plainLabel(QString(), parent);
    label->setObjectName(QStringLiteral("fieldError"));
    styleText(label, 12, 400, QColor::fromRgba(kSectionErrorText));
    label->hide();
    return label;
}

// A field with its message under it.
QWidget* fieldWithError(QWidget* field, QLabel* error, QWidget* parent) {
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
    box->setToolTip(label);
    box->addItems(items);
    box->setPlaceholderText(label);
    labelField(box, label);
    box->setAccessibleName(label);
    nameComboByLabel(box);
    box->setCurrentIndex(-1);
    return box;
}

// The form changes and speaks only while the page holding it is still shown.
bool shown(const QPointer<PromocionSaludSection>& section) {
    if (!section)
        return false;
    for (QWidget* w = section->parentWidget(); w; w = w->parentWidget())
        if (auto* page = qobject_cast<Page*>(w))
            return page->isShown();
    return true;
}

} // namespace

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
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QString PromocionSaludSection::linkProblem(const QString& text) {
    if (text.isEmpty())
        return QStringLiteral("El link es obligatorio");
    // Marks that reverse or isolate the direction of what follows: a link that shows one
    // address can then lead to another ("moc.elpmaxe" read backwards).
    static const QRegularExpression directionMarks(
        QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}\\x{061C}]"));
    if (directionMarks.match(text).hasMatch())
        return QStringLiteral("El link contiene caracteres invisibles que cambian la dirección "
                              "del texto; escríbelo de nuevo sin copiarlo");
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
    return QString();
}

PromocionSaludSection::PromocionSaludSection(QWidget* parent) : QWidget(parent) {
    auto* content = new QWidget;
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);

    m_linkEdit = field(QStringLiteral("Link de promoción *"), QStringLiteral("https://..."), content);
    m_linkError = errorLabel(content);
    form->addWidget(fieldWithError(m_linkEdit, m_linkError, content));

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
    m_destinatarioBox->setAccessibleName(QStringLiteral("Destinatario *"));
    m_destinatarioBox->setToolTip(QStringLiteral("Destinatario *"));
    labelField(m_destinatarioBox, QStringLiteral("Destinatario *"));
    nameComboByLabel(m_destinatarioBox);
    m_destinatarioBox->addItem(QStringLiteral("Alumno específico"), kAlumno);
    m_destinatarioBox->addItem(QStringLiteral("Envío general"), kGeneral);
    form->addWidget(m_destinatarioBox);

    m_matriculaEdit = field(QStringLiteral("Matrícula del alumno *"),
                            QStringLiteral("Ej: 2021030123"), content);
    m_matriculaError = errorLabel(content);
    m_matriculaRow = fieldWithError(m_matriculaEdit, m_matriculaError, content);
    clearErrorWhenFilled(m_departamentoEdit, m_departamentoError);
    clearErrorWhenFilled(m_categoriaBox, m_categoriaError);
    clearErrorWhenFilled(m_programaBox, m_programaError);
    clearErrorWhenFilled(m_matriculaEdit, m_matriculaError);
    form->addWidget(m_matriculaRow);

    // The supervisor key, only for a general broadcast.
    m_claveBox = new QFrame(content);
    m_claveBox->setObjectName(QStringLiteral("claveBox"));
    m_claveBox->setStyleSheet(
        QStringLiteral("#claveBox { border: 1px solid #F57C00; border-radius: 8px; }"));
    auto* keyColumn = new QVBoxLayout(m_claveBox);
    keyColumn->setContentsMargins(12, 12, 12, 12);
    keyColumn->setSpacing(8);
    auto* heading = new QHBoxLayout;
    auto* shieldIcon = new QLabel(m_claveBox);
    shieldIcon->setPixmap(Icons::pixmap(Mdi::security, QColor::fromRgba(kOrange), 20));
    heading->addWidget(shieldIcon);
    QLabel* headingText = plainLabel(QStringLiteral("Autorización de Supervisor Requerida"),
                                     m_claveBox);
    styleText(headingText, 14, 700, QColor::fromRgba(kOrange));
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
        "QPushButton { background: #0E2A66; color: white; } QPushButton:disabled { "
        "background: #9AA3B8; color: white; }"));
    m_limpiarButton =
        pushButton(QStringLiteral("Limpiar"), ButtonKind::Outlined, Mdi::close, content);
    actions->addWidget(m_enviarButton, 1);
    actions->addWidget(m_limpiarButton);
    form->addLayout(actions);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new SectionCard(Mdi::heartPulse, QStringLiteral("Promoción de Salud"), content,
                                     this));

    connect(m_enviarButton, &QPushButton::clicked, this, [this] { enviarPromocion(); });
    connect(m_limpiarButton, &QPushButton::clicked, this, [this] { limpiarFormulario(); });
    connect(m_claveButton, &QToolButton::clicked, this, [this] { validarClaveSupervisor(); });
    connect(m_destinatarioBox, &QComboBox::activated, this, [this](int index) {
        onDestinatarioChanged(m_destinatarioBox->itemData(index).toString());
    });
    refresh();
}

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
                                     .arg(m_autorizado ? QStringLiteral("#388E3C")
                                                       : QStringLiteral("#0E2A66")));
    m_concedidaRow->setVisible(m_autorizado);
    m_enviarButton->setEnabled(!m_enviando);
    m_limpiarButton->setEnabled(!m_enviando);
    const QString sendText =
        m_enviando ? QStringLiteral("Enviando...") : QStringLiteral("Enviar Promoción");
    m_enviarButton->setText(sendText);
    m_enviarButton->setAccessibleName(sendText);
    m_enviarButton->setIcon(m_enviando ? QIcon() : Icons::icon(Mdi::send, Qt::white, 18));
}

// --- Checks ----------------------------------------------------------------------------------

void PromocionSaludSection::setError(QLabel* label, const QString& message) {
    setLabelText(label, message);
    label->setVisible(!message.isEmpty());
}

void PromocionSaludSection::clearErrors() {
    for (QLabel* label : {m_linkError, m_departamentoError, m_categoriaError, m_programaError,
                          m_matriculaError})
        setError(label, QString());
}

bool PromocionSaludSection::validate() {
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
    for (QLabel* label : {m_linkError, m_departamentoError, m_categoriaError, m_programaError,
                          m_matriculaError})
        if (!label->text().isEmpty())
            return false;
    return true;
}

PromocionSaludData PromocionSaludSection::buildMessage() const {
    PromocionSaludData message = PromocionSaludData::object();
    message["link"] = Json::std(m_linkEdit->text().trimmed());
    message["departamento"] = Json::std(m_departamentoEdit->text().trimmed());
    message["categoria"] = Json::std(m_categoriaBox->currentText());
    message["programa"] = Json::std(m_programaBox->currentText());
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
    if (!validate())
        co_return;
    if (m_requiereAutorizacion && !m_autorizado) {
        showErr(this, QStringLiteral("Requiere autorización de supervisor para envíos generales"));
        co_return;
    }
    QPointer<PromocionSaludSection> self(this);
    m_enviando = true;
    refresh();
    try {
        const std::optional<OJson> reply = co_await ApiService::createPromocionSalud(buildMessage());
        if (shown(self)) {
            if (reply) {
                showOk(self, QStringLiteral("Promoción de salud enviada exitosamente"));
                self->limpiarFormulario();
            } else {
                showErr(self, QStringLiteral("Error al enviar promoción de salud"));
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
    if (self) {
        self->m_enviando = false;
        self->refresh();
    }
}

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
    std::optional<QString> failure;
    try {
        const std::optional<SupervisorKeyReply> reply =
            co_await ApiService::validateSupervisorKey(clave);
        if (!shown(self))
            co_return;
        if (reply && reply->valid) {
            self->m_autorizado = true;
            self->m_validandoClave = false;
            self->refresh();
            showOk(self, QStringLiteral("Clave válida - Autorización concedida"));
            co_return;
        }
        if (reply && reply->raw.is_object()) {
            const auto message = reply->raw.find("message");
            if (message != reply->raw.end() && !message->is_null() && !message->is_string())
                throw std::runtime_error("el mensaje de la respuesta no es texto");
        }
        self->m_autorizado = false;
        self->m_validandoClave = false;
        self->refresh();
        showErr(self, reply && reply->message ? *reply->message : QStringLiteral("Clave incorrecta"));
        co_return;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (shown(self)) {
        self->m_autorizado = false;
        self->m_validandoClave = false;
        self->refresh();
        showErr(self, QStringLiteral("Error al validar clave: ") + *failure);
    }
}

void PromocionSaludSection::onDestinatarioChanged(const QString& value) {
    m_destinatario = value;
    m_requiereAutorizacion = value == kGeneral;
    m_autorizado = value == kAlumno;
    refresh();
}

void PromocionSaludSection::limpiarFormulario() {
    clearErrors();
    for (QLineEdit* edit : {m_linkEdit, m_departamentoEdit, m_matriculaEdit, m_claveEdit})
        edit->clear();
    m_categoriaBox->setCurrentIndex(-1);
    m_programaBox->setCurrentIndex(-1);
    m_destinatario = kAlumno;
    m_requiereAutorizacion = false;
    m_autorizado = false;
    refresh();
}
