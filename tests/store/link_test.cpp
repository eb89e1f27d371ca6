/*
 * Follows a value from a control through FieldLink and the dataset's edit buffer to the file, and
 * change signals on their way back. Modified puts the dataset into edit state and marks the link;
 * the control's callback writes the value later, when UpdateRecord is called or the dataset posts.
 * The tests tell these stages apart by comparing the callback count, the field and the file. They
 * also cover failed writes, cancelled edits, and links and datasets that are destroyed in either
 * order.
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

// A stand-in for a bound choice group: it holds the value the user picked.
struct Control {
    explicit Control(Dataset* d, const QString& column = "分值") : link(d, column) {
        // The callback captures this, so a Control has to stay at one address while its link may
        // call it.
        link.SetUpdateData([this](Field& f) {
            // Counted before the write, so an attempt that throws counts too.
            ++writes;
            f.SetAsString(picked);
        });
    }
    void Pick(const QString& value) {
        picked = value;
        link.Modified();
    }
    FieldLink link;
    QString picked;
    int writes = 0;
};

class LinkTest : public ItemsTest {
protected:
    void SetUp() override {
        ItemsTest::SetUp();
        // Leaves rows 3 and 4, with the cursor on row 3, whose 分值 is Null in the file; a number
        // found there later was put there by the test.
        m_items->SetFilter("Parent=2");
        m_items->SetFiltered(true);
    }
    int FileScore(int id) {
        // A Null comes back as 0, so tests that expect Null ask ReadSql directly.
        return ReadSql(m_path, QStringLiteral("SELECT 分值 FROM 量表 WHERE id = %1").arg(id))
            .toInt();
    }
};

TEST_F(LinkTest, PostWritesTheModifiedControlFirst) {
    Control group(m_items.get());
    group.Pick("2");
    EXPECT_EQ(m_items->GetState(), Dataset::State::Edit);
    EXPECT_TRUE(group.link.IsModified());
    EXPECT_TRUE(m_items->FieldByName("分值").IsNull()) << "nothing written before losing focus";
    m_items->Post();
    EXPECT_EQ(group.writes, 1);
    EXPECT_FALSE(group.link.IsModified());
    EXPECT_EQ(FileScore(3), 2);
}

TEST_F(LinkTest, NextStoresThePickedAnswer) {
    Control group(m_items.get());
    group.Pick("1");
    // Moving posts the pending edit first: the control's 1 goes to row 3, and only then does the
    // cursor stand on row 4.
    m_items->Next();
    EXPECT_EQ(FileScore(3), 1);
    EXPECT_EQ(m_items->FieldByName("id").AsInteger(), 4);
    EXPECT_EQ(m_items->GetState(), Dataset::State::Browse);
}

TEST_F(LinkTest, UpdateRecordOnFocusLossWritesOnceAndDoesNotPost) {
    Control group(m_items.get());
    group.link.UpdateRecord();
    EXPECT_EQ(group.writes, 0) << "not modified: nothing to write";
    group.Pick("2");
    group.link.UpdateRecord();
    EXPECT_EQ(group.writes, 1);
    // The buffer already has the 2 while the file still has Null.
    EXPECT_EQ(m_items->FieldByName("分值").AsInteger(), 2);
    EXPECT_TRUE(ReadSql(m_path, "SELECT 分值 FROM 量表 WHERE id = 3").isNull());
    // UpdateRecord cleared the mark, so posting does not run the callback a second time.
    m_items->Post();
    EXPECT_EQ(group.writes, 1);
    EXPECT_EQ(FileScore(3), 2);
}

TEST_F(LinkTest, AFailingWriteKeepsEverythingPending) {
    Control group(m_items.get());
    group.Pick("abc");
    // The callback's SetAsString throws inside Next, before the cursor moves, so the row, the edit
    // state and the mark all stay.
    EXPECT_EQ(ErrorOf([&] { m_items->Next(); }), "Invalid value for field '分值'");
    EXPECT_TRUE(group.link.IsModified());
    EXPECT_EQ(m_items->GetState(), Dataset::State::Edit);
    EXPECT_EQ(m_items->FieldByName("id").AsInteger(), 3);
    // Sets the value without calling Modified again: the next move succeeds only if the mark
    // outlived the failure.
    group.picked = "2";
    m_items->Next();
    EXPECT_EQ(FileScore(3), 2);
}

TEST_F(LinkTest, CancelForgetsTheControlValue) {
    Control group(m_items.get());
    group.Pick("2");
    m_items->Cancel();
    EXPECT_FALSE(group.link.IsModified());
    // Would run the callback if Cancel had left the link marked.
    m_items->Next();
    EXPECT_EQ(group.writes, 0);
    EXPECT_TRUE(ReadSql(m_path, "SELECT 分值 FROM 量表 WHERE id = 3").isNull());
}

TEST_F(LinkTest, RecordChangedOnMovesValuesOpenAndClose) {
    Control group(m_items.get());
    QSignalSpy changed(&group.link, &FieldLink::RecordChanged);
    m_items->Next();
    EXPECT_EQ(changed.count(), 1);
    m_items->Edit();
    m_items->FieldByName("分值").SetAsInteger(1);
    // Edit and the write together add one signal.
    EXPECT_EQ(changed.count(), 2);
    m_items->Close();
    // Closing happens with an edit pending, so the exact number of signals is left open.
    EXPECT_GE(changed.count(), 3);
    EXPECT_FALSE(group.link.GetField().has_value());
    const int beforeOpen = changed.count();
    m_items->Open();
    EXPECT_GT(changed.count(), beforeOpen);
    ASSERT_TRUE(group.link.GetField().has_value());
    EXPECT_EQ(group.link.GetField()->Name(), "分值");

    // A value posted through another dataset on the same row reaches this link.
    Dataset other("other", *m_db, schema::kCatalogueTable, RowSelection::All);
    other.Open();
    ASSERT_TRUE(other.Locate("id", m_items->FieldByName("id").AsInteger()));
    other.Edit();
    other.FieldByName("分值").SetAsInteger(2);
    // Counted after the other dataset's buffer was changed, so the one further signal belongs to
    // its post.
    const int beforePost = changed.count();
    other.Post();
    EXPECT_EQ(changed.count(), beforePost + 1);
    EXPECT_EQ(group.link.GetField()->AsInteger(), 2);
}

// Three ways to have no field: a column that does not exist, a filter that matches no row, and no
// dataset at all. In the last case Modified does nothing instead of failing.
TEST_F(LinkTest, GetFieldIsEmptyWithoutARow) {
    FieldLink missing(m_items.get(), "nope");
    EXPECT_FALSE(missing.GetField().has_value());
    FieldLink score(m_items.get(), "分值");
    m_items->SetFilter("Parent=7");
    EXPECT_FALSE(score.GetField().has_value());
    FieldLink none(nullptr, "分值");
    EXPECT_FALSE(none.GetField().has_value());
    none.Modified();
    EXPECT_FALSE(none.IsModified());
}

TEST_F(LinkTest, ModifiedOnAnEmptySetFails) {
    m_items->SetFilter("Parent=7");
    Control group(m_items.get());
    // Starting the edit fails before the link is marked, so no value is left pending.
    EXPECT_EQ(ErrorOf([&] { group.Pick("1"); }), "items: Cannot edit an empty dataset");
    EXPECT_FALSE(group.link.IsModified());
}

TEST_F(LinkTest, DatasetDestroyedBeforeItsLinksAndTheOtherWayRound) {
    auto control = std::make_unique<Control>(m_items.get());
    {
        Control shortLived(m_items.get(), "Name");
        // Starts an edit that outlives this control; the second control's pick then joins the same
        // edit.
        shortLived.Pick("renamed");
    }  // destroyed while modified: its value is gone with it, the dataset stays usable
    control->Pick("2");
    m_items.reset();  // posts the pending edit, the control's value included
    EXPECT_EQ(FileScore(3), 2);
    EXPECT_EQ(ReadSql(m_path, "SELECT Name FROM 量表 WHERE id = 3").toString(), "q1");
    EXPECT_EQ(control->link.GetDataset(), nullptr);
    EXPECT_FALSE(control->link.GetField().has_value());
    // With the dataset gone, picking and updating must do nothing and leave no mark.
    control->Pick("1");
    control->link.UpdateRecord();
    EXPECT_FALSE(control->link.IsModified());
}

}  // namespace
}  // namespace lucen::store::test
