#pragma once

#include <lucen/records/people.h>
#include <lucen/records/sitting.h>

#include <QImage>
#include <QSize>
#include <QString>
#include <memory>
#include <vector>

class QTextDocument;

namespace lucen::records {

// One scale's trend as the report draws it: the scores and the band limits behind them.
struct TrendChart {
    Trend trend;
    std::vector<int> limits;  // a score at or above the k-th limit is past band k
    bool limitsKnown = true;  // false: the scale is gone or changed, its bands unknown
};

// The trends of a person with the band limits of each scale in the content file at
// contentPath (lucen.ini beside it), for the category of its newest sitting. A scale whose
// limits cannot be read keeps its scores, marked limitsKnown = false.
std::vector<TrendChart> TrendChartsOf(const std::vector<Sitting>& sittings,
                                      const PersonEntry& person, const QString& contentPath);

// A trend drawn for print: grey bands between the limits, alternately plain and hatched and
// labelled with their limits; the scores as a line of round points, alerts as larger squares
// named in the legend, so that nothing depends on colour.
QImage TrendChartImage(const TrendChart& chart, QSize size);

// The report of one person over time: who (the newest sitting's 编号, 姓名, 性别, 出生日期 or
// 年龄, 分组), every sitting newest first with its scale, date, score, band, factors and
// alerts, then each scale's trend as a chart with its scores listed below it, and the
// disclaimer's first line. Sent to a printer or a PDF as the sittings' report is (PrintReport,
// WriteReportPdf).
std::unique_ptr<QTextDocument> PersonReportDocument(const std::vector<Sitting>& sittings,
                                                    const PersonEntry& person,
                                                    const std::vector<TrendChart>& charts,
                                                    const QString& disclaimer);

}  // namespace lucen::records
