/*
 * Runs seats against a real PostgreSQL server and proves that recorded sittings are sealed into a
 * local SQLite spool and reach the server's table once, through restarts, kills, damaged spools,
 * altered tables and changed keys. Tests that must kill a seat or run several at once start a
 * driver program as a child process and steer it through its input and printed lines; the others
 * create a seat in the test process and poll its delivery state. The published scale and the
 * records key are made once for the suite, while sittings are deleted before each test. Tests that
 * change the shared content, key or grants therefore put them back as part of the test.
 */
#include "seat_plan.h"
#include "server_fixture.h"

#include <lucen/records/error.h>
#include <lucen/records/key_table.h>
#include <lucen/records/seal.h>
#include <lucen/records/sitting_row.h>
#include <lucen/seat/seat.h>
#include <lucen/seat/server_records.h>
#include <lucen/store/error.h>
#include <lucen/tools/commands.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QUuid>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>

#include <unistd.h>

#include <map>
#include <set>
#include <sstream>

namespace lucen::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Also a search text: the content test replaces this name in the fixture's YAML to make a second
// scale, so it must match the file's own spelling.
const QString kScale = QStringLiteral("团体测试量表");
// The macro must expand to a string literal, because it is joined to the file name at compile
// time.
const QString kFixture = QStringLiteral(LUCEN_SEAT_FIXTURES "/group-scale.yaml");

// The fixture scale published to the suite's server, its key file, and the records key.
class SeatSuite : public ServerSuite {
protected:
    // Googletest runs this once before the suite's first test. The order matters: the scale is
    // built and published first, and the records key is made after that.
    static void SetUpTestSuite() {
        ServerSuite::SetUpTestSuite();
        // With no cluster there is nothing to publish to. s_keys then stays null, and KeysFile()
        // must not be called.
        if (!s_cluster) {
            return;
        }
        s_keys = std::make_unique<QTemporaryDir>();
        std::ostringstream out;
        std::ostringstream err;
        const std::string fixture = kFixture.toStdString();
        const std::string ini = s_keys->filePath(QStringLiteral("lucen.ini")).toStdString();
        // Publish is given a key file inside the directory that build wrote to, so build has to
        // come first. The || also skips publish when build has failed, and err then holds the
        // message of the step that went wrong.
        if (tools::RunCommand({"build", fixture, "-o", s_keys->path().toStdString()}, out, err) !=
                tools::kSuccess ||
            tools::RunCommand(
                {"publish", fixture, "--server",
                 s_cluster->ConnInfo(QStringLiteral("lucen")).toStdString(), "--keys", ini},
                out, err) != tools::kSuccess) {
            throw std::runtime_error("the fixture scale was not published: " + err.str());
        }
        // The key is made over a superuser connection, while the seats in these tests log in as
        // seat1.
        auto admin = ConnectAs(PgCluster::SuperUser());
        QSqlDatabase db = admin->Connection();
        // 14 is the length of the text without its terminating zero. ServerSittings() passes the
        // same 14 bytes to open the rows, so the two places must change together.
        seat::EnsureServerKey(db, records::SecretBytes::FromBytes("server records", 14));
    }

    // The base SetUp can skip or fail without leaving this function, so both are tested before the
    // cluster is touched.
    void SetUp() override {
        ServerSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The cluster must be running before the DELETE. Rows left by an earlier test would upset
        // the exact counts that the tests compare; content and key are left alone because the
        // whole suite shares them.
        Cluster().Start();
        Cluster().Psql(QStringLiteral("DELETE FROM lucen.sittings"), QStringLiteral("lucen"));
    }
    // Runs even when an ASSERT has left the test early, so a test that stopped the server does not
    // hand a stopped one to whatever comes next. The guard covers a suite that has no cluster.
    void TearDown() override {
        if (s_cluster) {
            Cluster().Start();
        }
    }

    static QString KeysFile() { return s_keys->filePath(QStringLiteral("lucen.ini")); }
    static QString SeatConnInfo() {
        return Cluster().ConnInfo(QStringLiteral("lucen"), QStringLiteral("seat1"));
    }

    // The caller chooses the spool path. Two seats given the same path one after the other stand
    // for one seat that was restarted, which is how the key and forgery tests use it.
    seat::Seat::Options SeatOptions(const QString& spool) const {
        seat::Seat::Options o;
        o.server = SettingsFor(QStringLiteral("seat1"));
        o.spoolFile = spool;
        // Short retry times let a seat notice a returned server quickly. Even with 400 ms between
        // attempts, a 10 s wait has room for about 25 of them.
        o.firstRetry = std::chrono::milliseconds(50);
        o.longestRetry = std::chrono::milliseconds(400);
        return o;
    }

    // Every sitting on the server, opened with the records' secret key by the counsellor.
    static std::map<QString, records::Sitting> ServerSittings() {
        // The qualified name is needed: inside the class, a plain ServerSittings would find this
        // member, which takes no arguments, and hide the free function.
        return lucen::testing::ServerSittings(
            Cluster(), records::SecretBytes::FromBytes("server records", 14));
    }

    // Builds a complete sitting under a new id, so two calls give two sittings even for the same
    // respondent. The score is set by hand and not worked out from the answer.
    static records::Sitting Sample(const QString& respondent) {
        records::Sitting s;
        s.id = records::NewSittingId();
        s.startedUtc = QDateTime::currentDateTimeUtc();
        // Both times are filled in because a sitting without a finishing time is refused when it
        // is recorded; one test clears this field to show that.
        s.finishedUtc = s.startedUtc;
        s.seat = QStringLiteral("room1-pc1");
        s.scaleId = 1;
        s.scaleName = kScale;
        s.respondent = respondent;
        s.answers.push_back({1, 2, QStringLiteral("第一题"), QStringLiteral("经常"), 2});
        s.score = 3;
        s.scoreText = QStringLiteral("3");
        return s;
    }

    // Counts rows in the table without opening them. Rows that cannot be unsealed are therefore
    // counted too, such as the forged one, and so would be a second row that a map keyed by id
    // hides.
    static int ServerCount() {
        return Cluster()
            .Psql(QStringLiteral("SELECT count(*) FROM lucen.sittings"), QStringLiteral("lucen"))
            .trimmed()
            .toInt();
    }

    // Googletest makes a new fixture object for each test, so every test gets its own directory.
    // The static key directory below is shared by the suite.
    QTemporaryDir m_dir;
    static inline std::unique_ptr<QTemporaryDir> s_keys;
};

// One seat process: its arguments, and every line it printed so far.
class Driver {
public:
    // Starts the child at once. Spool and content files are named after the seat inside dir, so a
    // second Driver with the same seat and directory opens the spool the first one left; the kill
    // tests restart a seat this way.
    Driver(const QString& server, const QString& keys, const QString& seat, int plan, int sittings,
           const QString& dir, const QStringList& extra = {})
        : m_seat(seat) {
        m_process.setProgram(QStringLiteral(LUCEN_SEAT_DRIVER));
        m_process.setArguments(QStringList{QStringLiteral("--server"),
                                           server,
                                           QStringLiteral("--seat"),
                                           seat,
                                           QStringLiteral("--plan"),
                                           QString::number(plan),
                                           QStringLiteral("--sittings"),
                                           QString::number(sittings),
                                           QStringLiteral("--scale"),
                                           kScale,
                                           QStringLiteral("--spool"),
                                           QDir(dir).filePath(seat + QStringLiteral(".spool")),
                                           QStringLiteral("--content"),
                                           QDir(dir).filePath(seat + QStringLiteral(".db")),
                                           QStringLiteral("--keys"),
                                           keys,
                                           QStringLiteral("--first-retry"),
                                           QStringLiteral("100"),
                                           QStringLiteral("--longest-retry"),
                                           QStringLiteral("1000"),
                                           QStringLiteral("--start-attempts"),
                                           QStringLiteral("100"),
                                           QStringLiteral("--timeout"),
                                           QStringLiteral("240")} +
                               extra);
        // start() does not wait for the child to be ready. Callers wait for its "started" line or
        // for its end.
        m_process.start();
    }
    // Reads what arrived without waiting.
    void Poll() {
        // Taking complete lines leaves a half-received one in the buffer for the next call. No
        // event loop runs here, so new output enters that buffer while one of QProcess's waitFor
        // calls is running; loops that wait for a line must make such a call.
        while (m_process.canReadLine()) {
            m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        }
    }
    // Matches the beginning of any line printed so far, not just the new ones, so the answer stays
    // true once it has been true.
    bool Has(const QString& start) {
        Poll();
        for (const QString& line : m_lines) {
            if (line.startsWith(start)) {
                return true;
            }
        }
        return false;
    }
    // Counts over the whole output since the start. To learn how many lines came in a period, take
    // the count before and after it and subtract.
    int Count(const QString& start) {
        Poll();
        int n = 0;
        for (const QString& line : m_lines) {
            n += line.startsWith(start) ? 1 : 0;
        }
        return n;
    }
    // Ids of the sittings it recorded.
    QStringList Recorded() {
        Poll();
        QStringList ids;
        for (const QString& line : m_lines) {
            // The id is the second word: "sitting abc 5" gives "abc". The space in the prefix
            // keeps out words that merely begin with "sitting".
            if (line.startsWith(QLatin1String("sitting "))) {
                ids << line.section(u' ', 1, 1);
            }
        }
        return ids;
    }
    // Waits for the end; the exit code, or -1 when it did not end or crashed.
    int Finish(int ms = 240000) {
        // A child ended by a signal gives -1 here just as a timeout does, so comparing the result
        // with 0 covers exit code, crash and hang together.
        if (!m_process.waitForFinished(ms) || m_process.exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        m_process.waitForReadyRead(0);
        // The last lines are moved into m_lines before returning, so Has() and Recorded() can be
        // asked after the child has gone.
        Poll();
        return m_process.exitCode();
    }
    // Reading empties the buffer: a second call returns just what was written to standard error
    // since the first.
    QString Errors() { return QString::fromUtf8(m_process.readAllStandardError()); }
    // Gives tests the child itself, to write "go" to it, to kill it, and to let its output arrive.
    QProcess& Process() { return m_process; }
    const QString& Seat() const { return m_seat; }

private:
    QString m_seat;
    QProcess m_process;
    QStringList m_lines;
};

// Waits until every driver printed a line starting with `start`, reading as it goes.
bool AllHave(std::vector<std::unique_ptr<Driver>>& drivers, const QString& start, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        bool all = true;
        for (auto& d : drivers) {
            // Each round waits up to 10 ms on every driver, even after one was found lacking the
            // line, so all pipes keep being emptied. With 40 drivers a round can take 400 ms, and
            // the time limit may be overrun by about that much.
            d->Process().waitForReadyRead(10);
            all = all && d->Has(start);
        }
        if (all) {
            return true;
        }
    }
    return false;
}

// Lets time pass while still collecting output. A plain sleep would leave the lines unread, and a
// Count() straight after it would miss sittings taken meanwhile. It can overrun by one round, at 5
// ms for each driver.
void Pause(int ms, std::vector<std::unique_ptr<Driver>>& drivers) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        for (auto& d : drivers) {
            d->Process().waitForReadyRead(5);
            d->Poll();
        }
    }
}

// Forty processes record 25 sittings each, 1000 in all, while the server is restarted once and
// later stopped. Afterwards the ids the drivers printed are compared with the rows on the server.
TEST_F(SeatSuite, FortySeatsThroughARestartAndAStopDeliverEverySittingOnce) {
    constexpr int kSeats = 40;
    constexpr int kSittings = 25;
    std::vector<std::unique_ptr<Driver>> drivers;
    std::map<QString, int> plans;
    for (int i = 0; i < kSeats; ++i) {
        // Ten seats to a room: i = 37 gives room4-pc8, with plan 37 % 7 = 2.
        const QString seat = QStringLiteral("room%1-pc%2").arg(i / 10 + 1).arg(i % 10 + 1);
        // Remembers which plan each seat was given, so that ExpectPlanned can judge a row by the
        // seat that recorded it.
        plans[seat] = i % 7;
        // About 17 s of tests, through which the server is restarted and stopped for 10 s.
        drivers.push_back(std::make_unique<Driver>(
            SeatConnInfo(), KeysFile(), seat, i % 7, kSittings, m_dir.path(),
            QStringList{QStringLiteral("--interval"), QStringLiteral("700")}));
    }
    // All seats must be up before the first fault, since a start needs the server. The long limit
    // allows for 40 processes starting together.
    ASSERT_TRUE(AllHave(drivers, QStringLiteral("started"), 120000));
    Pause(2000, drivers);
    // Noted here and judged further down, when the server is back and the drivers have ended, so
    // that a wrong count does not end the test halfway through the faults.
    const int beforeRestart = ServerCount();
    Cluster().Restart();
    Pause(2500, drivers);
    Cluster().Stop();
    int takenWhileStopped = 0;
    for (auto& d : drivers) {
        // Subtracts what was recorded before the pause; the loop after the pause adds the new
        // totals, which leaves the difference. With 200 lines before and 700 after, the sum is
        // -200 + 700 = 500.
        takenWhileStopped -= d->Count(QStringLiteral("sitting "));
    }
    Pause(10000, drivers);
    for (auto& d : drivers) {
        takenWhileStopped += d->Count(QStringLiteral("sitting "));
    }
    Cluster().Start();

    QStringList recorded;
    for (auto& d : drivers) {
        // Waiting for one driver does not hold up the others, which are processes of their own. An
        // exit code of 0 is expected although the server was away in the middle of the run.
        EXPECT_EQ(d->Finish(), 0) << d->Seat().toStdString() << ": " << d->Errors().toStdString();
        EXPECT_TRUE(d->Has(QStringLiteral("delivered")));
        recorded << d->Recorded();
    }
    // The faults came in the middle of the load: some sittings were on the server before the
    // restart, and seats went on testing while it was stopped.
    EXPECT_GT(beforeRestart, 0);
    // Fewer than 1000 rows before the restart shows that the load was still running when the fault
    // came.
    EXPECT_LT(beforeRestart, kSeats * kSittings);
    EXPECT_GT(takenWhileStopped, 0);

    // The map has one entry for each id, so a doubled row could hide in it. The row count below is
    // compared as well for that reason.
    const std::map<QString, records::Sitting> onServer = ServerSittings();
    EXPECT_EQ(ServerCount(), kSeats * kSittings);
    // The drivers' own lists must hold 1000 ids, or the loop below would pass while looking at too
    // few.
    ASSERT_EQ(recorded.size(), kSeats * kSittings);
    std::set<QString> respondents;
    for (const QString& id : recorded) {
        const auto found = onServer.find(id);
        ASSERT_NE(found, onServer.end()) << "missing " << id.toStdString();
        ExpectPlanned(found->second, plans);
        respondents.insert(found->second.respondent);
    }
    // Every seat's every sitting, each once.
    EXPECT_EQ(respondents.size(), std::size_t{kSeats * kSittings});
}

TEST_F(SeatSuite, ASeatKilledAfterSpoolingDeliversOnTheNextStart) {
    std::vector<std::unique_ptr<Driver>> first;
    // With --pause the driver prints "started" and then waits for "go", which leaves time to stop
    // the server before the first sitting is taken.
    first.push_back(std::make_unique<Driver>(SeatConnInfo(), KeysFile(),
                                             QStringLiteral("room9-pc9"), 2, 2, m_dir.path(),
                                             QStringList{QStringLiteral("--pause")}));
    ASSERT_TRUE(AllHave(first, QStringLiteral("started"), 60000));
    // The server goes away after the seat started; the tests are taken and spooled, and the seat
    // is killed before it could deliver them.
    Cluster().Stop();
    first[0]->Process().write("go\n");
    ASSERT_TRUE(AllHave(first, QStringLiteral("sitting "), 60000));
    // AllHave is satisfied by a single line. This loop waits for the second one, so the kill
    // cannot come between the two sittings.
    while (first[0]->Count(QStringLiteral("sitting ")) < 2) {
        ASSERT_TRUE(first[0]->Process().waitForReadyRead(60000));
    }
    // The ids are read before the kill, to be compared later with what a different process
    // delivers.
    const QStringList spooled = first[0]->Recorded();
    ::kill(static_cast<pid_t>(first[0]->Process().processId()), SIGKILL);
    // SIGKILL cannot be caught, so the seat has no chance to tidy up or send anything. CrashExit
    // confirms that the signal ended it and that it had not left by itself.
    first[0]->Process().waitForFinished(10000);
    EXPECT_EQ(first[0]->Process().exitStatus(), QProcess::CrashExit);
    Cluster().Start();
    // No row arrived from the first process, so whatever appears later must have come out of the
    // spool.
    EXPECT_EQ(ServerCount(), 0);

    // The same seat name and directory lead to the same spool, and a count of 0 records nothing
    // new. The two sittings that arrive are therefore the killed seat's.
    Driver again(SeatConnInfo(), KeysFile(), QStringLiteral("room9-pc9"), 2, 0, m_dir.path());
    ASSERT_EQ(again.Finish(), 0) << again.Errors().toStdString();
    const std::map<QString, records::Sitting> onServer = ServerSittings();
    ASSERT_EQ(onServer.size(), 2U);
    for (const QString& id : spooled) {
        ASSERT_TRUE(onServer.count(id)) << id.toStdString();
        ExpectPlanned(onServer.at(id), {{QStringLiteral("room9-pc9"), 2}});
    }
}

// Waits until the driver printed `n` lines starting with `start`.
bool WaitForLines(Driver& d, const QString& start, int n, int ms = 60000) {
    // n is a total since the child started, not a number of further lines: a caller that waited
    // for 2 and wants two more asks for 4. Lines already received count at once, without waiting.
    QElapsedTimer timer;
    timer.start();
    while (d.Count(start) < n) {
        if (timer.elapsed() > ms) {
            return false;
        }
        d.Process().waitForReadyRead(50);
    }
    return true;
}

// In each case two sittings are spooled, the spool is damaged, two more are recorded and the seat
// is killed. All four must then be delivered by a new process, so the remade spool has to hold the
// first two again as well.
TEST_F(SeatSuite, ASpoolLostUnderARunningSeatIsMadeAgainAndAKillLosesNothing) {
    using Damage = std::function<void(const QString& spool)>;
    // Each entry pairs a name for the failure trace with a way of damaging the file. The functions
    // return void because googletest's ASSERT macros require it.
    const std::vector<std::pair<const char*, Damage>> cases = {
        {"deleted with its log",
         [](const QString& spool) {
             // SQLite in write-ahead mode keeps its log and shared memory in these two files
             // beside the database. On POSIX systems an unlinked file stays usable through open
             // descriptors, so the seat's writes could go on without an error into files that no
             // longer have a name.
             for (const char* suffix : {"", "-wal", "-shm"}) {
                 ASSERT_EQ(::unlink(QFile::encodeName(spool + QLatin1String(suffix)).constData()),
                           0);
             }
         }},
        // Its log and shared memory stay behind, and must not be read as the new spool's.
        {"deleted alone",
         [](const QString& spool) {
             ASSERT_EQ(::unlink(QFile::encodeName(spool).constData()), 0);
             // Makes sure the log really is left behind; without it this case would be the same as
             // the one before.
             ASSERT_TRUE(QFileInfo::exists(spool + QStringLiteral("-wal")));
         }},
        {"emptied",
         [](const QString& spool) {
             // Truncating keeps the same file at the same path, so looking for a missing or
             // exchanged file would not be enough to notice this.
             ASSERT_EQ(::truncate(QFile::encodeName(spool).constData(), 0), 0);
         }},
        {"replaced by another file",
         [](const QString& spool) {
             // The replacement is written under another name and then renamed over the spool, so
             // the path changes in one step from the old file to the new. Its 8192 bytes of 'x'
             // lack the header of a SQLite database.
             QFile other(spool + QStringLiteral(".other"));
             ASSERT_TRUE(other.open(QIODevice::WriteOnly));
             other.write(QByteArray(8192, 'x'));
             other.close();
             ASSERT_TRUE(::rename(QFile::encodeName(other.fileName()).constData(),
                                  QFile::encodeName(spool).constData()) == 0);
         }},
    };
    for (const auto& [name, damage] : cases) {
        SCOPED_TRACE(name);
        // A directory for each case keeps one damaged spool away from the next.
        QTemporaryDir dir;
        const QString seatName = QStringLiteral("room7-pc7");
        const QString spool = dir.filePath(seatName + QStringLiteral(".spool"));
        Cluster().Start();
        // The fixture empties the table once for the test, not for each case, and four rows are
        // expected every time.
        Cluster().Psql(QStringLiteral("DELETE FROM lucen.sittings"), QStringLiteral("lucen"));
        // With --step the driver takes one sitting for each "go", so the damage can be placed
        // between the second and the third.
        Driver first(SeatConnInfo(), KeysFile(), seatName, 1, 4, dir.path(),
                     QStringList{QStringLiteral("--step")});
        ASSERT_TRUE(WaitForLines(first, QStringLiteral("started"), 1))
            << first.Errors().toStdString();
        // The server away: every sitting waits in the spool.
        Cluster().Stop();
        first.Process().write("go\ngo\n");
        ASSERT_TRUE(WaitForLines(first, QStringLiteral("sitting "), 2));
        // Two undelivered sittings are in the spool now, and the server holds neither, so losing
        // them here would be final.
        damage(spool);
        first.Process().write("go\ngo\n");
        ASSERT_TRUE(WaitForLines(first, QStringLiteral("sitting "), 4));
        // The line must carry the spool's full path after the message, so that whoever reads it
        // knows which file was remade.
        EXPECT_TRUE(first.Has(QStringLiteral("spool-replaced The seat's spool ") + spool));
        // Read before the kill, and compared with the server's rows at the end.
        const QStringList taken = first.Recorded();
        // Made again as the first one was: readable by its owner only.
        EXPECT_EQ(QFileInfo(spool).permissions() &
                      (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions());
        ::kill(static_cast<pid_t>(first.Process().processId()), SIGKILL);
        first.Process().waitForFinished(10000);
        ASSERT_EQ(first.Process().exitStatus(), QProcess::CrashExit);
        // The remade spool pins the key the seat started with again.
        {
            // The inner block ends the life of the database handle and the query before
            // removeDatabase() is called; Qt requires that no copy of a connection is in use when
            // it is removed. The other spool readers below have the same shape.
            QSqlDatabase made =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("remade"));
            made.setDatabaseName(spool);
            ASSERT_TRUE(made.open());
            QSqlQuery pinned(made);
            ASSERT_TRUE(pinned.exec(QStringLiteral("SELECT count(*) FROM pinned_key")));
            ASSERT_TRUE(pinned.next());
            EXPECT_EQ(pinned.value(0).toInt(), 1);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("remade"));

        Cluster().Start();
        Driver again(SeatConnInfo(), KeysFile(), seatName, 1, 0, dir.path());
        ASSERT_EQ(again.Finish(), 0) << again.Errors().toStdString();
        const std::map<QString, records::Sitting> onServer = ServerSittings();
        // The map shows four different ids that can be opened, and the row count shows there is no
        // fifth row beside them.
        EXPECT_EQ(onServer.size(), 4U);
        EXPECT_EQ(ServerCount(), 4);
        for (const QString& id : taken) {
            ASSERT_TRUE(onServer.count(id)) << "lost " << id.toStdString();
            ExpectPlanned(onServer.at(id), {{seatName, 1}});
        }
    }
}

// Waits until the seat's state satisfies `done`.
template <typename Done>
bool WaitForState(seat::Seat& seat, Done done, int ms = 10000) {
    // Polls every 20 ms and asks before the first sleep, so a state already reached costs nothing.
    // The sleep runs no Qt events: delivery has to make progress without this thread's event loop.
    QElapsedTimer timer;
    timer.start();
    while (!done(seat.State())) {
        if (timer.elapsed() > ms) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

// The tables are changed after the seat has started, so the fault meets a running delivery and not
// the checks made at a start.
TEST_F(SeatSuite, TablesChangedByHandKeepTheSittingsAndSaySoWithoutTheSql) {
    struct Case {
        const char* name;
        QString change;
        QString restore;  // empty: server-setup puts it right
    };
    const std::vector<Case> cases = {
        {"a renamed table", QStringLiteral("ALTER TABLE lucen.sittings RENAME TO sittings_old"),
         QStringLiteral("ALTER TABLE lucen.sittings_old RENAME TO sittings")},
        {"a dropped column", QStringLiteral("ALTER TABLE lucen.sittings DROP COLUMN fingerprint"),
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // A new seat and spool for each case, so the pending count of 1 belongs to this case
        // alone.
        seat::Seat seat(SeatOptions(dir.filePath(QStringLiteral("seat.spool"))));
        seat.Start(dir.filePath(QStringLiteral("content.db")));
        Cluster().Psql(c.change, QStringLiteral("lucen"));
        seat.Sink().Record(Sample(QString()));
        EXPECT_TRUE(WaitForState(seat, [](const seat::DeliveryState& s) {
            return s.alarm == seat::DeliveryAlarm::ServerTablesDiffer;
        }));
        const seat::DeliveryState refused = seat.State();
        // The whole message is compared, not a part of it, so a database error or a statement
        // added to it would fail the test.
        EXPECT_EQ(refused.lastError.toStdString(), "the server's tables do not match this version");
        // The refused sitting is still counted as waiting: it was kept and not given up.
        EXPECT_EQ(refused.pending, 1);
        if (c.restore.isEmpty()) {
            auto admin = ConnectAs(PgCluster::SuperUser());
            QSqlDatabase db = admin->Connection();
            // Running the setup again over the existing tables has to add the dropped column, as
            // the seat must be able to deliver afterwards.
            seat::server::Setup(db);
        } else {
            Cluster().Psql(c.restore, QStringLiteral("lucen"));
        }
        // Nothing new is recorded after the repair, so the seat's own retries have to find that
        // the tables match again.
        EXPECT_TRUE(seat.WaitDelivered(std::chrono::seconds(10)));
        EXPECT_EQ(seat.State().alarm, seat::DeliveryAlarm::None);
        EXPECT_EQ(ServerCount(), 1);
        // The next case expects a count of 1 again, so this row has to go.
        Cluster().Psql(QStringLiteral("DELETE FROM lucen.sittings"), QStringLiteral("lucen"));
    }
}

TEST_F(SeatSuite, ASeatDeliversNothingToAServerWhoseKeyIsNotTheOneItSealedTo) {
    QTemporaryDir dir;
    seat::Seat seat(SeatOptions(dir.filePath(QStringLiteral("seat.spool"))));
    seat.Start(dir.filePath(QStringLiteral("content.db")));
    // The key row lost and made again while the seat runs.
    Cluster().Psql(QStringLiteral("CREATE TABLE lucen.key_kept AS SELECT * FROM lucen.record_key; "
                                  "DELETE FROM lucen.record_key"),
                   QStringLiteral("lucen"));
    {
        auto admin = ConnectAs(PgCluster::SuperUser());
        QSqlDatabase db = admin->Connection();
        // A true result is expected because the key row was just deleted and a new key had to be
        // made. The passphrase is the old one, but the pair is new, as the alarm below shows.
        ASSERT_TRUE(
            seat::EnsureServerKey(db, records::SecretBytes::FromBytes("server records", 14)));
    }
    // Both sittings are recorded by a seat that started with the old key, while the server already
    // holds the new one.
    seat.Sink().Record(Sample(QString()));
    seat.Sink().Record(Sample(QString()));
    // The state is the last attempt's: one made before the second sitting counts one.
    EXPECT_TRUE(WaitForState(seat, [](const seat::DeliveryState& s) {
        return s.alarm == seat::DeliveryAlarm::ServerKeyChanged && s.pending == 2;
    }));
    EXPECT_EQ(seat.State().pending, 2);
    EXPECT_THAT(seat.State().lastError.toStdString(), HasSubstr("not the one this seat sealed"));
    // An alarm alone would not prove that nothing was sent; the empty table does.
    EXPECT_EQ(ServerCount(), 0);

    // The old key put back: what the seat kept goes, and opens with it.
    Cluster().Psql(QStringLiteral("DELETE FROM lucen.record_key; INSERT INTO lucen.record_key "
                                  "SELECT * FROM lucen.key_kept; DROP TABLE lucen.key_kept"),
                   QStringLiteral("lucen"));
    // The alarm does not end the retries: with the old key back, the seat delivers without a
    // restart or another recording.
    EXPECT_TRUE(seat.WaitDelivered(std::chrono::seconds(10)));
    EXPECT_EQ(seat.State().alarm, seat::DeliveryAlarm::None);
    // ServerSittings opens the rows with the secret key now in the table, so both being there
    // shows they were sealed to the restored key.
    EXPECT_EQ(ServerSittings().size(), 2U);
}

// What waits in a seat's spool says nothing of alerts in the clear: a sitting with a red alert
// and one without have the same clear columns and the same sizes there.
TEST_F(SeatSuite, TheSpoolHoldsNoAlertFlagInTheClear) {
    QTemporaryDir dir;
    const QString spool = dir.filePath(QStringLiteral("seat.spool"));
    seat::Seat seat(SeatOptions(spool));
    seat.Start(dir.filePath(QStringLiteral("content.db")));
    // A key the seat did not pin keeps both sittings in the spool.
    Cluster().Psql(QStringLiteral("CREATE TABLE lucen.key_kept AS SELECT * FROM lucen.record_key; "
                                  "DELETE FROM lucen.record_key"),
                   QStringLiteral("lucen"));
    {
        auto admin = ConnectAs(PgCluster::SuperUser());
        QSqlDatabase db = admin->Connection();
        ASSERT_TRUE(
            seat::EnsureServerKey(db, records::SecretBytes::FromBytes("server records", 14)));
    }
    // The two respondents are one character each, three bytes in UTF-8, so the alert is what could
    // make the sizes differ.
    records::Sitting alerted = Sample(QStringLiteral("甲"));
    alerted.alerts = {QStringLiteral("第一题：请关注")};
    alerted.alertLevels = {QStringLiteral("红")};
    alerted.hasAlert = true;
    seat.Sink().Record(alerted);
    seat.Sink().Record(Sample(QStringLiteral("乙")));
    EXPECT_TRUE(WaitForState(seat, [](const seat::DeliveryState& s) {
        return s.alarm == seat::DeliveryAlarm::ServerKeyChanged && s.pending == 2;
    }));
    {
        const QString name = QStringLiteral("spool-reader");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(spool);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            // Reads the spool while the seat still has it open, which SQLite allows. The clear
            // columns and the two sealed lengths are fetched in recording order.
            ASSERT_TRUE(q.exec(
                QStringLiteral("SELECT has_alert, seat, scale_id, payload_format, length(summary), "
                               "length(payload) FROM spool ORDER BY seq")));
            std::vector<QVariantList> rows;
            while (q.next()) {
                rows.push_back(
                    {q.value(0), q.value(1), q.value(2), q.value(3), q.value(4), q.value(5)});
            }
            ASSERT_EQ(rows.size(), 2u);
            // Compares all six values at once. The next line then shows that has_alert is 0 for
            // the alerted sitting as well, and not merely equal in both rows.
            EXPECT_EQ(rows[0], rows[1]);
            EXPECT_EQ(rows[0][0].toInt(), 0);
        }
        QSqlDatabase::removeDatabase(name);
    }
    Cluster().Psql(QStringLiteral("DELETE FROM lucen.record_key; INSERT INTO lucen.record_key "
                                  "SELECT * FROM lucen.key_kept; DROP TABLE lucen.key_kept"),
                   QStringLiteral("lucen"));
    // Both rows go once the kept key is back, so they were held by the key alone. This also leaves
    // the shared key as the suite made it.
    EXPECT_TRUE(seat.WaitDelivered(std::chrono::seconds(10)));
}

TEST_F(SeatSuite, TwoSeatsTakingOneScaleAtOnceEachRecordTheirOwnScore) {
    std::vector<std::unique_ptr<Driver>> drivers;
    // Plans 0 and 1 are used because Planned() gives them different scores for many of the same
    // sittings; equal scores could not show one seat's result turning up under the other's name.
    const std::map<QString, int> plans{{QStringLiteral("room1-pc1"), 0},
                                       {QStringLiteral("room1-pc2"), 1}};
    for (const auto& [seat, plan] : plans) {
        drivers.push_back(std::make_unique<Driver>(SeatConnInfo(), KeysFile(), seat, plan, 6,
                                                   m_dir.path(),
                                                   QStringList{QStringLiteral("--pause")}));
    }
    // Both seats are held until each has started, so that they take their sittings at the same
    // time and not one after the other.
    ASSERT_TRUE(AllHave(drivers, QStringLiteral("started"), 60000));
    for (auto& d : drivers) {
        d->Process().write("go\n");
    }
    for (auto& d : drivers) {
        ASSERT_EQ(d->Finish(), 0) << d->Errors().toStdString();
    }
    const std::map<QString, records::Sitting> onServer = ServerSittings();
    ASSERT_EQ(onServer.size(), 12U);
    int differing = 0;
    for (const auto& [id, s] : onServer) {
        ExpectPlanned(s, plans);
        // The text after the first slash of the respondent is used as the sitting's index j, for
        // which both plans are worked out again.
        const int j = s.respondent.section(u'/', 1).toInt();
        // An index is counted once for each seat that recorded it. With 12 rows for six indexes, a
        // total of 8 means that four of the six have different scores.
        differing += Planned(0, j).score != Planned(1, j).score ? 1 : 0;
    }
    // The plans give the two seats different scores for most of the same sittings.
    EXPECT_GE(differing, 8);
}

TEST_F(SeatSuite, StartingWhileTheServerIsDownFailsClearlyAndWorksOnceItIsBack) {
    seat::Seat::Options options = SeatOptions(m_dir.filePath(QStringLiteral("seat.spool")));
    // A text that is easy to search for, so the error message can be tested for leaking the
    // password.
    options.password = QStringLiteral("typed-at-a-prompt");
    seat::Seat seat(options);
    const QString content = m_dir.filePath(QStringLiteral("content.db"));
    Cluster().Stop();
    try {
        seat.Start(content);
        FAIL() << "started without a server";
    } catch (const store::StoreError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Cannot connect to the server seat1@"));
        EXPECT_THAT(e.what(), Not(HasSubstr("typed-at-a-prompt")));
    }
    // The failed start leaves no content file that could pass for a fetched one.
    EXPECT_FALSE(QFileInfo::exists(content));
    // Recording at a seat that did not start raises an error, so a sitting is not dropped
    // silently.
    EXPECT_THROW(seat.Sink().Record(Sample(QString())), records::RecordsError);

    Cluster().Start();
    // The same object is started again, so a failed start must leave it in a state from which
    // Start() can work.
    const seat::server::PublishCounts counts = seat.Start(content);
    EXPECT_GT(counts.catalogueRows, 0);
    EXPECT_TRUE(QFileInfo::exists(content));
    EXPECT_THAT(seat.ServerLabel().toStdString(), HasSubstr("seat1@"));
    seat.Sink().Record(Sample(QString()));
    EXPECT_TRUE(seat.WaitDelivered(std::chrono::seconds(30)));
    EXPECT_EQ(ServerCount(), 1);
}

// A seat keeps the records key it first sealed to: one put in its place on the server (by
// whoever could write the key row) stops the seat before any sitting is sealed to it.
TEST_F(SeatSuite, ASeatRefusesARecordsKeyThatChangedSinceItFirstStarted) {
    // All three seats in this test use this one spool, because the key first used is remembered
    // there. Their content files differ, so just the spool links them.
    const QString spool = m_dir.filePath(QStringLiteral("seat.spool"));
    {
        seat::Seat seat(SeatOptions(spool));
        seat.Start(m_dir.filePath(QStringLiteral("first.db")));
        seat.Sink().Record(Sample(QString()));
        ASSERT_TRUE(seat.WaitDelivered(std::chrono::seconds(30)));
    }
    // The key is kept as hex text so it can be written back later through the same bytea form.
    const QString original =
        Cluster().Psql(QStringLiteral("SELECT encode(public_key, 'hex') FROM lucen.record_key"),
                       QStringLiteral("lucen"));
    // A real key pair and not random bytes, so the refusal comes from the change of key and not
    // from a malformed one.
    const records::KeyPair theirs = records::GenerateKeyPair();
    Cluster().Psql(QStringLiteral("UPDATE lucen.record_key SET public_key = '\\x%1'::bytea")
                       .arg(QString::fromLatin1(
                           QByteArray(reinterpret_cast<const char*>(theirs.publicKey.data()),
                                      static_cast<qsizetype>(theirs.publicKey.size()))
                               .toHex())),
                   QStringLiteral("lucen"));
    {
        seat::Seat seat(SeatOptions(spool));
        try {
            seat.Start(m_dir.filePath(QStringLiteral("second.db")));
            ADD_FAILURE() << "started with a replaced key";
        } catch (const records::RecordsError& e) {
            EXPECT_THAT(e.what(), HasSubstr("records key of"));
            EXPECT_THAT(e.what(), HasSubstr("changed since this seat first used it"));
        }
        // The seat that refused the key also refuses to record, so no sitting can be sealed to the
        // replaced key.
        EXPECT_THROW(seat.Sink().Record(Sample(QString())), records::RecordsError);
    }
    EXPECT_EQ(ServerCount(), 1);
    // The key put back: the seat goes on.
    Cluster().Psql(QStringLiteral("UPDATE lucen.record_key SET public_key = '\\x%1'::bytea")
                       .arg(original.trimmed()),
                   QStringLiteral("lucen"));
    // The same spool accepts the original key again: the refusal did not overwrite what it
    // remembered.
    seat::Seat seat(SeatOptions(spool));
    seat.Start(m_dir.filePath(QStringLiteral("third.db")));
    seat.Sink().Record(Sample(QString()));
    EXPECT_TRUE(seat.WaitDelivered(std::chrono::seconds(30)));
    EXPECT_EQ(ServerCount(), 2);
}

// Someone who learned a sitting's id (it is on the printed report) and got a row under it onto
// the server first does not make the real sitting disappear: it stays in the spool, the seat
// says so, and the forged row is stamped with the login that sent it.
TEST_F(SeatSuite, AForgedRowUnderASittingsIdDoesNotSuppressTheSitting) {
    const QString spool = m_dir.filePath(QStringLiteral("seat.spool"));
    seat::Seat seat(SeatOptions(spool));
    seat.Start(m_dir.filePath(QStringLiteral("content.db")));
    // Delivery held up for a moment, as while the server is away.
    Cluster().Psql(QStringLiteral("REVOKE INSERT ON lucen.sittings FROM lucen_seat"),
                   QStringLiteral("lucen"));
    // With INSERT revoked from the seats' role, this sitting stays in the spool long enough for a
    // row to be placed under its id.
    records::Sitting real = Sample(QStringLiteral("真的"));
    real.hasAlert = true;
    real.alerts = {QStringLiteral("第9题：请关注自伤风险")};
    seat.Sink().Record(real);
    // This statement runs as the superuser, whom the revoked grant does not stop. The payload is a
    // single byte that cannot be opened, so the test counts rows and does not call
    // ServerSittings().
    Cluster().Psql(
        QStringLiteral("INSERT INTO lucen.sittings (id, started_utc, finished_utc, seat, scale_id, "
                       "scale_name, has_alert, fingerprint, payload_format, summary, payload) "
                       "VALUES ('%1', '2026-12-21T02:00:00.000Z', '2026-12-21T02:05:00.000Z', "
                       "'room1-pc1', 1, 'x', 0, '', 'sealed-json-2', '\\x01', '\\x02')")
            .arg(real.id),
        QStringLiteral("lucen"));
    Cluster().Psql(QStringLiteral("GRANT INSERT ON lucen.sittings TO lucen_seat"),
                   QStringLiteral("lucen"));
    seat.Sink().Record(Sample(QStringLiteral("另一个")));  // wakes the delivery
    // Succeeds although one sitting has not gone: a held sitting is counted under held and not
    // among those waiting, so it does not block the others.
    ASSERT_TRUE(seat.WaitDelivered(std::chrono::seconds(30)));
    const seat::DeliveryState state = seat.State();
    EXPECT_EQ(state.held, 1);
    EXPECT_THAT(state.lastError.toStdString(), HasSubstr("another row under their ids"));
    EXPECT_EQ(ServerCount(), 2);  // the forgery and the other sitting
    // The real sitting is still in the spool, sealed as it was.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        file.setDatabaseName(spool);
        ASSERT_TRUE(file.open());
        QSqlQuery q(file);
        ASSERT_TRUE(
            q.exec(QStringLiteral("SELECT count(*) FROM spool WHERE id = '%1'").arg(real.id)) &&
            q.next());
        EXPECT_EQ(q.value(0).toInt(), 1);
    }
    QSqlDatabase::removeDatabase(name);
    EXPECT_EQ(Cluster()
                  .Psql(QStringLiteral("SELECT inserted_by FROM lucen.sittings WHERE id = '%1'")
                            .arg(real.id),
                        QStringLiteral("lucen"))
                  .trimmed(),
              PgCluster::SuperUser());
    // A restarted seat keeps it back too, and does not send it again.
    seat::Seat again(SeatOptions(spool));
    again.Start(m_dir.filePath(QStringLiteral("again.db")));
    // Nothing is pending directly after the start, although the real row is still in the spool.
    // The held mark therefore has to be stored in the file and not just in the first seat's
    // memory.
    EXPECT_EQ(again.State().pending, 0);
}

// What reaches the spool and the server is padded: two sittings that differ only in the length of
// the name and of the band text have the same sizes there.
TEST_F(SeatSuite, SittingsDifferingInNameAndBandLengthHaveEqualSizesInTheSpoolAndOnTheServer) {
    const QString spool = m_dir.filePath(QStringLiteral("seat.spool"));
    seat::Seat seat(SeatOptions(spool));
    seat.Start(m_dir.filePath(QStringLiteral("content.db")));
    // Held back for a moment, so both are seen in the spool first.
    Cluster().Psql(QStringLiteral("REVOKE INSERT ON lucen.sittings FROM lucen_seat"),
                   QStringLiteral("lucen"));
    records::Sitting shortOne = Sample(QString());
    shortOne.bandText = QStringLiteral("正常");
    records::Sitting longOne = Sample(QStringLiteral("欧阳某某某某某某某某某某某某某某某某某某"));
    // The character U+91CD takes three bytes in UTF-8, and 45 x 3 = 135. The short sitting's band
    // text is two characters, or 6 bytes.
    longOne.bandText = QString(45, QChar(0x91CD));  // 135 bytes, as long as the longest band
    seat.Sink().Record(shortOne);
    seat.Sink().Record(longOne);
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        file.setDatabaseName(spool);
        ASSERT_TRUE(file.open());
        QSqlQuery q(file);
        // One distinct length means that both rows have the same size. The plain count shows that
        // two rows were compared, since a single row would give the same answer.
        ASSERT_TRUE(
            q.exec(QStringLiteral(
                "SELECT count(DISTINCT length(summary)), count(DISTINCT length(payload)), count(*) "
                "FROM spool")) &&
            q.next());
        EXPECT_EQ(q.value(0).toInt(), 1);
        EXPECT_EQ(q.value(1).toInt(), 1);
        EXPECT_EQ(q.value(2).toInt(), 2);
    }
    QSqlDatabase::removeDatabase(name);
    Cluster().Psql(QStringLiteral("GRANT INSERT ON lucen.sittings TO lucen_seat"),
                   QStringLiteral("lucen"));
    seat.Sink().Record(Sample(QStringLiteral("第三")));  // wakes the delivery
    ASSERT_TRUE(seat.WaitDelivered(std::chrono::seconds(30)));
    // The third sitting, recorded to wake the delivery, is included: one summary size, one payload
    // size, three rows.
    EXPECT_EQ(Cluster()
                  .Psql(QStringLiteral("SELECT count(DISTINCT octet_length(summary)) || ' ' || "
                                       "count(DISTINCT octet_length(payload)) || ' ' || count(*) "
                                       "FROM lucen.sittings"),
                        QStringLiteral("lucen"))
                  .trimmed(),
              QStringLiteral("1 1 3"));
}

// A sitting the server's checks would refuse is refused when it is spooled, with the reason,
// so that it cannot hold up the sittings spooled after it.
TEST_F(SeatSuite, ASittingTheServerWouldRefuseIsNotSpooledAndHoldsUpNothing) {
    seat::Seat seat(SeatOptions(m_dir.filePath(QStringLiteral("seat.spool"))));
    seat.Start(m_dir.filePath(QStringLiteral("content.db")));
    records::Sitting timeless = Sample(QStringLiteral("无时"));
    // A default QDateTime is null and so has no text form that could be stored as a time.
    timeless.finishedUtc = QDateTime();
    try {
        // The error comes out of Record() itself, so the caller learns of it at once and not from
        // a later delivery state.
        seat.Sink().Record(timeless);
        ADD_FAILURE() << "spooled";
    } catch (const records::RecordsError& e) {
        EXPECT_THAT(e.what(), HasSubstr("not stored times"));
    }
    seat.Sink().Record(Sample(QStringLiteral("有时")));
    EXPECT_TRUE(seat.WaitDelivered(std::chrono::seconds(30)));
    EXPECT_EQ(ServerCount(), 1);
}

TEST_F(SeatSuite, ASpoolThatCannotBeMadeStopsTheStartAndNamesTheFile) {
    // The parent folder does not exist, and SQLite creates a missing file but not a missing
    // folder.
    const QString spool = m_dir.filePath(QStringLiteral("no-such-folder/seat.spool"));
    seat::Seat seat(SeatOptions(spool));
    const QString content = m_dir.filePath(QStringLiteral("content.db"));
    try {
        seat.Start(content);
        FAIL() << "started without a spool";
    } catch (const records::RecordsError& e) {
        EXPECT_THAT(e.what(), HasSubstr(spool.toStdString()));
    }
    // A seat that cannot keep sittings must not look ready: no content file is left, and recording
    // is refused below.
    EXPECT_FALSE(QFileInfo::exists(content));
    EXPECT_THROW(seat.Sink().Record(Sample(QString())), records::RecordsError);
}

TEST_F(SeatSuite, WhileTheServerIsAwaySittingsWaitSealedAndGoWhenItReturns) {
    const QString spool = m_dir.filePath(QStringLiteral("seat.spool"));
    seat::Seat::Options options = SeatOptions(spool);
    options.password = QStringLiteral("typed-at-a-prompt");
    // Declared before the seat so that it outlives it: the lambda below holds a reference, and
    // states may still arrive while the seat is being destroyed.
    std::vector<seat::DeliveryState> seen;
    seat::Seat seat(options);
    // The seat is also the context object, so a signal emitted on another thread is queued for the
    // thread the seat belongs to. Queued states reach the vector when processEvents() runs near
    // the end.
    QObject::connect(&seat, &seat::Seat::DeliveryChanged, &seat,
                     [&seen](const seat::DeliveryState& s) { seen.push_back(s); });
    seat.Start(m_dir.filePath(QStringLiteral("content.db")));
    // Masks out the owner's bits and expects nothing to be left: neither the group nor others may
    // read or write the spool.
    EXPECT_EQ(QFileInfo(spool).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    Cluster().Stop();
    const QString respondent = QStringLiteral("受测者张三");
    records::Sitting a = Sample(respondent);
    a.person = {QStringLiteral("K2026101"),
                QStringLiteral("张三丰"),
                QStringLiteral("男"),
                QDate(2008, 11, 12),
                std::nullopt,
                QStringLiteral("实验中学/初二/五班")};
    // The school and class are searched for separately, and the birth date in two spellings, so
    // the personal data would be found even if it were stored in pieces or in another format.
    const QStringList personal{a.person.number,
                               a.person.name,
                               QStringLiteral("实验中学"),
                               QStringLiteral("初二/五班"),
                               QStringLiteral("2008-11-12"),
                               QStringLiteral("20081112")};
    seat.Sink().Record(a);
    seat.Sink().Record(a);  // the same sitting twice is kept once
    seat.Sink().Record(Sample(respondent));
    // Must time out, as the server is stopped. The 1.5 s give the first attempts time to fail, so
    // the state read next reports the server as unreachable.
    EXPECT_FALSE(seat.WaitDelivered(std::chrono::milliseconds(1500)));
    const seat::DeliveryState away = seat.State();
    EXPECT_FALSE(away.serverReachable);
    // Three calls but two ids: the repeated sitting adds nothing to the count.
    EXPECT_EQ(away.pending, 2);
    EXPECT_THAT(away.lastError.toStdString(), HasSubstr("seat1@"));
    EXPECT_THAT(away.lastError.toStdString(), Not(HasSubstr("typed-at-a-prompt")));

    // Sealed on the seat: neither the spool nor its log holds the respondent or an answer.
    for (const QString& file : {spool, spool + QStringLiteral("-wal")}) {
        QFile f(file);
        // The log file need not exist at this moment, so a file that cannot be opened is passed
        // over.
        if (!f.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray bytes = f.readAll();
        EXPECT_FALSE(bytes.contains(respondent.toUtf8())) << file.toStdString();
        EXPECT_FALSE(bytes.contains(QStringLiteral("经常").toUtf8())) << file.toStdString();
        for (const QString& text : personal) {
            EXPECT_FALSE(bytes.contains(text.toUtf8()))
                << file.toStdString() << " " << text.toStdString();
        }
    }

    Cluster().Start();
    ASSERT_TRUE(seat.WaitDelivered(std::chrono::seconds(30)));
    const seat::DeliveryState back = seat.State();
    EXPECT_TRUE(back.serverReachable);
    // The connection error is cleared once delivery works again, so an old message does not stay
    // on display.
    EXPECT_TRUE(back.lastError.isEmpty());
    EXPECT_EQ(ServerCount(), 2);
    const std::map<QString, records::Sitting> onServer = ServerSittings();
    ASSERT_TRUE(onServer.count(a.id));
    EXPECT_EQ(onServer.at(a.id).respondent, respondent);
    EXPECT_EQ(onServer.at(a.id).person, a.person);
    // On the server as in the spool: nothing of the person in any column, as text or as hex.
    const QString stored = Cluster().Psql(QStringLiteral("SELECT t::text FROM lucen.sittings t"),
                                          QStringLiteral("lucen"));
    // Finding the id proves that the text really holds the rows; otherwise the searches below
    // would pass on empty output.
    ASSERT_TRUE(stored.contains(a.id));
    for (const QString& text : personal) {
        EXPECT_FALSE(stored.contains(text)) << text.toStdString();
        // PostgreSQL prints bytea columns as hex by default, so unsealed text in them would not
        // show up in the plain search.
        EXPECT_FALSE(stored.contains(QString::fromLatin1(text.toUtf8().toHex())))
            << text.toStdString();
    }

    // Delivers the queued states; without this call the vector could still be empty.
    QCoreApplication::processEvents();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                            [](const seat::DeliveryState& s) { return !s.serverReachable; }));
    EXPECT_EQ(seen.back().pending, 0);
}

TEST_F(SeatSuite, ASeatGoesAtOnceWhileItWaitsToRetry) {
    seat::Seat::Options options = SeatOptions(m_dir.filePath(QStringLiteral("seat.spool")));
    // Ten minutes between attempts makes a destructor that sat out the wait plainly visible.
    options.firstRetry = std::chrono::minutes(10);
    options.longestRetry = std::chrono::minutes(10);
    QElapsedTimer timer;
    {
        seat::Seat seat(options);
        seat.Start(m_dir.filePath(QStringLiteral("content.db")));
        Cluster().Stop();
        seat.Sink().Record(Sample(QString()));
        // Half a second lets the first attempt fail, so the seat is inside its long wait when the
        // block ends.
        EXPECT_FALSE(seat.WaitDelivered(std::chrono::milliseconds(500)));
        EXPECT_FALSE(seat.State().serverReachable);
        // Started as the last step of the block, so the time measured is that of the seat's
        // destructor.
        timer.start();
    }
    EXPECT_LT(timer.elapsed(), 60000);
    Cluster().Start();
    // What it held goes on the next start.
    seat::Seat next(options);
    next.Start(m_dir.filePath(QStringLiteral("again.db")));
    // The limit of 30 s is far below the retry time of ten minutes, so the start itself has to set
    // off a delivery of what was left in the spool.
    EXPECT_TRUE(next.WaitDelivered(std::chrono::seconds(30)));
    EXPECT_EQ(ServerCount(), 1);
}

// Every row of the content tables with its rowid and each value's type, table by table.
QStringList ContentRows(const QString& file) {
    QStringList rows;
    const QString name = QStringLiteral("content-rows");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        // EXPECT is used here because googletest's ASSERT macros do not work in a function that
        // returns a value.
        EXPECT_TRUE(db.open());
        // The fixed table order and the sorting by rowid make two results comparable as plain
        // lists, and a row stored under another rowid counts as a difference.
        for (const seat::server::ServerTable& table : seat::server::ContentTables()) {
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(
                QStringLiteral("SELECT rowid, * FROM \"%1\" ORDER BY rowid").arg(table.name)))
                << table.name.toStdString();
            while (q.next()) {
                QStringList values{table.name};
                for (int i = 0; i < q.record().count(); ++i) {
                    // The type name is part of the text, so the number 1 and the text "1" give
                    // different entries, and a null differs from an empty string.
                    const QVariant v = q.value(i);
                    values << (v.isNull()
                                   ? QStringLiteral("null")
                                   : QString::fromLatin1(v.typeName()) + u':' + v.toString());
                }
                rows << values.join(u'|');
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

TEST_F(SeatSuite, AfterAPublishThatChangedOneScaleASeatFetchesOnlyThatScale) {
    // A second scale beside the suite's, published with the tool; then one of its items changed.
    QFile fixture(kFixture);
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QString yaml = QString::fromUtf8(fixture.readAll());
    const QString second = m_dir.filePath(QStringLiteral("second.yaml"));
    // Overwrites the second scale's file and publishes it together with the suite's own scale,
    // which is passed unchanged both times.
    auto publish = [&](const QString& text) {
        QFile out(second);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.toUtf8());
        // Closing writes out the buffered text before the tool opens the file by its path.
        out.close();
        std::ostringstream o;
        std::ostringstream e;
        ASSERT_EQ(
            tools::RunCommand({"publish", kFixture.toStdString(), second.toStdString(), "--server",
                               Cluster().ConnInfo(QStringLiteral("lucen")).toStdString(), "--keys",
                               KeysFile().toStdString()},
                              o, e),
            tools::kSuccess)
            << e.str();
    };
    // What the server holds, copied whole for the comparison.
    auto published = [&](const QString& name) {
        auto seat = ConnectAs(QStringLiteral("seat1"));
        QSqlDatabase db = seat->Connection();
        const QString file = m_dir.filePath(name);
        // Fetches into a new file on a separate connection, without the seat's kept copy, so the
        // result is an independent measure of what the seat should hold.
        seat::server::Fetch(db, file);
        return ContentRows(file);
    };
    seat::Seat::Options options = SeatOptions(m_dir.filePath(QStringLiteral("seat.spool")));
    // This one path is used by all three starts, whereas each start writes its content to a new
    // file. What a later start need not fetch has to come from here.
    options.contentCache = m_dir.filePath(QStringLiteral("seat-content.db"));
    int start = 0;
    auto startSeat = [&]() {
        const QString content = m_dir.filePath(QStringLiteral("content-%1.db").arg(++start));
        // The seat lives just for this call. It is destroyed on return, before the next start
        // reads the kept copy.
        seat::Seat seat(options);
        const seat::server::PublishCounts counts = seat.Start(content);
        return std::make_pair(counts, ContentRows(content));
    };

    // Changing the name throughout a copy of the YAML turns it into a second scale. QString(yaml)
    // makes that copy, because replace() works in place and the original is needed again.
    publish(QString(yaml).replace(kScale, QStringLiteral("第二个量表")));
    const auto first = startSeat();
    // No kept copy exists yet, so there is nothing to compare with; -1 stands for that and is
    // distinct from 0, which means that nothing had changed.
    EXPECT_EQ(first.first.changedParts, -1);
    EXPECT_EQ(first.second, published(QStringLiteral("server-1.db")));

    publish(QString(yaml)
                .replace(kScale, QStringLiteral("第二个量表"))
                .replace(QStringLiteral("第三题"), QStringLiteral("第三题（改）")));
    const auto second_ = startSeat();
    // The second scale's entry and items are one part of 量表; its bands did not change.
    EXPECT_EQ(second_.first.changedParts, 1);
    const QStringList now = published(QStringLiteral("server-2.db"));
    EXPECT_EQ(second_.second, now);
    // Makes sure the edit really reached the server; if the replacement had matched nothing, the
    // comparison above would prove little.
    EXPECT_NE(now, first.second);
    // The seat brought its kept copy up to date as it stopped: the next start fetches nothing.
    const auto third = startSeat();
    EXPECT_EQ(third.first.changedParts, 0);
    EXPECT_EQ(third.second, now);

    // The suite's other tests see the suite's content again.
    std::ostringstream o;
    std::ostringstream e;
    // Publishes the suite's scale alone, without the second file, because content is not reset
    // between tests.
    ASSERT_EQ(tools::RunCommand({"publish", kFixture.toStdString(), "--server",
                                 Cluster().ConnInfo(QStringLiteral("lucen")).toStdString(),
                                 "--keys", KeysFile().toStdString()},
                                o, e),
              tools::kSuccess)
        << e.str();
}

TEST_F(SeatSuite, ASeatWhoseSettingsPinTheRecordsKeyRefusesAnyOther) {
    records::PublicKey key{};
    {
        auto seat = ConnectAs(QStringLiteral("seat1"));
        QSqlDatabase db = seat->Connection();
        // Read with a seat's own login, so that role is enough to obtain the public key.
        key = seat::LoadServerPublicKey(db);
    }
    records::PublicKey other = key;
    // Flipping one bit gives a key of the right length that is sure to differ: a first byte of
    // 0x3c would become 0x3d.
    other[0] ^= 1;
    const QString spool = m_dir.filePath(QStringLiteral("pinned.spool"));
    {
        seat::Seat::Options options = SeatOptions(spool);
        options.server.recordsKeyFingerprint = seat::RecordsKeyFingerprint(other);
        seat::Seat seat(options);
        try {
            seat.Start(m_dir.filePath(QStringLiteral("refused.db")));
            ADD_FAILURE() << "started";
        } catch (const seat::ServerKeyChangedError& e) {
            // The message has to name the expected and the found fingerprint as well as the
            // setting, so the person at the seat can compare them and knows where to look.
            EXPECT_THAT(e.what(), HasSubstr(seat::RecordsKeyFingerprint(other).toStdString()));
            EXPECT_THAT(e.what(), HasSubstr(seat::RecordsKeyFingerprint(key).toStdString()));
            EXPECT_THAT(e.what(), HasSubstr("records_key"));
        }
        EXPECT_THROW(seat.Sink().Record(Sample(QStringLiteral("甲"))), records::RecordsError);
    }
    // The key the server holds is the one pinned: the seat starts and delivers.
    seat::Seat::Options options = SeatOptions(spool);
    // The same spool is used as for the refused start, so that attempt must not have left anything
    // behind that stops the seat from using the right key.
    options.server.recordsKeyFingerprint = seat::RecordsKeyFingerprint(key);
    seat::Seat seat(options);
    seat.Start(m_dir.filePath(QStringLiteral("accepted.db")));
    seat.Sink().Record(Sample(QStringLiteral("乙")));
    EXPECT_TRUE(seat.WaitDelivered(std::chrono::seconds(10)));
    EXPECT_EQ(ServerCount(), 1);
}

}  // namespace
}  // namespace lucen::testing
