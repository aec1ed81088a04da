#pragma once

#include "models/psychological_test.h"
#include "ui/page.h"

#include <QHash>
#include <memory>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class Spinner;

// Applies one instrument, one question at a time. Answers live only in the page; "Finalizar
// Test" scores them and the results page takes this page's place. Leaving with answers given
// asks first ("¿Descartar las respuestas del test?").
class TestApplicationScreen : public Page {
    Q_OBJECT
public:
    TestApplicationScreen(TestType testType, QString matricula, QString nombreCompleto,
                          QWidget* parent = nullptr);

    int currentQuestionIndex() const { return m_currentQuestionIndex; }
    // The number of questions answered so far.
    int answered() const { return int(m_responses.size()); }

    // Answers given and the test not finished: leaving asks first.
    std::optional<DiscardQuestion> discardQuestion() const override;

private:
    struct Answer {
        QString response;
        int score = 0;
    };

    void _initializeTest();
    bool _isQuestionAnswered(const QString& questionId) const;
    void _selectResponse(const QString& questionId, const QString& response, int score);
    void _nextQuestion();
    void _previousQuestion();
    void startCompletion();
    QCoro::Task<> _completeTest();
    QWidget* _buildQuestionCard(const TestQuestion& question);
    void showQuestion();
    void updateButtons();

    TestType m_testType;
    QString m_matricula;
    QString m_nombreCompleto;
    std::shared_ptr<const PsychologicalTest> m_test;
    // Kept once: the instrument builds a new list on every call.
    QList<TestQuestion> m_questions;
    int m_currentQuestionIndex = 0;
    QHash<QString, Answer> m_responses;
    bool m_isProcessing = false;

    QLabel* m_counterLabel = nullptr;
    QLabel* m_percentLabel = nullptr;
    QProgressBar* m_progress = nullptr;
    QVBoxLayout* m_questionArea = nullptr;
    QWidget* m_card = nullptr;
    QPushButton* m_previousButton = nullptr;
    QPushButton* m_mainButton = nullptr;
    Spinner* m_spinner = nullptr;
};
