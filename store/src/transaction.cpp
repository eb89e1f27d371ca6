/*
 * Ties a database transaction to an object's lifetime. The constructor begins it, and m_open then
 * decides whether Commit or Rollback has anything to do, so leaving scope uncommitted rolls back.
 */
#include <lucen/store/transaction.h>

#include <QSqlQuery>
#include <utility>

namespace lucen::store {

Transaction::Transaction(QSqlDatabase db, Mode mode) : m_db(std::move(db)) {
    if (mode == Mode::Immediate && m_db.driverName() == QStringLiteral("QSQLITE")) {
        // The driver's commit and rollback are plain COMMIT and ROLLBACK, so they end this one.
        QSqlQuery begin(m_db);
        m_open = begin.exec(QStringLiteral("BEGIN IMMEDIATE"));
        if (!m_open) {
            m_error = begin.lastError();
        }
        return;
    }
    m_open = m_db.transaction();
    if (!m_open) {
        m_error = m_db.lastError();
    }
}

Transaction::~Transaction() {
    Rollback();
}

bool Transaction::Commit() {
    if (!m_open) {
        return false;
    }
    // The commit's error is stored before the rollback, so LastError() still tells why the commit
    // failed.
    if (!m_db.commit()) {
        m_error = m_db.lastError();
        Rollback();
        return false;
    }
    m_open = false;
    return true;
}

void Transaction::Rollback() {
    if (m_open) {
        m_db.rollback();
        m_open = false;
    }
}

}  // namespace lucen::store
