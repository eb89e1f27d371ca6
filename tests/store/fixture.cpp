/*
 * Builds the temporary SQLite file the store tests run on and lets them reach it without going
 * through the store. RunSql, ReadSql and WriteFixture each borrow a short-lived Qt connection from
 * WithConnection and throw std::runtime_error when SQL fails. StoreTest::SetUp creates the file
 * and sets m_path, so a derived SetUp has to call it before opening anything.
 */
#include "fixture.h"

#include <lucen/store/error.h>
#include <lucen/store/schema.h>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <stdexcept>

namespace lucen::store::test {

namespace {

// Qt keeps connections by name, and adding a name already in use replaces the older connection.
// Counting up gives each call its own: fixture.1, fixture.2 and so on.
std::atomic<int> g_connections{0};

template <typename F>
void WithConnection(const QString& path, F&& f) {
    const QString name = QStringLiteral("fixture.%1").arg(++g_connections);
    {
        // The inner block ends db's life before removeDatabase runs; Qt warns that the connection
        // is still in use if a QSqlDatabase for it remains.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            throw std::runtime_error(db.lastError().text().toStdString());
        }
        f(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace

// Statements run in order, and the first that fails ends the run with its text in the exception.
// No transaction is opened here.
void RunSql(const QString& path, const QStringList& statements) {
    WithConnection(path, [&](QSqlDatabase& db) {
        for (const QString& s : statements) {
            QSqlQuery q(db);
            if (!q.exec(s)) {
                throw std::runtime_error((s + ": " + q.lastError().text()).toStdString());
            }
        }
    });
}

QVariant ReadSql(const QString& path, const QString& select) {
    QVariant value;
    WithConnection(path, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        // A select without rows throws as well, so a null result means that a row was found and
        // its value is Null.
        if (!q.exec(select) || !q.next()) {
            throw std::runtime_error((select + ": " + q.lastError().text()).toStdString());
        }
        value = q.value(0);
    });
    return value;
}

void WriteFixture(const QString& path) {
    WithConnection(path, [](QSqlDatabase& db) { schema::CreateTables(db); });
    // Tests lean on single values here: 分值 is Null in row 3 but 3 in row 4, and 填写说明 is '' in row
    // 4 but Null in row 6.
    RunSql(path,
           {
               "INSERT INTO 量表 (id, Parent, Name, 目录, 备注, 分值, 分值范围, 参数) VALUES "
               "(1, NULL, 'Folder', 1, 'Folder remarks', NULL, '', NULL),"
               "(2, 1, 'Scale A', 1, 'Remarks A', 5, '', 0.5),"
               "(5, 5, 'Root scale', 1, NULL, 0, 'codes', 1.0),"
               "(7, 99, 'Orphan', 1, 'Remarks 7', 0, '', 2.0)",
               "INSERT INTO 量表 (id, Parent, Name, 目录, 填写说明, 分值, 分值范围, 结果) VALUES "
               "(3, 2, 'q1', 0, 'Read carefully', NULL, '1|2', 'yes{9234856}no'),"
               "(4, 2, 'q2', 0, '', 3, '1|2', 'a{9234856}b'),"
               "(6, 5, 'q', 0, NULL, 1, '1|2', 'c{9234856}d')",
               "INSERT INTO 结果 (lbid, 类别, 分值范围, 结果) VALUES "
               "(2, 0, '10|20', 'low{9234856}mid{9234856}high'),"
               "(2, 1, '5', 'x{9234856}y'),"
               "(5, 2, '3', 'p{9234856}q')",
               "INSERT INTO 说明 (内容) VALUES ('notes')",
           });
}

std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const StoreError& e) {
        return e.what();
    }
    return {};
}

void StoreTest::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("date.db"));
    WriteFixture(m_path);
}

void ItemsTest::SetUp() {
    StoreTest::SetUp();
    OpenItems();
}

void ItemsTest::OpenItems() {
    // The dataset is built on *m_db, so the database comes first; the members' order in the class
    // destroys them the other way round.
    m_db = std::make_unique<Database>(m_path);
    m_items = std::make_unique<Dataset>("items", *m_db, schema::kCatalogueTable, RowSelection::All);
    m_items->Open();
}

}  // namespace lucen::store::test
