/*
 * Starts one PostgreSQL cluster per suite, prepares a database and schema in it, and opens
 * connections under a chosen login. The suite-level setup leaves s_cluster null when no server is
 * available, and the per-test SetUp turns that null into a skip or a failure. The helpers
 * dereference s_cluster without a check, so they may be called only once SetUp has let the test
 * through.
 */
#include "server_fixture.h"

#include <cstdlib>
#include <string>

namespace lucen::testing {

bool ServerRequired() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

void ServerSuite::SetUpTestSuite() {
    if (!PgCluster::Available()) {
        return;
    }
    s_cluster = std::make_unique<PgCluster>();
    s_cluster->Psql(QStringLiteral("CREATE DATABASE lucen"));
    {
        auto admin = ConnectAs(PgCluster::SuperUser());
        QSqlDatabase db = admin->Connection();
        seat::server::Setup(db);
    }
    // Setup has to run first: these logins join the group roles lucen_seat and lucen_counsellor,
    // which do not exist before it.
    s_cluster->Psql(QStringLiteral("CREATE ROLE seat1 LOGIN IN ROLE lucen_seat; "
                                   "CREATE ROLE counsellor1 LOGIN IN ROLE lucen_counsellor"),
                    QStringLiteral("lucen"));
}

void ServerSuite::TearDownTestSuite() {
    s_cluster.reset();
}

void ServerSuite::SetUp() {
    if (!s_cluster) {
        if (ServerRequired()) {
            FAIL() << "PostgreSQL 15 is not installed";
        }
        GTEST_SKIP() << "PostgreSQL 15 is not installed";
    }
}

seat::ServerSettings ServerSuite::SettingsFor(const QString& user, const QString& database) {
    return seat::ServerSettings::FromConnInfo(s_cluster->ConnInfo(database, user));
}

std::unique_ptr<seat::ServerConnection> ServerSuite::ConnectAs(const QString& user) {
    auto connection = std::make_unique<seat::ServerConnection>(SettingsFor(user));
    connection->Open();
    return connection;
}

Outcome Exec(QSqlDatabase db, const QString& sql) {
    QSqlQuery query(db);
    if (query.exec(sql)) {
        return {};
    }
    const QSqlError error = query.lastError();
    return {error.nativeErrorCode(), error.text()};
}

}  // namespace lucen::testing
