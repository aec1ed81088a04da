/*
 * Shows one scored test result as a column of cards under an app bar, turning red with a banner
 * when the result is flagged critical. The constructor builds the page from the result and its
 * instrument, then starts a two-second timer that leads to an offer to write the PDF. Writing the
 * report and filing the result as a note are coroutines that hold a QPointer to the page and check
 * it after each wait before touching the page again. Each has a busy flag that blocks a second
 * click, and success sets a flag that discardQuestion() reads when the user wants to leave. The
 * action buttons float outside the layouts, so their position and the strip reserved for them are
 * recomputed whenever the page or the save button's text changes.
 */
#include "screens/psychology/test_results_screen.h"

#include "data/api_service.h"
#include "modules/band_chart/band_chart.h"
#include "platform/clock.h"
#include "platform/lazy_module.h"
#include "screens/psychology/psychology_widgets.h"
#include "screens/psychology/report_pdf.h"
#include "screens/psychology/result_texts.h"
#include "ui/app_bar.h"
#include "ui/brand.h"
#include "ui/dialogs.h"
#include "ui/feedback.h"
#include "ui/icon_title_dialog.h"
#include "ui/spinner.h"
#include "ui/velmor_widgets.h"
#include "utils/app_exception.h"
#include "utils/error_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>

using namespace Psychology;
using namespace std::chrono_literals;

namespace {
const QColor kResultsNavy = QColor::fromRgba(Brand::deepNavy);
const QColor kRed(0xD3, 0x2F, 0x2F);
const QColor kGreenSave(0x43, 0xA0, 0x47);

QLabel* resultsSectionTitle(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, parent);
    styleText(label, 18, 700, kResultsNavy);
    return label;
}

// The parent may be null: the two cards that use this hand the box to cardWithHeading, which
// adopts it. The text can be selected with the mouse, so a passage can be copied out.
QWidget* textBox(const QString& text, const QColor& fill, const QColor& border, QWidget* parent) {
    auto* box = new Panel(fill, 12, 0, parent);
    box->setBorder(border, 1);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 16, 16, 16);
    QLabel* label = plainLabel(text, box);
    styleText(label, 15, 400, QColor(0x42, 0x42, 0x42));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label);
    return box;
}
} // namespace

// The test must not be null, because the cards built here already read its type, name and
// questions. Holding it by shared pointer keeps the instrument alive for as long as the page needs
// it, whoever created it.
TestResultsScreen::TestResultsScreen(TestResult result,
                                     std::shared_ptr<const PsychologicalTest> test, QWidget* parent)
    : Page(parent), m_result(std::move(result)), m_test(std::move(test)) {
    // Read from the member, because the parameter was moved from in the initialiser list. The flag
    // picks the bar and gradient colours and decides whether the banner exists; it is not looked
    // at again after construction except for the interpretation box's colours.
    const bool alert = m_result.alertaCritica;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new AppBar(this);
    bar->setBackgroundColor(alert ? kRed : kResultsNavy);
    QLabel* title = plainLabel(QStringLiteral("Resultados del Test"), bar);
    styleText(title, 20, 700, Qt::white);
    bar->setTitleWidget(title);
    auto* pdfAction = new QWidget(bar);
    // Spinner and button share one row and setGeneratingPdf() shows one of them at a time, so the
    // spinner appears where the button was.
    auto* pdfRow = new QHBoxLayout(pdfAction);
    pdfRow->setContentsMargins(0, 0, 0, 0);
    m_pdfButton =
        iconButton(Mdi::filePdfBox, QStringLiteral("Generar PDF"), Qt::white, 24, pdfAction);
    m_pdfSpinner = new Spinner(pdfAction, 20, 2, Qt::white);
    m_pdfSpinner->setFixedSize(20, 20);
    m_pdfSpinner->hide();
    pdfRow->addWidget(m_pdfSpinner);
    pdfRow->addWidget(m_pdfButton);
    bar->addActionWidget(pdfAction);
    column->addWidget(bar);

    auto* body =
        alert ? new GradientBody(kRed, QColor(0xEF, 0x53, 0x50), QColor(0xFA, 0xFA, 0xFA), this)
              : new GradientBody(kResultsNavy, Brand::withAlpha(Brand::deepNavy, 0.8),
                                 QColor(0xFA, 0xFA, 0xFA), this);
    auto* content = new QVBoxLayout(body);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);

    if (alert) {
        auto* banner = new Panel(QColor(0xFF, 0xCD, 0xD2), 12, 0, body);
        banner->setBorder(QColor(0xE5, 0x73, 0x73), 2);
        auto* row = new QHBoxLayout(banner);
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(16);
        row->addWidget(glyphLabel(Mdi::alert, kRed, 32, banner));
        auto* texts = new QVBoxLayout;
        QLabel* head = plainLabel(QStringLiteral("ALERTA CRÍTICA"), banner);
        styleText(head, 16, 700, kRed);
        QLabel* line =
            plainLabel(QStringLiteral("Este resultado requiere atención inmediata"), banner);
        styleText(line, 14, 400, QColor(0xE5, 0x39, 0x35));
        texts->addWidget(head);
        texts->addWidget(line);
        row->addLayout(texts, 1);
        auto* margin = new QVBoxLayout;
        margin->setContentsMargins(16, 16, 16, 0);
        margin->addWidget(banner);
        content->addLayout(margin);
    }

    // An output of transparentScroll(): it is null until that call fills it with the layout inside
    // the scroll area, so no card can be added before it.
    QVBoxLayout* cards = nullptr;
    QScrollArea* scroll = transparentScroll(body, 16, 16, &cards);
    cards->addWidget(_buildInfoCard());
    // Only the Hamilton scale has a chart of its bands; the other results show their score
    // in the card above, and an empty box would only push the interpretation down.
    if (m_test->testType() == TestType::hamilton)
        cards->addWidget(_buildResultChart());
    cards->addWidget(_buildInterpretationCard());
    cards->addWidget(_buildRecommendationsCard());
    cards->addWidget(_buildResponsesCard());
    content->addWidget(scroll, 1);
    // The floating buttons stand in a strip of their own under the cards, so that they never
    // cover a text, however far the page is scrolled.
    m_floatingRoom = new QSpacerItem(0, 88, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // The layout takes ownership of the spacer; m_floatingRoom stays as a plain pointer so
    // placeFloatingButtons() can change its height later. The 88 px set at first equals the 56 px
    // of the round button plus 32 px of margins.
    content->addItem(m_floatingRoom);
    m_cards = content;
    column->addWidget(body, 1);

    // Floating actions over the bottom-right corner.
    m_floating = new QWidget(this);
    // This layout arranges the two buttons inside their holder, but the holder itself is in no
    // layout of the page. Its place comes from placeFloatingButtons() alone, and it must stay
    // raised above the body it overlaps.
    auto* floating = new QHBoxLayout(m_floating);
    floating->setContentsMargins(0, 0, 0, 0);
    floating->setSpacing(12);
    m_saveButton = pushButton(QStringLiteral("Guardar en Expediente"), ButtonKind::Filled,
                              Mdi::contentSave, m_floating);
    m_saveButton->setIcon(Icons::icon(Mdi::contentSave, Qt::white, 20));
    // The disabled state repeats the normal colours, so the button keeps its look while
    // setSaving() has it disabled and the spinner turns on it.
    m_saveButton->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: %1; color: white; border: none; border-radius: 16px;"
            " padding: 14px 22px 14px 22px; font-size: 15px; font-weight: 600; }"
            "QPushButton:disabled { background: %1; color: white; }")
            .arg(Brand::hex(Material::green600)));
    // The spinner is a child of the button at a fixed spot, covering x from 18 to 38. The button's
    // text begins near its 22 px left padding, which is why setSaving() indents the text while the
    // spinner shows.
    m_saveSpinner = new Spinner(m_saveButton, 20, 2, Qt::white);
    m_saveSpinner->setFixedSize(20, 20);
    m_saveSpinner->move(18, 14);
    m_saveSpinner->hide();
    m_anotherButton =
        iconButton(kPsychology, QStringLiteral("Aplicar Otro Test"), Qt::white, 24, m_floating);
    m_anotherButton->setFixedSize(56, 56);
    m_anotherButton->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: 28px; }")
            .arg(Brand::hex(Brand::deepNavy)));
    floating->addWidget(m_saveButton, 0, Qt::AlignVCenter);
    floating->addWidget(m_anotherButton, 0, Qt::AlignVCenter);
    m_floating->raise();
    setSnackBarFloor(m_floating);

    // The busy flag is set at the start of the coroutine, before its first wait, so a second click
    // that arrives while a report is being written finds it set and does nothing.
    connect(m_pdfButton, &QToolButton::clicked, this, [this] {
        if (!m_isGeneratingPdf)
            _generatePdf();
    });
    connect(m_saveButton, &QPushButton::clicked, this, [this] {
        if (!m_isSaving)
            _saveToExpediente();
    });
    // Applying another test means leaving this page; no test is started from here.
    connect(m_anotherButton, &QToolButton::clicked, this, [this] { leave(); });

    // The offer waits for the page to be on screen. If the timer fires while another page covers
    // this one, m_autoSaveOffered stays false and the offer has not been used up.
    m_offerTimer = Clock::instance().createTimer(this);
    connect(m_offerTimer, &ClockTimer::timeout, this, [this] {
        if (isShown() && !m_autoSaveOffered)
            _offerAutoSave();
    });
    m_offerTimer->start(2s);
}

void TestResultsScreen::resizeEvent(QResizeEvent* event) {
    Page::resizeEvent(event);
    placeFloatingButtons();
}

// Puts the holder 16 px from the right and bottom edges. On a 400 x 700 page with a 260 x 56
// holder, x is 400 - 260 - 16 = 124 and y is 700 - 56 - 16 = 628. The reserved strip is then 88 px
// high and starts at 612, which leaves 16 px above the buttons. The early return covers a call
// made before the holder exists.
void TestResultsScreen::placeFloatingButtons() {
    if (!m_floating)
        return;
    m_floating->adjustSize();
    const QSize s = m_floating->sizeHint();
    m_floating->setGeometry(width() - s.width() - 16, height() - s.height() - 16, s.width(),
                            s.height());
    m_floating->raise();
    // 16 px under the buttons, 16 between them and the cards.
    const int room = s.height() + 32;
    // The height is changed only when it differs, so an ordinary resize does not force another
    // layout pass. A spacer that is already in a layout does not announce its new size, so without
    // the invalidate() the column would keep the old strip.
    if (m_floatingRoom && m_floatingRoom->sizeHint().height() != room) {
        m_floatingRoom->changeSize(0, room, QSizePolicy::Minimum, QSizePolicy::Fixed);
        m_cards->invalidate();
    }
}

// The content must not be null, and the card becomes its parent, so callers build it without one.
// The card itself has no parent until the caller adds it to the scrolling column.
QWidget* TestResultsScreen::cardWithHeading(unsigned glyph, const QColor& iconColor,
                                            const QString& title, QWidget* content) {
    auto* card = new Panel(Qt::white, 16, 4);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(glyphLabel(glyph, iconColor, 24, card));
    head->addWidget(resultsSectionTitle(title, card), 1);
    layout->addLayout(head);
    content->setParent(card);
    layout->addWidget(content);
    return card;
}

QWidget* TestResultsScreen::_buildInfoItem(const QString& label, const QString& value) {
    auto* item = new QWidget;
    auto* layout = new QVBoxLayout(item);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QLabel* l = plainLabel(label, item);
    styleText(l, 12, 500, Brand::color(Material::grey600));
    QLabel* v = plainLabel(value, item);
    styleText(v, 16, 600, kResultsNavy);
    layout->addWidget(l);
    layout->addWidget(v);
    return item;
}

QWidget* TestResultsScreen::_buildInfoCard() {
    auto* card = new Panel(Qt::white, 16, 4);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    auto* head = new QHBoxLayout;
    head->setSpacing(16);
    head->addWidget(iconTile(kAssessment, kResultsNavy, 28, card), 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    QLabel* name = plainLabel(m_test->name(), card);
    styleText(name, 18, 700, kResultsNavy);
    QLabel* when =
        plainLabel(QStringLiteral("Aplicado el ") +
                       m_result.fechaAplicacion.toString(QStringLiteral("dd/MM/yyyy HH:mm")),
                   card);
    styleText(when, 14, 400, Brand::color(Material::grey600));
    names->addWidget(name);
    names->addWidget(when);
    head->addLayout(names, 1);
    layout->addLayout(head);
    auto* divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(Brand::hex(Material::grey300)));
    layout->addWidget(divider);
    // The rows and the items in them have no parent widget yet. They become children of the card
    // when addLayout() below puts the rows into its layout, so a row left out of it would leave
    // its items without an owner.
    auto* row1 = new QHBoxLayout;
    row1->addWidget(_buildInfoItem(QStringLiteral("Paciente"), m_result.nombrePaciente), 1);
    row1->addWidget(_buildInfoItem(QStringLiteral("Matrícula"), m_result.matricula), 1);
    auto* row2 = new QHBoxLayout;
    row2->addWidget(_buildInfoItem(QStringLiteral("Psicólogo"), m_result.psicologo), 1);
    row2->addWidget(
        _buildInfoItem(QStringLiteral("Puntuación"),
                       QString::number(m_result.puntuacionTotal) + QStringLiteral(" pts")),
        1);
    layout->addLayout(row1);
    layout->addLayout(row2);
    return card;
}

// The constructor calls this for the Hamilton scale; for another type the area would be an empty
// widget. The fixed 200 px also applies to the label that stands in for a chart that could not be
// made, so the card keeps its size either way.
QWidget* TestResultsScreen::_buildResultChart() {
    auto* card = new Panel(Qt::white, 16, 4);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);
    layout->addWidget(resultsSectionTitle(QStringLiteral("Puntuación del Test"), card));
    layout->addSpacing(20);
    QWidget* area = m_test->testType() == TestType::hamilton ? _buildHamiltonChart() : new QWidget;
    area->setParent(card);
    area->setFixedHeight(200);
    layout->addWidget(area);
    return card;
}

// Fills plain chart data first and then asks the lazily loaded module to draw it. The x range from
// -0.5 to 4.5 gives five slots of width 1, centred on 0 to 4.
QWidget* TestResultsScreen::_buildHamiltonChart() {
    BandChartData chart;
    chart.xMin = -0.5;
    chart.xMax = 4.5;
    chart.yMax = TestResultTexts::kHamiltonChartTop;
    chart.labelPixelSize = 10;
    chart.animationMs = 150;
    chart.accessibleName = QStringLiteral("Gráfica de bandas de la escala de Hamilton");
    for (const auto& b : TestResultTexts::hamiltonBars(m_result.puntuacionTotal)) {
        // Bars are given by their left and right edges. For a group at x = 2 the band runs from
        // 1.78 to 2.22 and the score bar, if this band holds the score, from 2.26 to 2.32, so the
        // two never overlap.
        chart.bars.append(
            {b.x - 0.22, b.x + 0.22, qreal(b.bandTop), b.color, QStringLiteral("banda")});
        // The score bar stands beside its band's bar.
        if (b.holdsScore)
            chart.bars.append({b.x + 0.26, b.x + 0.32, qreal(m_result.puntuacionTotal), kResultsNavy,
                              QStringLiteral("puntuación")});
        // A copy, because replace() below edits the string in place and b is const. The line
        // breaks become <br> for the chart's category labels.
        QString title = b.title;
        // Each title stands on its group's own position.
        chart.categories.append(
            {title.replace(QLatin1Char('\n'), QStringLiteral("<br>")), qreal(b.x)});
    }
    // Qt Charts comes with the module, the first time a chart is shown.
    const auto make = reinterpret_cast<MakeBandChart>(
        LazyModule::resolve(kBandChartModule, kMakeBandChart, kBandChartLayout));
    if (make)
        return make(chart);
    // The chart's place says why it is missing; the scores and bands are in the cards below.
    auto* missing = textLabel(QStringLiteral("No se pudo mostrar la gráfica de bandas: ") +
                                  LazyModule::failureText() + QStringLiteral("."),
                              14, 400, QColor(0xB0, 0x00, 0x20));
    missing->setObjectName(QStringLiteral("bandChartMissing"));
    missing->setAlignment(Qt::AlignCenter);
    return missing;
}

QWidget* TestResultsScreen::_buildInterpretationCard() {
    // A critical result changes the box from blue to red tones; the text shown is the same field
    // in both cases.
    const bool alert = m_result.alertaCritica;
    return cardWithHeading(kPsychology, kResultsNavy, QStringLiteral("Interpretación Clínica"),
                           textBox(m_result.interpretacion,
                                   alert ? QColor(0xFF, 0xEB, 0xEE) : QColor(0xE3, 0xF2, 0xFD),
                                   alert ? QColor(0xEF, 0x9A, 0x9A) : QColor(0x90, 0xCA, 0xF9),
                                   nullptr));
}

QWidget* TestResultsScreen::_buildRecommendationsCard() {
    return cardWithHeading(kLightbulb, QColor(0xFB, 0x8C, 0x00), QStringLiteral("Recomendaciones"),
                           textBox(m_result.recomendaciones, QColor(0xFF, 0xF3, 0xE0),
                                   QColor(0xFF, 0xCC, 0x80), nullptr));
}

// Lists the responses in the order they are stored in the result. The number shown is the position
// in that list, so the third response is "3." whatever its question id; the question's wording is
// looked up by that id. With no responses the card shows just its heading.
QWidget* TestResultsScreen::_buildResponsesCard() {
    auto* list = new QWidget;
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Fetched once before the loop, because the instrument builds a new list on every call.
    const QList<TestQuestion> questions = m_test->questions();
    for (int n = 0; n < m_result.responses.size(); ++n) {
        const TestResponse& r = m_result.responses.at(n);
        auto* box = new Panel(QColor(0xFA, 0xFA, 0xFA), 8, 0, list);
        box->setBorder(QColor(0xEE, 0xEE, 0xEE), 1);
        auto* b = new QVBoxLayout(box);
        b->setContentsMargins(12, 12, 12, 12);
        b->setSpacing(8);
        QLabel* q = plainLabel(QString::number(n + 1) + QStringLiteral(". ") +
                                   TestResultTexts::questionText(questions, r.questionId),
                               box);
        styleText(q, 14, 500, QColor(0x61, 0x61, 0x61));
        b->addWidget(q);
        auto* row = new QHBoxLayout;
        QLabel* answer = plainLabel(r.responseText(), box);
        styleText(answer, 14, 600, kResultsNavy);
        row->addWidget(answer, 1);
        auto* chip = new Panel(Brand::withAlpha(Brand::deepNavy, 0.1), 8, 0, box);
        auto* c = new QHBoxLayout(chip);
        c->setContentsMargins(8, 4, 8, 4);
        QLabel* pts = plainLabel(QString::number(r.score) + QStringLiteral(" pts"), chip);
        // Keeps the points on one line; the answer beside the chip has the stretch and takes the
        // remaining width.
        pts->setWordWrap(false);
        styleText(pts, 12, 700, kResultsNavy);
        c->addWidget(pts);
        row->addWidget(chip, 0, Qt::AlignVCenter);
        b->addLayout(row);
        layout->addWidget(box);
    }
    return cardWithHeading(Mdi::formatListBulleted, kResultsNavy,
                           QStringLiteral("Detalle de Respuestas"), list);
}

// Switches everything that shows a save in progress together, so flag, text, icon, spinner and
// enabled state cannot disagree. _saveToExpediente() calls it with true at the start and with
// false once it ends with the page still shown.
void TestResultsScreen::setSaving(bool saving) {
    m_isSaving = saving;
    const QString text =
        saving ? QStringLiteral("Guardando...") : QStringLiteral("Guardar en Expediente");
    // The leading spaces push the text clear of the spinner. They are left out of the accessible
    // name, which would otherwise carry them to a screen reader.
    m_saveButton->setText(saving ? QStringLiteral("     ") + text : text);
    m_saveButton->setAccessibleName(text);
    m_saveButton->setIcon(saving ? QIcon() : Icons::icon(Mdi::contentSave, Qt::white, 20));
    m_saveSpinner->setVisible(saving);
    m_saveButton->setEnabled(!saving);
    // The new text changes the button's width, so the holder has to be measured and moved again to
    // stay 16 px from the right edge.
    placeFloatingButtons();
}

void TestResultsScreen::setGeneratingPdf(bool generating) {
    m_isGeneratingPdf = generating;
    m_pdfButton->setVisible(!generating);
    m_pdfButton->setEnabled(!generating);
    m_pdfSpinner->setVisible(generating);
}

// Despite the name nothing is saved without asking: it opens a dialog, and the answer 1 writes the
// PDF. It does not file the result in the record. Any other answer changes nothing, and the result
// can still be exported or filed with the buttons.
QCoro::Task<> TestResultsScreen::_offerAutoSave() {
    QPointer<TestResultsScreen> self(this);
    if (!isShown())
        co_return;
    // Set before the dialog is awaited, so a timer tick that comes while the dialog is open cannot
    // open a second one.
    m_autoSaveOffered = true;
    auto* dialog = new IconTitleDialog(this, QStringLiteral("Guardar Resultados"), Mdi::contentSave,
                                       kResultsNavy);
    dialog->addText(QStringLiteral("¿Desea guardar y descargar el PDF de los resultados de este "
                                   "test?\n\nEl documento incluirá:\n• Datos del paciente (") +
                    m_result.nombrePaciente +
                    QStringLiteral(")\n• Resultados completos del test\n• Interpretación "
                                   "clínica\n• Recomendaciones"));
    dialog->addButton(QStringLiteral("Ahora No"), 0);
    QPushButton* save = dialog->addButton(QStringLiteral("Guardar PDF"), 1, kResultsNavy);
    save->setIcon(Icons::icon(Mdi::filePdfBox, Qt::white, 18));
    QPointer<IconTitleDialog> guard(dialog);
    const int answer = co_await awaitDialog(dialog);
    // The dialog goes with the page when the page is destroyed while it is open.
    if (guard)
        guard->deleteLater();
    // The page may have gone or been covered while the dialog was open, so it is checked again
    // before a member function is called on it.
    if (answer == 1 && stillShown(self))
        co_await _generatePdf();
}

// Uploads the result as one note. Failure can come back in three ways: a false return with its
// reason in why, an AppException with its own message, or another exception turned into text. All
// three end in the same kind of error message, and the result stays on the page to be tried again.
QCoro::Task<> TestResultsScreen::_saveToExpediente() {
    QPointer<TestResultsScreen> self(this);
    setSaving(true);
    // Nothing is kept of a result that is not filed but what is on screen and its PDF: the
    // message says what failed and that the report can still be made.
    const auto notFiled = [](const QString& why) {
        return withDetail(QStringLiteral("No se pudo guardar el resultado en el expediente. El "
                                         "resultado sigue en pantalla: puedes generar el PDF con "
                                         "«Generar PDF» y volver a intentarlo más tarde."),
                          why);
    };
    try {
        // Built inside the try, so an exception thrown while composing the note is reported like a
        // failed upload.
        const QString body = TestResultTexts::noteBody(m_result, *m_test);
        // Lives in the coroutine's frame, so the pointer passed to the upload stays valid while
        // this function is suspended, even if the page is destroyed meanwhile.
        QString why;
        const bool ok = co_await ApiService::pushSingleNote(
            m_result.matricula, TestResultTexts::departamento(), body, m_result.psicologo, {}, {},
            &why);
        // Needs the page to exist but not to be shown: a result filed while another page is on top
        // is still filed, and leaving later must not ask about losing it.
        if (ok && self)
            self->m_filed = true;
        if (stillShown(self)) {
            if (ok) {
                SnackBar bar;
                bar.text = QStringLiteral("Test guardado en el expediente exitosamente");
                bar.background = kGreenSave;
                bar.foreground = Qt::white;
                bar.icon = Mdi::checkCircle;
                bar.duration = 3s;
                showSnackBar(this, std::move(bar));
            } else {
                showSnack(this, notFiled(why), SnackTone::Error, 8s);
            }
        }
    } catch (const AppException& e) {
        if (stillShown(self))
            showSnack(this, notFiled(e.message()), SnackTone::Error, 8s);
    } catch (...) {
        if (stillShown(self))
            showSnack(this, notFiled(userErrorText(std::current_exception())), SnackTone::Error,
                      8s);
    }
    // Reached after success and after every failure, since the handlers above let no exception
    // through. Without it the button would stay disabled and a refused upload could not be
    // repeated.
    if (stillShown(self))
        setSaving(false);
}

std::optional<Page::DiscardQuestion> TestResultsScreen::discardQuestion() const {
    // One of the two is enough. If the upload was refused but the PDF was written, m_exported is
    // true and leaving does not ask.
    if (m_filed || m_exported)
        return std::nullopt;
    return DiscardQuestion{QStringLiteral("¿Descartar el resultado del test?"),
                           QStringLiteral("El resultado no se ha guardado en el expediente ni "
                                          "en PDF: se perderá.")};
}

// Joins the same folder and file name that _generatePdf() uses, so the two must change together.
// The null argument means the reason for a missing folder is not wanted here.
std::optional<QString> TestResultsScreen::reportPath() const {
    const auto folder = TestReportPdf::folderFor(m_result.matricula, nullptr);
    if (!folder)
        return std::nullopt;
    return *folder + QStringLiteral("/") + TestResultTexts::reportFileName(m_result, *m_test);
}

// Collects the outcome in one error string, empty for success, and then hands it to
// showWrittenReport() with a success message prepared in advance. A missing folder skips the
// writing, and a thrown exception is turned into text, so these failures take the same path as an
// error reported by the writer.
QCoro::Task<> TestResultsScreen::_generatePdf() {
    QPointer<TestResultsScreen> self(this);
    setGeneratingPdf(true);
    const QString fileName = TestResultTexts::reportFileName(m_result, *m_test);
    const PdfPaint paint = TestReportPdf::paintFunction(m_result, m_test->name());
    QString error;
    try {
        const auto folder = TestReportPdf::folderFor(m_result.matricula, &error);
        if (folder) {
            const PdfOutcome outcome = co_await PdfDocument::writeInFolderAsync(
                *folder, QStringLiteral("tests_psicologicos/") + m_result.matricula, fileName,
                TestReportPdf::pageSetup(), paint, m_test->name());
            error = outcome.error;
            // Set right after the write and before the check that the page is shown, so a report
            // finished behind another page still counts as exported.
            if (error.isEmpty() && self)
                self->m_exported = true;
        }
    } catch (...) {
        error = errorText(std::current_exception());
    }
    if (!stillShown(self))
        co_return;
    SnackBar bar;
    bar.text = QStringLiteral("✓ PDF guardado exitosamente");
    // Repeats the subfolder passed to writeInFolderAsync() above; if one changes, the message
    // would name the wrong place unless the other follows.
    bar.detail =
        QStringLiteral("Ubicación: tests_psicologicos/") + m_result.matricula + QStringLiteral("/");
    bar.detailColor = Brand::withAlpha(0xFFFFFFFF, 0.7);
    bar.background = QColor::fromRgba(SnackColors::success);
    bar.foreground = Qt::white;
    bar.duration = 4s;
    bar.actionText = QStringLiteral("Abrir PDF");
    // The action can run long after this coroutine has finished, so it holds the guarded pointer
    // instead of this and does nothing once the page is gone.
    bar.onAction = [self] {
        if (stillShown(self))
            self->showReportAgain();
    };
    co_await Psychology::showWrittenReport(this, error, std::move(bar), TestReportPdf::pageSetup(),
                                           paint, fileName);
    if (stillShown(self))
        setGeneratingPdf(false);
}

// Opens the print preview by painting the report again from the result in memory; it does not read
// the file that was written, so a moved or deleted PDF makes no difference here.
QCoro::Task<> TestResultsScreen::showReportAgain() {
    QPointer<TestResultsScreen> self(this);
    try {
        co_await PdfDocument::printWithPreview(
            this, TestReportPdf::pageSetup(),
            TestReportPdf::paintFunction(m_result, m_test->name()),
            TestResultTexts::reportFileName(m_result, *m_test));
    } catch (...) {
        if (stillShown(self))
            showSnack(this,
                      QStringLiteral("Error al generar PDF: ") +
                          errorText(std::current_exception()),
                      SnackTone::Error);
    }
}
