/*
 * Checks against a live PostgreSQL server which rights and constraints the schema setup leaves
 * behind: what a seat and a counsellor may do, which rows are refused, and what a second setup
 * restores. Rows are prepared and inspected through Cluster().Psql, while the statements under
 * test run through ConnectAs under the login whose rights are in question. The tests share one
 * database, so SetUp empties sittings and puts back a single 量表 row each time; the audit log, the
 * record key and rights granted by hand are not reset there.
 */
#include "server_fixture.h"

#include <lucen/records/audit_log.h>
#include <lucen/seat/server.h>
#include <lucen/store/error.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lucen::testing {
namespace {

using seat::server::Qualified;

class ServerSetup : public ServerSuite {
protected:
    void SetUp() override {
        ServerSuite::SetUp();
        // FAIL and GTEST_SKIP return from the base SetUp only, not from this one. Without this
        // check the Psql call below would dereference a null s_cluster.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Tests count sittings from zero, and the one 量表 row with id 1 is the row that the test of
        // a second setup expects to find still there.
        Cluster().Psql(
            QStringLiteral("DELETE FROM lucen.sittings; DELETE FROM lucen.\"量表\"; "
                           "INSERT INTO lucen.\"量表\" (id, \"Name\") VALUES (1, '抑郁')"),
            QStringLiteral("lucen"));
    }

    // Counts through the cluster's own login and not the connection under test, because a seat has
    // no right to read sittings. The output is trimmed so that it compares as plain text, such as
    // "1".
    static QString Count(const QString& table) {
        return Cluster()
            .Psql(QStringLiteral("SELECT count(*) FROM %1").arg(Qualified(table)),
                  QStringLiteral("lucen"))
            .trimmed();
    }

    // Only builds the SQL text, so the caller decides which login runs it. The tail lands after
    // the closing bracket of VALUES, which lets a test append RETURNING or ON CONFLICT. The id
    // goes between quotes without escaping and so must hold no quote itself. The other values are
    // fixed, and tests that need a bad row replace a fragment of this text, so a change to its
    // wording must be carried over to them.
    static QString InsertSitting(const QString& id, const QString& tail = QString()) {
        return QStringLiteral(
                   "INSERT INTO lucen.sittings (id, started_utc, finished_utc, seat, scale_id, "
                   "scale_name, has_alert, fingerprint, payload_format, summary, payload) VALUES "
                   "('%1', '2026-12-21T02:00:00.000Z', '2026-12-21T02:05:00.000Z', 'room1-pc3', 1, "
                   "'抑郁', 0, 'f', 'sealed-json-2', '\\x01'::bytea, '\\x00ff'::bytea) %2")
            .arg(id, tail);
    }
};

// One statement and whether the connected role may run it. PostgreSQL checks the rights before it
// looks at rows, so a forbidden statement is refused even when its table is empty or its WHERE
// matches nothing.
struct Attempt {
    const char* sql;
    bool allowed;
};

// Expects an open connection with no transaction under way and leaves it that way. The failing
// ASSERTs return from this helper only; the calling test goes on.
void ExpectAttempts(QSqlDatabase db, const std::vector<Attempt>& attempts) {
    for (const Attempt& attempt : attempts) {
        SCOPED_TRACE(attempt.sql);
        // Each in a transaction rolled back, so an allowed write changes nothing for the next.
        ASSERT_TRUE(Exec(db, QStringLiteral("BEGIN")).ok());
        // The table and column names are Chinese, so the literal has to be decoded as UTF-8 to
        // reach the server intact.
        const Outcome outcome = Exec(db, QString::fromUtf8(attempt.sql));
        if (attempt.allowed) {
            EXPECT_TRUE(outcome.ok()) << outcome.message.toStdString();
        } else {
            // Refused by the server for want of the right, not for any other fault.
            EXPECT_EQ(outcome.sqlState.toStdString(), kInsufficientPrivilege)
                << outcome.message.toStdString();
        }
        // A refused statement also leaves its transaction aborted, and PostgreSQL then rejects
        // whatever follows until the transaction ends. Without the ROLLBACK the next BEGIN and
        // attempt would fail for that reason and not for their own.
        ASSERT_TRUE(Exec(db, QStringLiteral("ROLLBACK")).ok());
    }
}

// The right to read record_key is given by column: naming id and public_key passes, while SELECT *
// asks for every column and is refused as a whole. A new column in that table therefore needs its
// own decision about who may read it.
TEST_F(ServerSetup, SeatReadsContentAndAddsSittingsAndNothingElse) {
    auto seat = ConnectAs(QStringLiteral("seat1"));
    QSqlDatabase db = seat->Connection();
    // Put in by the cluster's login, so the refused reads have a real row they could have shown.
    // It is also the single row in the final count, which proves that the refused RETURNING insert
    // added nothing.
    Cluster().Psql(InsertSitting(QStringLiteral("other-seat")), QStringLiteral("lucen"));
    ExpectAttempts(db, {
                           {"SELECT id, \"Name\" FROM lucen.\"量表\"", true},
                           {"SELECT * FROM lucen.\"结果\"", true},
                           {"SELECT * FROM lucen.\"说明\"", true},
                           {"INSERT INTO lucen.\"量表\" (id) VALUES (2)", false},
                           {"UPDATE lucen.\"量表\" SET \"分值\" = 3 WHERE id = 1", false},
                           {"DELETE FROM lucen.\"量表\"", false},
                           {"TRUNCATE lucen.\"结果\"", false},
                           {"INSERT INTO lucen.\"说明\" (rowid, \"内容\") VALUES (1, 'x')", false},
                           {"SELECT count(*) FROM lucen.sittings", false},
                           {"SELECT id FROM lucen.sittings WHERE id = 'other-seat'", false},
                           {"UPDATE lucen.sittings SET seat = 'x'", false},
                           {"DELETE FROM lucen.sittings", false},
                           {"TRUNCATE lucen.sittings", false},
                           {"CREATE TABLE lucen.mine (v int)", false},
                           {"CREATE TABLE public.mine (v int)", false},
                           {"ALTER TABLE lucen.sittings DROP COLUMN payload", false},
                           // The public key to seal to, and nothing of the secret key's row.
                           {"SELECT id, public_key FROM lucen.record_key", true},
                           {"SELECT * FROM lucen.record_key", false},
                           {"SELECT salt FROM lucen.record_key", false},
                           {"SELECT wrapped FROM lucen.record_key", false},
                           {"SELECT nonce FROM lucen.record_key", false},
                           {"SELECT protected FROM lucen.record_key", false},
                           {"UPDATE lucen.record_key SET public_key = '\\x00'", false},
                           {"INSERT INTO lucen.record_key (id, public_key, protected, wrapped) "
                            "VALUES (1, '\\x00', 0, '\\x00')",
                            false},
                           {"DELETE FROM lucen.record_key", false},
                       });
    // RETURNING would read the row back, which a seat may not.
    const Outcome returning = Exec(db, InsertSitting(QStringLiteral("r"), "RETURNING id"));
    EXPECT_EQ(returning.sqlState.toStdString(), kInsufficientPrivilege);
    EXPECT_EQ(Count(QStringLiteral("sittings")), QStringLiteral("1"));
}

// A seat cannot ask whether a sitting arrived, since it may not read the table, so sending it
// again has to be harmless. Four deliveries, three of them under one id, must all succeed and
// leave two rows.
TEST_F(ServerSetup, SeatDeliversASittingOnceHowEverOftenItRetries) {
    auto seat = ConnectAs(QStringLiteral("seat1"));
    QSqlDatabase db = seat->Connection();
    const auto deliver = [&](const QString& id) {
        // A new query for each delivery, because addBindValue appends by position. The eleven
        // values must stay in the order of the statement's placeholders, from the id to the
        // payload.
        QSqlQuery query(db);
        EXPECT_TRUE(query.prepare(seat::server::DeliverSittingStatement()));
        // The byte arrays are given explicit lengths because the payload begins with a zero byte,
        // where a plain C string would end: three raw bytes and the six letters of "sealed" make
        // 9.
        for (const QVariant& value :
             QVariantList{id, QStringLiteral("2026-12-21T02:00:00.000Z"),
                          QStringLiteral("2026-12-21T02:05:00.000Z"), QStringLiteral("room1-pc3"),
                          7, QStringLiteral("抑郁自评"), 1, QStringLiteral("f"),
                          QStringLiteral("sealed-json-2"), QByteArray("\x01", 1),
                          QByteArray("\x00\xff\x01sealed", 9)}) {
            query.addBindValue(value);
        }
        EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        deliver(QStringLiteral("0b5e3a2c-sitting"));
    }
    deliver(QStringLiteral("another"));
    // The payload is read back as hex to show that it arrived byte for byte: 00 ff 01, then 73 65
    // 61 6c 65 64 for "sealed". A value cut at its zero byte or converted as text would differ
    // here.
    EXPECT_EQ(Cluster()
                  .Psql(QStringLiteral("SELECT id, scale_name, has_alert, encode(payload, 'hex') "
                                       "FROM lucen.sittings ORDER BY id"),
                        QStringLiteral("lucen"))
                  .trimmed()
                  .toStdString(),
              "0b5e3a2c-sitting|抑郁自评|1|00ff017365616c6564\n"
              "another|抑郁自评|1|00ff017365616c6564");
    // Naming the conflict target needs SELECT on sittings, which a seat has not.
    EXPECT_EQ(Exec(db, InsertSitting(QStringLiteral("x"), "ON CONFLICT (id) DO NOTHING"))
                  .sqlState.toStdString(),
              kInsufficientPrivilege);
    // Without the clause a retry is refused, not duplicated.
    EXPECT_FALSE(Exec(db, InsertSitting(QStringLiteral("another"))).ok());
    EXPECT_EQ(Count(QStringLiteral("sittings")), QStringLiteral("2"));
}

// Rows no seat makes are refused by the server itself, whoever sends them; what a seat may not
// set (who sent it, when it came) the server stamps.
TEST_F(ServerSetup, RowsOfImpossibleSizesTimesOrFormatsAreRefusedAndEachIsStamped) {
    auto seat = ConnectAs(QStringLiteral("seat1"));
    QSqlDatabase db = seat->Connection();
    // The cases below each spoil one fragment of this statement and leave the rest valid, so a
    // refusal can be put down to that fragment.
    const QString good = InsertSitting(QStringLiteral("good"));
    struct Case {
        const char* what;
        QString from;
        QString to;
    };
    // The large values are built on the server, two hex digits to a byte: repeat('00', 70000)
    // decodes to 70,000 bytes, and 2097152 is 2 × 1024 × 1024. The statement that is sent stays
    // short.
    const std::vector<Case> cases = {
        {"a summary of 70,000 bytes", QStringLiteral("'\\x01'::bytea, '\\x00ff'::bytea"),
         QStringLiteral("decode(repeat('00', 70000), 'hex'), '\\x00ff'::bytea")},
        {"a payload of 2 MiB", QStringLiteral("'\\x01'::bytea, '\\x00ff'::bytea"),
         QStringLiteral("'\\x01'::bytea, decode(repeat('00', 2097152), 'hex')")},
        {"an empty summary", QStringLiteral("'\\x01'::bytea,"), QStringLiteral("''::bytea,")},
        {"a time that is no time", QStringLiteral("'2026-12-21T02:05:00.000Z'"),
         QStringLiteral("'not a time'")},
        {"a finish in the future", QStringLiteral("'2026-12-21T02:05:00.000Z'"),
         QStringLiteral("'9999-12-31T00:00:00.000Z'")},
        {"a finish before the start", QStringLiteral("'2026-12-21T02:05:00.000Z'"),
         QStringLiteral("'2026-12-21T01:00:00.000Z'")},
        {"a plain payload", QStringLiteral("'sealed-json-2'"), QStringLiteral("'json-1'")},
        {"an unknown format", QStringLiteral("'sealed-json-2'"), QStringLiteral("'x'")},
        {"an id of 300 characters", QStringLiteral("('good',"),
         QStringLiteral("(repeat('i', 300),")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString sql = good;
        // If the fragment no longer occurred in the statement, replace would change nothing and
        // the valid row would be sent. This reports a case that has fallen out of step with
        // InsertSitting.
        ASSERT_TRUE(sql.contains(c.from));
        sql.replace(c.from, c.to);
        const Outcome outcome = Exec(db, sql);
        // 23514 is PostgreSQL's code for a violated check. Even the unreadable time has to come
        // back with it, and not with the code of a failed conversion.
        EXPECT_EQ(outcome.sqlState.toStdString(), "23514") << outcome.message.toStdString();
    }
    // The cases run outside a transaction, so a row accepted by mistake would have stayed and
    // would be counted here.
    EXPECT_EQ(Count(QStringLiteral("sittings")), QStringLiteral("0"));
    // A seat naming another login as the sender is stamped with its own.
    QString claimed = good;
    // The two replacements append inserted_by to the end of the column list and its value to the
    // end of the value list. Both are needed, or the numbers of columns and values would not
    // match.
    claimed.replace(QStringLiteral("payload) VALUES"),
                    QStringLiteral("payload, inserted_by) VALUES"));
    claimed.replace(QStringLiteral("'\\x00ff'::bytea)"),
                    QStringLiteral("'\\x00ff'::bytea, 'counsellor1')"));
    const Outcome inserted = Exec(db, claimed);
    ASSERT_TRUE(inserted.ok()) << inserted.message.toStdString();
    // The insert succeeds and the false name is overwritten: the row carries seat1, the login of
    // the connection, not counsellor1. An arrival time within the last minute shows that it was
    // set at the insert; the true comparison is printed as t.
    EXPECT_EQ(Cluster()
                  .Psql(QStringLiteral("SELECT inserted_by, arrived_utc > now() - interval '1 "
                                       "minute' FROM lucen.sittings"),
                        QStringLiteral("lucen"))
                  .trimmed(),
              QStringLiteral("seat1|t"));
}

// The rights to update are given by column too. Setting summary to itself changes no content but
// still needs the right to write that column, which is all the attempt has to show, while seat,
// inserted_by and arrived_utc stay closed.
TEST_F(ServerSetup, CounsellorReadsAndDeletesSittingsAndWritesNoContent) {
    Cluster().Psql(InsertSitting(QStringLiteral("a")) + QStringLiteral("; ") +
                       InsertSitting(QStringLiteral("b")),
                   QStringLiteral("lucen"));
    auto counsellor = ConnectAs(QStringLiteral("counsellor1"));
    QSqlDatabase db = counsellor->Connection();
    ExpectAttempts(db, {
                           {"SELECT id, payload FROM lucen.sittings", true},
                           {"SELECT \"Name\" FROM lucen.\"量表\"", true},
                           {"INSERT INTO lucen.\"量表\" (id) VALUES (2)", false},
                           {"UPDATE lucen.\"量表\" SET \"Name\" = 'x'", false},
                           {"DELETE FROM lucen.\"结果\"", false},
                           {"UPDATE lucen.sittings SET seat = 'x'", false},
                           // A person's details corrected: the sealed parts sealed again, and
                           // nothing of what the server stamped.
                           {"UPDATE lucen.sittings SET summary = summary, payload = payload, "
                            "payload_format = payload_format",
                            true},
                           {"UPDATE lucen.sittings SET inserted_by = 'x'", false},
                           {"UPDATE lucen.sittings SET arrived_utc = now()", false},
                           // The records window wraps the secret key again under a password.
                           {"SELECT * FROM lucen.record_key", true},
                           {"UPDATE lucen.record_key SET protected = 1", true},
                           {"UPDATE lucen.record_key SET wrapped = '\\x00'::bytea, salt = "
                            "NULL, nonce = NULL, ops_limit = 3, mem_limit = 1, algorithm = 2",
                            true},
                           // It may not point the seats at a key of its own.
                           {"UPDATE lucen.record_key SET public_key = '\\x00'::bytea", false},
                           {"INSERT INTO lucen.record_key (id, public_key, protected, wrapped) "
                            "VALUES (2, '\\x00', 0, '\\x00')",
                            false},
                           {"DELETE FROM lucen.record_key", false},
                       });
    // Both rows are still there because every attempt above was rolled back, the allowed updates
    // included.
    QSqlQuery list(db);
    ASSERT_TRUE(list.exec(QStringLiteral("SELECT id FROM lucen.sittings ORDER BY id")));
    QStringList ids;
    while (list.next()) {
        ids << list.value(0).toString();
    }
    EXPECT_EQ(ids, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    // Run directly and not through ExpectAttempts, so this delete takes effect and the count falls
    // from 2 to 1.
    const Outcome deleted = Exec(db, QStringLiteral("DELETE FROM lucen.sittings WHERE id = 'a'"));
    EXPECT_TRUE(deleted.ok()) << deleted.message.toStdString();
    EXPECT_EQ(Count(QStringLiteral("sittings")), QStringLiteral("1"));
}

TEST_F(ServerSetup, CounsellorAppendsToTheAuditTrailButCannotChangeItAndASeatCannotReadIt) {
    // SetUp does not empty the audit log. The checks below expect exactly two entries, numbered 1
    // and 2, so the trail has to start empty.
    Cluster().Psql(QStringLiteral("DELETE FROM lucen.audit_log"), QStringLiteral("lucen"));
    auto counsellor = ConnectAs(QStringLiteral("counsellor1"));
    QSqlDatabase db = counsellor->Connection();
    const QString log = Qualified(records::kAuditTable);
    records::AppendAudit(db, true, log, records::AuditAction::ViewReport,
                         {QStringLiteral("a"), QStringLiteral("b")});
    records::AppendAudit(db, true, log, records::AuditAction::Delete, {QStringLiteral("a")});
    // Runs on the counsellor's own connection, so checking the trail must need no more than the
    // right to read it.
    records::AuditCheck check = records::CheckAudit(db, log);
    EXPECT_TRUE(check.intact) << check.problem.toStdString();
    EXPECT_EQ(check.entries, 2);
    ExpectAttempts(db, {
                           {"SELECT * FROM lucen.audit_log", true},
                           {"UPDATE lucen.audit_log SET sitting_count = 0", false},
                           {"DELETE FROM lucen.audit_log", false},
                           {"DELETE FROM lucen.audit_log WHERE seq = 2", false},
                           {"TRUNCATE lucen.audit_log", false},
                       });
    auto seat = ConnectAs(QStringLiteral("seat1"));
    ExpectAttempts(
        seat->Connection(),
        {
            {"SELECT seq FROM lucen.audit_log", false},
            {"INSERT INTO lucen.audit_log VALUES (9, '', '', '', '', '', 0, '', '')", false},
        });
    // The owner can still change rows; the chain tells.
    Cluster().Psql(QStringLiteral("UPDATE lucen.audit_log SET sitting_ids = 'c' WHERE seq = 2"),
                   QStringLiteral("lucen"));
    // Entry 2 was changed after it was written and entry 1 was not, so the check has to name 2 and
    // not merely report that something is wrong.
    check = records::CheckAudit(db, log);
    EXPECT_FALSE(check.intact);
    EXPECT_EQ(check.firstBroken, 2);
}

TEST_F(ServerSetup, RunningAgainKeepsTheRowsAndTakesBackRightsGivenByHand) {
    Cluster().Psql(InsertSitting(QStringLiteral("kept")), QStringLiteral("lucen"));
    // Rights are added in two ways, to the seats' role and to PUBLIC. Every role holds what PUBLIC
    // is given, so taking rights back from lucen_seat alone would still let a seat insert into 量表.
    Cluster().Psql(QStringLiteral("GRANT UPDATE, SELECT ON lucen.sittings TO lucen_seat; "
                                  "GRANT INSERT ON lucen.\"量表\" TO PUBLIC"),
                   QStringLiteral("lucen"));
    {
        auto admin = ConnectAs(PgCluster::SuperUser());
        QSqlDatabase db = admin->Connection();
        seat::server::Setup(db);
    }
    EXPECT_EQ(Count(QStringLiteral("sittings")), QStringLiteral("1"));
    // This is the row SetUp put in; setup must not empty the content tables either.
    EXPECT_EQ(Count(QStringLiteral("量表")), QStringLiteral("1"));
    auto seat = ConnectAs(QStringLiteral("seat1"));
    ExpectAttempts(seat->Connection(), {
                                           {"UPDATE lucen.sittings SET seat = 'x'", false},
                                           {"SELECT id FROM lucen.sittings", false},
                                           {"INSERT INTO lucen.\"量表\" (id) VALUES (2)", false},
                                       });
    // Roles belong to the whole cluster, so the query needs no database name. The pattern leaves
    // out seat1 and counsellor1, and the f after each name says that the group roles themselves
    // cannot log in.
    EXPECT_EQ(Cluster()
                  .Psql(QStringLiteral("SELECT rolname, rolcanlogin FROM pg_roles WHERE rolname "
                                       "LIKE 'lucen%' ORDER BY rolname"))
                  .trimmed()
                  .toStdString(),
              "lucen_counsellor|f\nlucen_seat|f");
}

TEST_F(ServerSetup, ARoleWithoutTheRightsGetsAClearErrorAndNoSchema) {
    Cluster().Psql(QStringLiteral("DROP ROLE IF EXISTS plain; CREATE ROLE plain LOGIN"));
    // A database of its own, because lucen already has the schema and could not show that none was
    // made. It is created in a separate call since PostgreSQL refuses CREATE DATABASE inside a
    // transaction block.
    Cluster().Psql(QStringLiteral("CREATE DATABASE other"));
    seat::ServerConnection plain(SettingsFor(QStringLiteral("plain"), QStringLiteral("other")));
    plain.Open();
    QSqlDatabase db = plain.Connection();
    try {
        // Must throw StoreError. Returning normally reaches the ADD_FAILURE below, and an
        // exception of another type leaves the handler and fails the test.
        seat::server::Setup(db);
        ADD_FAILURE() << "a role without rights set up the server";
    } catch (const store::StoreError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("Cannot set up the server"));
    }
    // Looks into the database itself, since a setup that reported its error after creating the
    // schema would pass the check on the message alone.
    EXPECT_EQ(Cluster()
                  .Psql(QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname = 'lucen'"),
                        QStringLiteral("other"))
                  .trimmed(),
              QStringLiteral("0"));
}

}  // namespace
}  // namespace lucen::testing
