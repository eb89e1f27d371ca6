// The content file replaced under a running test, as a rebuild, `mv` and `rm` do: the run
// notices, goes on in a rebuild of the same content with the answers given so far, and writes
// nothing into the file it opened, nor into another content.
#include "content_session.h"

#include <lucen/content/conditions.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstdio>
#include <functional>

namespace lucen::content::test {
namespace {

namespace schema = store::schema;
using testing::FlowFixture;
using testing::kFour;
using testing::kFourValues;
using testing::PlainScale;

// rename(2) over the name, as a rebuild puts its new database in place.
void RenameOver(const QString& from, const QString& to) {
    ASSERT_EQ(std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()),
              0);
}

TEST(ContentReplaced, EveryWayTheNameLosesItsFileIsTold) {
    struct Case {
        const char* what;
        // Given the path, and another fixture's file to put there.
        std::function<void(const QString& path, const QString& rebuilt, const QString& other)>
            replace;
        ContentCheck expected;
    };
    const Case cases[] = {
        {"a rebuild of the same content renamed over it",
         [](const QString& path, const QString& rebuilt, const QString&) {
             RenameOver(rebuilt, path);
         },
         ContentCheck::ReplacedSameContent},
        {"other content renamed over it",
         [](const QString& path, const QString&, const QString& other) { RenameOver(other, path); },
         ContentCheck::Replaced},
        {"deleted",
         [](const QString& path, const QString&, const QString&) {
             ASSERT_TRUE(QFile::remove(path));
         },
         ContentCheck::Replaced},
        {"moved away, and a copy of it put back",
         [](const QString& path, const QString&, const QString&) {
             RenameOver(path, path + QStringLiteral(".moved"));
             ASSERT_TRUE(QFile::copy(path + QStringLiteral(".moved"), path));
         },
         ContentCheck::ReplacedSameContent},
        {"moved away",
         [](const QString& path, const QString&, const QString&) {
             RenameOver(path, path + QStringLiteral(".moved"));
         },
         ContentCheck::Replaced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlainScale plain;
        PlainScale rebuilt;  // the same sources built again: the same rows
        FlowFixture other;
        const int scale = other.AddScale(QStringLiteral("情绪量表"), std::nullopt);
        other.AddItem(scale, QStringLiteral("另一个问题"), kFourValues, kFour);
        const QString path = plain.fixture.DatabasePath();

        ContentSession s(plain.fixture);
        s.StartAndAnswer(plain.scale, {2});
        c.replace(path, rebuilt.fixture.DatabasePath(), other.DatabasePath());
        EXPECT_TRUE(s.database.FileReplaced());
        EXPECT_EQ(s.administration.CheckContent(), c.expected);

        // A write now would go to a file nobody reads: it is refused, saying why, and the
        // file under the name is not touched.
        try {
            s.administration.StoreAnswer(QStringLiteral("1"));
            ADD_FAILURE() << "an answer was written to the replaced file";
        } catch (const std::exception& e) {
            EXPECT_THAT(std::string(e.what()), ::testing::HasSubstr("since it was opened"));
        }
        if (QFile::exists(path)) {
            EXPECT_TRUE(ReadStored(path, plain.items[1], schema::kScore).isNull());
        }
    }
}

// After a rebuild of the same content the run goes on in the new file: the answers given so far
// are written into it, the question on show comes again with its ordinal, and the sitting is
// scored from them all.
TEST(ContentReplaced, ARebuildOfTheSameContentGoesOnWithTheAnswers) {
    PlainScale plain;
    PlainScale rebuilt;
    const QString path = plain.fixture.DatabasePath();
    ContentSession s(plain.fixture);
    s.StartAndAnswer(plain.scale, {3, 1});
    EXPECT_EQ(s.administration.CurrentQuestion().text, QStringLiteral("问题三"));
    // A pick waiting on the question on show, not yet stored.
    s.items.Edit();
    s.items.FieldByName(schema::kScore).SetAsInteger(2);

    RenameOver(rebuilt.fixture.DatabasePath(), path);
    ASSERT_EQ(s.administration.CheckContent(), ContentCheck::ReplacedSameContent);
    s.Reopen();
    EXPECT_FALSE(s.database.FileReplaced());
    ASSERT_TRUE(s.administration.Resume());

    EXPECT_EQ(ReadStored(path, plain.items[0], schema::kScore).toInt(), 3);
    EXPECT_EQ(ReadStored(path, plain.items[1], schema::kScore).toInt(), 1);
    EXPECT_EQ(s.administration.CurrentQuestion().text, QStringLiteral("问题三"));
    EXPECT_EQ(s.administration.QuestionNumber(), 3);
    EXPECT_EQ(s.items.FieldByName(schema::kScore).AsInteger(), 2);
    s.administration.QuestionShown();
    EXPECT_EQ(s.administration.CheckContent(), ContentCheck::Unchanged);
    s.administration.StoreAnswer(QStringLiteral("2"));
    EXPECT_FALSE(s.administration.Next());
    const std::optional<Scoring> scoring = s.administration.Score();
    ASSERT_TRUE(scoring);
    EXPECT_EQ(scoring->score, 6.0);
    EXPECT_EQ(ReadStored(path, plain.items[2], schema::kScore).toInt(), 2);
}

// A scale whose second question is asked only after a high first answer: resumed after a
// rebuild, the run skips and asks the same questions as before and keeps its ordinals.
TEST(ContentReplaced, AResumedRunAsksTheSameQuestionsItsConditionsChose) {
    struct Conditional {
        FlowFixture fixture;
        int scale = fixture.AddScale(QStringLiteral("条件量表"), std::nullopt);
        int item[4] = {fixture.AddItem(scale, QStringLiteral("一"), kFourValues, kFour),
                       fixture.AddItem(scale, QStringLiteral("二"), kFourValues, kFour),
                       fixture.AddItem(scale, QStringLiteral("三"), kFourValues, kFour),
                       fixture.AddItem(scale, QStringLiteral("四"), kFourValues, kFour)};
        Conditional() {
            fixture.AddBand(scale, 0, QStringLiteral("6"),
                            {QStringLiteral("低"), QStringLiteral("高")});
            fixture.Exec(QStringLiteral("ALTER TABLE \"量表\" ADD COLUMN \"显示\" TEXT"), {});
            ShowCondition high;
            high.kind = ConditionKind::AnswerAtLeast;
            high.item = 1;
            high.value = 2;
            fixture.SetStoredValue(item[1], schema::kShown,
                                   fixture.Enciphered(EncodeCondition(high)));
        }
    };
    Conditional plain;
    Conditional rebuilt;
    const QString path = plain.fixture.DatabasePath();
    ContentSession s(plain.fixture);
    ASSERT_TRUE(s.catalogue.Locate(schema::kId, plain.scale));
    ASSERT_TRUE(s.administration.Start());
    EXPECT_EQ(s.administration.CurrentQuestion().text, QStringLiteral("一"));
    s.administration.QuestionShown();
    s.administration.StoreAnswer(QStringLiteral("1"));  // too low: 二 is not asked
    ASSERT_TRUE(s.administration.Next());
    EXPECT_EQ(s.administration.CurrentQuestion().text, QStringLiteral("三"));
    s.administration.QuestionShown();
    EXPECT_EQ(s.administration.QuestionTotal(), 3);

    RenameOver(rebuilt.fixture.DatabasePath(), path);
    ASSERT_EQ(s.administration.CheckContent(), ContentCheck::ReplacedSameContent);
    s.Reopen();
    ASSERT_TRUE(s.administration.Resume());
    EXPECT_EQ(s.administration.CurrentQuestion().text, QStringLiteral("三"));
    EXPECT_EQ(s.administration.QuestionNumber(), 2);
    EXPECT_EQ(s.administration.QuestionTotal(), 3);
    s.administration.QuestionShown();
    s.administration.StoreAnswer(QStringLiteral("3"));
    ASSERT_TRUE(s.administration.Next());
    EXPECT_EQ(s.administration.CurrentQuestion().text, QStringLiteral("四"));
    s.administration.StoreAnswer(QStringLiteral("0"));
    EXPECT_FALSE(s.administration.Next());
    const std::optional<Scoring> scoring = s.administration.Score();
    ASSERT_TRUE(scoring);
    EXPECT_EQ(scoring->score, 4.0);
}

// Another content renamed over the file: the run does not go on in it, and nothing of the run
// is written there.
TEST(ContentReplaced, OtherContentIsNotResumed) {
    PlainScale plain;
    PlainScale changed;
    changed.fixture.SetStoredValue(changed.items[2], schema::kValues,
                                   changed.fixture.Enciphered("0|1|2|9"));
    const QString path = plain.fixture.DatabasePath();
    ContentSession s(plain.fixture);
    s.StartAndAnswer(plain.scale, {3, 1});
    RenameOver(changed.fixture.DatabasePath(), path);
    ASSERT_EQ(s.administration.CheckContent(), ContentCheck::Replaced);
    s.Reopen();
    EXPECT_FALSE(s.administration.Resume());
    for (int item : plain.items) {
        EXPECT_TRUE(ReadStored(path, item, schema::kScore).isNull());
    }
}

}  // namespace
}  // namespace lucen::content::test
