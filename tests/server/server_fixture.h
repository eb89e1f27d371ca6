#pragma once

#include "pg_cluster.h"

#include <lucen/seat/server.h>

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace lucen::testing {

// Whether a missing server is a failure: CI installs PostgreSQL, so there it must be present.
bool ServerRequired();

// A suite sharing one server, with the Lucen schema set up in database `lucen` and the login
// roles seat1 (a seat) and counsellor1 (a counsellor).
class ServerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // Skips the test without a server, or fails it under CI=true.
    void SetUp() override;

    static PgCluster& Cluster() { return *s_cluster; }
    // An open connection to database lucen as `user`.
    static std::unique_ptr<seat::ServerConnection> ConnectAs(const QString& user);
    static seat::ServerSettings SettingsFor(const QString& user,
                                            const QString& database = QStringLiteral("lucen"));

    static inline std::unique_ptr<PgCluster> s_cluster;
};

// The outcome of one statement: empty when it ran, else the SQLSTATE and message.
struct Outcome {
    QString sqlState;
    QString message;
    bool ok() const { return sqlState.isEmpty() && message.isEmpty(); }
};
Outcome Exec(QSqlDatabase db, const QString& sql);
inline constexpr const char* kInsufficientPrivilege = "42501";

}  // namespace lucen::testing
