// The group-testing server: publishing a large catalogue, and a seat delivering sittings, on a
// throw-away local server (started with fsync off, so delivery figures leave out the disk).

#include <benchmark/benchmark.h>

#include "pg_cluster.h"

#include <lucen/store/schema.h>
#include <lucen/store/server.h>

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

void Check(QSqlQuery& q) {
    if (!q.exec()) {
        throw std::runtime_error(q.lastError().text().toStdString());
    }
}

struct Server {
    testing::PgCluster cluster;
    std::unique_ptr<store::ServerConnection> admin;
    std::unique_ptr<store::ServerConnection> seat;
    QTemporaryDir dir;
    QString content;

    Server() {
        cluster.Psql(QStringLiteral("CREATE DATABASE lucen"));
        admin = Connect(testing::PgCluster::SuperUser());
        QSqlDatabase db = admin->Connection();
        store::server::Setup(db);
        cluster.Psql(QStringLiteral("CREATE ROLE seat1 LOGIN IN ROLE lucen_seat"),
                     QStringLiteral("lucen"));
        seat = Connect(QStringLiteral("seat1"));
        content = WriteContent(10000, 100000);
    }
    std::unique_ptr<store::ServerConnection> Connect(const QString& user) {
        auto c = std::make_unique<store::ServerConnection>(
            store::ServerSettings::FromConnInfo(cluster.ConnInfo(QStringLiteral("lucen"), user)));
        c->Open();
        return c;
    }
    // Entries and items with texts about as long as enciphered ones.
    QString WriteContent(int entries, int items) {
        const QString path = dir.filePath(QStringLiteral("date.db"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "bench-src");
            db.setDatabaseName(path);
            if (!db.open()) {
                throw std::runtime_error("cannot write the content");
            }
            store::schema::CreateTables(db);
            db.transaction();
            QSqlQuery q(db);
            q.prepare(
                QStringLiteral("INSERT INTO 量表 (id, Parent, Name, 目录, 分值范围, 结果, "
                               "参数) VALUES (?, ?, ?, ?, ?, ?, 1)"));
            const QString cipherText(120, u'Q');
            for (int id = 1; id <= entries + items; ++id) {
                const bool entry = id <= entries;
                q.addBindValue(id);
                q.addBindValue(entry ? (id - 1) / 10 : 1 + (id - entries - 1) / 10);
                q.addBindValue(entry ? QStringLiteral("量表 %1").arg(id) : cipherText);
                q.addBindValue(entry ? 1 : 0);
                q.addBindValue(cipherText.left(40));
                q.addBindValue(cipherText);
                Check(q);
            }
            q.prepare(QStringLiteral("INSERT INTO 结果 (lbid, 分值范围, 结果) VALUES (?, ?, ?)"));
            for (int id = 1; id <= entries; ++id) {
                q.addBindValue(id);
                q.addBindValue(cipherText.left(40));
                q.addBindValue(cipherText);
                Check(q);
            }
            if (!db.commit()) {
                throw std::runtime_error("cannot write the content");
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench-src"));
        return path;
    }
};

Server& TheServer() {
    static Server server;
    return server;
}

void BM_Publish10kEntries100kItems(benchmark::State& state) {
    Server& server = TheServer();
    for (auto _ : state) {
        QSqlDatabase db = server.admin->Connection();
        benchmark::DoNotOptimize(store::server::Publish(server.content, db));
    }
}
BENCHMARK(BM_Publish10kEntries100kItems)->Unit(benchmark::kMillisecond)->Iterations(3);

// What a seat's start copies: the whole published content into a new local file.
void BM_Fetch10kEntries100kItems(benchmark::State& state) {
    Server& server = TheServer();
    {
        QSqlDatabase db = server.admin->Connection();
        store::server::Publish(server.content, db);
    }
    int round = 0;
    for (auto _ : state) {
        const QString copy = server.dir.filePath(QStringLiteral("copy-%1.db").arg(++round));
        QSqlDatabase db = server.seat->Connection();
        benchmark::DoNotOptimize(store::server::Fetch(db, copy));
        state.PauseTiming();
        QFile::remove(copy);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Fetch10kEntries100kItems)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
