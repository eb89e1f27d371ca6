/*
 * Builds a throwaway SQLite database for a test and lets the test fill and query it directly. The
 * constructor opens a connection under its own name, creates the tables and adds a trigger that
 * logs deletions. Later calls find the connection again by that name, and a failing statement
 * throws, so a broken setup ends the test instead of skewing its result.
 */
#include "app_fixture.h"

#include <lucen/store/schema.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <atomic>
#include <stdexcept>

namespace lucen::app::testing {
namespace {

// Qt registers connections by name, and adding one under a name in use replaces the earlier one,
// so each fixture takes the next number: fixture-0, fixture-1 and so on.
std::atomic<int> g_fixtures{0};

[[noreturn]] void Fail(const QString& what, const QSqlError& error) {
    throw std::runtime_error((what + QStringLiteral(": ") + error.text()).toStdString());
}

}  // namespace

FixtureDatabase::FixtureDatabase()
    : m_connection(QStringLiteral("fixture-%1").arg(g_fixtures.fetch_add(1))) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(Path());
    if (!db.open()) {
        Fail(QStringLiteral("open fixture"), db.lastError());
    }
    store::schema::CreateTables(db);
    Exec(QStringLiteral("CREATE TABLE deleted_log (seq INTEGER PRIMARY KEY, id INTEGER)"));
    // The trigger refers to 量表 and deleted_log, so both are created first. The log's seq grows
    // with each insert, which lets DeletedIds sort by it to get the order of deletion.
    Exec(
        QStringLiteral("CREATE TRIGGER log_delete AFTER DELETE ON 量表 "
                       "BEGIN INSERT INTO deleted_log (id) VALUES (OLD.id); END"));
}

FixtureDatabase::~FixtureDatabase() {
    // Passing false keeps Qt from reopening the connection just to close it. The temporary handle
    // is gone by the next statement, as removeDatabase needs, and m_dir deletes the folder after
    // this body, when the file is closed.
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

QString FixtureDatabase::Path() const {
    return m_dir.filePath(QStringLiteral("date.db"));
}

void FixtureDatabase::Add(const Row& row) {
    Exec(QStringLiteral("INSERT INTO 量表 (id, Parent, Name, 目录, 备注, 填写说明, 分值) "
                        "VALUES (?, ?, ?, ?, ?, ?, 0)"),
         {row.id, row.parent, row.name, row.isCatalogue ? 1 : 0, row.remarks, row.instructions});
}

QSqlQuery FixtureDatabase::Run(const QString& sql, const QVariantList& values) {
    QSqlQuery query(QSqlDatabase::database(m_connection));
    if (!query.prepare(sql)) {
        Fail(sql, query.lastError());
    }
    for (const QVariant& v : values) {
        // Values bind by position, so their order must be that of the question marks in the SQL.
        query.addBindValue(v);
    }
    if (!query.exec()) {
        Fail(sql, query.lastError());
    }
    return query;
}

void FixtureDatabase::Exec(const QString& sql, const QVariantList& values) {
    Run(sql, values);
}

QVariant FixtureDatabase::Scalar(const QString& sql, const QVariantList& values) {
    QSqlQuery query = Run(sql, values);
    return query.next() ? query.value(0) : QVariant();
}

QList<qlonglong> FixtureDatabase::DeletedIds() {
    QSqlQuery query(QSqlDatabase::database(m_connection));
    if (!query.exec(QStringLiteral("SELECT id FROM deleted_log ORDER BY seq"))) {
        Fail(QStringLiteral("deleted_log"), query.lastError());
    }
    QList<qlonglong> ids;
    while (query.next()) {
        ids << query.value(0).toLongLong();
    }
    return ids;
}

void FixtureDatabase::WriteSettings(const QString& text) {
    QFile file(m_dir.filePath(QStringLiteral("lucen.ini")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw std::runtime_error("cannot write lucen.ini");
    }
    file.write(text.toUtf8());
}

}  // namespace lucen::app::testing
