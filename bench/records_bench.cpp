// Recording a sitting, and the records window over 1k, 10k and 100k sittings.
#include <lucen/app/records_window.h>
#include <lucen/records/records_database.h>
#include <lucen/records/sink.h>
#include <lucen/records/sitting_model.h>
#include <lucen/records/usable_cores.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSqlDatabase>
#include <map>
#include <memory>

namespace {

namespace records = lucen::records;

// Kept on the build's disk, not in a RAM-backed /tmp, so fsync costs what it costs.
QString BenchFolder() {
    const QString dir = QDir::current().filePath(QStringLiteral("records-bench-data"));
    QDir().mkpath(dir);
    return dir;
}

records::Sitting MakeSitting(int n, int answers) {
    static const QString kNames[] = {QStringLiteral("张伟"), QStringLiteral("王芳"),
                                     QStringLiteral("李娜"), QStringLiteral("刘洋"),
                                     QStringLiteral("陈静")};
    records::Sitting s;
    s.id = records::NewSittingId();
    s.finishedUtc = QDateTime(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC).addSecs(n * 60LL);
    s.startedUtc = s.finishedUtc.addSecs(-600);
    s.seat = QStringLiteral("机房-%1").arg(n % 40);
    s.scaleId = n % 5 + 1;
    s.scaleName = QStringLiteral("示例量表%1").arg(s.scaleId);
    s.fingerprint = QStringLiteral("sha256:") + QString(64, QLatin1Char('0'));
    s.respondent = kNames[n % 5] + QString::number(n);
    int sum = 0;
    for (int i = 1; i <= answers; ++i) {
        sum += i % 4;
        s.answers.push_back({i, 1000 + i,
                             QStringLiteral("第%1题：我感到情绪低落，对事情提不起兴趣").arg(i),
                             QStringLiteral("有几天"), i % 4});
    }
    s.score = sum;
    s.scoreText = QString::number(sum);
    s.bandText = QStringLiteral("轻度抑郁症状。建议观察等待，并在随访时重新评估。");
    s.hasAlert = n % 50 == 0;
    return s;
}

void BM_RecordSitting90(benchmark::State& state) {
    const QString file = QDir(BenchFolder()).filePath(QStringLiteral("record.db"));
    QFile::remove(file);
    records::DatabaseSink sink(file);
    int n = 0;
    for (auto _ : state) {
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
        sittings.push_back(MakeSitting(i, 20));
    }
    db.InsertAll(sittings);
    return file;
}

// Until the first rows show: the clear columns read, the first summaries opened.
void BM_OpenRecordsWindow(benchmark::State& state) {
    const QString file = Filled(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        lucen::app::RecordsWindow window(file, QStringLiteral("/nonexistent/date.db"));
        window.show();
        benchmark::DoNotOptimize(window.Model()->rowCount());
        state.counters["rows_shown"] = window.Model()->rowCount();
        state.PauseTiming();
        window.Model()->WaitUntilLoaded();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenRecordsWindow)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Until every summary is open and listed, on the usable cores (taskset decides how many).
void BM_OpenRecordsWindowWhole(benchmark::State& state) {
    const QString file = Filled(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        lucen::app::RecordsWindow window(file, QStringLiteral("/nonexistent/date.db"));
        window.show();
        window.Model()->WaitUntilLoaded();
        benchmark::DoNotOptimize(window.Model()->rowCount());
        state.counters["rows"] = window.Model()->rowCount();
    }
    state.counters["cores"] = records::UsableCores();
}
BENCHMARK(BM_OpenRecordsWindowWhole)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FilterByRespondent(benchmark::State& state) {
    const QString file = Filled(static_cast<int>(state.range(0)));
    lucen::app::RecordsWindow window(file, QStringLiteral("/nonexistent/date.db"));
    window.show();
    window.Model()->WaitUntilLoaded();
    auto* filter = window.findChild<QLineEdit*>(QStringLiteral("respondentFilter"));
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
