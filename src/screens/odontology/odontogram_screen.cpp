/*
 * Lets a dentist mark tooth surfaces on an interactive chart, add notes and save the result as a
 * PDF report. The page starts on a spinner, asks for the dentition, creates the chart and then
 * builds the body. Edits go straight into m_odontogram, and refresh() redraws cells, tools and
 * statistics from it and from the current selection. The chart lives in memory until a report is
 * written, so m_written keeps a copy of what was last written by the PDF button to decide whether
 * leaving needs a question. The coroutines check that the page is still shown after a wait before
 * they go on with its widgets.
 */
#include "screens/odontology/odontogram_screen.h"

#include "data/auth_service.h"
#include "ui/icon_title_dialog.h"
#include "screens/odontology/odontogram_pdf.h"
#include "screens/odontology/tooth_cell.h"
#include "screens/psychology/psychology_widgets.h"
#include "ui/accessibility.h"
#include "ui/app_bar.h"
#include "ui/brand.h"
#include "ui/dialogs.h"
#include "ui/feedback.h"
#include "ui/responsive.h"
#include "ui/spinner.h"
#include "ui/text_controller.h"
#include "ui/velmor_widgets.h"
#include "utils/error_text.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>

using namespace Psychology;
using namespace std::chrono_literals;

namespace {
const QColor kNavy = Brand::color(Brand::deepNavy);
const QColor kOdontogramGrey = Brand::color(Material::grey600);
const QColor kCellGrey = Brand::color(Material::grey100);
const QColor kCellBorder = Brand::color(Material::grey300);
const QColor kDeciduousBlue = Brand::color(Material::blue500);
const QColor kPermanentGreen = Brand::color(Material::green500);

constexpr Mdi::Glyph kBabyFace = 0xF06C;
constexpr Mdi::Glyph kPerson = Mdi::account;
constexpr Mdi::Glyph kBrush = 0xF0E3;
constexpr Mdi::Glyph kNote = 0xF39A;
constexpr Mdi::Glyph kMedicalCase = 0xF0D6; // briefcase: the font has no medical bag

// Around the chart card and inside it; between the two quadrants of a row at full scale.
constexpr int kChartPadding = 24;
constexpr int kQuadrantGap = 24;
// Below this the teeth would be too small to aim at: the chart scrolls sideways instead.
constexpr qreal kMinChartScale = 0.5;

// The codes stay clear of 0 and 1, which QDialog uses for rejected and accepted, so closing the
// dialog by Esc cannot pass for a choice.
constexpr int kDeciduousCode = 10;
constexpr int kPermanentCode = 11;

// WCAG relative luminance of an opaque colour.
qreal luminance(const QColor& c) {
    // Undoes the sRGB gamma of one channel, because the weights below apply to linear light: near
    // black it is a plain division, above that a power curve.
    auto channel = [](qreal v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
           0.0722 * channel(c.blueF());
}

// Black on a light colour, white on a dark one.
QColor _getContrastColor(const QColor& c) {
    // Pure green has a luminance of 0.7152 and gets black text; pure red has 0.2126 and gets
    // white.
    return luminance(c) > 0.5 ? Qt::black : Qt::white;
}

// This is the screen's palette; the PDF has its own table, so a colour changed here does not
// change the report.
QColor conditionColor(ToothCondition c) {
    return QColor::fromRgba(ToothConditionColors::getColor(c));
}

// A box in the condition's colour with its symbol centred.
QWidget* conditionSwatch(ToothCondition c, int side, int symbolSize, QWidget* parent) {
    auto* box = new Panel(conditionColor(c), 4, 0, parent);
    box->setBorder(Brand::color(Material::grey500), 1);
    box->setFixedSize(side, side);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString symbol = conditionSymbol(c);
    // A condition without a symbol leaves a plain coloured box of the same size, so rows of
    // swatches stay aligned.
    if (!symbol.isEmpty()) {
        QLabel* label = textLabel(symbol, symbolSize, 700, _getContrastColor(conditionColor(c)),
                                  box);
        label->setWordWrap(false);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    return box;
}

QLabel* odontogramSectionTitle(const QString& text, QWidget* parent) {
    return textLabel(text, 16, 700, kNavy, parent);
}

// A white column with a soft shadow.
Panel* sidePanel(int width, QWidget* parent) {
    auto* panel = new Panel(Qt::white, 0, 4, parent);
    // This width holds while the columns stand side by side; applyLayoutMode() lifts it when they
    // are stacked and sets it again afterwards.
    panel->setFixedWidth(width);
    return panel;
}

// The tooth rows of the chart card: as wide as the rows when there is room, else as wide as
// the card allows with a sideways scroll bar under the rows; never scrolled up or down (its
// height is the rows' and the bar's).
class TeethScroll : public QScrollArea {
public:
    explicit TeethScroll(QWidget* parent) : QScrollArea(parent) {
        // The rows keep their own size, centred while they fit.
        setWidgetResizable(false);
        setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Reached through the teeth themselves, not as a stop of its own.
        setFocusPolicy(Qt::NoFocus);
    }
    // The rows take their size again (after a change of scale); the box is as tall as they
    // are, and the scroll bar under them when they are wider than the box.
    void fit() {
        // There is nothing to measure until setWidget() has been called, and resize events can
        // arrive before that.
        if (!widget())
            return;
        // With setWidgetResizable(false) the scroll area leaves the rows' size alone, so they have
        // to be resized here before their width is compared.
        widget()->adjustSize();
        const bool sideways = widget()->width() > width();
        const int height =
            widget()->height() + (sideways ? horizontalScrollBar()->sizeHint().height() : 0);
        // Setting the height triggers a resize, which calls fit() again; that second pass finds
        // the same height and stops here. The minimum is checked too, because the box may happen
        // to have the right height without being fixed to it.
        if (height != this->height() || minimumHeight() != height)
            setFixedHeight(height);
        // The width hint may have changed although the height did not, so the layout around the
        // box has to be told in either case.
        updateGeometry();
    }
    // Asks for the full width of the rows but reports the height last set by fit(), which already
    // includes room for the scroll bar.
    QSize sizeHint() const override {
        const QSize rows = widget() ? widget()->sizeHint() : QSize();
        return {rows.width(), height()};
    }
    // The small minimum width lets the card shrink below the width of the rows; without it the box
    // would push the column wider and would not scroll.
    QSize minimumSizeHint() const override { return {80, height()}; }

protected:
    // Whether the sideways bar is needed depends on the box's own width, so the height is worked
    // out again after a resize.
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        fit();
    }
};

// The body: a vertical gradient from navy at 10 % to white.
class ChartBody : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, Brand::withAlpha(Brand::deepNavy, 0.1));
        g.setColorAt(1, Qt::white);
        p.fillRect(rect(), g);
    }
};

// A multi-line outlined field with a navy icon before it and its label above.
QWidget* notesField(const QString& label, const QString& hint, Mdi::Glyph icon, int lines,
                    TextController* controller, QWidget* parent) {
    // The controller belongs to the caller and is bound to the new editor, so what is typed
    // reaches the chart through the handler set up in the constructor.
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(textLabel(label, 13, 600, kNavy, box));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(glyphLabel(icon, kNavy, 22, box), 0, Qt::AlignTop);
    auto* edit = new QPlainTextEdit(box);
    edit->setPlaceholderText(hint);
    edit->setAccessibleName(label);
    // Tab moves on to the next field; by default QPlainTextEdit would put a tab character into the
    // note.
    edit->setTabChangesFocus(true);
    edit->setStyleSheet(QStringLiteral("QPlainTextEdit { border-radius: 8px; }"));
    const int line = QFontMetrics(edit->font()).lineSpacing();
    // Room for the given number of text lines plus 26 pixels for frame and margins: 3 lines with a
    // spacing of 16 make 74. Longer notes scroll inside the field.
    edit->setFixedHeight(lines * line + 26);
    controller->bind(edit);
    row->addWidget(edit, 1);
    column->addLayout(row);
    return box;
}
} // namespace

OdontogramScreen::OdontogramScreen(QString matricula, QString nombreCompleto, QWidget* parent)
    : Page(parent), m_matricula(std::move(matricula)), m_nombreCompleto(std::move(nombreCompleto)),
      m_observacionesCtrl(new TextController(this)), m_diagnosticoCtrl(new TextController(this)),
      m_planCtrl(new TextController(this)) {
    // Builds just the bar and the spinner page. The body follows in buildBody() once the dentition
    // is known, so functions that can run earlier, such as a resize, have to cope with its members
    // being unset.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new AppBar(this);
    bar->setBackgroundColor(kNavy);
    bar->setTitle(QStringLiteral("Odontograma Profesional"));

    // The buttons share one container so that they can be hidden together until there is a chart
    // for them to act on.
    m_actions = new QWidget(bar);
    auto* actionsRow = new QHBoxLayout(m_actions);
    actionsRow->setContentsMargins(0, 0, 0, 0);
    actionsRow->setSpacing(4);
    m_dentitionButton = iconButton(kPerson, QStringLiteral("Cambiar tipo de dentición"),
                                   Qt::white, 24, m_actions);
    m_dentitionButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_dentitionButton);
    m_deciduousAction = menu->addAction(Icons::icon(kBabyFace, kDeciduousBlue, 20),
                                        QStringLiteral("Dentición Decidua (20 dientes)"));
    m_permanentAction = menu->addAction(Icons::icon(kPerson, kPermanentGreen, 20),
                                        QStringLiteral("Dentición Permanente (32 dientes)"));
    m_dentitionButton->setMenu(menu);
    connect(m_deciduousAction, &QAction::triggered, this,
            [this] { changeDentition(DentitionType::deciduous); });
    connect(m_permanentAction, &QAction::triggered, this,
            [this] { changeDentition(DentitionType::permanent); });
    actionsRow->addWidget(m_dentitionButton);

    m_pdfButton = iconButton(Mdi::filePdfBox, QStringLiteral("Generar PDF"), Qt::white, 24,
                             m_actions);
    m_pdfSpinner = new Spinner(m_pdfButton, 20, 2, Qt::white);
    m_pdfSpinner->hide();
    // A second report is not started while one is being written.
    connect(m_pdfButton, &QToolButton::clicked, this, [this] {
        if (!m_isGeneratingPdf)
            _generatePdf();
    });
    actionsRow->addWidget(m_pdfButton);

    QToolButton* save =
        iconButton(Mdi::check, QStringLiteral("Guardar y Salir"), Qt::white, 24, m_actions);
    connect(save, &QToolButton::clicked, this, [this] { saveAndExit(); });
    actionsRow->addWidget(save);
    bar->addActionWidget(m_actions);
    m_actions->hide();
    column->addWidget(bar);

    m_stack = new QStackedWidget(this);
    auto* loading = new QWidget(m_stack);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new Spinner(loading), 0, Qt::AlignCenter);
    m_stack->addWidget(loading);
    column->addWidget(m_stack, 1);

    // One handler serves the three fields and tells them apart by the controller pointer, which is
    // captured by value because the loop variable is gone when the signal comes.
    for (TextController* c : {m_observacionesCtrl, m_diagnosticoCtrl, m_planCtrl})
        connect(c, &TextController::textChanged, this, [this, c](const QString& text) {
            // Before the chart has been created there is nowhere to store the text.
            if (!m_odontogram)
                return;
            if (c == m_observacionesCtrl)
                m_odontogram->observacionesGenerales = text;
            else if (c == m_diagnosticoCtrl)
                m_odontogram->diagnostico = text;
            else
                m_odontogram->planTratamiento = text;
        });

    // The dentition dialog opens once the page is on screen.
    QMetaObject::invokeMethod(this, [this] { start(); }, Qt::QueuedConnection);
}

OdontogramScreen::~OdontogramScreen() = default;

// Builds the path with the same two functions that writeReport() uses, so it names the file that a
// report of the present chart goes to. It is empty while there is no chart or when the matrícula
// cannot serve as a folder name. Having a path does not mean that the file exists.
std::optional<QString> OdontogramScreen::reportPath() const {
    if (!m_odontogram)
        return std::nullopt;
    const auto folder = OdontogramPdf::folderFor(m_odontogram->matricula, nullptr);
    if (!folder)
        return std::nullopt;
    return *folder + QStringLiteral("/") + OdontogramPdf::fileName(*m_odontogram);
}

// --- Opening

QCoro::Task<> OdontogramScreen::start() {
    // The page can be closed while a coroutine waits. The QPointer turns null when that destroys
    // it, and stillShown() is checked after a wait before members are touched.
    QPointer<OdontogramScreen> self(this);
    try {
        const DentitionType type = co_await _showDentitionTypeDialog();
        if (!stillShown(self))
            co_return;
        m_dentitionType = type;
        co_await _initializeOdontogram();
    } catch (...) {
        // The secure store failed: the page stays on its spinner.
    }
}

// Returns one of the two dentitions and has no result for a cancelled dialog, so opening the page
// leads on to a chart whichever way the dialog ends.
QCoro::Task<DentitionType> OdontogramScreen::_showDentitionTypeDialog() {
    // The dialog is a child of the page and can be deleted with it during the wait; the QPointer
    // makes the later deleteLater() conditional on its being alive.
    QPointer<QDialog> dialog = new QDialog(this);
    const QString title = QStringLiteral("Tipo de Odontograma");
    dialog->setWindowTitle(title);
    dialog->setAccessibleName(title);
    setDialogMinimumWidth(dialog, 380);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addWidget(textLabel(title, 20, 700, kNavy, dialog));
    column->addWidget(textLabel(QStringLiteral("Seleccione el tipo de dentición:"), 14, 400,
                                Brand::color(Brand::bodyText), dialog));
    struct Choice {
        QString title;
        QString subtitle;
        Mdi::Glyph icon;
        QColor color;
        int code;
    };
    const Choice choices[] = {
        {QStringLiteral("Dentición Decidua"), QStringLiteral("Infantil - 20 dientes (FDI 51-85)"),
         kBabyFace, kDeciduousBlue, kDeciduousCode},
        {QStringLiteral("Dentición Permanente"),
         QStringLiteral("Adulto - 32 dientes (FDI 11-48)"), kPerson, kPermanentGreen,
         kPermanentCode},
    };
    for (const Choice& choice : choices) {
        auto* tile = new PanelButton(8, dialog);
        tile->setColors(Qt::white, kCellBorder, 1);
        tile->setAccessibleName(choice.title);
        tile->setAccessibleDescription(choice.subtitle);
        tile->setFocusPolicy(Qt::StrongFocus);
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(16);
        row->addWidget(glyphLabel(choice.icon, choice.color, 28, tile), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(textLabel(choice.title, 15, 600, Brand::color(Brand::darkText), tile));
        texts->addWidget(textLabel(choice.subtitle, 13, 400, kOdontogramGrey, tile));
        row->addLayout(texts, 1);
        tile->adoptChildren();
        // Copied out of the loop so that the click handler does not refer to the local list of
        // choices.
        const int code = choice.code;
        connect(tile, &QAbstractButton::clicked, dialog.data(),
                [d = dialog.data(), code] { d->done(code); });
        column->addWidget(tile);
    }
    const int result = co_await awaitDialog(dialog);
    if (dialog)
        dialog->deleteLater();
    // Closed without a choice (Esc): the permanent dentition.
    co_return result == kDeciduousCode ? DentitionType::deciduous : DentitionType::permanent;
}

// Exceptions from the user lookup pass through to start() and changeDentition(), which both catch
// them; a missing user is not an error and gives the placeholder name.
QCoro::Task<QString> OdontogramScreen::dentistName() {
    const std::optional<AuthUser> user = co_await AuthService::getCurrentUser();
    if (!user)
        co_return QStringLiteral("Dr. Sin Nombre");
    co_return user->nombreCompleto;
}

QCoro::Task<> OdontogramScreen::_initializeOdontogram() {
    QPointer<OdontogramScreen> self(this);
    // The name is fetched before anything is built, so a failure here leaves the spinner page as
    // it was.
    const QString dentist = co_await dentistName();
    if (!stillShown(self))
        co_return;
    // The chart has to exist before refresh() at the end, which returns at once without one and
    // would leave the date, the cells and the buttons unset.
    m_odontogram = std::make_unique<Odontogram>(m_matricula, m_nombreCompleto, dentist,
                                               m_dentitionType);
    m_isLoading = false;
    buildBody();
    m_actions->show();
    // Index 1 is the body that buildBody() has just added behind the spinner page at index 0, so
    // this cannot come before it.
    m_stack->setCurrentIndex(1);
    refresh();
}

// Replaces the chart after a confirmation. The waits for the answer and for the dentist's name
// come first and the changes after them, so cancelling, closing the page or a failed lookup leaves
// the old chart whole.
QCoro::Task<> OdontogramScreen::changeDentition(DentitionType type) {
    QPointer<OdontogramScreen> self(this);
    // Choosing the present dentition again would throw the marks away for nothing.
    if (!m_odontogram || type == m_dentitionType)
        co_return;
    const bool deciduous = type == DentitionType::deciduous;
    QPointer<IconTitleDialog> dialog =
        new IconTitleDialog(this, QStringLiteral("¿Cambiar tipo de dentición?"));
    dialog->addText(deciduous
                        ? QStringLiteral("Esto cambiará a dentición decidua (infantil, 20 "
                                         "dientes).\n\nSe perderán los datos actuales del "
                                         "odontograma.")
                        : QStringLiteral("Esto cambiará a dentición permanente (adulto, 32 "
                                         "dientes).\n\nSe perderán los datos actuales del "
                                         "odontograma."));
    dialog->addButton(QStringLiteral("Cancelar"), 0);
    dialog->addButton(QStringLiteral("Cambiar"), 1, kNavy);
    const int answer = co_await awaitDialog(dialog);
    if (dialog)
        dialog->deleteLater();
    // Button 1 is the confirmation; another result, such as that of the cancel button, keeps the
    // chart.
    if (answer != 1 || !stillShown(self))
        co_return;
    try {
        const QString dentist = co_await dentistName();
        if (!stillShown(self))
            co_return;
        // From here to refresh() there is no further wait, so no event can find the new type
        // together with the old chart or the old cells.
        m_dentitionType = type;
        // The selection is an FDI number of the old dentition, which the new chart may not hold.
        m_selectedTooth.reset();
        m_selectedSurface.reset();
        m_odontogram =
            std::make_unique<Odontogram>(m_matricula, m_nombreCompleto, dentist, type);
        // The earlier report belongs to the old chart. Without a written copy, discardQuestion()
        // goes by whether the new chart is blank.
        m_written.reset();
        // The fields are cleared after the chart has been replaced, so that text changes reported
        // by the clearing are stored in the new chart.
        m_observacionesCtrl->clear();
        m_diagnosticoCtrl->clear();
        m_planCtrl->clear();
        // The old cells were given pointers to teeth of the chart just destroyed, so they have to
        // be replaced before they can paint again.
        _buildOdontogram();
        refresh();
    } catch (...) {
        // The secure store failed: the chart stays as it was.
    }
}

// --- Editing

void OdontogramScreen::onToothPressed(int fdiNumber, ToothSurface surface) {
    if (!m_odontogram)
        return;
    Tooth* tooth = m_odontogram->tooth(fdiNumber);
    if (!tooth)
        return;
    // A press both selects and marks: the surface becomes the target of the apply button and takes
    // the chosen condition at once. The other surfaces of the tooth stay as they are.
    m_selectedTooth = fdiNumber;
    m_selectedSurface = surface;
    tooth->surface(surface).condition = m_selectedCondition;
    refresh();
}

// Works on the chosen surface if there is one, otherwise on the whole tooth. A tooth without a
// chosen surface is what _clearTooth() leaves behind: clear tooth 11, choose a condition and apply
// it, and the whole of tooth 11 takes it.
void OdontogramScreen::_applyConditionToSurface() {
    Tooth* tooth = m_odontogram && m_selectedTooth ? m_odontogram->tooth(*m_selectedTooth) : nullptr;
    if (!tooth)
        return;
    if (m_selectedSurface) {
        tooth->surface(*m_selectedSurface).condition = m_selectedCondition;
    } else if (m_selectedCondition == ToothCondition::extraction) {
        tooth->isPresent = false;
    } else {
        // Another condition on the whole tooth also brings back a tooth that had been marked as
        // absent.
        tooth->isPresent = true;
        for (ToothSurfaceState& s : tooth->surfaces)
            s.condition = m_selectedCondition;
    }
    refresh();
}

// Resets the tooth to present and healthy. The tooth stays selected and just its surface is
// dropped, so the next apply concerns the whole tooth.
void OdontogramScreen::_clearTooth() {
    Tooth* tooth = m_odontogram && m_selectedTooth ? m_odontogram->tooth(*m_selectedTooth) : nullptr;
    if (!tooth)
        return;
    tooth->isPresent = true;
    for (ToothSurfaceState& s : tooth->surfaces)
        s.condition = ToothCondition::healthy;
    m_selectedSurface.reset();
    refresh();
    SnackBar bar;
    // The tooth pointer is still good after refresh(), which reads the chart but does not replace
    // it.
    bar.text = QStringLiteral("✓ Diente ") + QString::number(tooth->fdiNumber) +
               QStringLiteral(" limpiado");
    bar.background = Brand::color(Material::green500);
    bar.foreground = Qt::white;
    bar.floating = true;
    bar.width = 200;
    bar.duration = 800ms;
    showSnackBar(this, std::move(bar));
}

// Changes what later presses and the apply button will use; marks already made keep their
// condition.
void OdontogramScreen::selectCondition(ToothCondition condition) {
    m_selectedCondition = condition;
    refresh();
}

// --- Building the page

void OdontogramScreen::buildBody() {
    // The body becomes the second page of the stack, the index that _initializeOdontogram()
    // switches to.
    auto* body = new ChartBody(m_stack);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    // In a narrow window the three columns stand one under the other and the body scrolls.
    QVBoxLayout* columns = nullptr;
    QScrollArea* outer = transparentScroll(body, 0, 0, &columns);
    m_outerScroll = outer;
    // Side by side, the columns scroll on their own and the outer area stays still;
    // applyLayoutMode() turns its bar on when they are stacked.
    outer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_columns = columns;
    m_columns->setDirection(QBoxLayout::LeftToRight);
    bodyLayout->addWidget(outer);
    QWidget* content = outer->widget();

    m_leftPanel = sidePanel(260, content);
    // Tools and legend scroll together when the window is too short for both, so that the
    // chart keeps the full height (and its sideways scroll bar stays in sight).
    auto* leftContent = new QWidget;
    auto* leftColumn = new QVBoxLayout(leftContent);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(0);
    leftColumn->addWidget(buildToolsPanel());
    leftColumn->addWidget(divider(leftContent));
    leftColumn->addWidget(buildLegend(), 1);
    auto* leftLayout = new QVBoxLayout(m_leftPanel);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    m_leftScroll = scrollArea(m_leftPanel, leftContent);
    leftLayout->addWidget(m_leftScroll);
    m_columns->addWidget(m_leftPanel);

    auto* centre = new QWidget(content);
    auto* centreColumn = new QVBoxLayout(centre);
    centreColumn->setContentsMargins(0, 0, 0, 0);
    centreColumn->setSpacing(0);
    centreColumn->addWidget(buildPatientBar());
    // The helper also hands back the layout of the scrolled content, into which _buildOdontogram()
    // puts the chart card.
    m_chartScroll = transparentScroll(centre, kChartPadding, 0, &m_chartHolderLayout);
    m_chartHolder = m_chartScroll->widget();
    // Only the tooth rows scroll sideways, in a box of their own.
    m_chartScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The chart's scale depends on the width of this scroll area, not of the window, so its own
    // resize events are watched.
    m_chartScroll->installEventFilter(this);
    centreColumn->addWidget(m_chartScroll, 1);
    m_columns->addWidget(centre, 1);

    m_rightPanel = sidePanel(300, content);
    auto* rightColumn = new QVBoxLayout(m_rightPanel);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    m_detailsScroll = scrollArea(m_rightPanel, buildDetailsPanel());
    rightColumn->addWidget(m_detailsScroll);
    m_columns->addWidget(m_rightPanel);

    m_stack->addWidget(body);
    // Comes last because building the chart uses the scroll area and the holder layout created
    // above.
    _buildOdontogram();
}

// Also runs before the body exists; applyLayoutMode() then returns without doing anything.
void OdontogramScreen::resizeEvent(QResizeEvent* event) {
    Page::resizeEvent(event);
    applyLayoutMode();
}

void OdontogramScreen::applyLayoutMode() {
    if (!m_columns)
        return;
    // Below this the chart would have almost no room between the two side columns.
    const bool narrow = width() < 260 + 300 + 440;
    // The columns are rearranged just when the mode changes. The limit is 260 + 300 + 440 = 1000:
    // a page 1000 wide keeps three columns, at 999 they are stacked.
    if (narrow != m_narrow) {
        m_narrow = narrow;
        m_columns->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        m_outerScroll->setVerticalScrollBarPolicy(narrow ? Qt::ScrollBarAsNeeded
                                                         : Qt::ScrollBarAlwaysOff);
        for (auto [panel, w] : {std::pair{m_leftPanel, 260}, std::pair{m_rightPanel, 300}}) {
            if (narrow) {
                // setFixedWidth() had set both minimum and maximum, so both have to be released
                // before a panel can take the full width.
                panel->setMinimumWidth(0);
                panel->setMaximumWidth(QWIDGETSIZE_MAX);
            } else {
                panel->setFixedWidth(w);
            }
        }
    }
    // A phone-sized window keeps less room around the chart, for the teeth.
    const int padding = chartPadding();
    // The holder's left margin tells which padding is in force, so the margins are touched just
    // when the window has crossed the mobile limit.
    if (m_chartHolderLayout->contentsMargins().left() != padding) {
        m_chartHolderLayout->setContentsMargins(padding, padding, padding, padding);
        if (m_chartCard && m_chartCard->layout())
            m_chartCard->layout()->setContentsMargins(padding, padding, padding, padding);
        // The padding is part of the room the teeth are fitted into, and changing it need not
        // resize the scroll area, so the event filter cannot be relied on here.
        fitChartToColumn();
    }
    // Stacked, each part is as tall as its content and the page scrolls as a whole; the tooth
    // rows still scroll sideways.
    auto fit = [this](QScrollArea* scroll, int extra) {
        // A minimum as tall as the content leaves the inner area nothing to scroll. With three
        // columns the minimum goes back to 0, so the area can be shorter than its content and
        // scrolls by itself.
        scroll->setMinimumHeight(m_narrow ? scroll->widget()->sizeHint().height() + extra : 0);
    };
    fit(m_leftScroll, 0);
    fit(m_detailsScroll, 0);
    fit(m_chartScroll, 0);
}

QWidget* OdontogramScreen::buildToolsPanel() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addWidget(odontogramSectionTitle(QStringLiteral("Herramientas"), panel));
    column->addWidget(
        textLabel(QStringLiteral("Seleccionar tratamiento:"), 13, 600, Qt::black, panel));

    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    int index = 0;
    for (ToothCondition c : allToothConditions()) {
        // Healthy is not offered as a treatment; the clear button is the way back to it. The
        // legend still lists it.
        if (c == ToothCondition::healthy)
            continue;
        auto* cell = new PanelButton(6, panel);
        cell->setFixedSize(110, 50);
        cell->setCheckable(true);
        cell->setFocusPolicy(Qt::StrongFocus);
        cell->setAccessibleName(conditionLabel(c));
        // One treatment is chosen at a time: assistive tools hear a radio button, not a
        // check box that could be cleared.
        exposeAsRadioButton(cell);
        auto* content = new QVBoxLayout(cell);
        content->setContentsMargins(6, 6, 6, 6);
        content->setSpacing(2);
        content->addStretch(1);
        const QString symbol = conditionSymbol(c);
        if (!symbol.isEmpty()) {
            QLabel* s = plainLabel(symbol, cell);
            // refresh() finds the two labels by these object names to restyle them with the cell,
            // so the names have to match there.
            s->setObjectName(QStringLiteral("symbol"));
            s->setWordWrap(false);
            s->setAlignment(Qt::AlignCenter);
            content->addWidget(s);
        }
        QLabel* label = plainLabel(conditionLabel(c), cell);
        label->setObjectName(QStringLiteral("label"));
        label->setAlignment(Qt::AlignCenter);
        content->addWidget(label);
        content->addStretch(1);
        cell->adoptChildren();
        // Toggled rather than clicked: an assistive tool's toggle action emits only this. The
        // selected cell cannot be unchecked; refresh() checks it again.
        connect(cell, &QAbstractButton::toggled, this, [this, c](bool on) {
            if (on)
                selectCondition(c);
            else
                refresh();
        });
        // Two cells to a row: index 2 goes to row 1, column 0, and index 5 to row 2, column 1. The
        // index counts placed cells, so the skipped condition leaves no hole.
        grid->addWidget(cell, index / 2, index % 2);
        // Kept with its condition so that refresh() can colour and check the cells from
        // m_selectedCondition.
        m_conditionCells.emplace_back(c, cell);
        ++index;
    }
    column->addLayout(grid);
    column->addSpacing(8);

    m_applyButton = pushButton(QStringLiteral("Aplicar al Diente"), ButtonKind::Filled, kBrush,
                               panel);
    // The disabled state needs its own colours here, as the first rule would otherwise paint a
    // disabled button in navy as well.
    m_applyButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; }"
                       "QPushButton:disabled { background: %2; color: %3; }")
            .arg(kNavy.name(), cssColor(Brand::withAlpha(0xFF000000, 0.12)),
                 cssColor(Brand::withAlpha(0xFF000000, 0.38))));
    connect(m_applyButton, &QPushButton::clicked, this,
            &OdontogramScreen::_applyConditionToSurface);
    column->addWidget(m_applyButton);
    m_clearButton =
        pushButton(QStringLiteral("Limpiar Diente"), ButtonKind::Outlined, Mdi::broom, panel);
    m_clearButton->setStyleSheet(QStringLiteral("QPushButton:enabled { color: %1; }")
                                     .arg(kNavy.name()));
    connect(m_clearButton, &QPushButton::clicked, this, &OdontogramScreen::_clearTooth);
    column->addWidget(m_clearButton);

    // Its labels start empty; refresh() fills them and shows the box while a tooth is selected.
    m_selectedBox = new Panel(Brand::withAlpha(Brand::deepNavy, 0.1), 8, 0, panel);
    auto* boxColumn = new QVBoxLayout(m_selectedBox);
    boxColumn->setContentsMargins(12, 12, 12, 12);
    boxColumn->setSpacing(2);
    boxColumn->addWidget(
        textLabel(QStringLiteral("Diente Seleccionado:"), 12, 400, kOdontogramGrey, m_selectedBox));
    m_selectedNumber = textLabel(QString(), 20, 700, kNavy, m_selectedBox);
    m_selectedName = textLabel(QString(), 14, 400, kOdontogramGrey, m_selectedBox);
    boxColumn->addWidget(m_selectedNumber);
    boxColumn->addWidget(m_selectedName);
    column->addWidget(m_selectedBox);
    return panel;
}

// Lists the whole set of conditions, healthy included, in the colours and symbols of the screen.
QWidget* OdontogramScreen::buildLegend() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addWidget(odontogramSectionTitle(QStringLiteral("Leyenda"), content));
    for (ToothCondition c : allToothConditions()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(conditionSwatch(c, 24, 12, content));
        row->addWidget(textLabel(conditionLabel(c), 13, 400, Qt::black, content), 1);
        column->addLayout(row);
    }
    // The stretch takes up spare height, so the rows stay together at the top.
    column->addStretch(1);
    return content;
}

QWidget* OdontogramScreen::buildPatientBar() {
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("patientBar"));
    // The rule is tied to the object name so that the bottom border applies to the bar and is not
    // passed on to the labels inside it.
    bar->setStyleSheet(QStringLiteral("QFrame#patientBar { background: %1;"
                                      " border-bottom: 1px solid %2; }")
                           .arg(cssColor(Brand::withAlpha(Brand::deepNavy, 0.05)),
                                cssColor(Brand::withAlpha(Brand::deepNavy, 0.2))));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    row->addWidget(glyphLabel(kPerson, kNavy, 28, bar), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(textLabel(m_nombreCompleto, 18, 700, kNavy, bar));
    // Date and time stay empty until refresh() writes them from the chart, because a change of
    // dentition creates a new chart with its own time.
    m_patientDate = textLabel(QString(), 14, 400, kOdontogramGrey, bar);
    names->addWidget(m_patientDate);
    row->addLayout(names, 1);
    row->addWidget(glyphLabel(Mdi::calendar, kOdontogramGrey, 20, bar), 0, Qt::AlignVCenter);
    m_patientTime = textLabel(QString(), 14, 400, kOdontogramGrey, bar);
    m_patientTime->setWordWrap(false);
    row->addWidget(m_patientTime, 0, Qt::AlignVCenter);
    return bar;
}

// The three fields are bound to controllers owned by the page, and the statistics under them are
// left empty for refreshStatistics() to fill.
QWidget* OdontogramScreen::buildDetailsPanel() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(odontogramSectionTitle(QStringLiteral("Observaciones Clínicas"), panel));
    column->addWidget(notesField(QStringLiteral("Diagnóstico"),
                                 QStringLiteral("Diagnóstico general del paciente..."),
                                 Mdi::clipboardText, 3, m_diagnosticoCtrl, panel));
    column->addWidget(notesField(QStringLiteral("Plan de Tratamiento"),
                                 QStringLiteral("Descripción del plan de tratamiento..."),
                                 kMedicalCase, 4, m_planCtrl, panel));
    column->addWidget(notesField(QStringLiteral("Observaciones Generales"),
                                 QStringLiteral("Notas adicionales..."), kNote, 5,
                                 m_observacionesCtrl, panel));
    column->addWidget(divider(panel));
    column->addWidget(odontogramSectionTitle(QStringLiteral("Estadísticas"), panel));
    // This inner layout is emptied and refilled on its own, so the notes above it are not rebuilt
    // when the counts change.
    m_statsLayout = new QVBoxLayout;
    m_statsLayout->setSpacing(8);
    column->addLayout(m_statsLayout);
    column->addStretch(1);
    return panel;
}

// Adds the cells from left to right in the order of the two lists and registers them in m_cells
// under their FDI number, by which refresh() finds the matching tooth.
QWidget* OdontogramScreen::buildRow(const std::vector<int>& left, const std::vector<int>& right,
                                    bool isUpper, QWidget* parent) {
    auto* rowWidget = new QWidget(parent);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto add = [&](int number) {
        auto* cell = new ToothCell(number, isUpper, rowWidget);
        connect(cell, &ToothCell::surfacePressed, this, &OdontogramScreen::onToothPressed);
        m_cells.insert(number, cell);
        row->addWidget(cell);
    };
    for (int n : left)
        add(n);
    auto* gap = new QSpacerItem(kQuadrantGap, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    row->addSpacerItem(gap);
    // The spacer is kept so that fitChartToColumn() can shrink it together with the teeth; the
    // layout goes on holding it.
    m_rowGaps.push_back(gap);
    for (int n : right)
        add(n);
    return rowWidget;
}

// The width of a chart row of `teeth` cells drawn at `scale`, as ToothCell lays it out.
int OdontogramScreen::rowWidth(int teeth, qreal scale) {
    // The drawing and the margins are rounded for one cell and then multiplied, to match pixel by
    // pixel. The margin stays at 1 pixel or more a side: at a scale of 0.5 it is 1, at full scale
    // 2.
    const int cell = qRound(kToothDrawingWidth * scale) + 2 * qMax(1, qRound(2 * scale));
    return teeth * cell + qRound(kQuadrantGap * scale);
}

// Finds the largest scale, between 0.5 and 1, at which a row fits the column, and applies it to
// cells, gaps and midline. It is called again on resizes, on a change of padding and after a
// rebuild.
void OdontogramScreen::fitChartToColumn() {
    if (!m_chartScroll || m_cells.isEmpty() || m_rowTeeth == 0)
        return;
    // The rows must fit between the column's padding and the card's, with room kept for a
    // vertical scroll bar so that its coming and going does not change the size again.
    const QMargins around = m_chartHolderLayout->contentsMargins();
    const QMargins inside =
        m_chartCard && m_chartCard->layout() ? m_chartCard->layout()->contentsMargins() : QMargins();
    const int room = m_chartScroll->width() - around.left() - around.right() - inside.left() -
                     inside.right() - m_chartScroll->verticalScrollBar()->sizeHint().width();
    // The first guess is the plain ratio: with 600 pixels of room and 800 needed at full size it
    // is 0.75. It is held at 1 in a wide column, so the teeth do not grow beyond their normal
    // size.
    qreal scale = qBound(kMinChartScale, qreal(room) / rowWidth(m_rowTeeth, 1), 1.0);
    // Rounding can make the real row wider than the ratio promises, since half a pixel more on 16
    // cells adds 8. The scale goes down in steps of 0.01 until the row fits or the minimum is
    // reached; there the teeth scroll sideways.
    while (scale > kMinChartScale && rowWidth(m_rowTeeth, scale) > room)
        scale = qMax(kMinChartScale, scale - 0.01);
    // An unchanged scale ends here, which saves a new layout of the teeth on resizes that make no
    // difference. The value 0 set after a rebuild differs from every allowed scale, so new cells
    // do get fitted.
    if (qFuzzyCompare(scale, m_chartScale))
        return;
    m_chartScale = scale;
    for (ToothCell* cell : std::as_const(m_cells))
        cell->setScale(scale);
    for (QSpacerItem* gap : m_rowGaps)
        gap->changeSize(qRound(kQuadrantGap * scale), 0, QSizePolicy::Fixed,
                        QSizePolicy::Minimum);
    const bool deciduous = m_dentitionType == DentitionType::deciduous;
    m_midline->setFixedSize(qRound((deciduous ? 400 : 600) * scale), 2);
    // The layouts from the rows up to the chart holder may still hold size hints for the old
    // scale. They are invalidated first so that fit() measures the new size.
    for (QWidget* w = m_midline->parentWidget(); w; w = w->parentWidget()) {
        if (w->layout())
            w->layout()->invalidate();
        if (w == m_chartHolder)
            break;
    }
    // The cast holds because _buildOdontogram() puts a TeethScroll into this member. It runs last,
    // when cells, gaps and midline have their final size.
    if (m_teethScroll)
        static_cast<TeethScroll*>(m_teethScroll)->fit();
}

int OdontogramScreen::chartPadding() const {
    return isMobile(this) ? 8 : kChartPadding;
}

// The event is watched and not consumed, so the scroll area still handles its own resize.
bool OdontogramScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_chartScroll && event->type() == QEvent::Resize)
        fitChartToColumn();
    return Page::eventFilter(watched, event);
}

// Replaces the chart card as a whole for the present dentition. The tools, notes and statistics
// around it stay, and the cells show no marks until the caller runs refresh().
void OdontogramScreen::_buildOdontogram() {
    // The lists are emptied before their widgets and spacers are removed, so that nothing here can
    // reach a deleted cell.
    m_cells.clear();
    m_rowGaps.clear();
    // The old cells point into the chart being replaced: they must not paint again.
    if (m_chartCard)
        m_chartCard->hide();
    clearLayout(m_chartHolderLayout);
    const bool deciduous = m_dentitionType == DentitionType::deciduous;

    auto* card = new Panel(Qt::white, 16, 4, m_chartHolder);
    m_chartCard = card;
    // As wide as the teeth need, or as the column allows (then the teeth scroll sideways).
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(card);
    const int padding = chartPadding();
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(12);

    const QColor chipColor = deciduous ? kDeciduousBlue : kPermanentGreen;
    // An alpha of 26 out of 255 gives a tint of about 10 % of the chip's own colour.
    auto* chip = new Panel(QColor(chipColor.red(), chipColor.green(), chipColor.blue(), 26), 20,
                           0, card);
    chip->setBorder(chipColor, 1);
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(12, 6, 12, 6);
    chipRow->setSpacing(6);
    chipRow->addWidget(glyphLabel(deciduous ? kBabyFace : kPerson, chipColor, 16, chip));
    QLabel* chipText =
        textLabel(deciduous ? QStringLiteral("DENTICIÓN DECIDUA (20 dientes)")
                            : QStringLiteral("DENTICIÓN PERMANENTE (32 dientes)"),
                  11, 700, chipColor, chip);
    chipText->setWordWrap(false);
    chipRow->addWidget(chipText);
    column->addWidget(chip, 0, Qt::AlignHCenter);

    auto arch = [&](const QString& text) {
        QLabel* label = textLabel(text, 12, 700, kOdontogramGrey, card, 1.2);
        label->setWordWrap(false);
        column->addWidget(label, 0, Qt::AlignHCenter);
    };
    arch(QStringLiteral("ARCADA SUPERIOR"));
    const ChartRows rows = chartRows(m_dentitionType);
    // The scale is worked out from the upper row alone, which relies on the lower row having no
    // more teeth.
    m_rowTeeth = int(rows.upperLeft.size() + rows.upperRight.size());
    auto* teeth = new QWidget;
    teeth->setObjectName(QStringLiteral("teethRows"));
    teeth->setStyleSheet(QStringLiteral("#teethRows { background: white; }"));
    auto* teethColumn = new QVBoxLayout(teeth);
    teethColumn->setContentsMargins(0, 0, 0, 0);
    teethColumn->setSpacing(0);
    teethColumn->addWidget(buildRow(rows.upperLeft, rows.upperRight, true, teeth), 0,
                           Qt::AlignHCenter);
    teethColumn->addSpacing(48);
    m_midline = new QFrame(teeth);
    m_midline->setFixedSize(deciduous ? 400 : 600, 2);
    m_midline->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(Brand::hex(Material::grey300)));
    teethColumn->addWidget(m_midline, 0, Qt::AlignHCenter);
    teethColumn->addSpacing(48);
    teethColumn->addWidget(buildRow(rows.lowerLeft, rows.lowerRight, false, teeth), 0,
                           Qt::AlignHCenter);
    m_teethScroll = new TeethScroll(card);
    m_teethScroll->setAccessibleName(QStringLiteral("Dientes"));
    m_teethScroll->setWidget(teeth);
    // Gives the box its height at full size now; it is measured again once the scale is known.
    static_cast<TeethScroll*>(m_teethScroll)->fit();
    column->addWidget(m_teethScroll);
    arch(QStringLiteral("ARCADA INFERIOR"));

    m_chartHolderLayout->addWidget(card, 0, Qt::AlignHCenter | Qt::AlignTop);
    m_chartHolderLayout->addStretch(1);
    m_chartScale = 0; // the new cells are at full size until fitted
    fitChartToColumn();
    // Tab goes through the teeth in the order they stand on screen, upper row first.
    QWidget* previous = nullptr;
    // The cells were created row by row from left to right, and findChildren() follows that order.
    // The first drawing has no predecessor and just starts the chain.
    for (QWidget* w : card->findChildren<ToothDrawing*>()) {
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

// --- Redrawing

void OdontogramScreen::refresh() {
    // Brings the widgets in line with the chart and the selection and changes neither, so it can
    // be called after a change of either kind. Before there is a chart it does nothing.
    if (!m_odontogram)
        return;
    const bool deciduous = m_dentitionType == DentitionType::deciduous;
    m_dentitionButton->setIcon(Icons::icon(deciduous ? kBabyFace : kPerson, Qt::white, 24));
    // The entry of the present dentition is disabled, which leaves the other one to switch to.
    m_deciduousAction->setEnabled(!deciduous);
    m_permanentAction->setEnabled(deciduous);

    m_patientDate->setText(QStringLiteral("Matrícula: ") + m_matricula + QStringLiteral(" • ") +
                           m_odontogram->fecha.toString(QStringLiteral("dd/MM/yyyy")));
    m_patientDate->setAccessibleName(m_patientDate->text());
    m_patientTime->setText(m_odontogram->fecha.toString(QStringLiteral("HH:mm")));
    m_patientTime->setAccessibleName(m_patientTime->text());

    // The painter gets a pointer into m_odontogram, so the cells have to be redrawn or replaced
    // whenever the chart object is.
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
        ToothPainter painter;
        painter.tooth = m_odontogram->tooth(it.key());
        // With no tooth selected the empty optional differs from every number, and no cell is
        // shown as selected.
        painter.isSelected = m_selectedTooth == it.key();
        painter.selectedSurface = m_selectedSurface;
        painter.selectedCondition = m_selectedCondition;
        it.value()->redraw(painter);
    }

    for (const auto& [condition, cell] : m_conditionCells) {
        const bool selected = condition == m_selectedCondition;
        const QColor fill = selected ? conditionColor(condition) : kCellGrey;
        cell->setColors(fill, selected ? kNavy : kCellBorder, selected ? 2 : 1);
        {
            // Without the blocker, checking or unchecking a cell would fire its toggled handler
            // and call refresh() again from inside this loop. It also lets the previously chosen
            // cell be unchecked silently when another one is picked.
            const QSignalBlocker quiet(cell);
            cell->setChecked(selected);
        }
        const QColor text = _getContrastColor(fill);
        // The text colour follows the fill just chosen, so a selected cell in a dark colour gets
        // white lettering. The symbol may be absent, as conditions without one have no such label.
        if (auto* symbol = cell->findChild<QLabel*>(QStringLiteral("symbol")))
            styleText(symbol, 14, 700, text);
        if (auto* label = cell->findChild<QLabel*>(QStringLiteral("label")))
            styleText(label, 10, selected ? 700 : 400, text);
    }

    // The buttons and the box go by whether the tooth is found in the present chart, not by the
    // stored number alone.
    const Tooth* selected = m_selectedTooth ? m_odontogram->tooth(*m_selectedTooth) : nullptr;
    m_applyButton->setEnabled(selected != nullptr);
    m_clearButton->setEnabled(selected != nullptr);
    m_selectedBox->setVisible(selected != nullptr);
    if (selected) {
        setLabelText(m_selectedNumber, QStringLiteral("FDI ") + QString::number(*m_selectedTooth));
        setLabelText(m_selectedName, ToothNames::getName(*m_selectedTooth, m_dentitionType));
    }
    refreshStatistics();
    // Comes after the statistics and the selection box have changed, because the stacked layout
    // takes its minimum heights from the content.
    applyLayoutMode();
}

// Rebuilds the rows from scratch, which makes the number and order of conditions free to change
// from one refresh to the next.
void OdontogramScreen::refreshStatistics() {
    clearLayout(m_statsLayout);
    QWidget* parent = m_statsLayout->parentWidget();
    bool any = false;
    const ToothStatistics stats = m_odontogram->getStatistics();
    // The position in the list is the condition's value, hence the cast from the index below.
    for (size_t i = 0; i < stats.size(); ++i) {
        if (stats[i].second <= 0)
            continue;
        any = true;
        const auto condition = ToothCondition(int(i));
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(conditionSwatch(condition, 20, 10, parent));
        QLabel* label = textLabel(conditionLabel(condition), 14, 400, Qt::black, parent);
        label->setObjectName(QStringLiteral("statLabel"));
        row->addWidget(label, 1);
        auto* pill = new Panel(Brand::withAlpha(Brand::deepNavy, 0.1), 12, 0, parent);
        auto* pillRow = new QHBoxLayout(pill);
        pillRow->setContentsMargins(10, 2, 10, 2);
        QLabel* count = textLabel(QString::number(stats[i].second), 14, 700, kNavy, pill);
        count->setObjectName(QStringLiteral("statCount"));
        // The count alone would tell a screen reader nothing, so the accessible name repeats the
        // condition in front of it.
        count->setAccessibleName(conditionLabel(condition) + QStringLiteral(": ") +
                                 QString::number(stats[i].second));
        count->setWordWrap(false);
        pillRow->addWidget(count);
        row->addWidget(pill);
        m_statsLayout->addLayout(row);
    }
    // With no count above zero, a short sentence stands in for the list.
    if (!any)
        m_statsLayout->addWidget(textLabel(QStringLiteral("Sin hallazgos registrados"), 14, 400,
                                           kOdontogramGrey, parent));
}

// --- PDF

void OdontogramScreen::setGeneratingPdf(bool generating) {
    // The flag guards more than this button: saveAndExit() checks it too, so the two ways of
    // writing a report do not overlap.
    m_isGeneratingPdf = generating;
    m_pdfButton->setEnabled(!generating);
    m_pdfButton->setIcon(generating ? QIcon() : Icons::icon(Mdi::filePdfBox, Qt::white, 24));
    // Centres the 20 pixel spinner on the button each time it is shown, because the button may
    // have had another size when the spinner was created.
    if (generating)
        m_pdfSpinner->move((m_pdfButton->width() - 20) / 2, (m_pdfButton->height() - 20) / 2);
    m_pdfSpinner->setVisible(generating);
}

namespace {
// Writes the chart's report into its folder; the error, or empty once written.
QCoro::Task<QString> writeReport(Odontogram chart) {
    // Starts empty, which stands for success. A refused matrícula, a failed write and an exception
    // each put their text here, so callers have a single value to test. The chart is taken by
    // value: the coroutine keeps its own copy while it is suspended, whatever happens to the
    // caller's chart.
    QString error;
    try {
        const auto folder = OdontogramPdf::folderFor(chart.matricula, &error);
        if (folder) {
            const PdfOutcome outcome = co_await PdfDocument::writeInFolderAsync(
                *folder, QStringLiteral("odontogramas/") + chart.matricula,
                OdontogramPdf::fileName(chart), OdontogramPdf::pageSetup(),
                OdontogramPdf::paintFunction(chart), QStringLiteral("Odontograma"));
            error = outcome.error;
        }
    } catch (...) {
        error = errorText(std::current_exception());
    }
    co_return error;
}

// Nothing was marked or written: there is nothing for a report to keep.
bool isBlank(const Odontogram& chart) {
    // Texts made up of spaces and line breaks count as empty.
    return chart.getProblematicTeeth().empty() && chart.observacionesGenerales.trimmed().isEmpty() &&
           chart.diagnostico.trimmed().isEmpty() && chart.planTratamiento.trimmed().isEmpty();
}

// The two charts hold the same marks and texts (what a report of either would show).
bool odontogramSameMarks(const Odontogram& a, const Odontogram& b) {
    // The sizes are compared first so that one index is valid for both charts in the loop below.
    // Date, patient and dentist are not compared, since editing on the screen does not change
    // them.
    if (a.diagnostico != b.diagnostico || a.planTratamiento != b.planTratamiento ||
        a.observacionesGenerales != b.observacionesGenerales ||
        a.teeth().size() != b.teeth().size())
        return false;
    for (size_t i = 0; i < a.teeth().size(); ++i) {
        const Tooth& x = a.teeth()[i];
        const Tooth& y = b.teeth()[i];
        if (x.fdiNumber != y.fdiNumber || x.isPresent != y.isPresent)
            return false;
        for (size_t k = 0; k < x.surfaces.size(); ++k)
            if (x.surfaces[k].condition != y.surfaces[k].condition)
                return false;
    }
    return true;
}
} // namespace

// Offers a question while there is work that no report holds. After a report it compares with the
// written copy, so a mark that is set and then taken back asks nothing; before the first report, a
// chart that is not blank is enough.
std::optional<Page::DiscardQuestion> OdontogramScreen::discardQuestion() const {
    if (!m_odontogram)
        return std::nullopt;
    const bool unsaved =
        m_written ? !odontogramSameMarks(*m_odontogram, *m_written) : !isBlank(*m_odontogram);
    if (!unsaved)
        return std::nullopt;
    return DiscardQuestion{QStringLiteral("¿Descartar el odontograma?"),
                           QStringLiteral("Las marcas y observaciones del odontograma no se han "
                                          "guardado en PDF: se perderán.")};
}

// Writes the report, remembers what was written and shows the outcome, while the page remains
// open. The chart is copied before the first wait, so the file, its name and the later display
// agree.
QCoro::Task<> OdontogramScreen::_generatePdf() {
    QPointer<OdontogramScreen> self(this);
    if (!m_odontogram)
        co_return;
    setGeneratingPdf(true);
    // The dentist can go on editing during the write. This copy, not the live chart, ends up in
    // m_written, so later marks still count as unsaved.
    const Odontogram chart = *m_odontogram;
    const QString fileName = OdontogramPdf::fileName(chart);
    // Made from the same copy as the file, so the report presented afterwards has the same content
    // even if the chart has changed since.
    const PdfPaint paint = OdontogramPdf::paintFunction(chart);
    QString error = co_await writeReport(chart);
    // Its marks now have a lasting form: leaving with them asks nothing.
    if (error.isEmpty() && self)
        self->m_written = chart;
    SnackBar bar;
    bar.text =
        QStringLiteral("✓ PDF guardado en: odontogramas/") + chart.matricula + QStringLiteral("/");
    bar.background = Brand::color(SnackColors::success);
    bar.foreground = Qt::white;
    bar.duration = 3s;
    // A closed page shows no message, but its report has been written all the same.
    if (stillShown(self))
        co_await Psychology::showWrittenReport(this, error, std::move(bar),
                                               OdontogramPdf::pageSetup(), paint, fileName);
    // The button stays busy until the message has been dealt with. The second check is needed
    // because the page may have been closed during that wait.
    if (stillShown(self))
        setGeneratingPdf(false);
}

// Writes the report and closes the page, in that order. On failure the error is shown and the page
// stays open with its marks, so the button can be pressed again.
QCoro::Task<> OdontogramScreen::saveAndExit() {
    // Also ignores the press while the PDF button is still writing.
    if (!m_odontogram || m_isGeneratingPdf)
        co_return;
    QPointer<OdontogramScreen> self(this);
    const Odontogram chart = *m_odontogram;
    // The chart is not kept anywhere else: leaving by this button writes its report, and the
    // page closes only once that is on disk.
    std::optional<QString> written;
    // A blank chart writes no file, so the page closes without the saved message at the end.
    if (!isBlank(chart)) {
        setGeneratingPdf(true);
        const QString error = co_await writeReport(chart);
        if (!stillShown(self))
            co_return;
        // The buttons are released before the error is looked at, so a failed save does not leave
        // the page busy.
        self->setGeneratingPdf(false);
        if (!error.isEmpty()) {
            showSnack(self, QStringLiteral("Error al guardar el odontograma: ") + error,
                      SnackTone::Error, 6s);
            co_return;
        }
        // Read while the page still has its chart; it stays empty for a blank chart and so also
        // tells below whether there is something to report.
        written = self->reportPath();
    }
    // The host is looked up through the page, so this has to happen before finish() closes it.
    SnackHost* host = SnackHost::of(self);
    // Listeners get the copy that was written, and they get it before the page closes.
    emit self->chartSaved(chart);
    self->finish(true);
    if (written && host) {
        // Shown on the page the chart returns to.
        SnackBar bar;
        // Built from the local copies and the host alone, since the page has already been told to
        // finish.
        bar.text = QStringLiteral("✓ Odontograma guardado en PDF: odontogramas/") +
                   chart.matricula + QStringLiteral("/");
        bar.detail = *written;
        bar.background = Brand::color(SnackColors::success);
        bar.foreground = Qt::white;
        bar.duration = 6s;
        host->present(std::move(bar));
    }
}
