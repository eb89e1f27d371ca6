#include "records_file.h"

#include <lucen/records/error.h>
#include <lucen/records/seal.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <chrono>
#include <thread>

namespace lucen::records {

QString RecordsConnectOptions(bool readOnly) {
    const QString timeout = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kRecordsBusyMilliseconds);
    return readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;") + timeout : timeout;
}

QSqlError BeginWriting(QSqlDatabase& db) {
    if (db.driverName() != QStringLiteral("QSQLITE")) {
        return db.transaction() ? QSqlError() : db.lastError();
    }
    // The driver's commit and rollback are plain COMMIT and ROLLBACK, so they end this one.
    QSqlQuery begin(db);
    return begin.exec(QStringLiteral("BEGIN IMMEDIATE")) ? QSqlError() : begin.lastError();
}

namespace {

// SQLite's primary result codes, which the driver gives as the native error code.
constexpr int kBusy = 5;
constexpr int kLocked = 6;

int PrimaryCode(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : -1;
}

// A failure of one step of the set-up, with whether waiting may cure it.
struct SetUpFailure {
    std::string message;
    bool busy = false;
};

SetUpFailure Failed(const std::string& message, const QSqlError& error) {
    const int code = PrimaryCode(error);
    return {message + error.text().toStdString(), code == kBusy || code == kLocked};
}

void Attempt(QSqlDatabase& db, const std::string& file, const std::vector<const char*>& schema) {
    QSqlQuery query(db);
    // secure_delete: a deleted sitting, or a plain one replaced by its sealed form, leaves no
    // readable bytes behind in free pages.
    for (const char* pragma :
         {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL", "PRAGMA secure_delete = ON"}) {
        if (!query.exec(QString::fromLatin1(pragma))) {
            throw Failed(file + ": ", query.lastError());
        }
    }
    if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN "
                                   "('sittings', 'record_key')")) ||
        !query.next()) {
        throw Failed(file + ": is not a records database: ", query.lastError());
    }
    if (query.value(0).toInt() == 2) {
        return;
    }
    query.finish();
    if (const QSqlError error = BeginWriting(db); error.isValid()) {
        throw Failed(file + ": cannot be set up: ", error);
    }
    try {
        for (const char* statement : schema) {
            if (!query.exec(QString::fromLatin1(statement))) {
                throw Failed(file + ": cannot be set up: ", query.lastError());
            }
        }
        // Files from before sealing lack it; made here so reading never has to ask.
        try {
            CreateKeyTable(db);
        } catch (const SealError& e) {
            throw SetUpFailure{file + ": " + e.what(),
                               std::string(e.what()).find("locked") != std::string::npos};
        }
        if (!db.commit()) {
            throw Failed(file + ": cannot be set up: ", db.lastError());
        }
    } catch (...) {
        db.rollback();
        throw;
    }
}

}  // namespace

void SetUpRecordsFile(QSqlDatabase& db, const std::string& file,
                      const std::vector<const char*>& schema) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * kRecordsBusyMilliseconds);
    for (int attempt = 1;; ++attempt) {
        try {
            Attempt(db, file, schema);
            return;
        } catch (const SetUpFailure& failure) {
            if (!failure.busy || std::chrono::steady_clock::now() > deadline) {
                throw RecordsError(failure.message);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, 2 * attempt)));
    }
}

}  // namespace lucen::records
