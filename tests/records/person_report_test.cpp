// One person's sittings over time as a report: written as a PDF and read back with pdftotext
// and pdfimages, and the trend charts it embeds looked at pixel by pixel.
#include <lucen/records/person_report.h>
#include <lucen/records/report.h>

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>

#include "sittings.h"

namespace lucen::records {
namespace {

using testing::MakeSitting;
using testing::RunProgram;

const QDateTime kDay = QDateTime(QDate(2026, 9, 1), QTime(9, 0), Qt::UTC);

Sitting Phq9(int day, double score, const QString& band, bool alert) {
    Sitting s = MakeSitting(QStringLiteral("林晓（S20260117）"), 12, QStringLiteral("PHQ-9"),
                            kDay.addDays(day), 9);
    s.person = {
        QStringLiteral("S20260117"), QStringLiteral("林晓"), QStringLiteral("女"),
        QDate(2007, 5, 4),           std::nullopt,           QStringLiteral("心理学院/2026级/1班")};
    s.categoryCode.reset();
    s.score = score;
    s.scoreText = QString::number(score);
    s.bandText = band;
    s.hasAlert = alert;
    if (alert) {
        s.alerts = {QStringLiteral("第9题：有伤害自己的念头")};
    }
    return s;
}

QString PdfText(const QString& file) {
    return QString::fromUtf8(
        RunProgram(QStringLiteral("pdftotext"),
                   {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, QStringLiteral("-")}));
}

// Three PHQ-9 sittings and one GAD-7 with factors: the report names the person, lists every
// sitting newest first with score, band, factor and alert, and draws one chart (the scale
// taken twice or more) that is really in the file.
TEST(PersonReport, PdfHoldsThePersonEverySittingAndTheTrend) {
    std::vector<Sitting> sittings{Phq9(0, 6, QStringLiteral("轻度抑郁"), false),
                                  Phq9(30, 13, QStringLiteral("中度抑郁"), false),
                                  Phq9(60, 21, QStringLiteral("重度抑郁"), true)};
    Sitting gad = MakeSitting(QStringLiteral("林晓（S20260117）"), 13, QStringLiteral("GAD-7"),
                              kDay.addDays(45), 7);
    gad.person = sittings[0].person;
    gad.factors = {{QStringLiteral("躯体焦虑"), 4.0, QStringLiteral("4"), QStringLiteral("偏高")}};
    sittings.push_back(gad);
    const std::vector<PersonEntry> people = PeopleOf(sittings);
    ASSERT_EQ(people.size(), 1u);
    std::vector<TrendChart> charts;
    for (Trend& t : TrendsOf(sittings, people[0])) {
        charts.push_back({std::move(t), {5, 10, 15, 20}, true});
    }
    ASSERT_EQ(charts.size(), 1u);

    QTemporaryDir dir;
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("LUCEN_KEEP_REPORT"));
    const QString file = dir.filePath(QStringLiteral("person.pdf"));
    const auto document =
        PersonReportDocument(sittings, people[0], charts, QStringLiteral("本结果仅供参考。\n其余"));
    WriteReportPdf(*document, file);
    // Table cells wrap, and pdftotext breaks their lines: compared without white space.
    const QString text = PdfText(file).remove(QRegularExpression(QStringLiteral("\\s")));
    for (const char* expected :
         {"个人测试报告", "S20260117", "林晓", "心理学院/2026级/1班", "2007-05-04", "共4次测试",
          "轻度抑郁", "中度抑郁", "重度抑郁", "第9题：有伤害自己的念头", "躯体焦虑：4偏高",
          "分段界值：5、10、15、20", "本结果仅供参考。"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    }
    EXPECT_FALSE(text.contains(QStringLiteral("其余")));
    // Newest first in the table: the 2026-10-31 sitting before the 2026-09-01 one.
    const qsizetype table = text.indexOf(QStringLiteral("各次测试（最新的在前）"));
    ASSERT_GE(table, 0);
    auto at = [&](int day) {
        return text.indexOf(
            kDay.addDays(day).toLocalTime().toString(QStringLiteral("yyyy-MM-ddHH:mm")), table);
    };
    ASSERT_GE(at(0), 0);
    EXPECT_LT(at(60), at(30));
    EXPECT_LT(at(45), at(30));
    EXPECT_LT(at(30), at(0));
    // The scores in time order under the chart.
    EXPECT_TRUE(
        text.contains(QStringLiteral("PHQ-9，3次：2026-09-016→2026-10-0113→2026-10-3121（警示）")))
        << text.toStdString();

    // The chart went into the PDF as one image.
    const QStringList images =
        QString::fromUtf8(RunProgram(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file}))
            .split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(images.size(), 3) << images.join(u'\n').toStdString();  // two header lines
    EXPECT_TRUE(images[2].contains(QStringLiteral("2000   840"))) << images[2].toStdString();
}

int RedPixels(const QImage& image) {
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 150 && c.green() < 60 && c.blue() < 60 ? 1 : 0;
        }
    }
    return red;
}

// Grey levels of a column through the middle of the plot, bottom to top: one change of shade
// per band limit inside the range.
int ShadeChanges(const QImage& image, int x) {
    int changes = 0;
    QRgb last = 0;
    bool started = false;
    for (int y = image.height() * 7 / 10; y > image.height() / 10; --y) {
        const QRgb pixel = image.pixel(x, y);
        // Only the two plain shades: hatching, lines and points are left out.
        if (pixel != qRgb(240, 240, 240) && pixel != qRgb(215, 215, 215)) {
            continue;
        }
        if (started && pixel != last) {
            ++changes;
        }
        last = pixel;
        started = true;
    }
    return changes;
}

// The alert is marked in red (a square besides, which the legend names) only where there is one;
// the bands change shade at each limit, and a chart without known bands draws none.
TEST(PersonReport, ChartMarksAlertsAndDrawsTheBands) {
    struct Case {
        const char* what;
        bool alert;
        std::vector<int> limits;
        bool known;
        int changes;
    };
    const Case cases[] = {
        {"alert, four limits", true, {5, 10, 15, 20}, true, 4},
        {"no alert, two limits", false, {10, 15}, true, 2},
        {"bands unknown", false, {}, false, 0},
    };
    for (const Case& c : cases) {
        TrendChart chart;
        chart.trend.scaleName = QStringLiteral("PHQ-9");
        chart.trend.points = {{kDay, 3, QStringLiteral("无"), false},
                              {kDay.addDays(20), 12, QStringLiteral("中度"), false},
                              {kDay.addDays(40), 22, QStringLiteral("重度"), c.alert}};
        chart.limits = c.limits;
        chart.limitsKnown = c.known;
        const QImage image = TrendChartImage(chart, QSize(1000, 380));
        // The legend's square is red in every chart; an alert adds a point's larger square.
        const int legendOnly = [&] {
            TrendChart none = chart;
            for (Trend::Point& p : none.trend.points) {
                p.alert = false;
            }
            return RedPixels(TrendChartImage(none, QSize(1000, 380)));
        }();
        EXPECT_GT(legendOnly, 0) << c.what;
        EXPECT_EQ(RedPixels(image) > legendOnly, c.alert) << c.what;
        // A column through the middle: the line, points and labels on it are passed over.
        EXPECT_EQ(ShadeChanges(image, 507), c.changes) << c.what;
    }
}

// A scale whose total means nothing alone: the person's report shows its bands and factors but
// neither the total in the table nor a trend of it.
TEST(PersonReport, AHiddenTotalIsNeitherListedNorCharted) {
    std::vector<Sitting> sittings{Phq9(0, 37, QStringLiteral("轻度"), false),
                                  Phq9(30, 41, QStringLiteral("中度"), false)};
    for (Sitting& s : sittings) {
        s.totalShown = false;
        s.factors = {{QStringLiteral("焦虑"), 8.0, QStringLiteral("8"), QStringLiteral("偏高")}};
    }
    const std::vector<PersonEntry> people = PeopleOf(sittings);
    ASSERT_EQ(people.size(), 1u);
    EXPECT_TRUE(TrendsOf(sittings, people[0]).empty());
    const auto document = PersonReportDocument(sittings, people[0], {}, QStringLiteral("仅供参考"));
    const QString text = document->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("中度"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("焦虑：8 偏高"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("37"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("41"))) << text.toStdString();
}

}  // namespace
}  // namespace lucen::records
