#pragma once

#include <QString>
#include <QStringList>
#include <string>

class QSqlDatabase;

namespace lucen::records {

// How long a statement on records.db waits for another program's lock before it fails: two
// programs finishing a test at once wait for each other's commit (an fsync or two) instead of
// losing a sitting.
inline constexpr int kRecordsBusyMilliseconds = 5000;

// The connect options of every records.db connection.
QString RecordsConnectOptions(bool readOnly);

// The version of the records file's layout, in SQLite's user_version: a file of a higher one
// was written by a newer program, which may store what this one cannot keep consistent.
inline constexpr int kRecordsFormatVersion = 1;

// Readies an open connection to a records.db: WAL with synchronous=FULL and secure_delete, and
// the tables of `schema` and the key table made where they are missing, all in one transaction
// that takes the write lock first. Of two programs making the file at once, the second waits
// and then finds it made; what SQLite refuses at once while the other is busy (turning a new
// file to WAL, say) is tried again for a few seconds.
//
// A file that is no records file (no SQLite database, or another program's) throws
// RecordsFileError, as does a malformed one and, when writing, one of a newer format. check:
// run SQLite's quick integrity check too (after an unclean stop); a failure throws when
// writing and is returned when reading, so what can be read is still listed. Other failures
// throw RecordsError naming `file`.
std::string SetUpRecordsFile(QSqlDatabase& db, const std::string& file, const QStringList& schema,
                             bool writing, bool check);

}  // namespace lucen::records
