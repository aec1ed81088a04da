#pragma once

#include "data/api_payloads.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class AppDatabase;
class Page;

// The login screen and the dashboard take each other's place, each through these (neither
// includes the other). The dashboard in place of `from`, after a sign-in.
void replaceWithDashboard(Page* from, AppDatabase* db);
// The login screen as the only page, the history cleared, after a sign-out.
void restartAtLogin(Page* from, AppDatabase* db);

// How the dashboard's cards open the main areas. Each opens its page over `from` and ignores
// the result.
// The health-card form in new mode: no matrícula, not locked, no existing data.
void openFormScreen(Page* from, AppDatabase* db);
// The health-card form for `matricula`; with `lockMatricula` in edit mode, filled from
// `existing` when given.
void openFormScreenFor(Page* from, AppDatabase* db, QString matricula, bool lockMatricula,
                       std::optional<CarnetData> existing);
// The clinical-notes workspace; a non-blank `matriculaInicial` is searched at once.
void openNuevaNota(Page* from, AppDatabase* db, QString matriculaInicial = {});
void openPromocionSalud(Page* from, AppDatabase* db);
// The vaccination screen opens a database of its own; `db` only serves its home action.
void openVaccination(Page* from, AppDatabase* db);

// Launches from the clinical-notes workspace. The test selection and the dental chart are
// pushed for the student and their result is ignored; the appointment form gives back the
// appointment it booked (CitaFormScreen::booked), none when it was left without booking.
void openTestSelection(Page* from, AppDatabase* db, QString matricula, QString nombreCompleto);
void openOdontogram(Page* from, QString matricula, QString nombreCompleto);
QCoro::Task<std::optional<CitaData>> pushCitaForm(Page* from, QString matricula, AppDatabase* db,
                                                  std::optional<QString> nombre = std::nullopt);
