#include <lucen/records/error.h>
#include <lucen/records/records_database.h>
#include <lucen/records/seal.h>

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>
#include <cstring>

#include "sittings.h"

namespace lucen::records {
namespace {

using testing::MakeSitting;

const QDateTime kNoon = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

SecretBytes Text(const char* text) {
    return SecretBytes::FromBytes(text, std::strlen(text));
}

// Runs one statement on the file as another program (or a failing disk) would.
QVariant Raw(const QString& path, const QString& sql) {
    const QString name = QUuid::createUuid().toString();
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
        if (query.next()) {
            value = query.value(0);
        }
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

// One byte of the stored public key flipped: a new writer refuses to seal to it and says so,
// and the password or the recovery key (whichever the counsellor has) opens the records all the
// same, rebuilds the public key from the secret key and lets writing go on.
class MendedKey : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("records.db"));
        RecordsDatabase db(path);
        db.Open(true);
        db.Insert(first);
        db.Unlock(nullptr);
        db.SetPassword(Text("the password"));
        recovery = db.RecoveryKey();
        original = Raw(path, QStringLiteral("SELECT public_key FROM record_key")).toByteArray();
        QByteArray flipped = original;
        flipped[10] = static_cast<char>(flipped[10] ^ 0x01);
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            raw.setDatabaseName(path);
            ASSERT_TRUE(raw.open());
            QSqlQuery update(raw);
            update.prepare(QStringLiteral("UPDATE record_key SET public_key = ?"));
            update.addBindValue(flipped);
            ASSERT_TRUE(update.exec());
        }
        QSqlDatabase::removeDatabase(name);
        ASSERT_NE(Raw(path, QStringLiteral("SELECT public_key FROM record_key")).toByteArray(),
                  original);
    }
    void ExpectWriterRefuses() {
        RecordsDatabase writer(path);
        writer.Open(true);
        try {
            writer.Insert(MakeSitting(QStringLiteral("乙"), 1, QStringLiteral("量表"), kNoon));
            ADD_FAILURE() << "a sitting was sealed to a damaged public key";
        } catch (const RecordsError& e) {
            EXPECT_NE(std::string(e.what()).find("public key does not match its check"),
                      std::string::npos)
                << e.what();
        }
    }
    // A new password makes a new key pair, so after the recovery key (which sets one) the
    // stored public key is a new one; what counts is that it fits and writing goes on.
    void ExpectMendedAndWritable(RecordsDatabase& db, bool sameKey = true) {
        if (sameKey) {
            EXPECT_EQ(Raw(path, QStringLiteral("SELECT public_key FROM record_key")).toByteArray(),
                      original);
        }
        const Sitting later =
            MakeSitting(QStringLiteral("丙"), 1, QStringLiteral("量表"), kNoon.addDays(1));
        {
            RecordsDatabase writer(path);
            writer.Open(true);
            writer.Insert(later);
        }
        EXPECT_EQ(db.Page({}, {SortColumn::Time, false}, 0, -1),
                  (std::vector<Sitting>{first, later}));
    }

    QTemporaryDir dir;
    QString path;
    std::string recovery;
    QByteArray original;
    const Sitting first = MakeSitting(QStringLiteral("甲"), 1, QStringLiteral("量表"), kNoon);
};

TEST_F(MendedKey, ThePasswordOpensAndMendsIt) {
    ExpectWriterRefuses();
    RecordsDatabase db(path);
    db.Open(false);
    const SecretBytes wrong = Text("not the password");
    EXPECT_THROW(db.Unlock(&wrong), WrongPasswordError);
    const SecretBytes right = Text("the password");
    db.Unlock(&right);
    ExpectMendedAndWritable(db);
}

TEST_F(MendedKey, TheRecoveryKeyOpensAndMendsIt) {
    ExpectWriterRefuses();
    RecordsDatabase db(path);
    db.Open(false);
    // Another records' recovery key mends nothing: it is refused as before.
    RecordsDatabase other(dir.filePath(QStringLiteral("other.db")));
    other.Open(true);
    other.Insert(first);
    other.Unlock(nullptr);
    EXPECT_THROW(db.UnlockWithRecoveryKey(other.RecoveryKey(), Text("a new password")),
                 WrongPasswordError);
    EXPECT_NE(Raw(path, QStringLiteral("SELECT public_key FROM record_key")).toByteArray(),
              original);
    db.UnlockWithRecoveryKey(recovery, Text("a new password"));
    ExpectMendedAndWritable(db, false);
}

}  // namespace
}  // namespace lucen::records
