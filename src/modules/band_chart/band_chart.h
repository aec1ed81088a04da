#pragma once

// The band chart of a test result, built by the band-chart module (Qt Charts is loaded with
// it, the first time a chart is shown). Plain data in, a widget out: the module uses nothing
// of the application.

#include "modules/module_layout.h"

#include <QColor>
#include <QList>
#include <QString>

class QWidget;

struct BandChartBar {
    qreal left = 0;
    qreal right = 0;
    qreal top = 0;
    QColor color;
    QString name;
};

struct BandChartCategory {
    QString title; // lines separated by "<br>"
    qreal x = 0;
};

struct BandChartData {
    QList<BandChartBar> bars;
    QList<BandChartCategory> categories;
    qreal xMin = 0;
    qreal xMax = 0;
    qreal yMax = 0;
    int labelPixelSize = 10;
    int animationMs = 0;
    QString accessibleName;
};

// The module's entry point: a new chart widget without a parent.
using MakeBandChart = QWidget* (*)(const BandChartData& data);
inline constexpr const char* kBandChartModule = "zintra_band_chart";
inline constexpr const char* kMakeBandChart = "zintra_make_band_chart";
// The layout of this entry table, derived by the build from this header: any change to it
// gives another layout (src/CMakeLists.txt).
extern const char kBandChartLayout[];
