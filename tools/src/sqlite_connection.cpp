/*
 * Registers a QtSql connection under a name unique in the process, keeps the outcome of opening
 * it, and unregisters it on destruction.
 */
#include "sqlite_connection.h"

#include <atomic>

namespace lucen::tools {

SqliteConnection::SqliteConnection(const QString& path, const QString& options) {
    static std::atomic<int> counter{0};
    m_name = QStringLiteral("lucen-content-%1").arg(++counter);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(path);
    if (!options.isEmpty()) {
        db.setConnectOptions(options);
    }
    m_open = db.open();
    if (!m_open) {
        m_error = db.lastError();
    }
}

SqliteConnection::~SqliteConnection() {
    {
        // This handle must be gone before removeDatabase(), which complains of a connection still
        // in use.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

}  // namespace lucen::tools
