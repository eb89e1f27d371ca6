// The people view (档案) over 1k, 10k and 100k sittings of a tenth as many people, and one
// person's page with 50 sittings and 5 trend charts; each beside a floor: the same lines in a
// bare QListWidget, the same charts in bare chart views.
#include <lucen/app/people_window.h>
#include <lucen/app/records_window.h>
#include <lucen/records/people.h>
#include <lucen/records/records_database.h>
#include <lucen/records/sitting_model.h>
#include <lucen/records/usable_cores.h>

#include "window_bench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QLineSeries>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextStream>
#include <QVBoxLayout>

namespace {

namespace records = lucen::records;

QString BenchFolder() {
    return window_bench::BenchFolder(QStringLiteral("people-bench-data"));
}

// The sample's test database, whose band limits the charts draw.
QString SampleContent() {
    return QDir(QStringLiteral(LUCEN_SAMPLE_DIR)).filePath(QStringLiteral("date.db"));
}

// Five scales of the sample that have bands.
std::vector<qint64> SampleScales() {
    std::vector<qint64> ids;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("s"));
        db.setDatabaseName(SampleContent());
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT DISTINCT lbid FROM 结果 ORDER BY lbid LIMIT 5"));
        while (q.next()) {
            ids.push_back(q.value(0).toLongLong());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("s"));
    return ids;
}

// Sitting n of person n % people: a PHQ-9-sized sitting, a month after the person's last.
records::Sitting MakeSitting(int n, int people, const std::vector<qint64>& scales) {
    records::Sitting s;
    s.id = records::NewSittingId();
    const int person = n % people;
    const int round = n / people;
    s.finishedUtc =
        QDateTime(QDate(2020, 1, 1), QTime(8, 0), Qt::UTC).addDays(round * 30).addSecs(person);
    s.startedUtc = s.finishedUtc.addSecs(-600);
    s.seat = QStringLiteral("机房-%1").arg(n % 40);
    s.scaleId = scales[static_cast<std::size_t>(round) % scales.size()];
    s.scaleName = QStringLiteral("量表%1").arg(s.scaleId);
    s.person.number = QStringLiteral("S%1").arg(2020000 + person);
    s.person.name = QStringLiteral("学生%1").arg(person);
    s.person.sex = person % 2 == 0 ? QStringLiteral("男") : QStringLiteral("女");
    s.person.birthDate = QDate(2004, 1, 1).addDays(person % 1000);
    s.person.group = QStringLiteral("学院%1/2020级/%2班").arg(person % 12).arg(person % 30);
    s.respondent = records::PersonShown(s.person);
    int sum = 0;
    for (int i = 1; i <= 9; ++i) {
        const int value = (i + n) % 4;
        sum += value;
        s.answers.push_back({i, 1000 + i, QStringLiteral("第%1题：做事时提不起劲或没有兴趣").arg(i),
                             QStringLiteral("有几天"), value});
    }
    s.score = sum;
    s.scoreText = QString::number(sum);
    s.bandText = QStringLiteral("轻度");
    s.hasAlert = n % 50 == 0;
    return s;
}

// A records file of count sittings of count / 10 people, made once and reused.
QString Filled(int count) {
    const QString file = QDir(BenchFolder()).filePath(QStringLiteral("people-%1.db").arg(count));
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
    const std::vector<qint64> scales = SampleScales();
    std::vector<records::Sitting> sittings;
    for (int i = 0; i < count; ++i) {
        sittings.push_back(MakeSitting(i, count / 10, scales));
    }
    db.InsertAll(sittings);
    return file;
}

// From an open records window (its own opening done, every summary listed) to the people view
// shown with the first person's page, as the 档案 button opens it: grouped from the open list
// entries, which carry the person.
void BM_OpenPeopleView(benchmark::State& state) {
    const QString file = Filled(static_cast<int>(state.range(0)));
    lucen::app::RecordsWindow window(file, SampleContent());
    window.show();
    window.Model()->WaitUntilLoaded();
    long grown = 0;
    for (auto _ : state) {
        const long before = window_bench::ResidentKiB();
        lucen::app::PeopleWindow* people = window.OpenPeople();
        benchmark::DoNotOptimize(people->List()->count());
        state.PauseTiming();
        state.counters["people"] = static_cast<double>(people->People().size());
        grown = std::max(grown, window_bench::ResidentKiB() - before);
        delete people;
        state.ResumeTiming();
    }
    state.counters["rss_grown_MiB"] = static_cast<double>(grown) / 1024.0;
    state.counters["cores"] = records::UsableCores();
}
BENCHMARK(BM_OpenPeopleView)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same view made from every whole sitting, read and opened again (answers and all): what the
// view cost before the list entries carried the person, and what entries written before still
// cost.
void BM_OpenPeopleViewWhole(benchmark::State& state) {
    const QString file = Filled(static_cast<int>(state.range(0)));
    lucen::app::RecordsWindow window(file, SampleContent());
    window.show();
    window.Model()->WaitUntilLoaded();
    long grown = 0;
    for (auto _ : state) {
        const long before = window_bench::ResidentKiB();
        auto* people =
            new lucen::app::PeopleWindow(window.Model()->AllFiltered(), SampleContent(), &window);
        people->show();
        benchmark::DoNotOptimize(people->List()->count());
        state.PauseTiming();
        grown = std::max(grown, window_bench::ResidentKiB() - before);
        delete people;
        state.ResumeTiming();
    }
    state.counters["rss_grown_MiB"] = static_cast<double>(grown) / 1024.0;
}
BENCHMARK(BM_OpenPeopleViewWhole)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor of the list: as many lines, of the same length, in a bare QListWidget shown.
void BM_PeopleListFloor(benchmark::State& state) {
    const int people = static_cast<int>(state.range(0)) / 10;
    for (auto _ : state) {
        QListWidget list;
        for (int i = 0; i < people; ++i) {
            list.addItem(QStringLiteral("学生%1（S%2）　学院%3/2020级/%4班　10 次")
                             .arg(i)
                             .arg(2020000 + i)
                             .arg(i % 12)
                             .arg(i % 30));
        }
        list.setCurrentRow(0);
        list.show();
        benchmark::DoNotOptimize(list.count());
    }
}
BENCHMARK(BM_PeopleListFloor)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Grouping alone, over sittings in memory.
void BM_PeopleOf(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<qint64> scales = SampleScales();
    std::vector<records::Sitting> sittings;
    for (int i = 0; i < count; ++i) {
        sittings.push_back(MakeSitting(i, count / 10, scales));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(records::PeopleOf(sittings).size());
    }
}
BENCHMARK(BM_PeopleOf)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One person with 50 sittings, ten of each of five scales: five charts over their bands.
std::vector<records::Sitting> FiftySittings() {
    const std::vector<qint64> scales = SampleScales();
    std::vector<records::Sitting> sittings;
    for (int i = 0; i < 50; ++i) {
        sittings.push_back(MakeSitting(i, 1, scales));
    }
    return sittings;
}

// Showing the page of a person with 50 sittings and 5 charts in a people view of two people
// (the other page shown between iterations).
void BM_PersonPage(benchmark::State& state) {
    std::vector<records::Sitting> sittings = FiftySittings();
    records::Sitting other = MakeSitting(7, 1, SampleScales());
    other.person.number = QStringLiteral("S9");
    sittings.push_back(other);
    lucen::app::PeopleWindow window(sittings, SampleContent());
    window.show();
    int fifty = -1;
    for (std::size_t i = 0; i < window.People().size(); ++i) {
        if (window.People()[i].sittings.size() == 50) {
            fifty = static_cast<int>(i);
        }
    }
    for (auto _ : state) {
        window.ShowPerson(fifty);
        QApplication::processEvents();  // laid out and painted
        state.PauseTiming();
        window.ShowPerson(1 - fifty);
        QApplication::processEvents();
        state.ResumeTiming();
    }
    window.ShowPerson(fifty);
    state.counters["charts"] =
        static_cast<double>(window.findChildren<QChartView*>(QStringLiteral("trendChart")).size());
}
BENCHMARK(BM_PersonPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of the page: five bare chart views of ten points each, made, shown and painted.
void BM_PersonPageFloor(benchmark::State& state) {
    for (auto _ : state) {
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        for (int c = 0; c < 5; ++c) {
            auto* chart = new QChart;
            auto* line = new QLineSeries;
            for (int i = 0; i < 10; ++i) {
                line->append(i, (i * 7 + c) % 27);
            }
            chart->addSeries(line);
            chart->createDefaultAxes();
            auto* view = new QChartView(chart);
            view->setMinimumHeight(260);
            layout->addWidget(view);
        }
        page.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(layout->count());
    }
}
BENCHMARK(BM_PersonPageFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return window_bench::RunWithWindows(argc, argv);
}
