/*
 * Turns plain bar and category data into a chart widget. The axes are set up and added to the
 * chart first, then each bar becomes an area series attached to both, and the category labels go
 * onto the horizontal axis last. The finished view takes over the chart and is returned for the
 * caller to own.
 */
#include "modules/band_chart/band_chart.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QEasingCurve>
#include <QLineSeries>
#include <QValueAxis>

ZINTRA_MODULE_LAYOUT(ZINTRA_THIS_MODULE_LAYOUT)

// Bars are drawn as filled areas on value axes, so each band keeps its own colour and a
// narrow bar can stand beside a band's bar.
extern "C" Q_DECL_EXPORT QWidget* zintra_make_band_chart(const BandChartData& data) {
    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    // Zero or less leaves the chart without animation, which is its default.
    if (data.animationMs > 0) {
        chart->setAnimationOptions(QChart::SeriesAnimations);
        chart->setAnimationDuration(data.animationMs);
        chart->setAnimationEasingCurve(QEasingCurve::Linear);
    }
    auto* axisX = new QCategoryAxis;
    axisX->setRange(data.xMin, data.xMax);
    axisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axisX->setGridLineVisible(false);
    axisX->setLineVisible(false);
    QFont labelFont = axisX->labelsFont();
    labelFont.setPixelSize(data.labelPixelSize);
    axisX->setLabelsFont(labelFont);
    auto* axisY = new QValueAxis;
    axisY->setRange(0, data.yMax);
    axisY->setLabelsVisible(false);
    axisY->setLineVisible(false);
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    for (const BandChartBar& bar : data.bars) {
        // A bar from 1 to 2 with top 5 is the area between the line (1,5)-(2,5) and the line
        // (1,0)-(2,0).
        auto* upper = new QLineSeries;
        upper->append(bar.left, bar.top);
        upper->append(bar.right, bar.top);
        auto* lower = new QLineSeries;
        lower->append(bar.left, 0);
        lower->append(bar.right, 0);
        auto* area = new QAreaSeries(upper, lower);
        area->setName(bar.name);
        area->setColor(bar.color);
        area->setBorderColor(bar.color);
        // The series must be in the chart before attachAxis, which links only to axes of the same
        // chart.
        chart->addSeries(area);
        area->attachAxis(axisX);
        area->attachAxis(axisY);
    }
    // QCategoryAxis ignores a repeated title or a value not above the previous one, so categories
    // must come with distinct titles and rising x.
    for (const BandChartCategory& category : data.categories)
        axisX->append(category.title, category.x);
    auto* view = new QChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    view->setAccessibleName(data.accessibleName);
    view->setStyleSheet(QStringLiteral("background: transparent;"));
    return view;
}
