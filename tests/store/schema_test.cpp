/*
 * Checks the tables that schema::CreateTables makes, as the fixture's SQLite file holds them:
 * column names and types, the limit on 目录, and the failure of a second run on the same database.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/error.h>
#include <lucen/store/schema.h>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "fixture.h"

namespace lucen::store::test {
namespace {

TEST_F(StoreTest, CreatedTablesHaveTheirColumnsAndTypes) {
    // Joins the columns as name:type pairs into one value, since ReadSql returns a single one; the
    // comparison covers their order too.
    const QString columns =
        "SELECT group_concat(name || ':' || type, ' ') FROM pragma_table_info('%1')";
    EXPECT_EQ(ReadSql(m_path, columns.arg("量表")).toString(),
              "id:INTEGER Parent:INTEGER Name:TEXT 目录:INTEGER 备注:TEXT 填写说明:TEXT "
              "分值:INTEGER 分值范围:TEXT 结果:TEXT 参数:REAL");
    EXPECT_EQ(ReadSql(m_path, columns.arg("结果")).toString(),
              "lbid:INTEGER 类别:INTEGER 分值范围:TEXT 结果:TEXT");
    EXPECT_EQ(ReadSql(m_path, columns.arg("说明")).toString(), "内容:TEXT");
}

TEST_F(StoreTest, CatalogueFlagHoldsOnlyZeroOrOne) {
    // SQLite itself rejects the 2, so the error comes from RunSql as a runtime_error.
    EXPECT_THROW(RunSql(m_path, {"INSERT INTO 量表 (id, Name, 目录) VALUES (20, 'x', 2)"}),
                 std::runtime_error);
    RunSql(m_path, {"INSERT INTO 量表 (id, Name) VALUES (21, 'x')"});
    EXPECT_EQ(ReadSql(m_path, "SELECT 目录 FROM 量表 WHERE id = 21").toInt(), 0);
}

TEST_F(StoreTest, CreateTablesFailsOnADatabaseThatHasThem) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "again");
    db.setDatabaseName(m_path);
    ASSERT_TRUE(db.open());
    EXPECT_THROW(schema::CreateTables(db), StoreError);
    EXPECT_TRUE(QSqlQuery(db).exec("SELECT count(*) FROM 量表")) << "rolled back, not damaged";
    db.close();
    // Lets go of the handle, so that nothing refers to the connection when it is removed.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("again");
}

}  // namespace
}  // namespace lucen::store::test
