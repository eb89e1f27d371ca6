/*
 * Computes group statistics for one scale and renders them as a CSV, charts and a text document.
 * PlanSittings picks the sittings that count for a plan and pairs each with its person's roster
 * group; GroupReportOf filters those by group and works out the figures, overall and per subgroup.
 * GroupReportTable then lays them out once, and both the CSV and the document take their rows from
 * it. Columns line up because every group is counted against the same band list and printed in the
 * order of the overall factors. The charts and the document use fonts, so they need a running
 * QGuiApplication.
 */
#include <lucen/records/csv.h>
#include <lucen/records/group_stats.h>

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace lucen::records {

namespace {

// A label for display only. In the figures the group's name stays empty, so it cannot clash with a
// real group of this name.
QString NoGroup() {
    return QCoreApplication::translate("lucen::records::GroupReport", "（未分组）");
}

// The group one level below `prefix` that `group` lies in (itself when it is the prefix).
QString Subgroup(const QString& group, const QString& prefix) {
    // With no prefix the top level is taken: "A/B/C" gives "A", and an empty group stays empty.
    if (prefix.isEmpty()) {
        return group.section(u'/', 0, 0);
    }
    if (group == prefix) {
        return group;
    }
    // Relies on `group` lying below `prefix`, which GroupReportOf ensures with InGroup. For
    // "A/B/C" under "A", mid(2) leaves "B/C", its first section is "B", and the result is "A/B".
    return prefix + u'/' + group.mid(prefix.size() + 1).section(u'/', 0, 0);
}

// An absent figure means it cannot be worked out, which is different from 0: all three are absent
// without values, and the deviation also with a single one.
struct Spread {
    std::optional<double> mean;
    std::optional<double> sd;
    std::optional<double> median;
};

// Takes its values by copy because the median needs them sorted. For 2, 4, 9 the mean is 5, the
// squares sum to 9 + 1 + 16 = 26, the deviation is the root of 26 / 2, about 3.61, and the median
// is 4.
Spread SpreadOf(std::vector<double> values) {
    Spread s;
    if (values.empty()) {
        return s;
    }
    const double n = static_cast<double>(values.size());
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / n;
    s.mean = mean;
    // The sample deviation divides by n - 1, which would be a division by zero for one value.
    if (values.size() >= 2) {
        double squares = 0;
        for (double v : values) {
            squares += (v - mean) * (v - mean);
        }
        s.sd = std::sqrt(squares / (n - 1));
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // An even count has no middle value, so the two around it are averaged: 2 and 4 give 3.
    s.median = values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return s;
}

// bandCounts runs parallel to `bands`, so the caller passes the same list for each group it wants
// to compare. An empty list of sittings gives zero counts and absent figures.
GroupStatistics StatisticsOf(const QString& group, const std::vector<const Sitting*>& sittings,
                             const std::vector<GroupReport::Band>& bands) {
    GroupStatistics g;
    g.group = group;
    g.sittings = static_cast<int>(sittings.size());
    g.bandCounts.assign(bands.size(), 0);
    std::vector<double> totals;
    // The map sorts by name; this keeps the order in which the sittings first bring the factors,
    // which becomes the column order.
    std::vector<QString> factorOrder;
    std::map<QString, std::vector<double>> factorScores;
    for (const Sitting* s : sittings) {
        // A total its scale hides means nothing alone: not averaged either.
        if (s->totalShown) {
            totals.push_back(s->score);
        }
        for (std::size_t b = 0; b < bands.size(); ++b) {
            // Matched by text and not by number, as one text may have come with different numbers.
            // GroupReportOf lists each text once, so a sitting adds to one band.
            if (bands[b].text == s->bandText) {
                ++g.bandCounts[b];
            }
        }
        if (s->hasAlert) {
            ++g.alerts;
        }
        for (const SittingFactor& f : s->factors) {
            // The factor is entered even when it has no score, so it still gets its columns, with
            // empty figures if no sitting scored it.
            auto [it, fresh] = factorScores.try_emplace(f.name);
            if (fresh) {
                factorOrder.push_back(f.name);
            }
            if (f.score) {
                it->second.push_back(*f.score);
            }
        }
    }
    const Spread total = SpreadOf(totals);
    g.mean = total.mean;
    g.sd = total.sd;
    g.median = total.median;
    for (const QString& name : factorOrder) {
        const std::vector<double>& scores = factorScores[name];
        const Spread spread = SpreadOf(scores);
        // The count is that of the scores, which can be below the number of sittings.
        g.factors.push_back({name, static_cast<int>(scores.size()), spread.mean, spread.sd});
    }
    return g;
}

// An absent value becomes an empty cell, so that it is not read as a score of 0.00.
QString Figure(const std::optional<double>& value) {
    return value ? QString::number(*value, 'f', 2) : QString();
}

// Empty for a whole of 0, where there is nothing to divide by; 1 of 8 gives 12.5%.
QString Share(int part, int whole) {
    return whole == 0 ? QString() : QString::number(100.0 * part / whole, 'f', 1) + u'%';
}

QString CsvField(const QString& text) {
    // The guard goes first because it looks at the first character, which quoting would hide. The
    // text =A,B becomes '=A,B and is then put in quotes for its comma.
    const QString guarded = GuardedCell(text);
    if (!guarded.contains(u',') && !guarded.contains(u'"') && !guarded.contains(u'\n') &&
        !guarded.contains(u'\r')) {
        return guarded;
    }
    QString quoted = guarded;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// The columns of the table, for the CSV and the report alike.
QStringList Header(const GroupReport& report) {
    QStringList header{QCoreApplication::translate("lucen::records::GroupReport", "分组"),
                       QCoreApplication::translate("lucen::records::GroupReport", "人次"),
                       QCoreApplication::translate("lucen::records::GroupReport", "平均分"),
                       QCoreApplication::translate("lucen::records::GroupReport", "标准差"),
                       QCoreApplication::translate("lucen::records::GroupReport", "中位数")};
    for (const GroupReport::Band& band : report.bands) {
        header << band.text;
    }
    header << QCoreApplication::translate("lucen::records::GroupReport", "警示人次")
           << QCoreApplication::translate("lucen::records::GroupReport", "警示比例");
    // The overall figures cover every sitting in the report, so their factors include those of
    // each group.
    for (const GroupStatistics::Factor& f : report.overall.factors) {
        header
            << QCoreApplication::translate("lucen::records::GroupReport", "%1平均分").arg(f.name)
            << QCoreApplication::translate("lucen::records::GroupReport", "%1标准差").arg(f.name);
    }
    return header;
}

// Must add its cells in the order of Header: the fixed figures, bands, alerts, then two per
// factor.
QStringList Row(const GroupStatistics& g, const GroupReport& report, const QString& label) {
    QStringList row{label, QString::number(g.sittings), Figure(g.mean), Figure(g.sd),
                    Figure(g.median)};
    for (int count : g.bandCounts) {
        row << QString::number(count);
    }
    row << QString::number(g.alerts) << Share(g.alerts, g.sittings);
    for (const GroupStatistics::Factor& overall : report.overall.factors) {
        // Looked up by name, not by position: a group may lack a factor or meet them in another
        // order. A missing one leaves two empty cells, so the later columns stay in place.
        const auto it = std::find_if(g.factors.begin(), g.factors.end(),
                                     [&overall](const auto& f) { return f.name == overall.name; });
        row << (it == g.factors.end() ? QString() : Figure(it->mean))
            << (it == g.factors.end() ? QString() : Figure(it->sd));
    }
    return row;
}

}  // namespace

std::vector<QStringList> GroupReportTable(const GroupReport& report) {
    std::vector<QStringList> rows{Header(report)};
    for (const GroupStatistics& g : report.byGroup) {
        rows.push_back(Row(g, report, g.group.isEmpty() ? NoGroup() : g.group));
    }
    rows.push_back(Row(report.overall, report,
                       QCoreApplication::translate("lucen::records::GroupReport", "合计")));
    return rows;
}

namespace {

QString Period(const GroupReport& report) {
    return QCoreApplication::translate("lucen::records::GroupReport", "%1 至 %2")
        .arg(report.from.toString(Qt::ISODate), report.to.toString(Qt::ISODate));
}

}  // namespace

// Keeps a sitting when it is of this scale, finished within the plan's period, and its person is
// found in the roster and covered by the plan. Repeated sittings by one person each count. The
// result points into `sittings`, which must outlive it and not be resized meanwhile.
std::vector<GroupedSitting> PlanSittings(const Plan& plan, const Roster& roster,
                                         const std::vector<Sitting>& sittings, qint64 scaleId) {
    // One flag per place in the roster. PlanPeople and RosterIndex both give places in
    // roster.people, so a found person can be tested directly.
    std::vector<bool> covered(roster.people.size(), false);
    for (std::size_t i : PlanPeople(plan, roster)) {
        covered[i] = true;
    }
    const RosterIndex index(roster.people);
    const PlanPeriod period(plan);
    std::vector<GroupedSitting> grouped;
    for (const Sitting& s : sittings) {
        if (s.scaleId != scaleId || !period.Holds(s.finishedUtc)) {
            continue;
        }
        const std::optional<std::size_t> person = index.Find(s.person);
        if (person && covered[*person]) {
            // The group comes from the roster, so the report follows the roster's grouping and not
            // what the sitting itself recorded.
            grouped.push_back({&s, roster.people[*person].group});
        }
    }
    return grouped;
}

// Expects sittings of one scale. The plan's name and the period are not set here; they are the
// caller's to fill in before the report is rendered.
GroupReport GroupReportOf(const std::vector<GroupedSitting>& sittings, const QString& group) {
    GroupReport report;
    report.group = group;
    // Bands by their text, ordered by their number: a list entry written before entries
    // carried the number reads as band 0, and still counts under its text.
    std::map<QString, std::pair<int, std::size_t>> bands;  // text -> (number, first seen)
    std::vector<const Sitting*> inside;
    std::map<QString, std::vector<const Sitting*>> bySubgroup;
    for (const GroupedSitting& g : sittings) {
        if (!InGroup(g.group, group)) {
            continue;
        }
        inside.push_back(g.sitting);
        // The map keeps the subgroups sorted by name, with the empty one first. Sittings lying
        // directly in the chosen group form a row under the group's own name.
        bySubgroup[Subgroup(g.group, group)].push_back(g.sitting);
        // bands.size() is read before the insertion, so it is the count of texts seen so far and
        // serves as the first-seen place.
        auto [band, fresh] = bands.try_emplace(g.sitting->bandText, g.sitting->band, bands.size());
        if (!fresh) {
            // The larger number wins, so a text first read as band 0 and later as band 2 is
            // ordered as 2.
            band->second.first = std::max(band->second.first, g.sitting->band);
        }
    }
    for (const auto& [text, order] : bands) {
        report.bands.push_back({order.first, text});
    }
    std::stable_sort(report.bands.begin(), report.bands.end(),
                     [&bands](const GroupReport::Band& a, const GroupReport::Band& b) {
                         const auto& x = bands.at(a.text);
                         const auto& y = bands.at(b.text);
                         // Pairs compare by number, then by first-seen place: (1, 4) comes before
                         // (2, 0), and (0, 1) before (0, 3). Places are unique, so no two bands
                         // tie.
                         return x < y;
                     });
    if (!inside.empty()) {
        report.scaleName = inside.front()->scaleName;
    }
    report.overall = StatisticsOf(group, inside, report.bands);
    for (const auto& [name, members] : bySubgroup) {
        report.byGroup.push_back(StatisticsOf(name, members, report.bands));
    }
    return report;
}

QByteArray GroupReportCsv(const GroupReport& report) {
    QString out;
    for (const QStringList& line : GroupReportTable(report)) {
        QStringList cells;
        for (const QString& cell : line) {
            cells << CsvField(cell);
        }
        out += cells.join(u',') + QStringLiteral("\r\n");
    }
    // The UTF-8 byte order mark goes first, so that spreadsheets read the Chinese text as UTF-8.
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

// The height follows from the number of bars, the width is given. Both text columns are measured
// first, and the bars share what is left, scaled to the largest value.
QImage BarChart(const QString& title, const std::vector<Bar>& bars, int width) {
    constexpr int kBar = 30;
    constexpr int kGap = 12;
    constexpr int kMargin = 16;
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(16);
    QFont titleFont = font;
    titleFont.setBold(true);
    titleFont.setPixelSize(18);
    const QFontMetrics metrics(font);
    int labelWidth = 0;
    int textWidth = 0;
    double largest = 0;
    for (const Bar& bar : bars) {
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(bar.label));
        textWidth = std::max(textWidth, metrics.horizontalAdvance(bar.text));
        largest = std::max(largest, bar.value);
    }
    // A long label may take at most a third of the width; it is shortened in the middle when
    // drawn, so both ends of a group's path stay readable.
    labelWidth = std::min(labelWidth, width / 3);
    const int top = kMargin + QFontMetrics(titleFont).height() + kGap;
    const int height = top + static_cast<int>(bars.size()) * (kBar + kGap) + kMargin;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::black);
    painter.setFont(titleFont);
    painter.drawText(QRect(kMargin, kMargin, width - 2 * kMargin, top - kMargin),
                     Qt::AlignLeft | Qt::AlignTop, title);
    painter.setFont(font);
    const int left = kMargin + labelWidth + kGap;
    // For a width of 600 with labels of 100 and texts of 80, left is 128 and the span is 600 - 128
    // - 80 - 24 - 16 = 352. A narrow image still gets 10 pixels.
    const int span = std::max(10, width - left - textWidth - 2 * kGap - kMargin);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const Bar& bar = bars[i];
        const int y = top + static_cast<int>(i) * (kBar + kGap);
        painter.setPen(Qt::black);
        painter.drawText(QRect(kMargin, y, labelWidth, kBar), Qt::AlignRight | Qt::AlignVCenter,
                         metrics.elidedText(bar.label, Qt::ElideMiddle, labelWidth));
        // The largest value fills the span, half of it gives 176 of 352. With no value above 0
        // there is nothing to scale by, so every length is 0.
        const int length =
            largest > 0 ? static_cast<int>(std::lround(span * bar.value / largest)) : 0;
        // Shades and hatching alternate so that neighbouring bars stay apart in grey print.
        painter.setBrush(QBrush(i % 2 == 0 ? QColor(90, 90, 90) : QColor(170, 170, 170),
                                i % 2 == 0 ? Qt::SolidPattern : Qt::Dense4Pattern));
        // At least one pixel wide, so that a zero still shows where its bar starts.
        painter.drawRect(QRect(left, y, std::max(1, length), kBar));
        painter.drawText(QRect(left + length + kGap, y, textWidth + kGap, kBar),
                         Qt::AlignLeft | Qt::AlignVCenter, bar.text);
    }
    // The painter must let go of the image before it is returned.
    painter.end();
    return image;
}

QImage BandChart(const GroupReport& report, int width) {
    std::vector<Bar> bars;
    for (std::size_t b = 0; b < report.bands.size(); ++b) {
        // Both lists have the same order and length, as GroupReportOf counted against this band
        // list.
        const int count = report.overall.bandCounts[b];
        bars.push_back({report.bands[b].text, static_cast<double>(count),
                        QCoreApplication::translate("lucen::records::GroupReport", "%1 人次（%2）")
                            .arg(count)
                            .arg(Share(count, report.overall.sittings))});
    }
    return BarChart(QCoreApplication::translate("lucen::records::GroupReport", "各结果段人次"),
                    bars, width);
}

QImage MeanChart(const GroupReport& report, int width) {
    std::vector<Bar> bars;
    for (const GroupStatistics& g : report.byGroup) {
        // A group without a mean gets a bar of 0, but its figure stays empty and the number of
        // sittings is still shown.
        bars.push_back({g.group.isEmpty() ? NoGroup() : g.group, g.mean.value_or(0),
                        QCoreApplication::translate("lucen::records::GroupReport", "%1（%2 人次）")
                            .arg(Figure(g.mean))
                            .arg(g.sittings)});
    }
    return BarChart(QCoreApplication::translate("lucen::records::GroupReport", "各组平均分"), bars,
                    width);
}

std::unique_ptr<QTextDocument> GroupReportDocument(const GroupReport& report) {
    auto document = std::make_unique<QTextDocument>();
    // The sittings' report's font, so that the PDF's text layer is corrected alike (and digits
    // keep their own glyphs).
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("WenQuanYi Zen Hei")});
    font.setPointSizeF(10);
    font.setStyleStrategy(QFont::PreferNoShaping);
    document->setDefaultFont(font);
    // The HTML is built as one string. Names and cells can hold any text, so they are escaped on
    // the way in; otherwise a < in a group's name would be read as a tag.
    QString html =
        QStringLiteral("<h2>%1</h2>")
            .arg(((report.planName.isEmpty() ? QString() : report.planName + u' ') +
                  QCoreApplication::translate("lucen::records::GroupReport", "%1 团体统计")
                      .arg(report.scaleName))
                     .toHtmlEscaped());
    html += QStringLiteral("<p>%1<br>%2<br>%3</p>")
                .arg(QCoreApplication::translate("lucen::records::GroupReport", "分组：%1")
                         .arg(report.group.isEmpty() ? QCoreApplication::translate(
                                                           "lucen::records::GroupReport", "全部")
                                                     : report.group.toHtmlEscaped()),
                     QCoreApplication::translate("lucen::records::GroupReport", "日期：%1")
                         .arg(Period(report)),
                     QCoreApplication::translate("lucen::records::GroupReport",
                                                 "人次：%1；警示 %2 人次（%3）")
                         .arg(QString::number(report.overall.sittings),
                              QString::number(report.overall.alerts),
                              Share(report.overall.alerts, report.overall.sittings)));
    html +=
        QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">");
    // The same rows as the CSV, but without its formula guard, which is added only in CsvField.
    // Row 0 is the header.
    const std::vector<QStringList> table = GroupReportTable(report);
    for (std::size_t r = 0; r < table.size(); ++r) {
        const QString cell = r == 0 ? QStringLiteral("th") : QStringLiteral("td");
        html += QStringLiteral("<tr>");
        for (qsizetype c = 0; c < table[r].size(); ++c) {
            // The group's name unbroken, so that its levels read as one path.
            html += QStringLiteral("<%1%2>%3</%1>")
                        .arg(cell,
                             c == 0 ? QStringLiteral(" style=\"white-space: nowrap\"") : QString(),
                             table[r][c].toHtmlEscaped());
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    // The charts as images, drawn at print width (a 180 mm text width at 150 dpi).
    const struct {
        const char* name;
        QImage image;
    } charts[] = {{"lucen-bands.png", BandChart(report)},
                  {"lucen-means.png", report.overall.mean ? MeanChart(report) : QImage()}};
    for (const auto& chart : charts) {
        if (chart.image.isNull()) {
            continue;  // no totals to compare
        }
        const QUrl url(QString::fromLatin1(chart.name));
        // The image is stored in the document under the address the img tag names, so no file is
        // read. It is added before setHtml, so that it is there when the tag is resolved.
        document->addResource(QTextDocument::ImageResource, url, chart.image);
        html += QStringLiteral("<p><img src=\"%1\" width=\"%2\"></p>").arg(url.toString()).arg(540);
    }
    document->setHtml(html);
    return document;
}

}  // namespace lucen::records
