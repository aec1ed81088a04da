#pragma once

#include "data/vaccination_campaign_api.h"
#include "ui/page.h"

#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AppDatabase;
class CampaignList;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class Spinner;
class QStackedWidget;
class QTableWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;

// "Sistema de Vacunación": create campaigns, pick the campaign in work, register the vaccines
// applied to each student and see the campaign's records.
//
// The screen opens a database of its own over the local file and shares it with every task it
// starts (registrations, uploads of pending doses, the pending count): the database is closed
// only when the screen and all those tasks have gone, so a registration running when the screen
// closes still ends with each dose uploaded or pending. The home action returns to the
// dashboard over the application's database, `homeDb`.
class VaccinationScreen : public Page {
    Q_OBJECT
public:
    explicit VaccinationScreen(AppDatabase* homeDb, QWidget* parent = nullptr);
    ~VaccinationScreen() override;

    static const QStringList& vacunasDisponibles();

    // For tests.
    bool isLoadingCampaigns() const { return m_cargandoCampanas; }
    // Why the last load of the campaigns failed ("No se pudo conectar con el servidor", ...);
    // none after a load that got the list. The list then shows the error with "Reintentar".
    const std::optional<QString>& campaignsError() const { return m_campanasError; }
    bool isCreating() const { return m_creandoCampana; }
    bool isSaving() const { return m_guardando; }
    const QList<CampanaData>& campaigns() const { return m_campanas; }
    // When the campaigns shown were read, for a list kept on this computer from an earlier
    // opening (the backend could not give one now); none for a list read now.
    const std::optional<QDateTime>& campaignsReadAt() const { return m_campanasLeidas; }
    // The notices of campaigns that pending doses were registered for and that the backend's
    // list no longer holds.
    QStringList goneCampaignNotices() const { return m_campanasDesaparecidas.values(); }
    std::optional<QString> selectedId() const;
    const QList<RegistroVacunacionData>& records() const { return m_registros; }
    // Why the records shown may not be all the campaign has (the backend's list of them was
    // not read: no connection, a refusal, a campaign of this computer only), as the page and
    // the report say it; none once the backend's list of them was read.
    std::optional<QString> partialRecordsNotice() const;
    // None until the page is built (under its parent, or in its first event-loop turn).
    CampaignList* campaignList() const { return m_campaignListView; }
    int pendingCount() const { return m_pendientes; }
    const QStringList& campaignVaccines() const { return m_vacunasCampana; }
    const QStringList& appliedVaccines() const { return m_vacunasAplicadas; }
    std::weak_ptr<AppDatabase> database() const { return m_db; }

protected:
    bool event(QEvent* event) override;

private:
    void buildBody();
    QCoro::Task<> cargarCampanas();
    QCoro::Task<> cargarRegistrosCampana(QString campaignId);
    QCoro::Task<> crearCampana();
    QCoro::Task<> registrarVacunacion();
    QCoro::Task<> sincronizarPendientes();
    QCoro::Task<> releerTrasSubida();
    QCoro::Task<> refreshPendingCount();
    bool offerKeptCampaigns();
    QString keptMark() const;
    QCoro::Task<> noteDosesToCheck();
    void checkGoneCampaigns();
    QCoro::Task<> clearCampaignForm();
    QCoro::Task<> pickDate(bool startDate);
    QCoro::Task<> generarPDF();
    QCoro::Task<> showReportDialog(QString path);

    void select(const CampaignSelection& selection, bool loadRecords = true);
    void agregarPersonalizada();
    void mostrarExito(const QString& message);
    void mostrarError(const QString& message);
    void showWarning(const QString& message);

    void buildCreateCard(QVBoxLayout* column);
    void buildRegistrationCard(QVBoxLayout* column);
    void rebuild();
    void rebuildCampaignChips();
    void rebuildCampaignList();
    void rebuildRegistration();
    void rebuildRecords();
    void updateAppBar();
    void updateButtons();

    AppDatabase* m_homeDb;
    std::shared_ptr<AppDatabase> m_db;

    // Campaigns and records.
    QList<CampanaData> m_campanas;
    std::optional<CampaignSelection> m_seleccion;
    QList<RegistroVacunacionData> m_registros;
    bool m_cargandoCampanas = false;
    std::optional<QString> m_campanasError;
    std::optional<QDateTime> m_campanasLeidas; // the list is the kept one, read then
    int m_campanasGuardadasTotal = 0;          // how many the kept one's read listed
    bool m_listaDelServidor = false;           // the list is the backend's, read now
    int m_campanasVersion = 0;   // raised at every change of m_campanas
    int m_campanasMostradas = -1; // the version the list view shows
    // Reads of the list started so far: a quiet read after an upload is dropped when another
    // read started after it. One asked while a load runs waits for its end.
    int m_lecturaCampanas = 0;
    bool m_releerTrasCarga = false;
    // How the shown records came to be: read from the backend (complete), being read, not
    // read (`m_registrosFalta` says why), or of a campaign made on this computer only; but for
    // the first, only this computer's registrations are shown.
    enum class RecordsRead { Read, Reading, NotRead, LocalOnly };
    RecordsRead m_registrosLeidos = RecordsRead::NotRead;
    QString m_registrosFalta;
    int m_lecturaRegistros = 0; // reads of the records started: only the latest is shown
    // Campaigns of doses that were pending when last looked at (id -> name, dose rows), not
    // yet checked against a list read from the backend; and the notices of those it lacked.
    QHash<QString, std::pair<QString, QSet<qint64>>> m_dosisPorRevisar;
    QHash<QString, QString> m_campanasDesaparecidas;
    bool m_creandoCampana = false;
    // The campaigns this screen made on this computer only (the backend could not take them).
    QSet<QString> m_campanasLocales;

    // Create form.
    QStringList m_vacunasCampana;
    bool m_agregarPersonalizada = false;
    QDateTime m_fechaInicio;

    // Registration form.
    QStringList m_vacunasAplicadas;
    int m_dosis = 1;
    QDateTime m_fechaAplicacion;
    bool m_guardando = false;
    bool m_sincronizando = false;
    int m_pendientes = 0;

    // Widgets.
    QToolButton* m_pendingButton = nullptr;
    QLabel* m_pendingBadge = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_body = nullptr; // under the scroll area, once built
    QLineEdit* m_nombreCampanaEdit = nullptr;
    QLabel* m_nombreError = nullptr;
    QPlainTextEdit* m_descripcionEdit = nullptr;
    QWidget* m_campaignChips = nullptr;
    QHash<QString, QPushButton*> m_campaignChipButtons;
    QLabel* m_campaignCount = nullptr;
    QCheckBox* m_personalizadaCheck = nullptr;
    QWidget* m_personalizadaRow = nullptr;
    QLineEdit* m_vacunaPersonalizadaEdit = nullptr;
    QPushButton* m_fechaInicioButton = nullptr;
    QLabel* m_fechaInicioText = nullptr;
    QPushButton* m_limpiarButton = nullptr;
    QPushButton* m_crearButton = nullptr;
    Spinner* m_crearSpinner = nullptr;
    QIcon m_crearIcon;
    QVBoxLayout* m_campaignNotes = nullptr; // notices, the error state, the empty list
    CampaignList* m_campaignListView = nullptr;
    QWidget* m_registrationCard = nullptr;
    QLabel* m_registrationCampaign = nullptr;
    QLineEdit* m_matriculaEdit = nullptr;
    QLineEdit* m_nombreEstudianteEdit = nullptr;
    QWidget* m_appliedBox = nullptr;
    std::optional<QStringList> m_appliedOffered; // the vaccines the chips below stand for
    QList<std::pair<QString, QPushButton*>> m_appliedChips;
    QLabel* m_appliedCount = nullptr;
    QComboBox* m_dosisBox = nullptr;
    QLineEdit* m_loteEdit = nullptr;
    QLineEdit* m_aplicadoPorEdit = nullptr;
    QPushButton* m_fechaAplicacionButton = nullptr;
    QLabel* m_fechaAplicacionText = nullptr;
    QPlainTextEdit* m_observacionesEdit = nullptr;
    QPushButton* m_registrarButton = nullptr;
    Spinner* m_registrarSpinner = nullptr;
    QIcon m_registrarIcon;
    QWidget* m_recordsCard = nullptr;
    QLabel* m_recordsChip = nullptr;
    QVBoxLayout* m_recordsBody = nullptr;
};
