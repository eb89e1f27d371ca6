#pragma once

#include <QSqlDatabase>
#include <QSqlError>

namespace lucen::store {

// One transaction on a Qt connection, for every module that writes: begun here and rolled back
// when it goes uncommitted (an early return, an exception), so that no path leaves one open.
// Errors are the caller's to word and throw: Begun() and Commit() say whether it worked,
// LastError() why not.
class Transaction {
public:
    enum class Mode {
        Deferred,  // the driver's own: SQLite takes the write lock at the first write
        // SQLite's BEGIN IMMEDIATE: the write lock is taken at once, waiting for another writer
        // as long as the connection's busy timeout, so a transaction that read first is never
        // refused its write because another program wrote meanwhile. Other drivers: Deferred.
        Immediate,
    };

    explicit Transaction(QSqlDatabase db, Mode mode = Mode::Deferred);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool Begun() const { return m_open; }
    // False when the commit failed; the transaction is then rolled back.
    bool Commit();
    // Rolls back now (no-op once committed or rolled back).
    void Rollback();
    const QSqlError& LastError() const { return m_error; }

private:
    QSqlDatabase m_db;
    QSqlError m_error;
    bool m_open = false;
};

}  // namespace lucen::store
