/*
 * Follows a red alert through a PostgreSQL server: a seat seals and delivers two sittings, a
 * counsellor unlocks, finds the alert in the worklist and changes its status, and a new connection
 * reads that change back. Before each test the fixture empties the tables and makes the server's
 * key, which delivery and unlocking both need. Queries on the raw rows check that the clear
 * columns and the status table give nothing away. Statements tried under both logins then show
 * which rights each one has.
 */
#include "server_fixture.h"

#include <lucen/records/alert_worklist.h>
#include <lucen/records/audit_log.h>
#include <lucen/records/records_database.h>
#include <lucen/records/seal.h>
#include <lucen/seat/server_records.h>

#include <gtest/gtest.h>

#include <cstring>

#include "sittings.h"

namespace lucen::testing {
namespace {

using records::AlertStatus;
using records::RecordsDatabase;
using records::SecretBytes;
using records::Sitting;

const QDateTime kNoon = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

SecretBytes Secret(const char* text) {
    return SecretBytes::FromBytes(text, std::strlen(text));
}

// allowed means that the statement must run without an error; otherwise it must fail for want of
// the right.
struct Attempt {
    const char* sql;
    bool allowed;
};

// Each in a transaction rolled back; a refusal must be the server's, for want of the right.
void ExpectAttempts(QSqlDatabase db, const std::vector<Attempt>& attempts) {
    for (const Attempt& attempt : attempts) {
        SCOPED_TRACE(attempt.sql);
        // PostgreSQL refuses all further statements in a transaction after an error, so each
        // attempt needs its own. The rollback also takes back an allowed INSERT, which leaves the
        // table as it was for the next attempt.
        ASSERT_TRUE(Exec(db, QStringLiteral("BEGIN")).ok());
        const Outcome outcome = Exec(db, QString::fromUtf8(attempt.sql));
        if (attempt.allowed) {
            EXPECT_TRUE(outcome.ok()) << outcome.message.toStdString();
        } else {
            // The exact state is compared, because a constraint or a typing error in the SQL would
            // fail too and prove nothing about rights.
            EXPECT_EQ(outcome.sqlState.toStdString(), kInsufficientPrivilege)
                << outcome.message.toStdString();
        }
        ASSERT_TRUE(Exec(db, QStringLiteral("ROLLBACK")).ok());
    }
}

class ServerAlertStatus : public ServerSuite {
protected:
    void SetUp() override {
        ServerSuite::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be asked for here before the cluster is used.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The old key goes together with the sittings, so that EnsureServerKey makes one that
        // "setup password" opens.
        Cluster().Psql(QStringLiteral("DELETE FROM lucen.sittings; DELETE FROM lucen.record_key; "
                                      "DELETE FROM lucen.alert_status"),
                       QStringLiteral("lucen"));
        auto admin = ConnectAs(PgCluster::SuperUser());
        QSqlDatabase db = admin->Connection();
        ASSERT_TRUE(seat::EnsureServerKey(db, Secret("setup password")));
    }

    // Each call makes a new connection as counsellor1, unlocked and owned by the caller. A second
    // call therefore sees only what the server has stored.
    static std::unique_ptr<RecordsDatabase> Counsellor() {
        auto db = std::make_unique<RecordsDatabase>(
            seat::ServerRecords(SettingsFor(QStringLiteral("counsellor1")), QString()));
        db->Open(false);
        const SecretBytes password = Secret("setup password");
        db->Unlock(&password);
        return db;
    }
};

// A seat delivers one sitting with a red alert and one without: on the server their clear
// columns are alike; the counsellor's worklist finds the alert, a status set there is sealed in
// the server's table, read again by a new connection, and the table keeps its history: the
// counsellor may add to it but not change or remove it, and a seat may not touch it.
TEST_F(ServerAlertStatus, DeliveredAlertIsWorkedOnSealedAndTheHistoryIsAppendOnly) {
    Sitting red = MakeSitting(QStringLiteral("赵六"), 1, QStringLiteral("PHQ-9"), kNoon);
    // This one level must come back as the level of the worklist entry.
    red.alerts = {QStringLiteral("第9题")};
    red.alertLevels = {QStringLiteral("红")};
    red.hasAlert = true;
    const Sitting quiet =
        MakeSitting(QStringLiteral("钱七"), 1, QStringLiteral("PHQ-9"), kNoon.addSecs(60));
    {
        auto seat = ConnectAs(QStringLiteral("seat1"));
        QSqlDatabase db = seat->Connection();
        // The seat seals with the public key alone; it is never given the setup password.
        const records::PublicKey key = seat::LoadServerPublicKey(db);
        seat::DeliverSittings(db,
                              {records::SealSitting(key, red), records::SealSitting(key, quiet)});
    }
    // One distinct tuple means that both rows agree in flag, format and both sealed lengths,
    // although only one sitting holds an alert. The maximum of 0 shows that the clear flag stays 0
    // for the red one too, hence "1,0".
    EXPECT_EQ(Cluster()
                  .Psql(QStringLiteral("SELECT count(DISTINCT (has_alert, payload_format, "
                                       "octet_length(summary), octet_length(payload))) || ',' || "
                                       "max(has_alert) FROM lucen.sittings"),
                        QStringLiteral("lucen"))
                  .trimmed(),
              QStringLiteral("1,0"));

    {
        auto db = Counsellor();
        std::vector<records::WorklistEntry> list = records::ReadWorklist(*db);
        // Two sittings were delivered but only the red one is listed, so the alert was found in
        // the sealed part.
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].sitting.id, red.id);
        EXPECT_EQ(list[0].level, QStringLiteral("红"));
        EXPECT_EQ(list[0].status, AlertStatus::New);
        // The list names the login that delivered each row, as the server stamped it.
        for (const Sitting& s : db->Page({}, {}, 0, -1, false)) {
            EXPECT_EQ(s.insertedBy, QStringLiteral("seat1")) << s.id.toStdString();
        }
        records::ChangeAlertStatus(*db, list[0], AlertStatus::Contacted,
                                   QStringLiteral("srv-note-8812"),
                                   {QStringLiteral("counsellor"), QStringLiteral("station-9")});
        EXPECT_TRUE(records::CheckAudit(*db).intact);
    }
    // The first connection is closed by now, so the status and its history can only come from the
    // server's table.
    auto again = Counsellor();
    const std::vector<records::WorklistEntry> list = records::ReadWorklist(*again);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].status, AlertStatus::Contacted);
    ASSERT_EQ(list[0].history.size(), 1u);
    EXPECT_EQ(list[0].history[0].note, QStringLiteral("srv-note-8812"));
    EXPECT_EQ(list[0].history[0].host, QStringLiteral("station-9"));
    // The 'escape' encoding leaves printable ASCII as it is, so a note or sitting id stored in the
    // clear would show up in this text.
    const QString raw = Cluster().Psql(
        QStringLiteral("SELECT encode(sealed, 'escape'), id FROM lucen.alert_status"),
        QStringLiteral("lucen"));
    EXPECT_FALSE(raw.contains(QStringLiteral("srv-note-8812")));
    EXPECT_FALSE(raw.contains(red.id));

    ExpectAttempts(again->Connection(),
                   {
                       {"SELECT id FROM lucen.alert_status", true},
                       {"INSERT INTO lucen.alert_status VALUES ('x', 'f', '\\x00')", true},
                       {"UPDATE lucen.alert_status SET sealed = '\\x00'", false},
                       {"DELETE FROM lucen.alert_status", false},
                       {"TRUNCATE lucen.alert_status", false},
                   });
    // Rows no change could be are refused by the server.
    for (const char* sql : {"INSERT INTO lucen.alert_status VALUES ('big', 'f', "
                            "decode(repeat('00', 70000), 'hex'))",
                            "INSERT INTO lucen.alert_status VALUES ('', 'f', '\\x00')",
                            "INSERT INTO lucen.alert_status VALUES ('empty', 'f', '')"}) {
        SCOPED_TRACE(sql);
        // 23514 is PostgreSQL's check_violation: the counsellor may insert, and it is a table
        // constraint that refuses 70000 bytes, an empty id or an empty value. A refused INSERT
        // leaves no row, so no rollback is needed.
        EXPECT_EQ(Exec(again->Connection(), QString::fromUtf8(sql)).sqlState.toStdString(),
                  "23514");
    }
    auto seat = ConnectAs(QStringLiteral("seat1"));
    // The seat lacks even the two rights that the counsellor has on this table, reading and
    // adding.
    ExpectAttempts(seat->Connection(),
                   {
                       {"SELECT id FROM lucen.alert_status", false},
                       {"INSERT INTO lucen.alert_status VALUES ('x', 'f', '\\x00')", false},
                   });
}

}  // namespace
}  // namespace lucen::testing
