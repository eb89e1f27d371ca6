/*
 * Reads and writes the one row that holds the records' public key and the wrapped secret key.
 * SaveWrappedKey replaces the row whatever it held, while SaveKeyWrapping changes only the
 * wrapping and insists that the public key is still the same. Values are bound and read by
 * position, so each column list must stay in step with the calls that follow it. Failures come out
 * as SealError.
 */
#include <lucen/records/key_table.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace lucen::records {

namespace {

// Copies the bytes, so the bound value does not depend on the caller's buffer.
QByteArray Blob(const unsigned char* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// A NULL column becomes an empty vector, so absent and empty look the same to the caller.
std::vector<unsigned char> Bytes(const QVariant& value) {
    const QByteArray blob = value.toByteArray();
    return std::vector<unsigned char>(blob.begin(), blob.end());
}

// The text of what completes the sentence: "read" gives "Cannot read the records key", and "create
// the table of" fits in the same way.
void Exec(QSqlQuery& query, const char* what) {
    if (!query.exec()) {
        throw SealError(std::string("Cannot ") + what +
                        " the records key: " + query.lastError().text().toStdString());
    }
}

}  // namespace

void CreateKeyTable(QSqlDatabase& database) {
    QSqlQuery query(database);
    // The check on id allows no second row. Salt, cost limits, algorithm and nonce may be NULL,
    // but the public key, the protected flag and the wrapped key may not.
    query.prepare(
        QStringLiteral("CREATE TABLE IF NOT EXISTS record_key (id INTEGER PRIMARY KEY CHECK (id = "
                       "1), public_key BLOB NOT NULL, "
                       "protected INTEGER NOT NULL, salt BLOB, ops_limit INTEGER, mem_limit "
                       "INTEGER, algorithm INTEGER, "
                       "nonce BLOB, wrapped BLOB NOT NULL)"));
    Exec(query, "create the table of");
}

// False means only that the row is missing, and wrapped is then unchanged. A missing table is a
// failed query and throws instead.
bool LoadWrappedKey(QSqlDatabase& database, WrappedKey& wrapped, const QString& table) {
    QSqlQuery query(database);
    query.setForwardOnly(true);
    // A placeholder cannot stand for a table name, so the name is put into the SQL text and must
    // be a valid identifier.
    query.prepare(
        QStringLiteral("SELECT public_key, protected, salt, ops_limit, mem_limit, algorithm, "
                       "nonce, wrapped FROM %1 WHERE id = 1")
            .arg(table));
    Exec(query, "read");
    if (!query.next()) {
        return false;
    }
    const std::vector<unsigned char> publicKey = Bytes(query.value(0));
    // Tested before anything is stored in wrapped, and because the copy goes into a fixed-size
    // array. The other blobs are taken at whatever length they have.
    if (publicKey.size() != kPublicKeySize) {
        throw SealError("The records key is damaged (its public key has the wrong size).");
    }
    std::copy(publicKey.begin(), publicKey.end(), wrapped.publicKey.begin());
    wrapped.passwordProtected = query.value(1).toLongLong() != 0;
    wrapped.salt = Bytes(query.value(2));
    // Numbers that are NULL in the row read as 0.
    wrapped.cost.opsLimit = query.value(3).toULongLong();
    wrapped.cost.memLimit = static_cast<std::size_t>(query.value(4).toULongLong());
    wrapped.cost.algorithm = query.value(5).toInt();
    wrapped.nonce = Bytes(query.value(6));
    wrapped.box = Bytes(query.value(7));
    return true;
}

void SaveWrappedKey(QSqlDatabase& database, const WrappedKey& wrapped, const QString& table) {
    QSqlQuery query(database);
    query.prepare(
        // The upsert both SQLite and PostgreSQL read, for a local file and for the server.
        QStringLiteral("INSERT INTO %1 (id, public_key, protected, salt, ops_limit, "
                       "mem_limit, algorithm, nonce, wrapped) VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?) "
                       "ON CONFLICT (id) DO UPDATE SET public_key = excluded.public_key, "
                       "protected = excluded.protected, salt = excluded.salt, "
                       "ops_limit = excluded.ops_limit, mem_limit = excluded.mem_limit, "
                       "algorithm = excluded.algorithm, nonce = excluded.nonce, "
                       "wrapped = excluded.wrapped")
            .arg(table));
    // The id is written as 1 in the SQL, so the first placeholder is the public key.
    query.addBindValue(Blob(wrapped.publicKey.data(), wrapped.publicKey.size()));
    query.addBindValue(wrapped.passwordProtected ? 1 : 0);
    query.addBindValue(Blob(wrapped.salt.data(), wrapped.salt.size()));
    // SQL integers are signed, so the unsigned limits are cast here and read back as unsigned;
    // values up to 2^63 - 1 are stored unchanged.
    query.addBindValue(static_cast<qlonglong>(wrapped.cost.opsLimit));
    query.addBindValue(static_cast<qlonglong>(wrapped.cost.memLimit));
    query.addBindValue(wrapped.cost.algorithm);
    query.addBindValue(Blob(wrapped.nonce.data(), wrapped.nonce.size()));
    query.addBindValue(Blob(wrapped.box.data(), wrapped.box.size()));
    Exec(query, "store");
}

// For wrapping the same secret key anew. The public key in the WHERE clause makes this a
// compare-and-set: if another writer has put in a different key since this one was loaded, the old
// secret is not written over it.
void SaveKeyWrapping(QSqlDatabase& database, const WrappedKey& wrapped, const QString& table) {
    QSqlQuery query(database);
    query.prepare(
        QStringLiteral("UPDATE %1 SET protected = ?, salt = ?, ops_limit = ?, mem_limit = ?, "
                       "algorithm = ?, nonce = ?, wrapped = ? WHERE id = 1 AND public_key = ?")
            .arg(table));
    query.addBindValue(wrapped.passwordProtected ? 1 : 0);
    query.addBindValue(Blob(wrapped.salt.data(), wrapped.salt.size()));
    query.addBindValue(static_cast<qlonglong>(wrapped.cost.opsLimit));
    query.addBindValue(static_cast<qlonglong>(wrapped.cost.memLimit));
    query.addBindValue(wrapped.cost.algorithm);
    query.addBindValue(Blob(wrapped.nonce.data(), wrapped.nonce.size()));
    query.addBindValue(Blob(wrapped.box.data(), wrapped.box.size()));
    // Bound last, because its placeholder stands in the WHERE clause after all the new values.
    query.addBindValue(Blob(wrapped.publicKey.data(), wrapped.publicKey.size()));
    Exec(query, "store");
    // The id is unique, so the count is 1 or 0. Zero means that the row is gone or has another
    // public key. A row that matches counts even when the new values equal the old ones.
    if (query.numRowsAffected() != 1) {
        throw SealError("The records key changed meanwhile; open the records again.");
    }
}

}  // namespace lucen::records
