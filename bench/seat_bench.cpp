// Seats delivering sittings to a throw-away local PostgreSQL 15 that runs as a real one does
// (fsync on), through seat::Seat: sealed, spooled (fsynced), delivered by the seat's worker.

#include <benchmark/benchmark.h>

#include "generated_content.h"
#include "pg_cluster.h"

#include <lucen/seat/seat.h>
#include <lucen/seat/server.h>
#include <lucen/seat/server_records.h>
#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>
#include <lucen/tools/commands.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <barrier>
#include <chrono>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace lucen;

constexpr int kSeats = 200;
constexpr int kSittingsPerSeat = 25;

struct Server {
    testing::PgCluster cluster{
        {.durable = true, .maxConnections = 2 * kSeats + 20, .settings = {}}};
    QTemporaryDir dir;
    QString keys;

    Server() {
        cluster.Psql(QStringLiteral("CREATE DATABASE lucen"));
        {
            seat::ServerConnection admin(Settings(testing::PgCluster::SuperUser()));
            admin.Open();
            QSqlDatabase db = admin.Connection();
            seat::server::Setup(db);
            seat::EnsureServerKey(db, records::SecretBytes::FromBytes("bench records", 13));
        }
        cluster.Psql(QStringLiteral("CREATE ROLE seat1 LOGIN IN ROLE lucen_seat"),
                     QStringLiteral("lucen"));
        std::ostringstream out;
        std::ostringstream err;
        const std::string fixture = LUCEN_SEAT_FIXTURES "/group-scale.yaml";
        keys = dir.filePath(QStringLiteral("lucen.ini"));
        if (tools::RunCommand({"build", fixture, "-o", dir.path().toStdString()}, out, err) != 0 ||
            tools::RunCommand({"publish", fixture, "--server",
                               cluster.ConnInfo(QStringLiteral("lucen")).toStdString(), "--keys",
                               keys.toStdString()},
                              out, err) != 0) {
            throw std::runtime_error("cannot publish the scale: " + err.str());
        }
    }
    seat::ServerSettings Settings(const QString& user) const {
        return seat::ServerSettings::FromConnInfo(cluster.ConnInfo(QStringLiteral("lucen"), user));
    }
    seat::Seat::Options SeatOptions(const QString& spool) const {
        seat::Seat::Options o;
        o.server = Settings(QStringLiteral("seat1"));
        o.spoolFile = spool;
        o.firstRetry = std::chrono::milliseconds(100);
        o.longestRetry = std::chrono::milliseconds(1000);
        return o;
    }
};

Server& TheServer() {
    static Server server;
    return server;
}

// A sitting of a 20-question scale, about the size of the common screening scales.
records::Sitting Sample(int seat) {
    records::Sitting s;
    s.startedUtc = QDateTime::currentDateTimeUtc();
    s.finishedUtc = s.startedUtc;
    s.seat = QStringLiteral("room%1-pc%2").arg(seat / 40 + 1).arg(seat % 40 + 1);
    s.scaleId = 7;
    s.scaleName = QStringLiteral("团体测试量表");
    s.fingerprint = QString(64, u'f');
    s.respondent = QStringLiteral("受测者 %1").arg(seat);
    for (int p = 1; p <= 20; ++p) {
        s.answers.push_back({p, 100 + p,
                             QStringLiteral("第 %1 题：最近两周里，你是否常有这种感受？").arg(p),
                             QStringLiteral("有时"), p % 3});
    }
    s.score = 20;
    s.scoreText = QStringLiteral("20");
    s.bandText = QStringLiteral("中");
    return s;
}

// Seal, spool and deliver one sitting, until the server committed it.
void BM_OneSittingDelivered(benchmark::State& state) {
    Server& server = TheServer();
    QTemporaryDir dir;
    seat::Seat seat(server.SeatOptions(dir.filePath(QStringLiteral("seat.spool"))));
    seat.Start(dir.filePath(QStringLiteral("content.db")));
    const records::Sitting sample = Sample(0);
    for (auto _ : state) {
        records::Sitting s = sample;
        s.id = records::NewSittingId();
        seat.Sink().Record(s);
        if (!seat.WaitDelivered(std::chrono::seconds(30))) {
            state.SkipWithError("not delivered");
            return;
        }
    }
}
BENCHMARK(BM_OneSittingDelivered)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

// Only the seat's side: seal and spool (fsynced), the worker delivering meanwhile.
void BM_OneSittingSpooled(benchmark::State& state) {
    Server& server = TheServer();
    QTemporaryDir dir;
    seat::Seat seat(server.SeatOptions(dir.filePath(QStringLiteral("seat.spool"))));
    seat.Start(dir.filePath(QStringLiteral("content.db")));
    const records::Sitting sample = Sample(0);
    for (auto _ : state) {
        records::Sitting s = sample;
        s.id = records::NewSittingId();
        seat.Sink().Record(s);
    }
    // After the timed loop: the seat goes only once its worker has caught up.
    seat.WaitDelivered(std::chrono::seconds(60));
}
BENCHMARK(BM_OneSittingSpooled)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

// Only the server's side: sealed sittings delivered by one connection in transactions of
// range(0), the size the seat's worker uses when its spool has filled.
void BM_ServerTakesBatch(benchmark::State& state) {
    Server& server = TheServer();
    seat::ServerConnection connection(server.Settings(QStringLiteral("seat1")));
    connection.Open();
    QSqlDatabase db = connection.Connection();
    records::Sitting sample = Sample(0);
    const records::PublicKey key = seat::LoadServerPublicKey(db);
    std::vector<records::SealedSitting> batch;
    for (auto _ : state) {
        state.PauseTiming();
        batch.clear();
        for (int64_t i = 0; i < state.range(0); ++i) {
            sample.id = records::NewSittingId();
            batch.push_back(records::SealSitting(key, sample));
        }
        state.ResumeTiming();
        seat::DeliverSittings(db, batch);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ServerTakesBatch)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// 200 seats, each in its own thread with its own spool and connection, finishing 25 sittings
// each at once (5,000): from the moment all have started until the last is on the server.
void BM_TwoHundredSeatsDeliver5000(benchmark::State& state) {
    Server& server = TheServer();
    for (auto _ : state) {
        QTemporaryDir dir;
        std::barrier ready(kSeats + 1);
        std::barrier go(kSeats + 1);
        std::atomic<int> failures{0};
        std::vector<std::thread> seats;
        for (int i = 0; i < kSeats; ++i) {
            seats.emplace_back([&, i] {
                seat::Seat seat(
                    server.SeatOptions(dir.filePath(QStringLiteral("seat%1.spool").arg(i))));
                bool started = true;
                try {
                    seat.Start(dir.filePath(QStringLiteral("seat%1.db").arg(i)));
                } catch (const std::exception&) {
                    started = false;
                    ++failures;
                }
                ready.arrive_and_wait();
                go.arrive_and_wait();
                if (!started) {
                    return;
                }
                records::Sitting s = Sample(i);
                for (int j = 0; j < kSittingsPerSeat; ++j) {
                    s.id = records::NewSittingId();
                    seat.Sink().Record(s);
                }
                if (!seat.WaitDelivered(std::chrono::seconds(300))) {
                    ++failures;
                }
            });
        }
        ready.arrive_and_wait();
        const auto start = std::chrono::steady_clock::now();
        go.arrive_and_wait();
        for (std::thread& t : seats) {
            t.join();
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        if (failures > 0) {
            state.SkipWithError("a seat did not start or deliver");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kSeats * kSittingsPerSeat);
}
BENCHMARK(BM_TwoHundredSeatsDeliver5000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// A date.db of 10,000 entries and 100,000 items with texts about as long as enciphered ones,
// published to the server: the same content for the seat's start and the local one.
struct LargeContent {
    QTemporaryDir dir;
    QString file;

    LargeContent() {
        file = dir.filePath(QStringLiteral("date.db"));
        bench::WriteGeneratedContent(file, 10000, 100000);
        Server& server = TheServer();
        seat::ServerConnection admin(server.Settings(testing::PgCluster::SuperUser()));
        admin.Open();
        QSqlDatabase db = admin.Connection();
        seat::server::Publish(file, db);
    }
};

LargeContent& TheLargeContent() {
    static LargeContent content;
    return content;
}

// What the window opens on a content file: the database and its four datasets.
void OpenContent(const QString& file, benchmark::State& state) {
    namespace schema = store::schema;
    store::Database database(file);
    store::Dataset catalogue(QStringLiteral("catalogue"), database, schema::kCatalogueTable,
                             store::RowSelection::CatalogueOnly);
    store::Dataset items(QStringLiteral("items"), database, schema::kCatalogueTable,
                         store::RowSelection::All);
    store::Dataset notes(QStringLiteral("notes"), database, schema::kNotesTable,
                         store::RowSelection::All);
    store::Dataset results(QStringLiteral("results"), database, schema::kResultTable,
                           store::RowSelection::All);
    database.Open();
    for (store::Dataset* d : {&catalogue, &items, &notes, &results}) {
        d->Open();
    }
    if (catalogue.RecordCount() != 10000 || items.RecordCount() != 110000) {
        state.SkipWithError("the content did not open whole");
    }
}

// A start without a window from the local file: open the database and the four datasets.
void BM_StartLocal(benchmark::State& state) {
    const LargeContent& content = TheLargeContent();
    for (auto _ : state) {
        OpenContent(content.file, state);
    }
}
BENCHMARK(BM_StartLocal)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same start on a seat: Seat::Start (connect, read the key, copy the published content into
// a new file in one snapshot, start the worker), then the same opening. With a kept copy that is
// the published version (argument 1, a seat's usual start) the start checks the version and
// copies the kept file instead of every row.
void BM_StartFromServer(benchmark::State& state) {
    TheLargeContent();
    Server& server = TheServer();
    QTemporaryDir dir;
    seat::Seat::Options options = server.SeatOptions(dir.filePath(QStringLiteral("seat.spool")));
    if (state.range(0) == 1) {
        options.contentCache = dir.filePath(QStringLiteral("seat-content.db"));
        seat::Seat first(options);
        first.Start(dir.filePath(QStringLiteral("first.db")));
    }
    for (auto _ : state) {
        state.PauseTiming();
        const QString file = dir.filePath(QStringLiteral("content.db"));
        QFile::remove(file);
        state.ResumeTiming();
        seat::Seat seat(options);
        seat.Start(file);
        OpenContent(file, state);
    }
}
BENCHMARK(BM_StartFromServer)
    ->ArgName("kept")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
