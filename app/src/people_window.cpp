/*
 * Shows the people found in a set of sittings and, for the selected one, a table of sittings and a
 * chart for each trend. All of it rests on m_sittings: a person in m_people holds indexes into it,
 * and a list item holds an index into m_people. A change of either filter rebuilds the list in
 * ApplyFilter and selects its first person, and ShowPerson then refills heading, table and charts.
 * m_shown is the person on view, or -1 when the filters leave nobody.
 */
#include <lucen/app/error_display.h>
#include <lucen/app/people_window.h>
#include <lucen/content/band_limits.h>
#include <lucen/content/content_reader.h>
#include <lucen/records/roster.h>

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QScatterSeries>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

namespace lucen::app {

namespace {

QString LocalTime(const QDateTime& utc) {
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace

// m_people is built from the member because the parameter has already been moved from, so the
// class must declare m_sittings first. The people keep indexes into m_sittings, which must not be
// reordered or shortened afterwards.
PeopleWindow::PeopleWindow(std::vector<records::Sitting> sittings, const QString& contentPath,
                           QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_sittings(std::move(sittings)),
      m_people(records::PeopleOf(m_sittings)),
      m_contentPath(contentPath),
      m_filter(new QLineEdit(this)),
      m_groupFilter(new QComboBox(this)),
      m_list(new QListWidget(this)),
      m_heading(new QLabel(this)),
      m_table(new QTableWidget(this)),
      m_charts(nullptr) {
    setObjectName(QStringLiteral("peopleWindow"));
    setWindowTitle(tr("档案"));
    // Closing the window also destroys it, so a plain pointer to it is not valid afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1000, 700);

    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* filterLabel = new QLabel(tr("查找(&F)："), left);
    filterLabel->setBuddy(m_filter);
    m_filter->setObjectName(QStringLiteral("peopleFilter"));
    m_filter->setAccessibleName(tr("按姓名、编号或分组查找"));
    m_filter->setPlaceholderText(tr("姓名、编号或分组中的文字"));
    m_filter->setClearButtonEnabled(true);
    leftLayout->addWidget(filterLabel);
    leftLayout->addWidget(m_filter);
    auto* groupLabel = new QLabel(tr("分组(&G)："), left);
    groupLabel->setBuddy(m_groupFilter);
    m_groupFilter->setObjectName(QStringLiteral("peopleGroupFilter"));
    m_groupFilter->setAccessibleName(tr("只看此分组及其下各组"));
    // The empty data stands for no restriction: ApplyFilter skips the group test when it finds it.
    m_groupFilter->addItem(tr("全部"), QString());
    QStringList groups;
    for (const records::PersonEntry& p : m_people) {
        QStringList levels = p.group.split(u'/', Qt::SkipEmptyParts);
        // Offers each group together with the groups above it: A/B/C adds A/B/C, then A/B, then A.
        // A parent can thus be chosen even if nobody belongs to it directly. People in the same
        // branch add the same names again, hence the removal of duplicates below.
        for (; !levels.isEmpty(); levels.removeLast()) {
            groups << levels.join(u'/');
        }
    }
    groups.removeDuplicates();
    groups.sort();
    for (const QString& group : groups) {
        m_groupFilter->addItem(group, group);
    }
    leftLayout->addWidget(groupLabel);
    leftLayout->addWidget(m_groupFilter);
    m_list->setObjectName(QStringLiteral("peopleList"));
    m_list->setAccessibleName(tr("受测者"));
    leftLayout->addWidget(m_list, 1);

    auto* page = new QWidget(this);
    auto* pageLayout = new QVBoxLayout(page);
    m_heading->setObjectName(QStringLiteral("personHeading"));
    // Names and groups are shown as they were typed; by default a label could take some text for
    // markup.
    m_heading->setTextFormat(Qt::PlainText);
    QFont headingFont = m_heading->font();
    headingFont.setPointSize(headingFont.pointSize() + 3);
    headingFont.setBold(true);
    m_heading->setFont(headingFont);
    pageLayout->addWidget(m_heading);
    pageLayout->addWidget(PersonButtons());
    // This person's alerts and their handling, in the worklist.
    m_alerts = new QPushButton(tr("此人的预警处理(&A)…"), page);
    m_alerts->setObjectName(QStringLiteral("personAlertsButton"));
    m_alerts->setEnabled(false);
    pageLayout->addWidget(m_alerts, 0, Qt::AlignLeft);
    connect(m_alerts, &QPushButton::clicked, this, [this] {
        if (m_shown < 0) {
            return;
        }
        const records::PersonEntry& p = m_people.at(static_cast<std::size_t>(m_shown));
        QStringList ids;
        // The ids of all the person's sittings are sent, not only of those with an alert.
        for (std::size_t i : p.sittings) {
            ids << m_sittings[i].id;
        }
        emit AlertsRequested(ids, p.shown);
    });
    m_table->setObjectName(QStringLiteral("personSittings"));
    m_table->setAccessibleName(tr("此人的各次测试，最新的在前"));
    m_table->setColumnCount(5);
    m_table->setHorizontalHeaderLabels(
        {tr("完成时间"), tr("量表"), tr("得分"), tr("结果"), tr("警示")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    pageLayout->addWidget(m_table, 1);
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("trendArea"));
    scroll->setWidgetResizable(true);
    auto* chartsHolder = new QWidget(scroll);
    m_charts = new QVBoxLayout(chartsHolder);
    scroll->setWidget(chartsHolder);
    pageLayout->addWidget(scroll, 2);

    auto* splitter = new QSplitter(this);
    splitter->addWidget(left);
    splitter->addWidget(page);
    splitter->setStretchFactor(1, 3);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(splitter);

    connect(m_filter, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
    connect(m_groupFilter, &QComboBox::currentIndexChanged, this, [this] { ApplyFilter(); });
    connect(m_list, &QListWidget::currentItemChanged, this, Guarded([this] {
                if (QListWidgetItem* item = m_list->currentItem()) {
                    ShowPerson(item->data(kPersonRole).toInt());
                }
            }));
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    // Comes once all the widgets exist: it shows the first person at once, which needs the alerts
    // button, the table and the chart layout.
    ApplyFilter();
    m_list->setFocus();
}

void PeopleWindow::ApplyFilter() {
    const QString text = m_filter->text().trimmed();
    const QString group = m_groupFilter->currentData().toString();
    // Clearing and refilling the list would fire currentItemChanged along the way and draw charts
    // for people in passing. The block lasts until the function returns, so it also silences
    // setCurrentRow, and ShowPerson has to be called by hand below.
    const QSignalBlocker block(m_list);
    m_list->clear();
    for (std::size_t i = 0; i < m_people.size(); ++i) {
        const records::PersonEntry& p = m_people[i];
        const QString line = p.group.isEmpty()
                                 ? tr("%1　%2 次").arg(p.shown).arg(p.sittings.size())
                                 : tr("%1　%2　%3 次").arg(p.shown, p.group).arg(p.sittings.size());
        // A person is left out if either filter fails. The text may occur in the displayed line or
        // in the key, in upper or lower case. With a group chosen, people who are not identified
        // are left out, whatever their group says.
        if ((!text.isEmpty() && !line.contains(text, Qt::CaseInsensitive) &&
             !p.key.contains(text, Qt::CaseInsensitive)) ||
            (!group.isEmpty() && (!p.Identified() || !records::InGroup(p.group, group)))) {
            continue;
        }
        auto* item = new QListWidgetItem(line, m_list);
        // The row cannot serve as the index, since filtering shifts it: if person 1 of 0, 1 and 2
        // is left out, row 1 holds person 2.
        item->setData(kPersonRole, static_cast<int>(i));
    }
    if (m_list->count() > 0) {
        m_list->setCurrentRow(0);
        ShowPerson(m_list->item(0)->data(kPersonRole).toInt());
    } else {
        m_shown = -1;
        m_heading->setText(tr("没有符合条件的受测者"));
        m_alerts->setEnabled(false);
        m_table->setRowCount(0);
        UpdatePersonButtons();
    }
}

void PeopleWindow::ShowPerson(int person) {
    m_shown = person;
    const records::PersonEntry& p = m_people.at(static_cast<std::size_t>(person));
    m_heading->setText(p.group.isEmpty() ? p.shown : p.shown + QStringLiteral("　") + p.group);
    m_table->setRowCount(static_cast<int>(p.sittings.size()));
    int row = 0;
    for (std::size_t i : p.sittings) {
        const records::Sitting& s = m_sittings[i];
        const QStringList cells{LocalTime(s.finishedUtc), s.scaleName, s.scoreText, s.bandText,
                                s.hasAlert ? tr("有警示") : QString()};
        for (int c = 0; c < cells.size(); ++c) {
            m_table->setItem(row, c, new QTableWidgetItem(cells[c]));
        }
        ++row;
    }
    m_table->resizeColumnsToContents();
    m_alerts->setEnabled(std::any_of(p.sittings.begin(), p.sittings.end(),
                                     [this](std::size_t i) { return m_sittings[i].hasAlert; }));

    // takeAt hands over the layout item but deletes neither it nor its chart view, so both are
    // deleted here. The stretch at the end has no widget, and deleting null does nothing.
    while (QLayoutItem* item = m_charts->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const records::Trend& trend : records::TrendsOf(m_sittings, p)) {
        // The category of the newest sitting of that scale decides which bands are drawn.
        std::optional<int> category;
        // The sittings are listed newest first, so the search stops at the first one of this
        // scale.
        for (std::size_t i : p.sittings) {
            if (m_sittings[i].scaleId == trend.scaleId) {
                category = m_sittings[i].categoryCode;
                break;
            }
        }
        AddChart(trend, category);
    }
    m_charts->addStretch(1);
    UpdatePersonButtons();
}

void PeopleWindow::AddChart(const records::Trend& trend, std::optional<int> category) {
    std::vector<int> limits;
    QString note;
    try {
        const QString settings =
            QFileInfo(m_contentPath).absoluteDir().filePath(QStringLiteral("lucen.ini"));
        // If this throws, limits stays empty and the title carries the note, but the scores are
        // still drawn.
        limits = content::BandLimits(m_contentPath, content::ContentSettings::Load(settings),
                                     trend.scaleId, category);
    } catch (const std::exception&) {
        // A scale since removed or changed still has its scores; only its bands are unknown.
        note = tr("（分段不详）");
    }
    auto* chart = new QChart;
    chart->setTitle(trend.scaleName + note);
    auto* line = new QLineSeries;
    line->setName(tr("得分"));
    line->setPointsVisible(true);
    auto* alerts = new QScatterSeries;
    // A square, larger than the line's points, and named in the legend: not colour alone.
    alerts->setName(tr("■ 警示"));
    alerts->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    alerts->setMarkerSize(14);
    alerts->setColor(QColor(0xb0, 0, 0));
    // Both start at 0, so the score axis takes in zero even when every score lies above it.
    double low = 0;
    double high = 0;
    for (const records::Trend::Point& point : trend.points) {
        const double x = static_cast<double>(point.finishedUtc.toMSecsSinceEpoch());
        line->append(x, point.score);
        if (point.alert) {
            alerts->append(x, point.score);
        }
        low = std::min(low, point.score);
        high = std::max(high, point.score);
    }
    for (int limit : limits) {
        high = std::max(high, static_cast<double>(limit));
    }
    // Adds a tenth of the range as headroom, and at least 1. Scores of 5 and 25 give 25 + 2.5 =
    // 27.5; if every score and limit is 0 the top becomes 1, so the axis has a height.
    high = high + std::max(1.0, (high - low) * 0.1);
    // The trend must hold at least one point. The strips below run from the first point's time to
    // the last one's.
    const double first = line->at(0).x();
    const double last = line->at(line->count() - 1).x();

    // Each band between two limits as a shaded strip, alternating shades and hatching so that
    // the bands stay apart in print.
    std::vector<double> edges{low};
    for (int limit : limits) {
        edges.push_back(limit);
    }
    edges.push_back(high);
    for (std::size_t b = 0; b + 1 < edges.size(); ++b) {
        auto* lower = new QLineSeries(chart);  // an area series does not own its edges
        auto* upper = new QLineSeries(chart);
        lower->append(first, edges[b]);
        lower->append(last, edges[b]);
        upper->append(first, edges[b + 1]);
        upper->append(last, edges[b + 1]);
        auto* band = new QAreaSeries(upper, lower);
        band->setName(b == 0 ? tr("低于 %1").arg(edges[1]) : tr("≥ %1").arg(edges[b]));
        QBrush brush(b % 2 == 0 ? QColor(235, 235, 235) : QColor(200, 200, 200),
                     b % 2 == 0 ? Qt::SolidPattern : Qt::BDiagPattern);
        band->setBrush(brush);
        band->setPen(QPen(QColor(120, 120, 120), 1, Qt::DashLine));
        chart->addSeries(band);
    }
    // Later series are drawn over earlier ones, so the score line follows the bands and the alert
    // squares come last.
    chart->addSeries(line);
    chart->addSeries(alerts);
    auto* x = new QDateTimeAxis;
    x->setFormat(QStringLiteral("yyyy-MM-dd"));
    x->setTitleText(tr("完成日期"));
    auto* y = new QValueAxis;
    y->setRange(low, high);
    y->setTitleText(tr("得分"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // A series can be attached to an axis only when the chart already holds both, so this loop has
    // to follow the addSeries and addAxis calls.
    for (QAbstractSeries* series : chart->series()) {
        series->attachAxis(x);
        series->attachAxis(y);
    }
    if (first == last) {
        // With one sitting, or several at the same moment, the time range would have no width; a
        // day on either side gives the point room.
        x->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(first)).addDays(-1),
                    QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(last)).addDays(1));
    }
    // The view takes over the chart, which owns its series and axes, so deleting the view in
    // ShowPerson frees them all.
    auto* view = new QChartView(chart);
    view->setObjectName(QStringLiteral("trendChart"));
    view->setAccessibleName(
        tr("%1 的得分变化，共 %2 次").arg(trend.scaleName).arg(trend.points.size()));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(260);
    m_charts->addWidget(view);
}

}  // namespace lucen::app
