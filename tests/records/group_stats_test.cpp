// Group statistics of a plan's scale: figures per compared group and over them, the CSV, the
// PDF read back, and charts whose bars follow their figures.
#include <lucen/records/group_stats.h>
#include <lucen/records/records_database.h>
#include <lucen/records/report.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTextDocument>

#include "sittings.h"

namespace lucen::records {
namespace {

// The scale the plan screens with and the default for the sittings built below. A sitting with
// another id, such as 99, is not counted.
constexpr qint64 kPhq9 = 7;
// Indexed by band number, so a band passed to Scored must be 0, 1 or 2.
const char* const kBands[] = {"正常", "轻度", "中度"};

// Builds a sitting finished at local noon on a day of September 2026. The default, the 10th, lies
// within the fixture's plan.
Sitting Scored(const QString& number, double score, int band, bool alert = false,
               qint64 scale = kPhq9, int day = 10) {
    Sitting s = testing::MakeSitting({}, scale, QStringLiteral("PHQ-9"),
                                     QDateTime(QDate(2026, 9, day), QTime(12, 0)).toUTC());
    // The number is what ties a sitting to a roster entry; the other personal details stay empty.
    s.person = {number, {}, {}, {}, std::nullopt, {}};
    s.score = score;
    s.band = band;
    s.bandText = QString::fromUtf8(kBands[band]);
    s.hasAlert = alert;
    // The one factor is half the total, so its expected mean and deviation are half the total's:
    // 10.8 gives 5.4.
    s.factors = {{QStringLiteral("躯体"), score / 2, {}, {}}};
    return s;
}

// Nine sittings against a roster of three groups. Six count: 5, 10 and 15 in 学院/甲班, 20 and 4 in
// 学院/乙班, and 8 in 外院. The three that must not count score 27 with an alert, so letting one in
// would shift the figures visibly.
struct Fixture {
    Roster roster{QStringLiteral("r"),
                  QStringLiteral("名单"),
                  {},
                  {{QStringLiteral("A1"), {}, {}, {}, QStringLiteral("学院/甲班")},
                   {QStringLiteral("A2"), {}, {}, {}, QStringLiteral("学院/甲班")},
                   {QStringLiteral("A3"), {}, {}, {}, QStringLiteral("学院/甲班")},
                   {QStringLiteral("B1"), {}, {}, {}, QStringLiteral("学院/乙班")},
                   {QStringLiteral("B2"), {}, {}, {}, QStringLiteral("学院/乙班")},
                   {QStringLiteral("C1"), {}, {}, {}, QStringLiteral("外院")}}};
    Plan plan{QStringLiteral("p"),
              QStringLiteral("秋季筛查"),
              {{kPhq9, QStringLiteral("PHQ-9")}},
              QStringLiteral("r"),
              {},
              QDate(2026, 9, 1),
              QDate(2026, 9, 30)};
    // The order matters: the constructor changes entry 7, and a later test changes entry 2, which
    // is A3.
    std::vector<Sitting> sittings{
        Scored(QStringLiteral("A1"), 5, 0), Scored(QStringLiteral("A2"), 10, 1),
        Scored(QStringLiteral("A3"), 15, 2, true), Scored(QStringLiteral("B1"), 20, 2, true),
        Scored(QStringLiteral("B2"), 4, 0), Scored(QStringLiteral("C1"), 8, 0),
        // Not counted: another scale, after the plan's days, someone not on the roster.
        Scored(QStringLiteral("A1"), 27, 2, true, 99), Scored(QStringLiteral("A2"), 27, 2, true),
        Scored(QStringLiteral("Z9"), 27, 2, true)};

    // Scored only makes September dates, so the sitting meant to fall outside the plan is moved to
    // October here.
    Fixture() {
        // The one after the plan's days.
        sittings[7].finishedUtc = QDateTime(QDate(2026, 10, 2), QTime(12, 0)).toUTC();
    }
};

// Works the figures out by hand for 学院, whose scores are 5, 10, 15, 20 and 4: the sum is 54, the
// mean 10.8 and the middle score 10.
TEST(GroupStatistics, FiguresPerGroupOneLevelDownAndOverAll) {
    const Fixture f;
    const std::vector<GroupedSitting> grouped = PlanSittings(f.plan, f.roster, f.sittings, kPhq9);
    ASSERT_EQ(grouped.size(), 6u);
    // Naming a group narrows the report to what lies under it, so C1 of 外院 drops out and five of
    // the six sittings remain, compared by class.
    const GroupReport report = GroupReportOf(grouped, QStringLiteral("学院"));
    ASSERT_EQ(report.bands.size(), 3u);
    EXPECT_EQ(report.bands[2].text, QStringLiteral("中度"));
    const GroupStatistics& all = report.overall;
    EXPECT_EQ(all.sittings, 5);
    EXPECT_DOUBLE_EQ(*all.mean, 10.8);
    // The squared distances from 10.8 add up to 182.8. Dividing by 4, one less than the count,
    // makes this the sample deviation, about 6.76.
    EXPECT_NEAR(*all.sd, std::sqrt(182.8 / 4), 1e-12);
    EXPECT_DOUBLE_EQ(*all.median, 10);
    EXPECT_EQ(all.bandCounts, (std::vector<int>{2, 1, 2}));
    EXPECT_EQ(all.alerts, 2);
    ASSERT_EQ(all.factors.size(), 1u);
    EXPECT_DOUBLE_EQ(*all.factors[0].mean, 5.4);

    ASSERT_EQ(report.byGroup.size(), 2u);
    // The groups are looked up by name, so the test does not depend on their order in the report.
    const GroupStatistics& first = report.byGroup[0].group == QStringLiteral("学院/甲班")
                                       ? report.byGroup[0]
                                       : report.byGroup[1];
    const GroupStatistics& second =
        &first == &report.byGroup[0] ? report.byGroup[1] : report.byGroup[0];
    EXPECT_EQ(second.group, QStringLiteral("学院/乙班"));
    EXPECT_EQ(first.sittings, 3);
    EXPECT_DOUBLE_EQ(*first.mean, 10);
    EXPECT_DOUBLE_EQ(*first.sd, 5);
    // With an even count the median is the mean of the middle two: (4 + 20) / 2.
    EXPECT_DOUBLE_EQ(*second.median, 12);
    // Both scores lie 8 from their mean of 12, so the squares add up to 128, divided by 2 - 1.
    EXPECT_NEAR(*second.sd, std::sqrt(128.0), 1e-12);
    // A band nobody fell into keeps its zero, so that positions still match report.bands.
    EXPECT_EQ(second.bandCounts, (std::vector<int>{1, 0, 1}));

    // Every group: compared at the top level; one sitting has no spread.
    const GroupReport top = GroupReportOf(grouped, {});
    ASSERT_EQ(top.byGroup.size(), 2u);
    for (const GroupStatistics& g : top.byGroup) {
        EXPECT_EQ(g.sittings, g.group == QStringLiteral("学院") ? 5 : 1) << g.group.toStdString();
        // For one sitting the divisor, count less one, would be zero, so the deviation is absent
        // and not 0.
        EXPECT_EQ(g.sd.has_value(), g.sittings > 1);
    }
    EXPECT_EQ(top.overall.sittings, 6);
    // A group matches by whole levels of its path: 学 is the start of the text 学院 but names no
    // group.
    EXPECT_TRUE(GroupReportOf(grouped, QStringLiteral("学")).byGroup.empty());
}

// The plan window counts from the records' list entries, not whole sittings: read back from a
// sealed file they give the same figures, bands in the same order.
TEST(GroupStatistics, ListEntriesOfStoredSittingsGiveTheSameReport) {
    const Fixture f;
    QTemporaryDir dir;
    RecordsDatabase db(dir.filePath(QStringLiteral("records.db")));
    db.Open(true);
    db.InsertAll(f.sittings);
    db.Unlock(nullptr);
    const std::vector<Sitting> entries = db.Page({}, {}, 0, -1, false);
    ASSERT_EQ(entries.size(), f.sittings.size());
    // Without this check the comparison below could pass while proving nothing about list entries.
    ASSERT_TRUE(entries.front().answers.empty()) << "whole sittings, not list entries";
    const GroupReport whole =
        GroupReportOf(PlanSittings(f.plan, f.roster, f.sittings, kPhq9), QStringLiteral("学院"));
    const GroupReport listed =
        GroupReportOf(PlanSittings(f.plan, f.roster, entries, kPhq9), QStringLiteral("学院"));
    EXPECT_EQ(GroupReportTable(listed), GroupReportTable(whole));
    ASSERT_EQ(listed.bands.size(), 3u);
    EXPECT_EQ(listed.bands[1].text, QStringLiteral("轻度"));
}

// An entry recorded before list entries carried the band's number reads as band 0: it counts
// under its band's text, and the bands keep their order.
TEST(GroupStatistics, AnEntryWithoutItsBandNumberCountsUnderItsText) {
    const Fixture f;
    std::vector<Sitting> older = f.sittings;
    // Only the number changes; the text stays. Counting by number would give 3, 1, 1 where 2, 1, 2
    // is expected.
    older[2].band = 0;  // A3, 中度
    const GroupReport expected =
        GroupReportOf(PlanSittings(f.plan, f.roster, f.sittings, kPhq9), QStringLiteral("学院"));
    const GroupReport report =
        GroupReportOf(PlanSittings(f.plan, f.roster, older, kPhq9), QStringLiteral("学院"));
    EXPECT_EQ(GroupReportTable(report), GroupReportTable(expected));
    ASSERT_EQ(report.bands.size(), 3u);
    EXPECT_EQ(report.bands[2].text, QStringLiteral("中度"));
    EXPECT_EQ(report.overall.bandCounts, (std::vector<int>{2, 1, 2}));
}

// The plan's first and last days are whole local days, however the instants fall in UTC.
TEST(GroupStatistics, PlanDaysAreWholeLocalDays) {
    // The cases sit on both sides of each limit, one millisecond apart. They are built in local
    // time and converted to UTC, so they hold in whatever time zone the test runs.
    const Fixture f;
    const struct {
        QDateTime local;
        bool inside;
    } cases[] = {
        {QDateTime(QDate(2026, 9, 1), QTime(0, 0)), true},
        {QDateTime(QDate(2026, 8, 31), QTime(23, 59, 59, 999)), false},
        {QDateTime(QDate(2026, 9, 30), QTime(23, 59, 59, 999)), true},
        {QDateTime(QDate(2026, 10, 1), QTime(0, 0)), false},
    };
    const PlanPeriod period(f.plan);
    for (const auto& c : cases) {
        // A1 is on the roster and the scale is the plan's, so the date alone decides whether
        // PlanSittings keeps it.
        Sitting s = Scored(QStringLiteral("A1"), 1, 0);
        s.finishedUtc = c.local.toUTC();
        EXPECT_EQ(period.Holds(s.finishedUtc), c.inside) << c.local.toString().toStdString();
        EXPECT_EQ(InPlanPeriod(f.plan, s), c.inside) << c.local.toString().toStdString();
        EXPECT_EQ(PlanSittings(f.plan, f.roster, {s}, kPhq9).size(), c.inside ? 1u : 0u);
    }
    // A plan with null dates has no limits, so even a day in 1990 is inside.
    Plan open = f.plan;
    open.from = {};
    open.to = {};
    EXPECT_TRUE(PlanPeriod(open).Holds(QDateTime(QDate(1990, 1, 1), QTime(0, 0), Qt::UTC)));
}

TEST(GroupStatistics, CsvAndPdfCarryTheFigures) {
    const Fixture f;
    GroupReport report =
        GroupReportOf(PlanSittings(f.plan, f.roster, f.sittings, kPhq9), QStringLiteral("学院"));
    // GroupReportOf is not given the plan, so the caller fills in the name and days that the
    // document's heading shows.
    report.planName = f.plan.name;
    report.from = f.plan.from;
    report.to = f.plan.to;
    const QString csv = QString::fromUtf8(GroupReportCsv(report));
    EXPECT_TRUE(
        csv.contains(QStringLiteral("分组,人次,平均分,标准差,中位数,正常,轻度,中度,警示人次,"
                                    "警示比例,躯体平均分,躯体标准差\r\n")))
        << csv.toStdString();
    // One alert in three sittings gives 33.3%, and the factor's 5.00 and 2.50 are half the total's
    // 10.00 and 5.00.
    EXPECT_TRUE(
        csv.contains(QStringLiteral("学院/甲班,3,10.00,5.00,10.00,1,1,1,1,33.3%,5.00,2.50\r\n")))
        << csv.toStdString();
    // The row over all groups comes last: two alerts in five sittings make 40.0%.
    EXPECT_TRUE(csv.endsWith(QStringLiteral("合计,5,10.80,6.76,10.00,2,1,2,2,40.0%,5.40,3.38\r\n")))
        << csv.toStdString();

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("团体统计.pdf"));
    WriteReportPdf(*GroupReportDocument(report), pdf);
    // Needs the pdftotext program; the final dash sends the text to standard output. Finding the
    // figures there shows that the PDF holds them as text, not just as a picture.
    const QString text = QString::fromUtf8(testing::RunProgram(
        QStringLiteral("pdftotext"),
        {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")}));
    for (const char* expected : {"秋季筛查 PHQ-9 团体统计", "2026-09-01 至 2026-09-30", "学院/乙班",
                                 "10.80", "6.76", "40.0%", "中度", "合计"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                << text.toStdString();
    }
}

// The first bar is drawn solid in one shade: its length in pixels along its middle row.
int FirstBarLength(const QImage& image) {
    // Only this exact shade counts, so a pixel blended at a bar's edge ends the run.
    const QRgb solid = qRgb(90, 90, 90);
    int best = 0;
    for (int y = 0; y < image.height(); ++y) {
        // The run starts again on every row and after any other colour. The longest run over all
        // rows is returned, or 0 if the shade is nowhere.
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            run = image.pixel(x, y) == solid ? run + 1 : 0;
            best = std::max(best, run);
        }
    }
    return best;
}

// The first bar stands for 5 of 10 in one chart and 10 of 10 in the other, so the second should be
// twice as long, give or take a few pixels.
TEST(GroupStatistics, BarsFollowTheirFiguresAgainstTheLargest) {
    const QImage half =
        BarChart(QStringLiteral("图"), {{QStringLiteral("甲"), 5, QStringLiteral("5")},
                                        {QStringLiteral("乙"), 10, QStringLiteral("10")}});
    const QImage whole =
        BarChart(QStringLiteral("图"), {{QStringLiteral("甲"), 10, QStringLiteral("10")},
                                        {QStringLiteral("乙"), 5, QStringLiteral("5")}});
    const int shortBar = FirstBarLength(half);
    const int longBar = FirstBarLength(whole);
    // Two charts without any bar found would both measure 0 and pass the next check; this rules
    // that out.
    EXPECT_GT(shortBar, 50);
    EXPECT_NEAR(longBar, 2 * shortBar, 3);
    EXPECT_EQ(half.height(), whole.height());
    const QImage empty = BarChart(QStringLiteral("图"), {});
    EXPECT_LT(empty.height(), half.height());
}

// A scale whose total means nothing alone (its source hides it) has no figures of the total,
// as its report, CSV and list show none: its bands, alerts and factors are still counted.
TEST(GroupStatistics, AHiddenTotalHasNoFiguresButItsFactorsDo) {
    Fixture f;
    for (Sitting& s : f.sittings) {
        s.totalShown = false;
    }
    const GroupReport report =
        GroupReportOf(PlanSittings(f.plan, f.roster, f.sittings, kPhq9), QStringLiteral("学院"));
    // The figures must be absent both over all groups and in each of the two classes.
    for (const GroupStatistics* g : {&report.overall, &report.byGroup[0], &report.byGroup[1]}) {
        EXPECT_FALSE(g->mean) << g->group.toStdString();
        EXPECT_FALSE(g->sd) << g->group.toStdString();
        EXPECT_FALSE(g->median) << g->group.toStdString();
    }
    EXPECT_EQ(report.overall.sittings, 5);
    EXPECT_EQ(report.overall.bandCounts, (std::vector<int>{2, 1, 2}));
    ASSERT_EQ(report.overall.factors.size(), 1u);
    EXPECT_DOUBLE_EQ(*report.overall.factors[0].mean, 5.4);
    const std::vector<QStringList> table = GroupReportTable(report);
    ASSERT_EQ(table.back()[0], QStringLiteral("合计"));
    // Columns 2 to 4 are the mean, deviation and median. They are left empty, not dropped or shown
    // as zero, so the columns after them keep their places.
    EXPECT_EQ(table.back().mid(2, 3), (QStringList{{}, {}, {}}));

    // The PDF has no chart of the groups' mean totals either.
    const auto document = GroupReportDocument(report);
    EXPECT_FALSE(document->toHtml().contains(QStringLiteral("lucen-means.png")));
    // The chart of bands is still there, so the other one is missing because of the hidden total
    // and not because charts are left out altogether.
    EXPECT_TRUE(document->toHtml().contains(QStringLiteral("lucen-bands.png")));
}

}  // namespace
}  // namespace lucen::records
