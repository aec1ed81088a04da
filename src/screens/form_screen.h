#pragma once

#include "data/api_payloads.h"
#include "data/db_companions.h"
#include "data/db_rows.h"
#include "ui/page.h"
#include "ui/velmor_widgets.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class AppDatabase;
class BusyOverlay;
struct RowUploadOutcome;
class ExpansionTile;
class QBoxLayout;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class Spinner;
class TextController;

// The health-card form: one student's card, written first to the local table health_records
// as not yet uploaded, then sent to the backend and marked uploaded when it is accepted.
//
// New mode (`lockMatricula` false, from the dashboard): the matrícula is typed, a save refuses a
// matrícula that already has a card in the cloud, and the form is cleared after every save.
// Edit mode (`lockMatricula` true, from the notes workspace): the matrícula is read-only, the
// form keeps its values after a save and, when it was filled from a cloud card with an id, the
// upload updates that card. "Limpiar" turns edit mode into new mode.
//
// A form opened for a matrícula edits the card this computer holds: it reads the newest stored
// card first, and one that is pending or in conflict fills it (a cloud card handed in by the
// opener never replaces it); a card uploaded already, or none, leaves the form to the cloud
// card. While that read runs the fields cannot be edited, and the form says it is reading. A
// save writes over the stored card only the fields the clinician changed since the form was
// filled (CardSave::Edit), so what the form showed untouched never replaces the row's values.
//
// Every value lives in the screen (text controllers and the eight choices), not in the widgets:
// the window's width picks the wide layout (>= 1200) or the standard one (two columns, stacked
// below 600), and a layout built anew shows everything typed so far and keeps the focus field.
// The database stays the caller's.
class FormScreen : public Page {
    Q_OBJECT
public:
    FormScreen(AppDatabase* db, std::optional<QString> matricula = std::nullopt,
               bool lockMatricula = false, std::optional<CarnetData> existingData = std::nullopt,
               QWidget* parent = nullptr);
    ~FormScreen() override;

    enum class Layout { Wide, Standard, Mobile };
    Layout currentLayout() const { return m_layout; }

    // The fifteen text keys in the order the controllers are created.
    static const QStringList& textKeys();
    // The names of the eight choices: "sexo", "categoria", "programa", "discapacidad",
    // "tipoSangre", "unidadMedica", "usoSeguroUniversitario", "donante".
    static const QStringList& choiceNames();

    QString text(const QString& key) const;
    std::optional<QString> choice(const QString& name) const;
    bool matriculaLocked() const { return m_lockMatricula; }
    bool isSaving() const { return m_saving; }
    bool isLoading() const { return m_loading; }
    bool isPrefilling() const { return m_prefilling; }
    // What the form says about the reading of the card (while it runs, or why it failed);
    // empty when there is nothing to say.
    QString readNotice() const { return m_readNotice; }
    // The fields of a stored card in conflict the clinician is to pick from (empty: none).
    const QStringList& conflictFields() const { return m_conflictFields; }
    bool sectionOpen(const QString& key) const;
    // The form's card as a save writes it, as a card map (SyncService::cardPayload, no
    // timestamp): what the form was filled with, read back through its fields.
    CarnetData formCard() const;

    // Values changed since the form was filled, saved or cleared are lost if the page goes.
    std::optional<DiscardQuestion> discardQuestion() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // --- One control of the current layout.
    struct FieldEntry {
        QString id;              // a text key, or a choice name
        QWidget* editor = nullptr;
        QLabel* error = nullptr; // the "Requerido" line under it
        QString section;
        std::function<bool()> missing; // required and empty
        bool enabled = true;
    };
    struct ChoiceEntry {
        QComboBox* combo = nullptr;
        QStringList options;
        std::function<std::optional<QString>()> value;
    };
    struct Conditional {
        QPointer<QWidget> widget;
        std::function<bool()> when;
    };

    // --- Data and save
    QCoro::Task<> save();
    QCoro::Task<qint64> upsertRecord(HealthRecordsCompanion row);
    QCoro::Task<> tellPending(RowUploadOutcome upload);
    QCoro::Task<std::optional<HealthRecord>> getRecordByMatricula(QString matricula);
    HealthRecordsCompanion buildRow() const;
    void resetAll();
    QCoro::Task<> confirmAndReset();
    bool validate();

    // --- Prefill
    QCoro::Task<> precargarCarnet(QString matricula);
    void cargarDatosExistentes(const CarnetData& data);
    void fillFromRecord(const HealthRecord& record);
    void fillFields(const HealthRecord& record);
    QCoro::Task<> reloadFromRow(QString matricula);
    // --- A card changed on both sides: the picker of each field's value, and a pick.
    QWidget* buildConflictPicker(QWidget* parent);
    void applyPick(const QString& member, bool cloud);
    void showConflictState();
    void fillFromCloud(const CarnetData& card);
    // The fields that differ from the form's card (formCard) as it was last filled, saved or
    // cleared.
    QStringList changedMembers() const;
    // What the form holds now counts as filled: nothing to lose, nothing changed.
    void keepFilled();
    void setReadNotice(const QString& text, bool failed);

    // --- Actions
    QCoro::Task<> runWithLoader(std::function<QCoro::Task<>()> action);
    QCoro::Task<> guardarCarnet();
    QCoro::Task<> agregarNota();
    QCoro::Task<> sincronizar();
    QCoro::Task<> siguienteSeccion(QString key);
    void alternarSeccion(const QString& key, bool open);

    // --- Building
    void rebuildLayout();
    void refresh();
    QWidget* buildWide();
    QWidget* buildStandard(bool mobile);
    QWidget* buildSections(bool wide, bool mobile, QWidget* parent);
    QWidget* buildActionBar();
    QWidget* buildSeccionExpandible(const QString& key, const QString& title, QList<QWidget*> controls,
                                    const QString& proximaSeccion, QWidget* parent);
    QWidget* twoCols(QWidget* left, QWidget* right, bool mobile);
    QWidget* column(const QList<QWidget*>& controls);
    QWidget* field(const QString& label, const QString& key, const QString& section,
                   bool required = false, int lines = 1, bool enabled = true,
                   Qt::InputMethodHints type = Qt::ImhNone);
    QWidget* select(const QString& label, const QString& name, const QStringList& options,
                    const QString& section, bool required = false);
    QWidget* selectTipoDiscapacidad(const QString& section);
    QWidget* when(QWidget* widget, std::function<bool()> condition);
    void setChoice(const QString& name, const std::optional<QString>& value);
    std::optional<QString>* choiceRef(const QString& name);
    const std::optional<QString>* choiceRef(const QString& name) const;
    TextController* controller(const QString& key) const { return m_controllers.value(key); }
    void updateActionBar();

    AppDatabase* db;
    std::optional<QString> matricula;
    bool lockMatricula;
    std::optional<CarnetData> existingData;

    QHash<QString, TextController*> m_controllers;
    std::optional<QString> m_sexo;
    std::optional<QString> m_categoria;
    std::optional<QString> m_programa;
    std::optional<QString> m_discapacidad;
    std::optional<QString> m_tipoSangre;
    std::optional<QString> m_unidadMedica;
    std::optional<QString> m_usoSeguroUniversitario;
    std::optional<QString> m_donante;
    bool m_lockMatricula = false;
    bool m_saving = false;
    bool m_loading = false;
    bool m_identidadExpandida = true;
    bool m_academicosExpandida = false;
    bool m_saludExpandida = false;
    bool m_seguroExpandida = false;
    bool m_emergenciaExpandida = false;

    // The cloud card the form was filled from (card map or cloud prefill), while no card of
    // the matrícula is stored here: a save stores it with the changed fields, based on it.
    std::optional<CarnetData> m_cloudCard;
    // The form's card as last filled, saved or cleared (formCard()).
    CarnetData m_filledCard;
    QString m_readNotice;
    bool m_readFailed = false;
    QPointer<QWidget> m_readNoticeRow;
    QPointer<QLabel> m_readNoticeLabel;
    QPointer<Spinner> m_readNoticeSpinner;
    QList<QPointer<QPushButton>> m_limpiarButtons;
    // The cloud card of a stored card in conflict, its fields changed on both sides, and the
    // clinician's pick for each (true: the cloud's value); a save then resolves it.
    std::optional<CarnetData> m_conflictCard;
    CarnetData m_conflictLocal; // the stored card's values the picker offers as this computer's
    QStringList m_conflictFields;
    QHash<QString, bool> m_picks;
    bool m_prefilling = false;
    // Fields whose check failed at the last save; cleared by the next save and by the reset,
    // and one by one as they are filled (dropResolved).
    QSet<QString> m_invalid;
    void dropResolved();
    // Every text and choice as it stands, and as it stood when last filled, saved or cleared.
    QStringList valuesNow() const;
    QStringList m_keptValues;

    Layout m_layout = Layout::Standard;
    bool m_built = false;
    QWidget* m_area = nullptr;
    QVBoxLayout* m_areaLayout = nullptr;
    QWidget* m_body = nullptr;
    BusyOverlay* m_overlay = nullptr;
    QPointer<QScrollArea> m_scroll;
    QList<FieldEntry> m_fields;
    QList<ChoiceEntry> m_choices;
    QList<Conditional> m_conditionals;
    QHash<QString, ExpansionTile*> m_tiles;
    QHash<QString, QWidget*> m_sectionCards;
    QList<QProgressBar*> m_savingBars;
    QWidget* m_matriculaEditor = nullptr;

    QPushButton* m_saveButton = nullptr;
    void layOutActionBar(bool mobile);
    WrapButton m_save, m_note, m_sync;
    QHBoxLayout* m_barRow = nullptr;
    QLabel* m_saveIcon = nullptr;
    Spinner* m_saveSpinner = nullptr;
    QLabel* m_saveText = nullptr;
    QPushButton* m_noteButton = nullptr;
    QPushButton* m_syncButton = nullptr;
};
