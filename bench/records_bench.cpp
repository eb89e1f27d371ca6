// Recording a sitting, and the records window over 1k, 10k and 100k sittings.
#include <lucen/app/records_window.h>
#include <lucen/records/records_database.h>
#include <lucen/records/sink.h>
#include <lucen/records/sitting_model.h>
#include <lucen/records/usable_cores.h>

#include "window_bench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSqlDatabase>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace {

namespace records = lucen::records;

QString BenchFolder() {
    return window_bench::BenchFolder(QStringLiteral("records-bench-data"));
}

// Everything but the id follows from n, so a refilled file holds the same sittings. For n = 7 that
// is seat 机房-7, scale 3, respondent 李娜7, finished at 08:07 and started at 07:57.
records::Sitting MakeSitting(int n, int answers) {
    static const QString kNames[] = {QStringLiteral("张伟"), QStringLiteral("王芳"),
                                     QStringLiteral("李娜"), QStringLiteral("刘洋"),
                                     QStringLiteral("陈静")};
    records::Sitting s;
    s.id = records::NewSittingId();
    // Finish times lie one minute apart, so no two sittings of a file share one; 100,000 of them
    // span about 69 days.
    s.finishedUtc = QDateTime(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC).addSecs(n * 60LL);
    s.startedUtc = s.finishedUtc.addSecs(-600);
    s.seat = QStringLiteral("机房-%1").arg(n % 40);
    s.scaleId = n % 5 + 1;
    s.scaleName = QStringLiteral("示例量表%1").arg(s.scaleId);
    s.fingerprint = QStringLiteral("sha256:") + QString(64, QLatin1Char('0'));
    s.respondent = kNames[n % 5] + QString::number(n);
    int sum = 0;
    // Values run 1, 2, 3, 0 and repeat, so every four answers add 6: 20 answers give a score of
    // 30, and 90 give 22 * 6 + 1 + 2 = 135.
    for (int i = 1; i <= answers; ++i) {
        sum += i % 4;
        s.answers.push_back({i, 1000 + i,
                             QStringLiteral("第%1题：我感到情绪低落，对事情提不起兴趣").arg(i),
                             QStringLiteral("有几天"), i % 4});
    }
    s.score = sum;
    s.scoreText = QString::number(sum);
    s.bandText = QStringLiteral("轻度抑郁症状。建议观察等待，并在随访时重新评估。");
    // One sitting in 50 carries the alert flag, beginning with n = 0.
    s.hasAlert = n % 50 == 0;
    return s;
}

void BM_RecordSitting90(benchmark::State& state) {
    const QString file = QDir(BenchFolder()).filePath(QStringLiteral("record.db"));
    // Each run starts from no file, so rows left by an earlier run can't weigh on the figures.
    QFile::remove(file);
    records::DatabaseSink sink(file);
    int n = 0;
    for (auto _ : state) {
        // Building the sitting is inside the timed loop too; n only grows, so each one recorded is
        // different.
        sink.Record(MakeSitting(n++, 90));
    }
}
// A fixed count, so that `strace -c -e fdatasync,fsync` gives the syncs per sitting.
BENCHMARK(BM_RecordSitting90)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// One file per size, made once and reused by later runs.
QString Filled(int count) {
    const QString file =
        QDir(BenchFolder()).filePath(QStringLiteral("sealed-sittings-%1.db").arg(count));
    {
        records::RecordsDatabase db(file);
        db.Open(true);
        // A kept file is reused only when it holds exactly the wanted number of sittings and its
        // key is unprotected, as nothing here supplies a password. Otherwise it is closed, removed
        // and filled again.
        if (db.Count({}) == count &&
            db.KeyProtection() == records::RecordsDatabase::Protection::Unprotected) {
            return file;
        }
        db.Close();
    }
    QFile::remove(file);
    records::RecordsDatabase db(file);
    db.Open(true);
    std::vector<records::Sitting> sittings;
    for (int i = 0; i < count; ++i) {
        // These sittings have 20 answers, against 90 in BM_RecordSitting90. All are held in memory
        // first and go in through one InsertAll call.
        sittings.push_back(MakeSitting(i, 20));
    }
    db.InsertAll(sittings);
    return file;
}

// The records window made and shown, in one run: until the first rows show (the clear columns
// read, the first summaries opened; counter first_rows_ms) and until every summary is open and
// listed on the usable cores (taskset decides how many; the benchmark's time, and all_rows_ms),
// and when the count of unhandled alerts is first known (count_ready_ms).
void BM_OpenRecordsWindow(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const QString file = Filled(static_cast<int>(state.range(0)));
    double first = 0;
    double all = 0;
    double counted = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        lucen::app::RecordsWindow window(file, QStringLiteral("/nonexistent/date.db"));
        // When the status bar's count of unhandled alerts is first known.
        std::optional<Clock::time_point> countKnown;
        QObject::connect(&window, &lucen::app::RecordsWindow::AlertCountChanged, [&](int count) {
            if (count >= 0 && !countKnown) {
                countKnown = Clock::now();
            }
        });
        window.show();
        benchmark::DoNotOptimize(window.Model()->rowCount());
        const Clock::time_point shown = Clock::now();
        state.counters["rows_first"] = window.Model()->rowCount();
        window.Model()->WaitUntilLoaded();
        benchmark::DoNotOptimize(window.Model()->rowCount());
        const Clock::time_point loaded = Clock::now();
        state.counters["rows_all"] = window.Model()->rowCount();
        if (!countKnown) {
            state.SkipWithError("the alert count was not known once every summary was open");
            break;
        }
        state.counters["alerts_unhandled"] = window.AlertCount();
        first += std::chrono::duration<double, std::milli>(shown - start).count();
        all += std::chrono::duration<double, std::milli>(loaded - start).count();
        counted += std::chrono::duration<double, std::milli>(*countKnown - start).count();
    }
    state.counters["first_rows_ms"] = benchmark::Counter(first, benchmark::Counter::kAvgIterations);
    state.counters["all_rows_ms"] = benchmark::Counter(all, benchmark::Counter::kAvgIterations);
    state.counters["count_ready_ms"] =
        benchmark::Counter(counted, benchmark::Counter::kAvgIterations);
    state.counters["cores"] = records::UsableCores();
}
BENCHMARK(BM_OpenRecordsWindow)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A respondent filter typed as soon as the window shows, until the filtered list is complete:
// every summary has to be open before the filter's answer is.
void BM_FilterAtOpen(benchmark::State& state) {
    const QString file = Filled(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        lucen::app::RecordsWindow window(file, QStringLiteral("/nonexistent/date.db"));
        window.show();
        auto* filter = window.findChild<QLineEdit*>(QStringLiteral("respondentFilter"));
        filter->setText(QStringLiteral("王芳21"));
        window.ApplyFilter();
        window.Model()->WaitUntilLoaded();
        benchmark::DoNotOptimize(window.Model()->rowCount());
        state.counters["rows"] = window.Model()->rowCount();
    }
}
BENCHMARK(BM_FilterAtOpen)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same filter changed again once every summary is open: the work on the open summaries alone.
void BM_FilterByRespondent(benchmark::State& state) {
    const QString file = Filled(static_cast<int>(state.range(0)));
    lucen::app::RecordsWindow window(file, QStringLiteral("/nonexistent/date.db"));
    window.show();
    window.Model()->WaitUntilLoaded();
    // Found by object name: if the window's field is renamed, findChild returns null and the
    // setText below fails.
    auto* filter = window.findChild<QLineEdit*>(QStringLiteral("respondentFilter"));
    // Odd rounds look for 王芳21 and even ones for 王芳11, so the filter differs from the one before
    // each time. Both numbers leave 1 when divided by 5, which is where MakeSitting uses 王芳, so
    // both names exist.
    int round = 0;
    for (auto _ : state) {
        // A name that matches few rows: the scan, not the page, is what costs.
        filter->setText(QStringLiteral("王芳%1").arg(++round % 2 == 0 ? 11 : 21));
        window.ApplyFilter();
        benchmark::DoNotOptimize(window.Model()->rowCount());
    }
}
BENCHMARK(BM_FilterByRespondent)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return window_bench::RunWithWindows(argc, argv);
}
