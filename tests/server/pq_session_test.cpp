/*
 * Exercises the libpq-based session, its transactions, the Qt SQL driver built over it and the
 * retry delay against real servers. A session connects when its first statement needs it, reports
 * failures as ServerError with an SQLSTATE, and connects again on the next statement after a loss,
 * except inside a transaction, where the remaining statements must fail. Most tests use the
 * fixture's shared cluster, so they clear or recreate the tables and roles they need. Tests that
 * fill, stop or kill a server, or read its log for errors, start one of their own.
 */
#include "server_fixture.h"

#include <lucen/seat/pq_driver.h>
#include <lucen/seat/pq_session.h>
#include <lucen/store/error.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>
#include <limits>
#include <thread>

namespace lucen::testing {
namespace {

using seat::PqParam;
using seat::PqSession;
using seat::PqTransaction;
using seat::ServerError;
using seat::ServerSettings;
using ::testing::HasSubstr;
using ::testing::Not;

class PqSessionTest : public ServerSuite {
protected:
    static ServerSettings Settings(const QString& connInfo) {
        return ServerSettings::FromConnInfo(connInfo);
    }
    // Asks the server itself, so a test can see whether a connection is really gone and not just
    // forgotten by the client. The user name is put into the SQL as it is, so it must not contain
    // a quote.
    static int Backends(const QString& user) {
        return Cluster()
            .Psql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = '%1'")
                      .arg(user))
            .trimmed()
            .toInt();
    }
};

// Returns false when the caller has to skip, since a skip in here would not end the test. Where
// the server tests are required, a missing pooler is also recorded as a failure.
bool PoolerOrSkip() {
    if (PgBouncer::Available()) {
        return true;
    }
    if (ServerRequired()) {
        ADD_FAILURE() << "the connection pooler is not installed";
    }
    return false;
}

TEST_F(PqSessionTest, ParametersAndResultsKeepEveryValueInTextAndBinary) {
    PqSession session(SettingsFor(PgCluster::SuperUser()));
    // Constructing a session does not connect it; the first Exec below does.
    EXPECT_FALSE(session.IsConnected());
    // The explicit length keeps the leading NUL. The last four bytes are a literal backslash, x, 0
    // and 0, which look like the start of bytea's text form and must come back as plain data.
    const QByteArray bytes("\0\x01\xff'\\x00", 8);
    const QString text = QStringLiteral("鹭岑 ' \\ $1");
    // The same statement runs with text and then binary results, and the accessors have to give
    // equal values for both.
    for (const bool binary : {false, true}) {
        const seat::PqResult r = session.Exec(
            QStringLiteral("SELECT $1::text, $2::bytea, $3::bigint, $4::bigint, $5::text IS NULL, "
                           "$6::bytea, 7::integer, (-2)::smallint"),
            {PqParam::Text(text), PqParam::Bytes(bytes),
             PqParam::Int(std::numeric_limits<std::int64_t>::min()), PqParam::Int(42),
             PqParam::Null(), PqParam::Bytes(QByteArray())},
            binary);
        ASSERT_EQ(r.Rows(), 1);
        EXPECT_EQ(r.Text(0, 0), text) << binary;
        EXPECT_EQ(r.Bytes(0, 1), bytes) << binary;
        EXPECT_EQ(r.Int(0, 2), std::numeric_limits<std::int64_t>::min()) << binary;
        EXPECT_EQ(r.Int(0, 3), 42) << binary;
        // A boolean is the letter t in text format but a single byte of value 1 in binary, so this
        // column is read raw in the second pass.
        EXPECT_TRUE(binary ? r.Raw(0, 4) == QByteArray("\x01", 1) : r.Text(0, 4) == "t");
        EXPECT_TRUE(r.Bytes(0, 5).isEmpty()) << binary;
        EXPECT_EQ(r.Int(0, 6), 7) << binary;
        // In binary an integer arrives in four bytes and a smallint in two. Int has to go by that
        // width and keep the sign, or -2 (FF FE) would read as 65534.
        EXPECT_EQ(r.Int(0, 7), -2) << binary;
    }
    EXPECT_TRUE(session.IsConnected());
    EXPECT_THAT(session.Label().toStdString(), HasSubstr("postgres@"));
    // The version number is the major version times 10000 plus the minor, so 150000 is 15.0.
    EXPECT_GE(session.ServerVersion(), 150000);
}

// A parameter wipes the bytes it holds when it goes, but only as their last holder: a copy, a
// retry of the same statement, or the caller's own value still reads them whole.
TEST_F(PqSessionTest, AParameterWipesOnlyBytesNoOneElseStillHolds) {
    PqSession session(SettingsFor(PgCluster::SuperUser()));
    // The 23 bytes take in the NUL in the middle and the one that ends the literal, so a length
    // found by searching for a NUL would show up as a difference.
    QByteArray payload("sealed payload \0 bytes", 23);
    const QByteArray kept = payload;  // the caller's own, shared
    const QString name = QStringLiteral("受测者 张三");
    std::vector<PqParam> params{PqParam::Text(name), PqParam::Bytes(payload)};
    // Copied before the first run, as a caller would do to be able to send the same statement
    // twice.
    std::vector<PqParam> retry = params;
    const QString sql = QStringLiteral("SELECT $1::text, $2::bytea");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Round 0 sends params, which are then cleared; round 1 sends the copies, which must still
        // be whole after their first holders have gone.
        const seat::PqResult r = session.Exec(sql, round == 0 ? params : retry);
        ASSERT_EQ(r.Rows(), 1);
        EXPECT_EQ(r.Text(0, 0), name);
        EXPECT_EQ(r.Bytes(0, 1), kept);
        params.clear();  // the first holders go; the retry's copies and the caller's stay
    }
    // Compared with a fresh literal first: payload and kept share one buffer, so a wipe of it
    // would leave them equal to each other.
    EXPECT_EQ(payload, QByteArray("sealed payload \0 bytes", 23));
    EXPECT_EQ(kept, payload);
}

// The SQLSTATE of each kind of failure reaches the caller, and a lost connection is made again
// by the next statement.
TEST_F(PqSessionTest, FailuresCarryTheirSqlStateAndALostConnectionIsMadeAgain) {
    PqSession session(SettingsFor(PgCluster::SuperUser()));
    // The cluster is shared and the table may be left from an earlier run, so it is created only
    // if needed and then emptied.
    session.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS public.once (id int PRIMARY KEY)"));
    session.Exec(QStringLiteral("TRUNCATE public.once"));
    session.Exec(QStringLiteral("INSERT INTO public.once VALUES ($1)"), {PqParam::Int(1)});
    // The states stand for a syntax error, a unique violation, an unknown table and a division by
    // zero. The second relies on the row with id 1 inserted above.
    const struct {
        const char* sql;
        const char* state;
    } cases[] = {
        {"SELEC 1", "42601"},
        {"INSERT INTO public.once VALUES (1)", "23505"},
        {"SELECT * FROM public.no_such_table", "42P01"},
        {"SELECT 1 / 0", "22012"},
    };
    for (const auto& c : cases) {
        try {
            session.Exec(QString::fromLatin1(c.sql));
            ADD_FAILURE() << c.sql << " ran";
        } catch (const ServerError& e) {
            EXPECT_EQ(e.SqlState().toStdString(), c.state) << c.sql << ": " << e.what();
            EXPECT_FALSE(e.ConnectionLost()) << c.sql;
        }
        // An error in a statement must not cost the connection; only a lost link does, as tested
        // next.
        EXPECT_TRUE(session.IsConnected()) << c.sql;
    }
    // The server ends this session's backend.
    const QString pid = session.Exec(QStringLiteral("SELECT pg_backend_pid()")).Text(0, 0);
    // Sent over another connection, so the session does not learn of it until it runs its next
    // statement.
    Cluster().Psql(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
    try {
        session.Exec(QStringLiteral("SELECT 1"));
        ADD_FAILURE() << "ran on a terminated backend";
    } catch (const ServerError& e) {
        EXPECT_TRUE(e.ConnectionLost()) << e.what();
        // The client may still read the server's parting message, 57P01, or may only find the link
        // broken, which gives a state of class 08. Either is right.
        EXPECT_TRUE(e.SqlState().startsWith(QLatin1String("57P01")) ||
                    e.SqlState().startsWith(QLatin1String("08")))
            << e.SqlState().toStdString();
    }
    EXPECT_FALSE(session.IsConnected());
    // Nothing reconnects by hand here; a different backend pid proves that Exec made a new
    // connection.
    EXPECT_NE(session.Exec(QStringLiteral("SELECT pg_backend_pid()")).Text(0, 0), pid);
}

TEST_F(PqSessionTest, ATransactionCommitsOrRollsBackAndLeavesNoSettingBehind) {
    PqSession session(SettingsFor(PgCluster::SuperUser()));
    session.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS public.kept (v text)"));
    session.Exec(QStringLiteral("TRUNCATE public.kept"));
    // Kept to compare with after the commit, since SetLocal must last no longer than its
    // transaction.
    const QString before = session.Exec(QStringLiteral("SHOW statement_timeout")).Text(0, 0);
    {
        PqTransaction tx(session);
        tx.SetLocal(QStringLiteral("statement_timeout"), QStringLiteral("4321ms"));
        EXPECT_EQ(tx.Exec(QStringLiteral("SHOW statement_timeout")).Text(0, 0),
                  QStringLiteral("4321ms"));
        tx.Exec(QStringLiteral("INSERT INTO public.kept VALUES ($1)"),
                {PqParam::Text(QStringLiteral("committed"))});
        tx.Commit();
    }
    EXPECT_EQ(session.Exec(QStringLiteral("SHOW statement_timeout")).Text(0, 0), before);
    {
        // There is no Commit here, so leaving the scope has to roll the insert back.
        PqTransaction tx(session);
        tx.Exec(QStringLiteral("INSERT INTO public.kept VALUES ('dropped')"));
    }
    {
        // A failed statement aborts it: the commit says so instead of pretending.
        PqTransaction tx(session);
        tx.Exec(QStringLiteral("INSERT INTO public.kept VALUES ('aborted')"));
        EXPECT_THROW(tx.Exec(QStringLiteral("SELECT 1 / 0")), ServerError);
        // PostgreSQL answers COMMIT in an aborted transaction with a plain ROLLBACK and no error,
        // so Commit has to notice that itself and throw.
        EXPECT_THROW(tx.Commit(), ServerError);
    }
    const seat::PqResult rows = session.Exec(QStringLiteral("SELECT v FROM public.kept"));
    // Only the first block's row is left, so neither the uncommitted insert nor the aborted one
    // was kept.
    ASSERT_EQ(rows.Rows(), 1);
    EXPECT_EQ(rows.Text(0, 0), QStringLiteral("committed"));

    // The connection goes in the middle: the rest is not run on a new one outside the
    // transaction.
    {
        PqTransaction tx(session);
        tx.Exec(QStringLiteral("INSERT INTO public.kept VALUES ('half')"));
        const QString pid = tx.Exec(QStringLiteral("SELECT pg_backend_pid()")).Text(0, 0);
        Cluster().Psql(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
        EXPECT_THROW(tx.Exec(QStringLiteral("SELECT 1")), ServerError);
        // A session on its own would reconnect for this second statement, and the insert would
        // then commit by itself as half of a transaction. The transaction has to keep failing
        // instead.
        EXPECT_THROW(tx.Exec(QStringLiteral("INSERT INTO public.kept VALUES ('other half')")),
                     ServerError);
        EXPECT_THROW(tx.Commit(), ServerError);
    }
    // The session is usable again once the transaction is gone, and neither half was stored: the
    // count is still the one committed row.
    EXPECT_EQ(session.Exec(QStringLiteral("SELECT count(*) FROM public.kept")).Int(0, 0), 1);
}

TEST_F(PqSessionTest, AnIdleSessionGivesItsConnectionBack) {
    // The server's count of backends for seat1 has to be exact here, so no other connection may be
    // open under that name.
    PqSession session(SettingsFor(QStringLiteral("seat1")));
    session.Exec(QStringLiteral("SELECT 1"));
    EXPECT_EQ(Backends(QStringLiteral("seat1")), 1);
    // The session was used a moment ago, well within a minute, so it must stay connected.
    EXPECT_FALSE(session.DisconnectIfIdle(std::chrono::minutes(1)));
    EXPECT_TRUE(session.IsConnected());
    // Sleeps 60 ms to be past the 50 ms limit given next.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_TRUE(session.DisconnectIfIdle(std::chrono::milliseconds(50)));
    EXPECT_FALSE(session.IsConnected());
    // The server sees the backend go shortly after.
    for (int i = 0; i < 200 && Backends(QStringLiteral("seat1")) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(Backends(QStringLiteral("seat1")), 0);
}

TEST_F(PqSessionTest, AFullServerIsToldApartFromAMissingOneAndNoPasswordIsShown) {
    // A cluster of its own, because it is filled and then stopped. Of four connections one is
    // reserved for superusers, which leaves 4 - 1 = 3 for an ordinary role.
    PgCluster small(
        PgCluster::Options{false, 4, {QStringLiteral("superuser_reserved_connections=1")}});
    small.Psql(QStringLiteral("CREATE ROLE seat LOGIN"));
    // Holding the sessions keeps their connections open; if they were dropped in the loop, the
    // server would never fill up.
    std::vector<std::unique_ptr<PqSession>> held;
    QString state;
    // The first three attempts connect and the fourth is refused, which sets the state and ends
    // the loop. The bound of five only stops it if no refusal comes.
    for (int i = 0; i < 5 && state.isEmpty(); ++i) {
        auto s = std::make_unique<PqSession>(ServerSettings::FromConnInfo(
            small.ConnInfo(QStringLiteral("postgres"), QStringLiteral("seat"))));
        try {
            s->Connect();
            held.push_back(std::move(s));
        } catch (const ServerError& e) {
            state = e.SqlState();
            EXPECT_TRUE(e.ServerBusy()) << e.what();
            EXPECT_THAT(e.what(), HasSubstr("seat@"));
            // The state is told apart, not left in the text.
            EXPECT_THAT(e.what(), Not(HasSubstr("53300")));
            EXPECT_THAT(e.what(), Not(HasSubstr("LOCATION")));
        }
    }
    EXPECT_EQ(state, QStringLiteral("53300"));
    EXPECT_EQ(held.size(), 3U);

    small.Stop();
    PqSession away(ServerSettings::FromConnInfo(
        small.ConnInfo(QStringLiteral("postgres"), QStringLiteral("seat"))));
    // The password is set only so that the error text can be searched for it.
    away.SetPassword(QStringLiteral("typed-at-a-prompt"));
    try {
        away.Connect();
        FAIL() << "connected to a stopped server";
    } catch (const ServerError& e) {
        EXPECT_FALSE(e.ServerBusy()) << e.what();
        // No server answered, so none could send an SQLSTATE; the session still has to report one
        // of the connection class, 08.
        EXPECT_TRUE(e.SqlState().startsWith(QLatin1String("08"))) << e.SqlState().toStdString();
        EXPECT_THAT(e.what(), Not(HasSubstr("typed-at-a-prompt")));
    }
}

// host=standby,primary target_session_attrs=read-write reaches the primary; once the primary
// is killed and the standby promoted, the same session writes there.
TEST_F(PqSessionTest, AMultiHostConnectionFindsTheServerThatWritesAfterAFailover) {
    PgCluster primary;
    primary.Psql(QStringLiteral("CREATE TABLE t (v text)"));
    auto standby = PgCluster::StandbyOf(primary);
    // The standby is named first, so reaching the primary shows that the session looked for the
    // writable server and did not just take the first host.
    PqSession session(Settings(
        FailoverConnInfo(*standby, primary, QStringLiteral("postgres"), PgCluster::SuperUser())));
    session.Exec(QStringLiteral("INSERT INTO public.t VALUES ($1)"),
                 {PqParam::Text(QStringLiteral("before"))});
    EXPECT_THAT(session.Label().toStdString(), HasSubstr(":" + std::to_string(primary.Port())));

    primary.Kill();
    // The loss comes to light on the first statement after the kill, and that statement fails
    // instead of being run again elsewhere.
    EXPECT_THROW(session.Exec(QStringLiteral("SELECT 1")), ServerError);
    // Neither writes now: the standby is read-only and the primary is gone.
    try {
        session.Connect();
        ADD_FAILURE() << "connected with no primary";
    } catch (const ServerError& e) {
        EXPECT_THAT(e.what(), HasSubstr(";"));  // a reason from each host
    }
    standby->Promote();
    // No Connect is needed: the statement makes the connection, and this time the promoted standby
    // accepts it.
    session.Exec(QStringLiteral("INSERT INTO public.t VALUES ($1)"),
                 {PqParam::Text(QStringLiteral("after"))});
    EXPECT_THAT(session.Label().toStdString(), HasSubstr(":" + std::to_string(standby->Port())));
    // Sorted by value, "after" comes before "before". Seeing both shows that the row written to
    // the old primary had reached the standby.
    EXPECT_EQ(session.Exec(QStringLiteral("SELECT string_agg(v, ',' ORDER BY v) FROM public.t"))
                  .Text(0, 0),
              QStringLiteral("after,before"));
}

// Many clients through a pooler in transaction mode: Qt's driver prepares statements by name
// with SQL PREPARE, which lands on whatever server connection the pooler gives, and the server
// logs errors; unnamed parameterised statements and SET LOCAL pass with none.
TEST_F(PqSessionTest, ThroughAPoolerInTransactionModeOnlyUnnamedStatementsPassCleanly) {
    if (!PoolerOrSkip()) {
        GTEST_SKIP() << "the connection pooler is not installed";
    }
    PgCluster server;
    server.Psql(QStringLiteral("CREATE TABLE public.rows (client int, n int, v bytea)"));
    PgBouncer pooler(server, PgBouncer::Options{QStringLiteral("transaction"), 2, 100, {}});
    // Each pass makes 8 * 40 = 320 inserts, from clients that all run at once so that they share
    // the pooler's server connections.
    constexpr int kClients = 8;
    constexpr int kRounds = 40;
    const QString connInfo = pooler.ConnInfo(QStringLiteral("postgres"), PgCluster::SuperUser());

    // Each stretch of the log is judged from its own mark, because this first pass is expected to
    // fill it with errors.
    const qint64 qtStart = server.LogSize();
    std::atomic<int> qtFailures{0};
    // The driver warns of every statement it could not free; the server's log says it all.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    {
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, c] {
                // A Qt connection may be used only in the thread that made it, so each client
                // registers one under its own name.
                const QString name = QStringLiteral("qt-%1").arg(c);
                {
                    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
                    db.setConnectOptions(QString(connInfo).replace(u' ', u';'));
                    if (!db.open()) {
                        ++qtFailures;
                    } else {
                        for (int n = 0; n < kRounds; ++n) {
                            QSqlQuery q(db);
                            q.prepare(QStringLiteral(
                                "INSERT INTO public.rows (client, n) VALUES (?, ?)"));
                            q.addBindValue(c);
                            q.addBindValue(n);
                            qtFailures += q.exec() ? 0 : 1;
                        }
                        db.close();
                    }
                }
                QSqlDatabase::removeDatabase(name);
            });
        }
        for (std::thread& t : clients) {
            t.join();
        }
    }
    // The handler is global to the process, so it is put back only after all the clients have been
    // joined.
    qInstallMessageHandler(previous);
    const QStringList qtErrors = server.LogErrors(qtStart);
    EXPECT_GT(qtFailures.load(), 0);
    // "already exists" comes from a PREPARE whose name is taken on that server connection, and
    // "does not exist" from using a name that was prepared on another one.
    EXPECT_TRUE(std::any_of(qtErrors.begin(), qtErrors.end(), [](const QString& line) {
        return line.contains(QLatin1String("already exists")) ||
               line.contains(QLatin1String("does not exist"));
    })) << qtErrors.join(u'\n').toStdString();

    // An unknown number of the first pass's inserts went through, and they would spoil the exact
    // count at the end.
    server.Psql(QStringLiteral("TRUNCATE public.rows"));
    const qint64 start = server.LogSize();
    std::atomic<int> failures{0};
    {
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, c] {
                PqSession session(Settings(connInfo));
                for (int n = 0; n < kRounds; ++n) {
                    try {
                        PqTransaction tx(session);
                        tx.SetLocal(QStringLiteral("lock_timeout"), QStringLiteral("5s"));
                        // Round n stores n zero bytes, so one client adds 0 + 1 + ... + 39 = 780
                        // bytes, which the final sum checks.
                        tx.Exec(QStringLiteral("INSERT INTO public.rows VALUES ($1, $2, $3)"),
                                {PqParam::Int(c), PqParam::Int(n),
                                 PqParam::Bytes(QByteArray(n, '\0'))});
                        // Read back in the same transaction, which the pooler keeps on one server
                        // connection, so the value set above has to show.
                        if (tx.Exec(QStringLiteral("SHOW lock_timeout")).Text(0, 0) !=
                            QLatin1String("5s")) {
                            ++failures;
                        }
                        tx.Commit();
                        // Outside the transaction the setting is the server's again.
                        if (session.Exec(QStringLiteral("SHOW lock_timeout")).Text(0, 0) !=
                            QLatin1String("0")) {
                            ++failures;
                        }
                    } catch (const std::exception& e) {
                        // Caught inside the thread, because an exception that left it would end
                        // the whole test program.
                        ADD_FAILURE() << e.what();
                        ++failures;
                    }
                }
            });
        }
        for (std::thread& t : clients) {
            t.join();
        }
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(server.LogErrors(start), QStringList());

    // The Qt code of the first round, on the driver over the session: no error either.
    std::atomic<int> driverFailures{0};
    {
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, c] {
                const QString name = QStringLiteral("pq-%1").arg(c);
                {
                    // Qt takes ownership of the driver object, so each connection gets a new one.
                    QSqlDatabase db = QSqlDatabase::addDatabase(seat::NewPqDriver(), name);
                    // This driver takes the connection string with its spaces, so the semicolon
                    // replacement needed for QPSQL is left out.
                    db.setConnectOptions(connInfo);
                    if (!db.open()) {
                        ++driverFailures;
                    } else {
                        for (int n = 0; n < kRounds; ++n) {
                            QSqlQuery q(db);
                            q.prepare(QStringLiteral(
                                "INSERT INTO public.rows (client, n) VALUES (?, ?)"));
                            // Clients 8 to 15 here do not collide with 0 to 7 of the pass before,
                            // so all pairs stay distinct in the final count.
                            q.addBindValue(c + kClients);
                            q.addBindValue(n);
                            driverFailures += q.exec() ? 0 : 1;
                        }
                        db.close();
                    }
                }
                QSqlDatabase::removeDatabase(name);
            });
        }
        for (std::thread& t : clients) {
            t.join();
        }
    }
    EXPECT_EQ(driverFailures.load(), 0);
    // Still measured from the mark before the second pass, so it covers both passes that must
    // leave no error.
    EXPECT_EQ(server.LogErrors(start), QStringList());
    // Both passes together give 2 * 320 = 640 distinct pairs. The bytes are 8 * 780 = 6240, as the
    // driver's rows leave v null and sum skips nulls. The expected output is therefore 640|6240.
    EXPECT_EQ(server
                  .Psql(QStringLiteral("SELECT count(DISTINCT (client, n)), sum(length(v)) FROM "
                                       "public.rows"))
                  .trimmed(),
              QStringLiteral("%1|%2")
                  .arg(2 * kClients * kRounds)
                  .arg(kClients * kRounds * (kRounds - 1) / 2));
}

// Code written for QSqlQuery runs unchanged on the driver over the session.
TEST_F(PqSessionTest, TheDriverRunsQtQueriesAsUnnamedStatements) {
    const QString name = QStringLiteral("pq-driver");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(seat::NewPqDriver(), name);
        db.setConnectOptions(Cluster().ConnInfo(QStringLiteral("lucen"), PgCluster::SuperUser()));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        // A session behind the handle shows that the connection runs on this driver and not on
        // Qt's own.
        ASSERT_NE(seat::PqSessionOf(db), nullptr);
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS public.typed (i integer, b bigint, d double precision, "
            "t text, x bytea, f boolean)")));
        ASSERT_TRUE(q.exec(QStringLiteral("TRUNCATE public.typed")));
        // Only six of the seven question marks are placeholders; the one in the trailing comment
        // must be left alone, or the number of values would not match.
        ASSERT_TRUE(
            q.prepare(QStringLiteral("INSERT INTO public.typed VALUES (?, ?, ?, ?, ?, ?) -- '?'")));
        const QByteArray bytes("\0\x01\xff", 3);
        // The first row has a bigint beyond 32 bits and a quoted question mark inside a value. The
        // second has a null integer, a negative fraction, and text and bytes that are empty but
        // not null.
        for (const QVariantList& row :
             {QVariantList{7, Q_INT64_C(9000000000), 1.5, QStringLiteral("鹭岑 '?'"), bytes, true},
              QVariantList{QVariant(QMetaType(QMetaType::Int)), 0, -0.25, QString(""),
                           QByteArray(""), false}}) {
            // The statement is prepared once and run twice; after each exec, addBindValue starts
            // again at the first placeholder.
            for (const QVariant& v : row) {
                q.addBindValue(v);
            }
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
            EXPECT_EQ(q.numRowsAffected(), 1);
        }
        // Descending order on b puts the 9000000000 row first and the row with 0 second. The
        // quoted '?' is a literal and must come back as it is, with nothing bound to it.
        ASSERT_TRUE(
            q.exec(QStringLiteral("SELECT i, b, d, t, x, f, '?' FROM public.typed ORDER "
                                  "BY b DESC")));
        EXPECT_EQ(q.size(), 2);
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0), QVariant(7));
        EXPECT_EQ(q.value(1).toLongLong(), Q_INT64_C(9000000000));
        EXPECT_EQ(q.value(2).toDouble(), 1.5);
        EXPECT_EQ(q.value(3).toString(), QStringLiteral("鹭岑 '?'"));
        EXPECT_EQ(q.value(4).toByteArray(), bytes);
        EXPECT_EQ(q.value(5), QVariant(true));
        EXPECT_EQ(q.value(6).toString(), QStringLiteral("?"));
        EXPECT_EQ(q.record().fieldName(3), QStringLiteral("t"));
        ASSERT_TRUE(q.next());
        EXPECT_TRUE(q.isNull(0));
        EXPECT_EQ(q.value(5), QVariant(false));
        EXPECT_FALSE(q.next());

        // Errors carry the SQLSTATE as the native code, as the callers test it.
        EXPECT_FALSE(q.exec(QStringLiteral("SELECT * FROM public.no_such_table")));
        EXPECT_EQ(q.lastError().nativeErrorCode(), QStringLiteral("42P01"));

        ASSERT_TRUE(db.transaction());
        ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM public.typed")));
        // Both rows are deleted and then brought back by the rollback, so the next transaction
        // starts with two again.
        EXPECT_EQ(q.numRowsAffected(), 2);
        ASSERT_TRUE(db.rollback());
        ASSERT_TRUE(db.transaction());
        ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM public.typed WHERE i = 7")));
        EXPECT_FALSE(q.exec(QStringLiteral("SELECT 1 / 0")));
        EXPECT_FALSE(db.commit());  // the server rolled it back
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM public.typed")));
        ASSERT_TRUE(q.next());
        // The failed commit undid the delete of row 7 as well, so both rows are still there, and
        // the connection works without being reopened.
        EXPECT_EQ(q.value(0).toInt(), 2);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// The program's connections go through the driver: a value with a ';' (which Qt's own driver cut
// into two) reaches the server whole.
TEST_F(PqSessionTest, AServerConnectionPassesEveryValueWhole) {
    // Roles belong to the whole shared cluster, so one left from an earlier run is dropped first.
    Cluster().Psql(QStringLiteral("DROP ROLE IF EXISTS \"a;b c\"; CREATE ROLE \"a;b c\" LOGIN"));
    // Inside a connection string a value with a space has to stand in single quotes, which is why
    // the name is passed quoted.
    seat::ServerConnection connection(ServerSettings::FromConnInfo(
        Cluster().ConnInfo(QStringLiteral("lucen"), QStringLiteral("'a;b c'"))));
    connection.Open();
    QSqlQuery q(connection.Connection());
    // Asking the server who is logged in shows the name as it arrived, not as the client holds it.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT current_user")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("a;b c"));
    EXPECT_NE(seat::PqSessionOf(connection.Connection()), nullptr);
    EXPECT_THAT(connection.Label().toStdString(), HasSubstr("a;b c@"));
}

TEST(RetryDelay, DoublesUpToTheLongestWithJitterInTheUpperHalf) {
    using std::chrono::milliseconds;
    // The two differ only in the last argument, so they have the same bounds but should not give
    // the same series of delays.
    seat::RetryDelay a(milliseconds(100), milliseconds(1000), 1);
    seat::RetryDelay b(milliseconds(100), milliseconds(1000), 2);
    // The upper bound doubles from 100 until the cap: after 800 it would be 1600 and is held at
    // 1000. Each delay lies between half the bound and the bound, so the third is from 200 to 400.
    const long long uppers[] = {100, 200, 400, 800, 1000, 1000, 1000};
    bool differ = false;
    for (const long long upper : uppers) {
        const long long x = a.Next().count();
        const long long y = b.Next().count();
        EXPECT_GE(x, upper / 2);
        EXPECT_LE(x, upper);
        EXPECT_GE(y, upper / 2);
        EXPECT_LE(y, upper);
        // Single delays may happen to be equal, so one difference in the seven pairs is enough.
        differ = differ || x != y;
    }
    EXPECT_TRUE(differ);
    // After seven calls the bound stood at 1000; Reset has to bring it back to the first 100.
    a.Reset();
    EXPECT_LE(a.Next().count(), 100);
}

}  // namespace
}  // namespace lucen::testing
