/*
 * Checks how Database and Dataset behave on real SQLite files in temporary folders: opening,
 * closing, posting edits, and the error texts when the file is missing, damaged, locked or not
 * writable. A typical test opens a Dataset on a Database, locates a row by id, calls Edit, sets a
 * field and posts, then reads the file back with ReadSql, so that the result is judged by what is
 * stored and not by what the Dataset remembers. ErrorOf turns a failure into its message, and an
 * empty string means success. Opening a Dataset also opens its Database when needed, which is why
 * many tests never call Open on the Database. Tests that depend on file permissions go through
 * ExpectPassesWithoutRoot.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/error.h>
#include <lucen/store/schema.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <functional>

#include "fixture.h"

namespace lucen::store::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The bytes are UTF-8, so paths and the Chinese table names compare equal to the text inside error
// messages.
std::string Utf8(const QString& s) {
    return s.toStdString();
}

// Runs scenario, which returns what went wrong or nothing, and expects it to pass. Root ignores
// file permissions, so as root it runs in a child that has dropped them to nobody's.
void ExpectPassesWithoutRoot(const std::function<std::string()>& scenario) {
    // An ordinary user is already bound by file permissions, so the scenario runs in this process.
    if (::geteuid() != 0) {
        EXPECT_EQ(scenario(), "");
        return;
    }
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // The fast style forks and carries on from here, so the child sees the same temporary file and
    // captured variables. The threadsafe style would start the test program again and run the test
    // from its beginning with a new fixture.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The group is dropped before the user, because a process that has given up root may no longer
    // change its group. The child leaves through _Exit, which runs no destructors, so the
    // temporary folder it shares with the parent is not removed early. Exit code 0 means the
    // scenario passed, 1 that it returned a failure and 2 that privileges could not be dropped;
    // the text on stderr appears in the parent's report.
    EXPECT_EXIT(
        {
            if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
                std::fputs("cannot drop privileges", stderr);
                std::_Exit(2);
            }
            const std::string failure = scenario();
            std::fputs(failure.c_str(), stderr);
            std::_Exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Edits row 4's 分值 to 1 and posts it, expecting the post to fail with a message that starts
// with `expected` and contains `contains`, and the edit to stay pending. Returns what went wrong.
std::string PostFailsKeepingTheEdit(const QString& path, const std::string& expected,
                                    const std::string& contains = {}) {
    // The database is opened by items.Open() below, inside the process that runs the scenario, so
    // under root the file is opened with nobody's rights.
    Database db(path);
    Dataset items("items", db, schema::kCatalogueTable, RowSelection::All);
    items.Open();
    if (!items.Locate("id", 4)) {
        return "row 4 not found";
    }
    items.Edit();
    items.FieldByName("分值").SetAsInteger(1);
    const std::string error = ErrorOf([&] { items.Post(); });
    // rfind with position 0 matches only at the start of the message. The default empty `contains`
    // is found in any string, so it adds no condition. A post that succeeds gives an empty
    // message, which fails the prefix test and is reported here too.
    if (error.rfind(expected, 0) != 0 || error.find(contains) == std::string::npos) {
        return "unexpected error: " + error;
    }
    if (items.GetState() != Dataset::State::Edit || items.FieldByName("分值").AsInteger() != 1) {
        return "the edit was lost";
    }
    // Destroying a Dataset posts its pending edit, so the edit is dropped first to keep the
    // destructor from trying the failing write again.
    items.Cancel();
    return {};
}

// The program's four datasets, in the order it opens them.
struct ProgramDatasets {
    // The catalogue and items datasets read the same table with different row selections: in the
    // fixture, 4 rows against 7.
    explicit ProgramDatasets(Database& db)
        : catalogue("catalogue", db, schema::kCatalogueTable, RowSelection::CatalogueOnly),
          items("items", db, schema::kCatalogueTable, RowSelection::All),
          notes("notes", db, schema::kNotesTable, RowSelection::All),
          results("results", db, schema::kResultTable, RowSelection::All) {}
    Dataset catalogue;
    Dataset items;
    Dataset notes;
    Dataset results;
    // The order is that of the members, and tests match messages to datasets by position. The
    // pointers point into this object and are valid only while it lives.
    std::vector<Dataset*> All() { return {&catalogue, &items, &notes, &results}; }
};

TEST(DatabaseFile, MissingFileFailsEveryComponentAndIsNotCreated) {
    QTemporaryDir dir;
    const QString path = dir.filePath("date.db");
    Database db(path);
    ProgramDatasets sets(db);

    // The database's own message comes first, then one for each of the four datasets, which makes
    // the five entries that `prefixes` lists in the same order.
    std::vector<std::string> messages{ErrorOf([&] { db.Open(); })};
    for (Dataset* d : sets.All()) {
        messages.push_back(ErrorOf([&] { d->Open(); }));
    }

    // This stops the test before the loop below could index past the end of either vector.
    ASSERT_EQ(messages.size(), 5u);
    const std::vector<std::string> prefixes{"Cannot open database '", "catalogue: Cannot open",
                                            "items: Cannot open", "notes: Cannot open",
                                            "results: Cannot open"};
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_THAT(messages[i], StartsWith(prefixes[i]));
        EXPECT_THAT(messages[i], HasSubstr(Utf8(path)));
    }
    EXPECT_FALSE(db.IsOpen());
    for (Dataset* d : sets.All()) {
        EXPECT_FALSE(d->Active());
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    // The folder must be empty, so a stray journal would fail the test as well as a new database
    // file.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(DatabaseFile, FilesThatAreNotDatabasesFailToOpen) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        QByteArray (*mutate)(QByteArray);
    };
    // Each case breaks the file differently. The text is 15 bytes repeated 400 times, 6000 bytes
    // with no SQLite header at all. The second case replaces exactly 16 bytes with 16, so only the
    // signature is wrong and the rest stays in place. The third keeps 50 bytes of a header that is
    // 100 bytes long.
    const Case cases[] = {
        {"text file", [](QByteArray) { return QByteArray("Provider=Jet;\r\n").repeated(400); }},
        {"overwritten header", [](QByteArray b) { return b.replace(0, 16, "not a database!!"); }},
        {"truncated mid-header", [](QByteArray b) { return b.left(50); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("date.db");
        WriteFixture(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray damaged = c.mutate(file.readAll());
        file.close();
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
        // Closing flushes the damaged bytes to disk before SQLite reads them.
        file.close();

        Database db(path);
        const std::string error = ErrorOf([&] { db.Open(); });
        EXPECT_THAT(error, StartsWith("Cannot open database '" + Utf8(path) + "': "));
        EXPECT_FALSE(db.IsOpen());
        // Opening a dataset on the closed database tries to open that database again, and the same
        // failure comes back with the dataset's name in front.
        Dataset items("items", db, schema::kCatalogueTable, RowSelection::All);
        EXPECT_THAT(ErrorOf([&] { items.Open(); }), StartsWith("items: Cannot open database"));

        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), damaged) << "the file must be left as it was";
    }
}

TEST(DatabaseFile, EmptyFileAndDirectory) {
    QTemporaryDir dir;
    const QString empty = dir.filePath("date.db");
    QFile file(empty);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // SQLite reads an empty file as an empty database: it opens, but has none of the tables.
    Database db(empty);
    db.Open();
    Dataset items("items", db, schema::kCatalogueTable, RowSelection::All);
    EXPECT_EQ(ErrorOf([&] { items.Open(); }),
              "items: Table '量表' not found in '" + Utf8(empty) + "'");
    db.Close();
    // The size is still 0, so opening and closing did not write even a header page.
    EXPECT_EQ(QFileInfo(empty).size(), 0);

    // A folder exists but is no database file, so it gets its own wording instead of SQLite's.
    Database folder(dir.path());
    EXPECT_EQ(ErrorOf([&] { folder.Open(); }),
              "Cannot open database '" + Utf8(dir.path()) + "': it is not a file");
}

TEST(DatabaseFile, DamagedTablePagesFailTheDatasetNamingTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("date.db");
    WriteFixture(path);
    // Page 2 holds the first table's rows; garbage there is a malformed image.
    QFile file(path);
    // ReadWrite does not truncate, so only the bytes written below change.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const int pageSize = ReadSql(path, "PRAGMA page_size").toInt();
    // Pages are numbered from 1, so page 2 starts one page size into the file: with 4096-byte
    // pages, at offset 4096. Page 1 with the schema stays whole, which is why db.Open() succeeds
    // and the failure only shows when the rows are read.
    ASSERT_TRUE(file.seek(pageSize));
    file.write(QByteArray(pageSize, '\x5a'));
    file.close();

    Database db(path);
    db.Open();
    Dataset items("items", db, schema::kCatalogueTable, RowSelection::All);
    const std::string error = ErrorOf([&] { items.Open(); });
    EXPECT_THAT(error, StartsWith("items: Cannot read table '量表' from '" + Utf8(path) + "': "));
    EXPECT_FALSE(items.Active());
}

TEST_F(StoreTest, PathsWithUriCharactersOpen) {
    // In a file URI '?' starts the query, '#' starts the fragment and '%20' decodes to a space. A
    // path put into a URI without escaping would therefore name a different file.
    const QString dir = m_dir.filePath("a b#c?d%20e&量表");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + "/date.db";
    ASSERT_TRUE(QFile::copy(m_path, path));

    Database db(path);
    db.Open();
    Dataset items("items", db, schema::kCatalogueTable, RowSelection::All);
    items.Open();
    EXPECT_EQ(items.RecordCount(), 7);
    ASSERT_TRUE(items.Locate("id", 4));
    items.Edit();
    items.FieldByName("分值").SetAsInteger(2);
    items.Post();
    EXPECT_EQ(ReadSql(path, "SELECT 分值 FROM 量表 WHERE id = 4").toInt(), 2);
    // The escaped name must not have been taken for another file.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"date.db"});
}

TEST_F(StoreTest, OpeningIsIdempotentAndCloseReleasesEveryDataset) {
    Database db(m_path);
    ProgramDatasets sets(db);
    db.Open();
    // The second call must be harmless, and the same holds for the datasets opened twice below.
    db.Open();
    for (Dataset* d : sets.All()) {
        d->Open();
        d->Open();
    }
    EXPECT_EQ(sets.catalogue.RecordCount(), 4);
    EXPECT_EQ(sets.items.RecordCount(), 7);
    EXPECT_EQ(sets.notes.RecordCount(), 1);
    EXPECT_EQ(sets.results.RecordCount(), 3);
    // The datasets are not closed one by one: closing the database has to make each of them
    // inactive.
    db.Close();
    EXPECT_FALSE(db.IsOpen());
    for (Dataset* d : sets.All()) {
        EXPECT_FALSE(d->Active());
    }
}

TEST_F(StoreTest, MissingTableFailsOnlyThatDataset) {
    // The table is dropped before the database opens, and only the dataset that reads it may fail.
    RunSql(m_path, {"DROP TABLE 结果"});
    Database db(m_path);
    ProgramDatasets sets(db);
    db.Open();
    EXPECT_EQ(ErrorOf([&] { sets.catalogue.Open(); }), "");
    EXPECT_EQ(ErrorOf([&] { sets.items.Open(); }), "");
    EXPECT_EQ(ErrorOf([&] { sets.notes.Open(); }), "");
    EXPECT_EQ(ErrorOf([&] { sets.results.Open(); }),
              "results: Table '结果' not found in '" + Utf8(m_path) + "'");
    EXPECT_TRUE(sets.catalogue.Active());
    EXPECT_TRUE(sets.items.Active());
    EXPECT_TRUE(sets.notes.Active());
    EXPECT_FALSE(sets.results.Active());
}

TEST_F(StoreTest, ExtraTablesAndColumnsAndOtherSpellingsAreAccepted) {
    RunSql(m_path, {"CREATE TABLE version (v INTEGER)", "ALTER TABLE 量表 ADD COLUMN extra TEXT",
                    "UPDATE 量表 SET extra = 'x' WHERE id = 3"});
    Database db(m_path);
    Dataset items("items", db, "量表", RowSelection::All);
    items.Open();
    // Column lookup ignores case in both Locate and FieldByName, while Name() gives the spelling
    // of the table, "Name", and not the one asked for.
    ASSERT_TRUE(items.Locate("ID", 3));
    EXPECT_EQ(items.FieldByName("EXTRA").AsString(), "x");
    EXPECT_EQ(items.FieldByName("name").Name(), "Name");
}

TEST_F(StoreTest, AColumnNamedRowidDoesNotRedirectWrites) {
    // A real column called rowid hides SQLite's built-in name for the row key. Here it holds 1 in
    // each of the three rows, so an update that picks its row by "rowid = 1" would change all of
    // them.
    RunSql(m_path, {"ALTER TABLE 结果 ADD COLUMN rowid INTEGER", "UPDATE 结果 SET rowid = 1"});
    Database db(m_path);
    Dataset results("results", db, schema::kResultTable, RowSelection::All);
    results.Open();
    // The filter leaves the cursor on the matching row, so Edit needs no Locate before it.
    results.SetFilter("lbid=5");
    results.SetFiltered(true);
    results.Edit();
    results.FieldByName("结果").SetAsString("changed");
    results.Post();
    // _rowid_ still reaches the real key, as no column has that name. The first two values must be
    // as they were and only the third changed.
    EXPECT_EQ(
        ReadSql(m_path, "SELECT group_concat(结果, ',') FROM 结果 ORDER BY _rowid_").toString(),
        "low{9234856}mid{9234856}high,x{9234856}y,changed");
}

TEST_F(StoreTest, PostedValueIsInTheFileAndSurvivesReopening) {
    {
        // The inner block destroys the first dataset and connection, so the value checked after it
        // comes from a fresh read of the file.
        Database db(m_path);
        Dataset items("items", db, schema::kCatalogueTable, RowSelection::All);
        items.Open();
        ASSERT_TRUE(items.Locate("id", 3));
        items.Edit();
        // The field is set from text, yet it must read back as the integer 2.
        items.FieldByName("分值").SetAsString("2");
        items.Post();
        // Read through another connection while ours is still open: committed, not cached.
        EXPECT_EQ(ReadSql(m_path, "SELECT 分值 FROM 量表 WHERE id = 3").toInt(), 2);
    }
    Database db(m_path);
    Dataset items("items", db, schema::kCatalogueTable, RowSelection::All);
    items.Open();
    ASSERT_TRUE(items.Locate("id", 3));
    EXPECT_EQ(items.FieldByName("分值").AsInteger(), 2);
}

TEST_F(StoreTest, PendingEditIsPostedOnCloseAndOnDestruction) {
    Database db(m_path);
    {
        // Three ways of ending an edit without Post are tried in turn: closing the dataset,
        // destroying it at the end of this block, and closing the database under it. Each uses a
        // different row, so one write cannot hide the loss of another.
        Dataset items("items", db, schema::kCatalogueTable, RowSelection::All);
        items.Open();
        ASSERT_TRUE(items.Locate("id", 3));
        items.Edit();
        items.FieldByName("分值").SetAsInteger(1);
        items.Close();
        EXPECT_EQ(ReadSql(m_path, "SELECT 分值 FROM 量表 WHERE id = 3").toInt(), 1);

        items.Open();
        ASSERT_TRUE(items.Locate("id", 4));
        items.Edit();
        items.FieldByName("分值").SetAsInteger(2);
    }
    EXPECT_EQ(ReadSql(m_path, "SELECT 分值 FROM 量表 WHERE id = 4").toInt(), 2);

    Dataset catalogue("catalogue", db, schema::kCatalogueTable, RowSelection::CatalogueOnly);
    catalogue.Open();
    // After Open the cursor is on the first record, which is the row with id 1 read back below.
    catalogue.Edit();
    catalogue.FieldByName("分值").SetAsInteger(8);
    db.Close();
    EXPECT_EQ(ReadSql(m_path, "SELECT 分值 FROM 量表 WHERE id = 1").toInt(), 8);
}

TEST_F(StoreTest, DatabaseDestroyedBeforeItsDatasets) {
    // The database is held by pointer so that it can be destroyed first; as a plain local declared
    // before the dataset it would be destroyed last.
    auto db = std::make_unique<Database>(m_path);
    Dataset items("items", *db, schema::kCatalogueTable, RowSelection::All);
    items.Open();
    ASSERT_TRUE(items.Locate("id", 6));
    items.Edit();
    items.FieldByName("分值").SetAsInteger(2);
    // Destroying the database posts the pending edit and closes the dataset, which must then
    // refuse further calls with an error instead of using the destroyed object.
    db.reset();
    EXPECT_FALSE(items.Active());
    EXPECT_EQ(ReadSql(m_path, "SELECT 分值 FROM 量表 WHERE id = 6").toInt(), 2);
    EXPECT_EQ(ErrorOf([&] { items.First(); }),
              "items: Cannot perform this operation on a closed dataset");
    EXPECT_THAT(ErrorOf([&] { items.Open(); }), StartsWith("items: "));
}

// Durability must not depend on the SQLite library's build defaults, nor on a mode another
// program left in the file.
TEST(DatabaseFile, OpeningSetsARollbackJournalAndFullSync) {
    // WAL mode is recorded in the file and lasts after the connection that set it has closed, so
    // opening has to switch it back. DELETE is the plain case, where nothing needs to change.
    for (const char* left : {"DELETE", "WAL"}) {
        SCOPED_TRACE(left);
        QTemporaryDir dir;
        const QString path = dir.filePath("date.db");
        WriteFixture(path);
        RunSql(path, {QStringLiteral("PRAGMA journal_mode = %1").arg(left)});
        {
            Database db(path);
            db.Open();
            QSqlQuery q(db.Connection());
            ASSERT_TRUE(q.exec("PRAGMA journal_mode") && q.next());
            EXPECT_EQ(q.value(0).toString(), "delete");
            ASSERT_TRUE(q.exec("PRAGMA synchronous") && q.next());
            EXPECT_EQ(q.value(0).toInt(), 2) << "FULL";
            // Ends the statement so that it is no longer active when the dataset posts below.
            q.finish();

            Dataset items("items", db, schema::kCatalogueTable, RowSelection::All);
            items.Open();
            ASSERT_TRUE(items.Locate("id", 3));
            items.Edit();
            items.FieldByName("分值").SetAsInteger(1);
            items.Post();
        }
        // One self-contained file: nothing beside it, and the header says rollback journal.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"date.db"});
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Twenty bytes reach offsets 0 to 19. SQLite keeps the write version at offset 18, where 1
        // means a rollback journal and 2 means WAL.
        const QByteArray header = file.read(20);
        EXPECT_EQ(header.at(18), 1) << "file format write version: legacy (not WAL)";
        EXPECT_EQ(ReadSql(path, "SELECT 分值 FROM 量表 WHERE id = 3").toInt(), 1);
    }
}

// Plays a second program: it keeps its own connection to the fixture's file, which a test can make
// take and release an exclusive lock.
class LockedFile : public StoreTest {
protected:
    void SetUp() override {
        // The base runs first, because the connection made next opens the fixture's file at
        // m_path.
        StoreTest::SetUp();
        m_other = QSqlDatabase::addDatabase("QSQLITE", "other program");
        m_other.setDatabaseName(m_path);
        ASSERT_TRUE(m_other.open());
    }
    void TearDown() override {
        m_other.close();
        // Qt warns that a connection is still in use if it is removed while a QSqlDatabase handle
        // to it exists, so the member is emptied before the name is removed. The name is then free
        // for the next test.
        m_other = QSqlDatabase();
        QSqlDatabase::removeDatabase("other program");
    }
    // With a rollback journal an exclusive transaction keeps out readers as well as writers, so
    // even opening the file fails. The lock belongs to the connection and outlasts the temporary
    // query that took it.
    void Lock() { ASSERT_TRUE(QSqlQuery(m_other).exec("BEGIN EXCLUSIVE")); }
    void Unlock() { ASSERT_TRUE(QSqlQuery(m_other).exec("ROLLBACK")); }
    QSqlDatabase m_other;
};

TEST_F(LockedFile, OpeningALockedFileFailsClearly) {
    Lock();
    Database db(m_path);
    // A short wait keeps the test quick, since the lock is not released until the attempt has
    // failed.
    db.SetBusyTimeout(50);
    EXPECT_EQ(ErrorOf([&] { db.Open(); }),
              "Cannot open database '" + Utf8(m_path) + "': database is locked");
    EXPECT_FALSE(db.IsOpen());
    Unlock();
    // The same object must open after a failed attempt, without being built again.
    db.Open();
    EXPECT_TRUE(db.IsOpen());
}

TEST_F(LockedFile, WritingWhileLockedFailsAndKeepsTheEdit) {
    Database db(m_path);
    db.SetBusyTimeout(50);
    Dataset items("items", db, schema::kCatalogueTable, RowSelection::All);
    items.Open();
    ASSERT_TRUE(items.Locate("id", 3));
    items.Edit();
    items.FieldByName("分值").SetAsInteger(2);
    // The lock is taken only now, because opening the dataset and reading its rows would fail
    // under it.
    Lock();
    // The 50 in the message is the timeout set above.
    EXPECT_EQ(ErrorOf([&] { items.Post(); }),
              "items: Cannot write to '" + Utf8(m_path) +
                  "': another connection or program holds the database's write lock, and did "
                  "not release it within 50 ms (database is locked)");
    EXPECT_EQ(items.GetState(), Dataset::State::Edit);
    EXPECT_EQ(items.FieldByName("分值").AsInteger(), 2);
    // Moving to another row posts the pending edit first, so Next meets the same lock and must
    // stay on this row.
    EXPECT_THAT(ErrorOf([&] { items.Next(); }), HasSubstr("database is locked"));
    EXPECT_EQ(items.FieldByName("Name").AsString(), "q1") << "a failed post must not move";
    EXPECT_THAT(ErrorOf([&] { items.Delete(); }), HasSubstr("database is locked"));
    Unlock();
    // No new Edit or assignment is needed: the value 2 was kept through the failed calls and is
    // stored now. The count of 7 below shows that the refused Delete removed nothing.
    items.Post();
    EXPECT_EQ(ReadSql(m_path, "SELECT 分值 FROM 量表 WHERE id = 3").toInt(), 2);
    EXPECT_EQ(items.RecordCount(), 7);
}

TEST_F(StoreTest, ReadOnlyFileFailsToWriteAndKeepsTheEdit) {
    ASSERT_EQ(::chmod(QFile::encodeName(m_path).constData(), 0444), 0);
    const std::string path = Utf8(m_path);
    auto scenario = [&] {
        return PostFailsKeepingTheEdit(m_path,
                                       "items: Cannot write to '" + path + "': ", "readonly");
    };
    if (::geteuid() == 0) {
        // nobody must reach the file through the temporary folder.
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    }
    ExpectPassesWithoutRoot(scenario);
    // The scenario tried to store 1, so the fixture's 3 shows that nothing reached the file.
    EXPECT_EQ(ReadSql(m_path, "SELECT 分值 FROM 量表 WHERE id = 4").toInt(), 3);
}

// A writable file in a read-only folder: SQLite cannot create its journal beside the file,
// and the error says that it is the folder.
TEST_F(StoreTest, ReadOnlyFolderIsNamedAsTheCause) {
    const QByteArray folder = QFile::encodeName(m_dir.path());
    const std::string path = Utf8(m_path);
    // The text stops at the opening bracket because only the start of the message is compared;
    // what follows the bracket is left open.
    const std::string expected = "items: Cannot write to '" + path + "': the folder '" +
                                 Utf8(QFileInfo(m_path).absolutePath()) +
                                 "' is read-only, so the journal 'date.db-journal' cannot be "
                                 "created there (";
    auto scenario = [&] { return PostFailsKeepingTheEdit(m_path, expected); };
    // The file is made writable for everyone, including nobody, so that the folder is the only
    // obstacle left.
    ASSERT_EQ(::chmod(QFile::encodeName(m_path).constData(), 0666), 0);
    // Mode 0555 lets the folder be listed and entered, but no file can be created in it.
    ASSERT_EQ(::chmod(folder.constData(), 0555), 0);
    ExpectPassesWithoutRoot(scenario);
    // Write permission is needed again to remove the temporary folder's contents. This line runs
    // even if an assertion in ExpectPassesWithoutRoot fails, since that only returns from the
    // helper.
    ASSERT_EQ(::chmod(folder.constData(), 0755), 0);
    EXPECT_EQ(ReadSql(m_path, "SELECT 分值 FROM 量表 WHERE id = 4").toInt(), 3);
}

}  // namespace
}  // namespace lucen::store::test

namespace lucen::store::test {
namespace {

// A file read-only when opened is opened for reading only; once it may be written, the same
// post stores the edit, without opening the database again.
TEST_F(StoreTest, FileThatBecomesWritableIsWrittenWithoutReopening) {
    const QByteArray file = QFile::encodeName(m_path);
    const QByteArray folder = QFile::encodeName(m_dir.path());
    ASSERT_EQ(::chmod(file.constData(), 0444), 0);
    if (::geteuid() == 0) {
        // nobody makes the file writable itself, and its journal in the folder.
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        // Only a file's owner or root may change its mode, so the chmod inside the scenario would
        // fail for nobody without this.
        ASSERT_EQ(::chown(file.constData(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(::chown(folder.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    const std::string path = Utf8(m_path);
    // The return type is spelled out because the lambda returns both string literals and
    // std::string. Under root it runs in a child process, but its changes to the file remain on
    // disk for the check at the end.
    ExpectPassesWithoutRoot([&]() -> std::string {
        Database db(m_path);
        Dataset items("items", db, schema::kCatalogueTable, RowSelection::All);
        items.Open();
        if (!items.Locate("id", 4)) {
            return "row 4 not found";
        }
        items.Edit();
        items.FieldByName("分值").SetAsInteger(1);
        const std::string refused = ErrorOf([&] { items.Post(); });
        if (refused.find("read-only") == std::string::npos) {
            return "the read-only file was not refused as such: " + refused;
        }
        if (::chmod(file.constData(), 0644) != 0) {
            return "cannot chmod";
        }
        // This posts the edit kept from the refused attempt, with no second call to Edit.
        const std::string error = ErrorOf([&] { items.Post(); });
        if (!error.empty()) {
            return "the writable file was refused: " + error;
        }
        // A second edit shows that writing goes on working after the change. It stores 2 where the
        // first stored 1, so the final check tells the two posts apart.
        items.Edit();
        items.FieldByName("分值").SetAsInteger(2);
        const std::string again = ErrorOf([&] { items.Post(); });
        return again.empty() ? std::string() : "the second post failed: " + again;
    });
    EXPECT_EQ(ReadSql(m_path, "SELECT 分值 FROM 量表 WHERE id = 4").toInt(), 2);
}

}  // namespace
}  // namespace lucen::store::test
