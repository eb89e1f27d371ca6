/*
 * Checks the helpers that the other server tests stand on: a throwaway PostgreSQL cluster, a
 * standby made from it, and a connection pooler in front of it. Each test starts its own cluster,
 * works on it through Psql and through Qt's QPSQL driver, and then compares what both report. Qt
 * connections are registered under a global name, so each test lets its handles and queries go
 * before it removes the name. Log checks work on a stretch of the server's log, either from a size
 * noted earlier or from the start.
 */
#include "pg_cluster.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <cstdlib>
#include <memory>

namespace lucen::testing {
namespace {

// The server tests need PostgreSQL 15; CI installs it, so there a missing server is a failure.
std::unique_ptr<PgCluster> StartOrSkip() {
    if (!PgCluster::Available()) {
        // GTEST_SKIP only leaves the function it stands in, so this helper returns null and the
        // caller has to skip. ADD_FAILURE does not return either: on CI the test goes on to its
        // skip but still counts as failed.
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") {
            ADD_FAILURE() << "PostgreSQL 15 is not installed";
        }
        return nullptr;
    }
    return std::make_unique<PgCluster>();
}

// Returns a connection that is registered but not yet open; the caller opens it and later removes
// the name. The host is a directory, which libpq takes as the place of a Unix socket, and the port
// is still needed because it is part of the socket's file name.
QSqlDatabase Connect(const PgCluster& cluster, const QString& name) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(cluster.SocketDir());
    db.setPort(cluster.Port());
    db.setUserName(PgCluster::SuperUser());
    db.setDatabaseName(QStringLiteral("postgres"));
    return db;
}

TEST(PgCluster, ServesQtSqlAndSurvivesARestart) {
    auto cluster = StartOrSkip();
    if (!cluster) {
        GTEST_SKIP() << "PostgreSQL 15 is not installed";
    }
    // Noted now because the cluster is gone by the time the directory is checked.
    const QString dir = cluster->SocketDir();
    {
        // The handle and both queries live in this scope, since removeDatabase needs every user of
        // the connection to be gone first.
        QSqlDatabase db = Connect(*cluster, QStringLiteral("cluster-test"));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery query(db);
        ASSERT_TRUE(
            query.exec(QStringLiteral("CREATE TABLE t (v text); INSERT INTO t VALUES ('鹭岑')")));
        cluster->Restart();
        // The restart dropped the connection; a new one sees what was committed.
        EXPECT_FALSE(query.exec(QStringLiteral("SELECT v FROM t")));
        db.close();
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery again(db);
        ASSERT_TRUE(again.exec(QStringLiteral("SELECT v FROM t")));
        ASSERT_TRUE(again.next());
        EXPECT_EQ(again.value(0).toString(), QStringLiteral("鹭岑"));
        EXPECT_EQ(cluster->Psql(QStringLiteral("SELECT count(*) FROM t")).trimmed(),
                  QStringLiteral("1"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("cluster-test"));
    // Destroying the cluster must also remove its directory.
    cluster.reset();
    EXPECT_FALSE(QDir(dir).exists());
}

// A standby made from the primary follows it, refuses writes, and after the primary is killed
// and the standby promoted takes them; a connection string naming both finds whichever writes.
TEST(PgCluster, AStandbyFollowsAKilledPrimaryAndTakesOverWhenPromoted) {
    auto primary = StartOrSkip();
    if (!primary) {
        GTEST_SKIP() << "PostgreSQL 15 is not installed";
    }
    // Row 1 exists before the standby is made and row 2 is added after, so a count of 2 on the
    // standby proves that it follows the primary and is not just a copy.
    primary->Psql(QStringLiteral("CREATE TABLE t (v int); INSERT INTO t VALUES (1)"));
    auto standby = PgCluster::StandbyOf(*primary);
    EXPECT_TRUE(standby->InRecovery());
    EXPECT_FALSE(primary->InRecovery());
    primary->Psql(QStringLiteral("INSERT INTO t VALUES (2)"));
    QElapsedTimer timer;
    timer.start();
    // A commit on the primary does not wait for the standby to show it, so this polls every 20 ms
    // for up to 30 seconds. The loop also ends on timeout, which is why the count is asserted
    // again below.
    while (standby->Psql(QStringLiteral("SELECT count(*) FROM t")).trimmed() !=
               QLatin1String("2") &&
           timer.elapsed() < 30000) {
        QThread::msleep(20);
    }
    ASSERT_EQ(standby->Psql(QStringLiteral("SELECT count(*) FROM t")).trimmed(),
              QStringLiteral("2"));
    // The same insert is repeated after the promotion, so row 3 must be refused here for the final
    // count to be right.
    EXPECT_THROW(standby->Psql(QStringLiteral("INSERT INTO t VALUES (3)")), std::runtime_error);

    // Taken before the kill, so that only lines logged from here on count as the standby noticing
    // it.
    const qint64 mark = standby->LogSize();
    primary->Kill();
    EXPECT_THROW(primary->Psql(QStringLiteral("SELECT 1")), std::runtime_error);
    standby->Promote();
    EXPECT_FALSE(standby->InRecovery());
    standby->Psql(QStringLiteral("INSERT INTO t VALUES (3)"));
    // The standby noticed its primary go.
    EXPECT_FALSE(standby->LogErrors(mark).isEmpty()) << standby->Log().toStdString();

    QSqlDatabase db =
        QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("failover"));
    {
        // The connection string separates its pairs by spaces while Qt's driver expects
        // semicolons. Replacing every space works only as long as no value contains one.
        db.setConnectOptions(
            FailoverConnInfo(*primary, *standby, QStringLiteral("postgres"), PgCluster::SuperUser())
                .replace(u' ', u';'));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*), pg_is_in_recovery() FROM t")));
        ASSERT_TRUE(q.next());
        // Rows 1 and 2 came from the old primary and row 3 was written after the promotion; not
        // being in recovery shows that the writable server was chosen.
        EXPECT_EQ(q.value(0).toInt(), 3);
        EXPECT_FALSE(q.value(1).toBool());
        db.close();
    }
    // This handle was declared outside the block, so it is emptied by hand before the name is
    // removed.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("failover"));
}

TEST(PgBouncer, PassesStatementsToTheServerAndTheServerLogsErrors) {
    auto cluster = StartOrSkip();
    if (!cluster) {
        GTEST_SKIP() << "PostgreSQL 15 is not installed";
    }
    if (!PgBouncer::Available()) {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") {
            FAIL() << "the connection pooler is not installed";
        }
        GTEST_SKIP() << "the connection pooler is not installed";
    }
    PgBouncer pooler(*cluster, {});
    // A log without errors at the start means that the single error counted at the end comes from
    // the query below.
    EXPECT_TRUE(cluster->LogErrors().isEmpty()) << cluster->Log().toStdString();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pooled"));
    {
        db.setConnectOptions(pooler.ConnInfo(QStringLiteral("postgres"), PgCluster::SuperUser())
                                 .replace(u' ', u';'));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString() << pooler.Log().toStdString();
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT inet_server_port() IS NULL")));
        ASSERT_TRUE(q.next());
        // Through the server's Unix socket: it has no port of its own to name.
        EXPECT_TRUE(q.value(0).toBool());
        EXPECT_FALSE(q.exec(QStringLiteral("SELECT * FROM no_such_table")));
        db.close();
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("pooled"));
    const QStringList errors = cluster->LogErrors();
    // One failed query gives one entry, and that entry holds both the message and the STATEMENT
    // line that the server logs with it.
    ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors[0].contains(QLatin1String("no_such_table")));
    EXPECT_TRUE(errors[0].contains(QLatin1String("STATEMENT:")));
}

}  // namespace
}  // namespace lucen::testing
