#include "tool_test_util.h"

#include <lucen/records/records_database.h>
#include <lucen/records/sitting.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <memory>

namespace lucen::testing {
namespace {

namespace fs = std::filesystem;
using records::RecordsDatabase;

records::Sitting Sitting(int n) {
    records::Sitting s;
    s.id = records::NewSittingId();
    s.finishedUtc = QDateTime(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC).addSecs(60 * n);
    s.startedUtc = s.finishedUtc.addSecs(-300);
    s.seat = QStringLiteral("机房-01");
    s.scaleId = 1;
    s.scaleName = QStringLiteral("量表");
    s.fingerprint = QStringLiteral("sha256:00");
    s.respondent = QStringLiteral("受测者%1").arg(n);
    s.answers.push_back({1, 11, QStringLiteral("问题"), QStringLiteral("选项"), n % 4});
    s.score = n % 4;
    s.scoreText = QString::number(s.score);
    return s;
}

// Respondents of every sitting of a records file, as the program lists them.
std::vector<QString> Respondents(const fs::path& file) {
    RecordsDatabase db(QString::fromStdString(file.string()));
    db.Open(false);
    db.Unlock(nullptr);
    std::vector<QString> names;
    for (const records::Sitting& s : db.Page({}, {records::SortColumn::Time, false}, 0, -1)) {
        names.push_back(s.respondent);
    }
    return names;
}

std::vector<QString> Names(int from, int to) {
    std::vector<QString> names;
    for (int n = from; n <= to; ++n) {
        names.push_back(QStringLiteral("受测者%1").arg(n));
    }
    return names;
}

class Restore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        root = temp.path().toStdString();
        dir = root / "data";
        fs::create_directories(dir);
        records = dir / "records.db";
        copy = root / "copy.db";
        // Three sittings, backed up while the program holds the file open.
        auto db = Open(records);
        for (int n = 1; n <= 3; ++n) {
            db->Insert(Sitting(n));
        }
        const ToolRun backup = Tool({"backup", dir.string(), copy.string()});
        ASSERT_EQ(backup.code, 0) << backup.err;
        EXPECT_EQ(backup.out, "copied " + records.string() + " to " + copy.string() +
                                  " (3 sittings, integrity ok)\n");
        struct stat info {};
        ASSERT_EQ(::stat(copy.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_FALSE(fs::exists(copy.string() + "-wal"));
    }
    static std::unique_ptr<RecordsDatabase> Open(const fs::path& file) {
        auto db = std::make_unique<RecordsDatabase>(QString::fromStdString(file.string()));
        db->Open(true);
        return db;
    }
    // What a crash leaves: the records and the log of sittings not yet copied back into them.
    void Crash(int from, int to) {
        const fs::path live = root / "live";
        fs::create_directories(live);
        fs::copy_file(records, live / "records.db");
        auto db = Open(live / "records.db");
        for (int n = from; n <= to; ++n) {
            db->Insert(Sitting(n));
        }
        ASSERT_TRUE(fs::exists(live / "records.db-wal"));
        for (const char* name : {"records.db", "records.db-wal"}) {
            fs::copy_file(live / name, dir / name, fs::copy_options::overwrite_existing);
        }
        db.reset();
        fs::remove_all(live);
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    QTemporaryDir temp;
    fs::path root;
    fs::path dir;
    fs::path records;
    fs::path copy;
};

// The copy put back beside the log a crash left: the log is the old records' and goes aside
// with them, so the restored file holds the copy's sittings and the old ones are still readable.
TEST_F(Restore, ALogLeftByACrashStaysWithTheRecordsItBelongsTo) {
    Crash(4, 5);
    ASSERT_EQ(Files(), (std::vector<std::string>{"records.db", "records.db-wal"}));
    {
        // What putting the copy back by hand does here: the log is read into it.
        const fs::path manual = root / "manual";
        fs::create_directories(manual);
        fs::copy_file(dir / "records.db-wal", manual / "records.db-wal");
        fs::copy_file(copy, manual / "records.db");
        bool sound = false;
        try {
            sound = Respondents(manual / "records.db") == Names(1, 3);
        } catch (const std::exception&) {
        }
        EXPECT_FALSE(sound) << "the hazard the command exists for did not show";
    }
    const ToolRun run = Tool({"restore", copy.string(), dir.string()});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string said = "restored " + records.string() + " from " + copy.string() +
                             " (3 sittings, integrity ok)\nkept what was there as " +
                             (dir / "records.db.before-restore-").string();
    EXPECT_EQ(run.out.rfind(said, 0), 0u) << run.out;
    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], "records.db");
    EXPECT_EQ(Respondents(records), Names(1, 3));
    // The old records took their log in before they went aside: all five, in one file.
    EXPECT_EQ(Respondents(dir / files[1]), Names(1, 5));
    // The program goes on recording into the restored file.
    Open(records)->Insert(Sitting(6));
    std::vector<QString> expected = Names(1, 3);
    expected.push_back(QStringLiteral("受测者6"));
    EXPECT_EQ(Respondents(records), expected);
}

// A log without its records (the file was deleted) is no part of the copy either.
TEST_F(Restore, ALogWithoutItsRecordsIsMovedAside) {
    Crash(4, 5);
    fs::remove(records);
    const ToolRun run = Tool({"restore", copy.string(), dir.string()});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(Respondents(records), Names(1, 3));
    EXPECT_EQ(Files().size(), 2u);
    EXPECT_FALSE(fs::exists(records.string() + "-wal"));
}

// What cannot be restored is refused before anything in the folder changes.
TEST_F(Restore, ACopyThatIsNoWholeRecordsFileIsRefused) {
    Crash(4, 5);
    const std::vector<std::string> before = Files();
    const std::string database = Slurp(records);
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string says;
    };
    const std::vector<Case> cases{
        {"text", [](const fs::path& p) { std::ofstream(p) << "not a database\n"; },
         "is not a records file (not an SQLite database at all)"},
        {"damaged",
         [&](const fs::path& p) {
             fs::copy_file(copy, p);
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             // The header of the second page, where the table of sittings starts.
             f.seekp(4096);
             f << std::string(16, '\x5a');
         },
         "is damaged"},
        {"another database",
         [](const fs::path& p) {
             {
                 QSqlDatabase db =
                     QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
                 db.setDatabaseName(QString::fromStdString(p.string()));
                 ASSERT_TRUE(db.open());
                 ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE t (x)")));
             }
             QSqlDatabase::removeDatabase(QStringLiteral("other"));
         },
         "is not a records file (it has no table of sittings and key)"},
        {"with a log of its own",
         [&](const fs::path& p) {
             fs::copy_file(copy, p);
             std::ofstream(p.string() + "-wal") << "log";
         },
         "-wal beside it, so it is no copy on its own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path bad = root / (std::string(c.what) + ".db");
        c.make(bad);
        const ToolRun run = Tool({"restore", bad.string(), dir.string()});
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find(bad.string()), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("(nothing changed)"), std::string::npos) << run.err;
        EXPECT_EQ(Files(), before);
        EXPECT_TRUE(Slurp(records) == database);
    }
}

// While a program holds the records open, putting a file under it would lose what it writes.
TEST_F(Restore, RecordsOpenInARunningProgramAreLeftAlone) {
    auto open = Open(records);
    open->Insert(Sitting(4));
    QProcess tool;
    tool.start(QStringLiteral(LUCEN_CONTENT_TOOL),
               {QStringLiteral("restore"), QString::fromStdString(copy.string()),
                QString::fromStdString(dir.string())});
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 1);
    const std::string err = tool.readAllStandardError().toStdString();
    EXPECT_NE(err.find(records.string() + " is open in a running program"), std::string::npos)
        << err;
    open->Insert(Sitting(5));
    open.reset();
    EXPECT_EQ(Respondents(records), Names(1, 5));
}

}  // namespace
}  // namespace lucen::testing
