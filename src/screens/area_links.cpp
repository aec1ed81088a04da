#include "screens/area_links.h"

#include "screens/placeholder_screen.h"
#include "screens/promocion_salud_screen.h"
#include "ui/navigator.h"
#include "ui/page.h"

// Areas that are not part of this build yet have plain pages standing in for them.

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
    if (Navigator* nav = from ? from->navigator() : nullptr)
        nav->open(new PromocionSaludScreen(db));
}

void openVaccination(Page* from, AppDatabase* db) {
    openPlaceholder(from, db, QStringLiteral("Vacunación"));
}
