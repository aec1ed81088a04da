/*
 * Builds the page where one of five psychological tests is picked for a student. The constructor
 * lays out an app bar, a panel with the student's name and enrolment number, and a scrolling
 * column of buttons made by cardWidget() from the rows of kCards. A click carries the row's
 * TestType to openTest(), which opens the application page for that test and student through the
 * navigator. The database pointer is used here only for the home button.
 */
#include "screens/psychology/test_selection_screen.h"

#include "screens/psychology/psychology_widgets.h"
#include "screens/psychology/test_application_screen.h"
#include "ui/app_bar.h"
#include "ui/brand.h"
#include "ui/navigator.h"
#include "ui/velmor_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Psychology;

namespace {
// One row of the menu. The text is held as plain UTF-8 bytes, so it has to pass through
// QString::fromUtf8 before display or the accents and bullets would be garbled.
struct Card {
    const char* title;
    const char* detail;
    const char* description;
    TestType type;
    QRgb accent;
    Mdi::Glyph icon;
};

// Row order is the order on screen. The size is written out: a sixth row does not compile until
// the 5 is raised, while a removed row would leave a zero-filled entry with null text unless it is
// lowered.
const Card kCards[5] = {
    {"Escala de Depresión de Hamilton", "HAM-D • 17 ítems • 10 min",
     "Evaluación estándar de síntomas depresivos", TestType::hamilton, Material::blue700, kSadFace},
    {"Inventario de Ansiedad de Beck", "BAI • 21 ítems • 8 min",
     "Evaluación de síntomas físicos de ansiedad", TestType::bai, Material::orange700, kPsychology},
    {"DASS-21 (Depresión-Ansiedad-Estrés)", "DASS-21 • 21 ítems • 10 min",
     "Evaluación integral de depresión, ansiedad y estrés", TestType::narcisismo, Material::purple700,
     kAssessment},
    {"Escala de Riesgo Suicida de Plutchik", "RS • 15 ítems • 5 min",
     "Evaluación de riesgo suicida (CRÍTICO)", TestType::plutchik, Material::red700, Mdi::alert},
    {"Inventario de Burnout de Maslach", "MBI • 22 ítems • 12 min",
     "Evaluación de síndrome de burnout laboral", TestType::mbi, Material::green700, kBriefcase},
};

// The whole card is one button, with the icon tile, the text column and the arrow laid out inside
// it. The caller relies on the returned widget being a PanelButton, although the return type says
// only QWidget.
QWidget* cardWidget(const Card& card, QWidget* parent) {
    const QColor accent = QColor::fromRgba(card.accent);
    auto* button = new PanelButton(16, parent);
    button->setColors(Qt::white, QColor(), 0);
    const QString title = QString::fromUtf8(card.title);
    button->setAccessibleName(title);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(16);
    row->addWidget(iconTile(card.icon, accent, 28, button), 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    QLabel* titleLabel = plainLabel(title, button);
    styleText(titleLabel, 18, 700, Brand::color(Brand::deepNavy));
    QLabel* detail = plainLabel(QString::fromUtf8(card.detail), button);
    styleText(detail, 14, 500, accent);
    QLabel* description = plainLabel(QString::fromUtf8(card.description), button);
    styleText(description, 14, 400, Brand::color(Material::grey600));
    column->addWidget(titleLabel);
    column->addSpacing(4);
    column->addWidget(detail);
    column->addSpacing(8);
    column->addWidget(description);
    // The stretch of 1 gives the text all the spare width, which pushes the arrow to the right
    // edge.
    row->addLayout(column, 1);
    row->addWidget(glyphLabel(Mdi::arrowRight, accent, 24, button), 0, Qt::AlignVCenter);
    // Stays after the last child is created, since it can only reach children that already exist.
    button->adoptChildren();
    return button;
}
} // namespace

// The two strings are moved into the members, so the body must read m_matricula and
// m_nombreCompleto; the parameters are spent by then.
TestSelectionScreen::TestSelectionScreen(QString matricula, QString nombreCompleto, AppDatabase* db,
                                         QWidget* parent)
    : Page(parent), m_matricula(std::move(matricula)), m_nombreCompleto(std::move(nombreCompleto)),
      m_db(db) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new AppBar(this);
    bar->setBackgroundColor(Brand::color(Brand::deepNavy));
    bar->setTitle(QStringLiteral("Tests Psicológicos"));
    bar->addActionWidget(homeButton(m_db, bar));
    column->addWidget(bar);

    const QColor navy = Brand::color(Brand::deepNavy);
    auto* body = new GradientBody(navy, Brand::withAlpha(Brand::deepNavy, 0.8),
                                  QColor(0xF5, 0xF5, 0xF5), this);
    auto* content = new QVBoxLayout(body);
    content->setContentsMargins(24, 24, 24, 24);
    content->setSpacing(0);

    auto* patient = new Panel(Qt::white, 16, 4, body);
    auto* patientRow = new QHBoxLayout(patient);
    patientRow->setContentsMargins(16, 16, 16, 16);
    patientRow->setSpacing(16);
    patientRow->addWidget(iconTile(Mdi::account, navy, 28, patient), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    QLabel* name = plainLabel(m_nombreCompleto, patient);
    styleText(name, 18, 700, navy);
    QLabel* enrolment = plainLabel(QStringLiteral("Matrícula: ") + m_matricula, patient);
    styleText(enrolment, 14, 400, Brand::color(Material::grey600));
    names->addWidget(name);
    names->addWidget(enrolment);
    patientRow->addLayout(names, 1);
    content->addWidget(patient);

    content->addSpacing(32);
    QLabel* heading = plainLabel(QStringLiteral("Selecciona un test para aplicar"), body);
    styleText(heading, 24, 700, Qt::white);
    content->addWidget(heading);
    QLabel* hint = plainLabel(
        QStringLiteral("Selecciona el instrumento de evaluación apropiado para el caso clínico"),
        body);
    styleText(hint, 16, 400, Brand::withAlpha(0xFFFFFFFF, 0.8));
    content->addWidget(hint);
    content->addSpacing(24);

    // transparentScroll() hands back the layout for the cards through this pointer, so it must run
    // before the loop adds anything to it.
    QVBoxLayout* cards = nullptr;
    QScrollArea* scroll = transparentScroll(body, 4, 16, &cards);
    for (const Card& card : kCards) {
        QWidget* w = cardWidget(card, scroll->widget());
        // Copied so the click handler holds just the test value, not a reference to the loop's
        // row.
        const TestType type = card.type;
        // The cast is unchecked and holds only while cardWidget() returns a PanelButton. With
        // `this` as context, the connection ends when the screen is destroyed.
        connect(static_cast<PanelButton*>(w), &QAbstractButton::clicked, this,
                [this, type] { openTest(type); });
        cards->addWidget(w);
    }
    // Takes up the leftover height, so the cards stay packed at the top when they do not fill the
    // area.
    cards->addStretch(1);
    content->addWidget(scroll, 1);
    column->addWidget(body, 1);
}

// Without a navigator the click does nothing and no page is allocated.
void TestSelectionScreen::openTest(TestType type) {
    if (Navigator* nav = navigator())
        nav->open(new TestApplicationScreen(type, m_matricula, m_nombreCompleto));
}
