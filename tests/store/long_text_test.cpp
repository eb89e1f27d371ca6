// Long texts are not held by the datasets but read from the file when asked for; what a dataset
// shows must still be what it read when it opened.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include "fixture.h"

namespace lucen::store::test {
namespace {

QString Literal(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

// Names of rows 3, 4 and 6 of the fixture, around the length from which texts stay in the file.
class LongTextTest : public ItemsTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        m_texts = {
            {3, QString(47, u'a')},
            {4, QString(48, u'b')},
            {6, QStringLiteral("第一题：") + QString(20000, u'长') + QStringLiteral("'引号'")},
        };
        QStringList updates;
        for (const auto& [id, text] : m_texts) {
            updates << QStringLiteral("UPDATE 量表 SET Name = %1, 结果 = %1 WHERE id = %2")
                           .arg(Literal(text))
                           .arg(id);
        }
        RunSql(m_path, updates);
        OpenItems();
    }
    QString NameOf(int id, const QString& column = QStringLiteral("Name")) {
        EXPECT_TRUE(m_items->Locate(QStringLiteral("id"), id));
        return m_items->FieldByName(column).AsString();
    }

    std::vector<std::pair<int, QString>> m_texts;
};

TEST_F(LongTextTest, TextsOfEveryLengthReadAsStored) {
    for (const auto& [id, text] : m_texts) {
        SCOPED_TRACE(id);
        EXPECT_EQ(NameOf(id), text);
        EXPECT_EQ(NameOf(id, QStringLiteral("结果")), text);
    }
    // The whole column at once, and rows with the same text one after the other.
    RunSql(m_path, {"UPDATE 量表 SET Name = (SELECT Name FROM 量表 WHERE id = 6) WHERE id = 7"});
    m_db->Close();
    m_items->Open();
    const std::vector<QVariant> names = m_items->ColumnValues(QStringLiteral("Name"));
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names[2].toString(), m_texts[0].second);
    EXPECT_EQ(names[3].toString(), m_texts[1].second);
    EXPECT_EQ(names[5].toString(), m_texts[2].second);
    EXPECT_EQ(names[6].toString(), m_texts[2].second);
}

TEST_F(LongTextTest, AnotherProgramsWritesToOtherValuesChangeNothing) {
    RunSql(m_path, {"UPDATE 量表 SET 分值 = 9, 填写说明 = 'x' WHERE id = 6",
                    "UPDATE 量表 SET Name = 'other' WHERE id = 4"});
    EXPECT_EQ(NameOf(3), m_texts[0].second);
    EXPECT_EQ(NameOf(6), m_texts[2].second);
    // The static cursor keeps what it read, here the answer another program replaced.
    EXPECT_EQ(m_items->FieldByName(QStringLiteral("分值")).AsInteger(), 1);
}

TEST_F(LongTextTest, ALongTextAnotherProgramChangedIsNeverShownInItsPlace) {
    RunSql(
        m_path,
        {QStringLiteral("UPDATE 量表 SET Name = %1 WHERE id = 4").arg(Literal(QString(48, u'c'))),
         "DELETE FROM 量表 WHERE id = 6"});
    ASSERT_TRUE(m_items->Locate(QStringLiteral("id"), 4));
    EXPECT_THAT(ErrorOf([&] { (void)m_items->FieldByName(QStringLiteral("Name")).AsString(); }),
                ::testing::HasSubstr("another program changed the column 'Name' of row"));
    ASSERT_TRUE(m_items->Locate(QStringLiteral("id"), 6));
    EXPECT_THAT(ErrorOf([&] { (void)m_items->FieldByName(QStringLiteral("结果")).AsString(); }),
                ::testing::HasSubstr("Cannot read table '量表' from '"));
    // Its other long text was not changed: still readable.
    ASSERT_TRUE(m_items->Locate(QStringLiteral("id"), 4));
    EXPECT_EQ(m_items->FieldByName(QStringLiteral("结果")).AsString(), m_texts[1].second);
}

TEST_F(LongTextTest, APostedTextIsReadFromTheDatasetAndAFreshOpenReadsTheFile) {
    ASSERT_TRUE(m_items->Locate(QStringLiteral("id"), 6));
    const QString posted = QString(100, u'p');
    m_items->Edit();
    m_items->FieldByName(QStringLiteral("Name")).SetAsString(posted);
    m_items->Post();
    RunSql(m_path, {"UPDATE 量表 SET Name = 'behind its back' WHERE id = 6"});
    EXPECT_EQ(NameOf(6), posted);
    m_db->Close();
    m_items->Open();
    EXPECT_EQ(NameOf(6), QStringLiteral("behind its back"));
}

}  // namespace
}  // namespace lucen::store::test
