/*
 * Runs a psychological test one question at a time and hands the answers over for scoring. Picking
 * an option stores it under the question's id in m_responses and rebuilds the card through
 * showQuestion, which also refreshes the counter, the progress bar and the buttons. The main
 * button moves forward once the current question is answered, and on the last question it starts
 * _completeTest. That coroutine looks up the user, calculates the result and replaces this page
 * with the results screen, while m_isProcessing keeps a second run from starting.
 */
#include "screens/psychology/test_application_screen.h"

#include "data/auth_service.h"
#include "platform/clock.h"
#include "screens/psychology/psychology_widgets.h"
#include "screens/psychology/test_results_screen.h"
#include "ui/accessibility.h"
#include "ui/app_bar.h"
#include "ui/brand.h"
#include "ui/elided_label.h"
#include "ui/feedback.h"
#include "ui/flow_layout.h"
#include "ui/navigator.h"
#include "ui/spinner.h"
#include "ui/velmor_widgets.h"
#include "utils/error_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

using namespace Psychology;

namespace {
const QColor kApplicationNavy = QColor::fromRgba(Brand::deepNavy);

// The disabled rule matters because the button is disabled both while the question has no answer
// and during processing.
QString mainButtonStyle() {
    return QStringLiteral(
               "QPushButton { background: %1; color: white; border: none; border-radius: 12px;"
               " padding: 14px 20px; font-size: 16px; font-weight: 600; }"
               "QPushButton:disabled { background: #BDBDBD; color: white; }")
        .arg(Brand::hex(Brand::deepNavy));
}
// The single argument fills both places of %1, so text and border share one colour.
QString previousButtonStyle() {
    return QStringLiteral(
               "QPushButton { background: transparent; color: %1; border: 2px solid %1;"
               " border-radius: 12px; padding: 12px 20px; font-size: 16px; font-weight: 600; }")
        .arg(Brand::hex(Brand::deepNavy));
}

// One option of a question: a round marker and the label; chosen or not.
PanelButton* optionTile(const QString& label, bool chosen, QWidget* parent) {
    auto* tile = new PanelButton(12, parent);
    tile->setAccessibleName(label);
    tile->setCheckable(true);
    // The state is set before the caller connects to toggled, so building a tile that is already
    // chosen does not count as a new answer.
    tile->setChecked(chosen);
    // One answer of the question is chosen: a radio button, not a check box, to assistive tools.
    exposeAsRadioButton(tile);
    if (chosen)
        tile->setColors(Brand::withAlpha(Brand::deepNavy, 0.1), kApplicationNavy, 2);
    else
        tile->setColors(Qt::white, QColor(0xE0, 0xE0, 0xE0), 1);
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    auto* marker = new Panel(chosen ? kApplicationNavy : QColor(Qt::white), 12, 0, tile);
    marker->setFixedSize(24, 24);
    if (chosen) {
        auto* m = new QHBoxLayout(marker);
        m->setContentsMargins(0, 0, 0, 0);
        m->addWidget(glyphLabel(Mdi::check, Qt::white, 16, marker), 0, Qt::AlignCenter);
    } else {
        marker->setBorder(QColor(0xBD, 0xBD, 0xBD), 2);
    }
    row->addWidget(marker, 0, Qt::AlignVCenter);
    QLabel* text = plainLabel(label, tile);
    styleText(text, 16, chosen ? 600 : 400, chosen ? kApplicationNavy : QColor(0x61, 0x61, 0x61));
    row->addWidget(text, 1);
    // Called once the marker and the label exist, so that they are among the children it handles.
    tile->adoptChildren();
    if (chosen)
        tile->setGraphicsEffect(nullptr);
    return tile;
}
} // namespace

TestApplicationScreen::TestApplicationScreen(TestType testType, QString matricula,
                                             QString nombreCompleto, QWidget* parent)
    : Page(parent), m_testType(testType), m_matricula(std::move(matricula)),
      m_nombreCompleto(std::move(nombreCompleto)) {
    // This has to come first: the title, the range of the progress bar and showQuestion all read
    // the test or its questions.
    _initializeTest();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new AppBar(this);
    bar->setBackgroundColor(kApplicationNavy);
    // One line that gives way with "…" on a narrow window rather than widen it.
    QLabel* title = elidedLabel(m_test->name(), bar);
    styleText(title, 18, 700, Qt::white);
    bar->setTitleWidget(title);
    column->addWidget(bar);

    auto* body = new GradientBody(kApplicationNavy, Brand::withAlpha(Brand::deepNavy, 0.8),
                                  QColor(0xFA, 0xFA, 0xFA), this);
    auto* content = new QVBoxLayout(body);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);

    auto* top = new QVBoxLayout;
    top->setContentsMargins(24, 24, 24, 24);
    top->setSpacing(0);
    auto* chip = new Panel(Brand::withAlpha(0xFFFFFFFF, 0.1), 12, 0, body);
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(12, 8, 12, 8);
    chipRow->setSpacing(8);
    chipRow->addWidget(glyphLabel(Mdi::account, Qt::white, 18, chip));
    QLabel* who = plainLabel(m_nombreCompleto + QStringLiteral(" • ") + m_matricula, chip);
    styleText(who, 14, 500, Qt::white);
    who->setWordWrap(false);
    chipRow->addWidget(who, 1);
    top->addWidget(chip, 0, Qt::AlignLeft);
    top->addSpacing(20);
    auto* counterRow = new QHBoxLayout;
    m_counterLabel = plainLabel(QString(), body);
    styleText(m_counterLabel, 16, 500, Qt::white);
    m_percentLabel = plainLabel(QString(), body);
    styleText(m_percentLabel, 16, 700, Qt::white);
    m_percentLabel->setWordWrap(false);
    counterRow->addWidget(m_counterLabel, 1);
    counterRow->addWidget(m_percentLabel);
    top->addLayout(counterRow);
    top->addSpacing(12);
    m_progress = new QProgressBar(body);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    // showQuestion sets the value to the position of the question on screen, so the bar is already
    // full when the last question appears, before it is answered.
    m_progress->setRange(0, int(m_questions.size()));
    m_progress->setAccessibleName(QStringLiteral("Progreso del test"));
    m_progress->setStyleSheet(QStringLiteral(
        "QProgressBar { background: rgba(255,255,255,77); border: none; border-radius: 3px; }"
        "QProgressBar::chunk { background: white; border-radius: 3px; }"));
    top->addWidget(m_progress);
    content->addLayout(top);

    // Holds the current question card alone; showQuestion puts it in and swaps it.
    m_questionArea = new QVBoxLayout;
    m_questionArea->setContentsMargins(24, 0, 24, 0);
    content->addLayout(m_questionArea, 1);

    // Side by side, or one under the other where a phone-sized window has no room for both
    // (two buttons of this size side by side would widen it).
    auto* buttons = new RowOrColumn(nullptr, 16);
    buttons->setContentsMargins(24, 24, 24, 24);
    m_previousButton =
        pushButton(QStringLiteral("Anterior"), ButtonKind::Outlined, Mdi::arrowLeft, body);
    m_previousButton->setIcon(Icons::icon(Mdi::arrowLeft, kApplicationNavy, 18));
    m_previousButton->setStyleSheet(previousButtonStyle());
    m_mainButton = pushButton(QStringLiteral("Siguiente"), ButtonKind::Filled, 0, body);
    m_mainButton->setStyleSheet(mainButtonStyle());
    m_mainButton->setLayoutDirection(Qt::LeftToRight);
    // The spinner is a child of the button placed by hand, not by a layout. updateButtons shows it
    // only during processing, when the button's own icon is removed.
    m_spinner = new Spinner(m_mainButton, 20, 2, Qt::white);
    m_spinner->setFixedSize(20, 20);
    m_spinner->move(16, 14);
    m_spinner->hide();
    buttons->addWidget(m_previousButton, 1);
    buttons->addWidget(m_mainButton, 1);
    content->addLayout(buttons);
    column->addWidget(body, 1);

    connect(m_previousButton, &QPushButton::clicked, this, [this] { _previousQuestion(); });
    // A disabled button emits no click, so neither branch runs until the question on screen has an
    // answer.
    connect(m_mainButton, &QPushButton::clicked, this, [this] {
        if (m_currentQuestionIndex == int(m_questions.size()) - 1)
            startCompletion();
        else
            _nextQuestion();
    });
    // Comes last because it fills the labels, the bar, the question area and the buttons created
    // above.
    showQuestion();
}

// The test must supply at least one question, since showQuestion reads the entry at index 0 and
// divides by their number.
void TestApplicationScreen::_initializeTest() {
    m_test = PsychologicalTest::create(m_testType);
    m_questions = m_test->questions();
}

// Nothing is asked before the first answer is stored, since there is nothing to lose yet.
std::optional<Page::DiscardQuestion> TestApplicationScreen::discardQuestion() const {
    if (m_responses.isEmpty())
        return std::nullopt;
    return DiscardQuestion{QStringLiteral("¿Descartar las respuestas del test?"),
                           QStringLiteral("El test no se ha terminado: las respuestas dadas "
                                          "hasta ahora se perderán.")};
}

bool TestApplicationScreen::_isQuestionAnswered(const QString& questionId) const {
    return m_responses.contains(questionId);
}

// Inserting replaces an earlier answer to the same question. Tapping the chosen tile again
// unchecks it and so lands here too, but the same answer is stored and the rebuilt card shows it
// chosen, so an answer can be changed but not cleared.
void TestApplicationScreen::_selectResponse(const QString& questionId, const QString& response,
                                            int score) {
    m_responses.insert(questionId, Answer{response, score});
    showQuestion();
}

void TestApplicationScreen::_nextQuestion() {
    if (m_currentQuestionIndex < int(m_questions.size()) - 1) {
        ++m_currentQuestionIndex;
        showQuestion();
    } else {
        startCompletion();
    }
}

// Answers stay in m_responses, so the earlier question comes back with its choice marked. On the
// first question this does nothing.
void TestApplicationScreen::_previousQuestion() {
    if (m_currentQuestionIndex > 0) {
        --m_currentQuestionIndex;
        showQuestion();
    }
}

// Builds a fresh card on each call, marking the option whose label equals the stored response. The
// card has no parent yet; showQuestion gives it one by placing it in the layout.
QWidget* TestApplicationScreen::_buildQuestionCard(const TestQuestion& question) {
    auto* card = new Panel(Qt::white, 16, 8);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    QLabel* text = plainLabel(question.text, card);
    styleText(text, 18, 600, kApplicationNavy);
    layout->addWidget(text);
    layout->addSpacing(24);

    auto* scroll = new QScrollArea(card);
    // Lets the option list follow the width of the view, so that long options can wrap instead of
    // running out sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);

    scroll->setFocusPolicy(Qt::NoFocus); // no unnamed Tab stop: the keys reach its controls
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("optionList"));
    list->setStyleSheet(QStringLiteral("#optionList { background: white; }"));
    auto* options = new QVBoxLayout(list);
    options->setContentsMargins(2, 2, 2, 2);
    options->setSpacing(12);
    // The iterator may be the end one for a question not yet answered, so it is compared with
    // constEnd before it is read.
    const auto stored = m_responses.constFind(question.id);
    for (int k = 0; k < question.options.size(); ++k) {
        const QString label = question.options.at(k);
        const bool chosen = stored != m_responses.constEnd() && stored->response == label;
        PanelButton* tile = optionTile(label, chosen, list);
        // The handler runs long after this loop has ended, so it captures copies of the id, label
        // and score, not references.
        const QString id = question.id;
        const int score = question.scoreOfOption(k);
        // Toggled rather than clicked: assistive tools toggle a check box without a click.
        connect(tile, &QAbstractButton::toggled, this,
                [this, id, label, score] { _selectResponse(id, label, score); });
        options->addWidget(tile);
    }
    // Takes up the spare height, keeping a short list of options at the top.
    options->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    return card;
}

// Redraws everything that depends on the current index or its answer. It runs after each move and
// each choice, so the card is always built from m_responses and holds no state worth keeping.
void TestApplicationScreen::showQuestion() {
    const int n = int(m_questions.size());
    const int i = m_currentQuestionIndex;
    setLabelText(m_counterLabel, QStringLiteral("Pregunta %1 de %2").arg(i + 1).arg(n));
    // The third of 17 questions gives 100.0 * 3 / 17 = 17.6, shown as 18%.
    setLabelText(m_percentLabel,
                 QString::number(qRound(100.0 * (i + 1) / n)) + QStringLiteral("%"));
    m_progress->setValue(i + 1);
    QWidget* card = _buildQuestionCard(m_questions.at(i));
    if (m_card) {
        m_questionArea->replaceWidget(m_card, card);
        // Out of the page at once (the tile that was tapped is still emitting), deleted later.
        m_card->hide();
        m_card->setParent(nullptr);
        m_card->deleteLater();
    } else {
        m_questionArea->addWidget(card, 1);
    }
    // Remembered so that the next call knows which card to take out.
    m_card = card;
    updateButtons();
}

// Sets both buttons from the index, the stored answers and m_isProcessing, so it must be called
// after any of them changes. The accessible name follows the visible text through its three forms.
void TestApplicationScreen::updateButtons() {
    const bool last = m_currentQuestionIndex == int(m_questions.size()) - 1;
    m_previousButton->setVisible(m_currentQuestionIndex > 0);
    QString text;
    if (m_isProcessing) {
        text = QStringLiteral("Procesando...");
        m_mainButton->setIcon(QIcon());
    } else {
        text = last ? QStringLiteral("Finalizar Test") : QStringLiteral("Siguiente");
        m_mainButton->setIcon(Icons::icon(last ? Mdi::check : Mdi::arrowRight, Qt::white, 18));
    }
    m_mainButton->setText(text);
    m_mainButton->setAccessibleName(text);
    m_spinner->setVisible(m_isProcessing);
    m_mainButton->setEnabled(!m_isProcessing &&
                             _isQuestionAnswered(m_questions.at(m_currentQuestionIndex).id));
}

// The task is not awaited: it starts at once and sets m_isProcessing before its first suspension,
// so a second call arriving while it waits returns here.
void TestApplicationScreen::startCompletion() {
    if (m_isProcessing)
        return;
    _completeTest();
}

QCoro::Task<> TestApplicationScreen::_completeTest() {
    // The page may be destroyed while the coroutine is suspended. The QPointer then turns null, so
    // `self` is checked before members are touched again.
    QPointer<TestApplicationScreen> self(this);
    m_isProcessing = true;
    updateButtons();
    try {
        const std::optional<AuthUser> user = co_await AuthService::getCurrentUser();
        if (!stillShown(self))
            co_return;
        const QString psicologo = user ? user->nombreCompleto : QStringLiteral("Psicólogo Velmor");
        QList<TestResponse> responses;
        // Going through m_questions puts the responses in the test's order, whatever order they
        // were given in.
        for (const TestQuestion& q : m_questions) {
            const Answer answer = m_responses.value(q.id);
            responses << TestResponse{q.id, Json::std(answer.response), answer.score,
                                      Clock::instance().now()};
        }
        const TestResult result =
            m_test->calculateResult(m_matricula, m_nombreCompleto, psicologo, responses);
        if (Navigator* nav = navigator()) {
            // The page is being replaced, so the coroutine ends at once and leaves the processing
            // flag set instead of touching the buttons again.
            nav->replace(new TestResultsScreen(result, m_test));
            co_return;
        }
    } catch (...) {
        if (stillShown(self))
            showSnack(this,
                      QStringLiteral("Error al procesar el test: ") +
                          errorText(std::current_exception()),
                      SnackTone::Error);
    }
    // Reached after an error, or when there is no navigator. The answers are still stored, so
    // releasing the button lets the user try to finish again.
    if (stillShown(self)) {
        m_isProcessing = false;
        updateButtons();
    }
}
