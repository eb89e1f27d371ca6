#pragma once

#include <lucen/records/records_database.h>

#include <QString>

class QSqlDatabase;

namespace lucen::records::rotation {

// As ResealAll, for the rosters and plans kept beside the sittings: each is opened with `from`
// and sealed again to `to` inside the caller's transaction. One that does not open is left as
// it is. Returns how many were left. Throws RecordsError.
int ResealKept(QSqlDatabase& db, const QString& label, const ReadingKey& from, const PublicKey& to);

}  // namespace lucen::records::rotation
