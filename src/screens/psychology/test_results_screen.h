#pragma once

#include "models/psychological_test.h"
#include "ui/page.h"

#include <memory>
#include <qcoro/qcorotask.h>

class ClockTimer;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;
class QToolButton;
class Spinner;

// One scored result: its cards, the Hamilton band chart, the report PDF and filing the result
// as a note of the psycho-pedagogical department. The result is kept nowhere else: filing is
// a direct upload, and a refused one leaves the result here to be filed again. Leaving a
// result that was neither filed nor exported asks first ("¿Descartar el resultado del test?").
class TestResultsScreen : public Page {
    Q_OBJECT
public:
    TestResultsScreen(TestResult result, std::shared_ptr<const PsychologicalTest> test,
                      QWidget* parent = nullptr);

    const TestResult& result() const { return m_result; }
    bool isSaving() const { return m_isSaving; }
    bool isGeneratingPdf() const { return m_isGeneratingPdf; }

    // The report's full path for this result, or none when the matrícula cannot name a folder.
    std::optional<QString> reportPath() const;

    // The result was filed in the student's record, or its report written.
    bool isFiled() const { return m_filed; }
    bool isExported() const { return m_exported; }
    // A result neither filed nor exported would be lost: leaving asks first.
    std::optional<DiscardQuestion> discardQuestion() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> _offerAutoSave();
    QCoro::Task<> _saveToExpediente();
    QCoro::Task<> _generatePdf();
    QCoro::Task<> showReportAgain();

    QWidget* _buildInfoCard();
    QWidget* _buildInfoItem(const QString& label, const QString& value);
    QWidget* _buildResultChart();
    QWidget* _buildHamiltonChart();
    QWidget* _buildInterpretationCard();
    QWidget* _buildRecommendationsCard();
    QWidget* _buildResponsesCard();
    QWidget* cardWithHeading(unsigned glyph, const QColor& iconColor, const QString& title,
                             QWidget* content);

    void setSaving(bool saving);
    void setGeneratingPdf(bool generating);
    void placeFloatingButtons();

    TestResult m_result;
    std::shared_ptr<const PsychologicalTest> m_test;
    bool m_isSaving = false;
    bool m_isGeneratingPdf = false;
    bool m_autoSaveOffered = false;
    bool m_filed = false;
    bool m_exported = false;

    ClockTimer* m_offerTimer = nullptr;
    QToolButton* m_pdfButton = nullptr;
    Spinner* m_pdfSpinner = nullptr;
    QPushButton* m_saveButton = nullptr;
    Spinner* m_saveSpinner = nullptr;
    QToolButton* m_anotherButton = nullptr;
    QWidget* m_floating = nullptr;
    // The strip under the scrolling cards that the floating buttons stand in: their height and
    // margins, so no text ever lies under them, wherever the page is scrolled.
    QSpacerItem* m_floatingRoom = nullptr;
    QVBoxLayout* m_cards = nullptr; // the body's column, holding the cards and that strip
};
