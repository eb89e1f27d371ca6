#include "seat_spool.h"

#include <lucen/records/error.h>
#include <lucen/records/owner_only.h>
#include <lucen/records/sitting_row.h>
#include <lucen/store/transaction.h>

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace lucen::seat {

namespace {

using records::PublicKey;
using records::RecordsError;
using records::SealedSitting;
using records::WithPayload;

// The spool's table: its order of arrival, the key each row was sealed to, and the sitting's own
// columns as records/ defines them.
QString Schema() {
    QString columns = records::SqliteColumnsDefinition(WithPayload::Yes, " NOT NULL UNIQUE");
    const qsizetype afterId = columns.indexOf(u',');
    columns.insert(afterId, QStringLiteral(", sealed_to BLOB NOT NULL"));
    return QStringLiteral(
               "CREATE TABLE IF NOT EXISTS spool (seq INTEGER PRIMARY KEY AUTOINCREMENT, %1)")
        .arg(columns);
}

QByteArray KeyBytes(const PublicKey& key) {
    return QByteArray(reinterpret_cast<const char*>(key.data()),
                      static_cast<qsizetype>(key.size()));
}

}  // namespace

SeatSpool::SeatSpool(QString fileName)
    : m_fileName(std::move(fileName)),
      m_connection(QStringLiteral("lucen.spool.") + QUuid::createUuid().toString()) {}

SeatSpool::~SeatSpool() {
    Close();
}

void SeatSpool::Close() {
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

void SeatSpool::Open() {
    if (QSqlDatabase::contains(m_connection)) {
        return;
    }
    const std::string file = m_fileName.toStdString();
    records::CreateOwnerOnly(m_fileName, "The seat's spool " + file);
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
    for (const QString& statement :
         {QStringLiteral("PRAGMA journal_mode = WAL"), QStringLiteral("PRAGMA synchronous = FULL"),
          QStringLiteral("PRAGMA secure_delete = ON"), Schema()}) {
        if (!query.exec(statement)) {
            const std::string why = query.lastError().text().toStdString();
            query.finish();
            Close();
            throw RecordsError("The seat's spool " + file + " cannot be opened: " + why);
        }
    }
}

void SeatSpool::Add(const PublicKey& sealedTo, const SealedSitting& s) {
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    QVariantList values = records::SittingValues(s, WithPayload::Yes);
    values.insert(1, KeyBytes(sealedTo));
    query.prepare(
        QStringLiteral("INSERT INTO spool (id, sealed_to, %1) VALUES (%2) "
                       "ON CONFLICT (id) DO NOTHING")
            .arg(records::SittingColumnNames(WithPayload::Yes).section(u',', 1).trimmed(),
                 QStringList(values.size(), QStringLiteral("?")).join(QLatin1String(", "))));
    for (const QVariant& value : values) {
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
    query.prepare(QStringLiteral("SELECT %1 FROM spool WHERE sealed_to = ? ORDER BY seq LIMIT ?")
                      .arg(records::SittingColumnNames(WithPayload::Yes)));
    query.addBindValue(KeyBytes(sealedTo));
    query.addBindValue(limit);
    if (!query.exec()) {
        throw RecordsError("The seat's spool " + m_fileName.toStdString() +
                           " cannot be read: " + query.lastError().text().toStdString());
    }
    std::vector<SealedSitting> rows;
    while (query.next()) {
        rows.push_back(records::SittingFromQuery(query, WithPayload::Yes));
    }
    return rows;
}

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

void SeatSpool::Remove(const std::vector<SealedSitting>& delivered) {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const std::string what =
        "The seat's spool " + m_fileName.toStdString() + " cannot forget the delivered sittings: ";
    store::Transaction tx(db);
    if (!tx.Begun()) {
        throw RecordsError(what + tx.LastError().text().toStdString());
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM spool WHERE id = ?"));
    for (const SealedSitting& s : delivered) {
        query.addBindValue(s.id);
        if (!query.exec()) {
            const std::string why = query.lastError().text().toStdString();
            query.finish();
            tx.Rollback();
            throw RecordsError(what + why);
        }
    }
    if (!tx.Commit()) {
        throw RecordsError(what + tx.LastError().text().toStdString());
    }
}

}  // namespace lucen::seat
