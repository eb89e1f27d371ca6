/*
 * Exercises Dataset as callers see it: filters, cursor moves, pending edits, signals, and rows
 * shared by datasets over one Database. The fixture opens three datasets on a small file, two of
 * them over the same table, so a test can change rows through one and watch the other. Writes go
 * through Edit, a Field setter and Post, and tests that must know what reached the file read it
 * with separate SQL instead of asking the dataset. Expected ids rest on the seven catalogue rows
 * the fixture file starts with. Failures are checked by their exact message, and often by what
 * they leave untouched.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/error.h>
#include <lucen/store/schema.h>
#include <QSignalSpy>

#include "fixture.h"

namespace lucen::store::test {
namespace {

using ::testing::ElementsAreArray;

// A Null becomes -999, a number no expected list here holds, so it cannot pass for the 0 that
// toInt would give.
std::vector<int> Ints(const std::vector<QVariant>& values) {
    std::vector<int> out;
    for (const QVariant& v : values) {
        out.push_back(v.isNull() ? -999 : v.toInt());
    }
    return out;
}

// The datasets are declared after m_db and so are destroyed before the Database they were built
// on. m_catalogue and m_items read the same table with different row selections, which is what the
// sharing tests need.
class DatasetTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        m_db = std::make_unique<Database>(m_path);
        m_catalogue = std::make_unique<Dataset>("catalogue", *m_db, schema::kCatalogueTable,
                                                RowSelection::CatalogueOnly);
        m_items =
            std::make_unique<Dataset>("items", *m_db, schema::kCatalogueTable, RowSelection::All);
        m_results =
            std::make_unique<Dataset>("results", *m_db, schema::kResultTable, RowSelection::All);
        m_catalogue->Open();
        m_items->Open();
        m_results->Open();
    }
    // Goes to the file by SQL and not through a dataset, so it tells a posted score from one that
    // is still in an edit buffer. A Null score reads as 0.
    int FileScore(int id) {
        return ReadSql(m_path, QStringLiteral("SELECT 分值 FROM 量表 WHERE id = %1").arg(id))
            .toInt();
    }
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Dataset> m_catalogue, m_items, m_results;
};

// Column names and the word "and" match in either case. A negative number is a valid filter that
// happens to match nothing, "Parent=7" names a row without children, and an empty text keeps all
// seven rows even while filtering is on. The flag in each case picks the results dataset.
TEST_F(DatasetTest, FilterFormsSelectTheirRows) {
    // ids of 量表 rows, or 类别 of 结果 rows
    const std::vector<std::tuple<QString, bool, std::vector<int>>> cases = {
        {"Parent=2", false, {3, 4}},
        {"parent=2", false, {3, 4}},
        {"PARENT=5", false, {5, 6}},
        {"Parent=-1", false, {}},
        {"Parent=7", false, {}},
        {"", false, {1, 2, 3, 4, 5, 6, 7}},
        {"lbid=2", true, {0, 1}},
        {"LBID=2 AND 类别=1", true, {1}},
        {"lbid=2 and 类别=0", true, {0}},
        {"lbid=2 and 类别=7", true, {}},
        {"lbid=5", true, {2}},
    };
    for (const auto& [filter, onResults, expected] : cases) {
        SCOPED_TRACE(filter.toStdString());
        Dataset& d = onResults ? *m_results : *m_items;
        const QString column = onResults ? "类别" : "id";
        // The cases reuse the same two datasets, so filtering goes off first; the new text then
        // takes effect in one step when it is turned on again.
        d.SetFiltered(false);
        d.SetFilter(filter);
        d.SetFiltered(true);
        EXPECT_EQ(d.RecordCount(), static_cast<int>(expected.size()));
        EXPECT_THAT(Ints(d.ColumnValues(column)), ElementsAreArray(expected));
        // Right after filtering the cursor is on the first match, so Eof can be true only when
        // there is no match.
        EXPECT_EQ(d.Eof(), expected.empty());
        EXPECT_EQ(d.IsEmpty(), expected.empty());
        if (!expected.empty()) {
            EXPECT_EQ(d.FieldByName(column).AsInteger(), expected.front()) << "cursor on first";
        }
    }
}

// The accepted grammar is exact: no spaces around "=", a plain integer that fits its type, Parent
// or lbid first, and 类别 only as the second term after lbid. Even "2.0" is refused, though it is a
// whole number.
TEST_F(DatasetTest, OtherFilterTextsAreRejectedAndChangeNothing) {
    m_items->SetFilter("Parent=2");
    m_items->SetFiltered(true);
    // Moves to row 4, the second of the two matches, so that a rejected filter that reset the
    // cursor to the first row would be noticed.
    m_items->Next();
    const char* rejected[] = {
        "Parent = 2",
        "Parent=2 ",
        " Parent=2",
        "Parent=x",
        "Parent=",
        "Parent=2.0",
        "Parent=+2",
        "Parent=0x10",
        "Parent=99999999999999999999",
        "id=3",
        "Name='q1'",
        "Parent=2 or 1=1",
        "Parent=2; DROP TABLE 量表",
        "Parent=2 and 类别=1",
        "lbid=2 and 类别=",
        "lbid=2  and 类别=1",
        "lbid=2 and 类别=1 and 类别=2",
        "类别=1",
        "lbid=2 and Parent=1",
    };
    for (const char* text : rejected) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ErrorOf([&] { m_items->SetFilter(QString::fromUtf8(text)); }),
                  std::string("items: Unsupported filter \"") + text + "\"");
        // The text is refused before any state changes: the old filter, its two rows and the
        // cursor all remain.
        EXPECT_EQ(m_items->Filter(), "Parent=2");
        EXPECT_EQ(m_items->RecordCount(), 2);
        EXPECT_EQ(m_items->FieldByName("id").AsInteger(), 4) << "the cursor must not move";
    }
    // One rejected text contains a DROP TABLE; all seven rows being there shows that it was not
    // run.
    EXPECT_EQ(ReadSql(m_path, "SELECT count(*) FROM 量表").toInt(), 7);
}

// The filter is well formed, but the results table has no Parent column. An open dataset refuses
// it at once and keeps its empty filter; a closed one accepts it, and the error comes from Open,
// which must leave the dataset inactive.
TEST_F(DatasetTest, FilterOnAColumnTheTableLacksIsAnError) {
    EXPECT_EQ(ErrorOf([&] { m_results->SetFilter("Parent=2"); }),
              "results: Field 'Parent' not found");
    EXPECT_EQ(m_results->Filter(), "");
    Dataset closed("late", *m_db, schema::kResultTable, RowSelection::All);
    closed.SetFilter("Parent=2");  // a closed dataset cannot check yet
    closed.SetFiltered(true);
    EXPECT_EQ(ErrorOf([&] { closed.Open(); }), "late: Field 'Parent' not found");
    EXPECT_FALSE(closed.Active());
}

TEST_F(DatasetTest, FilterSetWhileClosedAppliesAtOpen) {
    m_items->Close();
    // Filtering is turned on before there is a filter text. While the dataset is closed the order
    // of the two calls does not matter, as both are applied by Open.
    m_items->SetFiltered(true);
    m_items->SetFilter("Parent=5");
    m_items->Open();
    EXPECT_THAT(Ints(m_items->ColumnValues("id")), ElementsAreArray({5, 6}));
}

// Eof turns true only when Next is called on the last row, not on arriving there, so a loop of
// "while not Eof" handles the last row too. The cursor then stays on row 4, whose fields can still
// be read.
TEST_F(DatasetTest, CursorWalksTheFilteredSetAndStaysAtTheEnd) {
    m_items->SetFilter("Parent=2");
    m_items->SetFiltered(true);
    EXPECT_FALSE(m_items->Eof());
    EXPECT_EQ(m_items->FieldByName("id").AsInteger(), 3);
    m_items->Next();
    EXPECT_FALSE(m_items->Eof());
    EXPECT_EQ(m_items->FieldByName("id").AsInteger(), 4);
    m_items->Next();
    EXPECT_TRUE(m_items->Eof());
    EXPECT_EQ(m_items->FieldByName("id").AsInteger(), 4);
    m_items->Next();
    EXPECT_TRUE(m_items->Eof());
    m_items->First();
    EXPECT_FALSE(m_items->Eof());
    EXPECT_EQ(m_items->FieldByName("id").AsInteger(), 3);

    // Turning the filter off puts the cursor on the first row of the full set, id 1, though it was
    // on id 3 before.
    m_items->SetFiltered(false);
    EXPECT_EQ(m_items->RecordCount(), 7);
    EXPECT_EQ(m_items->FieldByName("id").AsInteger(), 1);
}

// With no current row, reading a field gives Null, "" or 0 without an error, and First and Next do
// nothing. Edit and Delete do need a row and fail.
TEST_F(DatasetTest, EmptyFilteredSet) {
    m_items->SetFilter("Parent=7");
    m_items->SetFiltered(true);
    EXPECT_TRUE(m_items->Eof());
    EXPECT_EQ(m_items->RecordCount(), 0);
    m_items->First();
    EXPECT_TRUE(m_items->Eof());
    m_items->Next();
    EXPECT_TRUE(m_items->Eof());
    Field score = m_items->FieldByName("分值");
    EXPECT_TRUE(score.IsNull());
    EXPECT_EQ(score.AsString(), "");
    EXPECT_EQ(score.AsInteger(), 0);
    EXPECT_TRUE(m_items->ColumnValues("分值").empty());
    EXPECT_EQ(ErrorOf([&] { m_items->Edit(); }), "items: Cannot edit an empty dataset");
    EXPECT_EQ(ErrorOf([&] { m_items->Delete(); }), "items: Cannot delete from an empty dataset");
    // Row 3 exists in the table, but Locate searches only the filtered rows.
    EXPECT_FALSE(m_items->Locate("id", 3));
}

// Ids past 2^53 are distinct integers that one double cannot tell apart; the tree's navigation
// and deletion find rows this way, so the wrong row must not be found.
TEST_F(DatasetTest, LocateTellsLargeIdsApart) {
    // 9007199254740992 is 2^53. As a double, 9007199254740993 rounds to that same number, so a
    // comparison through doubles would stop at 'low' when asked for 'high'.
    RunSql(m_path, {"INSERT INTO 量表 (id, Name, 目录) VALUES (9007199254740992, 'low', 1)",
                    "INSERT INTO 量表 (id, Name, 目录) VALUES (9007199254740993, 'high', 1)"});
    Dataset catalogue("catalogue", *m_db, schema::kCatalogueTable, RowSelection::CatalogueOnly);
    // The rows were inserted behind the datasets' back. Both open datasets over this table are
    // closed before the new one opens, so that it does not share rows read before the inserts.
    m_catalogue->Close();
    m_items->Close();
    catalogue.Open();
    ASSERT_TRUE(catalogue.Locate("id", qlonglong{9007199254740993}));
    EXPECT_EQ(catalogue.FieldByName("Name").AsString(), "high");
    ASSERT_TRUE(catalogue.Locate("id", qlonglong{9007199254740992}));
    EXPECT_EQ(catalogue.FieldByName("Name").AsString(), "low");
    EXPECT_FALSE(catalogue.Locate("id", qlonglong{9007199254740994}));
    // Numbers that are not whole still compare as numbers.
    ASSERT_TRUE(catalogue.Locate("id", 2.0));
    EXPECT_EQ(catalogue.FieldByName("id").AsInteger(), 2);
    EXPECT_FALSE(catalogue.Locate("id", 2.5));
}

TEST_F(DatasetTest, PendingEditIsPostedBeforeEveryMove) {
    // Each entry is a call that must post the edit first, even if it then moves nothing: a Locate
    // without a match, or SetFiltered(true) when filtering is already on.
    const std::vector<std::pair<const char*, std::function<void(Dataset&)>>> moves = {
        {"First", [](Dataset& d) { d.First(); }},
        {"Next", [](Dataset& d) { d.Next(); }},
        {"Locate", [](Dataset& d) { d.Locate("id", 6); }},
        {"Locate, no match", [](Dataset& d) { EXPECT_FALSE(d.Locate("id", 42)); }},
        {"SetFilter", [](Dataset& d) { d.SetFilter("Parent=5"); }},
        {"SetFiltered(false)", [](Dataset& d) { d.SetFiltered(false); }},
        {"SetFiltered(true)", [](Dataset& d) { d.SetFiltered(true); }},
        {"Close", [](Dataset& d) { d.Close(); }},
    };
    // Each round writes a new number, 11, 12 and so on, so neither the stored 3 nor a value from
    // the round before can pass for this round's post.
    int value = 10;
    for (const auto& [name, move] : moves) {
        SCOPED_TRACE(name);
        // In the first round the dataset is already open from SetUp; later rounds need this call
        // because each one ends with Close.
        m_items->Open();
        m_items->SetFilter("Parent=2");
        m_items->SetFiltered(true);
        m_items->Next();
        m_items->Edit();
        m_items->FieldByName("分值").SetAsInteger(++value);
        EXPECT_EQ(FileScore(4), 3) << "not written before the move";
        move(*m_items);
        EXPECT_EQ(FileScore(4), value);
        // Compared with Edit and not with Browse, because after the Close case the state is
        // Inactive.
        EXPECT_NE(m_items->GetState(), Dataset::State::Edit);
        // Puts the score back to 3, which the check before the next round's move relies on.
        RunSql(m_path, {"UPDATE 量表 SET 分值 = 3 WHERE id = 4"});
        m_items->Close();
        m_items->SetFiltered(false);
    }
}

TEST_F(DatasetTest, CancelDropsTheEdit) {
    ASSERT_TRUE(m_items->Locate("id", 4));
    m_items->Edit();
    m_items->FieldByName("分值").SetAsInteger(1);
    m_items->Cancel();
    EXPECT_EQ(m_items->FieldByName("分值").AsInteger(), 3);
    // A move posts a pending edit, so this Next would write the 1 if Cancel had left anything
    // behind.
    m_items->Next();
    EXPECT_EQ(FileScore(4), 3);
}

// Every listed operation gives the same message, whatever its arguments. Eof, Active and GetState
// still answer on a closed dataset, and Eof is true, so a loop over one ends at once.
TEST_F(DatasetTest, ClosedDatasetRefusesOperationsThatNeedRows) {
    Dataset d("items", *m_db, schema::kCatalogueTable, RowSelection::All);
    const std::vector<std::pair<const char*, std::function<void()>>> ops = {
        {"First", [&] { d.First(); }},
        {"Next", [&] { d.Next(); }},
        {"RecordCount", [&] { d.RecordCount(); }},
        {"Locate", [&] { d.Locate("id", 1); }},
        {"FieldByName", [&] { d.FieldByName("id"); }},
        {"FindField", [&] { d.FindField("id"); }},
        {"FieldNames", [&] { d.FieldNames(); }},
        {"Edit", [&] { d.Edit(); }},
        {"Post", [&] { d.Post(); }},
        {"Delete", [&] { d.Delete(); }},
        {"ColumnValues", [&] { d.ColumnValues("id"); }},
    };
    for (const auto& [name, op] : ops) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ErrorOf(op), "items: Cannot perform this operation on a closed dataset");
    }
    EXPECT_TRUE(d.Eof());
    EXPECT_FALSE(d.Active());
    EXPECT_EQ(d.GetState(), Dataset::State::Inactive);
    d.Open();
    // A Field taken while the dataset was open stays usable as an object, but reading it after
    // Close must report the closed dataset and not return an old value.
    Field id = d.FieldByName("id");
    d.Close();
    EXPECT_EQ(ErrorOf([&] { id.AsInteger(); }),
              "items: Cannot perform this operation on a closed dataset");
}

TEST_F(DatasetTest, MissingColumnAndCaseInsensitiveNames) {
    EXPECT_EQ(ErrorOf([&] { m_items->FieldByName("分值x"); }), "items: Field '分值x' not found");
    EXPECT_EQ(ErrorOf([&] { m_results->FieldByName("Name"); }), "results: Field 'Name' not found");
    EXPECT_EQ(ErrorOf([&] { m_items->Locate("nope", 1); }), "items: Field 'nope' not found");
    // FindField reports a missing column by an empty optional, where FieldByName and Locate throw.
    EXPECT_FALSE(m_items->FindField("nope").has_value());
    ASSERT_TRUE(m_items->FindField("NAME").has_value());
    // The field gives the column's own spelling, not the one it was asked for.
    EXPECT_EQ(m_items->FindField("NAME")->Name(), "Name");
    EXPECT_EQ(m_items->FieldByName("ID").Name(), "id");
    EXPECT_EQ(m_items->FieldByName("parent").AsVariant(), QVariant());
    EXPECT_EQ(m_results->FieldByName("LBID").AsInteger(), 2);
    EXPECT_EQ(m_items->FieldNames(), QStringList({"id", "Parent", "Name", "目录", "备注",
                                                  "填写说明", "分值", "分值范围", "结果", "参数"}));
}

// Rows 3, 4 and 6 are items, so this dataset does not list them, and Locate cannot reach them
// either.
TEST_F(DatasetTest, CatalogueHoldsOnlyCatalogueRows) {
    EXPECT_THAT(Ints(m_catalogue->ColumnValues("id")), ElementsAreArray({1, 2, 5, 7}));
    EXPECT_EQ(m_catalogue->FieldByName("Name").AsString(), "Folder");
    EXPECT_FALSE(m_catalogue->Locate("id", 3));
}

// Text "6" and the double 4.0 both find integer ids, and a Null finds the first row whose Parent
// is Null. Texts are compared with case, unlike column names, so "orphan" misses "Orphan". A text
// that is no number simply matches no id.
TEST_F(DatasetTest, LocateComparesNumbersAsNumbers) {
    EXPECT_TRUE(m_items->Locate("id", QString("6")));
    EXPECT_EQ(m_items->FieldByName("Name").AsString(), "q");
    EXPECT_TRUE(m_items->Locate("id", 4.0));
    EXPECT_EQ(m_items->FieldByName("Name").AsString(), "q2");
    EXPECT_TRUE(m_items->Locate("Parent", QVariant()));
    EXPECT_EQ(m_items->FieldByName("id").AsInteger(), 1);
    EXPECT_TRUE(m_items->Locate("Name", "Orphan"));
    EXPECT_EQ(m_items->FieldByName("id").AsInteger(), 7);
    EXPECT_FALSE(m_items->Locate("Name", "orphan"));
    EXPECT_FALSE(m_items->Locate("id", "six"));
    EXPECT_EQ(m_items->FieldByName("id").AsInteger(), 7) << "a failed locate stays";
}

// An edit belongs to one dataset until Post, which makes the values visible to every dataset over
// the table without any reload.
TEST_F(DatasetTest, DatasetsOverOneTableShareCommittedRows) {
    ASSERT_TRUE(m_catalogue->Locate("id", 2));
    ASSERT_TRUE(m_items->Locate("id", 2));
    QSignalSpy itemsCurrent(m_items.get(), &Dataset::CurrentChanged);
    QSignalSpy itemsData(m_items.get(), &Dataset::DataChanged);
    QSignalSpy catalogueData(m_catalogue.get(), &Dataset::DataChanged);

    m_catalogue->Edit();
    m_catalogue->FieldByName("分值").SetAsInteger(0);
    EXPECT_EQ(m_items->FieldByName("分值").AsInteger(), 5) << "an edit buffer is not shared";
    EXPECT_EQ(itemsCurrent.count(), 0);
    m_catalogue->Post();

    // The items cursor was on row 2 as well, so it gets CurrentChanged along with DataChanged,
    // each once, although it did not move.
    EXPECT_EQ(m_items->FieldByName("分值").AsInteger(), 0);
    EXPECT_EQ(itemsCurrent.count(), 1);
    EXPECT_EQ(itemsData.count(), 1);
    EXPECT_EQ(catalogueData.count(), 1);

    // Each keeps its own cursor and filter; a row the other is not on only changes its data.
    m_items->SetFilter("Parent=2");
    m_items->SetFiltered(true);
    itemsCurrent.clear();
    itemsData.clear();
    m_catalogue->Locate("id", 7);
    m_catalogue->Edit();
    m_catalogue->FieldByName("Name").SetAsString("Renamed");
    m_catalogue->Post();
    EXPECT_EQ(itemsCurrent.count(), 0);
    EXPECT_EQ(itemsData.count(), 0) << "row 7 is filtered out of items";
    m_items->SetFiltered(false);
    ASSERT_TRUE(m_items->Locate("id", 7));
    EXPECT_EQ(m_items->FieldByName("Name").AsString(), "Renamed");
    EXPECT_EQ(m_catalogue->FieldByName("id").AsInteger(), 7);

    // A dataset opened later over the same table sees the posted values too.
    Dataset late("late", *m_db, schema::kCatalogueTable, RowSelection::All);
    late.Open();
    ASSERT_TRUE(late.Locate("id", 2));
    EXPECT_EQ(late.FieldByName("分值").AsInteger(), 0);
}

// Counts run through the test: the first Next gives one CurrentChanged, turning the filter on
// gives the second, the step from row 3 to row 4 the third, and the Next at the end adds none.
// Close and Open each emit ActiveChanged once.
TEST_F(DatasetTest, SignalsForMovesAndFilters) {
    QSignalSpy current(m_items.get(), &Dataset::CurrentChanged);
    QSignalSpy data(m_items.get(), &Dataset::DataChanged);
    QSignalSpy active(m_items.get(), &Dataset::ActiveChanged);
    m_items->Next();
    EXPECT_EQ(current.count(), 1);
    m_items->SetFilter("Parent=2");  // filter not on yet: nothing visible changes
    EXPECT_EQ(data.count(), 0);
    m_items->SetFiltered(true);
    EXPECT_EQ(data.count(), 1);
    EXPECT_EQ(current.count(), 2);
    m_items->Next();
    m_items->Next();  // at the end: no move
    EXPECT_EQ(current.count(), 3);
    m_items->Close();
    EXPECT_EQ(active.count(), 1);
    m_items->Open();
    EXPECT_EQ(active.count(), 2);
}

// Signals are emitted while a Dataset method is still running, so a slot may call back into the
// dataset or even delete it. Post and Next must have finished their own work before they emit.
TEST_F(DatasetTest, SlotsMayReadMoveAndDestroyTheDataset) {
    // Like the tree: on a change it reads the whole set and follows the cursor.
    int reloads = 0;
    QObject::connect(m_catalogue.get(), &Dataset::DataChanged, [&] {
        ++reloads;
        const auto ids = m_catalogue->ColumnValues("id");
        m_catalogue->Locate("id", ids.back());
    });
    m_catalogue->Edit();
    m_catalogue->FieldByName("分值").SetAsInteger(0);
    m_catalogue->Post();
    // The Locate inside the slot moves the cursor to row 7 but must not emit DataChanged again, or
    // the slot would call itself.
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(m_catalogue->FieldByName("id").AsInteger(), 7);
    // The edit was made on row 1 and must be stored there, although the slot has moved the cursor
    // since.
    EXPECT_EQ(ReadSql(m_path, "SELECT 分值 FROM 量表 WHERE id = 1").toInt(), 0);

    // Ownership leaves the fixture because the slot deletes the dataset; otherwise it would be
    // deleted a second time at teardown.
    Dataset* items = m_items.release();
    int calls = 0;
    QObject::connect(items, &Dataset::CurrentChanged, [&calls, items] {
        ++calls;
        delete items;
    });
    // The object is gone by the time the signal returns, so Next may not touch any member after
    // emitting.
    items->Next();
    EXPECT_EQ(calls, 1);
}

// After Delete the cursor is on the row that took the deleted one's place, or on the new last row
// if there was none after it. Only datasets whose set held the row get DataChanged.
TEST_F(DatasetTest, DeleteRemovesTheRowEverywhere) {
    m_items->SetFilter("Parent=2");
    m_items->SetFiltered(true);
    ASSERT_TRUE(m_catalogue->Locate("id", 2));
    QSignalSpy catalogueData(m_catalogue.get(), &Dataset::DataChanged);

    // Children first, then their parent, as the tree does.
    m_items->Delete();
    EXPECT_EQ(m_items->FieldByName("id").AsInteger(), 4) << "on the row that followed";
    m_items->Delete();
    EXPECT_TRUE(m_items->Eof());
    EXPECT_EQ(m_items->RecordCount(), 0);
    EXPECT_EQ(catalogueData.count(), 0) << "item rows are not in the catalogue";

    m_catalogue->Delete();
    EXPECT_EQ(m_catalogue->FieldByName("id").AsInteger(), 5);
    EXPECT_EQ(catalogueData.count(), 1);
    ASSERT_TRUE(m_catalogue->Locate("id", 7));
    m_catalogue->Delete();
    EXPECT_EQ(m_catalogue->FieldByName("id").AsInteger(), 5) << "last row gone: on the new last";

    EXPECT_EQ(ReadSql(m_path, "SELECT group_concat(id) FROM 量表").toString(), "1,5,6");
    // Rows 2 and 7 were deleted through the catalogue while this filter hid them; without it they
    // must be gone here too.
    m_items->SetFiltered(false);
    EXPECT_THAT(Ints(m_items->ColumnValues("id")), ElementsAreArray({1, 5, 6}));
}

TEST_F(DatasetTest, DeletingTheRowAnotherDatasetEditsDropsThatEdit) {
    ASSERT_TRUE(m_catalogue->Locate("id", 7));
    ASSERT_TRUE(m_items->Locate("id", 7));
    m_items->Edit();
    m_items->FieldByName("分值").SetAsInteger(3);
    m_catalogue->Delete();
    EXPECT_EQ(m_items->GetState(), Dataset::State::Browse);
    EXPECT_EQ(m_items->RecordCount(), 6);
    // First would post a pending edit. The dropped one must not fail here or bring row 7 back.
    m_items->First();
    EXPECT_EQ(ReadSql(m_path, "SELECT count(*) FROM 量表 WHERE id = 7").toInt(), 0);
}

}  // namespace
}  // namespace lucen::store::test
