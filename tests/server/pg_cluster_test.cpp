/*
 * Runs a PostgreSQL cluster object through its life with Qt's QPSQL driver: a row is committed,
 * the cluster restarts, a new connection reads the row back, and destroying the object must remove
 * its directory. Without an installed server the test is skipped, and where CI is "true" it also
 * fails.
 */
#include "pg_cluster.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdlib>
#include <memory>

namespace lucen::testing {
namespace {

// The server tests need PostgreSQL 15; CI installs it, so there a missing server is a failure.
std::unique_ptr<PgCluster> StartOrSkip() {
    if (!PgCluster::Available()) {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") {
            ADD_FAILURE() << "PostgreSQL 15 is not installed";
        }
        return nullptr;
    }
    return std::make_unique<PgCluster>();
}

QSqlDatabase Connect(const PgCluster& cluster, const QString& name) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    // libpq takes a host that begins with a slash as a Unix socket directory, and the port then
    // selects the socket file inside it.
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
    // Copied now, because the cluster object is already destroyed when the directory is checked.
    const QString dir = cluster->SocketDir();
    {
        // The handle and its queries live in this block so that they are gone before
        // removeDatabase, which warns about a connection still in use.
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
    cluster.reset();
    EXPECT_FALSE(QDir(dir).exists());
}

}  // namespace
}  // namespace lucen::testing
