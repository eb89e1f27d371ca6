/*
 * Checks how a Field converts between the values SQLite stores and the types callers ask for, and
 * how a write passes through the edit buffer to the file. The tests place the cursor with Locate,
 * read or write through FieldByName, then compare the field itself or, through ReadSql, what a
 * separate connection finds in the file. A write needs Edit before it and reaches the file when
 * the row is posted. Errors are compared with their whole text, so a changed message fails here
 * too.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/error.h>
#include <lucen/store/schema.h>

#include <limits>

#include "fixture.h"

namespace lucen::store::test {
namespace {

// Opens the items dataset without a filter, so all seven fixture rows can be located.
class FieldTest : public ItemsTest {};

TEST_F(FieldTest, NullReadsAsEmptyZeroAndNull) {
    ASSERT_TRUE(m_items->Locate("id", 1));  // Parent, 分值, 参数 and 填写说明 are Null
    for (const char* column : {"Parent", "分值", "参数", "填写说明"}) {
        SCOPED_TRACE(column);
        Field f = m_items->FieldByName(column);
        EXPECT_TRUE(f.IsNull());
        EXPECT_EQ(f.AsString(), "");
        EXPECT_EQ(f.AsInteger(), 0);
        EXPECT_EQ(f.AsFloat(), 0.0);
        EXPECT_TRUE(f.AsVariant().isNull());
        // A typed null variant would also pass isNull; this asks for a variant with no type at
        // all.
        EXPECT_FALSE(f.AsVariant().isValid());
    }
    // Row 4 stores '' where row 1 has Null. AsString gives "" for both, so IsNull is what tells
    // them apart.
    ASSERT_TRUE(m_items->Locate("id", 4));
    EXPECT_FALSE(m_items->FieldByName("填写说明").IsNull()) << "an empty text is not Null";
    EXPECT_EQ(m_items->FieldByName("填写说明").AsString(), "");
}

TEST_F(FieldTest, ReadsConvertStoredValues) {
    ASSERT_TRUE(m_items->Locate("id", 2));
    EXPECT_EQ(m_items->FieldByName("参数").AsFloat(), 0.5);
    EXPECT_EQ(m_items->FieldByName("参数").AsString(), "0.5");
    // A half rounds up here: truncation, or rounding halves to the even number, would give 0.
    EXPECT_EQ(m_items->FieldByName("参数").AsInteger(), 1) << "rounded";
    EXPECT_EQ(m_items->FieldByName("分值").AsString(), "5");
    EXPECT_EQ(m_items->FieldByName("分值").AsFloat(), 5.0);
    EXPECT_EQ(m_items->FieldByName("分值").AsVariant(), QVariant(qlonglong{5}));
    EXPECT_EQ(m_items->FieldByName("Parent").AsInteger(), 1);
    EXPECT_EQ(m_items->FieldByName("Name").AsString(), "Scale A");
    EXPECT_TRUE(m_items->FieldByName("目录").IsNumeric());
    EXPECT_TRUE(m_items->FieldByName("参数").IsNumeric());
    EXPECT_FALSE(m_items->FieldByName("Name").IsNumeric());

    EXPECT_EQ(ErrorOf([&] { m_items->FieldByName("Name").AsInteger(); }),
              "items: 'Scale A' is not a valid integer value for field 'Name'");
    EXPECT_EQ(ErrorOf([&] { m_items->FieldByName("Name").AsFloat(); }),
              "items: 'Scale A' is not a valid floating point value for field 'Name'");
    // The text begins with a digit but is refused whole, not read as 1.
    ASSERT_TRUE(m_items->Locate("id", 3));
    EXPECT_EQ(ErrorOf([&] { m_items->FieldByName("分值范围").AsInteger(); }),
              "items: '1|2' is not a valid integer value for field '分值范围'");
}

// Rows are read through SQLite's own interface; each storage class must come back as the type
// and value QtSql would give.
TEST_F(StoreTest, EveryStorageClassReadsBackAsStored) {
    // Column v is declared without a type, so SQLite converts nothing on insert and each value
    // keeps its own storage class. The second number is the smallest 64-bit integer, and the blob
    // begins with a zero byte, which would cut it short if it were read as a C string.
    RunSql(m_path, {"CREATE TABLE mixed (v)",
                    "INSERT INTO mixed VALUES (42), (-9223372036854775808), (1.5), ('text'), (''), "
                    "('Ünïcode 量表 😀'), (x'00ff10'), (NULL), ('same'), ('same'), ('same')"});
    Database db(m_path);
    Dataset mixed("mixed", db, "mixed", RowSelection::All);
    mixed.Open();
    // Same order as the inserted rows. The byte array is given its length of 3, since its first
    // byte would otherwise end it at once.
    const std::vector<QVariant> expected = {
        QVariant(qlonglong{42}),
        QVariant(std::numeric_limits<qlonglong>::min()),
        QVariant(1.5),
        QVariant(QString("text")),
        QVariant(QString("")),
        QVariant(QString("Ünïcode 量表 😀")),
        QVariant(QByteArray("\x00\xff\x10", 3)),
        QVariant(),
        QVariant(QString("same")),
        QVariant(QString("same")),
        QVariant(QString("same")),
    };
    const std::vector<QVariant> values = mixed.ColumnValues("v");
    ASSERT_EQ(values.size(), expected.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        // QVariant's == lets numbers of different types be equal, so 42 held as an int would pass
        // the value check alone.
        EXPECT_EQ(values[i].typeId(), expected[i].typeId());
        EXPECT_EQ(values[i], expected[i]);
        EXPECT_EQ(values[i].isNull(), expected[i].isNull());
    }
    // Equal texts in following rows may share their bytes; a post to one leaves the others.
    mixed.First();
    // Nine steps from index 0 reach index 9, the middle of the three equal texts at 8, 9 and 10,
    // so a neighbour on either side can show a wrongly shared change.
    for (int i = 0; i < 9; ++i) {
        mixed.Next();
    }
    mixed.Edit();
    mixed.FieldByName("v").SetAsString("changed");
    mixed.Post();
    const std::vector<QVariant> after = mixed.ColumnValues("v");
    EXPECT_EQ(after[8], QVariant(QString("same")));
    EXPECT_EQ(after[9], QVariant(QString("changed")));
    EXPECT_EQ(after[10], QVariant(QString("same")));
}

TEST_F(FieldTest, WritingTextIntoNumericColumns) {
    struct Case {
        const char* column;
        const char* text;
        // Three outcomes share this field: an invalid variant means the write fails, a nullptr
        // variant (valid, yet null) means Null is stored, and anything else is the expected value
        // with its type.
        QVariant stored;  // invalid: the write fails
    };
    // Whole numbers are taken by value, not by spelling: "3.0" becomes 3 but "2.5" is refused.
    // Blanks around a number are dropped, yet a lone blank is an error while the empty text means
    // Null. The row of nines is beyond the 64-bit range and must fail rather than wrap or be
    // clipped.
    const Case cases[] = {
        {"分值", "7", qlonglong{7}},
        {"分值", "-3", qlonglong{-3}},
        {"分值", " 4 ", qlonglong{4}},
        {"分值", "3.0", qlonglong{3}},
        {"分值", "", QVariant(QMetaType::fromType<std::nullptr_t>())},
        {"分值", "2.5", QVariant()},
        {"分值", "abc", QVariant()},
        {"分值", "1|2", QVariant()},
        {"分值", "0x10", QVariant()},
        {"分值", " ", QVariant()},
        {"分值", "99999999999999999999", QVariant()},
        {"参数", "2.5", 2.5},
        {"参数", "-1e-3", -0.001},
        {"参数", "4", 4.0},
        {"参数", "nan", QVariant()},
        {"参数", "1,5", QVariant()},
        {"目录", "1", qlonglong{1}},
        {"目录", "yes", QVariant()},
    };
    ASSERT_TRUE(m_items->Locate("id", 4));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " <- '" + c.text + "'");
        m_items->Edit();
        // The same Field is read again after the write, so it has to show the buffer's present
        // value and not one kept from when it was obtained.
        Field f = m_items->FieldByName(c.column);
        const QVariant before = f.AsVariant();
        const std::string error = ErrorOf([&] { f.SetAsString(QString::fromUtf8(c.text)); });
        if (!c.stored.isValid()) {
            // Unlike the read errors, this message does not begin with the dataset's name.
            EXPECT_EQ(error, std::string("Invalid value for field '") + c.column + "'");
            EXPECT_EQ(f.AsVariant(), before) << "a failed write leaves the buffer alone";
        } else if (c.stored.typeId() == QMetaType::Nullptr) {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(f.IsNull());
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(f.AsVariant(), c.stored);
            EXPECT_EQ(f.AsVariant().typeId(), c.stored.typeId());
        }
        // Drops the buffer so that the next case starts from the stored row and not from this
        // case's value.
        m_items->Cancel();
    }
}

TEST_F(FieldTest, WrittenValuesAreStoredWithTheirTypes) {
    ASSERT_TRUE(m_items->Locate("id", 4));
    m_items->Edit();
    m_items->FieldByName("分值").SetAsString("2");
    m_items->FieldByName("参数").SetAsVariant(1.25);
    m_items->FieldByName("Name").SetAsInteger(12);
    m_items->FieldByName("填写说明").Clear();
    m_items->Post();
    // typeof gives the text 'null' for a Null, so the joined string stays readable where joining
    // the value itself would make it all Null. The 12 written as an integer must arrive in Name as
    // text.
    EXPECT_EQ(ReadSql(m_path,
                      "SELECT typeof(分值) || typeof(参数) || typeof(Name) || "
                      "typeof(填写说明) FROM 量表 WHERE id = 4")
                  .toString(),
              "integerrealtextnull");
    EXPECT_EQ(ReadSql(m_path, "SELECT Name FROM 量表 WHERE id = 4").toString(), "12");

    // The cursor is still on row 4 after the post, so no new Locate is needed. The empty text has
    // to replace the 2 stored above with Null.
    m_items->Edit();
    m_items->FieldByName("分值").SetAsString("");
    m_items->Post();
    EXPECT_TRUE(ReadSql(m_path, "SELECT 分值 FROM 量表 WHERE id = 4").isNull());
}

TEST_F(FieldTest, WritingOutsideEditModeFails) {
    EXPECT_EQ(ErrorOf([&] { m_items->FieldByName("分值").SetAsInteger(1); }),
              "items: Dataset not in edit mode");
    // The refused write must not start an edit by itself; FieldLink::Modified, in contrast, does
    // start one.
    EXPECT_EQ(m_items->GetState(), Dataset::State::Browse);
}

TEST_F(FieldTest, ReadsSeeTheEditBuffer) {
    ASSERT_TRUE(m_items->Locate("id", 4));
    m_items->Edit();
    m_items->FieldByName("分值").SetAsInteger(1);
    EXPECT_EQ(m_items->FieldByName("分值").AsInteger(), 1);
    EXPECT_EQ(m_items->FieldByName("Name").AsString(), "q2") << "unchanged columns read through";
    m_items->SetFiltered(false);  // posts though the filter state does not change
    // The file held 3 before, and ReadSql uses another connection, so a 1 here proves the row was
    // posted and not just changed in the buffer.
    EXPECT_EQ(ReadSql(m_path, "SELECT 分值 FROM 量表 WHERE id = 4").toInt(), 1);
}

}  // namespace
}  // namespace lucen::store::test
