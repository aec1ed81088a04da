#include "screens/area_links.h"

#include "screens/placeholder_screen.h"
#include "screens/psychology/test_selection_screen.h"
#include "ui/navigator.h"
#include "ui/page.h"

// The four areas are not part of this build yet: plain pages stand in for them.

namespace {
void openPlaceholder(Page* from, AppDatabase* db, const QString& title) {
    if (Navigator* nav = from ? from->navigator() : nullptr)
        nav->open(new PlaceholderScreen(db, title));
}
} // namespace

void openFormScreen(Page* from, AppDatabase* db) {
    openPlaceholder(from, db, QStringLiteral("Crear Carnet"));
}

void openNuevaNota(Page* from, AppDatabase* db) {
    openPlaceholder(from, db, QStringLiteral("Administrar Expedientes"));
}

void openPromocionSalud(Page* from, AppDatabase* db) {
    openPlaceholder(from, db, QStringLiteral("Promoción de Salud"));
}

void openVaccination(Page* from, AppDatabase* db) {
    openPlaceholder(from, db, QStringLiteral("Vacunación"));
}

void openTestSelection(Page* from, AppDatabase* db, QString matricula, QString nombreCompleto) {
    if (Navigator* nav = from ? from->navigator() : nullptr)
        nav->open(new TestSelectionScreen(std::move(matricula), std::move(nombreCompleto), db));
}
