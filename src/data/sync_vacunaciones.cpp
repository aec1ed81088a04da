#include "data/sync_vacunaciones.h"

#include "data/db.h"

QCoro::Task<> syncVacunacionesPendientes(AppDatabase*) {
    co_return;
}
