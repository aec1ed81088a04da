/*
 * Opens the main screens on behalf of other pages, so that those pages need not include each
 * other's headers. Each function finds the navigator through `from`, and the navigator call
 * decides what becomes of the history: replace, clear and push, or open on top. When `from` is
 * null or has no navigator, nothing happens and no screen is built, so none can leak. Only
 * pushCitaForm() waits for its page and returns a value.
 */
#include "screens/shell/area_links.h"

#include "screens/auth/login_screen.h"
#include "screens/cita_form_screen.h"
#include "screens/dashboard_screen.h"
#include "screens/form_screen.h"
#include "screens/nueva_nota_screen.h"
#include "screens/odontology/odontogram_screen.h"
#include "screens/promocion_salud_screen.h"
#include "screens/psychology/test_selection_screen.h"
#include "screens/vaccination_screen.h"
#include "ui/navigator.h"
#include "ui/page.h"

void replaceWithDashboard(Page* from, AppDatabase* db) {
    if (Navigator* nav = from ? from->navigator() : nullptr)
        nav->replace(new DashboardScreen(db));
}

void restartAtLogin(Page* from, AppDatabase* db) {
    if (Navigator* nav = from ? from->navigator() : nullptr)
        nav->clearAndPush(new LoginScreen(db));
}

void openFormScreen(Page* from, AppDatabase* db) {
    if (Navigator* nav = from ? from->navigator() : nullptr)
        nav->open(new FormScreen(db));
}

void openFormScreenFor(Page* from, AppDatabase* db, QString matricula, bool lockMatricula,
                       std::optional<CarnetData> existing) {
    if (Navigator* nav = from ? from->navigator() : nullptr)
        nav->open(new FormScreen(db, std::move(matricula), lockMatricula, std::move(existing)));
}

void openNuevaNota(Page* from, AppDatabase* db, QString matriculaInicial) {
    if (Navigator* nav = from ? from->navigator() : nullptr)
        nav->open(new NuevaNotaScreen(db, std::move(matriculaInicial)));
}

void openPromocionSalud(Page* from, AppDatabase* db) {
    if (Navigator* nav = from ? from->navigator() : nullptr)
        nav->open(new PromocionSaludScreen(db));
}

void openVaccination(Page* from, AppDatabase* db) {
    // The screen opens a database of its own; `db` is where its home action returns.
    if (Navigator* nav = from ? from->navigator() : nullptr)
        nav->open(new VaccinationScreen(db));
}

void openTestSelection(Page* from, AppDatabase* db, QString matricula, QString nombreCompleto) {
    if (Navigator* nav = from ? from->navigator() : nullptr)
        nav->open(new TestSelectionScreen(std::move(matricula), std::move(nombreCompleto), db));
}

void openOdontogram(Page* from, QString matricula, QString nombreCompleto) {
    if (Navigator* nav = from ? from->navigator() : nullptr)
        nav->open(new OdontogramScreen(std::move(matricula), std::move(nombreCompleto)));
}

// The strings are taken by value because a coroutine can outlive the caller's arguments.
QCoro::Task<std::optional<CitaData>> pushCitaForm(Page* from, QString matricula, AppDatabase* db,
                                                  std::optional<QString> nombre) {
    Navigator* nav = from ? from->navigator() : nullptr;
    if (!nav)
        co_return std::nullopt;
    auto* form = new CitaFormScreen(std::move(matricula), db, std::move(nombre));
    // Shared between the signal handler and this coroutine, so the value lives on whichever of the
    // form and the coroutine ends first.
    auto booked = std::make_shared<std::optional<CitaData>>();
    // Connected before the push, so a booking cannot be missed.
    QObject::connect(form, &CitaFormScreen::booked, form,
                     [booked](const CitaData& cita) { *booked = cita; });
    // Past this wait only `booked` is read; `from`, `nav` and `form` may be gone by then.
    const std::optional<bool> result = co_await nav->push(form);
    // Covers both a false result and an empty one: an empty optional also differs from true.
    if (result != true)
        co_return std::nullopt;
    co_return *booked;
}
