/*
 * Checks that a records database keeps an audit log whose entries can't be altered through its own
 * connection, and that CheckAudit finds alterations made behind its back. The fixture writes three
 * entries with Audit, and the tests read them back by plain SQL or hand the connection to
 * CheckAudit. For tampering, the database is closed, its file copied, the copy edited over a
 * separate SQLite connection, and then reopened and checked.
 */
#include <lucen/records/audit_log.h>
#include <lucen/records/error.h>
#include <lucen/records/records_database.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include "sittings.h"

namespace lucen::records {
namespace {

const QDateTime kNoon = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

// A records.db with three entries: view of two sittings, CSV of one, delete of one.
class AuditLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        db.Open(true);
        db.Unlock(nullptr);
        a = testing::MakeSitting(QStringLiteral("王五"), 7, QStringLiteral("量表甲"), kNoon);
        b = testing::MakeSitting(QStringLiteral("赵六"), 7, QStringLiteral("量表甲"), kNoon);
        db.InsertAll({a, b});
        // Audit only records an action: no report, export or deletion is run here. The order of
        // these calls fixes seq 1, 2 and 3, which the tests rely on.
        Audit(db, AuditAction::ViewReport, {a, b});
        Audit(db, AuditAction::ExportCsv, {a});
        Audit(db, AuditAction::Delete, {b});
    }
    // Statements as a person with the file and the sqlite3 shell would type them.
    static void ByHand(const QString& file, const QString& sql) {
        // A named connection keeps this one apart from Qt's default connection and from any other
        // in the process.
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kHand);
        raw.setDatabaseName(file);
        ASSERT_TRUE(raw.open());
        {
            QSqlQuery query(raw);
            // Qt's SQLite driver runs one statement per exec, so the text is cut at each
            // semicolon. A semicolon inside a quoted value would be cut too, so statements passed
            // in must not contain one.
            for (const QString& statement : sql.split(u';', Qt::SkipEmptyParts)) {
                ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
            }
        }
        raw.close();
        // Dropping the last handle first lets removeDatabase release the name without a "still in
        // use" warning, so the next call can reuse it.
        raw = QSqlDatabase();
        QSqlDatabase::removeDatabase(kHand);
    }
    static inline const QString kHand = QStringLiteral("by-hand");
    // Declared before db because db's path is built from it. Members are destroyed in reverse, so
    // db goes before the directory is deleted.
    QTemporaryDir dir;
    RecordsDatabase db{dir.filePath(QStringLiteral("records.db"))};
    Sitting a;
    Sitting b;
};

TEST_F(AuditLogTest, EachActionIsOneEntryWithIdsAndCountsOnly) {
    QSqlQuery query(db.Connection());
    ASSERT_TRUE(
        query.exec(QStringLiteral("SELECT seq, action, sitting_ids, sitting_count, "
                                  "station_user, station_host FROM audit_log ORDER BY "
                                  "seq")));
    struct Row {
        qint64 seq;
        QString action;
        QString ids;
        qint64 count;
    };
    // Ids are joined by commas in the order given to Audit, so the first entry holds a's id, then
    // b's, with a count of 2.
    const std::vector<Row> expected{{1, QStringLiteral("view-report"), a.id + u',' + b.id, 2},
                                    {2, QStringLiteral("export-csv"), a.id, 1},
                                    {3, QStringLiteral("delete"), b.id, 1}};
    const AuditActor me = AuditActor::OfStation();
    for (const Row& row : expected) {
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toLongLong(), row.seq);
        EXPECT_EQ(query.value(1).toString(), row.action);
        EXPECT_EQ(query.value(2).toString(), row.ids);
        EXPECT_EQ(query.value(3).toLongLong(), row.count);
        EXPECT_EQ(query.value(4).toString(), me.user);
        EXPECT_EQ(query.value(5).toString(), me.host);
    }
    EXPECT_FALSE(query.next());
    const AuditCheck check = CheckAudit(db.Connection());
    EXPECT_TRUE(check.intact) << check.problem.toStdString();
    EXPECT_EQ(check.entries, 3);

    // No respondent's name reaches the log.
    QSqlQuery all(db.Connection());
    ASSERT_TRUE(all.exec(QStringLiteral("SELECT * FROM audit_log")));
    while (all.next()) {
        for (int i = 0; i < all.record().count(); ++i) {
            EXPECT_FALSE(all.value(i).toString().contains(QStringLiteral("王五")));
        }
    }
}

TEST_F(AuditLogTest, TheProgramCannotChangeOrRemoveAnEntry) {
    // SQLite triggers fire per row, so these statements are refused only because the fixture has
    // already written entries.
    for (const char* sql : {"UPDATE audit_log SET sitting_count = 0", "DELETE FROM audit_log"}) {
        QSqlQuery query(db.Connection());
        EXPECT_FALSE(query.exec(QString::fromLatin1(sql))) << sql;
    }
    EXPECT_TRUE(CheckAudit(db.Connection()).intact);
}

TEST_F(AuditLogTest, AnEntryRemovedOrChangedByHandBreaksTheChainThere) {
    struct Case {
        const char* name;
        const char* sql;
        // The seq CheckAudit should report. For a removed entry it is the missing number: with 2
        // deleted, rows 1 and 3 remain and 2 is expected.
        qint64 firstBroken;
    };
    const Case cases[] = {
        {"first removed", "DELETE FROM audit_log WHERE seq = 1", 1},
        {"middle removed", "DELETE FROM audit_log WHERE seq = 2", 2},
        {"middle removed, later renumbered",
         "DELETE FROM audit_log WHERE seq = 2; UPDATE audit_log SET seq = 2 WHERE seq = 3", 2},
        {"ids changed", "UPDATE audit_log SET sitting_ids = 'x' WHERE seq = 2", 2},
        {"action changed", "UPDATE audit_log SET action = 'print' WHERE seq = 3", 3},
        {"user changed", "UPDATE audit_log SET station_user = 'someone' WHERE seq = 1", 1},
        {"time changed", "UPDATE audit_log SET at_utc = '2020-01-01T00:00:00Z' WHERE seq = 2", 2},
        // A changed entry given a made-up hash: the next one no longer links to it.
        {"hash replaced", "UPDATE audit_log SET sitting_count = 5, hash = 'ab' WHERE seq = 2", 2},
        {"link replaced", "UPDATE audit_log SET previous_hash = 'ab' WHERE seq = 3", 3},
    };
    db.Close();  // the whole log in the file itself, none left in the write-ahead log
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Tampered in a copy, so each case starts from the whole log.
        QTemporaryDir copyDir;
        const QString copy = copyDir.filePath(QStringLiteral("records.db"));
        ASSERT_TRUE(QFile::copy(dir.filePath(QStringLiteral("records.db")), copy));
        // The triggers go first, since they would refuse the edits that follow. The renumbering
        // case thus runs four statements.
        ByHand(copy, QStringLiteral("DROP TRIGGER audit_log_no_update; DROP TRIGGER "
                                    "audit_log_no_delete; ") +
                         QString::fromLatin1(c.sql));
        RecordsDatabase tampered(copy);
        // The copy is opened but not unlocked; checking the chain needs only the connection.
        tampered.Open(false);
        const AuditCheck check = CheckAudit(tampered.Connection());
        // EXPECT rather than ASSERT, so a failing case still closes its copy and the remaining
        // cases run.
        EXPECT_FALSE(check.intact);
        EXPECT_EQ(check.firstBroken, c.firstBroken) << check.problem.toStdString();
        EXPECT_FALSE(check.problem.isEmpty());
        tampered.Close();
    }
}

// Uses no fixture, because its SetUp would already have written three entries. An empty log counts
// as intact, with zero entries.
TEST(AuditLogEmpty, ARecordsFileWithoutALogIsIntactAndEmpty) {
    QTemporaryDir dir;
    RecordsDatabase db(dir.filePath(QStringLiteral("records.db")));
    db.Open(true);
    const AuditCheck check = CheckAudit(db.Connection());
    EXPECT_TRUE(check.intact);
    EXPECT_EQ(check.entries, 0);
}

}  // namespace
}  // namespace lucen::records
