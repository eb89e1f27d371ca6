/*
 * Drives RecordsDatabase through SQLite files in a temporary directory and checks what a locked
 * reader, an unlocked one and the raw bytes on disk each reveal. Sittings with recognisable texts
 * are inserted, and a new object on the same path must unlock before it can read them back. The
 * key goes from none, to an unprotected pair made by the first insert, to one behind a password.
 * The byte searches depend on the texts being distinctive and compared as UTF-8. Each test has its
 * own directory, so nothing on disk passes from one to the next.
 */
#include <lucen/records/error.h>
#include <lucen/records/records_database.h>
#include <lucen/records/seal.h>

#include <gtest/gtest.h>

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

// Fixed and in UTC, so finish times and their order do not depend on the clock or time zone of the
// machine.
const QDateTime kNoon = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

// strlen leaves out the terminating zero, so the password is just the characters between the
// quotes.
SecretBytes Text(const char* text) {
    return SecretBytes::FromBytes(text, std::strlen(text));
}

// A sitting whose every personal field is a text found nowhere else.
Sitting Personal(int n) {
    // Two answers are the fewest that work here, as answers[0] and answers[1] are both written
    // below. The finish time moves on by n seconds, so Personal(1) comes before Personal(2); the
    // expected lists rely on that order.
    Sitting s = MakeSitting(QStringLiteral("甄秘密%1号Zxqv").arg(n), 3, QStringLiteral("量表丙"),
                            kNoon.addSecs(n), 2);
    s.answers[0].question = QStringLiteral("我夜里常常哭泣QUESTION%1").arg(n);
    s.answers[1].caption = QStringLiteral("几乎每天CAPTION%1").arg(n);
    // For n = 1 the score is 988.5 and its text "988.5", so each n gives another text to search
    // for.
    s.score = 987.5 + n;
    s.scoreText = QString::number(s.score);
    s.bandText = QStringLiteral("重度BANDTEXT%1").arg(n);
    s.categoryCaption = QStringLiteral("类别CATEGORY%1").arg(n);
    s.alerts = {QStringLiteral("请关注自伤ALERT%1").arg(n)};
    s.hasAlert = true;
    return s;
}

// Takes a sitting as Personal makes it: at least two answers and one alert must be there, since
// the indexes are not checked.
std::vector<QByteArray> PersonalTexts(const Sitting& s) {
    std::vector<QByteArray> texts{s.respondent.toUtf8(),         s.answers[0].question.toUtf8(),
                                  s.answers[1].caption.toUtf8(), s.scoreText.toUtf8(),
                                  s.bandText.toUtf8(),           s.categoryCaption.toUtf8(),
                                  s.alerts[0].toUtf8()};
    return texts;
}

// Every byte an attacker copying the folder would get: the file and its log.
QByteArray FileBytes(const QString& path) {
    QByteArray bytes;
    // In WAL mode SQLite keeps fresh commits in "-wal" until a checkpoint copies them into the
    // main file, so searching one file alone could miss them. A file that cannot be opened adds
    // nothing, which covers a log that is gone after closing.
    for (const QString& name : {path, path + QStringLiteral("-wal")}) {
        QFile file(name);
        if (file.open(QIODevice::ReadOnly)) {
            bytes += file.readAll();
        }
    }
    return bytes;
}

// The same texts are searched for at several moments, so "when" tells in the failure message which
// one it was.
void ExpectNoneOf(const QByteArray& bytes, const std::vector<QByteArray>& texts, const char* when) {
    for (const QByteArray& text : texts) {
        EXPECT_FALSE(bytes.contains(text)) << when << ": " << text.toStdString();
    }
}

class SealedDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path() const { return dir.filePath(QStringLiteral("records.db")); }
    // Reads from offset 0 without a limit (-1), by time. It goes through the sealed parts, so it
    // throws RecordsError while db is locked.
    std::vector<Sitting> All(RecordsDatabase& db) {
        return db.Page({}, {SortColumn::Time, false}, 0, -1);
    }
    QTemporaryDir dir;
};

TEST_F(SealedDatabaseTest, ReadBackOnlyWithThePasswordAWrongOneOpensNothing) {
    const Sitting first = Personal(1);
    {
        RecordsDatabase db(Path());
        // These tests pass true where the file is not there yet and false where it must already
        // exist.
        db.Open(true);
        EXPECT_EQ(db.KeyProtection(), RecordsDatabase::Protection::NoKey);
        db.Insert(first);
        EXPECT_EQ(db.KeyProtection(), RecordsDatabase::Protection::Unprotected);
        // A null password opens a key that has no protection. Once a password is set the same call
        // throws WrongPasswordError, as the reader below shows.
        db.Unlock(nullptr);
        ASSERT_EQ(All(db), std::vector<Sitting>{first});
        db.SetPassword(Text("correct horse"));
    }
    // The writer never unlocks: it needs the public key only.
    const Sitting second = Personal(2);
    {
        RecordsDatabase writer(Path());
        writer.Open(false);
        writer.Insert(second);
        EXPECT_FALSE(writer.Unlocked());
        // A locked database must throw and not return an empty list, which would look like a file
        // without sittings.
        EXPECT_THROW(All(writer), RecordsError);
        EXPECT_THROW(writer.Find(first.id), RecordsError);
        EXPECT_EQ(writer.Count({}), 2);  // the clear columns stay readable
    }
    RecordsDatabase reader(Path());
    reader.Open(false);
    EXPECT_EQ(reader.KeyProtection(), RecordsDatabase::Protection::Password);
    EXPECT_THROW(reader.Unlock(nullptr), WrongPasswordError);
    try {
        // The right password without its last letter, so that a near miss is tried and not just an
        // unrelated text.
        const SecretBytes wrong = Text("correct hors");
        reader.Unlock(&wrong);
        FAIL() << "a wrong password opened the records";
    } catch (const WrongPasswordError& e) {
        EXPECT_STREQ(e.what(), "The password is wrong.");
    }
    // A failed attempt must leave the object locked but usable: the same reader is unlocked with
    // the right password next.
    EXPECT_FALSE(reader.Unlocked());
    EXPECT_THROW(All(reader), RecordsError);
    const SecretBytes right = Text("correct horse");
    reader.Unlock(&right);
    EXPECT_EQ(All(reader), (std::vector<Sitting>{first, second}));
    reader.Lock();
    EXPECT_THROW(reader.Find(second.id), RecordsError);
}

TEST_F(SealedDatabaseTest, FileAndLogHoldNoPersonalTextCheckpointedOrNot) {
    std::vector<Sitting> written{Personal(1), Personal(2), Personal(3)};
    std::vector<QByteArray> texts;
    for (const Sitting& s : written) {
        // The range-for keeps the returned vector alive until the loop ends, so its elements can
        // be moved out.
        for (QByteArray& t : PersonalTexts(s)) {
            texts.push_back(std::move(t));
        }
    }
    RecordsDatabase db(Path());
    db.Open(true);
    db.Insert(written[0]);
    db.InsertAll({written[1], written[2]});
    // Without a log on disk the next search would say nothing about commits that are not
    // checkpointed.
    ASSERT_TRUE(QFile::exists(Path() + QStringLiteral("-wal")));
    ExpectNoneOf(FileBytes(Path()), texts, "not checkpointed");

    // Unprotected, the secret key is in the file as it is: the search does find raw bytes.
    db.Unlock(nullptr);
    // Copied before SetPassword, because a new password brings a new key pair and the old secret
    // could not be asked for afterwards.
    ReadingKey key = db.CopyReadingKey();
    ASSERT_TRUE(key.present);
    const QByteArray secret(reinterpret_cast<const char*>(key.secretKey.Data()),
                            static_cast<qsizetype>(key.secretKey.Size()));
    EXPECT_TRUE(FileBytes(Path()).contains(secret));

    db.SetPassword(Text("another password"));
    // Checked while the database is still open, so the old key must be gone from both the file and
    // the log without the help of Close.
    EXPECT_FALSE(FileBytes(Path()).contains(secret)) << "the unprotected key was left behind";
    db.Close();
    ExpectNoneOf(FileBytes(Path()), texts, "checkpointed and closed");
    EXPECT_FALSE(FileBytes(Path()).contains(secret));
}

TEST_F(SealedDatabaseTest, PlainSittingsFromBeforeAreSealedWithTheFirstPasswordNoneLost) {
    const Sitting old1 = Personal(1);
    const Sitting old2 = Personal(2);
    {
        // Opened only to create the tables. Nothing is inserted, so no key is made.
        RecordsDatabase db(Path());
        db.Open(true);
    }
    // As the version before sealing wrote them: plain JSON in both tables, no key.
    {
        // addDatabase replaces a connection of the same name, so a fresh UUID keeps this one apart
        // from the others.
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            raw.setDatabaseName(Path());
            ASSERT_TRUE(raw.open());
            QSqlQuery q(raw);
            for (const Sitting& s : {old1, old2}) {
                q.prepare(
                    QStringLiteral("INSERT INTO sittings VALUES (?,?,?,?,?,?,?,?,'json-1',?)"));
                // Nine values for nine placeholders: eight stand before the literal 'json-1', and
                // the list payload fills the one after it.
                for (const QVariant& v :
                     QVariantList{s.id, StoredTime(s.startedUtc), StoredTime(s.finishedUtc), s.seat,
                                  QVariant::fromValue(s.scaleId), s.scaleName, 1, s.fingerprint,
                                  QString::fromUtf8(ListPayload(s))}) {
                    q.addBindValue(v);
                }
                ASSERT_TRUE(q.exec());
                q.prepare(QStringLiteral("INSERT INTO sitting_payloads VALUES (?, ?)"));
                q.addBindValue(s.id);
                q.addBindValue(QString::fromUtf8(PersonalPayload(s)));
                ASSERT_TRUE(q.exec());
            }
            raw.close();
        }
        // Every QSqlDatabase and QSqlQuery on the connection must be gone before it is removed,
        // hence the inner block around raw and q.
        QSqlDatabase::removeDatabase(name);
    }
    const Sitting sealed = Personal(3);
    std::vector<QByteArray> oldTexts = PersonalTexts(old1);
    {
        RecordsDatabase db(Path());
        db.Open(false);
        db.Unlock(nullptr);
        EXPECT_EQ(All(db), (std::vector<Sitting>{old1, old2}));
        db.Insert(sealed);  // makes the key pair; the old ones stay plain for now
        EXPECT_EQ(All(db), (std::vector<Sitting>{old1, old2, sealed}));
        // Shows that the search does find the old plain rows, so that finding none after
        // SetPassword means something.
        EXPECT_TRUE(FileBytes(Path()).contains(oldTexts[0]));
        db.SetPassword(Text("first password"));
    }
    ExpectNoneOf(FileBytes(Path()), oldTexts, "after the first password");
    ExpectNoneOf(FileBytes(Path()), PersonalTexts(old2), "after the first password");
    RecordsDatabase db(Path());
    db.Open(false);
    const SecretBytes password = Text("first password");
    db.Unlock(&password);
    EXPECT_EQ(All(db), (std::vector<Sitting>{old1, old2, sealed}));
    // The texts are gone from the bytes; this checks that the rows also no longer claim the plain
    // format, which a reader would go by.
    QSqlQuery formats(db.Connection());
    ASSERT_TRUE(formats.exec(
        QStringLiteral("SELECT count(*) FROM sittings WHERE payload_format = 'json-1'")));
    ASSERT_TRUE(formats.next());
    EXPECT_EQ(formats.value(0).toInt(), 0);
}

TEST_F(SealedDatabaseTest, ChangedPasswordAndRecoveryKeyOpenTheSameRecords) {
    const Sitting s = Personal(1);
    std::string recovery;
    std::string firstRecovery;
    {
        RecordsDatabase db(Path());
        db.Open(true);
        db.Insert(s);
        db.Unlock(nullptr);
        db.SetPassword(Text("first password"));
        // Taken before the next SetPassword, since a recovery key belongs to the key pair of its
        // moment.
        firstRecovery = db.RecoveryKey();
        db.SetPassword(Text("second password"));  // a change: unlocked already
        recovery = db.RecoveryKey();
        EXPECT_NE(recovery, firstRecovery) << "every password brings a new key pair";
    }
    {
        RecordsDatabase db(Path());
        db.Open(false);
        const SecretBytes old = Text("first password");
        EXPECT_THROW(db.Unlock(&old), WrongPasswordError);
        // A recovery key of other records, and one with a typing error, open nothing.
        RecordsDatabase other(dir.filePath(QStringLiteral("other.db")));
        other.Open(true);
        other.Insert(Personal(9));
        other.Unlock(nullptr);
        EXPECT_THROW(db.UnlockWithRecoveryKey(other.RecoveryKey(), Text("third password")),
                     WrongPasswordError);
        // The recovery key of the first password went with its key pair.
        EXPECT_THROW(db.UnlockWithRecoveryKey(firstRecovery, Text("third password")),
                     WrongPasswordError);
        std::string typo = recovery;
        // The replacement must differ from what was there: an 'A' becomes 'B', anything else
        // becomes 'A'.
        typo[0] = typo[0] == 'A' ? 'B' : 'A';
        // A mistyped key fails as SealError, while a well-formed key of another pair fails as
        // WrongPasswordError.
        EXPECT_THROW(db.UnlockWithRecoveryKey(typo, Text("third password")), SealError);
        EXPECT_FALSE(db.Unlocked());
        // Unlocks and sets the new password in one step: afterwards the second password is refused
        // and the third one opens the file.
        db.UnlockWithRecoveryKey(recovery, Text("third password"));
        EXPECT_EQ(All(db), std::vector<Sitting>{s});
    }
    RecordsDatabase db(Path());
    db.Open(false);
    const SecretBytes second = Text("second password");
    EXPECT_THROW(db.Unlock(&second), WrongPasswordError);
    const SecretBytes third = Text("third password");
    db.Unlock(&third);
    EXPECT_EQ(All(db), std::vector<Sitting>{s});
}

}  // namespace
}  // namespace lucen::records
