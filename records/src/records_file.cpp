#include "records_file.h"

#include <lucen/records/error.h>
#include <lucen/records/key_table.h>
#include <lucen/records/seal.h>
#include <lucen/store/transaction.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <chrono>
#include <optional>
#include <thread>

namespace lucen::records {

QString RecordsConnectOptions(bool readOnly) {
    const QString timeout = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kRecordsBusyMilliseconds);
    // The driver splits options at semicolons, so the read-only form is
    // QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000.
    return readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;") + timeout : timeout;
}

namespace {

// SQLite's primary result codes, which the driver gives as the native error code.
constexpr int kBusy = 5;
constexpr int kLocked = 6;
constexpr int kCorrupt = 11;
constexpr int kNotADatabase = 26;

// Extended result codes keep the primary one in their low byte: 261 & 0xff is 5, so it counts as
// kBusy. A code that is not a number gives -1, which matches none of the constants.
int PrimaryCode(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : -1;
}

// A failure of one step of the set-up: what the file is when that is known, and whether
// waiting may cure it.
struct SetUpFailure {
    // Used for the RecordsError when kind is empty.
    std::string message;
    // Looked at only when kind is empty; a file of a known wrong kind is not tried again.
    bool busy = false;
    std::optional<RecordsFileError::Kind> kind;
    // Goes with kind into the RecordsFileError.
    std::string detail;
};

// Busy and kind are never both set here, because they are chosen from the same single code.
SetUpFailure Failed(const std::string& message, const QSqlError& error) {
    const int code = PrimaryCode(error);
    SetUpFailure failure{message + error.text().toStdString(), code == kBusy || code == kLocked,
                         std::nullopt, error.text().toStdString()};
    if (code == kNotADatabase) {
        failure.kind = RecordsFileError::Kind::NotRecords;
    } else if (code == kCorrupt) {
        failure.kind = RecordsFileError::Kind::Damaged;
    }
    return failure;
}

// The message stays empty, since SetUpRecordsFile reads only kind and detail once kind is set.
SetUpFailure Is(RecordsFileError::Kind kind, std::string detail) {
    return {{}, false, kind, std::move(detail)};
}

// Returns the integrity check's complaint when reading a damaged file, otherwise an empty string.
std::string Attempt(QSqlDatabase& db, const std::string& file, const QStringList& schema,
                    bool writing, bool check) {
    QSqlQuery query(db);
    QStringList tables;
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                   "name NOT LIKE 'sqlite%'"))) {
        throw Failed(file + ": cannot be read: ", query.lastError());
    }
    while (query.next()) {
        tables << query.value(0).toString();
    }
    // next() returns false at the end of the rows and on an error alike, so a list cut short would
    // pass for a complete one without this test.
    if (!query.lastError().text().trimmed().isEmpty()) {
        throw Failed(file + ": cannot be read: ", query.lastError());
    }
    // A database with no tables at all counts as a new file and is set up below.
    const bool hasSittings = tables.contains(QStringLiteral("sittings"));
    if (!hasSittings && !tables.isEmpty()) {
        // Another program's database (a date.db renamed, say): never fill it with sittings.
        throw Is(RecordsFileError::Kind::NotRecords,
                 "it holds the tables " + tables.join(QStringLiteral(", ")).toStdString());
    }
    // Only now, so that nothing is written into a file that is not one.
    // secure_delete: a deleted sitting, or a plain one replaced by its sealed form, leaves no
    // readable bytes behind in free pages.
    for (const char* pragma :
         {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL", "PRAGMA secure_delete = ON"}) {
        // WAL mode is kept in the file, but synchronous and secure_delete belong to the
        // connection, so they must be set on every open.
        if (!query.exec(QString::fromLatin1(pragma))) {
            throw Failed(file + ": ", query.lastError());
        }
    }
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        throw Failed(file + ": cannot be read: ", query.lastError());
    }
    const int version = query.value(0).toInt();
    const bool newer = version > kRecordsFormatVersion;
    // With a format version of 1, a file marked 2 is refused for writing but can still be read.
    if (newer && writing) {
        throw Is(RecordsFileError::Kind::Newer, "format " + std::to_string(version) +
                                                    ", this version writes " +
                                                    std::to_string(kRecordsFormatVersion));
    }
    std::string damage;
    if (check) {
        // Only the first row is read: it is ok for a sound file and the first problem found
        // otherwise.
        if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next()) {
            throw Failed(file + ": cannot be read: ", query.lastError());
        }
        const QString verdict = query.value(0).toString();
        if (verdict != QStringLiteral("ok")) {
            damage = "SQLite's integrity check: " + verdict.toStdString();
            if (writing) {
                throw Is(RecordsFileError::Kind::Damaged, damage);
            }
        }
    }
    query.finish();
    // A newer file is left as it is, and a complete one needs nothing, so neither takes the write
    // lock.
    if (newer || (hasSittings && tables.contains(QStringLiteral("record_key")))) {
        return damage;
    }
    store::Transaction tx(db, store::Transaction::Mode::Immediate);
    if (!tx.Begun()) {
        throw Failed(file + ": cannot be set up: ", tx.LastError());
    }
    // These also run on a file that has sittings but no record_key, or whose tables another
    // program made after the list was read, so each statement must accept a table that exists.
    for (const QString& statement : schema) {
        if (!query.exec(statement)) {
            throw Failed(file + ": cannot be set up: ", query.lastError());
        }
    }
    // Files from before sealing lack it; made here so reading never has to ask.
    try {
        CreateKeyTable(db);
    } catch (const SealError& e) {
        // SealError is examined by its text alone: a message containing locked counts as busy and
        // leads to another attempt.
        throw SetUpFailure{file + ": " + e.what(),
                           std::string(e.what()).find("locked") != std::string::npos,
                           std::nullopt,
                           {}};
    }
    if (!hasSittings &&
        !query.exec(QStringLiteral("PRAGMA user_version = %1").arg(kRecordsFormatVersion))) {
        throw Failed(file + ": cannot be set up: ", query.lastError());
    }
    if (!tx.Commit()) {
        throw Failed(file + ": cannot be set up: ", tx.LastError());
    }
    return damage;
}

}  // namespace

std::string SetUpRecordsFile(QSqlDatabase& db, const std::string& file, const QStringList& schema,
                             bool writing, bool check) {
    // Twice the busy timeout, 10 seconds. It is compared only after a failure, so a running
    // attempt is not cut short.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * kRecordsBusyMilliseconds);
    for (int attempt = 1;; ++attempt) {
        try {
            return Attempt(db, file, schema, writing, check);
        } catch (const SetUpFailure& failure) {
            if (failure.kind) {
                throw RecordsFileError(*failure.kind, file, failure.detail);
            }
            if (!failure.busy || std::chrono::steady_clock::now() > deadline) {
                throw RecordsError(failure.message);
            }
        }
        // Waits 2 ms, then 4, and so on up to 50 ms from the 25th attempt.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, 2 * attempt)));
    }
}

}  // namespace lucen::records
