/*
 * Builds small SQLite content files, publishes them to a PostgreSQL server and checks what other
 * connections and local copies then hold. Helpers write a source or turn a file back into text
 * lines for comparison. The Publishing fixture first puts content tagged old on the server, so a
 * test can tell replaced tables from untouched ones. KeptCopy adds the way back to a seat: it
 * fetches through one cache file, compares the result with the source and returns counts that tell
 * how much was fetched. The cache tests depend on the order of their steps, since a fetch starts
 * from the cache the previous one left.
 */
#include "server_fixture.h"

#include <lucen/seat/server.h>
#include <lucen/store/error.h>
#include <lucen/store/schema.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lucen/store/database.h>

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <functional>

namespace lucen::testing {
namespace {

// Writes a date.db whose every text carries `tag`, so a mix of two versions shows.
QString WriteContent(const QTemporaryDir& dir, const QString& tag, int entries,
                     const std::function<void(QSqlDatabase&)>& spoil = {}) {
    // The tag names both the file and the connection, so a directory can take a tag only once: a
    // second call would reopen the same file and its ADD COLUMN statements would fail on the
    // duplicate columns.
    const QString path = dir.filePath(tag + QStringLiteral(".db"));
    const QString name = QStringLiteral("publish-source-") + tag;
    {
        // The inner scope ends the life of the query and the database handle before removeDatabase
        // runs; Qt warns that a connection is still in use, and its queries stop working, if it is
        // removed while handles remain.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
        store::schema::CreateTables(db);
        QSqlQuery q(db);
        // The authoring tool adds the alert and display columns to the base tables.
        EXPECT_TRUE(q.exec(QStringLiteral("ALTER TABLE 量表 ADD COLUMN 警示 TEXT")));
        EXPECT_TRUE(q.exec(QStringLiteral("ALTER TABLE 量表 ADD COLUMN 显示 TEXT")));
        EXPECT_TRUE(db.transaction());
        EXPECT_TRUE(q.prepare(QStringLiteral(
            "INSERT INTO 量表 (id, Parent, Name, 目录, 备注, 分值, 分值范围, 结果, 参数, 警示, "
            "显示) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")));
        // Row 1 is the folder: no Parent and 目录 1. The rows after it are its children. The values
        // must be bound in the column order of the INSERT, because addBindValue is positional.
        for (int id = 1; id <= entries; ++id) {
            q.addBindValue(id);
            q.addBindValue(id == 1 ? QVariant() : QVariant(1));
            q.addBindValue(QStringLiteral("%1 条目 %2").arg(tag).arg(id));
            q.addBindValue(id == 1 ? 1 : 0);
            q.addBindValue(tag);
            // The optional columns are filled in one row each, so both NULL and a value pass
            // through a copy: the score in row 2, the alert in row 3, the display text in row 4.
            // With entries = 3 no row has a display text.
            q.addBindValue(id == 2 ? QVariant(3) : QVariant());
            q.addBindValue(QStringLiteral("%1|v").arg(tag));
            q.addBindValue(QStringLiteral("%1|c").arg(tag));
            q.addBindValue(1.25);
            q.addBindValue(id == 3 ? QVariant(QStringLiteral("%1|a").arg(tag)) : QVariant());
            q.addBindValue(id == 4 ? QVariant(QStringLiteral("%1|s").arg(tag)) : QVariant());
            EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        // The three bands belong to row 1 and get no explicit rowid, so SQLite numbers them 1 to 3
        // in the order of insertion. The first arg fills %1 with the band, the second fills both
        // %2 places with the tag.
        for (int band = 0; band < 3; ++band) {
            EXPECT_TRUE(q.exec(QStringLiteral("INSERT INTO 结果 (lbid, 类别, 分值范围, 结果) "
                                              "VALUES (1, %1, '%2|t', '%2|r')")
                                   .arg(band)
                                   .arg(tag)));
        }
        EXPECT_TRUE(q.exec(QStringLiteral("INSERT INTO 说明 (内容) VALUES ('%1')").arg(tag)));
        EXPECT_TRUE(db.commit());
        // Runs after the commit, with the connection still open, so the SQL it executes takes
        // effect statement by statement on a complete file.
        if (spoil) {
            spoil(db);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return path;
}

// Gives a test a server that already holds four catalogue rows, three bands and one note tagged
// old, a superuser connection to publish with, and a temporary directory for its files.
class Publishing : public ServerSuite {
protected:
    void SetUp() override {
        ServerSuite::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be checked here before a connection is tried.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        m_admin = ConnectAs(PgCluster::SuperUser());
        m_old = WriteContent(m_dir, QStringLiteral("old"), 4);
        Publish(m_old);
    }

    seat::server::PublishCounts Publish(const QString& file) {
        // The handle is a copy, but it refers to the same underlying connection as m_admin. A
        // StoreError from the publish passes through to the test.
        QSqlDatabase db = m_admin->Connection();
        return seat::server::Publish(file, db);
    }

    // What a reader sees: the distinct tags of each table, and the row counts.
    static QString Seen(QSqlDatabase db) {
        QSqlQuery q(db);
        // One statement reads all three tables, so they are seen in one snapshot even outside a
        // transaction. The result looks like "old:4 old:3 old:1"; a mixed catalogue would show as
        // "new,old:...". An empty table makes its string_agg NULL, which || carries through, so
        // the whole result is then an empty string and matches none of the expected texts.
        const QString sql = QStringLiteral(
            "SELECT (SELECT string_agg(DISTINCT \"备注\", ',') || ':' || count(*) FROM "
            "lucen.\"量表\") || ' ' || (SELECT string_agg(DISTINCT split_part(\"结果\", '|', 1), "
            "',') || ':' || count(*) FROM lucen.\"结果\") || ' ' || (SELECT "
            "string_agg(\"内容\", ',') || ':' || count(*) FROM lucen.\"说明\")");
        if (!q.exec(sql) || !q.next()) {
            return QStringLiteral("error: ") + q.lastError().text();
        }
        return q.value(0).toString();
    }
    static QString SeenByServer() {
        // A new connection sees only what was committed, whatever state m_admin's own session is
        // in.
        auto admin = ConnectAs(PgCluster::SuperUser());
        return Seen(admin->Connection());
    }

    QTemporaryDir m_dir;
    std::unique_ptr<seat::ServerConnection> m_admin;
    // Kept so that a test can publish the same good file to another database.
    QString m_old;
};

TEST_F(Publishing, CopiesEveryRowAndValueInOrder) {
    // More rows than one INSERT carries, and a tail.
    const seat::server::PublishCounts counts =
        Publish(WriteContent(m_dir, QStringLiteral("new"), 1234));
    EXPECT_EQ(counts.catalogueRows, 1234);
    EXPECT_EQ(counts.resultRows, 3);
    EXPECT_EQ(counts.noteRows, 1);
    // No old tag is left: the four rows from SetUp were replaced, not added to.
    EXPECT_EQ(SeenByServer(), QStringLiteral("new:1234 new:3 new:1"));
    // Samples the folder row, the one row with a score, and the very last row, which would be lost
    // or wrong if the tail after the full batches were mishandled.
    EXPECT_EQ(Cluster()
                  .Psql(QStringLiteral("SELECT id, coalesce(\"Parent\"::text, 'null'), \"Name\", "
                                       "\"目录\", coalesce(\"分值\"::text, 'null'), \"参数\" FROM "
                                       "lucen.\"量表\" WHERE id IN (1, 2, 1234) ORDER BY id"),
                        QStringLiteral("lucen"))
                  .trimmed()
                  .toStdString(),
              "1|null|new 条目 1|1|null|1.25\n2|1|new 条目 2|0|3|1.25\n"
              "1234|1|new 条目 1234|0|null|1.25");
    // The bands keep their SQLite order through the rowid.
    EXPECT_EQ(Cluster()
                  .Psql(QStringLiteral("SELECT string_agg(\"类别\"::text, ',' ORDER BY rowid) "
                                       "FROM lucen.\"结果\""),
                        QStringLiteral("lucen"))
                  .trimmed(),
              QStringLiteral("0,1,2"));
}

TEST_F(Publishing, AReaderSeesTheOldContentOrTheNewNeverAMix) {
    auto before = ConnectAs(QStringLiteral("seat1"));
    QSqlDatabase reader = before->Connection();
    // BEGIN does not fix the snapshot in PostgreSQL; the first query after it does, and from then
    // on the transaction keeps that view until it ends.
    ASSERT_TRUE(Exec(reader, QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ")).ok());
    // The snapshot is taken now, and one table is already being read when the publish comes.
    QSqlQuery first(reader);
    ASSERT_TRUE(first.exec(QStringLiteral("SELECT count(*) FROM lucen.\"量表\"")));
    ASSERT_TRUE(first.next());
    EXPECT_EQ(first.value(0).toInt(), 4);

    // The reader's transaction is still open and holds its lock on 量表. A publish that needed an
    // exclusive lock on the table, as TRUNCATE does, would block here, because the COMMIT that
    // frees it comes later on this same thread.
    Publish(WriteContent(m_dir, QStringLiteral("new"), 7));

    // Two of these tables are read for the first time here, after the publish, and must still
    // match the snapshot of the one read before it.
    EXPECT_EQ(Seen(reader), QStringLiteral("old:4 old:3 old:1"));
    ASSERT_TRUE(Exec(reader, QStringLiteral("COMMIT")).ok());
    auto after = ConnectAs(QStringLiteral("seat1"));
    EXPECT_EQ(Seen(after->Connection()), QStringLiteral("new:7 new:3 new:1"));
    // The old connection needs no reconnect: once its transaction has ended, its next query takes
    // a new snapshot.
    EXPECT_EQ(Seen(reader), QStringLiteral("new:7 new:3 new:1"));
}

TEST_F(Publishing, AReaderWhoseSnapshotIsOlderThanThePublishStillSeesEveryOldRow) {
    auto before = ConnectAs(QStringLiteral("seat1"));
    QSqlDatabase reader = before->Connection();
    ASSERT_TRUE(Exec(reader, QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ")).ok());
    // Fixes the snapshot without locking a content table. This differs from the test above:
    // nothing would hold back a TRUNCATE here, and PostgreSQL shows a truncated table as empty
    // even to snapshots taken before it.
    ASSERT_TRUE(Exec(reader, QStringLiteral("SELECT 1")).ok());
    Publish(WriteContent(m_dir, QStringLiteral("new"), 7));
    // No table was touched before the publish: emptied tables would show here.
    EXPECT_EQ(Seen(reader), QStringLiteral("old:4 old:3 old:1"));
    ASSERT_TRUE(Exec(reader, QStringLiteral("COMMIT")).ok());
}

struct BadSource {
    const char* name;
    const char* spoil;  // SQL run on the SQLite file
    // Looked for as a substring of the error text, so it names the table or column at fault and
    // not the full message.
    const char* reason;
};

TEST_F(Publishing, ABadSourceLeavesTheOldContent) {
    // SQLite keeps text that is not a number as it stands in a numeric column, so the first two
    // sources can be written at all. rowid 3 is the last of the three bands.
    const std::vector<BadSource> cases = {
        // Fails on the server after 量表 was already replaced inside the transaction.
        {"band-scale-id-not-a-number", "UPDATE 结果 SET lbid = 'abc' WHERE rowid = 3", "结果"},
        {"multiplier-not-a-number", "UPDATE 量表 SET 参数 = 'x' WHERE id = 3", "量表"},
        // Refused before the server is touched.
        {"notes-table-missing", "DROP TABLE 说明", "the table is missing"},
        {"column-the-server-lacks", "ALTER TABLE 量表 ADD COLUMN 预警 TEXT", "no column '预警'"},
    };
    for (const BadSource& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file =
            WriteContent(m_dir, QString::fromUtf8(c.name), 900, [&](QSqlDatabase& db) {
                QSqlQuery q(db);
                EXPECT_TRUE(q.exec(QString::fromUtf8(c.spoil)))
                    << q.lastError().text().toStdString();
            });
        try {
            Publish(file);
            // Records a failure if the publish returns. An exception of another type is not caught
            // here and fails the test through GoogleTest.
            ADD_FAILURE() << "published";
        } catch (const store::StoreError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr(c.reason));
        }
        // The first check uses a new connection and shows that nothing was committed. The one
        // after it uses the connection that failed: if its transaction were still open and
        // aborted, PostgreSQL would refuse the query and Seen would return text starting with
        // "error: ".
        EXPECT_EQ(SeenByServer(), QStringLiteral("old:4 old:3 old:1"));
        // The connection is fit for the next publish.
        EXPECT_EQ(Seen(m_admin->Connection()), QStringLiteral("old:4 old:3 old:1"));
    }
}

TEST_F(Publishing, AMissingFileOrAServerNotSetUpIsAClearError) {
    try {
        Publish(m_dir.filePath(QStringLiteral("none.db")));
        ADD_FAILURE() << "published";
    } catch (const store::StoreError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("none.db"));
    }
    // A new database without the content tables. The source is the good file from SetUp, so the
    // server is the only thing wrong.
    Cluster().Psql(QStringLiteral("CREATE DATABASE bare"));
    seat::ServerConnection bare(SettingsFor(PgCluster::SuperUser(), QStringLiteral("bare")));
    bare.Open();
    QSqlDatabase db = bare.Connection();
    try {
        seat::server::Publish(m_old, db);
        ADD_FAILURE() << "published";
    } catch (const store::StoreError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("server-setup"));
    }
}

// Every row of the three tables with each value's type, in rowid order.
QStringList DumpSqlite(const QString& path) {
    QStringList lines;
    {
        // The connection name is fixed, so it must be removed before the next call. Two calls in
        // one comparison are fine, since they run one after the other.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "dump");
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
        for (const QString& table : {store::schema::kCatalogueTable, store::schema::kResultTable,
                                     store::schema::kNotesTable}) {
            QSqlQuery q(db);
            // Selecting the rowid beside the columns means a copy must keep the same row numbers,
            // not just the same order.
            EXPECT_TRUE(
                q.exec(QStringLiteral("SELECT rowid, * FROM %1 ORDER BY rowid").arg(table)));
            while (q.next()) {
                QStringList values{table};
                for (int i = 0; i < q.record().count(); ++i) {
                    const QVariant v = q.value(i);
                    // The type name is part of the text, so a number 1 and a text '1' differ, and
                    // a NULL gives a bare "null" where the text 'null' gives "QString:null".
                    values << (v.isNull()
                                   ? QStringLiteral("null")
                                   : QString::fromLatin1(v.typeName()) + u':' + v.toString());
                }
                lines << values.join(u'|');
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("dump"));
    return lines;
}

// The rows of the factor and rule tables (and of any other optional tables given), as DumpSqlite
// gives the others.
QStringList FactorAndRuleRows(const QString& path,
                              const QStringList& tables = {store::schema::kFactorTable,
                                                           store::schema::kRuleTable}) {
    QStringList lines;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "optional");
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
        for (const QString& table : tables) {
            QSqlQuery q(db);
            // A table that does not exist fails the calling test here, so an empty result means
            // that the tables exist but hold no rows.
            EXPECT_TRUE(q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table)))
                << table.toStdString();
            while (q.next()) {
                QStringList values{table};
                for (int i = 0; i < q.record().count(); ++i) {
                    // Unlike DumpSqlite, this compares neither types nor row numbers: a NULL and
                    // an empty text look alike.
                    values << q.value(i).toString();
                }
                lines << values.join(u'|');
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("optional"));
    return lines;
}

TEST_F(Publishing, FactorsAndRulesTravelWithTheContent) {
    const QString published =
        WriteContent(m_dir, QStringLiteral("factors"), 3, [](QSqlDatabase& db) {
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(store::schema::FactorTableStatement()));
            EXPECT_TRUE(q.exec(store::schema::RuleTableStatement()));
            EXPECT_TRUE(
                q.exec(QStringLiteral("INSERT INTO 因子 VALUES (1, 1, 0, 'd1', 't1', 'r1'), "
                                      "(1, 2, 0, 'd2', 't2', 'r2')")));
            EXPECT_TRUE(q.exec(QStringLiteral("INSERT INTO 规则 VALUES (1, 1, 'rule')")));
            EXPECT_TRUE(q.exec(store::schema::NormTableStatement()));
            EXPECT_TRUE(q.exec(QStringLiteral("INSERT INTO 常模 VALUES (1, 1, 'norm')")));
        });
    Publish(published);
    auto seat = ConnectAs(QStringLiteral("seat1"));
    QSqlDatabase db = seat->Connection();
    const QString copy = m_dir.filePath(QStringLiteral("seat-copy.db"));
    seat::server::Fetch(db, copy);
    const QStringList withNorms{store::schema::kFactorTable, store::schema::kRuleTable,
                                store::schema::kNormTable};
    const QStringList rows = FactorAndRuleRows(copy, withNorms);
    // Two factors, one rule and one norm. The count is checked apart from the contents, because
    // two empty lists would compare equal.
    EXPECT_EQ(rows.size(), 4);
    EXPECT_EQ(rows, FactorAndRuleRows(published, withNorms));

    // Content without them, published over it, leaves the seat's copy with none.
    Publish(WriteContent(m_dir, QStringLiteral("plain"), 3));
    const QString second = m_dir.filePath(QStringLiteral("seat-copy-2.db"));
    seat::server::Fetch(db, second);
    // The source has none of these tables, yet the seat's copy must have them, empty: the helper
    // fails on a missing table.
    EXPECT_TRUE(FactorAndRuleRows(second, withNorms).isEmpty());
}

TEST_F(Publishing, ASeatCopiesThePublishedContentIntoALocalFile) {
    const QString published = WriteContent(m_dir, QStringLiteral("new"), 1234);
    Publish(published);
    auto seat = ConnectAs(QStringLiteral("seat1"));
    QSqlDatabase db = seat->Connection();
    const QString copy = m_dir.filePath(QStringLiteral("seat-copy.db"));
    const seat::server::PublishCounts counts = seat::server::Fetch(db, copy);
    EXPECT_EQ(counts.catalogueRows, 1234);
    EXPECT_EQ(counts.resultRows, 3);
    EXPECT_EQ(counts.noteRows, 1);
    const QStringList expected = DumpSqlite(published);
    // 1234 catalogue rows, 3 bands and 1 note. This is fatal so that a short dump of the source
    // cannot serve as the expected value.
    ASSERT_EQ(expected.size(), 1238);
    EXPECT_EQ(DumpSqlite(copy), expected);
    store::Database local(copy);
    // The copy must also be accepted by the store's own open, not only hold equal rows.
    EXPECT_NO_THROW(local.Open());

    // The copy knows which publication it is, so a seat can keep it until the next publish.
    ASSERT_FALSE(counts.version.isEmpty());
    EXPECT_EQ(seat::server::PublishedVersion(db), counts.version);
    EXPECT_EQ(seat::server::CopiedVersion(copy), counts.version);
    // An authored file carries no version, and a file that does not exist gives the same empty
    // answer and not an exception.
    EXPECT_EQ(seat::server::CopiedVersion(published), QString());
    EXPECT_EQ(seat::server::CopiedVersion(m_dir.filePath(QStringLiteral("missing.db"))), QString());
    // The same file published again gets a new version: a version stands for one publication, not
    // for its content.
    Publish(published);
    const QString next = seat::server::PublishedVersion(db);
    EXPECT_FALSE(next.isEmpty());
    EXPECT_NE(next, counts.version);

    try {
        seat::server::Fetch(db, copy);
        ADD_FAILURE() << "overwrote the copy";
    } catch (const store::StoreError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("exists"));
    }
    // Through a kept copy: fetched once per publication, whatever changed on the server since.
    const QString cache = m_dir.filePath(QStringLiteral("seat-content.db"));
    const QString first = m_dir.filePath(QStringLiteral("first.db"));
    const seat::server::PublishCounts fetched = seat::server::FetchThroughCache(db, cache, first);
    EXPECT_EQ(fetched.catalogueRows, 1234);
    EXPECT_EQ(fetched.version, next);
    EXPECT_EQ(DumpSqlite(first), expected);
    // Changes the rows on the server but not the version. The next fetch must still give the
    // published names, which shows that it came from the kept copy.
    Cluster().Psql(QStringLiteral("UPDATE lucen.\"量表\" SET \"Name\" = 'changed by hand'"),
                   QStringLiteral("lucen"));
    const QString second = m_dir.filePath(QStringLiteral("second.db"));
    const seat::server::PublishCounts kept = seat::server::FetchThroughCache(db, cache, second);
    EXPECT_EQ(kept.catalogueRows, 1234);
    EXPECT_EQ(kept.resultRows, 3);
    EXPECT_EQ(kept.version, next);
    EXPECT_EQ(DumpSqlite(second), expected);
    Publish(published);
    const QString third = m_dir.filePath(QStringLiteral("third.db"));
    // The new publication makes the cache out of date. It also replaces the names changed by hand,
    // so the copy equals the source again.
    EXPECT_NE(seat::server::FetchThroughCache(db, cache, third).version, next);
    EXPECT_EQ(DumpSqlite(third), expected);
    EXPECT_EQ(seat::server::CopiedVersion(cache), seat::server::PublishedVersion(db));
    // The target now exists. As with Fetch, a file in the way is an error and is not overwritten.
    EXPECT_THROW(seat::server::FetchThroughCache(db, cache, third), store::StoreError);
    // The fetches so far, including the refused ones, must leave no temporary files beside the
    // copies.
    EXPECT_EQ(QDir(m_dir.path())
                  .entryList({QStringLiteral("*.new"), QStringLiteral("*.part")}, QDir::Files),
              QStringList());

    Cluster().Psql(QStringLiteral("CREATE DATABASE empty"));
    seat::ServerConnection bare(SettingsFor(PgCluster::SuperUser(), QStringLiteral("empty")));
    bare.Open();
    QSqlDatabase bareDb = bare.Connection();
    const QString none = m_dir.filePath(QStringLiteral("none.db"));
    // The database has no content to copy, and the failure must leave neither the target nor a
    // partial file, as a leftover target would block a later fetch to that path.
    EXPECT_THROW(seat::server::Fetch(bareDb, none), store::StoreError);
    EXPECT_FALSE(QFileInfo::exists(none));
    EXPECT_FALSE(QFileInfo::exists(none + QStringLiteral(".part")));
}

// A catalogue of three scales under one folder, with items, bands, a factor and a rule: the
// parts a publish can change one by one. Scale 4's multiplier is -0, which SQLite keeps as 0.
QString WriteScales(const QTemporaryDir& dir) {
    // Eleven catalogue rows: folder 1, scales 2, 3 and 4, and the items 10 and 11, 20 and 21, and
    // 30 to 32 below them. Scale 2 has one band, scale 3 two and scale 4 one. The factor belongs
    // to scale 3 and the rule to scale 4.
    const QString path = dir.filePath(QStringLiteral("scales.db"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "scales");
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
        store::schema::CreateTables(db);
        QSqlQuery q(db);
        for (const char* sql : {
                 "ALTER TABLE 量表 ADD COLUMN 警示 TEXT",
                 "ALTER TABLE 量表 ADD COLUMN 显示 TEXT",
                 "INSERT INTO 量表 (id, Parent, Name, 目录, 备注, 分值, 分值范围, 结果, 参数) "
                 "VALUES "
                 "(1, NULL, '文件夹', 1, '', 0, '', '', 1), "
                 "(2, 1, '量表二', 1, 'r2', 0, '', '', 1.25), "
                 "(3, 1, '量表三', 1, 'r3', 0, 'c|d', 'C{9234856}D', 2), "
                 "(4, 1, '量表四', 1, 'r4', 0, '', '', -0.0)",
                 "INSERT INTO 量表 (id, Parent, Name, 目录, 分值范围, 结果, 警示) VALUES "
                 "(10, 2, 'q10', 0, '0|1', 'a{9234856}b', NULL), (11, 2, 'q11', 0, '0|1', 'a', "
                 "'1|alert'), (20, 3, 'q20', 0, '0|1', 'a', NULL), (21, 3, 'q21', 0, '0|1', 'a', "
                 "NULL), (30, 4, 'q30', 0, '0|1', 'a', NULL), (31, 4, 'q31', 0, '0|1', 'a', NULL), "
                 "(32, 4, 'q32', 0, '0|1', 'a', NULL)",
                 "INSERT INTO 结果 (lbid, 类别, 分值范围, 结果) VALUES (2, 0, '1', 'b2'), "
                 "(3, 1, '1', 'b3c1'), (3, 2, '1', 'b3c2'), (4, 0, '1|2', 'b4')",
                 "INSERT INTO 说明 (内容) VALUES ('notes')",
             }) {
            EXPECT_TRUE(q.exec(QString::fromUtf8(sql))) << q.lastError().text().toStdString();
        }
        EXPECT_TRUE(q.exec(store::schema::FactorTableStatement()));
        EXPECT_TRUE(q.exec(store::schema::RuleTableStatement()));
        EXPECT_TRUE(q.exec(QStringLiteral("INSERT INTO 因子 VALUES (3, 1, 1, 'd', 't', 'r')")));
        EXPECT_TRUE(q.exec(QStringLiteral("INSERT INTO 规则 VALUES (4, 1, 'rule')")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("scales"));
    return path;
}

void RunSql(const QString& file, const QString& sql) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "change");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        // Qt's SQLite driver runs one statement per exec, so the text is split at semicolons; a
        // literal in it must therefore not contain one. Empty parts are skipped, so an empty
        // string changes nothing.
        for (const QString& statement : sql.split(u';', Qt::SkipEmptyParts)) {
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(statement))
                << statement.toStdString() << ": " << q.lastError().text().toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("change"));
}

// Fetches again and again through one cache path, so a test can see what a seat fetches after a
// change to the server or to the cache. In the returned counts, a changedParts of -1 stands for a
// whole fetch and 0 for nothing fetched.
class KeptCopy : public Publishing {
protected:
    // Through the kept copy into a new file; the copy must hold exactly what `source` holds.
    seat::server::PublishCounts FetchKept(const QString& source) {
        auto seat = ConnectAs(QStringLiteral("seat1"));
        QSqlDatabase db = seat->Connection();
        const QString copy = m_dir.filePath(QStringLiteral("copy-%1.db").arg(++m_copies));
        const seat::server::PublishCounts counts =
            seat::server::FetchThroughCache(db, Cache(), copy);
        EXPECT_EQ(DumpSqlite(copy), DumpSqlite(source));
        // Only factors and rules are compared, the helper's default, because the sources from
        // WriteScales have no norm table to read.
        EXPECT_EQ(FactorAndRuleRows(copy), FactorAndRuleRows(source));
        return counts;
    }
    QString Cache() const { return m_dir.filePath(QStringLiteral("seat-content.db")); }
    // Numbers the target files, since a fetch refuses a target that exists.
    int m_copies = 0;
};

struct PartChange {
    const char* name;
    const char* sql;  // run on the published source before it is published again
    int parts;        // parts the seat then fetches
};

TEST_F(KeptCopy, AfterAPublishOnlyTheChangedPartsAreFetched) {
    const QString source = WriteScales(m_dir);
    Publish(source);
    const seat::server::PublishCounts first = FetchKept(source);
    // There is no cache yet, so the first fetch is a whole one.
    EXPECT_EQ(first.changedParts, -1);
    EXPECT_EQ(first.catalogueRows, 11);
    EXPECT_EQ(FetchKept(source).changedParts, 0);  // the same publication: nothing fetched

    // The changes add up: the source is not reset between cases. Item 32 moves from scale 4 to
    // scale 2, which changes both, so two parts. Removing scale 4 later deletes only rows 4, 30
    // and 31, since 32 has moved. The catalogue goes from 11 rows to 13 with the new scale and its
    // item, then to 10.
    const std::vector<PartChange> changes = {
        {"an item's text", "UPDATE 量表 SET Name = 'changed' WHERE id = 21", 1},
        {"a band", "UPDATE 结果 SET 结果 = 'changed' WHERE lbid = 3 AND 类别 = 2", 1},
        {"a scale's own row", "UPDATE 量表 SET 备注 = 'changed' WHERE id = 4", 1},
        {"what a scale shows", "UPDATE 量表 SET 显示 = 'hidden' WHERE id = 2", 1},
        {"an item alert and a factor",
         "UPDATE 量表 SET 警示 = NULL WHERE id = 11; UPDATE 因子 "
         "SET 定义 = 'd2'",
         2},
        {"an item moved to another scale", "UPDATE 量表 SET Parent = 2 WHERE id = 32", 2},
        {"a new scale",
         "INSERT INTO 量表 (id, Parent, Name, 目录, 参数) VALUES (5, 1, '新', 1, "
         "1); INSERT INTO 量表 (id, Parent, Name, 目录) VALUES (50, 5, 'q50', 0); INSERT INTO 结果 "
         "(lbid, 类别, 分值范围, 结果) VALUES (5, 0, '1', 'b5')",
         2},
        {"a scale removed",
         "DELETE FROM 量表 WHERE id = 4 OR Parent = 4; DELETE FROM 结果 WHERE "
         "lbid = 4; DELETE FROM 规则 WHERE lbid = 4",
         3},
        {"published again unchanged", "", 0},
    };
    for (const PartChange& c : changes) {
        SCOPED_TRACE(c.name);
        // The last case has empty SQL, so the same content is published under a new version and no
        // part needs fetching.
        RunSql(source, QString::fromUtf8(c.sql));
        const seat::server::PublishCounts published = Publish(source);
        const seat::server::PublishCounts fetched = FetchKept(source);
        EXPECT_EQ(fetched.changedParts, c.parts);
        EXPECT_EQ(fetched.version, published.version);
        EXPECT_EQ(fetched.catalogueRows, published.catalogueRows);
        EXPECT_EQ(fetched.resultRows, published.resultRows);
        EXPECT_EQ(fetched.noteRows, published.noteRows);
    }
    EXPECT_EQ(QDir(m_dir.path())
                  .entryList({QStringLiteral("*.new"), QStringLiteral("*.part")}, QDir::Files),
              QStringList());
}

struct Damage {
    const char* name;
    std::function<void(const QString& cache)> spoil;
    bool publishFirst;  // a publish with one scale changed comes between
};

TEST_F(KeptCopy, ADamagedOrReplacedCopyIsFetchedWhole) {
    const QString source = WriteScales(m_dir);
    Publish(source);
    FetchKept(source);
    // Opened with ReadWrite because WriteOnly would truncate the file. The length stays the same
    // as long as the bytes fall inside it.
    auto overwrite = [](const QString& file, qint64 at, const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(at));
        ASSERT_EQ(f.write(bytes), bytes.size());
    };
    const std::vector<Damage> cases = {
        {"a row of a scale the publish did not change",
         [](const QString& cache) {
             // Row 10 belongs to scale 2, while the publish in between changes scale 3. An update
             // of only the changed parts would leave the edited text in the copy.
             RunSql(cache, QStringLiteral("UPDATE 量表 SET Name = 'edited' WHERE id = 10"));
         },
         true},
        {"the same, with no publish between",
         [](const QString& cache) {
             // The cache still has the server's current version here, so a matching version alone
             // must not be enough to use it.
             RunSql(cache, QStringLiteral("UPDATE 结果 SET 结果 = 'edited' WHERE lbid = 2"));
         },
         false},
        {"bytes overwritten inside the file",
         [&](const QString& cache) { overwrite(cache, 3000, QByteArray(64, 'x')); }, true},
        {"the file emptied", [](const QString& cache) { QFile::resize(cache, 0); }, false},
        {"the checksum beside it removed",
         [](const QString& cache) { QFile::remove(cache + QStringLiteral(".stamp")); }, true},
    };
    // Counts on through all cases, so each UPDATE writes a name not used before and the publish
    // after it really changes scale 3.
    int round = 0;
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil(Cache());
        if (c.publishFirst) {
            RunSql(source,
                   QStringLiteral("UPDATE 量表 SET Name = 'round %1' WHERE id = 20").arg(++round));
            Publish(source);
        }
        // An intact cache would give 0 or 1 here. FetchKept also compares the rows, so damaged
        // content in the new file would fail too.
        EXPECT_EQ(FetchKept(source).changedParts, -1);
        // Kept again, whole: the next publish moves one part.
        RunSql(source,
               QStringLiteral("UPDATE 量表 SET Name = 'round %1' WHERE id = 20").arg(++round));
        Publish(source);
        // Shows that the whole fetch also renewed the cache: if it had stayed damaged, this would
        // be -1 again.
        EXPECT_EQ(FetchKept(source).changedParts, 1);
    }
}

TEST_F(KeptCopy, APublicationWithoutPartHashesIsFetchedWhole) {
    const QString source = WriteScales(m_dir);
    Publish(source);
    FetchKept(source);
    // As a publish by a version that makes no part hashes leaves it: the rows and the version
    // new, the hashes those of the publication before.
    RunSql(source, QStringLiteral("UPDATE 量表 SET Name = 'by hand' WHERE id = 30"));
    // Makes the same edit as in the source, so that FetchKept can still compare the two.
    Cluster().Psql(QStringLiteral("UPDATE lucen.\"量表\" SET \"Name\" = 'by hand' WHERE id = 30; "
                                  "UPDATE lucen.publication SET version = 'older tool'"),
                   QStringLiteral("lucen"));
    // Going by the stale hashes, no part would seem changed and row 30 would keep its old name in
    // the copy.
    EXPECT_EQ(FetchKept(source).changedParts, -1);
    // The whole fetch stored the new version in the cache, so the same publication is not fetched
    // again.
    EXPECT_EQ(FetchKept(source).changedParts, 0);
}

}  // namespace
}  // namespace lucen::testing
