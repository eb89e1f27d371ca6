// Group testing past one server's connections: hundreds of seat processes against a server with
// max_connections = 100, the same through a pooler in transaction mode, and a primary whose
// standby takes over when it is killed. Each test starts its own servers.
//
// LUCEN_SCALE_SEATS sets the seat count of the first two tests (the build's default, 60, so that
// CI on two cores stays within its time; the capacity figures are measured at 300). The server's
// max_connections follows at a third of the seats, at most 100, so the seats always outnumber
// the connections three to one.
#include "pg_cluster.h"
#include "seat_plan.h"
#include "server_fixture.h"

#include <lucen/records/records_database.h>
#include <lucen/seat/pq_session.h>
#include <lucen/seat/server.h>
#include <lucen/seat/server_records.h>
#include <lucen/tools/commands.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

namespace lucen::testing {
namespace {

// The password the records' key is wrapped with at setup.
records::SecretBytes RecordsPassword() {
    return records::SecretBytes::FromBytes("scale records", 13);
}

const QString kFixture = QStringLiteral(LUCEN_SEAT_FIXTURES "/group-scale.yaml");
constexpr int kSittingsPerSeat = 5;

// The pause between a seat's sittings (LUCEN_SCALE_INTERVAL_MS, 4000 by default); 0 puts every
// seat's sittings on the server at once, for the throughput figure.
int IntervalMs() {
    const char* text = std::getenv("LUCEN_SCALE_INTERVAL_MS");
    return text != nullptr ? std::atoi(text) : 4000;
}

int SeatCount() {
    const char* text = std::getenv("LUCEN_SCALE_SEATS");
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : LUCEN_SCALE_SEATS_DEFAULT;
}

bool SkipWithout(bool pooler) {
    if (PgCluster::Available() && (!pooler || PgBouncer::Available())) {
        return false;
    }
    if (ServerRequired()) {
        ADD_FAILURE() << "PostgreSQL 15 or the connection pooler is not installed";
    }
    return true;
}

// The schema, the login roles seat1 and counsellor1, the fixture scale and the records key on a
// fresh server; `keys` receives the content's lucen.ini. Each sitting's arrival is stamped by the
// server (a column the seats do not name), so the test can tell how long each one took.
void PrepareServer(PgCluster& cluster, const QTemporaryDir& keys) {
    cluster.Psql(QStringLiteral("CREATE DATABASE lucen"));
    const auto admin = std::make_unique<seat::ServerConnection>(seat::ServerSettings::FromConnInfo(
        cluster.ConnInfo(QStringLiteral("lucen"), PgCluster::SuperUser())));
    admin->Open();
    QSqlDatabase db = admin->Connection();
    seat::server::Setup(db);
    cluster.Psql(QStringLiteral("CREATE ROLE seat1 LOGIN IN ROLE lucen_seat; "
                                "CREATE ROLE counsellor1 LOGIN IN ROLE lucen_counsellor; "
                                "ALTER TABLE lucen.sittings ADD COLUMN arrived timestamptz "
                                "NOT NULL DEFAULT clock_timestamp()"),
                 QStringLiteral("lucen"));
    std::ostringstream out;
    std::ostringstream err;
    const std::string fixture = kFixture.toStdString();
    const std::string ini = keys.filePath(QStringLiteral("lucen.ini")).toStdString();
    if (tools::RunCommand({"build", fixture, "-o", keys.path().toStdString()}, out, err) !=
            tools::kSuccess ||
        tools::RunCommand({"publish", fixture, "--server",
                           cluster.ConnInfo(QStringLiteral("lucen")).toStdString(), "--keys", ini},
                          out, err) != tools::kSuccess) {
        throw std::runtime_error("the fixture scale was not published: " + err.str());
    }
    seat::EnsureServerKey(db, RecordsPassword());
}

// One seat process writing what it prints to files, so that hundreds of them need no pipes.
class SeatProcess {
public:
    SeatProcess(const QString& server, const QString& keys, const QString& seat, int plan,
                const QDir& dir, int sittings, int intervalMs)
        : m_seat(seat), m_out(dir.filePath(seat + QStringLiteral(".out"))) {
        m_process.setStandardOutputFile(m_out);
        m_process.setStandardErrorFile(dir.filePath(seat + QStringLiteral(".err")));
        m_process.setProgram(QStringLiteral(LUCEN_SEAT_DRIVER));
        m_process.setArguments(
            {QStringLiteral("--server"),         server,
             QStringLiteral("--seat"),           seat,
             QStringLiteral("--plan"),           QString::number(plan),
             QStringLiteral("--sittings"),       QString::number(sittings),
             QStringLiteral("--interval"),       QString::number(intervalMs),
             QStringLiteral("--scale"),          kScale,
             QStringLiteral("--spool"),          dir.filePath(seat + QStringLiteral(".spool")),
             QStringLiteral("--content"),        dir.filePath(seat + QStringLiteral(".db")),
             QStringLiteral("--keys"),           keys,
             QStringLiteral("--first-retry"),    QStringLiteral("100"),
             QStringLiteral("--longest-retry"),  QStringLiteral("2000"),
             QStringLiteral("--start-attempts"), QStringLiteral("600"),
             QStringLiteral("--timeout"),        QStringLiteral("150")});
        m_process.start();
    }
    ~SeatProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // The exit code, or -1 when it did not end in time or crashed.
    int Finish(int ms) {
        if (!m_process.waitForFinished(std::max(ms, 1)) ||
            m_process.exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        return m_process.exitCode();
    }
    QStringList Lines(const QString& start) const {
        QFile f(m_out);
        QStringList lines;
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : f.readAll().split('\n')) {
                if (line.startsWith(start.toUtf8())) {
                    lines << QString::fromUtf8(line);
                }
            }
        }
        return lines;
    }
    QStringList Recorded() const {
        QStringList ids;
        for (const QString& line : Lines(QStringLiteral("sitting "))) {
            ids << line.section(u' ', 1, 1);
        }
        return ids;
    }
    QString Errors() const {
        QFile f(QString(m_out).replace(QLatin1String(".out"), QLatin1String(".err")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    const QString& Seat() const { return m_seat; }

private:
    QString m_seat;
    QString m_out;
    QProcess m_process;
};

// The most client backends of seat1 seen at once while it runs.
class BackendWatch {
public:
    explicit BackendWatch(const QString& superuserConnInfo)
        : m_thread([this, superuserConnInfo] {
              seat::PqSession session(seat::ServerSettings::FromConnInfo(superuserConnInfo));
              while (!m_stop) {
                  try {
                      const int n = static_cast<int>(
                          session
                              .Exec(
                                  QStringLiteral("SELECT count(*) FROM pg_catalog.pg_stat_activity "
                                                 "WHERE usename = 'seat1'"))
                              .Int(0, 0));
                      m_peak = std::max(m_peak.load(), n);
                  } catch (const std::exception&) {
                      // The server went (the failover test): the peak so far stands.
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          }) {}
    ~BackendWatch() { Stop(); }
    int Stop() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_peak;
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_peak{0};
    std::thread m_thread;
};

struct SeatRun {
    std::map<QString, int> plans;
    QStringList recorded;
    int failedSeats = 0;
    qint64 elapsedMs = 0;
};

// Starts `seats` seat processes on `server` (the seats' connection string), waits for all of
// them, and checks each ended well.
SeatRun RunSeats(const QString& server, const QString& keys, int seats, int sittings,
                 int intervalMs, const QDir& dir, int deadlineMs,
                 const std::function<void(int)>& whileRunning = {}) {
    SeatRun run;
    QElapsedTimer timer;
    timer.start();
    std::vector<std::unique_ptr<SeatProcess>> processes;
    for (int i = 0; i < seats; ++i) {
        const QString seat = QStringLiteral("room%1-pc%2").arg(i / 30 + 1).arg(i % 30 + 1);
        run.plans[seat] = i % 7;
        processes.push_back(
            std::make_unique<SeatProcess>(server, keys, seat, i % 7, dir, sittings, intervalMs));
    }
    if (whileRunning) {
        whileRunning(seats);
    }
    for (auto& p : processes) {
        const int code = p->Finish(deadlineMs - static_cast<int>(timer.elapsed()));
        if (code != 0) {
            ++run.failedSeats;
            if (run.failedSeats <= 5) {
                ADD_FAILURE() << p->Seat().toStdString() << " ended with " << code << ": "
                              << p->Errors().toStdString();
            }
        }
        run.recorded << p->Recorded();
    }
    run.elapsedMs = timer.elapsed();
    return run;
}

// Every sitting recorded is on the server once, as its seat's plan says, and none else.
void ExpectEveryPlannedSittingOnce(PgCluster& server, const SeatRun& run, int expected) {
    EXPECT_EQ(run.failedSeats, 0);
    EXPECT_EQ(run.recorded.size(), expected);
    const std::map<QString, records::Sitting> onServer = ServerSittings(server, RecordsPassword());
    EXPECT_EQ(onServer.size(), static_cast<std::size_t>(expected));
    std::set<QString> respondents;
    for (const QString& id : run.recorded) {
        const auto found = onServer.find(id);
        ASSERT_NE(found, onServer.end()) << "missing " << id.toStdString();
        ExpectPlanned(found->second, run.plans);
        respondents.insert(found->second.respondent);
    }
    EXPECT_EQ(respondents.size(), static_cast<std::size_t>(expected));
}

struct Latency {
    double medianS = 0;
    double p99S = 0;
    double maxS = 0;
    double perSecond = 0;  // sittings from the first finish to the last arrival
};

// From a sitting's finish on the seat to its arrival on the server.
Latency DeliveryLatency(PgCluster& server) {
    const QStringList parts =
        server
            .Psql(QStringLiteral(
                      "SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY d), "
                      "percentile_cont(0.99) WITHIN GROUP (ORDER BY d), max(d), count(*) / "
                      "greatest(extract(epoch FROM max(arrived) - min(finished)), 0.001) FROM "
                      "(SELECT extract(epoch FROM arrived - finished_utc::timestamptz) AS d, "
                      "arrived, finished_utc::timestamptz AS finished FROM lucen.sittings) AS l"),
                  QStringLiteral("lucen"))
            .trimmed()
            .split(u'|');
    if (parts.size() != 4) {
        ADD_FAILURE() << "no latency: " << parts.join(u'|').toStdString();
        return {};
    }
    return {parts[0].toDouble(), parts[1].toDouble(), parts[2].toDouble(), parts[3].toDouble()};
}

void Report(const char* what, int seats, const SeatRun& run, const Latency& l, int peak) {
    std::cout << what << ": " << seats << " seats, " << run.recorded.size() << " sittings in "
              << run.elapsedMs << " ms; delivery median " << l.medianS << " s, 99th percentile "
              << l.p99S << " s, longest " << l.maxS << " s; " << l.perSecond
              << " sittings per second; at most " << peak << " seat backends at once" << std::endl;
}

// A sitting waits at most this long from its finish until the server has it, its seat's wait for
// a connection included: room for back-offs under a full server on a loaded machine, and
// shorter than a seat's life (five sittings 4 s apart), so a seat that waits for another to
// exit fails.
constexpr double kLongestDeliveryS = 10;

TEST(SeatScale, SeatsOutnumberingTheServersConnectionsThreeToOneEachDeliverEverySitting) {
    if (SkipWithout(false)) {
        GTEST_SKIP() << "PostgreSQL 15 is not installed";
    }
    const int seats = SeatCount();
    const int connections = std::min(100, std::max(10, seats / 3));
    PgCluster server(PgCluster::Options{false, connections, {}});
    QTemporaryDir keys;
    PrepareServer(server, keys);
    QTemporaryDir dir;
    BackendWatch watch(server.ConnInfo(QStringLiteral("lucen")));
    const SeatRun run = RunSeats(server.ConnInfo(QStringLiteral("lucen"), QStringLiteral("seat1")),
                                 keys.filePath(QStringLiteral("lucen.ini")), seats,
                                 kSittingsPerSeat, IntervalMs(), dir.path(), 240000);
    const int peak = watch.Stop();
    ExpectEveryPlannedSittingOnce(server, run, seats * kSittingsPerSeat);
    const Latency latency = DeliveryLatency(server);
    Report("direct", seats, run, latency, peak);
    EXPECT_LE(latency.maxS, kLongestDeliveryS);
}

// Six counsellor stations read the records again and again while the seats deliver; the reads
// that failed, with their reasons.
class Stations {
public:
    Stations(const QString& connInfo, int stations) {
        for (int i = 0; i < stations; ++i) {
            m_threads.emplace_back([this, connInfo] { Read(connInfo); });
        }
    }
    ~Stations() { Stop(); }
    void Stop() {
        m_stop = true;
        for (std::thread& t : m_threads) {
            if (t.joinable()) {
                t.join();
            }
        }
    }
    int Reads() const { return m_reads; }
    QStringList Failures() const {
        std::lock_guard lock(m_mutex);
        return m_failures;
    }

private:
    void Read(const QString& connInfo) {
        // Each read as a station makes it: open the records, list a page, count, close.
        for (int n = 0; !m_stop || n < 100; ++n) {
            try {
                records::RecordsDatabase db(
                    seat::ServerRecords(seat::ServerSettings::FromConnInfo(connInfo), QString()));
                db.Open(false);
                const records::SecretBytes password = RecordsPassword();
                db.Unlock(&password);
                int total = 0;
                db.Page({}, {}, 0, 20, false, &total);
                if (db.Count({}) < 0 || total < 0) {
                    throw std::runtime_error("a negative count");
                }
                ++m_reads;
            } catch (const std::exception& e) {
                std::lock_guard lock(m_mutex);
                m_failures << QString::fromUtf8(e.what());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_reads{0};
    mutable std::mutex m_mutex;
    QStringList m_failures;
    std::vector<std::thread> m_threads;
};

TEST(SeatScale, ThroughAPoolerInTransactionModeSeatsAndStationsLeaveNoErrorOnTheServer) {
    if (SkipWithout(true)) {
        GTEST_SKIP() << "PostgreSQL 15 or the connection pooler is not installed";
    }
    const int seats = SeatCount();
    PgCluster server;
    QTemporaryDir keys;
    PrepareServer(server, keys);
    PgBouncer pooler(server,
                     PgBouncer::Options{QStringLiteral("transaction"),
                                        20,
                                        2000,
                                        {QStringLiteral("seat1"), QStringLiteral("counsellor1")}});
    QTemporaryDir dir;
    const qint64 mark = server.LogSize();
    BackendWatch watch(server.ConnInfo(QStringLiteral("lucen")));
    std::unique_ptr<Stations> stations;
    const SeatRun run = RunSeats(
        pooler.ConnInfo(QStringLiteral("lucen"), QStringLiteral("seat1")),
        keys.filePath(QStringLiteral("lucen.ini")), seats, kSittingsPerSeat, IntervalMs(),
        dir.path(), 240000, [&](int) {
            stations = std::make_unique<Stations>(
                pooler.ConnInfo(QStringLiteral("lucen"), QStringLiteral("counsellor1")), 6);
        });
    stations->Stop();
    const int peak = watch.Stop();
    ExpectEveryPlannedSittingOnce(server, run, seats * kSittingsPerSeat);
    const Latency latency = DeliveryLatency(server);
    Report("pooled", seats, run, latency, peak);
    EXPECT_LE(latency.maxS, kLongestDeliveryS);
    const QStringList failures = stations->Failures();
    std::cout << "6 counsellor stations: " << stations->Reads() << " reads, " << failures.size()
              << " failed" << std::endl;
    EXPECT_GE(stations->Reads(), 600);
    EXPECT_EQ(failures.size(), 0) << failures.mid(0, 5).join(u'\n').toStdString();
    const QStringList errors = server.LogErrors(mark);
    EXPECT_EQ(errors.size(), 0) << errors.mid(0, 10).join(u'\n').toStdString();
}

TEST(SeatScale, WhenThePrimaryIsKilledMidLoadThePromotedStandbyGetsEverySittingOnce) {
    if (SkipWithout(false)) {
        GTEST_SKIP() << "PostgreSQL 15 is not installed";
    }
    constexpr int kSeats = 40;
    constexpr int kSittings = 10;
    PgCluster primary;
    QTemporaryDir keys;
    PrepareServer(primary, keys);
    auto standby = PgCluster::StandbyOf(primary);
    // A commit waits until the standby has it: what a seat was told is delivered survives the
    // primary.
    primary.Psql(QStringLiteral("ALTER SYSTEM SET synchronous_standby_names = '*'"));
    primary.Psql(QStringLiteral("SELECT pg_reload_conf()"));
    QTemporaryDir dir;
    int beforeKill = 0;
    const SeatRun run = RunSeats(
        FailoverConnInfo(primary, *standby, QStringLiteral("lucen"), QStringLiteral("seat1")),
        keys.filePath(QStringLiteral("lucen.ini")), kSeats, kSittings, 500, dir.path(), 240000,
        [&](int) {
            // Kill it once some sittings are in and most are still to come; the seats go on
            // testing for a few seconds with no server that takes writes.
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < 120000) {
                beforeKill = primary
                                 .Psql(QStringLiteral("SELECT count(*) FROM lucen.sittings"),
                                       QStringLiteral("lucen"))
                                 .trimmed()
                                 .toInt();
                if (beforeKill >= 3 * kSeats) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            primary.Kill();
            std::this_thread::sleep_for(std::chrono::seconds(3));
            standby->Promote();
        });
    EXPECT_GE(beforeKill, 3 * kSeats);
    EXPECT_LT(beforeKill, kSeats * kSittings / 2);
    EXPECT_FALSE(standby->InRecovery());
    ExpectEveryPlannedSittingOnce(*standby, run, kSeats * kSittings);
    const Latency latency = DeliveryLatency(*standby);
    Report("failover", kSeats, run, latency, 0);
    // Sittings taken while no server took writes waited in the spools and went to the new one.
    EXPECT_GE(latency.maxS, 2.0);
}

}  // namespace
}  // namespace lucen::testing
