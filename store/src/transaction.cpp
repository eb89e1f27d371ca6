#include <lucen/store/transaction.h>

#include <utility>

namespace lucen::store {

Transaction::Transaction(QSqlDatabase db) : m_db(std::move(db)) {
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
