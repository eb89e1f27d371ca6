// The group-testing server: publishing a large catalogue, and a seat delivering sittings, on a
// throw-away local server (started with fsync off, so delivery figures leave out the disk).

#include <benchmark/benchmark.h>

#include "generated_content.h"
#include "pg_cluster.h"

#include <lucen/seat/server.h>
#include <lucen/store/schema.h>

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

namespace {

using namespace lucen;

struct Server {
    // Comes before the connections so that it is running when they open and outlives them when the
    // members are destroyed in reverse order.
    testing::PgCluster cluster;
    std::unique_ptr<seat::ServerConnection> admin;
    std::unique_ptr<seat::ServerConnection> seat;
    QTemporaryDir dir;
    QString content;

    // The order matters: the database exists before anyone connects to it, Setup runs before seat1
    // joins lucen_seat, and seat1 exists before its connection is opened.
    Server() {
        cluster.Psql(QStringLiteral("CREATE DATABASE lucen"));
        admin = Connect(testing::PgCluster::SuperUser());
        QSqlDatabase db = admin->Connection();
        seat::server::Setup(db);
        cluster.Psql(QStringLiteral("CREATE ROLE seat1 LOGIN IN ROLE lucen_seat"),
                     QStringLiteral("lucen"));
        seat = Connect(QStringLiteral("seat1"));
        content = WriteContent(10000, 100000);
    }
    std::unique_ptr<seat::ServerConnection> Connect(const QString& user) {
        auto c = std::make_unique<seat::ServerConnection>(
            seat::ServerSettings::FromConnInfo(cluster.ConnInfo(QStringLiteral("lucen"), user)));
        c->Open();
        return c;
    }
    QString WriteContent(int entries, int items) {
        const QString path = dir.filePath(QStringLiteral("date.db"));
        bench::WriteGeneratedContent(path, entries, items);
        return path;
    }
};

// Built on the first call and shared by both benchmarks. Each calls it ahead of its timed loop, so
// starting the server and generating the content are not measured.
Server& TheServer() {
    static Server server;
    return server;
}

void BM_Publish10kEntries100kItems(benchmark::State& state) {
    Server& server = TheServer();
    for (auto _ : state) {
        QSqlDatabase db = server.admin->Connection();
        // After the first iteration the server already holds this same content, so the average
        // includes repeated publishes.
        benchmark::DoNotOptimize(seat::server::Publish(server.content, db));
    }
}
BENCHMARK(BM_Publish10kEntries100kItems)->Unit(benchmark::kMillisecond)->Iterations(3);

// What a seat's start copies: the whole published content into a new local file.
void BM_Fetch10kEntries100kItems(benchmark::State& state) {
    Server& server = TheServer();
    {
        // Publishes untimed, so that there is content to fetch even when a filter runs this
        // benchmark alone.
        QSqlDatabase db = server.admin->Connection();
        seat::server::Publish(server.content, db);
    }
    int round = 0;
    for (auto _ : state) {
        // Counts up, so each fetch writes to a new path: copy-1.db, copy-2.db, copy-3.db.
        const QString copy = server.dir.filePath(QStringLiteral("copy-%1.db").arg(++round));
        QSqlDatabase db = server.seat->Connection();
        benchmark::DoNotOptimize(seat::server::Fetch(db, copy));
        // Deleting the copy is left out of the time, and no more than one copy is on disk at once.
        state.PauseTiming();
        QFile::remove(copy);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Fetch10kEntries100kItems)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Created before any benchmark runs, because Qt loads its SQL drivers as plugins and expects
    // an application object for that.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
