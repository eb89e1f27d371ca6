#pragma once

#include <lucen/records/records_database.h>

#include <QString>
#include <QStringList>

class QSqlDatabase;

namespace lucen::records::rotation {

// Opens every sitting of a records.db with `from` (plain ones need no key) and seals it again to
// `to` in fresh batches, inside the caller's transaction, a page at a time so that a large file
// is never all in memory. A sitting that does not open with `from` is left as it is: it was
// unreadable before and stays so. Returns how many were left. Throws RecordsError.
int ResealAll(QSqlDatabase& db, const QString& label, const ReadingKey& from, const PublicKey& to);

// As ResealAll, for the alerts' status changes (alert_worklist.cpp).
int ResealStatusChanges(QSqlDatabase& db, const QString& label, const ReadingKey& from,
                        const PublicKey& to);

// Removes the status changes of these sittings (which are being deleted) inside the caller's
// transaction; changes that do not open with `key` stay. Returns how many went.
int ForgetStatusChanges(QSqlDatabase& db, const QString& label, const ReadingKey& key,
                        const QStringList& sittingIds);

// Copies the log back into the file and empties it, so that the bytes it replaced (an old key,
// plain sittings) are gone from the -wal too. A reader holding the log keeps the copy from
// finishing; it is tried again `attempts` times. False when it still did not finish.
bool ClearLog(QSqlDatabase& db, int attempts);

}  // namespace lucen::records::rotation
