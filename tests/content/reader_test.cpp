/*
 * Tests the enciphered content format from both sides: ContentReader must read what the libcrypto
 * oracle wrote, and the oracle must read what Encipher and WrapContentKey wrote. Most reader tests
 * start from OracleSettings, whose content key is itself enciphered under the wrap pass phrase;
 * UnwrapContentKey recovers that key, and Decipher refuses to work before it has. Other tests hold
 * the reusable Encipherer and Decipherer to the results of the one-off calls, check that settings
 * errors name the setting without its value, and read one field through the store.
 */
#include "oracle.h"

#include <lucen/content/content_reader.h>
#include <lucen/content/encipher.h>
#include <lucen/content/gbk.h>
#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace lucen::content {
namespace {

using testing::OracleDecipher;
using testing::OracleEncipher;
using namespace std::string_literals;

// Throwaway test keys; never printed (compared with EXPECT_TRUE).
const std::string kWrapLine = "wrap pass phrase for tests";
// The settings hold the bare line, but the ciphers are keyed with the line and its CR LF. The
// oracle knows nothing of line lists, so it has to be given this form.
const std::string kWrapBytes = kWrapLine + "\r\n";
const std::string kContentKey = "0123456789abcdef content key";
const std::string kContentBytes = kContentKey + "\r\n";

// The key is wrapped by the oracle, not by WrapContentKey, so an error shared by wrapping and
// unwrapping cannot hide. It is wrapped without a final break; the reader's line list supplies
// that.
ContentSettings OracleSettings() {
    ContentSettings s;
    s.wrapPassphrase = QString::fromStdString(kWrapLine);
    s.wrappedContentKey = QString::fromStdString(OracleEncipher(kContentKey, kWrapBytes));
    return s;
}

// Covers empty text, a value list, GBK bytes, a NUL with a line break, and a long text ending in
// bytes above 0x7f. The s suffix keeps the NUL in its row.
const std::vector<std::string> kPlains{
    "",
    "0|1|2|3",
    "\xcd\xea\xc8\xab\xb2\xbb\xbb\xe1{9234856}\xba\xc3\xbc\xb8\xcc\xec",  // GBK captions
    "a\0b\r\nc"s,
    std::string(1000, 'x') + "\xff\x80",
};

TEST(StoredFormat, ContentLayerReadsWhatLibcryptoWrote) {
    ContentReader reader;
    reader.UnwrapContentKey(OracleSettings());
    EXPECT_TRUE(reader.ContentKey().PassphraseBytes() == kContentBytes);
    // One reader handles all the texts, so what one call leaves behind must not affect the next.
    for (const std::string& plain : kPlains) {
        EXPECT_EQ(reader.Decipher(OracleEncipher(plain, kContentBytes)), plain);
    }
}

TEST(StoredFormat, LibcryptoReadsWhatTheContentLayerWrote) {
    for (const std::string& plain : kPlains) {
        const std::string stored = Encipher(plain, kContentBytes);
        EXPECT_EQ(OracleDecipher(stored, kContentBytes), plain);
        // The outputs can be compared directly because nothing in the format is random: each
        // chain's start is derived from the key, so the same text and key give the same stored
        // value.
        EXPECT_EQ(stored, OracleEncipher(plain, kContentBytes));
    }
    const std::string wrapped = WrapContentKey(kContentKey, kWrapBytes);
    EXPECT_TRUE(OracleDecipher(wrapped, kWrapBytes) == kContentKey);
}

TEST(StoredFormat, EmptyStoredValueDeciphersToEmptyText) {
    ContentReader reader;
    reader.UnwrapContentKey(OracleSettings());
    // With a key loaded, an empty value is an empty text and not an error; without a key the same
    // call throws.
    EXPECT_EQ(reader.Decipher(""), "");
}

TEST(Unwrap, PassPhraseBytesAreTheLineListForm) {
    // The wrap pass phrase keys with a CR LF after its line whatever the setting ends with, and
    // a content key of several lines keys with each line followed by CR LF.
    const std::string keyText = "line one\nline two";
    const std::string keyBytes = "line one\r\nline two\r\n";
    // All three endings must come to "phrase\r\n", the form the oracle wrapped with. The bare LF
    // inside the content key likewise has to become CR LF.
    for (const char* line : {"phrase", "phrase\r\n", "phrase\n"}) {
        ContentSettings s;
        s.wrapPassphrase = QString::fromUtf8(line);
        s.wrappedContentKey = QString::fromStdString(OracleEncipher(keyText, "phrase\r\n"));
        ContentReader reader;
        reader.UnwrapContentKey(s);
        EXPECT_TRUE(reader.ContentKey().PassphraseBytes() == keyBytes);
        // Deciphering as well shows that the reported bytes are the ones the cipher is really
        // keyed with.
        EXPECT_EQ(reader.Decipher(OracleEncipher("1|2", keyBytes)), "1|2");
    }
}

TEST(Unwrap, WrapPassPhraseIsKeyedAsGbk) {
    const QString line = QString::fromUtf8("中文口令");
    ContentSettings s;
    s.wrapPassphrase = line;
    // The oracle is keyed with the GBK bytes. If the reader hashed the UTF-8 form instead, the
    // digest would differ and the key would unwrap to something else.
    s.wrappedContentKey = QString::fromStdString(OracleEncipher(kContentKey, ToGbk(line) + "\r\n"));
    ContentReader reader;
    reader.UnwrapContentKey(s);
    EXPECT_TRUE(reader.ContentKey().PassphraseBytes() == kContentBytes);
}

// The format carries no checksum, so a wrong pass phrase shows only in the result. Unlike the
// oracle, the reader does not throw when the inner text is not Base64, and it goes on to decipher
// with the key it got.
TEST(Unwrap, WrongPassPhraseGivesGarbageNotAnError) {
    ContentSettings s = OracleSettings();
    s.wrapPassphrase = QStringLiteral("not the pass phrase");
    ContentReader reader;
    ASSERT_NO_THROW(reader.UnwrapContentKey(s));
    EXPECT_FALSE(reader.ContentKey().PassphraseBytes() == kContentBytes);
    const std::string plain = "0|1|2|3";
    std::string read;
    ASSERT_NO_THROW(read = reader.Decipher(OracleEncipher(plain, kContentBytes)));
    EXPECT_NE(read, plain);
}

TEST(Unwrap, ReplacesTheEarlierKey) {
    ContentReader reader;
    reader.UnwrapContentKey(OracleSettings());
    ContentSettings other;
    other.wrapPassphrase = QStringLiteral("other");
    other.wrappedContentKey = QString::fromStdString(OracleEncipher("other key", "other\r\n"));
    reader.UnwrapContentKey(other);
    // Only the second key's line may remain; a line appended to the earlier key would change the
    // digest and so every text read afterwards.
    EXPECT_TRUE(reader.ContentKey().PassphraseBytes() == "other key\r\n");
}

// Unwrapping with these settings fails with an error that names the setting and quotes none
// of the secret fragments.
void ExpectUnwrapErrorNaming(ContentReader& reader, const ContentSettings& settings,
                             const std::string& setting,
                             std::initializer_list<std::string> secrets) {
    try {
        reader.UnwrapContentKey(settings);
        ADD_FAILURE() << "no error";
    } catch (const ContentError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(setting), std::string::npos) << message;
        for (const std::string& secret : secrets) {
            // A bare EXPECT_TRUE prints neither the message nor the secret when it fails.
            EXPECT_TRUE(message.find(secret) == std::string::npos);
        }
    }
}

TEST(Unwrap, MissingSettingIsNamedAndNoValueIsShown) {
    ContentSettings s = OracleSettings();
    const std::string wrapped = s.wrappedContentKey.toStdString();
    s.wrapPassphrase.clear();
    ContentReader reader;
    // Loads a good key first, so that the failing call below has something to clear.
    reader.UnwrapContentKey(OracleSettings());
    ExpectUnwrapErrorNaming(reader, s, "WrapPassphrase", {wrapped});
    // The earlier key is gone too: nothing deciphers under it any more.
    EXPECT_TRUE(reader.ContentKey().IsEmpty());
    // Even an empty value is refused, although it has nothing to decipher: the key is required
    // before the value matters.
    EXPECT_THROW(reader.Decipher(""), ContentError);
    s = OracleSettings();
    s.wrappedContentKey.clear();
    // Each half of the test blanks one setting and looks for the other's value in the message,
    // since that is the one still available to leak.
    ExpectUnwrapErrorNaming(reader, s, "WrappedContentKey", {kWrapLine});
}

TEST(Unwrap, NonGbkPassPhraseErrorDoesNotQuoteIt) {
    ContentSettings s = OracleSettings();
    // The emoji has no GBK form, so the phrase cannot be turned into key bytes. The error has to
    // name the setting and leave out both the emoji and the text beside it.
    s.wrapPassphrase = QString::fromUtf8("secret😀");
    ContentReader reader;
    ExpectUnwrapErrorNaming(reader, s, "WrapPassphrase", {"😀", "secret"});
}

TEST(Decipher, NeedsAnUnwrappedKey) {
    ContentReader reader;
    EXPECT_THROW(reader.Decipher(""), ContentError);
}

TEST(Decipher, SameFieldTwiceGivesTheSameText) {
    ContentReader reader;
    reader.UnwrapContentKey(OracleSettings());
    const std::string stored = OracleEncipher("\xba\xc3{9234856}b", kContentBytes);
    const std::string first = reader.Decipher(stored);
    // CFB carries its state from byte to byte, so the second call must go back to the chain's
    // starting block to give the same text.
    EXPECT_EQ(reader.Decipher(stored), first);
    EXPECT_EQ(first, "\xba\xc3{9234856}b");
}

// Texts of every length around the cipher's slices and Base64's groups, plus long ones.
std::vector<std::string> ManyTexts() {
    std::vector<std::string> texts = kPlains;
    // The fixed seed gives the same texts in each run, so a failure can be repeated.
    std::mt19937 random(13);
    std::uniform_int_distribution<int> byte(0, 255);
    // 7 to 9 lie around a DES block, 15 to 17 around an AES block, and 1 to 4 around a Base64
    // group of 3 bytes.
    for (std::size_t length :
         {0u, 1u, 2u, 3u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 191u, 192u, 193u, 384u, 1000u, 70000u}) {
        std::string text(length, '\0');
        for (char& c : text) {
            c = static_cast<char>(byte(random));
        }
        texts.push_back(text);
    }
    return texts;
}

TEST(KeyedOnce, EnciphersEachTextAsAFreshKeyingDoes) {
    const std::vector<std::string> texts = ManyTexts();
    // The empty key is what a line list without lines gives, and it has to work like the others.
    for (const std::string& key : {kContentBytes, "line one\r\nline two\r\n"s, ""s}) {
        // Keyed once for all the texts below, while the free Encipher it is compared with takes
        // the key anew on each call.
        Encipherer encipherer(key);
        // Twice through, so a text after a long one or after itself starts afresh too.
        for (int round = 0; round < 2; ++round) {
            for (const std::string& plain : texts) {
                EXPECT_EQ(encipherer.Encipher(plain), Encipher(plain, key)) << plain.size();
            }
        }
    }
    Encipherer encipherer(kContentBytes);
    // Comparing the two Encipher forms cannot reveal a mistake they share, so one value is also
    // checked against the oracle.
    EXPECT_EQ(encipherer.Encipher("0|1|2|3"), OracleEncipher("0|1|2|3", kContentBytes));
}

TEST(KeyedOnce, DeciphersEachTextAsTheReaderDoes) {
    ContentReader reader;
    reader.UnwrapContentKey(OracleSettings());
    // The key comes from the reader, which therefore has to be unwrapped before this line.
    Decipherer decipherer(reader);
    const std::vector<std::string> texts = ManyTexts();
    for (int round = 0; round < 2; ++round) {
        for (const std::string& plain : texts) {
            const std::string stored = Encipher(plain, kContentBytes);
            EXPECT_EQ(decipherer.Decipher(stored), plain) << plain.size();
            EXPECT_EQ(decipherer.Decipher(stored), reader.Decipher(stored));
        }
    }
    // A damaged value deciphers to the same garbage both ways.
    const std::string damaged = "not Base64 at all";
    EXPECT_EQ(decipherer.Decipher(damaged), reader.Decipher(damaged));
}

TEST(KeyedOnce, DeciphererNeedsAnUnwrappedKey) {
    const ContentReader reader;
    // The missing key is reported when the object is made, not at the first Decipher.
    EXPECT_THROW(Decipherer{reader}, ContentError);
}

class SettingsFile : public ::testing::Test {
protected:
    // Each call replaces the same file, since opening with WriteOnly truncates it, so a case never
    // sees the previous one's settings. The local QFile closes on return, which puts the text on
    // disk before the caller loads it.
    QString Write(const QByteArray& text) {
        const QString path = dir.filePath(QStringLiteral("lucen.ini"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    // Each test gets its own folder, removed with the fixture.
    QTemporaryDir dir;
};

TEST_F(SettingsFile, LoadsBothSettings) {
    // The quoted value must keep its comma and semicolon as one text, and the unquoted one its
    // plus, slash and equals signs. The unrelated section must not get in the way.
    const QString path = Write(
        "[links]\nWebSite=\"https://example.org/\"\n\n"
        "[content]\nWrapPassphrase=\"a,b;c\"\nWrappedContentKey=QUJD+/==\n");
    const ContentSettings s = ContentSettings::Load(path);
    EXPECT_TRUE(s.wrapPassphrase == QStringLiteral("a,b;c"));
    EXPECT_TRUE(s.wrappedContentKey == QStringLiteral("QUJD+/=="));
}

TEST_F(SettingsFile, MissingFileIsNamed) {
    // Nothing is written to this path, so the file does not exist.
    const QString path = dir.filePath(QStringLiteral("lucen.ini"));
    try {
        ContentSettings::Load(path);
        FAIL() << "no error";
    } catch (const ContentError& e) {
        EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
    }
}

TEST_F(SettingsFile, MissingSettingIsNamedWithTheFileButNoValue) {
    struct Case {
        QByteArray text;
        std::string missing;
        std::string present;  // a value that must not appear
    };
    // An empty value counts as missing, as in the third case, and so does a setting placed in
    // another section, as in the fourth. There both are absent from [content], and the error is
    // expected to name WrapPassphrase.
    const std::vector<Case> cases{
        {"[content]\nWrapPassphrase=topsecret\n", "WrappedContentKey", "topsecret"},
        {"[content]\nWrappedContentKey=QUJDRA==\n", "WrapPassphrase", "QUJDRA=="},
        {"[content]\nWrapPassphrase=\nWrappedContentKey=QUJDRA==\n", "WrapPassphrase", "QUJDRA=="},
        {"[links]\nWrapPassphrase=topsecret\nWrappedContentKey=QUJDRA==\n", "WrapPassphrase",
         "topsecret"},
    };
    for (const Case& c : cases) {
        const QString path = Write(c.text);
        try {
            ContentSettings::Load(path);
            ADD_FAILURE() << "no error for missing " << c.missing;
        } catch (const ContentError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.missing), std::string::npos) << message;
            EXPECT_NE(message.find(path.toStdString()), std::string::npos) << message;
            // Compared without printing, so a failure does not show the value either.
            EXPECT_TRUE(message.find(c.present) == std::string::npos);
        }
    }
}

// The field read goes through the store, as the program reads it.
TEST(ReadEnciphered, ReadsAStoredFieldAndNullAsEmpty) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("date.db"));
    const std::string stored = OracleEncipher("\xd7\xf6\xca\xc2", kContentBytes);  // 做事
    {
        // The inner scope destroys the query and the connection handle before removeDatabase,
        // which Qt requires to be called with no handle left in use. The connection has its own
        // name and so leaves the default one alone.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "setup");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        store::schema::CreateTables(db);
        QSqlQuery q(db);
        ASSERT_TRUE(
            q.prepare(QStringLiteral("INSERT INTO 量表 (id, Parent, Name, 目录, 分值范围) "
                                     "VALUES (?, NULL, ?, 0, NULL)")));
        q.addBindValue(1);
        // The stored value is Base64 and therefore plain ASCII, so passing through QString does
        // not change it.
        q.addBindValue(QString::fromStdString(stored));
        ASSERT_TRUE(q.exec());
        db.close();
    }
    QSqlDatabase::removeDatabase("setup");

    store::Database database(file);
    store::Dataset items(QStringLiteral("items"), database, store::schema::kCatalogueTable,
                         store::RowSelection::All);
    items.Open();
    ContentReader reader;
    reader.UnwrapContentKey(OracleSettings());
    // ReadEnciphered returns GBK bytes, so the caller has to convert them before comparing with
    // Unicode text.
    EXPECT_EQ(FromGbk(reader.ReadEnciphered(items.FieldByName(store::schema::kName))),
              QString::fromUtf8("做事"));
    // NULL gives the same empty string as an empty stored value, so callers cannot tell the two
    // apart from the result.
    EXPECT_EQ(reader.ReadEnciphered(items.FieldByName(store::schema::kValues)), "");
}

}  // namespace
}  // namespace lucen::content
