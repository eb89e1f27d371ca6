/*
 * Keeps sealed sittings in a SQLite table until the caller reports them delivered. Open comes
 * first, because the other methods look the connection up by name and find what Open registered;
 * after Close, Open may be called again. Add inserts a row, Pending reads the oldest rows for one
 * public key without marking them, and Remove deletes by id. A row that was read but not removed
 * therefore comes back with the next Pending.
 */
#include "seat_spool.h"

#include "owner_only.h"

#include <lucen/records/error.h>

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace lucen::records {

namespace {

// seq gives the delivery order: AUTOINCREMENT never hands out a number again, even after its row
// is deleted. The UNIQUE on id is what Add's ON CONFLICT (id) relies on. IF NOT EXISTS leaves an
// existing table as it is, so a column added here would not reach spool files made earlier.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS spool ("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " id TEXT NOT NULL UNIQUE,"
    " sealed_to BLOB NOT NULL,"
    " started_utc TEXT NOT NULL,"
    " finished_utc TEXT NOT NULL,"
    " seat TEXT NOT NULL,"
    " scale_id INTEGER NOT NULL,"
    " scale_name TEXT NOT NULL,"
    " has_alert INTEGER NOT NULL,"
    " fingerprint TEXT NOT NULL,"
    " payload_format TEXT NOT NULL,"
    " summary BLOB NOT NULL,"
    " payload BLOB NOT NULL)";

// Copies the key, so the bound value does not depend on the array's lifetime. As a QByteArray it
// is bound as a BLOB and compared byte by byte.
QByteArray KeyBytes(const PublicKey& key) {
    return QByteArray(reinterpret_cast<const char*>(key.data()),
                      static_cast<qsizetype>(key.size()));
}

}  // namespace

// Qt keeps connections in one registry by name, and adding a name again replaces the earlier
// connection. A fresh UUID per object lets several spools use the same file side by side.
SeatSpool::SeatSpool(QString fileName)
    : m_fileName(std::move(fileName)),
      m_connection(QStringLiteral("lucen.spool.") + QUuid::createUuid().toString()) {}

SeatSpool::~SeatSpool() {
    Close();
}

void SeatSpool::Close() {
    if (QSqlDatabase::contains(m_connection)) {
        // The false keeps database() from opening a closed connection just to close it. The
        // temporary handle is gone at the end of this statement, before the name is removed.
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

void SeatSpool::Open() {
    // A registered name means an open spool, since a failed Open closes again before it throws.
    // Repeated calls, as in the delivery loop, cost nothing.
    if (QSqlDatabase::contains(m_connection)) {
        return;
    }
    const std::string file = m_fileName.toStdString();
    // Must run before SQLite opens the file: SQLite would create a missing one with the process's
    // default permissions.
    CreateOwnerOnly(m_fileName, "The seat's spool " + file);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(m_fileName);
        // The window thread adding and the delivery thread removing wait for each other briefly.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open()) {
            const std::string why = db.lastError().text().toStdString();
            Close();
            throw RecordsError("The seat's spool " + file + " cannot be opened: " + why);
        }
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    // One statement per exec, as Qt's SQLite driver runs no more than one at a time. WAL mode
    // stays with the file, but synchronous and secure_delete hold for this connection and must be
    // set at every Open. secure_delete overwrites removed rows with zeros.
    for (const char* statement : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL",
                                  "PRAGMA secure_delete = ON", kSchema}) {
        if (!query.exec(QString::fromLatin1(statement))) {
            const std::string why = query.lastError().text().toStdString();
            query.finish();
            Close();
            throw RecordsError("The seat's spool " + file + " cannot be opened: " + why);
        }
    }
}

// No transaction is opened here, so the insert commits by itself before exec returns. For a known
// id the first row stays unchanged, and the caller is not told.
void SeatSpool::Add(const PublicKey& sealedTo, const SealedSitting& s) {
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral(
        "INSERT INTO spool (id, sealed_to, started_utc, finished_utc, seat, scale_id, "
        "scale_name, has_alert, fingerprint, payload_format, summary, payload) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO NOTHING"));
    // The order must match the column list above; seq is left to SQLite. The conflict clause
    // covers the id alone: a null QString is bound as NULL and still fails on a NOT NULL column.
    for (const QVariant& value :
         QVariantList{s.id, KeyBytes(sealedTo), s.startedUtc, s.finishedUtc, s.seat,
                      QVariant::fromValue(s.scaleId), s.scaleName, s.hasAlert ? 1 : 0,
                      s.fingerprint, s.format, s.summary, s.payload}) {
        query.addBindValue(value);
    }
    if (!query.exec()) {
        throw RecordsError("The sitting was not kept in the seat's spool " +
                           m_fileName.toStdString() + ": " +
                           query.lastError().text().toStdString());
    }
}

std::vector<SealedSitting> SeatSpool::Pending(const PublicKey& sealedTo, int limit) {
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT id, started_utc, finished_utc, seat, scale_id, scale_name, has_alert, "
        "fingerprint, payload_format, summary, payload FROM spool WHERE sealed_to = ? "
        "ORDER BY seq LIMIT ?"));
    query.addBindValue(KeyBytes(sealedTo));
    query.addBindValue(limit);
    if (!query.exec()) {
        throw RecordsError("The seat's spool " + m_fileName.toStdString() +
                           " cannot be read: " + query.lastError().text().toStdString());
    }
    std::vector<SealedSitting> rows;
    // The numbers follow the SELECT list, so both change together. sealed_to is not read back, as
    // each row's equals the argument.
    while (query.next()) {
        SealedSitting s;
        s.id = query.value(0).toString();
        s.startedUtc = query.value(1).toString();
        s.finishedUtc = query.value(2).toString();
        s.seat = query.value(3).toString();
        s.scaleId = query.value(4).toLongLong();
        s.scaleName = query.value(5).toString();
        s.hasAlert = query.value(6).toInt() != 0;
        s.fingerprint = query.value(7).toString();
        s.format = query.value(8).toString();
        s.summary = query.value(9).toByteArray();
        s.payload = query.value(10).toByteArray();
        rows.push_back(std::move(s));
    }
    return rows;
}

// An operator cannot be a bound parameter, so it goes into the text while the key is bound.
// sealed_to is NOT NULL, so "=" and "<>" together count every row once.
int SeatSpool::CountWhere(const char* comparison, const PublicKey& sealedTo) {
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("SELECT count(*) FROM spool WHERE sealed_to %1 ?")
                      .arg(QLatin1String(comparison)));
    query.addBindValue(KeyBytes(sealedTo));
    if (!query.exec() || !query.next()) {
        throw RecordsError("The seat's spool " + m_fileName.toStdString() +
                           " cannot be read: " + query.lastError().text().toStdString());
    }
    return query.value(0).toInt();
}

int SeatSpool::Count(const PublicKey& sealedTo) {
    return CountWhere("=", sealedTo);
}

int SeatSpool::CountOthers(const PublicKey& sealedTo) {
    return CountWhere("<>", sealedTo);
}

// All or nothing: after a failure every row is still there for the next Pending. An id that is
// already gone deletes nothing and is no error.
void SeatSpool::Remove(const std::vector<SealedSitting>& delivered) {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const std::string what =
        "The seat's spool " + m_fileName.toStdString() + " cannot forget the delivered sittings: ";
    if (!db.transaction()) {
        throw RecordsError(what + db.lastError().text().toStdString());
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM spool WHERE id = ?"));
    for (const SealedSitting& s : delivered) {
        query.addBindValue(s.id);
        if (!query.exec()) {
            const std::string why = query.lastError().text().toStdString();
            query.finish();
            db.rollback();
            throw RecordsError(what + why);
        }
    }
    if (!db.commit()) {
        const std::string why = db.lastError().text().toStdString();
        db.rollback();
        throw RecordsError(what + why);
    }
}

}  // namespace lucen::records
