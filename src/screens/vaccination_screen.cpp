/*
 * Runs the vaccination page: a nurse creates campaigns, picks one, registers the doses given to a
 * student, reads the campaign's records and exports them as a PDF. State lives in members, and the
 * rebuild methods redraw the widgets from it, so handlers change members first and redraw
 * afterwards. Network, database and dialog work runs in coroutines that hold a QPointer to the
 * page and test it after a wait, because the page may have been left meanwhile. Read counters let
 * a newer load overtake an older reply. Campaigns come from the backend, from a list kept on this
 * computer, or from local creation, and that source decides whether records are requested.
 */
#include "screens/vaccination_screen.h"

#include "data/db.h"
#include "data/offline_manager.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/desktop.h"
#include "screens/vaccination/campaign_list.h"
#include "services/vaccine_registration.h"
#include "ui/flow_layout.h"
#include "ui/icon_title_dialog.h"
#include "ui/app_bar.h"
#include "ui/brand.h"
#include "ui/dialogs.h"
#include "ui/feedback.h"
#include "ui/floating_label.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/spinner.h"
#include "ui/progress_dialog.h"
#include "ui/velmor_widgets.h"
#include "ui/widgets/error_state.h"
#include "ui/widgets/section_card.h"
#include "ui/wheel_guard.h"
#include "utils/clinic_dates.h"
#include "utils/error_text.h"
#include "utils/vaccination_pdf_generator.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
using namespace std::chrono_literals;

// A message that tells the nurse what to do about the campaign records stays long enough to
// be read.
constexpr auto kNoticeDuration = 10s;

// The vaccination area's colour (app bar, create card, selected campaign), and the meanings
// the page gives the others.
constexpr QRgb kPurple = Material::purple700;
constexpr QRgb kGreen = Material::green700;
constexpr QRgb kGrey = Material::grey600;
constexpr QRgb kErrorText = Brand::errorRed;

// The format shown to the user in the form's date buttons and the record table; the dates handed
// to the campaign and registration services do not pass through it.
const QString kDateFormat = QStringLiteral("dd/MM/yyyy");

QString n(qint64 value) {
    return QString::number(value);
}

QPlainTextEdit* multiLine(const QString& label, int lines, QWidget* parent) {
    QPlainTextEdit* edit = textArea(label, parent);
    edit->setToolTip(label);
    edit->setTabChangesFocus(true);
    // The height is fixed from the line count, 22 pixels a line plus 20 for the frame and margins:
    // the two-line fields of this page come to 64 pixels. Longer text scrolls inside the field
    // instead of pushing the form down.
    edit->setFixedHeight(lines * 22 + 20);
    return edit;
}

QLineEdit* hinted(const QString& label, const QString& hint, QWidget* parent) {
    QLineEdit* edit = textField(label, parent, hint);
    edit->setToolTip(label);
    return edit;
}

// A chip marked with a check circle while chosen.
void setChipChosen(QPushButton* button, bool chosen, QRgb tint) {
    const QSignalBlocker quiet(button); // the state shown follows the list, not the reverse
    // With the signals blocked, setChecked does not run the toggled handlers. Those handlers edit
    // the vaccine lists and call the rebuild methods, which come back here, so an unblocked call
    // would edit the list while it is being drawn.
    button->setChecked(chosen);
    button->setIcon(chosen ? Icons::icon(Mdi::checkCircle, QColor::fromRgba(tint), 16) : QIcon());
}

// The accessible name is set apart from the text, and the chosen state goes through setChipChosen,
// so that a chip starts with the same icon and check mark that later redraws give it.
QPushButton* chip(const QString& name, bool chosen, QRgb tint, QWidget* parent) {
    auto* button = new QPushButton(name, parent);
    button->setAccessibleName(name);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    setChipChosen(button, chosen, tint);
    const QColor c = QColor::fromRgba(tint);
    // The three numeric arguments fill %1 to %3 with the tint's components for the translucent
    // checked background; the last call fills %4 and %5 together with the tint's name and the
    // outline colour. Adding a placeholder shifts which argument lands where, since arg() fills
    // the lowest number left.
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid %5; border-radius: 8px; padding: 6px "
                       "10px; background: white; color: #1B1B1F; } QPushButton:checked { "
                       "background: rgba(%1, %2, %3, 40); border-color: %4; }")
            .arg(c.red())
            .arg(c.green())
            .arg(c.blue())
            .arg(c.name(), Brand::hex(Brand::outlineVariant)));
    return button;
}

// A date button of the forms: icon and text at the start of the row, the text taking the rest
// of it (a wrapping label given only its hint would break a short date in two) and wrapping
// only where the window is narrow.
void startAligned(const WrapButton& b) {
    // Walks from the end so that taking an item out does not shift the indexes still to be
    // visited. takeAt hands the item over to the caller, hence the delete.
    for (int i = b.layout->count() - 1; i >= 0; --i)
        if (b.layout->itemAt(i)->spacerItem())
            delete b.layout->takeAt(i);
    // With the spacers gone, the text is the item that stretches; clearing its layout alignment
    // lets it fill the width it is given instead of shrinking to its size hint.
    b.layout->setStretchFactor(b.text, 1);
    b.layout->setAlignment(b.text, Qt::Alignment());
    b.text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// Toggles `box` when the watched label is clicked, as a check box's own text does.
class ClickToggles : public QObject {
public:
    // The filter is a child of the check box it toggles, so it is destroyed with the box and m_box
    // stays valid for as long as the filter lives.
    explicit ClickToggles(QCheckBox* box) : QObject(box), m_box(box) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The toggle happens on release, as with a real check box, and the event is consumed. With
        // the box disabled the event passes on to the label untouched.
        if (event->type() == QEvent::MouseButtonRelease && m_box->isEnabled()) {
            m_box->toggle();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QCheckBox* m_box;
};

// A small spinner at the start of `button`, hidden until the button's work runs.
Spinner* buttonSpinner(QPushButton* button, const QColor& color) {
    // The row is installed on the button itself, so the spinner is laid over the button's face, 16
    // pixels from its left edge. updateButtons removes the button's icon while the spinner shows,
    // so the two do not share that place.
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(16, 0, 0, 0);
    auto* spinner = new Spinner(button, 16, 2, color);
    row->addWidget(spinner, 0, Qt::AlignVCenter);
    row->addStretch(1);
    spinner->hide();
    return spinner;
}

QString recordText(const OJson& record, const char* key, const QString& absent) {
    // The fallback applies when the API finds no text for the key; a text that is present but
    // empty comes back empty, which is why studentName makes a test of its own.
    return VaccinationCampaignApi::text(record, key).value_or(absent);
}

// A record without a student's name, or with an empty one (a registration whose name was not
// typed), shows "N/A" alike.
QString studentName(const OJson& record) {
    const QString name = recordText(record, "nombreEstudiante", QString());
    return name.isEmpty() ? QStringLiteral("N/A") : name;
}

QString recordDate(const OJson& record) {
    const std::optional<QString> text = VaccinationCampaignApi::text(record, "fechaAplicacion");
    if (!text)
        return QStringLiteral("N/A");
    // The two ISO forms are tried in turn. A text neither of them reads is returned as it is, so
    // the table shows what the record holds rather than a blank: "2025-03-04T10:00:00.000" gives
    // "04/03/2025", while "marzo" stays "marzo".
    QDateTime parsed = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(*text, Qt::ISODate);
    return parsed.isValid() ? parsed.toString(kDateFormat) : *text;
}

// The content of `card` (made by SectionCard::inPlace) as a column.
QWidget* inPlaceColumn(SectionCard* card, QVBoxLayout** layout, int spacing = 12) {
    // Returns the widget to use as parent and hands the column back through `layout`. The caller
    // needs both: children are created with their final parent and then placed in the column. The
    // margins are zero because the content sits inside the card.
    QWidget* w = card->content();
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    *layout = l;
    return w;
}

} // namespace

const QStringList& VaccinationScreen::vacunasDisponibles() {
    // Built once, on first use. These strings are more than captions: they key
    // m_campaignChipButtons and go into m_vacunasCampana, from where they are handed to
    // newCampaign, so changing a spelling changes what new campaigns carry.
    static const QStringList list{
        QStringLiteral("Influenza (Gripe)"),       QStringLiteral("COVID-19"),
        QStringLiteral("Hepatitis B"),             QStringLiteral("Tétanos y Difteria (Td)"),
        QStringLiteral("Triple Viral (SRP)"),      QStringLiteral("Hepatitis A"),
        QStringLiteral("Varicela"),                QStringLiteral("VPH (Papiloma Humano)"),
        QStringLiteral("Meningococo"),             QStringLiteral("Neumococo"),
        QStringLiteral("BCG (Tuberculosis)"),      QStringLiteral("Antirrábica")};
    return list;
}

// Builds the app bar and the loading page at once and leaves the cards to buildBody. The page
// shares its database with VaccineRegistration through m_db, and coroutines copy that shared
// pointer, so the database can outlive the page while a read is still running. Both form dates
// start at the current moment of the application's clock.
VaccinationScreen::VaccinationScreen(AppDatabase* homeDb, QWidget* parent)
    : Page(parent), m_homeDb(homeDb),
      m_db(VaccineRegistration::share(std::make_unique<AppDatabase>())),
      m_fechaInicio(Clock::instance().now()), m_fechaAplicacion(Clock::instance().now()) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* bar = new AppBar(this);
    bar->setBackgroundColor(QColor::fromRgba(kPurple));
    bar->setTitle(QStringLiteral("Sistema de Vacunación"));
    bar->addHomeButton(homeDb);
    // updateAppBar hides the parent of the button, which is this holder, so whatever else is put
    // in it disappears together with the button when nothing is pending.
    auto* pendingHolder = new QWidget(bar);
    auto* pendingLayout = new QHBoxLayout(pendingHolder);
    pendingLayout->setContentsMargins(0, 0, 0, 0);
    m_pendingButton = iconButton(Mdi::cloudUpload, QStringLiteral("Sincronizar pendientes"),
                                 Qt::white, 24, pendingHolder);
    pendingLayout->addWidget(m_pendingButton);
    // The badge is a child of the button and belongs to no layout: it is placed by hand below, and
    // updateAppBar has to resize it after each change of its text.
    m_pendingBadge = plainLabel(QString(), m_pendingButton);
    m_pendingBadge->setObjectName(QStringLiteral("pendingBadge"));
    m_pendingBadge->setStyleSheet(
        QStringLiteral("background: %1; color: white; border-radius: 8px; padding: 0 4px;"
                       " font-size: 10px; font-weight: 700;")
            .arg(Brand::hex(Material::red700)));
    m_pendingBadge->setAlignment(Qt::AlignCenter);
    m_pendingBadge->setWordWrap(false);
    m_pendingBadge->move(22, 2);
    bar->addActionWidget(pendingHolder);
    // The coroutine is started and its task dropped; it goes on by itself from the event loop. The
    // other handlers of this page that start work do the same, so failures have to be reported
    // inside the coroutine.
    connect(m_pendingButton, &QToolButton::clicked, this, [this] { sincronizarPendientes(); });
    QToolButton* reload =
        iconButton(Mdi::refresh, QStringLiteral("Recargar"), Qt::white, 24, bar);
    connect(reload, &QToolButton::clicked, this, [this] { cargarCampanas(); });
    bar->addActionWidget(reload);
    page->addWidget(bar);

    // The position in the stack matters: the loading page goes in first, as index 0, and buildBody
    // adds the scrolling cards as index 1. rebuild switches between them by number.
    m_stack = new QStackedWidget(this);
    auto* loading = new QWidget(m_stack);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new Spinner(loading), 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    m_stack->addWidget(loading);
    page->addWidget(m_stack, 1);

    updateAppBar();
    // The body waits for the page's parent (see event()), unless it has one already.
    if (parentWidget())
        buildBody();
    // Started from the event loop, once whoever created the page has pushed it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            buildBody(); // a page never pushed builds it where it is
            // The load redraws the page before its first wait, so the widgets made by buildBody
            // must exist by now. Calling it earlier would reach null pointers.
            cargarCampanas();
            // Runs beside the campaign load. Whichever of the two finishes later has both the
            // doses and the server's list at hand, and its call to checkGoneCampaigns can then
            // compare them.
            sincronizarPendientes();
        },
        Qt::QueuedConnection);
}

VaccinationScreen::~VaccinationScreen() = default;

bool VaccinationScreen::event(QEvent* event) {
    // ParentChange arrives once the new parent is set, so the cards are built under their final
    // ancestors. A later change of parent finds m_body set and builds nothing.
    if (event->type() == QEvent::ParentChange && parentWidget())
        buildBody();
    return Page::event(event);
}

// The cards, built in place, every container before what it holds, and once the page is under
// the navigator: a finished subtree moved under another parent (the scroll area, a card, the
// navigator taking the page) has every widget in it polished again under the application's
// style sheet, which took longer than building them.
void VaccinationScreen::buildBody() {
    // There are three ways in, the constructor, the event handler and the queued start, and the
    // first to arrive does the work. A second run would add another set of cards and redirect the
    // member pointers to it.
    if (m_body)
        return;
    QScrollArea* scroll = scrollArea(m_stack, nullptr);
    auto* body = new QWidget(scroll->viewport());
    m_body = body;
    scroll->setWidget(body);
    auto* cards = new QVBoxLayout(body);
    cards->setContentsMargins(16, 16, 16, 16);
    cards->setSpacing(16);
    buildCreateCard(cards);

    QVBoxLayout* listLayout = nullptr;
    SectionCard* listCard =
        SectionCard::inPlace(Mdi::formatListBulleted, QStringLiteral("Campañas Disponibles"), body);
    QWidget* list = inPlaceColumn(listCard, &listLayout, 8);
    cards->addWidget(listCard);
    // Holds what surrounds the list: notices of campaigns that have gone, a load error, or the
    // text for an empty list. rebuildCampaignList empties it at each redraw, while the list view
    // stays outside it and keeps its rows and scroll position.
    m_campaignNotes = new QVBoxLayout;
    m_campaignNotes->setContentsMargins(0, 0, 0, 0);
    m_campaignNotes->setSpacing(8);
    listLayout->addLayout(m_campaignNotes);
    m_campaignListView = new CampaignList(list);
    listLayout->addWidget(m_campaignListView);
    connect(m_campaignListView, &CampaignList::chosen, this,
            [this](const CampaignSelection& chosen) { select(chosen); });
    buildRegistrationCard(cards);

    QVBoxLayout* recordsLayout = nullptr;
    SectionCard* recordsCard =
        SectionCard::inPlace(Mdi::viewList, QStringLiteral("Registros de Vacunación"), body);
    m_recordsCard = recordsCard;
    QWidget* records = inPlaceColumn(recordsCard, &recordsLayout);
    cards->addWidget(recordsCard);
    m_recordsChip = textLabel(QString(), 12, 600, QColor::fromRgba(kGreen), records);
    // Added to the sheet the label already has instead of replacing it, so the size, weight and
    // colour given to textLabel are kept.
    m_recordsChip->setStyleSheet(m_recordsChip->styleSheet() +
                                 QStringLiteral(" background: %1; border-radius: 10px; "
                                                "padding: 2px 8px;")
                                     .arg(Brand::hex(Material::green50)));
    recordsLayout->addWidget(m_recordsChip, 0, Qt::AlignRight);
    // A layout of its own for the part that rebuildRecords throws away and makes again. The count
    // chip above it is a lasting widget whose text is updated.
    auto* recordsBody = new QVBoxLayout;
    recordsLayout->addLayout(recordsBody);
    m_recordsBody = recordsBody;
    // Takes up the spare height of a tall window, so the cards keep their natural height at the
    // top.
    cards->addStretch(1);

    // Becomes index 1 of the stack, after the loading page.
    m_stack->addWidget(scroll);

    // Comes last because rebuild writes to the widgets of all four cards; run any earlier it would
    // meet members that are not set yet.
    rebuild();
}

std::optional<QString> VaccinationScreen::selectedId() const {
    return m_seleccion ? std::optional<QString>(m_seleccion->id) : std::nullopt;
}

// --- Building -----------------------------------------------------------------------------------

void VaccinationScreen::buildCreateCard(QVBoxLayout* cards) {
    QVBoxLayout* form = nullptr;
    SectionCard* card = SectionCard::inPlace(Mdi::bullhorn, QStringLiteral("Crear Nueva Campaña"),
                                             cards->parentWidget());
    QWidget* content = inPlaceColumn(card, &form);
    cards->addWidget(card);

    m_nombreCampanaEdit = hinted(QStringLiteral("Nombre de la Campaña"),
                                 QStringLiteral("Ej: Campaña Influenza Otoño 2025"), content);
    form->addWidget(m_nombreCampanaEdit);
    m_nombreError = textLabel(QString(), 12, 400, QColor::fromRgba(kErrorText), content);
    m_nombreError->setObjectName(QStringLiteral("fieldError"));
    // Shown by crearCampana with "Requerido" when the trimmed name is empty. It is hidden here, so
    // a form that has just been opened does not start with an error.
    m_nombreError->hide();
    clearErrorWhenFilled(m_nombreCampanaEdit, m_nombreError);
    form->addWidget(m_nombreError);
    m_descripcionEdit = multiLine(QStringLiteral("Descripción (opcional)"), 2, content);
    FloatingLabel::of(m_descripcionEdit)->setHint(QStringLiteral("Breve descripción de la campaña"));
    form->addWidget(m_descripcionEdit);

    QVBoxLayout* vaccines = nullptr;
    SectionCard* vaccinesCard =
        SectionCard::inPlace(Mdi::needle, QStringLiteral("Vacunas de la Campaña"), content);
    QWidget* vaccinesBox = inPlaceColumn(vaccinesCard, &vaccines, 8);
    form->addWidget(vaccinesCard);
    vaccines->addWidget(
        plainLabel(QStringLiteral("Selecciona una o más vacunas:"), vaccinesBox));
    m_campaignChips = new QWidget(vaccinesBox);
    auto* chipFlow = new FlowLayout(m_campaignChips);
    for (const QString& name : vacunasDisponibles()) {
        QPushButton* c = chip(name, false, kPurple, m_campaignChips);
        // Toggled, not clicked: assistive tools toggle a checkable button without a click.
        connect(c, &QPushButton::toggled, this, [this, name](bool chosen) {
            // Removing before appending keeps a name at most once in the list, even if the same
            // state is reported twice. The list follows the order of choosing: ticking A and B,
            // then unticking and ticking A again, leaves B, A.
            m_vacunasCampana.removeAll(name);
            if (chosen)
                m_vacunasCampana.append(name);
            // Redraws the chips from the list. It does not come back into this handler, since
            // setChipChosen blocks the signals of the button.
            rebuildCampaignChips();
        });
        chipFlow->addWidget(c);
        // Lets a redraw reach each button by its vaccine's name. A custom vaccine has no button
        // here and shows up in the count alone: two ticked chips and one custom name read "3
        // vacuna(s) seleccionada(s)".
        m_campaignChipButtons.insert(name, c);
    }
    vaccines->addWidget(m_campaignChips);
    m_campaignCount = plainLabel(QString(), vaccinesBox);
    vaccines->addWidget(m_campaignCount);
    vaccines->addWidget(divider(vaccinesBox));
    // The box and its question in a row of their own, the question wrapping in a narrow window
    // (a check box's own text never wraps) and toggling the box when clicked.
    const QString personalizada = QStringLiteral("¿Agregar vacuna personalizada?");
    auto* personalizadaLine = new QHBoxLayout;
    personalizadaLine->setSpacing(8);
    m_personalizadaCheck = new QCheckBox(vaccinesBox);
    m_personalizadaCheck->setAccessibleName(personalizada);
    personalizadaLine->addWidget(m_personalizadaCheck, 0, Qt::AlignTop);
    QLabel* personalizadaText = plainLabel(personalizada, vaccinesBox);
    personalizadaText->setBuddy(m_personalizadaCheck);
    personalizadaText->installEventFilter(new ClickToggles(m_personalizadaCheck));
    personalizadaLine->addWidget(personalizadaText, 1);
    vaccines->addLayout(personalizadaLine);
    vaccines->addWidget(textLabel(QStringLiteral("Si la vacuna no está en la lista"), 12, 400,
                                  QColor::fromRgba(kGrey), vaccinesBox));
    // The row's visibility follows m_agregarPersonalizada in two places: the box's handler below,
    // and rebuild, which also gives the row its first state.
    m_personalizadaRow = new QWidget(vaccinesBox);
    auto* customRow = new QHBoxLayout(m_personalizadaRow);
    customRow->setContentsMargins(0, 0, 0, 0);
    m_vacunaPersonalizadaEdit = hinted(QStringLiteral("Nombre de la vacuna"),
                                       QStringLiteral("Ej: Vacuna Meningocócica B"),
                                       m_personalizadaRow);
    customRow->addWidget(m_vacunaPersonalizadaEdit, 1);
    QPushButton* add = pushButton(QStringLiteral("Agregar"), ButtonKind::Outlined, Mdi::plus,
                                  m_personalizadaRow);
    customRow->addWidget(add);
    vaccines->addWidget(m_personalizadaRow);
    connect(m_personalizadaCheck, &QCheckBox::toggled, this, [this](bool on) {
        // Kept in a member so that a full redraw gives the row the same visibility. Unticking the
        // box hides the field but leaves the custom vaccines already added in the campaign.
        m_agregarPersonalizada = on;
        m_personalizadaRow->setVisible(on);
    });
    connect(add, &QPushButton::clicked, this, [this] { agregarPersonalizada(); });

    // The date wraps under its label rather than widen a narrow window.
    const WrapButton inicio =
        wrapButton(QString(), ButtonKind::Text, Mdi::calendar, Brand::color(Brand::navy), content);
    startAligned(inicio);
    m_fechaInicioButton = inicio.button;
    m_fechaInicioText = inicio.text;
    // One coroutine serves both date buttons; true stands for the campaign's start date and false
    // for the date of application.
    connect(m_fechaInicioButton, &QPushButton::clicked, this, [this] { pickDate(true); });
    form->addWidget(m_fechaInicioButton);

    // Side by side, or stacked where the window is too narrow for both texts.
    auto* buttons = new RowOrColumn(nullptr, 8);
    m_limpiarButton = pushButton(QStringLiteral("Limpiar"), ButtonKind::Outlined, Mdi::broom,
                                 content);
    m_limpiarButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; }").arg(Brand::hex(Material::orange700)));
    m_crearButton = pushButton(QStringLiteral("Crear Campaña"), ButtonKind::Raised, Mdi::plus,
                               content);
    m_crearButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; } "
                       "QPushButton:disabled { background: #C7A4D6; color: white; }")
            .arg(Brand::hex(kPurple)));
    m_crearSpinner = buttonSpinner(m_crearButton, Qt::white);
    // Remembered because updateButtons replaces the icon with an empty one while the campaign is
    // being created and has to put it back afterwards.
    m_crearIcon = m_crearButton->icon();
    // The stretch factors share the row one to two: with 300 pixels to divide, "Limpiar" gets
    // about 100 and "Crear Campaña" about 200.
    buttons->addWidget(m_limpiarButton, 1);
    buttons->addWidget(m_crearButton, 2);
    form->addLayout(buttons);
    connect(m_limpiarButton, &QPushButton::clicked, this, [this] { clearCampaignForm(); });
    connect(m_crearButton, &QPushButton::clicked, this, [this] { crearCampana(); });
}

// Builds the fixed part of the registration form once. What depends on the selected campaign, its
// name line and its vaccine chips, is filled in by rebuildRegistration, which also hides the whole
// card while nothing is selected.
void VaccinationScreen::buildRegistrationCard(QVBoxLayout* cards) {
    QVBoxLayout* form = nullptr;
    auto* card = SectionCard::inPlace(
        Mdi::hospital, QStringLiteral("Registrar Aplicación de Vacuna"), cards->parentWidget());
    m_registrationCard = card;
    QWidget* content = inPlaceColumn(card, &form);
    cards->addWidget(card);
    m_registrationCampaign = textLabel(QString(), 14, 400, QColor::fromRgba(kGrey), content);
    QFont italic = m_registrationCampaign->font();
    italic.setItalic(true);
    m_registrationCampaign->setFont(italic);
    form->addWidget(m_registrationCampaign);

    m_matriculaEdit = hinted(QStringLiteral("Matrícula del Estudiante"),
                             QStringLiteral("Ej: 202012345"), content);
    // A hint for on-screen keyboards, which then offer digits. It validates nothing: a hardware
    // keyboard can still enter letters.
    m_matriculaEdit->setInputMethodHints(Qt::ImhDigitsOnly);
    form->addWidget(m_matriculaEdit);
    m_nombreEstudianteEdit =
        hinted(QStringLiteral("Nombre del Estudiante (opcional)"), QString(), content);
    form->addWidget(m_nombreEstudianteEdit);

    // An empty place for the chips of the selected campaign; rebuildRegistration clears and
    // refills it when the vaccines on offer change.
    m_appliedBox = new QWidget(content);
    // Constructing the layout with a widget installs it there, so the pointer need not be kept:
    // later code fetches it through layout().
    new QVBoxLayout(m_appliedBox);
    m_appliedBox->layout()->setContentsMargins(0, 0, 0, 0);
    form->addWidget(m_appliedBox);

    auto* pair = new QHBoxLayout;
    m_dosisBox = new QComboBox(content);
    takeWheelOnlyWhenFocused(m_dosisBox);
    m_dosisBox->setAccessibleName(QStringLiteral("Número de Dosis"));
    m_dosisBox->setToolTip(QStringLiteral("Número de Dosis"));
    labelField(m_dosisBox, QStringLiteral("Número de Dosis"));
    for (int dose = 1; dose <= 4; ++dose)
        m_dosisBox->addItem(QStringLiteral("Dosis ") + n(dose), dose);
    // The dose is read from the item's data and not from its position: index 2, "Dosis 3", gives
    // 3. The handler follows changes alone, so m_dosis needs a starting value that agrees with the
    // first item.
    connect(m_dosisBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_dosis = m_dosisBox->itemData(index).toInt(); });
    pair->addWidget(m_dosisBox, 1);
    m_loteEdit = hinted(QStringLiteral("Lote (opcional)"), QString(), content);
    pair->addWidget(m_loteEdit, 1);
    form->addLayout(pair);
    m_aplicadoPorEdit = hinted(QStringLiteral("Aplicado por (opcional)"),
                               QStringLiteral("Nombre del personal médico"), content);
    form->addWidget(m_aplicadoPorEdit);
    const WrapButton aplicacion =
        wrapButton(QString(), ButtonKind::Text, Mdi::calendar, Brand::color(Brand::navy), content);
    startAligned(aplicacion);
    m_fechaAplicacionButton = aplicacion.button;
    m_fechaAplicacionText = aplicacion.text;
    connect(m_fechaAplicacionButton, &QPushButton::clicked, this, [this] { pickDate(false); });
    form->addWidget(m_fechaAplicacionButton);
    m_observacionesEdit = multiLine(QStringLiteral("Observaciones (opcional)"), 2, content);
    form->addWidget(m_observacionesEdit);
    m_registrarButton = pushButton(QStringLiteral("Registrar Vacunación"), ButtonKind::Raised,
                                   Mdi::contentSave, content);
    m_registrarButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; } "
                       "QPushButton:disabled { background: #D9A0A2; color: white; }")
            .arg(Brand::hex(Brand::red)));
    m_registrarSpinner = buttonSpinner(m_registrarButton, Qt::white);
    // Saved for updateButtons, which takes the icon away while a visit is being stored and
    // restores it from here.
    m_registrarIcon = m_registrarButton->icon();
    connect(m_registrarButton, &QPushButton::clicked, this, [this] { registrarVacunacion(); });
    form->addWidget(m_registrarButton);
}

// Brings the whole page in line with the members. It may be called at any moment once buildBody
// has run, and repeated calls are harmless, because the parts compare with what they last drew or
// replace their contents. It starts no load of campaigns or records; the count of pending doses is
// the one read it sets off.
void VaccinationScreen::rebuild() {
    // Index 0 is the spinner and index 1 the cards. The cards are still updated below while they
    // are hidden, so they are current when the spinner goes.
    m_stack->setCurrentIndex(m_cargandoCampanas ? 0 : 1);
    rebuildCampaignChips();
    rebuildCampaignList();
    rebuildRegistration();
    rebuildRecords();
    m_personalizadaRow->setVisible(m_agregarPersonalizada);
    const QString inicio =
        QStringLiteral("Fecha de Inicio: ") + m_fechaInicio.toString(kDateFormat);
    setLabelText(m_fechaInicioText, inicio);
    m_fechaInicioButton->setAccessibleName(inicio);
    const QString aplicacion =
        QStringLiteral("Fecha de Aplicación: ") + m_fechaAplicacion.toString(kDateFormat);
    setLabelText(m_fechaAplicacionText, aplicacion);
    m_fechaAplicacionButton->setAccessibleName(aplicacion);
    updateButtons();
    // The badge reads the queue again at every redraw: another upload (the application-wide
    // synchronisation) may have emptied it meanwhile.
    refreshPendingCount();
}

void VaccinationScreen::rebuildCampaignChips() {
    // Each button takes its state from the list, so a custom name that matches a listed vaccine
    // ticks that chip as well.
    for (auto it = m_campaignChipButtons.cbegin(); it != m_campaignChipButtons.cend(); ++it)
        setChipChosen(it.value(), m_vacunasCampana.contains(it.key()), kPurple);
    if (m_vacunasCampana.isEmpty()) {
        setLabelText(m_campaignCount, QStringLiteral("Selecciona al menos una vacuna"));
        styleText(m_campaignCount, 13, 400, QColor::fromRgba(kErrorText));
    } else {
        setLabelText(m_campaignCount,
                     n(m_vacunasCampana.size()) + QStringLiteral(" vacuna(s) seleccionada(s)"));
        styleText(m_campaignCount, 13, 700, QColor(0, 0, 0, 222));
    }
}

void VaccinationScreen::rebuildCampaignList() {
    // The notes are rebuilt from the members at each redraw, so a notice or an error vanishes once
    // its member is cleared, with no separate step to remove it.
    clearLayout(m_campaignNotes);
    QWidget* owner = m_campaignListView->parentWidget();
    for (const QString& notice : std::as_const(m_campanasDesaparecidas)) {
        QLabel* gone = textLabel(notice, 13, 400, QColor::fromRgba(Material::orange700), owner);
        gone->setAccessibleName(notice);
        m_campaignNotes->addWidget(gone);
    }
    if (m_campanasError) {
        // A failed load is not an empty list: no "Crea tu primera campaña" then.
        QString detail;
        // The order of the cases matters. A kept list is also non-empty, so it has to be
        // recognised first by its reading time; what remains is a load that left nothing, or one
        // that failed while an earlier list is still on screen.
        if (m_campanasLeidas) {
            detail = QStringLiteral("Se muestran las campañas guardadas en este equipo ") +
                     keptMark() +
                     QStringLiteral(": las dosis que registres quedan pendientes y se envían "
                                    "cuando haya conexión.");
            // Said when this computer holds fewer campaigns than were read: with 500 kept out of
            // 1200, the text names both numbers. Otherwise the nurse could take a campaign missing
            // from the list for one that does not exist.
            if (m_campanasGuardadasTotal > m_campanas.size())
                detail += QStringLiteral(" Este equipo guarda %1 de las %2 campañas leídas "
                                         "(las activas primero).")
                              .arg(m_campanas.size())
                              .arg(m_campanasGuardadasTotal);
        } else if (m_campanas.isEmpty()) {
            detail = QStringLiteral("Las campañas no se pudieron cargar.");
        } else {
            detail = QStringLiteral("Se muestran las campañas de la carga anterior.");
        }
        auto* state = new ErrorState(*m_campanasError, detail, owner);
        connect(state, &ErrorState::retry, this, [this] { cargarCampanas(); });
        m_campaignNotes->addWidget(state);
    }
    // The rows are measured again only for another list.
    if (m_campanasMostradas != m_campanasVersion) {
        // The list is handed over when its version differs from the one last shown. The places
        // that assign m_campanas therefore also raise m_campanasVersion; a change without that
        // step would leave the old rows on screen.
        m_campaignListView->setCampaigns(m_campanas);
        m_campanasMostradas = m_campanasVersion;
    }
    // Follows setCampaigns, so the id is looked for among the new rows and not among those just
    // replaced. It also runs when the rows stay, since the selection may have changed alone.
    m_campaignListView->setSelectedId(selectedId());
    m_campaignListView->setVisible(!m_campanas.isEmpty());
    // The invitation to create a first campaign belongs to a list known to be empty; with an error
    // present, the error note above has already explained the missing rows.
    if (!m_campanas.isEmpty() || m_campanasError)
        return;
    auto* empty = new QFrame(owner);
    auto* col = new QVBoxLayout(empty);
    auto* icon = new QLabel(empty);
    icon->setPixmap(Icons::pixmap(Mdi::needle, QColor::fromRgba(kGrey), 48));
    col->addWidget(icon, 0, Qt::AlignCenter);
    QLabel* none = textLabel(QStringLiteral("No hay campañas registradas"), 16, 600,
                             QColor(0, 0, 0, 222), empty);
    none->setAlignment(Qt::AlignCenter);
    col->addWidget(none);
    QLabel* hint =
        textLabel(QStringLiteral("Crea tu primera campaña de vacunación en la sección de arriba"),
                  13, 400, QColor::fromRgba(kGrey), empty);
    hint->setAlignment(Qt::AlignCenter);
    col->addWidget(hint);
    m_campaignNotes->addWidget(empty);
}

void VaccinationScreen::rebuildRegistration() {
    m_registrationCard->setVisible(m_seleccion.has_value());
    if (!m_seleccion)
        return;
    // The line is put together from up to three parts: the name, a remark for a campaign made on
    // this computer that the server lacks, and the reading time when the list is a kept one. The
    // last two can appear together.
    setLabelText(m_registrationCampaign,
                 QStringLiteral("Campaña: ") + m_seleccion->nombre.value_or(QString()) +
                     (m_campanasLocales.contains(m_seleccion->id)
                          ? QStringLiteral(" (solo en este equipo: el servidor no la tiene)")
                          : QString()) +
                     (m_campanasLeidas ? QLatin1Char(' ') + keptMark() : QString()));
    // The selection can outlive its row: a reload may bring a list without that campaign. The
    // lookup then gives null, no vaccines are offered, and the card says that the campaign has
    // none assigned.
    const CampanaData* campaign = VaccinationCampaignApi::find(m_campanas, m_seleccion->id);
    const QStringList offered =
        campaign ? VaccinationCampaignApi::vaccinesOf(*campaign) : QStringList();
    // The chips are made again only for another choice of vaccines, so that ticking one keeps
    // the keyboard focus where it is.
    if (!m_appliedOffered || *m_appliedOffered != offered) {
        // Remembered before anything is built, so that a later redraw with the same vaccines skips
        // this block, the empty case included.
        m_appliedOffered = offered;
        // The pointers are dropped before the layout is cleared, because the chips and the count
        // label they refer to go away with it.
        m_appliedChips.clear();
        m_appliedCount = nullptr;
        QLayout* box = m_appliedBox->layout();
        clearLayout(box);
        if (offered.isEmpty()) {
            box->addWidget(plainLabel(QStringLiteral("Esta campaña no tiene vacunas asignadas"),
                                      m_appliedBox));
            // m_appliedCount stays null here. Later redraws with the same empty offer skip the
            // block and stop at the test for that pointer below.
            return;
        }
        QVBoxLayout* inner = nullptr;
        auto* card = SectionCard::inPlace(
            Mdi::needle, QStringLiteral("Vacunas Aplicadas al Estudiante"), m_appliedBox);
        QWidget* content = inPlaceColumn(card, &inner, 8);
        inner->addWidget(plainLabel(
            QStringLiteral("Selecciona todas las vacunas aplicadas en esta visita:"), content));
        auto* chips = new QWidget(content);
        auto* flow = new FlowLayout(chips);
        for (const QString& name : offered) {
            QPushButton* c = chip(name, false, kGreen, chips);
            connect(c, &QPushButton::toggled, this, [this, name](bool chosen) {
                // The same remove-then-append as for the campaign's chips: a vaccine is listed at
                // most once, in the order of ticking.
                m_vacunasAplicadas.removeAll(name);
                if (chosen)
                    m_vacunasAplicadas.append(name);
                // Redrawing from inside a chip's own signal works because the offer has not
                // changed: the block that clears the box is skipped, and the chip that is sending
                // the signal survives.
                rebuildRegistration();
            });
            flow->addWidget(c);
            m_appliedChips.append({name, c});
        }
        inner->addWidget(chips);
        m_appliedCount = plainLabel(QString(), content);
        inner->addWidget(m_appliedCount);
        box->addWidget(card);
    }
    // A null label means the campaign offers no vaccines, so there are no chips or count to bring
    // up to date.
    if (!m_appliedCount)
        return;
    for (const auto& [name, button] : std::as_const(m_appliedChips))
        setChipChosen(button, m_vacunasAplicadas.contains(name), kGreen);
    if (m_vacunasAplicadas.isEmpty()) {
        setLabelText(m_appliedCount, QStringLiteral("Selecciona al menos una vacuna aplicada"));
        styleText(m_appliedCount, 13, 400, QColor::fromRgba(kErrorText));
    } else {
        setLabelText(m_appliedCount, n(m_vacunasAplicadas.size()) +
                                         QStringLiteral(" vacuna(s) seleccionada(s)"));
        styleText(m_appliedCount, 13, 700, QColor::fromRgba(kGreen));
    }
}

void VaccinationScreen::rebuildRecords() {
    // The card is hidden without a selection, and its contents are removed before the early
    // return, so a later selection does not briefly show the previous table.
    m_recordsCard->setVisible(m_seleccion.has_value());
    clearLayout(m_recordsBody);
    if (!m_seleccion)
        return;
    QWidget* owner = m_recordsCard;
    // Empty when the table holds what the server returned. A text means the rows are just those
    // registered on this computer, and it changes the chip, the note above the table and the
    // report.
    const std::optional<QString> partial = partialRecordsNotice();
    m_recordsChip->setVisible(!m_registros.isEmpty());
    // Three records that did not come from the server read "3 registros en este equipo"; a single
    // one uses the singular form.
    setLabelText(m_recordsChip,
                 n(m_registros.size()) +
                     (m_registros.size() == 1 ? QStringLiteral(" registro")
                                              : QStringLiteral(" registros")) +
                     (partial ? QStringLiteral(" en este equipo") : QString()));
    if (m_registros.isEmpty()) {
        // In these two states an empty list is a fact: the server was read, or the campaign lives
        // on this computer alone. The branches after it deal with lists that are empty because
        // nothing has been read.
        if (m_registrosLeidos == RecordsRead::Read ||
            m_registrosLeidos == RecordsRead::LocalOnly) {
            m_recordsBody->addWidget(
                plainLabel(QStringLiteral("No hay registros en esta campaña"), owner));
        } else if (m_registrosLeidos == RecordsRead::Reading) {
            m_recordsBody->addWidget(
                plainLabel(QStringLiteral("Cargando los registros de la campaña..."), owner));
        } else if (m_campanasLeidas) {
            // The records of a kept campaign were not read: none of them is known to be
            // missing.
            m_recordsBody->addWidget(plainLabel(
                QStringLiteral("Los registros de la campaña no se pudieron cargar sin conexión: "
                               "pulsa «Recargar» cuando el servidor responda."),
                owner));
        } else {
            // A read that failed is not an empty campaign.
            auto* state = new ErrorState(m_registrosFalta,
                                         QStringLiteral("Los registros de la campaña no se "
                                                        "pudieron cargar."),
                                         owner);
            // The id is copied into the handler, so a retry asks for the campaign whose read
            // failed. cargarRegistrosCampana drops the reply if another one is selected by then.
            const QString id = m_seleccion->id;
            connect(state, &ErrorState::retry, this, [this, id] { cargarRegistrosCampana(id); });
            m_recordsBody->addWidget(state);
        }
        // An empty list gets neither a table nor a report button.
        return;
    }
    if (partial) {
        // What the table and its report count is not the campaign's whole.
        QLabel* note = textLabel(*partial, 13, 600, QColor::fromRgba(Material::orange900), owner);
        note->setAccessibleName(*partial);
        m_recordsBody->addWidget(note);
    }
    // The table is made anew at each redraw from m_registros, one row per record. It is read-only
    // and holds no state worth keeping.
    auto* table = new QTableWidget(int(m_registros.size()), 5, owner);
    table->setAccessibleName(QStringLiteral("Registros de Vacunación"));
    table->setHorizontalHeaderLabels({QStringLiteral("Matrícula"), QStringLiteral("Estudiante"),
                                      QStringLiteral("Vacuna"), QStringLiteral("Dosis"),
                                      QStringLiteral("Fecha")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    // The table is made as tall as its rows further down, so the page does the vertical scrolling.
    // A bar of its own would take width for nothing.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < m_registros.size(); ++row) {
        const OJson& r = m_registros[row];
        // The order of the cells has to match the five headings above. A record without a dose
        // counts as the first one and shows "1".
        const QStringList cells{recordText(r, "matricula", QString()),
                                studentName(r),
                                recordText(r, "vacuna", QString()),
                                recordText(r, "dosis", QStringLiteral("1")), recordDate(r)};
        for (int c = 0; c < cells.size(); ++c)
            table->setItem(row, c, new QTableWidgetItem(cells[c]));
    }
    // Must come before the heights are added up, since it sets the row heights that the sum reads.
    table->resizeRowsToContents();
    int height = table->horizontalHeader()->sizeHint().height() + 4;
    for (int row = 0; row < table->rowCount(); ++row)
        height += table->rowHeight(row);
    // The horizontal bar's height is included even when the bar is not shown, so it cannot cover
    // the last row. A header of 24, three rows of 30 and a bar of 14 give 24 + 4 + 90 + 14 = 132
    // pixels.
    table->setFixedHeight(height + table->horizontalScrollBar()->sizeHint().height());
    m_recordsBody->addWidget(table);
    QPushButton* report = pushButton(QStringLiteral("Descargar Reporte PDF"), ButtonKind::Outlined,
                                     Mdi::filePdfBox, owner);
    report->setStyleSheet(QStringLiteral("QPushButton { color: %1; border-color: %1; }")
                              .arg(Brand::hex(kGreen)));
    connect(report, &QPushButton::clicked, this, [this] { generarPDF(); });
    m_recordsBody->addWidget(report, 0, Qt::AlignLeft);
}

// --- Report -------------------------------------------------------------------------------------

QCoro::Task<> VaccinationScreen::generarPDF() {
    // The report button exists only beside a filled table, but the selection and the records can
    // change on their own, so the method tests both before it reads them.
    if (!m_seleccion || m_registros.isEmpty()) {
        mostrarError(QStringLiteral("No hay registros para generar el reporte"));
        co_return;
    }
    // After a co_await the page may have been destroyed, and `this` with it. The QPointer turns
    // null in that case, and the code after the wait goes through it.
    QPointer<VaccinationScreen> self(this);
    QPointer<ProgressDialog> progress =
        ProgressDialog::showOver(this, QStringLiteral("Generando PDF..."));
    const CampanaData* found = VaccinationCampaignApi::find(m_campanas, m_seleccion->id);
    const CampanaData campaign =
        found ? *found : CampanaData{{"nombre", "Campaña"}, {"vacuna", "Vacuna"}};
    const QString name = VaccinationCampaignApi::text(campaign, "nombre")
                             .value_or(QStringLiteral("Campaña de Vacunación"));
    const std::optional<QString> description = VaccinationCampaignApi::text(campaign, "descripcion");
    std::optional<QDateTime> start;
    // A start date that is missing or unreadable leaves `start` empty, and the report is generated
    // without one instead of being refused.
    if (const std::optional<QString> text = VaccinationCampaignApi::text(campaign, "fechaInicio")) {
        const QDateTime parsed = QDateTime::fromString(*text, Qt::ISODateWithMs);
        if (parsed.isValid())
            start = parsed;
    }
    const QString vaccines =
        VaccinationCampaignApi::vaccineLine(campaign).value_or(QStringLiteral("Vacuna"));
    QString path;
    QString failure;
    try {
        path = co_await VaccinationPdfGenerator::generateCampaignReport(
            name, description, m_registros, start, vaccines, partialRecordsNotice());
    } catch (...) {
        // The exception is turned into text here and shown further down, so success and failure
        // both pass through the closing of the progress dialog.
        failure = userErrorText(std::current_exception());
    }
    // Closed before the test that may end the coroutine, so the dialog does not linger when the
    // page is no longer shown.
    if (progress)
        progress->dismiss();
    if (!stillShown(self))
        co_return;
    if (!failure.isEmpty()) {
        self->mostrarError(QStringLiteral("Error al generar PDF: ") + failure);
        co_return;
    }
    self->showReportDialog(path);
}

// Takes the path by value: the coroutine keeps its own copy across the waits, whereas a reference
// could outlive the caller's string.
QCoro::Task<> VaccinationScreen::showReportDialog(QString path) {
    // Accepted is 1 and Rejected 0 in Qt, so this is 2: an answer that can be told apart both from
    // "Cerrar" and from closing the window.
    constexpr int kOpenFolder = QDialog::Accepted + 1;
    QPointer<IconTitleDialog> dialog = new IconTitleDialog(
        this, QStringLiteral("PDF Generado"), Mdi::checkCircle, QColor::fromRgba(kGreen));
    dialog->addText(QStringLiteral("El reporte PDF ha sido generado exitosamente."));
    dialog->addText(QStringLiteral("Ubicación:\n") + path, QColor::fromRgba(kGrey));
    dialog->addButton(QStringLiteral("Cerrar"), QDialog::Accepted);
    QPushButton* open = dialog->addButton(QStringLiteral("Abrir carpeta"), kOpenFolder);
    open->setIcon(Icons::icon(Mdi::folderOutline, QColor::fromRgba(kPurple), 18));
    const int answer = co_await awaitDialog(dialog);
    if (dialog)
        dialog->deleteLater();
    // Handed to the desktop's file manager, which runs on its own: the window never waits
    // for it. Where none answers, the user is told where the report is, to find it by hand.
    if (answer != kOpenFolder)
        co_return;
    QPointer<VaccinationScreen> self(this);
    const QString folder = QFileInfo(path).absolutePath();
    // The second dialog is for a folder that did not open while the page is still shown. The
    // operands are evaluated from left to right, so the folder is tried first and the page tested
    // after that.
    if (Desktop::instance().openPath(folder) || !stillShown(self))
        co_return;
    QPointer<IconTitleDialog> where = new IconTitleDialog(
        this, QStringLiteral("No se pudo abrir la carpeta"), Mdi::folderOutline,
        QColor::fromRgba(kPurple));
    where->addText(QStringLiteral("Ningún explorador de archivos abrió la carpeta. El reporte "
                                  "está guardado en:"));
    where->addText(QDir::toNativeSeparators(path), QColor::fromRgba(kGrey));
    where->addButton(QStringLiteral("Entendido"), QDialog::Accepted);
    co_await awaitDialog(where);
    if (where)
        where->deleteLater();
}

void VaccinationScreen::updateAppBar() {
    // The target is the holder in the app bar and not the button alone, so no gap is left there
    // when the count is zero.
    m_pendingButton->parentWidget()->setVisible(m_pendientes > 0);
    setLabelText(m_pendingBadge, n(m_pendientes));
    // The badge has no layout to resize it: going from "9" to "10" would otherwise cut off the
    // second digit.
    m_pendingBadge->adjustSize();
}

// Turns the two busy flags into the look of the buttons. The flags are the truth: methods set or
// clear them first, then call this directly or through rebuild, so button text, icon and spinner
// stay in step.
void VaccinationScreen::updateButtons() {
    m_crearButton->setEnabled(!m_creandoCampana);
    // Clearing is blocked too while a campaign is being created, because crearCampana empties the
    // form itself when it succeeds.
    m_limpiarButton->setEnabled(!m_creandoCampana);
    const QString create =
        m_creandoCampana ? QStringLiteral("Creando...") : QStringLiteral("Crear Campaña");
    m_crearButton->setText(create);
    m_crearButton->setAccessibleName(create);
    m_crearButton->setIcon(m_creandoCampana ? QIcon() : m_crearIcon);
    m_crearSpinner->setVisible(m_creandoCampana);
    m_registrarButton->setEnabled(!m_guardando);
    const QString save =
        m_guardando ? QStringLiteral("Guardando...") : QStringLiteral("Registrar Vacunación");
    m_registrarButton->setText(save);
    m_registrarButton->setAccessibleName(save);
    m_registrarButton->setIcon(m_guardando ? QIcon() : m_registrarIcon);
    m_registrarSpinner->setVisible(m_guardando);
}

// --- Feedback -----------------------------------------------------------------------------------

void VaccinationScreen::mostrarExito(const QString& message) {
    showSnack(this, message, SnackTone::Success, 4s);
}

void VaccinationScreen::mostrarError(const QString& message) {
    showSnack(this, message, SnackTone::Error, 4s);
}

void VaccinationScreen::showWarning(const QString& message) {
    showSnack(this, message, SnackTone::Warning, 4s);
}

// --- Campaigns ----------------------------------------------------------------------------------

QCoro::Task<> VaccinationScreen::cargarCampanas() {
    QPointer<VaccinationScreen> self(this);
    // Overtakes a quiet re-read that is still under way: releerTrasSubida compares this counter
    // with the value it started from and drops its reply when they differ.
    ++m_lecturaCampanas;
    // Besides putting up the spinner, this flag makes releerTrasSubida postpone itself until the
    // load is done, so it has to be cleared on the way to the final redraw.
    m_cargandoCampanas = true;
    rebuild();
    const CampaignListReply reply = co_await VaccinationCampaignApi::listCampaigns();
    if (!stillShown(self))
        co_return;
    self->m_campanasError.reset();
    switch (reply.kind) {
    case CampaignListReply::Kind::Loaded:
        // The list, its version and the kept mark are settled before select is called, since
        // select looks up the campaign's vaccines in m_campanas and decides by m_campanasLeidas
        // whether to read its records.
        self->m_campanas = reply.campaigns;
        ++self->m_campanasVersion;
        self->m_campanasLeidas.reset();
        self->m_listaDelServidor = true;
        // A reply without a selection leaves the current one alone, even if the new list does not
        // hold that campaign.
        if (reply.selection)
            self->select(*reply.selection);
        break;
    case CampaignListReply::Kind::NotImplemented:
        // A backend without this endpoint is not treated as an error: the list becomes empty, no
        // error is set, and the page invites the user to create a campaign, which can then be kept
        // locally.
        Console::line(QStringLiteral("⚠️ Endpoint de campañas no implementado, usando modo local"));
        self->m_campanas.clear();
        ++self->m_campanasVersion;
        self->m_campanasLeidas.reset();
        // With this false, checkGoneCampaigns does not run its comparison; an empty local list
        // would otherwise make the campaigns of pending doses look deleted.
        self->m_listaDelServidor = false;
        break;
    case CampaignListReply::Kind::HttpError:
        // Campaigns already on screen stay; the error says they may not be all there is.
        self->m_campanasError = QStringLiteral("Error al cargar campañas: ") + n(reply.status);
        self->mostrarError(*self->m_campanasError);
        break;
    case CampaignListReply::Kind::Failed:
        if (reply.answered) {
            // It answered, but not with campaigns: that is no connection failure.
            Console::line(QStringLiteral("⚠️ Respuesta de campañas no válida: ") +
                          reply.error);
            // The most specific cause wins: a reply that was too large keeps its own text, then
            // comes one that was cut short, and anything else counts as unreadable.
            self->m_campanasError = reply.tooLarge   ? reply.error
                                    : reply.cutShort ? ErrorState::cutShortText()
                                                     : ErrorState::unreadableText();
        } else {
            Console::line(QStringLiteral("⚠️ No se pudo conectar al backend: ") + reply.error);
            // No answer came at all. A timeout is told apart from an unreachable server, as the
            // former may pass with another try.
            self->m_campanasError = reply.timedOut
                                        ? QStringLiteral("El servidor no respondió a tiempo")
                                        : ErrorState::unreachableText();
        }
        break;
    }
    // Without a list of its own now, the screen offers the one read at an earlier opening, so
    // that doses can still be registered (they stay pending until the backend answers).
    if (reply.kind != CampaignListReply::Kind::Loaded &&
        reply.kind != CampaignListReply::Kind::NotImplemented && self->m_campanas.isEmpty())
        self->offerKeptCampaigns();
    // Cleared before the redraw, which otherwise would leave the spinner up. A redraw made by
    // select in the meantime still shows the spinner, so the user sees the cards once, complete.
    self->m_cargandoCampanas = false;
    self->rebuild();
    if (reply.kind == CampaignListReply::Kind::Loaded) {
        // Awaited, so that the pending doses are gathered before they are compared with the new
        // list. The page is tested again afterwards because this is another wait.
        co_await self->noteDosesToCheck();
        if (stillShown(self))
            self->checkGoneCampaigns();
    }
    // Doses went up while this list was on its way: it may not count them.
    if (stillShown(self) && self->m_releerTrasCarga) {
        // The flag is lowered before the re-read starts, so one request leads to one re-read. The
        // new read is not awaited here.
        self->m_releerTrasCarga = false;
        self->releerTrasSubida();
    }
}

bool VaccinationScreen::offerKeptCampaigns() {
    const std::optional<KeptCampaigns> kept = VaccinationCampaignApi::keptCampaigns();
    // False leaves the page as it was, with its error and no campaigns. The caller ignores the
    // result, since its own redraw covers both outcomes.
    if (!kept || kept->campaigns.isEmpty())
        return false;
    m_campanas = kept->campaigns;
    ++m_campanasVersion;
    // Having a value here marks the list as a kept one throughout the page: records are not
    // requested, the texts carry the reading time, and an empty record list is not called empty.
    // It must be set before select, which reads it.
    m_campanasLeidas = kept->readAt;
    m_campanasGuardadasTotal = kept->total;
    m_listaDelServidor = false;
    Console::line(QStringLiteral("[VACUNACION] 💾 Campañas guardadas en este equipo, leídas el ") +
                  ClinicDates::dateTime(kept->readAt));
    // A selection that the kept list also holds stays, with the records already gathered for it.
    // Otherwise the default campaign of that list is chosen.
    if (!m_seleccion || !VaccinationCampaignApi::find(m_campanas, m_seleccion->id)) {
        std::optional<CampaignSelection> chosen;
        // Kept data may be invalid and make this throw. The list is then offered without a
        // selection, and the user can still pick a campaign by hand.
        try {
            chosen = VaccinationCampaignApi::defaultCampaign(m_campanas);
        } catch (const std::exception& error) {
            Console::line(QStringLiteral("[VACUNACION] ⚠️ Campaña guardada no válida: ") +
                          QString::fromUtf8(error.what()));
        }
        if (chosen)
            select(*chosen, false);
    }
    return true;
}

QString VaccinationScreen::keptMark() const {
    // Empty for a list that came from the server or was made here, so callers can join it to their
    // text without testing first.
    return m_campanasLeidas ? QStringLiteral("(en caché, leídas el ") +
                                  ClinicDates::dateTime(*m_campanasLeidas) + QLatin1Char(')')
                            : QString();
}

QCoro::Task<> VaccinationScreen::noteDosesToCheck() {
    QPointer<VaccinationScreen> self(this);
    // The copy in the coroutine's frame keeps the database alive until the read is over, even if
    // the page is destroyed in between.
    std::shared_ptr<AppDatabase> db = m_db;
    QList<VacunacionesPendiente> pending;
    try {
        pending = co_await db->getPendingVacunaciones();
    } catch (...) {
        // A failed read is logged and nothing is gathered; the check of gone campaigns then works
        // with what earlier reads have noted.
        Console::line(QStringLiteral("[VACUNACION] ⚠️ No se pudieron leer las dosis pendientes: ") +
                      errorText(std::current_exception()));
        co_return;
    }
    // This just stores data, so it is enough that the page still exists; it need not be the one on
    // screen.
    if (!self)
        co_return;
    for (const VacunacionesPendiente& dose : std::as_const(pending)) {
        // A campaign made on this computer was never in the backend's list: it has not gone.
        if (!dose.campanaId || dose.recordState == qint64(DoseRecordState::CampaignOnlyHere))
            continue;
        // The first access creates an empty entry for the campaign, and the references then fill
        // it in place: one name and the ids of its doses.
        auto& [name, doses] = self->m_dosisPorRevisar[*dose.campanaId];
        // Prefers the separate campaign name and falls back to the other text when that is missing
        // or empty, so the notice has a name to show.
        name = dose.campanaNombre && !dose.campanaNombre->isEmpty() ? *dose.campanaNombre
                                                                    : dose.campana;
        // Collected by id, so a dose read by both the campaign load and the synchronisation counts
        // once: ids 4 and 5 read twice still give "2 dosis".
        doses.insert(dose.id);
    }
}

void VaccinationScreen::checkGoneCampaigns() {
    // Without a list from the server the gathered doses are left in place, and they are compared
    // when a later load brings one.
    if (!m_listaDelServidor || m_dosisPorRevisar.isEmpty())
        return;
    bool added = false;
    for (auto it = m_dosisPorRevisar.cbegin(); it != m_dosisPorRevisar.cend(); ++it) {
        // A campaign that is still listed needs no notice, and one already reported is not
        // reported again, so its notice keeps the dose count of the first time.
        if (VaccinationCampaignApi::find(m_campanas, it.key()) ||
            m_campanasDesaparecidas.contains(it.key()))
            continue;
        const QString notice =
            QStringLiteral("La campaña «%1» ya no está en el servidor: %2 dosis registrada(s) "
                           "sin conexión para ella se guardan en el expediente del estudiante, "
                           "pero la campaña ya no las listará.")
                .arg(it.value().first, n(it.value().second.size()));
        Console::line(QStringLiteral("[VACUNACION] ⚠️ ") + notice);
        // Stored by campaign id, so the notice outlives redraws and reloads: rebuildCampaignList
        // draws it again each time.
        m_campanasDesaparecidas.insert(it.key(), notice);
        added = true;
    }
    // The comparison is done, so these doses are dropped. Doses noted later start a fresh entry.
    m_dosisPorRevisar.clear();
    if (added)
        rebuildCampaignList();
}

// The one place where the selection is set. For another campaign it resets what belonged to the
// old one, then redraws, then may request the records. Choosing the same campaign again keeps the
// rows on screen and can read them anew.
void VaccinationScreen::select(const CampaignSelection& selection, bool loadRecords) {
    const bool changed = !m_seleccion || m_seleccion->id != selection.id;
    m_seleccion = selection;
    if (changed) {
        // Records of another campaign, and vaccines it does not offer, do not carry over.
        m_registros.clear();
        // Read below, or not at all: a kept list's campaign without a connection, or one made
        // here that the backend never had.
        m_registrosLeidos = m_campanasLeidas ? RecordsRead::NotRead : RecordsRead::LocalOnly;
        m_registrosFalta = QStringLiteral("Sin conexión");
        const CampanaData* campaign = VaccinationCampaignApi::find(m_campanas, selection.id);
        const QStringList offered =
            campaign ? VaccinationCampaignApi::vaccinesOf(*campaign) : QStringList();
        QStringList kept;
        // Ticks survive when the new campaign offers the same vaccine: with A and B ticked, moving
        // to a campaign that offers B and C leaves B. A campaign missing from the list offers
        // nothing, so no tick is left.
        for (const QString& name : std::as_const(m_vacunasAplicadas))
            if (offered.contains(name))
                kept.append(name);
        m_vacunasAplicadas = kept;
    }
    // Redrawn before the request, so the new campaign and its form are usable while the records
    // are still on their way.
    rebuild();
    // The records of a kept campaign are read once the backend gives the list again.
    if (loadRecords && !m_campanasLeidas)
        cargarRegistrosCampana(selection.id);
}

// Reads the records of one campaign and replaces the ones shown. The id is taken by value because
// it is compared after the wait, when the caller's selection may be gone.
QCoro::Task<> VaccinationScreen::cargarRegistrosCampana(QString campaignId) {
    QPointer<VaccinationScreen> self(this);
    // A number for this read. If read 4 is answered after read 5 has started, the counter is 5,
    // the comparison fails and the older reply is dropped.
    const int lectura = ++m_lecturaRegistros;
    // Records that came from the server stay on screen as they are during a new read; going back
    // to Reading would label them as partial.
    if (m_registrosLeidos != RecordsRead::Read) {
        m_registrosLeidos = RecordsRead::Reading;
        rebuildRecords();
    }
    const CampaignRecordsReply reply = co_await VaccinationCampaignApi::listRecords(campaignId);
    // A reply for a campaign that is no longer selected would show its records under another,
    // and one overtaken by a later read what the backend held before.
    if (!stillShown(self) || !self->m_seleccion || self->m_seleccion->id != campaignId ||
        self->m_lecturaRegistros != lectura)
        co_return;
    switch (reply.kind) {
    case CampaignRecordsReply::Kind::Loaded:
        // Replaces the list, including rows added during registration, so a dose that the server
        // returns as well does not appear twice.
        self->m_registros = reply.records;
        self->m_registrosLeidos = RecordsRead::Read;
        break;
    case CampaignRecordsReply::Kind::HttpError:
        // The records shown stay, for what they are: this computer's.
        if (self->m_registrosLeidos != RecordsRead::Read) {
            // Only for records not yet read from the server. After a successful read, a failed
            // repeat keeps both the rows and their state as they are.
            self->m_registrosLeidos = RecordsRead::NotRead;
            self->m_registrosFalta = QStringLiteral("El servidor respondió ") + n(reply.status);
        }
        break;
    case CampaignRecordsReply::Kind::Failed:
        if (self->m_registrosLeidos != RecordsRead::Read) {
            self->m_registrosLeidos = RecordsRead::NotRead;
            // This text is reused in two places: as the error shown for an empty list and as the
            // reason at the start of the notice for a partial one.
            self->m_registrosFalta =
                reply.answered    ? QStringLiteral("Los registros del servidor no se pudieron "
                                                   "leer")
                : reply.timedOut ? QStringLiteral("El servidor no respondió a tiempo")
                                 : QStringLiteral("Sin conexión");
        }
        // Shown even when earlier records stay on screen, since nothing else on the page would
        // tell that the new read failed.
        self->mostrarError(QStringLiteral("Error al cargar registros: ") + reply.error);
        break;
    }
    self->rebuildRecords();
}

std::optional<QString> VaccinationScreen::partialRecordsNotice() const {
    // No value means there is nothing to warn about: either no campaign is selected or the
    // server's records are in the table.
    if (!m_seleccion || m_registrosLeidos == RecordsRead::Read)
        return std::nullopt;
    const QString why =
        m_registrosLeidos == RecordsRead::Reading     ? QStringLiteral("Leyendo los registros del "
                                                                       "servidor")
        : m_registrosLeidos == RecordsRead::LocalOnly ? QStringLiteral("La campaña solo existe "
                                                                       "en este equipo")
                                                      : m_registrosFalta;
    // The reason comes first, then what the rows are: "El servidor respondió 500: solo las
    // aplicaciones registradas en este equipo".
    return why + QStringLiteral(": solo las aplicaciones registradas en este equipo");
}

QCoro::Task<> VaccinationScreen::crearCampana() {
    // The disabled button already holds back a second click; this guard covers other calls, so one
    // campaign is not sent twice.
    if (m_creandoCampana)
        co_return;
    const QString nombre = m_nombreCampanaEdit->text().trimmed();
    // The label is set on each try, so a name that is now valid also removes the earlier error. A
    // name of spaces alone counts as empty after trimming.
    m_nombreError->setVisible(nombre.isEmpty());
    setLabelText(m_nombreError, nombre.isEmpty() ? QStringLiteral("Requerido") : QString());
    if (nombre.isEmpty())
        co_return;
    if (m_vacunasCampana.isEmpty()) {
        mostrarError(QStringLiteral("Selecciona al menos una vacuna para la campaña"));
        co_return;
    }
    QPointer<VaccinationScreen> self(this);
    m_creandoCampana = true;
    updateButtons();
    // Taken from the form before the wait. The text fields stay editable during the request, and
    // what is typed then affects neither the campaign sent nor the one kept locally.
    const CampanaData campaign = VaccinationCampaignApi::newCampaign(
        nombre, m_descripcionEdit->toPlainText().trimmed(), m_vacunasCampana, m_fechaInicio);
    const CampaignCreateReply reply = co_await VaccinationCampaignApi::createCampaign(campaign);
    if (!stillShown(self))
        co_return;
    // Empties the fields without redrawing the chips; a rebuild follows on the paths that use it.
    // The start date stays, which is handy for a series of campaigns.
    const auto clearForm = [self] {
        self->m_nombreCampanaEdit->clear();
        self->m_descripcionEdit->clear();
        self->m_vacunasCampana.clear();
    };
    const auto keepLocally = [self, &campaign](const QString& message) {
        const CampanaData local =
            VaccinationCampaignApi::localCampaign(campaign, Clock::instance().nowMs());
        // The campaign is listed and marked as local before it is selected, because select looks
        // for its vaccines in the list and the redraw reads the mark for the line "solo en este
        // equipo".
        self->m_campanas.append(local);
        ++self->m_campanasVersion;
        self->m_campanasLocales.insert(Json::memberText(local, "id"));
        if (const std::optional<CampaignSelection> selection =
                VaccinationCampaignApi::selectionOf(local))
            self->select(*selection, false); // made here: the backend has no records of it
        self->mostrarExito(message);
    };
    switch (reply.kind) {
    case CampaignCreateReply::Kind::Created:
        self->mostrarExito(QStringLiteral("Campaña creada exitosamente"));
        clearForm();
        self->rebuild();
        // Awaited, so the create button stays busy until the list has been loaded again. That load
        // can also put a selection in place.
        co_await self->cargarCampanas();
        break;
    case CampaignCreateReply::Kind::Unsupported:
        Console::line(QStringLiteral("⚠️ Backend error ") + n(reply.status) +
                      QStringLiteral(", usando modo local"));
        // A backend that does not support creation is handled like a missing connection: the
        // campaign is kept here, and doses can be registered for it.
        keepLocally(QStringLiteral("Campaña creada localmente (backend no compatible)"));
        clearForm();
        break;
    case CampaignCreateReply::Kind::HttpError:
        // The server refused the campaign, so it is not kept locally, and the form stays filled
        // for a correction or another try.
        self->mostrarError(QStringLiteral("Error al crear campaña: ") + n(reply.status));
        break;
    case CampaignCreateReply::Kind::Offline:
        Console::line(QStringLiteral("⚠️ Sin conexión, guardando campaña localmente: ") +
                      reply.error);
        keepLocally(QStringLiteral("Campaña creada localmente (sin conexión al servidor)"));
        clearForm();
        break;
    }
    // Tested again because reloading the list was one more wait during which the page may have
    // been left.
    if (stillShown(self)) {
        self->m_creandoCampana = false;
        self->rebuild();
    }
}

void VaccinationScreen::agregarPersonalizada() {
    const QString name = m_vacunaPersonalizadaEdit->text().trimmed();
    if (name.isEmpty()) {
        showWarning(QStringLiteral("Ingresa el nombre de la vacuna"));
        return;
    }
    // The comparison is exact, capitals included: with "Varicela" chosen, "Varicela" is refused
    // but "varicela" is accepted as another vaccine.
    if (m_vacunasCampana.contains(name)) {
        showWarning(QStringLiteral("Esta vacuna ya está agregada"));
        return;
    }
    m_vacunasCampana.append(name);
    m_vacunaPersonalizadaEdit->clear();
    // Updates the count, and ticks the matching chip if the typed name is one of the listed
    // vaccines.
    rebuildCampaignChips();
    mostrarExito(QStringLiteral("Vacuna \"") + name + QStringLiteral("\" agregada"));
}

QCoro::Task<> VaccinationScreen::clearCampaignForm() {
    // Asks for confirmation only if there is something to lose in the name, the description or the
    // chosen vaccines.
    if (m_nombreCampanaEdit->text().isEmpty() && m_descripcionEdit->toPlainText().isEmpty() &&
        m_vacunasCampana.isEmpty()) {
        showWarning(QStringLiteral("El formulario ya está vacío"));
        co_return;
    }
    QPointer<VaccinationScreen> self(this);
    QPointer<IconTitleDialog> dialog =
        new IconTitleDialog(this, QStringLiteral("¿Limpiar formulario?"), Mdi::alert,
                            QColor::fromRgba(Material::orange700));
    dialog->addText(QStringLiteral("¿Estás seguro de que deseas limpiar todos los campos? Esta "
                                   "acción no se puede deshacer."));
    dialog->addButton(QStringLiteral("Cancelar"), QDialog::Rejected);
    dialog->addButton(QStringLiteral("Sí, limpiar"), QDialog::Accepted,
                      QColor::fromRgba(Material::orange700));
    const int answer = co_await awaitDialog(dialog);
    if (dialog)
        dialog->deleteLater();
    // Anything but the explicit "Sí, limpiar" leaves the form untouched, closing the dialog
    // included.
    if (answer != QDialog::Accepted || !stillShown(self))
        co_return;
    self->m_nombreCampanaEdit->clear();
    self->m_descripcionEdit->clear();
    self->m_vacunaPersonalizadaEdit->clear();
    self->m_vacunasCampana.clear();
    // Unticking runs the box's toggled handler, which lowers m_agregarPersonalizada and hides the
    // custom row.
    self->m_personalizadaCheck->setChecked(false);
    // Clearing also brings the start date back to the present, unlike the emptying of the form
    // after a campaign is created.
    self->m_fechaInicio = Clock::instance().now();
    self->m_nombreError->hide();
    self->rebuild();
    showSnack(self, QStringLiteral("✓ Formulario limpiado"), SnackTone::Success, 2s);
}

QCoro::Task<> VaccinationScreen::pickDate(bool startDate) {
    QPointer<VaccinationScreen> self(this);
    auto* dialog = new QDialog(this);
    dialog->setWindowTitle(startDate ? QStringLiteral("Fecha de Inicio")
                                     : QStringLiteral("Fecha de Aplicación"));
    auto* layout = new QVBoxLayout(dialog);
    auto* calendar = new QCalendarWidget(dialog);
    const QDate today = Clock::instance().now().date();
    calendar->setMinimumDate(QDate(2020, 1, 1));
    // The two dates have different upper limits: a fixed day for the start of a campaign, and 365
    // days from today for an application. Both share the lower limit above.
    calendar->setMaximumDate(startDate ? QDate(2030, 1, 1) : today.addDays(365));
    calendar->setSelectedDate((startDate ? m_fechaInicio : m_fechaAplicacion).date());
    layout->addWidget(calendar);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    QPushButton* accept = buttons->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole);
    cancel->setAccessibleName(cancel->text());
    accept->setAccessibleName(accept->text());
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    const int result = co_await awaitDialog(dialog);
    const QDate picked = calendar->selectedDate();
    dialog->deleteLater();
    if (result != QDialog::Accepted || !stillShown(self))
        co_return;
    // The calendar gives a day without a time, so a picked date stands for its midnight. A date
    // that was not picked still carries the time of day it was set with.
    const QDateTime midnight(picked, QTime(0, 0));
    if (startDate)
        self->m_fechaInicio = midnight;
    else
        self->m_fechaAplicacion = midnight;
    self->rebuild();
}

// --- Registration and pending doses -------------------------------------------------------------

QCoro::Task<> VaccinationScreen::registrarVacunacion() {
    // Keeps a second call from registering the same visit again while the first is being stored.
    if (m_guardando)
        co_return;
    if (!m_seleccion) {
        mostrarError(QStringLiteral("Selecciona una campaña activa"));
        co_return;
    }
    // The fields are checked one after the other and the first gap is reported, before anything is
    // marked as busy, so these returns need no clean-up.
    const QString matricula = m_matriculaEdit->text().trimmed();
    if (matricula.isEmpty()) {
        mostrarError(QStringLiteral("Ingresa la matrícula del estudiante"));
        co_return;
    }
    if (m_vacunasAplicadas.isEmpty()) {
        mostrarError(QStringLiteral("Selecciona al menos una vacuna aplicada"));
        co_return;
    }
    QPointer<VaccinationScreen> self(this);
    m_guardando = true;
    updateButtons();

    // A snapshot of the form, complete before the first wait. Later edits or another selection do
    // not change the visit being stored.
    VaccineVisit visit;
    visit.campaign = *m_seleccion;
    visit.matricula = matricula;
    visit.nombreEstudiante = m_nombreEstudianteEdit->text().trimmed();
    visit.lote = m_loteEdit->text().trimmed();
    visit.aplicadoPor = m_aplicadoPorEdit->text().trimmed();
    visit.observaciones = m_observacionesEdit->toPlainText().trimmed();
    visit.dosis = m_dosis;
    visit.fechaAplicacion = OfflineManager::formatLocalDateTime(m_fechaAplicacion);
    visit.vacunas = m_vacunasAplicadas;
    // Tells the registration that the server does not have this campaign; the set is filled when a
    // campaign is created locally.
    visit.campaignOnlyHere = m_campanasLocales.contains(visit.campaign.id);
    // The count and the campaign id are taken out now, because the visit is moved into the
    // registration below and must not be read after that.
    const int total = int(visit.vacunas.size());
    const QString campaignId = visit.campaign.id;

    // The record table grows while the visit is registered, for the campaign it belongs to.
    VaccineRegistration::RecordSink sink = [self, campaignId](const RegistroVacunacionData& r) {
        // If another campaign has been selected meanwhile, m_registros belongs to that one. The
        // row is not added to the table, while the registration itself goes on.
        if (!stillShown(self) || !self->m_seleccion || self->m_seleccion->id != campaignId)
            return;
        self->m_registros.append(r);
        self->rebuildRecords();
    };
    const VisitOutcome outcome =
        co_await VaccineRegistration::registerVisit(m_db, std::move(visit), sink);
    if (!stillShown(self))
        co_return;
    if (!outcome.notStored.isEmpty()) {
        // The vaccines that were stored are done; the ones not stored stay ticked for another try.
        self->mostrarError(QStringLiteral("Error al registrar: ") + outcome.error +
                           QStringLiteral(". Sin guardar: ") +
                           outcome.notStored.join(QStringLiteral(", ")));
        // With A, B and C ticked and B not stored, only B stays ticked. The student's data stays
        // too, so pressing the button again registers B without repeating A and C.
        self->m_vacunasAplicadas = outcome.notStored;
    } else {
        QString message;
        // Three outcomes for three vaccines: all 3 uploaded, all 3 kept locally, or a mix such as
        // "2 en expediente, 1 locales".
        if (outcome.uploaded == total)
            message = QStringLiteral("✅ ") + n(total) +
                      QStringLiteral(" vacuna(s) registradas en expediente del estudiante");
        else if (outcome.local == total)
            message = QStringLiteral("💾 ") + n(total) +
                      QStringLiteral(" vacuna(s) guardadas localmente - se sincronizarán "
                                     "cuando haya conexión");
        else
            message = QStringLiteral("⚠️ ") + n(outcome.uploaded) +
                      QStringLiteral(" en expediente, ") + n(outcome.local) +
                      QStringLiteral(" locales (se sincronizarán después)");
        // What the nurse must know of the campaign records comes with the count, in one message.
        const QString notes = VaccineRegistration::notesText(outcome.notes);
        // Plain success goes away after 4 seconds; with notes it becomes a warning that stays for
        // kNoticeDuration, as there is more to read.
        if (notes.isEmpty())
            self->mostrarExito(message);
        else
            showSnack(self, message + QStringLiteral(". ") + notes, SnackTone::Warning,
                      kNoticeDuration);
        // Clears what belongs to one student. The person applying the vaccine and the date stay,
        // as they usually hold for the next student in the queue.
        self->m_matriculaEdit->clear();
        self->m_nombreEstudianteEdit->clear();
        self->m_loteEdit->clear();
        self->m_observacionesEdit->clear();
        // Set directly as well: if the box already stands at the first entry, setCurrentIndex
        // emits no change and the handler does not run.
        self->m_dosis = 1;
        self->m_dosisBox->setCurrentIndex(0);
        self->m_vacunasAplicadas.clear();
    }
    // Reached after success and after a partial failure alike, so the button becomes usable again
    // in both cases.
    self->m_guardando = false;
    self->rebuild();
}

QCoro::Task<> VaccinationScreen::sincronizarPendientes() {
    QPointer<VaccinationScreen> self(this);
    m_sincronizando = true;
    // Their campaigns, read before they go (the read is queued on the database ahead of the
    // upload's, which starts at once), are checked against the backend's list.
    QCoro::Task<> noted = noteDosesToCheck();
    const PendingUploadOutcome outcome = co_await VaccineRegistration::uploadPending(m_db);
    // Waits for the gathering too, which may finish after the upload, so that the check below sees
    // the campaigns of the doses just sent.
    co_await std::move(noted);
    if (!stillShown(self))
        co_return;
    self->m_sincronizando = false;
    // Does nothing if the server's list has not arrived yet; the campaign load makes the same
    // check at its end.
    self->checkGoneCampaigns();
    switch (outcome.kind) {
    // Silent outcomes: this also runs each time the page opens, and the badge goes on showing what
    // is left.
    case PendingUploadOutcome::Kind::NothingPending:
    case PendingUploadOutcome::Kind::Failed:
        break;
    case PendingUploadOutcome::Kind::Busy:
        showSnack(self, QStringLiteral("Ya hay una sincronización en curso"));
        break;
    case PendingUploadOutcome::Kind::Done:
        // What the campaigns and their records show was read before these doses went up.
        if (outcome.uploaded > 0)
            self->releerTrasSubida();
        // The message depends on what is left and on the notes. With 5 sent, none left and no
        // notes it is a plain success; with 3 sent and 2 left it is a warning that adds the reason
        // if there is one. Notes make the message stay longer.
        if (outcome.stillPending == 0 && !outcome.notes.isEmpty())
            showSnack(self,
                      QStringLiteral("✅ ") + n(outcome.uploaded) +
                          QStringLiteral(" vacunaciones sincronizadas. ") +
                          VaccineRegistration::notesText(outcome.notes),
                      SnackTone::Warning, kNoticeDuration);
        else if (outcome.stillPending == 0)
            self->mostrarExito(QStringLiteral("✅ ") + n(outcome.uploaded) +
                               QStringLiteral(" vacunaciones sincronizadas"));
        else if (outcome.notes.isEmpty())
            self->showWarning(
                QStringLiteral("⚠️ ") + n(outcome.uploaded) +
                QStringLiteral(" vacunaciones sincronizadas, ") + n(outcome.stillPending) +
                QStringLiteral(" siguen pendientes") +
                (outcome.reason.isEmpty() ? QString() : QStringLiteral(": ") + outcome.reason));
        else
            showSnack(self,
                      QStringLiteral("⚠️ ") + n(outcome.uploaded) +
                          QStringLiteral(" vacunaciones sincronizadas, ") +
                          n(outcome.stillPending) + QStringLiteral(" siguen pendientes") +
                          (outcome.reason.isEmpty() ? QString()
                                                    : QStringLiteral(": ") + outcome.reason) +
                          QStringLiteral(". ") + VaccineRegistration::notesText(outcome.notes),
                      SnackTone::Warning, kNoticeDuration);
        break;
    }
    // The upload has changed the queue, so the badge is counted again whatever the outcome was.
    co_await self->refreshPendingCount();
}

// Reads the campaign list and the open campaign's records again, in place: no spinner takes the
// page from whoever is typing in it, and the selection stays (a campaign the list no longer
// holds stays selected, as after any load).
QCoro::Task<> VaccinationScreen::releerTrasSubida() {
    // A load in progress may have been answered before the doses went up. The request is noted,
    // and cargarCampanas starts the re-read when it has finished.
    if (m_cargandoCampanas) {
        m_releerTrasCarga = true;
        co_return;
    }
    QPointer<VaccinationScreen> self(this);
    // Compared after the wait: a full load or another re-read started in between raises the
    // counter, and this older reply is dropped.
    const int lectura = ++m_lecturaCampanas;
    const CampaignListReply reply = co_await VaccinationCampaignApi::listCampaigns();
    if (!stillShown(self) || self->m_lecturaCampanas != lectura)
        co_return; // a later load owns the list
    // The list on screen stays as it was and the failure goes to the log alone, since the user did
    // not ask for this read.
    if (reply.kind != CampaignListReply::Kind::Loaded) {
        Console::line(QStringLiteral("[VACUNACION] ⚠️ Las campañas no se pudieron leer de nuevo "
                                     "tras la sincronización: ") +
                      (reply.error.isEmpty() ? QString::number(reply.status) : reply.error));
        co_return;
    }
    self->m_campanas = reply.campaigns;
    ++self->m_campanasVersion;
    // The list now comes from the server, so the kept mark goes, and reading records becomes
    // possible again for a campaign chosen without a connection.
    self->m_campanasLeidas.reset();
    self->m_campanasError.reset();
    self->m_listaDelServidor = true;
    // The reply's own selection is taken only when nothing is selected. Otherwise the user's
    // campaign stays, and select is not called.
    if (!self->m_seleccion && reply.selection) {
        self->select(*reply.selection);
    } else {
        self->rebuild();
        // The records are read again if the server still lists the campaign. For one it lacks, the
        // rows on screen are left alone.
        if (self->m_seleccion &&
            VaccinationCampaignApi::find(self->m_campanas, self->m_seleccion->id))
            self->cargarRegistrosCampana(self->m_seleccion->id);
    }
    self->checkGoneCampaigns();
}

// Counts the queue and updates the badge alone. It must not call rebuild, because rebuild calls it
// and the two would keep starting each other.
QCoro::Task<> VaccinationScreen::refreshPendingCount() {
    QPointer<VaccinationScreen> self(this);
    std::shared_ptr<AppDatabase> db = m_db;
    int count = 0;
    try {
        count = co_await VaccineRegistration::pendingCount(db);
    } catch (...) {
        Console::line(QStringLiteral("[VACUNACION] ⚠️ No se pudieron contar las dosis pendientes: ") +
                      errorText(std::current_exception()));
        // After a failed count the badge keeps its last number instead of dropping to zero, which
        // would hide the synchronise button.
        co_return;
    }
    if (!stillShown(self))
        co_return;
    self->m_pendientes = count;
    self->updateAppBar();
}
