#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

namespace lucen::tools {

// One named QtSql connection to an SQLite file, closed and removed again however the work on it
// ends. Opening does not throw: a caller asks Open() and says in its own words what failed.
class SqliteConnection {
public:
    // options: QtSql's connect options for the file (read-only, busy timeout), or empty.
    SqliteConnection(const QString& path, const QString& options);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    bool Open() const { return m_open; }
    const QSqlError& OpenError() const { return m_error; }
    QSqlDatabase Db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
    bool m_open = false;
    QSqlError m_error;
};

}  // namespace lucen::tools
