#pragma once

#include <lucen/records/seal.h>
#include <lucen/records/sitting.h>

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <vector>

class QSqlQuery;

namespace lucen::records {

// A sitting as it is kept until it reaches the records: the list columns in the clear, the
// summary and the whole sitting sealed to the records' public key. Sealed once, where the sitting
// was taken; every later copy (records.db, a seat's spool, a delivery, a retry) moves these bytes
// as they are.
struct SealedSitting {
    QString id;
    QString startedUtc;  // StoredTime
    QString finishedUtc;
    QString seat;
    qint64 scaleId = 0;
    QString scaleName;
    bool hasAlert = false;
    QString fingerprint;
    QString format;  // SealedFormat(): "sealed-json-2"
    QByteArray summary;
    QByteArray payload;

    bool operator==(const SealedSitting&) const = default;
};

// Throws RecordsError when sealing fails. The batch is the writer's own (see BatchSealer); the
// overload with a public key makes a batch of one sitting.
SealedSitting SealSitting(BatchSealer& batch, const Sitting& sitting);
SealedSitting SealSitting(const PublicKey& publicKey, const Sitting& sitting);
// The format name sealed sittings carry now: both parts padded and encrypted under a batch key.
const QString& SealedFormat();
// The format of sittings sealed one by one to the public key, unpadded; still read.
const QString& SingleSealedFormat();
// What the sealed parts of a sitting are bound to, so that a part cannot be moved to another
// sitting or stand in for the other part.
std::string SummaryContext(const QString& id);
std::string PayloadContext(const QString& id);

// The columns of a sitting's row, in SealedSitting's order, defined once: records.db, a seat's
// spool and the server's sittings table are all made from this list. Every column is NOT NULL.
enum class ColumnKind { Text, Whole, Flag, Bytes };
struct SittingColumn {
    const char* name;
    ColumnKind kind;
};
const std::vector<SittingColumn>& SittingColumns();

enum class Dialect { Sqlite, Postgres };
enum class WithPayload { No, Yes };  // records.db keeps the whole sitting in a table of its own

// The column's type as `dialect` declares it, NOT NULL and any check included.
QString ColumnType(const SittingColumn& column, Dialect dialect);
// "id <type><key>, started_utc TEXT NOT NULL, ..." for a CREATE TABLE in SQLite; `key` is what
// the id column carries in place of NOT NULL (" PRIMARY KEY NOT NULL", " NOT NULL UNIQUE").
QString SqliteColumnsDefinition(WithPayload payload, const char* key);
// "id, started_utc, ...", each name after `prefix` (e.g. "s.").
QString SittingColumnNames(WithPayload payload, const QString& prefix = QString());
// The values to bind, in SittingColumnNames' order.
QVariantList SittingValues(const SealedSitting& sitting, WithPayload payload);
// A sealed sitting from a query whose columns from `first` on are SittingColumnNames(payload).
SealedSitting SittingFromQuery(const QSqlQuery& query, WithPayload payload, int first = 0);

}  // namespace lucen::records
