#pragma once

#include <lucen/records/seal.h>

#include <QString>

class QSqlDatabase;

namespace lucen::records {

// The wrapped key in its own table of a records database (`record_key`, one row): records.db
// makes it here; the server's has the same columns, made by server-setup. Load returns false
// when the database has no key yet. Save replaces the row inside the caller's transaction. The
// statements are ones both SQLite and PostgreSQL read. Throws SealError. table: the table's name
// as the statements write it (the server's names its schema).
void CreateKeyTable(QSqlDatabase& database);
bool LoadWrappedKey(QSqlDatabase& database, WrappedKey& wrapped,
                    const QString& table = QStringLiteral("record_key"));
void SaveWrappedKey(QSqlDatabase& database, const WrappedKey& wrapped,
                    const QString& table = QStringLiteral("record_key"));
// A new wrapping of the key pair already stored (a new password): every column but the public
// key, which the server lets only its owner change. Throws SealError when the stored row has
// another public key.
void SaveKeyWrapping(QSqlDatabase& database, const WrappedKey& wrapped,
                     const QString& table = QStringLiteral("record_key"));

}  // namespace lucen::records
