/*
 * Computes a SHA-256 fingerprint of what a content database stores for one scale, so that two
 * states of the content can be compared. ScaleFingerprint opens its own read-only connection and
 * feeds one hash with the catalogue rows, the result rows and then the optional tables. The digest
 * depends on the order of these steps and on the exact bytes AddRows and AddBytes produce, so a
 * change to either alters the fingerprints of unchanged content.
 */
#include <lucen/content/error.h>
#include <lucen/content/fingerprint.h>
#include <lucen/store/schema.h>

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace lucen::content {

namespace schema = store::schema;

namespace {

// Length-prefixed, so that no two different row sets hash the same bytes.
void AddBytes(QCryptographicHash& hash, const QByteArray& bytes) {
    // The length is written low byte first by shifting, so the prefix does not depend on the
    // machine's byte order: 259 gives 03 01 and six zero bytes.
    const quint64 size = static_cast<quint64>(bytes.size());
    char prefix[8];
    for (int i = 0; i < 8; ++i) {
        prefix[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    }
    hash.addData(QByteArrayView(prefix, 8));
    hash.addData(bytes);
}

// Hashes the table name even when the query has no rows. Column names are compared and hashed
// without regard to case, and a skipped column leaves neither name nor value in the hash; an empty
// skipped name leaves out no named column.
void AddRows(QCryptographicHash& hash, QSqlQuery& query, const QString& table,
             const QString& skipped) {
    AddBytes(hash, table.toUtf8());
    while (query.next()) {
        const QSqlRecord record = query.record();
        AddBytes(hash, QByteArrayLiteral("row"));
        for (int i = 0; i < record.count(); ++i) {
            if (record.fieldName(i).compare(skipped, Qt::CaseInsensitive) == 0) {
                continue;
            }
            const QVariant value = record.value(i);
            AddBytes(hash, record.fieldName(i).toLower().toUtf8());
            // The leading zero byte and the length of five keep a null apart from an empty string
            // and from the text null.
            AddBytes(hash,
                     value.isNull() ? QByteArrayLiteral("\0null") : value.toString().toUtf8());
        }
    }
}

// A scale's rows of an optional table (factors, rules), where it has any: a scale without them
// keeps the fingerprint it had.
void AddOptionalRows(QCryptographicHash& hash, const QSqlDatabase& db, const QString& table,
                     qint64 scaleId) {
    QSqlQuery count(db);
    count.prepare(QStringLiteral("SELECT count(*) FROM \"%1\" WHERE \"%2\" = ?")
                      .arg(table, schema::kFactorScaleId));
    count.addBindValue(QVariant::fromValue(scaleId));
    // No such table: no such rows.
    if (!count.exec() || !count.next() || count.value(0).toLongLong() == 0) {
        return;
    }
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    rows.prepare(QStringLiteral("SELECT * FROM \"%1\" WHERE \"%2\" = ? ORDER BY rowid")
                     .arg(table, schema::kFactorScaleId));
    rows.addBindValue(QVariant::fromValue(scaleId));
    if (rows.exec()) {
        AddRows(hash, rows, table, QString());
    }
}

}  // namespace

QString ScaleFingerprint(const QString& contentDatabasePath, qint64 scaleId) {
    // Qt keeps connections in a registry by name; a fresh UUID keeps this one from replacing
    // another that is open.
    const QString connection = QUuid::createUuid().toString();
    QString error;
    QByteArray digest;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(contentDatabasePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=1000"));
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QCryptographicHash hash(QCryptographicHash::Sha256);
            QSqlQuery items(db);
            items.setForwardOnly(true);
            // Takes the scale's own row and the rows that name it as parent, in id order, so the
            // digest does not depend on the order SQLite happens to return them.
            items.prepare(QStringLiteral("SELECT * FROM \"%1\" WHERE \"%2\" = ? OR \"%3\" = ? "
                                         "ORDER BY \"%2\"")
                              .arg(schema::kCatalogueTable, schema::kId, schema::kParent));
            items.addBindValue(QVariant::fromValue(scaleId));
            items.addBindValue(QVariant::fromValue(scaleId));
            QSqlQuery bands(db);
            bands.setForwardOnly(true);
            bands.prepare(QStringLiteral("SELECT * FROM \"%1\" WHERE \"%2\" = ? ORDER BY rowid")
                              .arg(schema::kResultTable, schema::kScaleId));
            bands.addBindValue(QVariant::fromValue(scaleId));
            if (!items.exec()) {
                error = items.lastError().text();
            } else {
                // The score column is left out, so changing it alone does not change the
                // fingerprint.
                AddRows(hash, items, schema::kCatalogueTable, schema::kScore);
                if (!bands.exec()) {
                    error = bands.lastError().text();
                } else {
                    AddRows(hash, bands, schema::kResultTable, QString());
                    AddOptionalRows(hash, db, schema::kFactorTable, scaleId);
                    AddOptionalRows(hash, db, schema::kRuleTable, scaleId);
                    AddOptionalRows(hash, db, schema::kNormTable, scaleId);
                    digest = hash.result().toHex();
                }
            }
        }
        db.close();
    }
    // Must stay outside the block above: the connection may be removed only after the database
    // handle and its queries are destroyed. For the same reason errors are collected in a string
    // and thrown afterwards.
    QSqlDatabase::removeDatabase(connection);
    if (!error.isEmpty()) {
        throw ContentError(contentDatabasePath.toStdString() +
                           ": the scale's content cannot be read: " + error.toStdString());
    }
    return QStringLiteral("sha256:") + QString::fromLatin1(digest);
}

}  // namespace lucen::content
