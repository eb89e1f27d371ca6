/*
 * Moves stored sittings from one key to another and then empties the write-ahead log. ResealAll
 * walks the sittings in id order, opens both parts of each according to its format, moves a clear
 * alert flag into the JSON, and writes the parts back sealed to the new key. It relies on the
 * caller's transaction to make the whole change at once. ClearLog belongs after that transaction
 * has ended, because SQLite does not checkpoint inside a write transaction.
 */
#include "key_rotation.h"

#include <lucen/cipher/wipe.h>
#include <lucen/records/error.h>
#include <lucen/records/sitting_row.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <chrono>
#include <thread>

namespace lucen::records::rotation {

namespace {

// The largest number of sittings held in memory at one time.
constexpr int kPage = 500;
// The format of parts stored unsealed; OpenPart hands them back as they are, even without a key.
const QString kPlain = QStringLiteral("json-1");

void Run(QSqlQuery& query, const QString& label) {
    if (!query.exec()) {
        throw RecordsError(label.toStdString() + ": " + query.lastError().text().toStdString());
    }
}

// The text of one stored part with the old key; throws SealError when it does not open.
std::string OpenPart(const ReadingKey& key, const QString& format, const QByteArray& stored,
                     const std::string& context) {
    if (format == kPlain) {
        return stored.toStdString();
    }
    // ResealAll catches this SealError and counts the sitting as left, so a run without a key
    // still seals the plain ones.
    if (!key.present) {
        throw SealError("sealed, but there is no key to open it");
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(stored.constData());
    const auto size = static_cast<std::size_t>(stored.size());
    // A batch-sealed part opens only with the context for its sitting and part; the single-sealed
    // format takes none.
    if (format == SealedFormat()) {
        return key.batches->Open(key.publicKey, key.secretKey, bytes, size, context);
    }
    if (format == SingleSealedFormat()) {
        return Unseal(key.publicKey, key.secretKey, bytes, size);
    }
    throw SealError("a format this version cannot read");
}

// Sets "alert" in a stored part's JSON, where an older part left the flag to the clear column.
void MarkAlert(std::string& json) {
    // This copy and the one below hold readable text, so each is wiped after use.
    QByteArray bytes = QByteArray::fromStdString(json);
    QJsonObject o = QJsonDocument::fromJson(bytes).object();
    cipher::WipeBytes(bytes.data(), static_cast<std::size_t>(bytes.size()));
    if (o.isEmpty()) {
        return;  // not JSON: left for the reader to report
    }
    // The object is written out again as a whole, and an existing flag is overwritten: {"score":3}
    // becomes {"alert":true,"score":3}.
    o.insert(QStringLiteral("alert"), true);
    QByteArray marked = QJsonDocument(o).toJson(QJsonDocument::Compact);
    // Wiped before the assignment, which may release the old buffer with the text still in it.
    cipher::WipeBytes(json.data(), json.size());
    json.assign(marked.constData(), static_cast<std::size_t>(marked.size()));
    cipher::WipeBytes(marked.data(), static_cast<std::size_t>(marked.size()));
}

QByteArray Blob(const std::vector<unsigned char>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

}  // namespace

int ResealAll(QSqlDatabase& db, const QString& label, const ReadingKey& from, const PublicKey& to) {
    BatchSealer batch(to);
    QSqlQuery page(db);
    page.setForwardOnly(true);
    // The left join keeps sittings that have no payload row; their payload comes back as null.
    // Paging goes by the last id seen, which the updates do not change: 1200 sittings come as 500,
    // 500 and 200, and an empty page then ends the loop.
    page.prepare(
        QStringLiteral("SELECT s.id, s.payload_format, s.summary, p.payload, s.has_alert "
                       "FROM sittings AS s "
                       "LEFT JOIN sitting_payloads AS p ON p.id = s.id WHERE s.id > ? "
                       "ORDER BY s.id LIMIT ?"));
    QSqlQuery summary(db);
    // One format column covers both the summary and the payload, so the two must be resealed
    // together. The clear flag is reset because MarkAlert has put it inside the sealed text by
    // then.
    summary.prepare(
        QStringLiteral("UPDATE sittings SET payload_format = ?, summary = ?, has_alert = 0 "
                       "WHERE id = ?"));
    QSqlQuery payload(db);
    payload.prepare(QStringLiteral("UPDATE sitting_payloads SET payload = ? WHERE id = ?"));
    struct Row {
        QString id;
        QString format;
        QByteArray summary;
        QVariant payload;
        bool alert = false;
    };
    int left = 0;
    QString after = QStringLiteral("");
    for (;;) {
        page.addBindValue(after);
        page.addBindValue(kPage);
        Run(page, label);
        std::vector<Row> rows;
        while (page.next()) {
            rows.push_back({page.value(0).toString(), page.value(1).toString(),
                            page.value(2).toByteArray(), page.value(3),
                            page.value(4).toInt() != 0});
        }
        // next() also returns false on an error. Without this test a failed read would pass for
        // the end of the table, and the remaining sittings would silently keep the old key.
        if (page.lastError().isValid()) {
            throw RecordsError(label.toStdString() + ": " + page.lastError().text().toStdString());
        }
        // Ends the read before its table is updated, and frees the query for the next page.
        page.finish();
        if (rows.empty()) {
            return left;
        }
        // Moves past every row of this page, including those that will not open, so a sitting that
        // is left cannot come round again.
        after = rows.back().id;
        for (const Row& row : rows) {
            std::string summaryText;
            std::string payloadText;
            // Both parts are opened before either is written, so a sitting is resealed whole or
            // not touched at all.
            try {
                summaryText = OpenPart(from, row.format, row.summary, SummaryContext(row.id));
                if (!row.payload.isNull()) {
                    payloadText = OpenPart(from, row.format, row.payload.toByteArray(),
                                           PayloadContext(row.id));
                }
            } catch (const SealError&) {
                // The summary may already be open when the payload fails.
                cipher::WipeBytes(summaryText.data(), summaryText.size());
                ++left;
                continue;
            }
            if (row.alert) {
                // The clear flag goes; the sealed parts say it from now on.
                MarkAlert(summaryText);
                if (!row.payload.isNull()) {
                    MarkAlert(payloadText);
                }
            }
            // Called once per sitting, before its parts are sealed.
            batch.NextSitting();
            summary.addBindValue(SealedFormat());
            summary.addBindValue(
                Blob(batch.Seal(summaryText, SummaryContext(row.id), kSummaryBucket)));
            summary.addBindValue(row.id);
            Run(summary, label);
            // Without a payload row there is nothing to update, and none is created.
            if (!row.payload.isNull()) {
                payload.addBindValue(
                    Blob(batch.Seal(payloadText, PayloadContext(row.id), kPayloadBucket)));
                payload.addBindValue(row.id);
                Run(payload, label);
            }
            cipher::WipeBytes(summaryText.data(), summaryText.size());
            cipher::WipeBytes(payloadText.data(), payloadText.size());
        }
    }
}

bool ClearLog(QSqlDatabase& db, int attempts) {
    // The first try is not counted in attempts: 3 allows four checkpoints with 100 ms before each
    // of the last three, and 0 makes a single try. A database that keeps no write-ahead log
    // reports 0 as well and succeeds at once.
    for (int attempt = 0; attempt <= attempts; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        QSqlQuery checkpoint(db);
        // The first column is 1 when a reader kept the checkpoint from finishing.
        if (checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) &&
            checkpoint.next() && checkpoint.value(0).toInt() == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace lucen::records::rotation
