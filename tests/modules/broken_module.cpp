// A module the application must refuse, built under the name of a real one: it states the
// layout ZINTRA_BROKEN_LAYOUT and has no entry point at all.
#include "modules/band_chart/band_chart.h"
#include "modules/print/print.h"
#include "modules/sha256/sha256.h"
#include "modules/unzip/unzip.h"

ZINTRA_MODULE_LAYOUT(ZINTRA_BROKEN_LAYOUT)
