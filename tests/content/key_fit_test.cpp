/*
 * Builds a tiny content database whose value lists are enciphered under one content key, and
 * checks that KeyFits accepts the settings holding that key and refuses others. SettingsOf makes a
 * matching pair of settings, Stored enciphers the values that SetUp writes, and Fits unwraps the
 * key into a reader and judges it against the lists read back through the store. The key behind
 * the stored values stays the same throughout; the tests vary the settings or damage one value.
 */
#include <lucen/content/content_reader.h>
#include <lucen/content/encipher.h>
#include <lucen/content/gbk.h>
#include <lucen/content/key_fit.h>
#include <lucen/content/lists.h>
#include <lucen/store/database.h>
#include <lucen/store/schema.h>

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <functional>
#include <string>
#include <vector>

namespace lucen::content {
namespace {

namespace schema = store::schema;

// Throwaway test keys; never printed.
const std::string kWrapLine = "key fit wrap phrase 4f1c";
const std::string kContentKey = "key fit content key 93ab";

// Wraps the content key under the bytes of the same line that goes into the settings, so the two
// fields belong together; changing one alone breaks the pair.
ContentSettings SettingsOf(const std::string& contentKey, const std::string& wrapLine) {
    ContentSettings s;
    s.wrapPassphrase = QString::fromStdString(wrapLine);
    s.wrappedContentKey =
        QString::fromStdString(WrapContentKey(contentKey, LineList(wrapLine).PassphraseBytes()));
    return s;
}

// The text becomes GBK bytes before it is enciphered, and kContentKey is used whatever settings a
// test tries.
QString Stored(const std::string& plain) {
    return QString::fromStdString(
        Encipher(ToGbk(QString::fromStdString(plain)), LineList(kContentKey).PassphraseBytes()));
}

// A test database of one scale: the scale's own row, three items, one band row.
class KeyFit : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("date.db"));
        const QString name = QUuid::createUuid().toString();
        {
            // The block ends the lives of db and q before removeDatabase, which Qt wants called
            // after the last user of the connection is gone.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            schema::CreateTables(db);
            QSqlQuery q(db);
            auto row = [&](int id, int parent, const QString& values) {
                q.prepare(
                    QStringLiteral("INSERT INTO \"量表\" (id, Parent, Name, \"目录\", "
                                   "\"分值范围\") VALUES (?, ?, ?, ?, ?)"));
                for (const QVariant& v :
                     QVariantList{id, parent, QStringLiteral("x"), id == 1 ? 1 : 0, values}) {
                    q.addBindValue(v);
                }
                ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
            };
            row(1, 0, QString());
            row(2, 1, Stored("0|1|2|3"));
            row(3, 1, Stored("0|1|2|3"));
            row(4, 1, Stored("3|2|1|0"));
            // Stored returns Base64, whose alphabet has no quote, so it can stand inside the SQL
            // literal.
            ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO \"结果\" (lbid, \"类别\", "
                                              "\"分值范围\", \"结果\") VALUES (1, 0, '") +
                               Stored("4|8") + QStringLiteral("', '')")))
                << q.lastError().text().toStdString();
        }
        QSqlDatabase::removeDatabase(name);
        database = std::make_unique<store::Database>(path);
        database->Open();
    }

    bool Fits(const ContentSettings& settings) {
        ContentReader reader;
        reader.UnwrapContentKey(settings);
        return KeyFits(reader, StoredValueLists(*database));
    }

    // Declared before database and so destroyed after it: the database object is gone before the
    // directory is deleted.
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<store::Database> database;
};

// The right settings fit; the three ways a settings file stops fitting are all found.
TEST_F(KeyFit, OnlyTheKeyTheContentWasBuiltWithFits) {
    EXPECT_TRUE(Fits(SettingsOf(kContentKey, kWrapLine)));

    struct Case {
        const char* what;
        std::function<void(ContentSettings&)> change;
    };
    const std::vector<Case> cases{
        {"another build's settings",
         [](ContentSettings& s) { s = SettingsOf("another content key 77d0", "another phrase"); }},
        {"one character of the pass phrase",
         [](ContentSettings& s) {
             // The swap guarantees a change whatever stands there: here index 5 is the 'i' of
             // "fit", which becomes 'a'.
             s.wrapPassphrase[5] = s.wrapPassphrase[5] == u'a' ? u'b' : u'a';
         }},
        {"one Base64 character of the wrapped key",
         [](ContentSettings& s) {
             // The middle keeps clear of the '=' padding that can end Base64 text, so a character
             // that carries data changes.
             QChar& c = s.wrappedContentKey[s.wrappedContentKey.size() / 2];
             c = c == u'A' ? u'B' : u'A';
         }},
    };
    for (const Case& c : cases) {
        ContentSettings settings = SettingsOf(kContentKey, kWrapLine);
        c.change(settings);
        EXPECT_FALSE(Fits(settings)) << c.what;
    }
}

// Under the right key a single damaged value that is still text (a typing slip in the content)
// does not make the key wrong; the value is reported where it is used.
TEST_F(KeyFit, OneDamagedValueUnderTheRightKeyStillFits) {
    // The slip goes into one item; the other two items and the band row still decipher to lists of
    // numbers.
    QSqlQuery q(database->Connection());
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE \"量表\" SET \"分值范围\" = '") + Stored("2|二") +
                       QStringLiteral("' WHERE id = 3")));
    EXPECT_TRUE(Fits(SettingsOf(kContentKey, kWrapLine)));
    // Nothing to decipher tells nothing against the key.
    ContentReader reader;
    reader.UnwrapContentKey(SettingsOf("another content key 77d0", "another phrase"));
    EXPECT_TRUE(KeyFits(reader, {QString(), QString()}));
    // The same reader fails on the real lists, so the acceptance above came from the empty input
    // and not from its key.
    EXPECT_FALSE(KeyFits(reader, StoredValueLists(*database)));
}

}  // namespace
}  // namespace lucen::content
