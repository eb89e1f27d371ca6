#pragma once

#include <gtest/gtest.h>

#include <lucen/store/database.h>
#include <lucen/store/dataset.h>

#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <functional>
#include <memory>
#include <string>

namespace lucen::store::test {

// Writes the small catalogue below into a new SQLite file at path:
//   1 folder (Parent Null)        2 scale under 1, items 3 and 4
//   5 root scale (Parent = own id), item 6      7 scale whose Parent names no row, no items
// and result bands for scales 2 and 5, and one row of 说明.
void WriteFixture(const QString& path);

// Runs statements on the file through a connection of its own, outside the store.
void RunSql(const QString& path, const QStringList& statements);
// One value read straight from the file.
QVariant ReadSql(const QString& path, const QString& select);

// The text of the StoreError thrown by f, or "" when nothing was thrown.
std::string ErrorOf(const std::function<void()>& f);

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    QTemporaryDir m_dir;
    QString m_path;
};

// The fixture file with the items dataset (every row of 量表) open on it.
class ItemsTest : public StoreTest {
protected:
    void SetUp() override;
    // Opens m_items; for a test that changes the file first.
    void OpenItems();
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Dataset> m_items;
};

}  // namespace lucen::store::test
