#include <lucen/records/records_database.h>
#include <lucen/records/seal.h>
#include <lucen/records/sitting_row.h>

#include <gtest/gtest.h>

#include <sodium.h>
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

// `bytes` bytes of UTF-8, three to a character as Chinese texts are.
QString TextOfBytes(int bytes) {
    return QString(bytes / 3, QChar(0x6587)) + QString(bytes % 3, u'x');
}

// A sitting shaped like the sample scales' largest: `items` answers whose question has 75 bytes
// and whose caption has `captionBytes`, a band text and a name of the given lengths, one alert.
Sitting Shaped(int items, int captionBytes, int bandBytes, int nameBytes) {
    Sitting s = MakeSitting(TextOfBytes(nameBytes), 30, QStringLiteral("SDS"), kNoon, items);
    for (Answer& a : s.answers) {
        a.question = TextOfBytes(75);
        a.caption = TextOfBytes(captionBytes);
    }
    s.bandText = TextOfBytes(bandBytes);
    s.alerts = {TextOfBytes(157)};
    s.hasAlert = true;
    if (nameBytes > 0) {
        // A named sitting comes with the whole form filled in, its texts as long as the name.
        s.person = Person{QString(20, u'7'), s.respondent, QStringLiteral("女"),
                          QDate(1987, 6, 5), std::nullopt, TextOfBytes(nameBytes)};
        s.respondent = PersonShown(s.person);
    }
    return s;
}

struct Sizes {
    qint64 summary = 0;
    qint64 payload = 0;
};

// The stored sizes of every sitting in records.db, by id.
std::map<QString, Sizes> StoredSizes(const QString& file) {
    std::map<QString, Sizes> sizes;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        EXPECT_TRUE(
            query.exec(QStringLiteral("SELECT s.id, length(s.summary), length(p.payload) FROM "
                                      "sittings AS s JOIN sitting_payloads AS p ON p.id = s.id")));
        while (query.next()) {
            sizes[query.value(0).toString()] = {query.value(1).toLongLong(),
                                                query.value(2).toLongLong()};
        }
    }
    QSqlDatabase::removeDatabase(name);
    return sizes;
}

TEST(PaddingTest, SittingsDifferingInBandNameAndCaptionsHaveEqualSizes) {
    // Shortest and longest band text, name and caption of the sample scales, on the shape of a
    // small scale (9 items, PHQ-9's size) and of the largest (20 items).
    struct Case {
        int items;
        Sitting small;
        Sitting large;
    };
    const std::vector<Case> cases = {
        {9, Shaped(9, 9, 87, 0), Shaped(9, 21, 137, 60)},
        {20, Shaped(20, 12, 83, 0), Shaped(20, 24, 159, 60)},
        {3, Shaped(3, 9, 78, 3), Shaped(3, 30, 159, 60)},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("records.db"));
    RecordsDatabase db(file);
    db.Open(true);
    for (const Case& c : cases) {
        db.InsertAll({c.small, c.large});
    }
    db.Unlock(nullptr);
    const std::map<QString, Sizes> sizes = StoredSizes(file);
    ASSERT_EQ(sizes.size(), cases.size() * 2);
    for (const Case& c : cases) {
        const Sizes& small = sizes.at(c.small.id);
        const Sizes& large = sizes.at(c.large.id);
        EXPECT_EQ(small.summary, large.summary) << c.items << " items";
        EXPECT_EQ(small.payload, large.payload) << c.items << " items";
        // The same bytes are what reach a seat's spool and the server: SealSitting makes both.
        BatchSealer batch(db.CopyReadingKey().publicKey);
        const SealedSitting a = SealSitting(batch, c.small);
        const SealedSitting b = SealSitting(batch, c.large);
        EXPECT_EQ(a.summary.size(), b.summary.size());
        EXPECT_EQ(a.payload.size(), b.payload.size());
        EXPECT_EQ(a.summary.size(), small.summary);
    }
    // Padded, the list still opens to the texts written.
    const std::vector<Sitting> all = db.Page({}, {SortColumn::Time, false}, 0, -1);
    ASSERT_EQ(all.size(), cases.size() * 2);
    for (const Case& c : cases) {
        EXPECT_EQ(db.Find(c.large.id), c.large);
        EXPECT_EQ(db.Find(c.small.id), c.small);
    }
}

// The first 80 bytes of a batch-sealed part name its batch.
QByteArray BatchOf(const QByteArray& part) {
    return part.left(static_cast<qsizetype>(kSealedBatchKeySize));
}

TEST(BatchSealTest, OneBatchKeyPerBoundedBatchEachSittingItsOwnNonce) {
    const KeyPair keys = GenerateKeyPair();
    struct Case {
        const char* what;
        std::size_t sittings;
        std::chrono::seconds lifetime;
        std::vector<int> batchOf;  // which batch each of five sittings falls in
    };
    const std::vector<Case> cases = {
        {"unbounded here", 100, std::chrono::seconds(3600), {0, 0, 0, 0, 0}},
        {"two a batch", 2, std::chrono::seconds(3600), {0, 0, 1, 1, 2}},
        {"expired at once", 100, std::chrono::seconds(0), {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        BatchSealer batch(keys.publicKey, c.sittings, c.lifetime);
        std::vector<SealedSitting> sealed;
        for (int i = 0; i < 5; ++i) {
            sealed.push_back(SealSitting(
                batch, MakeSitting(QStringLiteral("甲"), 1, QStringLiteral("量表"), kNoon)));
        }
        for (std::size_t i = 0; i < sealed.size(); ++i) {
            EXPECT_EQ(BatchOf(sealed[i].summary), BatchOf(sealed[i].payload)) << c.what;
            for (std::size_t j = 0; j < i; ++j) {
                EXPECT_EQ(BatchOf(sealed[i].summary) == BatchOf(sealed[j].summary),
                          c.batchOf[i] == c.batchOf[j])
                    << c.what << ": sittings " << i << " and " << j;
                // The nonce follows the batch key: never the same twice.
                EXPECT_NE(sealed[i].summary.mid(80, 24), sealed[j].summary.mid(80, 24));
            }
        }
    }
}

TEST(BatchSealTest, APartOpensOnlyAsItsOwnSittingsOwnPartWithItsOwnRecordsKey) {
    const KeyPair keys = GenerateKeyPair();
    const KeyPair others = GenerateKeyPair();
    BatchSealer batch(keys.publicKey);
    const Sitting sitting = MakeSitting(QStringLiteral("甲"), 1, QStringLiteral("量表"), kNoon);
    const SealedSitting sealed = SealSitting(batch, sitting);
    const auto* summary = reinterpret_cast<const unsigned char*>(sealed.summary.constData());
    const auto size = static_cast<std::size_t>(sealed.summary.size());
    BatchKeyCache cache;
    EXPECT_EQ(QByteArray::fromStdString(cache.Open(keys.publicKey, keys.secretKey, summary, size,
                                                   SummaryContext(sitting.id))),
              ListPayload(sitting));
    // Cached now: the wrong part or sitting still does not open.
    EXPECT_THROW(
        cache.Open(keys.publicKey, keys.secretKey, summary, size, PayloadContext(sitting.id)),
        SealError);
    EXPECT_THROW(cache.Open(keys.publicKey, keys.secretKey, summary, size,
                            SummaryContext(QStringLiteral("another"))),
                 SealError);
    BatchKeyCache fresh;
    EXPECT_THROW(
        fresh.Open(others.publicKey, others.secretKey, summary, size, SummaryContext(sitting.id)),
        SealError);
    QByteArray damaged = sealed.summary;
    damaged[static_cast<qsizetype>(damaged.size() - 20)] ^= 1;
    EXPECT_THROW(cache.Open(keys.publicKey, keys.secretKey,
                            reinterpret_cast<const unsigned char*>(damaged.constData()),
                            static_cast<std::size_t>(damaged.size()), SummaryContext(sitting.id)),
                 SealError);
}

// Texts whose length sits on either side of a word and of the bucket, ending in the bytes the
// padding itself is made of, come back byte for byte; a part whose padding is wrong, though
// properly encrypted under the batch key, does not open.
TEST(BatchSealTest, PaddingComesOffExactlyAndBadPaddingIsRefused) {
    const KeyPair keys = GenerateKeyPair();
    BatchSealer batch(keys.publicKey);
    BatchKeyCache cache;
    const std::string context = SummaryContext(QStringLiteral("s"));
    for (const std::size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 1022, 1023, 1024, 1025, 2047}) {
        for (const char last : {'x', '\0', '\x80'}) {
            std::string text(length, 'a');
            if (length > 0) {
                text.back() = last;
            }
            const std::vector<unsigned char> sealed = batch.Seal(text, context, kSummaryBucket);
            EXPECT_EQ(
                cache.Open(keys.publicKey, keys.secretKey, sealed.data(), sealed.size(), context),
                text)
                << length << " bytes ending in " << int(static_cast<unsigned char>(last));
        }
    }
    // The same part re-encrypted under its own batch key with each kind of bad padding.
    const std::vector<unsigned char> good = batch.Seal("abc", context, kSummaryBucket);
    unsigned char key[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
    ASSERT_EQ(crypto_box_seal_open(key, good.data(), kSealedBatchKeySize, keys.publicKey.data(),
                                   keys.secretKey.Data()),
              0);
    const std::size_t header = kSealedBatchKeySize + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    const std::size_t padded = good.size() - header - crypto_aead_xchacha20poly1305_ietf_ABYTES;
    std::vector<std::vector<unsigned char>> bad(3, std::vector<unsigned char>(padded, 0));
    bad[1][0] = 'a';  // no marker at all after the text
    bad[2][0] = 'a';
    bad[2][1] = 0x81;                                         // not the marker
    bad.push_back(std::vector<unsigned char>(padded, 0x80));  // marker fine, text then 0x80s
    bad.back().back() = 0x01;
    for (std::size_t i = 0; i < bad.size(); ++i) {
        std::vector<unsigned char> part(good.begin(), good.begin() + header);
        part.resize(good.size());
        unsigned long long written = 0;
        crypto_aead_xchacha20poly1305_ietf_encrypt(
            part.data() + header, &written, bad[i].data(), bad[i].size(),
            reinterpret_cast<const unsigned char*>(context.data()), context.size(), nullptr,
            part.data() + kSealedBatchKeySize, key);
        EXPECT_THROW(cache.Open(keys.publicKey, keys.secretKey, part.data(), part.size(), context),
                     SealError)
            << "bad padding " << i;
    }
    sodium_memzero(key, sizeof key);
}

TEST(BatchSealTest, SittingsSealedOneByOneStillOpenBesideBatchSealedOnes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("records.db"));
    RecordsDatabase db(file);
    db.Open(true);
    const Sitting now = MakeSitting(QStringLiteral("新"), 1, QStringLiteral("量表"), kNoon);
    db.Insert(now);
    db.Unlock(nullptr);
    const PublicKey key = db.CopyReadingKey().publicKey;
    // A sitting as the previous version stored it: each part sealed to the public key alone.
    const Sitting old =
        MakeSitting(QStringLiteral("旧"), 1, QStringLiteral("量表"), kNoon.addDays(-1));
    {
        QSqlQuery insert(db.Connection());
        ASSERT_TRUE(insert.prepare(
            QStringLiteral("INSERT INTO sittings (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .arg(SittingColumnNames(WithPayload::No))));
        SealedSitting row = SealSitting(key, old);
        row.format = SingleSealedFormat();
        auto bytes = [](const std::vector<unsigned char>& v) {
            return QByteArray(reinterpret_cast<const char*>(v.data()),
                              static_cast<qsizetype>(v.size()));
        };
        row.summary = bytes(Seal(key, ListPayload(old).toStdString()));
        row.payload = bytes(Seal(key, PersonalPayload(old).toStdString()));
        for (const QVariant& value : SittingValues(row, WithPayload::No)) {
            insert.addBindValue(value);
        }
        ASSERT_TRUE(insert.exec());
        QSqlQuery payload(db.Connection());
        ASSERT_TRUE(payload.prepare(QStringLiteral("INSERT INTO sitting_payloads VALUES (?, ?)")));
        payload.addBindValue(row.id);
        payload.addBindValue(row.payload);
        ASSERT_TRUE(payload.exec());
    }
    EXPECT_EQ(db.Page({}, {SortColumn::Time, false}, 0, -1), (std::vector<Sitting>{old, now}));
}

}  // namespace
}  // namespace lucen::records
