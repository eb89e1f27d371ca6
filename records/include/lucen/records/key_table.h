#pragma once

#include <lucen/records/seal.h>

class QSqlDatabase;

namespace lucen::records {

// The wrapped key in its own table of a records database (`record_key`, one row): records.db
// makes it here; the server's has the same columns, made by server-setup. Load returns false
// when the database has no key yet. Save replaces the row inside the caller's transaction. The
// statements are ones both SQLite and PostgreSQL read. Throws SealError.
void CreateKeyTable(QSqlDatabase& database);
bool LoadWrappedKey(QSqlDatabase& database, WrappedKey& wrapped);
void SaveWrappedKey(QSqlDatabase& database, const WrappedKey& wrapped);

}  // namespace lucen::records
