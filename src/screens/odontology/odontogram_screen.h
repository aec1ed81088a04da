#pragma once

#include "models/odontogram_model.h"
#include "ui/page.h"

#include <QHash>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QAction;
class QFrame;
class QSpacerItem;
class QBoxLayout;
class QScrollArea;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class Spinner;
class TextController;
class ToothCell;
namespace Psychology {
class Panel;
class PanelButton;
} // namespace Psychology

// The dental-chart editor for one student. It asks for the dentition, creates the chart with
// the signed-in user as dentist, and lets the dentist mark conditions on tooth surfaces (a
// press on a surface selects the tooth and paints it at once), mark teeth absent, clear them,
// write the diagnosis, plan and observations, and export the chart as a PDF. The chart itself
// is not stored: it lives while the page is open, and its PDF is its only lasting form, so
// "Guardar y Salir" writes that PDF (as "Generar PDF" does, without the preview) before it
// closes the page; a blank chart closes at once, a failed write keeps the page open.
class OdontogramScreen : public Page {
    Q_OBJECT
public:
    OdontogramScreen(QString matricula, QString nombreCompleto, QWidget* parent = nullptr);
    ~OdontogramScreen() override;

    const QString& matricula() const { return m_matricula; }
    // Null until the dentition is chosen and the dentist known.
    const Odontogram* odontogram() const { return m_odontogram.get(); }
    bool isLoading() const { return m_isLoading; }
    bool isGeneratingPdf() const { return m_isGeneratingPdf; }
    DentitionType dentitionType() const { return m_dentitionType; }
    std::optional<int> selectedTooth() const { return m_selectedTooth; }
    std::optional<ToothSurface> selectedSurface() const { return m_selectedSurface; }
    ToothCondition selectedCondition() const { return m_selectedCondition; }
    // The cell of a tooth of the current chart; null for another number.
    ToothCell* toothCell(int fdiNumber) const { return m_cells.value(fdiNumber); }
    // Where the export writes this chart; none when the matrícula cannot name a folder.
    std::optional<QString> reportPath() const;

    // The three columns side by side, or one under the other in a narrow window.
    bool isStacked() const { return m_narrow; }

    // Marks or texts not yet in a PDF (since the chart was made, or the last report written):
    // leaving by the back arrow, the home action or closing the window asks first.
    std::optional<DiscardQuestion> discardQuestion() const override;

signals:
    // "Guardar y Salir": the chart as it stands, once its PDF is written and just before the
    // page closes with result true.
    void chartSaved(const Odontogram& chart);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> start();
    QCoro::Task<DentitionType> _showDentitionTypeDialog();
    QCoro::Task<> _initializeOdontogram();
    QCoro::Task<> changeDentition(DentitionType type);
    QCoro::Task<> _generatePdf();
    static QCoro::Task<QString> dentistName();

    void onToothPressed(int fdiNumber, ToothSurface surface);
    void _applyConditionToSurface();
    void _clearTooth();
    void selectCondition(ToothCondition condition);
    QCoro::Task<> saveAndExit();

    void buildBody();
    QWidget* buildToolsPanel();
    QWidget* buildLegend();
    QWidget* buildPatientBar();
    QWidget* buildDetailsPanel();
    void _buildOdontogram();
    QWidget* buildRow(const std::vector<int>& left, const std::vector<int>& right, bool isUpper,
                      QWidget* parent);
    // Shrinks the cells (never above full size) so that a whole row fits the centre column.
    void fitChartToColumn();
    static int rowWidth(int teeth, qreal scale);
    // Redraws everything that shows the chart or the selection.
    void refresh();
    void refreshStatistics();
    void setGeneratingPdf(bool generating);
    void applyLayoutMode();
    // Around the chart card and inside it: less in a phone-sized window.
    int chartPadding() const;

    QString m_matricula;
    QString m_nombreCompleto;

    std::unique_ptr<Odontogram> m_odontogram;
    // The chart as its last report was written; none before any.
    std::optional<Odontogram> m_written;
    std::optional<int> m_selectedTooth;
    std::optional<ToothSurface> m_selectedSurface;
    ToothCondition m_selectedCondition = ToothCondition::caries;
    DentitionType m_dentitionType = DentitionType::permanent;
    bool m_isGeneratingPdf = false;
    bool m_isLoading = true;
    TextController* m_observacionesCtrl;
    TextController* m_diagnosticoCtrl;
    TextController* m_planCtrl;

    QStackedWidget* m_stack = nullptr;
    QBoxLayout* m_columns = nullptr;
    Psychology::Panel* m_leftPanel = nullptr;
    Psychology::Panel* m_rightPanel = nullptr;
    QScrollArea* m_outerScroll = nullptr;
    QScrollArea* m_leftScroll = nullptr;
    QScrollArea* m_chartScroll = nullptr;
    QScrollArea* m_detailsScroll = nullptr;
    bool m_narrow = false;
    QWidget* m_actions = nullptr;
    QToolButton* m_dentitionButton = nullptr;
    QAction* m_deciduousAction = nullptr;
    QAction* m_permanentAction = nullptr;
    QToolButton* m_pdfButton = nullptr;
    Spinner* m_pdfSpinner = nullptr;
    QHash<int, ToothCell*> m_cells;
    std::vector<QSpacerItem*> m_rowGaps;
    QFrame* m_midline = nullptr;
    int m_rowTeeth = 0;
    qreal m_chartScale = 1;
    std::vector<std::pair<ToothCondition, Psychology::PanelButton*>> m_conditionCells;
    QPushButton* m_applyButton = nullptr;
    QPushButton* m_clearButton = nullptr;
    Psychology::Panel* m_selectedBox = nullptr;
    QLabel* m_selectedNumber = nullptr;
    QLabel* m_selectedName = nullptr;
    QWidget* m_chartHolder = nullptr;
    QVBoxLayout* m_chartHolderLayout = nullptr;
    QWidget* m_chartCard = nullptr;
    // The two tooth rows and the midline: the only part of the chart that scrolls sideways,
    // so that its headings stay on screen and clear of the scroll bar.
    QScrollArea* m_teethScroll = nullptr;
    QLabel* m_patientDate = nullptr;
    QLabel* m_patientTime = nullptr;
    QVBoxLayout* m_statsLayout = nullptr;
};
