// A seat's start against the same start from a local date.db: whole processes of
// lucen-bench-startup, one pinned core, interleaved in a fresh random order each round, on a
// generated catalogue published to a throw-away local server. Medians. A seat starts warm (its
// kept copy is the published version), first after a publish that changed one scale (the kept
// copy fetches that scale's parts), or with no kept copy (the content copied whole).
//
//   lucen-bench-seat-start [--items=N] [--rounds=R] [--cpu=C]     defaults 100000, 11, 2

#include <lucen/seat/server.h>
#include <lucen/seat/server_records.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>
#include <stdexcept>
#include <vector>

#include "pg_cluster.h"

namespace {

using namespace lucen;

// The value of the first argument that matches --name=; an option given with nothing after the
// equals sign yields an empty string, not the fallback.
QString Option(const QStringList& args, const QString& name, const QString& fallback) {
    for (const QString& a : args) {
        if (a.startsWith(QStringLiteral("--") + name + u'=')) {
            // The 3 covers the two dashes and the equals sign: for --items=500 the name has 5
            // characters, so the value starts at 8.
            return a.mid(name.size() + 3);
        }
    }
    return fallback;
}

// CLOCK_MONOTONIC counts from one origin for the whole machine, so a time read here can be
// subtracted from one that a child process printed.
std::int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Runs the program; returns the monotonic time of its first paint when it printed one, else 0.
std::int64_t Run(const QString& program, const QStringList& args, const QString& folder) {
    QProcess p;
    p.setWorkingDirectory(folder);
    // Errors go straight to this program's stderr, while stdout stays captured for the search
    // below.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    // Waits up to ten minutes. A program that could not be started also makes waitForFinished
    // return false, so a missing binary ends here too, and the exception stops the whole
    // benchmark.
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        throw std::runtime_error(qPrintable(program + u' ' + args.join(u' ') + " failed"));
    }
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (line.startsWith("first-paint-ns ")) {
            // The prefix with its space is 15 characters long; the rest of the line is the number.
            return line.mid(15).toLongLong();
        }
    }
    // Enough for runs whose result is dropped, such as the catalogue writer. The timed runs
    // subtract their spawn time from the result, so they depend on the line being printed.
    return 0;
}

// Changes one scale's remarks in the local date.db; the local start reads the same file.
void ChangeOneScale(const QString& file, int round) {
    {
        // The inner block destroys the handle and the query before removeDatabase is called below;
        // Qt warns about a connection still in use otherwise.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "change");
        db.setDatabaseName(file);
        QSqlQuery q(db);
        // Picks the 501st catalogue row by id, so the file needs at least that many: with fewer,
        // the subquery is NULL and the update succeeds without touching a row. The round number in
        // the text makes the value differ from the previous round's, which gives each publish
        // something to find.
        if (!db.open() ||
            !q.exec(QStringLiteral("UPDATE \"量表\" SET \"备注\" = 'round %1' WHERE id = (SELECT "
                                   "id FROM \"量表\" WHERE \"目录\" = 1 ORDER BY id LIMIT 1 "
                                   "OFFSET 500)")
                        .arg(round))) {
            throw std::runtime_error("cannot change a scale: " +
                                     q.lastError().text().toStdString());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("change"));
}

// Takes a copy, so sorting leaves the caller's order alone. There must be at least one value. 11
// values give v[5]; the four values 1, 2, 4, 9 give (2 + 4) / 2 = 3.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int items = Option(args, QStringLiteral("items"), QStringLiteral("100000")).toInt();
    const int rounds = Option(args, QStringLiteral("rounds"), QStringLiteral("11")).toInt();
    const QString cpu = Option(args, QStringLiteral("cpu"), QStringLiteral("2"));
    const QString bench = QCoreApplication::applicationDirPath();
    try {
        QTemporaryDir work;
        const QString local = QDir(work.path()).filePath(QStringLiteral("local"));
        const QString seat = QDir(work.path()).filePath(QStringLiteral("seat"));
        QDir().mkpath(seat);
        // Has to come first: the copied lucen.ini, both publishes and the local starts all read
        // what this run leaves in the local folder.
        Run(bench + QStringLiteral("/lucen-bench-flow"),
            {QStringLiteral("--write-catalogue=") + local,
             QStringLiteral("--items=") + QString::number(items)},
            work.path());
        // The seat has the content keys and nothing else.
        QFile::copy(QDir(local).filePath(QStringLiteral("lucen.ini")),
                    QDir(seat).filePath(QStringLiteral("lucen.ini")));

        // Declared ahead of the connections, so that they are destroyed before the server is.
        testing::PgCluster cluster;
        cluster.Psql(QStringLiteral("CREATE DATABASE lucen"));
        {
            seat::ServerConnection admin(seat::ServerSettings::FromConnInfo(
                cluster.ConnInfo(QStringLiteral("lucen"), testing::PgCluster::SuperUser())));
            admin.Open();
            QSqlDatabase db = admin.Connection();
            seat::server::Setup(db);
            seat::EnsureServerKey(db, lucen::records::SecretBytes::FromBytes("bench records", 13));
            const auto counts = seat::server::Publish(QDir(local).filePath("date.db"), db);
            std::printf("published %d entries and items\n", counts.catalogueRows);
        }
        // Role lucen_seat must exist before a member can join it, hence after Setup.
        cluster.Psql(QStringLiteral("CREATE ROLE seat1 LOGIN IN ROLE lucen_seat"),
                     QStringLiteral("lucen"));
        const QString connInfo = cluster.ConnInfo(QStringLiteral("lucen"), QStringLiteral("seat1"));

        // Kept open across the rounds for the publishes of case 2; the seat processes log in as
        // seat1 instead.
        seat::ServerConnection publisher(seat::ServerSettings::FromConnInfo(
            cluster.ConnInfo(QStringLiteral("lucen"), testing::PgCluster::SuperUser())));
        publisher.Open();
        // Child processes inherit both variables. They are set after the catalogue writer has run,
        // so they reach only the start runs.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("LUCEN_PRINT_FIRST_PAINT", "1");
        const QString startup = bench + QStringLiteral("/lucen-bench-startup");
        // One list per case of the loop below: 0 local, 1 seatMs, 2 coldMs, 3 wholeMs. Note that
        // coldMs holds the first starts after a publish, while starts without a kept copy go to
        // wholeMs.
        std::vector<double> localMs;
        std::vector<double> seatMs;
        std::vector<double> coldMs;
        std::vector<double> wholeMs;
        // To the first paint: what a person at the seat waits for.
        std::vector<double> paint[4];
        const QString cache = QDir(seat).filePath(QStringLiteral("seat-content.db"));
        std::mt19937 random(std::random_device{}());
        for (int r = 0; r < rounds; ++r) {
            std::vector<int> order{0, 1, 2, 3};
            std::shuffle(order.begin(), order.end(), random);
            for (int which : order) {
                QElapsedTimer timer;
                timer.start();
                if (which == 0) {
                    const std::int64_t spawned = MonotonicNs();
                    const std::int64_t painted =
                        Run(QStringLiteral("taskset"), {QStringLiteral("-c"), cpu, startup}, local);
                    // Covers the process until it has exited, so it is longer than the first-paint
                    // figure, which stops at the time the child reported. Both are nanoseconds
                    // divided by 1e6: 420,000,000 ns is 420 ms.
                    localMs.push_back(timer.nsecsElapsed() / 1e6);
                    paint[0].push_back((painted - spawned) / 1e6);
                } else {
                    if (which == 2) {
                        // The timed start must find a copy of the earlier version to bring up to
                        // date, so one is made before the publish. It can also be absent in the
                        // first round, when no seat has started yet.
                        if (!QFile::exists(cache)) {
                            // Not timed: the kept copy made again after a round without it.
                            Run(QStringLiteral("taskset"),
                                {QStringLiteral("-c"), cpu, startup, QStringLiteral("--server"),
                                 connInfo},
                                seat);
                        }
                        // Not timed: the publish that changes one scale.
                        ChangeOneScale(QDir(local).filePath("date.db"), r);
                        QSqlDatabase db = publisher.Connection();
                        seat::server::Publish(QDir(local).filePath("date.db"), db);
                    } else if (which == 3) {
                        // The copy and its stamp go together; either may not exist yet, and remove
                        // then just returns false.
                        QFile::remove(cache);
                        QFile::remove(cache + QStringLiteral(".stamp"));
                    }
                    // Drops the preparation above from the measurement; the timer had been running
                    // since the case began.
                    timer.restart();
                    const std::int64_t spawned = MonotonicNs();
                    const std::int64_t painted = Run(
                        QStringLiteral("taskset"),
                        {QStringLiteral("-c"), cpu, startup, QStringLiteral("--server"), connInfo},
                        seat);
                    paint[which].push_back((painted - spawned) / 1e6);
                    (which == 1   ? seatMs
                     : which == 2 ? coldMs
                                  : wholeMs)
                        .push_back(timer.nsecsElapsed() / 1e6);
                }
            }
        }
        // Needs at least one round, since Median reads an element of each list.
        const double l = Median(localMs);
        const double s = Median(seatMs);
        const double c = Median(coldMs);
        const double w = Median(wholeMs);
        // Ratios are against the local median: 400 ms local and 500 ms warm print 1.25. The goal
        // is only printed; missing it does not change the exit status.
        std::printf(
            "%d items, %d rounds, client on CPU %s: local start %.0f ms; seat start %.0f "
            "ms warm, ratio %.2f (goal <= 1.5); %.0f ms first after a one-scale publish, ratio "
            "%.2f (goal <= 1.5); %.0f ms with no kept copy, ratio %.2f\n",
            items, rounds, qPrintable(cpu), l, s, s / l, c, c / l, w, w / l);
        const double p0 = Median(paint[0]);
        std::printf(
            "to the first paint: local %.0f ms; warm %.0f ms, ratio %.2f; first after a one-scale "
            "publish %.0f ms, ratio %.2f; no kept copy %.0f ms, ratio %.2f\n",
            p0, Median(paint[1]), Median(paint[1]) / p0, Median(paint[2]), Median(paint[2]) / p0,
            Median(paint[3]), Median(paint[3]) / p0);
    } catch (const std::exception& e) {
        // By now the objects of the try block are destroyed, connections before the server and the
        // work folder last.
        std::fprintf(stderr, "lucen-bench-seat-start: %s\n", e.what());
        return 1;
    }
    return 0;
}
