#pragma once

#include <lucen/records/plan.h>
#include <lucen/records/roster.h>
#include <lucen/records/sitting.h>

#include <QByteArray>
#include <QDate>
#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class QTextDocument;

namespace lucen::records {

// A sitting and the 分组 it is counted in.
struct GroupedSitting {
    const Sitting* sitting;
    QString group;
};

// The sittings of one of a plan's scales, within its days, by its people, each in the 分组
// the roster gives them (not the one typed at the sitting).
std::vector<GroupedSitting> PlanSittings(const Plan& plan, const Roster& roster,
                                         const std::vector<Sitting>& sittings, qint64 scaleId);

// Figures of the totals of a set of sittings of one scale.
struct GroupStatistics {
    QString group;  // the 分组 they are of; empty for those without one
    int sittings = 0;
    // Of the totals shown: none where the scale hides its total.
    std::optional<double> mean;
    std::optional<double> sd;  // the sample standard deviation; none under two sittings
    std::optional<double> median;
    std::vector<int> bandCounts;  // per band of the report, in its order
    int alerts = 0;               // sittings with an alert
    struct Factor {
        QString name;
        int scored = 0;
        std::optional<double> mean;
        std::optional<double> sd;
    };
    std::vector<Factor> factors;  // in the order the scale lists them
};

// A scale's figures over a group (or all groups) and, compared, over each group one level
// below it: 学院 gives 学院/2024级, 学院/2025级, ....
struct GroupReport {
    QString planName;
    QString scaleName;
    QString group;  // the 分组 looked at; empty: every group
    QDate from;
    QDate to;
    struct Band {
        int band;
        QString text;
    };
    std::vector<Band> bands;  // the bands the sittings reached, in band order
    GroupStatistics overall;
    std::vector<GroupStatistics> byGroup;
};

// The report over the sittings inside `group` (every one when it is empty).
GroupReport GroupReportOf(const std::vector<GroupedSitting>& sittings, const QString& group);

// The table of figures: the header, then one row per compared group, then 合计; the figures
// with two decimals, shares in per cent. What the CSV, the PDF and the window show.
std::vector<QStringList> GroupReportTable(const GroupReport& report);

// As UTF-8 CSV with a byte order mark: one row per compared group, then 合计; the figures
// with two decimals, shares in per cent.
QByteArray GroupReportCsv(const GroupReport& report);

// Horizontal bars, each labelled with its name and its figure, so a black-and-white print
// reads them without a legend. The image is `width` pixels wide.
struct Bar {
    QString label;
    double value = 0;
    QString text;  // what is written beside the bar
};
QImage BarChart(const QString& title, const std::vector<Bar>& bars, int width = 900);
// The two charts of a report: the sittings per band, and the mean total per compared group.
QImage BandChart(const GroupReport& report, int width = 900);
QImage MeanChart(const GroupReport& report, int width = 900);

// The report for print and PDF (PrintReport, WriteReportPdf): what was looked at, the table of
// figures per group and both charts.
std::unique_ptr<QTextDocument> GroupReportDocument(const GroupReport& report);

}  // namespace lucen::records
