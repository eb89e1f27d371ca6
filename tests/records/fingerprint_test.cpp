/*
 * Checks that the fingerprint of a scale follows its content and ignores the fields that hold
 * answers. The fixture builds a small SQLite file with two scales, each with one question and one
 * result row, and edits it through its own connection. ContentFingerprint is given just the path
 * and a scale id, so it sees the edits through the file.
 */
#include <lucen/records/error.h>
#include <lucen/records/fingerprint.h>
#include <lucen/store/schema.h>

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace lucen::records {
namespace {

namespace schema = store::schema;

class FingerprintTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The connection has a name, so Exec and TearDown can look it up again and Qt's default
        // connection stays untouched.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(Path());
        ASSERT_TRUE(db.open());
        schema::CreateTables(db);
        // Scales have no Parent. Question rows point to their scale through Parent, and result
        // rows do so through lbid.
        Exec("INSERT INTO 量表 (id, Parent, Name, 目录, 参数) VALUES (1, NULL, '甲', 1, 1)");
        Exec("INSERT INTO 量表 (id, Parent, Name, 目录, 参数) VALUES (2, NULL, '乙', 1, 1)");
        Exec(
            "INSERT INTO 量表 (id, Parent, Name, 目录, 分值范围, 结果) VALUES (10, 1, 'Q1', 0, "
            "'V', 'C')");
        Exec(
            "INSERT INTO 量表 (id, Parent, Name, 目录, 分值范围, 结果) VALUES (20, 2, 'Q1', 0, "
            "'V', 'C')");
        Exec("INSERT INTO 结果 (lbid, 类别, 分值范围, 结果) VALUES (1, 0, 'T', 'R')");
        Exec("INSERT INTO 结果 (lbid, 类别, 分值范围, 结果) VALUES (2, 0, 'T', 'R')");
    }
    void TearDown() override {
        // Qt wants no QSqlDatabase or query still using a connection when it is removed. The
        // handle here is a temporary that ends with this statement, and those in SetUp and Exec
        // are local.
        QSqlDatabase::database(kName).close();
        QSqlDatabase::removeDatabase(kName);
    }
    void Exec(const char* sql) {
        QSqlQuery q(QSqlDatabase::database(kName));
        ASSERT_TRUE(q.exec(QString::fromUtf8(sql))) << q.lastError().text().toStdString();
    }
    QString Path() const { return dir.filePath(QStringLiteral("date.db")); }
    QString Of(qint64 id) const { return ContentFingerprint(Path(), id); }

    const QString kName = QStringLiteral("fingerprint-test");
    QTemporaryDir dir;
};

TEST_F(FingerprintTest, ChangesWithContentNotWithAnswers) {
    const QString before = Of(1);
    EXPECT_TRUE(before.startsWith(QStringLiteral("sha256:")));
    // Seven characters of "sha256:" and 64 hex digits, four bits each, for the 256-bit hash.
    EXPECT_EQ(before.size(), 7 + 64);
    EXPECT_NE(before, Of(2));  // same texts, other ids

    // 分值 is set on the question and on the scale row, and neither may change the fingerprint.
    Exec("UPDATE 量表 SET 分值 = 3 WHERE id = 10");
    Exec("UPDATE 量表 SET 分值 = 2 WHERE id = 1");
    EXPECT_EQ(Of(1), before);

    struct Change {
        const char* sql;
        const char* undo;
    };
    const Change changes[] = {
        {"UPDATE 量表 SET Name = 'Q1x' WHERE id = 10", "UPDATE 量表 SET Name = 'Q1' WHERE id = 10"},
        {"UPDATE 量表 SET 分值范围 = 'W' WHERE id = 10",
         "UPDATE 量表 SET 分值范围 = 'V' WHERE id = 10"},
        {"UPDATE 结果 SET 结果 = 'S' WHERE lbid = 1", "UPDATE 结果 SET 结果 = 'R' WHERE lbid = 1"},
        {"UPDATE 量表 SET 参数 = 2 WHERE id = 1", "UPDATE 量表 SET 参数 = 1 WHERE id = 1"},
        {"INSERT INTO 量表 (id, Parent, Name, 目录) VALUES (11, 1, 'Q2', 0)",
         "DELETE FROM 量表 WHERE id = 11"},
    };
    // Each change must alter the fingerprint and its undo must bring the first value back. So the
    // result depends on the present content and not on the history of edits, and the next change
    // starts from the same state.
    for (const Change& change : changes) {
        Exec(change.sql);
        EXPECT_NE(Of(1), before) << change.sql;
        Exec(change.undo);
        EXPECT_EQ(Of(1), before) << change.undo;
    }
}

TEST(FingerprintFileTest, UnreadableDatabaseNamesTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("date.db"));
    // No file was created at this path, so the call has to throw and not return a fingerprint of
    // nothing.
    EXPECT_THROW(ContentFingerprint(path, 1), RecordsError);
}

}  // namespace
}  // namespace lucen::records
