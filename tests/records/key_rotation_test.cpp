/*
 * Setting or changing a password must leave earlier copies of the database files unable to read
 * the live one. The first test copies the files before each of two changes, takes the reading key
 * from each copy and tries it on the rows of both the copy and the live database, then searches
 * the live bytes for the secret key. The second holds another connection's read transaction open
 * across a change and expects SetPassword to return false while the sitting stays readable.
 */
#include <lucen/records/error.h>
#include <lucen/records/records_database.h>
#include <lucen/records/seal.h>
#include <lucen/records/sitting_row.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <cstring>

#include "sittings.h"

namespace lucen::records {
namespace {

using testing::MakeSitting;

const QDateTime kNoon = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

SecretBytes Text(const char* text) {
    return SecretBytes::FromBytes(text, std::strlen(text));
}

// In WAL mode changed pages go to the log first, so searching the database alone could miss what
// is still there. A file that does not open adds nothing.
QByteArray FileAndLog(const QString& path) {
    QByteArray bytes;
    for (const QString& name : {path, path + QStringLiteral("-wal")}) {
        QFile file(name);
        if (file.open(QIODevice::ReadOnly)) {
            bytes += file.readAll();
        }
    }
    return bytes;
}

// What someone who copied the folder would do: copy the file and its log as they are.
void CopyFolder(const QString& from, const QString& to) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QString name = from + QLatin1String(suffix);
        if (QFile::exists(name)) {
            ASSERT_TRUE(QFile::copy(name, to + QLatin1String(suffix)));
        }
    }
}

// How many of the sittings in `file` the key opens, summary and payload both.
int OpenedWith(const ReadingKey& key, const QString& file) {
    int opened = 0;
    const QString name = QUuid::createUuid().toString();
    {
        // The connection and its query live in this block because removeDatabase expects that
        // nothing uses the connection any more.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(
            QStringLiteral("SELECT s.id, s.payload_format, s.summary, p.payload FROM sittings AS s "
                           "JOIN sitting_payloads AS p ON p.id = s.id")));
        BatchKeyCache cache;
        while (q.next()) {
            const QString id = q.value(0).toString();
            auto open = [&](const QByteArray& bytes, const std::string& context) {
                const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
                const auto size = static_cast<std::size_t>(bytes.size());
                try {
                    // The row's format picks the way in: a singly sealed part needs only the keys,
                    // others also the context built from the sitting's id. The format comes from
                    // the query's current row, so call this before the next q.next().
                    if (q.value(1).toString() == SingleSealedFormat()) {
                        Unseal(key.publicKey, key.secretKey, data, size);
                    } else {
                        cache.Open(key.publicKey, key.secretKey, data, size, context);
                    }
                    return true;
                } catch (const SealError&) {
                    return false;
                }
            };
            const bool summary = open(q.value(2).toByteArray(), SummaryContext(id));
            const bool payload = open(q.value(3).toByteArray(), PayloadContext(id));
            // One readable part is enough to count the sitting, once. That makes an expected 0
            // strict: neither a summary nor a payload may open.
            opened += summary || payload ? 1 : 0;
        }
    }
    QSqlDatabase::removeDatabase(name);
    return opened;
}

TEST(KeyRotationTest, ACopyFromBeforeAPasswordOpensNothingRecordedAfterIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("records.db"));
    RecordsDatabase db(path);
    db.Open(true);
    for (int i = 0; i < 3; ++i) {
        db.Insert(MakeSitting(QStringLiteral("早%1").arg(i), 1, QStringLiteral("量表"),
                              kNoon.addSecs(i)));
    }
    // Two moments an attacker could have copied the folder: before the first password (the key
    // unprotected) and between the first password and a change.
    struct Copy {
        const char* when;
        QString file;
        std::string recovery;
    };
    std::vector<Copy> copies;
    const char* passwords[] = {"first password", "second password"};
    for (int step = 0; step < 2; ++step) {
        Copy copy{step == 0 ? "before the first password" : "before the change",
                  dir.filePath(QStringLiteral("copy%1.db").arg(step)),
                  {}};
        // The copy comes before SetPassword, so it holds the state of that moment: three sittings
        // at step 0, six at step 1.
        CopyFolder(path, copy.file);
        if (step == 1) {
            // Read before the change below, so it belongs to the password the copy was made under.
            // At step 0 it stays empty, which later selects the unlock without a password.
            copy.recovery = db.RecoveryKey();
        }
        copies.push_back(copy);
        if (step == 0) {
            db.Unlock(nullptr);  // unprotected; at the change it is unlocked already
        }
        EXPECT_TRUE(db.SetPassword(Text(passwords[step])));
        for (int i = 0; i < 3; ++i) {
            db.Insert(MakeSitting(QStringLiteral("后%1-%2").arg(step).arg(i), 1,
                                  QStringLiteral("量表"), kNoon.addSecs(100 * (step + 1) + i)));
        }
    }
    db.Close();
    const QByteArray now = FileAndLog(path);
    for (const Copy& copy : copies) {
        RecordsDatabase old(copy.file);
        old.Open(false);
        if (copy.recovery.empty()) {
            old.Unlock(nullptr);
        } else {
            // The recovery key of that time, typed with a new password into the copy.
            old.UnlockWithRecoveryKey(copy.recovery, Text("attacker password"));
        }
        const ReadingKey key = old.CopyReadingKey();
        old.Close();
        ASSERT_TRUE(key.present) << copy.when;
        // This shows that the key works at all; otherwise the 0 expected from the live file could
        // come from a useless key. Three is the floor for both copies.
        EXPECT_GE(OpenedWith(key, copy.file), 3) << copy.when << ": the copy opens itself";
        EXPECT_EQ(OpenedWith(key, path), 0) << copy.when;
        // A search of raw bytes also reaches freed pages and old log frames, which no query would
        // return.
        EXPECT_FALSE(now.contains(QByteArray(reinterpret_cast<const char*>(key.secretKey.Data()),
                                             static_cast<qsizetype>(key.secretKey.Size()))))
            << copy.when << ": the old secret key is still in the file or its log";
    }
    // Everything, the earliest sittings included, opens with the last password.
    RecordsDatabase again(path);
    again.Open(false);
    const SecretBytes last = Text("second password");
    again.Unlock(&last);
    // Three early sittings and three after each of two changes.
    EXPECT_EQ(again.Count({}), 9);
    EXPECT_EQ(again.Page({}, {}, 0, -1).size(), 9U);
}

TEST(KeyRotationTest, AReaderHoldingTheLogIsReportedAndThePasswordStillSet) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("records.db"));
    RecordsDatabase db(path);
    db.Open(true);
    const Sitting s = MakeSitting(QStringLiteral("甲"), 1, QStringLiteral("量表"), kNoon);
    db.Insert(s);
    db.Unlock(nullptr);
    const QString reader = QUuid::createUuid().toString();
    {
        // A backup reading the file holds a read transaction open across the change.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), reader);
        other.setDatabaseName(path);
        ASSERT_TRUE(other.open());
        QSqlQuery q(other);
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN")));
        // In SQLite a plain BEGIN takes no snapshot yet; the first read does, so this SELECT is
        // what makes the reader hold the log.
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM sittings")) && q.next());
        // False reports the log that could not be emptied, not a refused password: the same
        // connection goes on to the next change and still finds the sitting.
        EXPECT_FALSE(db.SetPassword(Text("first password")));
        ASSERT_TRUE(q.exec(QStringLiteral("COMMIT")));
    }
    QSqlDatabase::removeDatabase(reader);
    // Once the reader let go, the next change empties the log.
    EXPECT_TRUE(db.SetPassword(Text("second password")));
    EXPECT_EQ(db.Find(s.id), s);
}

}  // namespace
}  // namespace lucen::records
