/*
 * Builds a printable report on one person: facts, a table of all their sittings, and a chart for
 * each scale taken often enough to show a trend. TrendChartsOf comes first and pairs each trend
 * with its scale's band limits; its result goes to PersonReportDocument, which draws each chart as
 * an image and embeds it in an HTML document. The sittings vector must be the one the PersonEntry
 * was built from. Content that cannot be read costs a chart its bands, not the report.
 */
#include <lucen/content/band_limits.h>
#include <lucen/content/content_reader.h>
#include <lucen/records/person_report.h>
#include <lucen/records/report.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace lucen::records {

namespace {

// Escapes first and adds the line-break tags after; the other way round, the tags themselves would
// be escaped and show as text.
QString Escaped(const QString& text) {
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

// Stored times are UTC but the report shows local days: 23:30 UTC falls on the next day at UTC+8.
QString Day(const QDateTime& utc) {
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

QString Minute(const QDateTime& utc) {
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Up to six significant digits without trailing zeros: 53.0 gives "53" and 12.5 gives "12.5".
QString Limit(double value) {
    return QString::number(value, 'g', 6);
}

QString FactsHtml(const Person& p) {
    QStringList facts;
    // Blank values are left out, label and all. Both parts go into one arg call, so a percent sign
    // followed by a digit in a value is not taken for a placeholder.
    auto add = [&facts](const QString& label, const QString& value) {
        if (!value.isEmpty()) {
            facts << QCoreApplication::translate("lucen::records::PersonReport", "%1：%2")
                         .arg(QStringLiteral("<b>%1</b>").arg(label), Escaped(value));
        }
    };
    add(QCoreApplication::translate("lucen::records::PersonReport", "姓名"), p.name);
    add(QCoreApplication::translate("lucen::records::PersonReport", "编号"), p.number);
    add(QCoreApplication::translate("lucen::records::PersonReport", "性别"), p.sex);
    // The age is shown only when there is no valid birth date.
    if (p.birthDate.isValid()) {
        add(QCoreApplication::translate("lucen::records::PersonReport", "出生日期"),
            p.birthDate.toString(Qt::ISODate));
    } else if (p.age) {
        add(QCoreApplication::translate("lucen::records::PersonReport", "年龄"),
            QString::number(*p.age));
    }
    add(QCoreApplication::translate("lucen::records::PersonReport", "分组"), p.group);
    return facts.join(QCoreApplication::translate("lucen::records::PersonReport", "　"));
}

// Returns plain text with one factor to a line; the caller must escape it, which also turns the
// newlines into breaks. The words for a factor without a score are looked up under the Report
// context, not this report's own.
QString FactorsText(const Sitting& s) {
    QStringList parts;
    for (const SittingFactor& f : s.factors) {
        parts << QCoreApplication::translate("lucen::records::PersonReport", "%1：%2")
                     .arg(f.name, f.score ? f.scoreText + QStringLiteral(" ") + f.bandText
                                          : QCoreApplication::translate("lucen::records::Report",
                                                                        "无（未作答）"));
    }
    return parts.join(QLatin1Char('\n'));
}

}  // namespace

std::vector<TrendChart> TrendChartsOf(const std::vector<Sitting>& sittings,
                                      const PersonEntry& person, const QString& contentPath) {
    std::vector<TrendChart> charts;
    const QString settingsPath =
        QFileInfo(contentPath).absoluteDir().filePath(QStringLiteral("lucen.ini"));
    // Loaded at the first chart that needs it and then reused. It is loaded inside the try, so
    // unreadable settings leave the bands unknown instead of ending the report; the next chart
    // tries again.
    std::optional<content::ContentSettings> settings;
    for (Trend& trend : TrendsOf(sittings, person)) {
        // The newest sitting of the scale decides the category whose bands are drawn.
        std::optional<int> category;
        // Positions run newest first, so the first match is the newest. Sittings with a hidden
        // total count here too, although they give the trend no point.
        for (std::size_t i : person.sittings) {
            if (sittings[i].scaleId == trend.scaleId) {
                category = sittings[i].categoryCode;
                break;
            }
        }
        // The trend is moved from here on, so later code reads chart.trend.
        TrendChart chart{std::move(trend), {}, true};
        try {
            if (!settings) {
                settings = content::ContentSettings::Load(settingsPath);
            }
            chart.limits =
                content::BandLimits(contentPath, *settings, chart.trend.scaleId, category);
        } catch (const std::exception&) {
            // A scale since removed or changed still has its scores; only its bands are unknown.
            chart.limitsKnown = false;
        }
        charts.push_back(std::move(chart));
    }
    return charts;
}

// Draws in layers: bands, frame and axis, line, points with their labels, legend. Points must be
// in time order, since the first and last set the time axis. The image must be wider than a date
// label, or the clamp below would get its bounds reversed. Without points it stays blank.
QImage TrendChartImage(const TrendChart& chart, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    const std::vector<Trend::Point>& points = chart.trend.points;
    if (points.empty()) {
        return image;
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = ReportFont();
    // Text grows with the image: a height of 840 gives 44 pixels, and small images get at least
    // 10. The other distances follow from the line height.
    font.setPixelSize(std::max(10, size.height() / 19));
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int line = metrics.height();

    // The axis takes in 0, the scores and the limits, then gains a tenth of its span, or at least
    // 1, at the top. Scores up to 40 with limits 50, 60 and 70 give 0 to 77. With only zero scores
    // it runs from 0 to 1, so yOf does not divide by zero.
    double low = 0;
    double high = 0;
    for (const Trend::Point& p : points) {
        low = std::min(low, p.score);
        high = std::max(high, p.score);
    }
    for (int limit : chart.limits) {
        high = std::max(high, static_cast<double>(limit));
    }
    high += std::max(1.0, (high - low) * 0.1);

    // Room for the axis numbers on the left and the limit labels on the right.
    const int left = metrics.horizontalAdvance(QStringLiteral("0000")) + line;
    const int right = metrics.horizontalAdvance(QStringLiteral("≥ 0000")) + line;
    QFont titleFont = font;
    titleFont.setBold(true);
    painter.setFont(titleFont);
    painter.drawText(QPointF(left, line), chart.trend.scaleName);
    painter.setFont(font);
    // Two lines above the plot hold the title; the three below it hold the dates and the legend.
    const QRect plot(left, line * 2, size.width() - left - right, size.height() - 5 * line);
    const qint64 first = points.front().finishedUtc.toMSecsSinceEpoch();
    const qint64 last = points.back().finishedUtc.toMSecsSinceEpoch();
    auto xOf = [&](const QDateTime& t) {
        // Points that share one moment have no time span to divide by, so they go in the middle.
        if (last == first) {
            return plot.center().x() * 1.0;
        }
        // A margin at each end so the first and last points are not on the frame.
        const double share = double(t.toMSecsSinceEpoch() - first) / double(last - first);
        return plot.left() + plot.width() * (0.05 + 0.9 * share);
    };
    auto yOf = [&](double score) {
        return plot.bottom() - plot.height() * (score - low) / (high - low);
    };

    // The bands, lowest first: alternately light and hatched, each edge dashed and labelled.
    std::vector<double> edges{low};
    for (int limit : chart.limits) {
        // Only limits strictly inside the axis become edges, which avoids strips without height.
        // Limits are expected in ascending order. With 0 to 77 and limits 50, 60 and 70 the edges
        // are 0, 50, 60, 70 and 77: four strips, of which the second and fourth are hatched.
        if (limit > low && limit < high) {
            edges.push_back(limit);
        }
    }
    edges.push_back(high);
    for (std::size_t b = 0; b + 1 < edges.size(); ++b) {
        // Image y grows downwards, so the higher score is the top of the strip.
        const QRectF strip(QPointF(plot.left(), yOf(edges[b + 1])),
                           QPointF(plot.right(), yOf(edges[b])));
        painter.fillRect(strip, b % 2 == 0 ? QColor(240, 240, 240) : QColor(215, 215, 215));
        if (b % 2 == 1) {
            painter.fillRect(strip, QBrush(QColor(150, 150, 150), Qt::BDiagPattern));
        }
        // The lowest edge is the axis itself, not a limit, so it gets no dashed line or label.
        if (b > 0) {
            painter.setPen(QPen(QColor(90, 90, 90), 1, Qt::DashLine));
            painter.drawLine(QPointF(plot.left(), strip.bottom()),
                             QPointF(plot.right(), strip.bottom()));
            painter.setPen(Qt::black);
            painter.drawText(QPointF(plot.right() + line / 3.0, strip.bottom() + line / 3.0),
                             QStringLiteral("≥ ") + Limit(edges[b]));
        }
    }
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(plot);
    // The score axis: its two ends and the lowest and highest score.
    for (double value : {low, high}) {
        // Text and position use the same rounded value, so "77" stands at 77 even when the axis
        // ends at 77.3.
        const QString text = Limit(std::round(value));
        painter.drawText(QPointF(plot.left() - metrics.horizontalAdvance(text) - line / 3.0,
                                 yOf(std::round(value)) + line / 3.0),
                         text);
    }

    QPainterPath path;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const QPointF at(xOf(points[i].finishedUtc), yOf(points[i].score));
        i == 0 ? path.moveTo(at) : path.lineTo(at);
    }
    painter.setPen(QPen(Qt::black, std::max(2, line / 8)));
    // Drawn before a brush is set; with one, drawPath would also fill the area enclosed by the
    // line.
    painter.drawPath(path);
    const double dot = line / 3.0;
    // Dates under the points, left out where one would run into the one before.
    double lastLabelEnd = -1e9;
    for (const Trend::Point& p : points) {
        const QPointF at(xOf(p.finishedUtc), yOf(p.score));
        painter.setPen(QPen(Qt::black, 1));
        if (p.alert) {
            painter.setBrush(QColor(0xb0, 0, 0));
            // An alert differs in shape as well as colour, so it can be told apart without colour.
            // The square reaches 1.6 dots up, and the score's baseline at 2 dots clears it.
            painter.drawRect(QRectF(at.x() - dot * 1.6, at.y() - dot * 1.6, dot * 3.2, dot * 3.2));
        } else {
            painter.setBrush(Qt::black);
            painter.drawEllipse(at, dot, dot);
        }
        const QString score = Limit(p.score);
        painter.drawText(QPointF(at.x() - metrics.horizontalAdvance(score) / 2.0, at.y() - dot * 2),
                         score);
        const QString day = Day(p.finishedUtc);
        const double width = metrics.horizontalAdvance(day);
        // Keeps the date inside the image: a label 200 wide centred on x = 60 would start at -40
        // and is moved to 0.
        const double start = std::clamp(at.x() - width / 2, 0.0, size.width() - width);
        if (start > lastLabelEnd + line / 2.0) {
            painter.drawText(QPointF(start, plot.bottom() + line * 1.2), day);
            lastLabelEnd = start + width;
        }
    }
    // The legend, in words and shapes.
    painter.setBrush(Qt::black);
    double x = plot.left();
    const double y = plot.bottom() + line * 2.6;
    painter.drawEllipse(QPointF(x + dot, y - dot), dot, dot);
    x += dot * 3;
    const QString scoreLegend = QCoreApplication::translate("lucen::records::PersonReport", "得分");
    painter.drawText(QPointF(x, y), scoreLegend);
    x += metrics.horizontalAdvance(scoreLegend) + line;
    painter.setBrush(QColor(0xb0, 0, 0));
    painter.drawRect(QRectF(x, y - dot * 2.6, dot * 2.6, dot * 2.6));
    x += dot * 3.6;
    const QString alertLegend = QCoreApplication::translate("lucen::records::PersonReport", "警示");
    painter.drawText(QPointF(x, y), alertLegend);
    x += metrics.horizontalAdvance(alertLegend) + line;
    // Unknown bands are said to be unknown. Two edges mean one plain strip without limits, so the
    // bands are explained only from three edges on.
    if (!chart.limitsKnown) {
        painter.drawText(QPointF(x, y), QCoreApplication::translate("lucen::records::PersonReport",
                                                                    "（分段不详）"));
    } else if (edges.size() > 2) {
        painter.drawText(QPointF(x, y), QCoreApplication::translate("lucen::records::PersonReport",
                                                                    "灰色条带：结果分段"));
    }
    return image;
}

// Gathers the HTML in one string and sets it at the end. The table lists all of the person's
// sittings, while the charts are just those handed in. The caller owns the document, which carries
// its images with it.
std::unique_ptr<QTextDocument> PersonReportDocument(const std::vector<Sitting>& sittings,
                                                    const PersonEntry& person,
                                                    const std::vector<TrendChart>& charts,
                                                    const QString& disclaimer) {
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(ReportFont());
    QString html =
        QStringLiteral("<html><body><h2>%1</h2>")
            .arg(QCoreApplication::translate("lucen::records::PersonReport", "个人测试报告"));
    if (!person.sittings.empty()) {
        // The newest sitting comes first, so its details are the ones shown.
        const Person& newest = sittings[person.sittings.front()].person;
        html +=
            QStringLiteral("<p>%1</p>")
                .arg(person.Identified() ? FactsHtml(newest)
                                         : QStringLiteral("<b>%1</b>").arg(Escaped(person.shown)));
        // The arg calls run in order: the first puts the translated sentence in, bringing new
        // placeholders; the next fills its lowest one with the count; the last fills the two days,
        // oldest and then newest.
        html += QStringLiteral("<p>%1</p>")
                    .arg(QCoreApplication::translate("lucen::records::PersonReport",
                                                     "共 %1 次测试，%2 至 %3。"))
                    .arg(person.sittings.size())
                    .arg(Day(sittings[person.sittings.back()].finishedUtc),
                         Day(sittings[person.sittings.front()].finishedUtc));
    }
    // The factors' column only where a sitting has factors.
    const bool factors = std::any_of(person.sittings.begin(), person.sittings.end(),
                                     [&](std::size_t i) { return !sittings[i].factors.empty(); });
    html +=
        QStringLiteral(
            "<h3>%1</h3>"
            "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\" "
            "style=\"border-collapse: collapse\"><thead><tr><th width=\"17%\">%2</th>"
            "<th width=\"18%\">%3</th><th width=\"8%\">%4</th><th>%5</th>%6"
            "<th width=\"25%\">%7</th></tr></thead>")
            .arg(QCoreApplication::translate("lucen::records::PersonReport",
                                             "各次测试（最新的在前）"),
                 QCoreApplication::translate("lucen::records::PersonReport", "完成时间"),
                 QCoreApplication::translate("lucen::records::PersonReport", "量表"),
                 QCoreApplication::translate("lucen::records::PersonReport", "得分"),
                 QCoreApplication::translate("lucen::records::PersonReport", "结果"),
                 factors
                     ? QStringLiteral("<th width=\"18%\">%1</th>")
                           .arg(QCoreApplication::translate("lucen::records::PersonReport", "因子"))
                     : QString(),
                 QCoreApplication::translate("lucen::records::PersonReport", "警示"));
    for (std::size_t i : person.sittings) {
        const Sitting& s = sittings[i];
        // All values go in through one arg call, so placeholder-like text in a name or alert is
        // left alone. A hidden total leaves its cell blank, but the row stays.
        html += QStringLiteral(
                    "<tr><td>%1</td><td>%2</td><td align=\"center\">%3</td><td>%4</td>%5"
                    "<td><span style=\"color: #b00000\"><b>%6</b></span></td></tr>")
                    .arg(Minute(s.finishedUtc), Escaped(s.scaleName),
                         s.totalShown ? Escaped(s.scoreText) : QString(), Escaped(s.bandText),
                         factors ? QStringLiteral("<td>%1</td>").arg(Escaped(FactorsText(s)))
                                 : QString(),
                         Escaped(s.alerts.join(QLatin1Char('\n'))));
    }
    html += QStringLiteral("</table>");
    if (!charts.empty()) {
        html += QStringLiteral("<h3>%1</h3>")
                    .arg(QCoreApplication::translate("lucen::records::PersonReport", "得分变化"));
    }
    for (std::size_t c = 0; c < charts.size(); ++c) {
        const TrendChart& chart = charts[c];
        // Drawn at print resolution, shown at the text's width (in points).
        const QUrl name(QStringLiteral("lucen-trend:%1").arg(c));
        // The image is stored in the document under a name of its own for each chart, and the HTML
        // refers to it by that name, so no file is needed. At 2000 by 840 it has four times the
        // shown 500 by 210 in each direction, which keeps the proportions.
        document->addResource(QTextDocument::ImageResource, name,
                              TrendChartImage(chart, QSize(2000, 840)));
        QStringList scores;
        for (const Trend::Point& p : chart.trend.points) {
            // The bands are in the table above; here the scores in time order, in words too.
            scores << QStringLiteral("%1 %2%3").arg(
                Day(p.finishedUtc), Limit(p.score),
                p.alert ? QCoreApplication::translate("lucen::records::PersonReport", "（警示）")
                        : QString());
        }
        // The text below the chart tells three cases apart: limits listed, a scale without limits,
        // and limits that could not be read.
        QStringList limits;
        for (int limit : chart.limits) {
            limits << QString::number(limit);
        }
        // The image carries its own title, so a page break never parts the two.
        html +=
            QStringLiteral("<p><img src=\"%1\" width=\"500\" height=\"210\"><br>%2<br>%3</p>")
                .arg(name.toString(),
                     QCoreApplication::translate("lucen::records::PersonReport", "%1，%2 次：%3")
                         .arg(QStringLiteral("<b>%1</b>").arg(Escaped(chart.trend.scaleName)),
                              QString::number(chart.trend.points.size()),
                              Escaped(scores.join(QStringLiteral(" → ")))),
                     chart.limitsKnown
                         ? (limits.isEmpty()
                                ? QCoreApplication::translate("lucen::records::PersonReport",
                                                              "此量表无分段界值。")
                                : QCoreApplication::translate("lucen::records::PersonReport",
                                                              "分段界值：%1")
                                      .arg(limits.join(QCoreApplication::translate(
                                          "lucen::records::PersonReport", "、"))))
                         : QCoreApplication::translate("lucen::records::PersonReport",
                                                       "分段不详：此量表已删去或改动。"));
    }
    // Cuts at the first carriage return or newline, so both kinds of line ending work. An empty
    // disclaimer gives an empty paragraph.
    const QString firstLine =
        disclaimer.section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0);
    html += QStringLiteral("<p><i>%1</i></p></body></html>").arg(Escaped(firstLine));
    document->setHtml(html);
    return document;
}

}  // namespace lucen::records
