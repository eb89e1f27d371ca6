// Group statistics over 1k, 10k and 100k sittings of one scale, and importing a roster of
// 10,000 rows; each beside a floor in the same run.
#include <lucen/app/plan_window.h>
#include <lucen/app/records_window.h>
#include <lucen/records/group_stats.h>
#include <lucen/records/plan_store.h>
#include <lucen/records/records_database.h>
#include <lucen/records/roster.h>
#include <lucen/records/sitting_model.h>
#include <lucen/records/usable_cores.h>

#include "window_bench.h"

#include <benchmark/benchmark.h>
#if LUCEN_BENCH_XLSX
#include <xlsxwriter.h>
#endif

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

namespace records = lucen::records;

constexpr qint64 kScale = 7;

QString BenchFolder() {
    return window_bench::BenchFolder(QStringLiteral("groups-bench-data"));
}

records::RosterPerson PersonOnRoster(int person) {
    return {QStringLiteral("S%1").arg(2020000 + person), QStringLiteral("学生%1").arg(person),
            person % 2 == 0 ? QStringLiteral("男") : QStringLiteral("女"),
            QDate(2004, 1, 1).addDays(person % 1000),
            QStringLiteral("学院%1/2020级/%2班").arg(person % 12).arg(person % 30)};
}

// Sitting n, of person n % people, all of one PHQ-9-sized scale, a week after that person's
// last; four bands by score.
records::Sitting MakeSitting(int n, int people) {
    records::Sitting s;
    s.id = records::NewSittingId();
    const int person = n % people;
    const int round = n / people;
    s.finishedUtc =
        QDateTime(QDate(2024, 9, 1), QTime(8, 0), Qt::UTC).addDays(round * 7).addSecs(person);
    s.startedUtc = s.finishedUtc.addSecs(-600);
    s.seat = QStringLiteral("机房-%1").arg(n % 40);
    s.scaleId = kScale;
    s.scaleName = QStringLiteral("PHQ-9");
    const records::RosterPerson p = PersonOnRoster(person);
    s.person = {p.number, p.name, p.sex, p.birthDate, {}, p.group};
    s.respondent = records::PersonShown(s.person);
    int sum = 0;
    for (int i = 1; i <= 9; ++i) {
        const int value = (i * 3 + n + person) % 4;
        sum += value;
        s.answers.push_back({i, 1000 + i, QStringLiteral("第%1题：做事时提不起劲或没有兴趣").arg(i),
                             QStringLiteral("有几天"), value});
    }
    s.score = sum;
    s.scoreText = QString::number(sum);
    s.band = sum < 5 ? 1 : sum < 10 ? 2 : sum < 15 ? 3 : 4;
    static const QString kBands[] = {QString(), QStringLiteral("无"), QStringLiteral("轻度"),
                                     QStringLiteral("中度"), QStringLiteral("重度")};
    s.bandText = kBands[s.band];
    s.hasAlert = s.band == 4;
    if (s.hasAlert) {
        s.alerts = {QStringLiteral("请及时关注")};
    }
    return s;
}

std::vector<records::Sitting> MakeSittings(int count) {
    std::vector<records::Sitting> sittings;
    sittings.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        sittings.push_back(MakeSitting(i, count / 10));
    }
    return sittings;
}

records::Roster MakeRoster(int people) {
    records::Roster roster{QStringLiteral("roster-bench"),
                           QStringLiteral("名单"),
                           QDateTime(QDate(2024, 8, 20), QTime(8, 0), Qt::UTC),
                           {}};
    for (int i = 0; i < people; ++i) {
        roster.people.push_back(PersonOnRoster(i));
    }
    return roster;
}

records::Plan MakePlan() {
    return {QStringLiteral("plan-bench"),
            QStringLiteral("秋季筛查"),
            {{kScale, QStringLiteral("PHQ-9")}},
            QStringLiteral("roster-bench"),
            {},
            QDate(2024, 9, 1),
            QDate(2030, 12, 31)};
}

// A records file of count sittings of count / 10 people, with their roster and a plan over
// every one of them, made once and reused.
QString Filled(int count) {
    const QString file = QDir(BenchFolder()).filePath(QStringLiteral("groups-%1.db").arg(count));
    {
        records::RecordsDatabase db(file);
        db.Open(true);
        if (db.Count({}) == count) {
            return file;
        }
        db.Close();
    }
    QFile::remove(file);
    records::RecordsDatabase db(file);
    db.Open(true);
    db.InsertAll(MakeSittings(count));
    db.Unlock(nullptr);
    records::SaveRoster(db, MakeRoster(count / 10));
    records::SavePlan(db, MakePlan());
    return file;
}

// The figures alone, over sittings in memory: each matched to the roster, then counted, spread
// and compared over the twelve 学院.
void BM_GroupReport(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<records::Sitting> sittings = MakeSittings(count);
    const records::Roster roster = MakeRoster(count / 10);
    const records::Plan plan = MakePlan();
    for (auto _ : state) {
        const records::GroupReport report =
            records::GroupReportOf(records::PlanSittings(plan, roster, sittings, kScale), {});
        benchmark::DoNotOptimize(report.overall.sittings);
        state.counters["groups"] = static_cast<double>(report.byGroup.size());
    }
}
BENCHMARK(BM_GroupReport)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The floor of the figures: the mean, standard deviation and median of as many totals in a
// bare vector, and a count per band.
void BM_GroupReportFloor(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<double> scores;
    std::vector<int> bands;
    for (const records::Sitting& s : MakeSittings(count)) {
        scores.push_back(s.score);
        bands.push_back(s.band);
    }
    for (auto _ : state) {
        std::vector<double> values = scores;
        const double mean =
            std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
        double squares = 0;
        for (double v : values) {
            squares += (v - mean) * (v - mean);
        }
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        int perBand[5] = {};
        for (int b : bands) {
            ++perBand[b];
        }
        benchmark::DoNotOptimize(std::sqrt(squares) + values[values.size() / 2] + perBand[1]);
    }
}
BENCHMARK(BM_GroupReportFloor)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Times the plan window `open` gives until its events are handled, refusing statistics that miss
// any of the count sittings, and notes the most resident memory one window took.
template <typename Open>
void MeasurePlanWindow(benchmark::State& state, int count, Open open) {
    long grown = 0;
    for (auto _ : state) {
        const long before = window_bench::ResidentKiB();
        lucen::app::PlanWindow* window = open();
        QApplication::processEvents();
        state.PauseTiming();
        if (window->Statistics().overall.sittings != count) {
            state.SkipWithError("the statistics do not cover every sitting");
        }
        grown = std::max(grown, window_bench::ResidentKiB() - before);
        delete window;
        state.ResumeTiming();
    }
    state.counters["rss_grown_MiB"] = static_cast<double>(grown) / 1024.0;
    state.counters["cores"] = records::UsableCores();
}

// From the 测评计划 button to the plan's statistics shown: the plan window made over unlocked
// records of count sittings (rosters and plans opened, the plan's sittings read and opened,
// completion and the statistics table and charts of its scale filled).
void BM_PlanStatisticsShown(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const QString file = Filled(count);
    records::RecordsDatabase db(file);
    db.Open(false);
    db.Unlock(nullptr);
    MeasurePlanWindow(state, count, [&db] {
        auto* window = new lucen::app::PlanWindow(db);
        window->show();
        return window;
    });
}
BENCHMARK(BM_PlanStatisticsShown)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same from an open records window whose own opening is done (every list entry open and
// listed, no filter), as its 测评计划 button opens the plan window: counted from the open list.
void BM_PlanStatisticsFromRecordsWindow(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const QString file = Filled(count);
    lucen::app::RecordsWindow records(
        file, QDir(QStringLiteral(LUCEN_SAMPLE_DIR)).filePath(QStringLiteral("date.db")));
    records.show();
    records.Model()->WaitUntilLoaded();
    MeasurePlanWindow(state, count, [&records] { return records.OpenPlans(); });
}
BENCHMARK(BM_PlanStatisticsFromRecordsWindow)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor of reading them: every list entry the plan's filter lets through, read and opened
// by the records' own list call, nothing else.
void BM_PlanSittingsReadFloor(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const QString file = Filled(count);
    records::RecordsDatabase db(file);
    db.Open(false);
    db.Unlock(nullptr);
    records::SittingFilter filter;
    filter.scaleId = kScale;
    for (auto _ : state) {
        benchmark::DoNotOptimize(db.Page(filter, {}, 0, -1, false).size());
    }
}
BENCHMARK(BM_PlanSittingsReadFloor)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

QString RosterCsv(int rows) {
    const QString file = QDir(BenchFolder()).filePath(QStringLiteral("roster-%1.csv").arg(rows));
    if (QFile::exists(file)) {
        return file;
    }
    QByteArray bytes = "\xEF\xBB\xBF编号,姓名,性别,出生日期,分组\r\n";
    for (int i = 0; i < rows; ++i) {
        const records::RosterPerson p = PersonOnRoster(i);
        bytes += QStringLiteral("%1,%2,%3,%4,%5\r\n")
                     .arg(p.number, p.name, p.sex, p.birthDate.toString(Qt::ISODate), p.group)
                     .toUtf8();
    }
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
    return file;
}

#if LUCEN_BENCH_XLSX
// The same people as Excel saves them: shared strings, birth dates as styled serial numbers.
QString RosterXlsx(int rows) {
    const QString file = QDir(BenchFolder()).filePath(QStringLiteral("roster-%1.xlsx").arg(rows));
    if (QFile::exists(file)) {
        return file;
    }
    lxw_workbook* book = workbook_new(file.toUtf8().constData());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "名单");
    lxw_format* dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "yyyy-mm-dd");
    const char* header[] = {"编号", "姓名", "性别", "出生日期", "分组"};
    for (lxw_col_t c = 0; c < 5; ++c) {
        worksheet_write_string(sheet, 0, c, header[c], nullptr);
    }
    for (int i = 0; i < rows; ++i) {
        const records::RosterPerson p = PersonOnRoster(i);
        const auto row = static_cast<lxw_row_t>(i + 1);
        worksheet_write_string(sheet, row, 0, p.number.toUtf8().constData(), nullptr);
        worksheet_write_string(sheet, row, 1, p.name.toUtf8().constData(), nullptr);
        worksheet_write_string(sheet, row, 2, p.sex.toUtf8().constData(), nullptr);
        lxw_datetime date{p.birthDate.year(),
                          static_cast<uint8_t>(p.birthDate.month()),
                          static_cast<uint8_t>(p.birthDate.day()),
                          0,
                          0,
                          0};
        worksheet_write_datetime(sheet, row, 3, &date, dateFormat);
        worksheet_write_string(sheet, row, 4, p.group.toUtf8().constData(), nullptr);
    }
    workbook_close(book);
    return file;
}
#endif

// Importing a roster file of `rows` people: read, every row checked, and kept sealed in the
// records (as the window's 导入名单 does, without its dialogs). Argument 1: a workbook.
void BM_RosterImport(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
#if LUCEN_BENCH_XLSX
    if (state.range(1) == 1 && !records::kCanReadXlsx) {
        state.SkipWithError("built without the zip reader");
        return;
    }
    const QString csv = state.range(1) == 1 ? RosterXlsx(rows) : RosterCsv(rows);
#else
    if (state.range(1) == 1) {
        state.SkipWithError("built without a workbook writer");
        return;
    }
    const QString csv = RosterCsv(rows);
#endif
    const QString file = QDir(BenchFolder()).filePath(QStringLiteral("roster-import.db"));
    QFile::remove(file);
    records::RecordsDatabase db(file);
    db.Open(true);
    db.InsertAll({MakeSitting(0, 1)});  // makes the key the roster is sealed to
    db.Unlock(nullptr);
    long grown = 0;
    for (auto _ : state) {
        const long before = window_bench::ResidentKiB();
        const records::RosterRead read = records::ReadRosterFile(csv);
        if (!read.problems.empty() || static_cast<int>(read.people.size()) != rows) {
            state.SkipWithError("the roster was not read whole");
            break;
        }
        records::SaveRoster(db, {QStringLiteral("roster-import"), QStringLiteral("名单"),
                                 QDateTime::currentDateTimeUtc(), read.people});
        grown = std::max(grown, window_bench::ResidentKiB() - before);
    }
    state.counters["rss_grown_MiB"] = static_cast<double>(grown) / 1024.0;
}
BENCHMARK(BM_RosterImport)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->ArgNames({"rows", "xlsx"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor of the import: the same file read and split into cells with Qt, nothing checked or
// kept.
void BM_RosterImportFloor(benchmark::State& state) {
    const QString csv = RosterCsv(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QFile in(csv);
        in.open(QIODevice::ReadOnly);
        std::size_t cells = 0;
        for (const QByteArray& line : in.readAll().split('\n')) {
            cells += static_cast<std::size_t>(QString::fromUtf8(line).split(u',').size());
        }
        benchmark::DoNotOptimize(cells);
    }
}
BENCHMARK(BM_RosterImportFloor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return window_bench::RunWithWindows(argc, argv);
}
