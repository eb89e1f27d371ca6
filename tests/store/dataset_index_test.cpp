#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>
#include <QSignalSpy>
#include <random>

#include "fixture.h"

// Filters and Locate find rows through an index kept by the dataset; these tests hold them to
// what a scan of the file finds, while rows change under them.
namespace lucen::store::test {
namespace {

std::vector<qlonglong> Ids(const Dataset& d) {
    std::vector<qlonglong> ids;
    for (const QVariant& v : d.ColumnValues("id")) {
        ids.push_back(v.toLongLong());
    }
    return ids;
}

// The ids a query of the file gives, in rowid order.
std::vector<qlonglong> IdsOf(const QString& path, const QString& where) {
    const QString list =
        ReadSql(path, "SELECT coalesce(group_concat(id), '') FROM (SELECT id FROM 量表 WHERE " +
                          where + " ORDER BY rowid)")
            .toString();
    std::vector<qlonglong> ids;
    for (const QString& id : list.split(',', Qt::SkipEmptyParts)) {
        ids.push_back(id.toLongLong());
    }
    return ids;
}

class DatasetIndexTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        m_db = std::make_unique<Database>(m_path);
    }
    std::unique_ptr<Dataset> Open(const char* name, RowSelection selection) {
        auto d = std::make_unique<Dataset>(name, *m_db, schema::kCatalogueTable, selection);
        d->Open();
        return d;
    }
    static void Post(Dataset& d, qlonglong id, const QString& column, const QVariant& value) {
        ASSERT_TRUE(d.Locate("id", id));
        d.Edit();
        d.FieldByName(column).SetAsVariant(value);
        d.Post();
    }
    static void Refilter(Dataset& d, const QString& filter) {
        d.SetFiltered(false);
        d.SetFilter(filter);
        d.SetFiltered(true);
    }
    std::unique_ptr<Database> m_db;
};

TEST_F(DatasetIndexTest, FilterAndLocateSeePostsAndDeletesOfAnyDataset) {
    auto items = Open("items", RowSelection::All);
    auto catalogue = Open("catalogue", RowSelection::CatalogueOnly);
    auto writer = Open("writer", RowSelection::All);
    // Both indexes exist before the rows change.
    Refilter(*items, "Parent=2");
    ASSERT_THAT(Ids(*items), ::testing::ElementsAre(3, 4));
    ASSERT_TRUE(catalogue->Locate("id", 7));
    ASSERT_TRUE(items->Locate("id", 3));

    Post(*writer, 7, "Parent", 2);    // joins Parent=2, ahead of nothing: rowid order
    Post(*writer, 3, "Parent", {});   // leaves it
    Post(*writer, 6, "Parent", "2");  // a text that is the number 2
    Post(*writer, 5, "id", 50);       // a new key for Locate
    Refilter(*items, "Parent=2");
    EXPECT_THAT(Ids(*items), ::testing::ElementsAre(4, 6, 7));
    EXPECT_THAT(Ids(*items), ::testing::ElementsAreArray(IdsOf(m_path, "Parent = 2")));
    EXPECT_FALSE(catalogue->Locate("id", 5));
    ASSERT_TRUE(catalogue->Locate("id", 50));
    EXPECT_EQ(catalogue->FieldByName("Name").AsString(), "Root scale");
    EXPECT_FALSE(catalogue->Locate("id", 6)) << "an item is not in the catalogue's index";

    items->SetFiltered(false);
    ASSERT_TRUE(items->Locate("id", 50));
    EXPECT_EQ(items->FieldByName("Name").AsString(), "Root scale");

    ASSERT_TRUE(writer->Locate("id", 4));
    writer->Delete();
    ASSERT_TRUE(writer->Locate("id", 7));
    writer->Delete();
    EXPECT_FALSE(items->Locate("id", 4));
    EXPECT_FALSE(catalogue->Locate("id", 7));
    Refilter(*items, "Parent=2");
    EXPECT_THAT(Ids(*items), ::testing::ElementsAre(6));
    EXPECT_THAT(Ids(*items), ::testing::ElementsAreArray(IdsOf(m_path, "Parent = 2")));
}

// The index made while the rows were read serves the first filter of any dataset of all rows,
// only as long as it still tells the truth: a delete, or a post to the filtered column, ends it,
// while a post to another column does not.
TEST_F(DatasetIndexTest, FirstFilterAfterChangesSeesThem) {
    for (const char* change : {"delete", "post Parent", "post Name"}) {
        SCOPED_TRACE(change);
        {
            auto writer = Open("writer", RowSelection::All);
            ASSERT_TRUE(writer->Locate("id", 4));
            if (std::string(change) == "delete") {
                writer->Delete();
            } else if (std::string(change) == "post Parent") {
                Post(*writer, 4, "Parent", 5);
            } else {
                Post(*writer, 4, "Name", "renamed");
            }
            // Datasets that are opened after the change, and one opened before it.
            auto later = Open("later", RowSelection::All);
            for (Dataset* d : {writer.get(), later.get()}) {
                Refilter(*d, "Parent=2");
                EXPECT_THAT(Ids(*d), ::testing::ElementsAreArray(IdsOf(m_path, "Parent = 2")));
                Refilter(*d, "Parent=5");
                EXPECT_THAT(Ids(*d), ::testing::ElementsAreArray(IdsOf(m_path, "Parent = 5")));
            }
        }
        RunSql(m_path, {"DELETE FROM 量表 WHERE id = 4",
                        "INSERT INTO 量表 (id, Parent, Name, 目录) VALUES (4, 2, 'Item b', 0)"});
    }
}

// Random posts and deletes through three datasets, each followed by a filter and a Locate that
// must find what a query of the file finds.
TEST_F(DatasetIndexTest, RandomChangesAgreeWithTheFile) {
    QStringList rows;
    // Some parents are numbers that are not whole, or texts: no filter finds them. Parents come
    // in runs of up to five rows, as a scale's items do, and runs of one key come back later.
    const QString odd[] = {"2.5", "'x'", "'2'", "7"};
    for (int id = 10; id < 210; ++id) {
        rows << QStringLiteral("(%1, %2, 'r%1', %3)")
                    .arg(id)
                    .arg(id % 11 == 0 ? odd[id % 4] : QString::number(id / 5 % 7))
                    .arg(id % 3 == 0);
    }
    RunSql(m_path, {"DELETE FROM 量表",
                    "INSERT INTO 量表 (id, Parent, Name, 目录) VALUES " + rows.join(',')});
    auto items = Open("items", RowSelection::All);
    auto catalogue = Open("catalogue", RowSelection::CatalogueOnly);
    auto writer = Open("writer", RowSelection::All);

    const unsigned seed = 20261221;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&random](int from, int to) {
        return std::uniform_int_distribution<int>(from, to)(random);
    };
    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        std::vector<qlonglong> present = Ids(*writer);
        ASSERT_FALSE(present.empty());
        const qlonglong target =
            present[static_cast<std::size_t>(pick(0, static_cast<int>(present.size()) - 1))];
        Dataset& poster = pick(0, 2) == 0 ? *items : *writer;
        poster.SetFiltered(false);
        switch (pick(0, 5)) {
            case 0:
                ASSERT_TRUE(poster.Locate("id", target));
                poster.Delete();
                break;
            case 1:
                Post(poster, target, "Parent", {});
                break;
            case 2:
                Post(poster, target, "Parent", 1000 + step);
                break;
            default:
                Post(poster, target, "Parent", pick(0, 7));
                break;
        }
        const int parent = pick(0, 7);
        const QString where = QStringLiteral("Parent = %1").arg(parent);
        Refilter(*items, QStringLiteral("Parent=%1").arg(parent));
        Refilter(*catalogue, QStringLiteral("Parent=%1").arg(parent));
        ASSERT_THAT(Ids(*items), ::testing::ElementsAreArray(IdsOf(m_path, where)));
        ASSERT_THAT(Ids(*catalogue),
                    ::testing::ElementsAreArray(IdsOf(m_path, where + " AND 目录 = 1")));

        // Locate inside the filtered set, by id and by a column with repeated values.
        const qlonglong wanted =
            present[static_cast<std::size_t>(pick(0, static_cast<int>(present.size()) - 1))];
        const auto expected =
            IdsOf(m_path, QStringLiteral("%1 AND id = %2").arg(where).arg(wanted));
        ASSERT_EQ(items->Locate("id", wanted), !expected.empty());
        if (!expected.empty()) {
            EXPECT_EQ(items->FieldByName("id").AsInteger(), expected.front());
        }
        catalogue->SetFiltered(false);
        const auto first = IdsOf(m_path, where + " AND 目录 = 1");
        ASSERT_EQ(catalogue->Locate("Parent", parent), !first.empty());
        if (!first.empty()) {
            EXPECT_EQ(catalogue->FieldByName("id").AsInteger(), first.front());
        }
    }
}

TEST_F(DatasetIndexTest, DataChangedNamesThePostedColumns) {
    auto catalogue = Open("catalogue", RowSelection::CatalogueOnly);
    auto items = Open("items", RowSelection::All);
    QSignalSpy own(catalogue.get(), &Dataset::DataChanged);
    QSignalSpy peer(items.get(), &Dataset::DataChanged);

    ASSERT_TRUE(catalogue->Locate("id", 2));
    catalogue->Edit();
    catalogue->FieldByName("分值").SetAsInteger(0);
    catalogue->FieldByName("name").SetAsString("Scale B");
    catalogue->Post();
    ASSERT_EQ(own.count(), 1);
    EXPECT_EQ(own.takeFirst().at(0).toStringList(), QStringList({"Name", "分值"}));
    ASSERT_EQ(peer.count(), 1);
    EXPECT_EQ(peer.takeFirst().at(0).toStringList(), QStringList({"Name", "分值"}));

    // Rows that come or go, or a new filter: no columns, anything may have changed.
    items->SetFilter("Parent=2");
    items->SetFiltered(true);
    ASSERT_EQ(peer.count(), 1);
    EXPECT_EQ(peer.takeFirst().at(0).toStringList(), QStringList());
    ASSERT_TRUE(catalogue->Locate("id", 7));
    catalogue->Delete();
    ASSERT_EQ(own.count(), 1);
    EXPECT_EQ(own.takeFirst().at(0).toStringList(), QStringList());
    EXPECT_EQ(peer.count(), 0) << "row 7 is not in the filtered items";
}

}  // namespace
}  // namespace lucen::store::test
