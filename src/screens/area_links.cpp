/*
 * Opens screens on behalf of other pages, using the navigator of the page that asks. A null page
 * or one without a navigator makes the call do nothing, and the screen is created only after that
 * check, so none is left without an owner. The open functions return nothing to the caller, while
 * pushCitaForm waits for the form's result.
 */
#include "screens/area_links.h"

#include "screens/cita_form_screen.h"
#include "screens/form_screen.h"
#include "screens/nueva_nota_screen.h"
#include "screens/placeholder_screen.h"
#include "screens/promocion_salud_screen.h"
#include "screens/psychology/test_selection_screen.h"
#include "screens/vaccination_screen.h"
#include "ui/main_window.h"
#include "ui/navigator.h"
#include "ui/page.h"

// Areas not part of this build yet open plain pages standing in for them.

namespace {
void openPlaceholder(Page* from, AppDatabase* db, const QString& title) {
    if (Navigator* nav = from ? from->navigator() : nullptr)
        nav->open(new PlaceholderScreen(db, title));
}
} // namespace

void openFormScreen(Page* from, AppDatabase* db) {
    if (Navigator* nav = from ? from->navigator() : nullptr)
        nav->open(new FormScreen(db));
}

// The by-value arguments are moved on into the form, so a caller can give up its own copies.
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

// The screen takes db last, unlike this function. Both texts are QString, so swapping them would
// still compile.
void openTestSelection(Page* from, AppDatabase* db, QString matricula, QString nombreCompleto) {
    if (Navigator* nav = from ? from->navigator() : nullptr)
        nav->open(new TestSelectionScreen(std::move(matricula), std::move(nombreCompleto), db));
}

// With a null page the database is null too, but openPlaceholder then returns before using it.
void openOdontogram(Page* from, QString matricula, QString nombreCompleto) {
    Q_UNUSED(matricula);
    Q_UNUSED(nombreCompleto);
    // The chart needs no database; its home action takes the window's.
    MainWindow* window = from ? from->mainWindow() : nullptr;
    openPlaceholder(from, window ? window->database() : nullptr,
                    QStringLiteral("Odontograma Profesional"));
}

// A coroutine: matricula is taken by value so that it does not depend on the caller's string. The
// result of push is passed on unchanged, and from is not touched after the wait.
QCoro::Task<std::optional<bool>> pushCitaForm(Page* from, QString matricula, AppDatabase* db) {
    Navigator* nav = from ? from->navigator() : nullptr;
    // Gives the caller an empty result at once, with no form created.
    if (!nav)
        co_return std::nullopt;
    co_return co_await nav->push(new CitaFormScreen(std::move(matricula), db));
}
