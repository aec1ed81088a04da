#include "screens/auth/login_screen.h"

#include "data/auth_service.h"
#include "data/login_result.h"
#include "screens/shell/area_links.h"
#include "ui/brand.h"
#include "ui/floating_label.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/snack_host.h"
#include "ui/spinner.h"
#include "ui/velmor_widgets.h"
#include "ui/widgets/elevated_card.h"
#include "ui/wheel_guard.h"
#include "utils/error_text.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
using namespace std::chrono_literals;

// Font and colour through the palette: a style sheet of its own on every label would make the
// first showing of the page noticeably slower.
void textStyle(QWidget* w, int pixelSize, int weight, const QColor& color) {
    QFont f = w->font();
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    w->setFont(f);
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    w->setPalette(p);
}

QLabel* loginIconLabel(Mdi::Glyph glyph, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Icons::pixmap(glyph, color, size));
    label->setFixedSize(size, size);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The icon at the start of a field: Qt makes it a button inside the field, which assistive
// tools list as an unnamed push button; it is named after what it shows, and takes no focus.
void addFieldIcon(QLineEdit* edit, Mdi::Glyph glyph, const QColor& color, const QString& name) {
    QAction* action = edit->addAction(Icons::icon(glyph, color, 20), QLineEdit::LeadingPosition);
    action->setText(name);
    for (QToolButton* button : edit->findChildren<QToolButton*>())
        if (button->defaultAction() == action) {
            button->setAccessibleName(name);
            button->setFocusPolicy(Qt::NoFocus);
        }
}

QLabel* fieldError(QWidget* parent) {
    QLabel* label = plainLabel(QString(), parent);
    textStyle(label, 12, 400, QColor::fromRgba(Brand::loginRed));
    label->hide();
    return label;
}

QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("error desconocido");
    }
}
} // namespace

LoginScreen::LoginScreen(AppDatabase* db, QWidget* parent)
    : Page(parent), db(db), m_selectedCampus(AuthService::defaultCampus()) {
    for (const CampusOption& option : AuthService::campusOptions())
        m_campusOptions.append({option.value, option.label});

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // no unnamed Tab stop: the keys reach its controls
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    // The tree is built in place, every container before what it holds: moving a finished
    // subtree under a parent with a style sheet would polish every widget in it once more.
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    // Scoped to the holder and the card (which paints its own body and shadow): unscoped, the
    // rule reached every descendant, the fields' context menus too (they then drew black
    // under their dark text).
    holder->setObjectName(QStringLiteral("loginHolder"));
    holder->setStyleSheet(QStringLiteral(
        "QWidget#loginHolder, QWidget#loginCard { background: transparent; }"));
    scroll->setWidget(holder);
    page->addWidget(scroll);
    auto* center = new QVBoxLayout(holder);
    // 24 px around the card proper: its shadow's room is part of those.
    m_card = buildCard(holder);
    const QMargins shadow = m_card->shadowMargins();
    center->setContentsMargins(24 - shadow.left(), 24 - shadow.top(), 24 - shadow.right(),
                               qMax(0, 24 - shadow.bottom()));
    center->addStretch(1);
    // As wide as the window allows, up to 400, centred.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_card, 1000);
    row->addStretch(1);
    center->addLayout(row);
    center->addStretch(1);
    rebuild();
}

LoginScreen::~LoginScreen() = default;

ElevatedCard* LoginScreen::buildCard(QWidget* parent) {
    const QColor navy = QColor::fromRgba(Brand::loginNavy);
    // Elevation 8: a soft shadow a little below the card, painted by the card itself so that
    // it follows the card when the validation lines make it grow.
    auto* card = new ElevatedCard(16, 8, parent);
    card->setObjectName(QStringLiteral("loginCard"));
    const QMargins shadow = card->shadowMargins();
    card->setMaximumWidth(400 + shadow.left() + shadow.right());
    card->setMinimumWidth(280 + shadow.left() + shadow.right());
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    card->setStyleSheet(
        QStringLiteral(
            "QLineEdit, QComboBox { background: white; border: 1px solid %2;"
            " border-radius: 8px; padding: 12px; font-size: 15px; color: #1B1B1F; }"
            "QComboBox { padding-left: 40px; }"
            "QLineEdit:focus, QComboBox:focus { border: 2px solid %1; }"
            "QLineEdit:disabled, QComboBox:disabled { color: #8A8A8A; background: %3; }")
            .arg(navy.name(), Brand::hex(Brand::outline), Brand::hex(Material::grey100)));

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(0);

    column->addWidget(loginIconLabel(Mdi::hospital, navy, 80, card), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    QLabel* title = plainLabel(QStringLiteral("SISTEMA DE CARNETS"), card);
    textStyle(title, 24, 700, navy);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(8);
    QLabel* subtitle = plainLabel(QStringLiteral("PRELDA - Velmor"), card);
    textStyle(subtitle, 16, 500, QColor::fromRgba(Brand::loginRed));
    subtitle->setAlignment(Qt::AlignCenter);
    column->addWidget(subtitle);
    column->addSpacing(32);

    // "Usuario". Each field's label stays on its outline once typing starts; the margin the
    // label needs under the field counts in the spacing to the next one.
    const int fieldGap = 16 - FloatingLabel::kRoom;
    m_username = new QLineEdit(card);
    FloatingLabel::attach(m_username, QStringLiteral("Usuario"), navy);
    addFieldIcon(m_username, Mdi::account, navy, QStringLiteral("Icono de usuario"));
    column->addWidget(m_username);
    m_usernameError = fieldError(card);
    column->addWidget(m_usernameError);
    column->addSpacing(fieldGap);

    // "Contraseña", with the eye button over its end. The button is not a child of the field,
    // so it stays usable while the field is disabled.
    auto* passwordCell = new QWidget(card);
    auto* passwordGrid = new QGridLayout(passwordCell);
    passwordGrid->setContentsMargins(0, 0, 0, 0);
    m_password = new QLineEdit(passwordCell);
    FloatingLabel::attach(m_password, QStringLiteral("Contraseña"), navy);
    m_password->setEchoMode(QLineEdit::Password);
    addFieldIcon(m_password, Mdi::lock, navy, QStringLiteral("Icono de contraseña"));
    m_password->setTextMargins(0, 0, 36, 0);
    passwordGrid->addWidget(m_password, 0, 0);
    m_eye = iconButton(Mdi::eyeOff, QStringLiteral("Mostrar contraseña"), navy, 20, passwordCell);
    passwordGrid->addWidget(m_eye, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    connect(m_eye, &QToolButton::clicked, this, [this] {
        m_obscurePassword = !m_obscurePassword;
        rebuild();
    });
    column->addWidget(passwordCell);
    m_passwordError = fieldError(card);
    column->addWidget(m_passwordError);
    column->addSpacing(fieldGap);

    // "Campus"
    auto* campusCell = new QWidget(card);
    auto* campusGrid = new QGridLayout(campusCell);
    campusGrid->setContentsMargins(0, 0, 0, 0);
    m_campus = new QComboBox(campusCell);
    takeWheelOnlyWhenFocused(m_campus);
    FloatingLabel::attach(m_campus, QStringLiteral("Campus"), navy);
    m_campus->setToolTip(QStringLiteral("Campus"));
    for (const CampusRow& row : m_campusOptions)
        m_campus->addItem(row.label, row.value);
    m_campus->setCurrentIndex(m_campus->findData(m_selectedCampus));
    useListPopup(m_campus);
    // The card sets the width: measuring all 88 labels would only slow the first showing.
    m_campus->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_campus->setMinimumContentsLength(16);
    connect(m_campus, &QComboBox::activated, this,
            [this](int index) { m_selectedCampus = m_campus->itemData(index).toString(); });
    campusGrid->addWidget(m_campus, 0, 0);
    QLabel* school = loginIconLabel(Mdi::school, navy, 20, campusCell);
    school->setFixedSize(40, 20);
    school->setAlignment(Qt::AlignCenter);
    campusGrid->addWidget(school, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    QLabel* arrow = loginIconLabel(Mdi::chevronDown, navy, 20, campusCell);
    arrow->setFixedSize(36, 20);
    arrow->setAlignment(Qt::AlignCenter);
    campusGrid->addWidget(arrow, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addWidget(campusCell);
    column->addSpacing(fieldGap);

    // The error box.
    m_errorBox = new QFrame(card);
    m_errorBox->setObjectName(QStringLiteral("loginError"));
    m_errorBox->setStyleSheet(QStringLiteral("QFrame#loginError { background: %1;"
                                             " border: 1px solid %2; border-radius: 8px; }")
                                  .arg(cssColor(Brand::withAlpha(Brand::loginRed, 0.1)),
                                       QColor::fromRgba(Brand::loginRed).name()));
    auto* errorRow = new QHBoxLayout(m_errorBox);
    errorRow->setContentsMargins(12, 12, 12, 12);
    errorRow->setSpacing(8);
    errorRow->addWidget(
        loginIconLabel(Mdi::alertCircle, QColor::fromRgba(Brand::loginRed), 20, m_errorBox), 0,
        Qt::AlignTop);
    m_errorText = plainLabel(QString(), m_errorBox);
    textStyle(m_errorText, 14, 400, QColor::fromRgba(Brand::loginRed));
    errorRow->addWidget(m_errorText, 1);
    column->addWidget(m_errorBox);
    column->addSpacing(16);

    // "INICIAR SESIÓN", with its spinner in the same cell.
    auto* buttonCell = new QWidget(card);
    auto* buttonGrid = new QGridLayout(buttonCell);
    buttonGrid->setContentsMargins(0, 0, 0, 0);
    m_button = new QPushButton(QStringLiteral("INICIAR SESIÓN"), buttonCell);
    m_button->setAccessibleName(QStringLiteral("INICIAR SESIÓN"));
    m_button->setAutoDefault(false);
    m_button->setDefault(false);
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setFixedHeight(50);
    m_button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                       " border-radius: 8px; font-size: 16px; font-weight: 700; }"
                       "QPushButton:disabled { background: %2; }")
            .arg(QColor::fromRgba(Brand::loginGreen).name(),
                 cssColor(Brand::withAlpha(Brand::loginGreen, 0.6))));
    buttonGrid->addWidget(m_button, 0, 0);
    m_buttonSpinner = new Spinner(buttonCell, 20, 2, Qt::white);
    buttonGrid->addWidget(m_buttonSpinner, 0, 0, Qt::AlignCenter);
    connect(m_button, &QPushButton::clicked, this, [this] { _handleLogin(); });
    column->addWidget(buttonCell);
    column->addSpacing(16);

    QLabel* note =
        plainLabel(QStringLiteral("Contacta al administrador si tienes problemas de acceso"), card);
    textStyle(note, 12, 400, QColor::fromRgba(Material::grey600));
    note->setAlignment(Qt::AlignCenter);
    column->addWidget(note);
    return card;
}

void LoginScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, QColor::fromRgba(Brand::loginNavy));
    g.setColorAt(0.5, Brand::withAlpha(Brand::loginNavy, 0.8));
    g.setColorAt(1, Brand::withAlpha(Brand::loginGold, 0.3));
    p.fillRect(rect(), Qt::white);
    p.fillRect(rect(), g);
}

QString LoginScreen::usernameError() const {
    return m_usernameError->isHidden() ? QString() : m_usernameError->text();
}

QString LoginScreen::passwordError() const {
    return m_passwordError->isHidden() ? QString() : m_passwordError->text();
}

bool LoginScreen::validate() {
    const bool userMissing = m_username->text().trimmed().isEmpty();
    // Blanks are a password like any other.
    const bool passwordMissing = m_password->text().isEmpty();
    setLabelText(m_usernameError,
                 userMissing ? QStringLiteral("Por favor ingresa tu usuario") : QString());
    m_usernameError->setVisible(userMissing);
    setLabelText(m_passwordError,
                 passwordMissing ? QStringLiteral("Por favor ingresa tu contraseña") : QString());
    m_passwordError->setVisible(passwordMissing);
    return !userMissing && !passwordMissing;
}

void LoginScreen::rebuild() {
    m_username->setEnabled(!m_isLoading);
    m_password->setEnabled(!m_isLoading);
    m_campus->setEnabled(!m_isLoading);
    m_button->setEnabled(!m_isLoading);
    m_button->setText(m_isLoading ? QString() : QStringLiteral("INICIAR SESIÓN"));
    m_buttonSpinner->setVisible(m_isLoading);
    m_password->setEchoMode(m_obscurePassword ? QLineEdit::Password : QLineEdit::Normal);
    const QColor navy = QColor::fromRgba(Brand::loginNavy);
    m_eye->setIcon(Icons::icon(m_obscurePassword ? Mdi::eyeOff : Mdi::eye, navy, 20));
    const QString eyeName = m_obscurePassword ? QStringLiteral("Mostrar contraseña")
                                             : QStringLiteral("Ocultar contraseña");
    m_eye->setToolTip(eyeName);
    m_eye->setAccessibleName(eyeName);
    m_errorBox->setVisible(m_errorMessage.has_value());
    setLabelText(m_errorText, m_errorMessage.value_or(QString()));
}

QCoro::Task<> LoginScreen::_handleLogin() {
    if (m_isLoading)
        co_return;
    if (!validate())
        co_return;
    QPointer<LoginScreen> self(this);
    m_isLoading = true;
    m_errorMessage.reset();
    rebuild();
    const QString username = m_username->text().trimmed();
    const QString password = m_password->text();
    const QString campus = m_selectedCampus;
    AppDatabase* database = db;
    std::exception_ptr error;
    try {
        const LoginResult result = co_await AuthService::login(username, password, campus);
        if (!stillShown(self))
            co_return;
        if (result.success) {
            SnackHost* host = SnackHost::of(this);
            // The page goes away: its busy flag stays set.
            replaceWithDashboard(this, database);
            // Shown once the dashboard is up: the notice is about the session it starts.
            if (result.mode == QStringLiteral("offline") && host) {
                SnackHost::Request notice;
                notice.text = QStringLiteral(
                    "Modo sin conexión: Los datos se sincronizarán cuando tengas internet");
                notice.background = QColor::fromRgba(Material::orange700);
                notice.foreground = Qt::white;
                notice.icon = Mdi::cloudOff;
                notice.duration = 5s;
                host->present(notice);
            }
            co_return;
        }
        // The sign-in's words, without the names of error types the console keeps.
        m_errorMessage = result.error.isEmpty() ? QStringLiteral("Error desconocido")
                                               : withoutErrorTypes(result.error);
    } catch (...) {
        error = std::current_exception();
    }
    if (!stillShown(self))
        co_return;
    if (error)
        m_errorMessage = QStringLiteral("Error inesperado: ") + describe(error);
    m_isLoading = false;
    rebuild();
}
