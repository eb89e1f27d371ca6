#include <lucen/records/error.h>
#include <lucen/records/records_database.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "sittings.h"

namespace lucen::records {
namespace {

namespace fs = std::filesystem;
using testing::MakeSitting;

const QDateTime kNoon = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

void Overwrite(const QString& path, qint64 at, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(at));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void Exec(const QString& path, const QString& sql) {
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec(sql)) << sql.toStdString();
    }
    QSqlDatabase::removeDatabase(name);
}

// What Open says of a file, for writing and for reading: its kind, or "" when it opens.
std::string KindOf(const QString& path, bool create) {
    RecordsDatabase db(path);
    try {
        db.Open(create);
    } catch (const RecordsFileError& e) {
        EXPECT_EQ(e.File(), path.toStdString());
        EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos);
        switch (e.What()) {
            case RecordsFileError::Kind::NotRecords:
                return "not records";
            case RecordsFileError::Kind::Damaged:
                return "damaged";
            case RecordsFileError::Kind::Newer:
                return "newer";
        }
    } catch (const RecordsError& e) {
        return std::string("other: ") + e.what();
    }
    return "";
}

// Each way a file is no records file that a writer may fill, named as what it is, for writing
// and for reading, and left as it was.
TEST(DamagedRecords, SayWhatTheyAre) {
    struct Case {
        const char* what;
        std::function<void(const QString&)> make;
        const char* forWriting;
        const char* forReading;
    };
    auto records = [](const QString& path) {
        RecordsDatabase db(path);
        db.Open(true);
        for (int i = 0; i < 20; ++i) {
            db.Insert(
                MakeSitting(QStringLiteral("甲"), 1, QStringLiteral("量表"), kNoon.addDays(i)));
        }
    };
    const std::vector<Case> cases{
        {"text",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(4096, 'x'));
         },
         "not records", "not records"},
        {"another program's database",
         [](const QString& p) { Exec(p, QStringLiteral("CREATE TABLE \"量表\" (id INTEGER)")); },
         "not records", "not records"},
        {"its schema damaged",
         [&](const QString& p) {
             records(p);
             // The first page's b-tree header: the table of tables.
             Overwrite(p, 100, QByteArray(8, '\x7f'));
         },
         "damaged", "damaged"},
        {"of a newer version",
         [&](const QString& p) {
             records(p);
             Exec(p, QStringLiteral("PRAGMA user_version = 2"));
         },
         "newer", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("records.db"));
        c.make(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        EXPECT_EQ(KindOf(path, true), c.forWriting);
        EXPECT_EQ(KindOf(path, false), c.forReading);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == before);
    }
}

// After an unclean stop (a log left beside the records) the file is checked before it is used:
// a writer refuses a damaged one, a reader opens it and says what the check found; a sound one
// opens as ever.
TEST(DamagedRecords, AnUncleanStopIsFollowedByAnIntegrityCheck) {
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "sound");
        QTemporaryDir dir;
        const fs::path live = fs::path(dir.path().toStdString()) / "live";
        fs::create_directories(live);
        const QString livePath = QString::fromStdString((live / "records.db").string());
        {
            RecordsDatabase first(livePath);
            first.Open(true);
            for (int i = 0; i < 40; ++i) {
                first.Insert(
                    MakeSitting(QStringLiteral("甲"), 1, QStringLiteral("量表"), kNoon.addDays(i)));
            }
        }
        // Open while its files are copied: what a power cut leaves, log and all; one copy for a
        // writer, one for a reader (either folds the log in when it closes).
        RecordsDatabase open(livePath);
        open.Open(true);
        open.Insert(MakeSitting(QStringLiteral("乙"), 2, QStringLiteral("量表"), kNoon));
        QString paths[2];
        for (int i = 0; i < 2; ++i) {
            const fs::path left = fs::path(dir.path().toStdString()) / ("left" + std::to_string(i));
            fs::create_directories(left);
            for (const char* name : {"records.db", "records.db-wal"}) {
                fs::copy_file(live / name, left / name);
            }
            paths[i] = QString::fromStdString((left / "records.db").string());
            if (damaged) {
                // The second page's b-tree header, in the main file: not in the log.
                Overwrite(paths[i], 4096, QByteArray(8, '\x7f'));
            }
        }
        EXPECT_EQ(KindOf(paths[0], true), damaged ? "damaged" : "");
        RecordsDatabase reader(paths[1]);
        reader.Open(false);
        EXPECT_EQ(reader.Damage().isEmpty(), !damaged) << reader.Damage().toStdString();
    }
}

}  // namespace
}  // namespace lucen::records
