// Items asked on a condition, on small real content files: the person's sex, an earlier answer,
// how a skipped item scores, the question total, a hidden total, and a file made before any of
// it asking every item as it always did.
#include "content_session.h"
#include "test_flow_fixture.h"

#include <lucen/content/administration.h>
#include <lucen/content/conditions.h>
#include <lucen/content/error.h>
#include <lucen/content/factors.h>
#include <lucen/content/gbk.h>
#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace lucen::content {
namespace {

namespace schema = store::schema;
using testing::FlowFixture;
using testing::kFour;
using testing::kFourValues;

struct Asking {
    QStringList asked;        // the questions shown, in order
    std::vector<int> totals;  // the question total while each was shown
    FinishedAdministration done;
};

struct Session : test::ContentSession {
    using ContentSession::ContentSession;

    // Picks the option at each index for the questions in the order they are shown.
    Asking Take(int scale, const QString& sex, const std::vector<int>& picks) {
        // Picks are used up by the questions shown, so a skipped item takes none: with item 3
        // skipped, the third pick answers item 4. Each pick is an index into the question's
        // choices, not an option value.
        Asking run;
        EXPECT_TRUE(catalogue.Locate(schema::kId, scale));
        administration.SetPersonSex(sex);
        std::size_t next = 0;
        for (bool asking = administration.Start(); asking; asking = administration.Next()) {
            const Question question = administration.CurrentQuestion();
            run.asked << question.text;
            // Read before the answer is stored, so an answer shows its effect on the total one
            // question later.
            run.totals.push_back(administration.QuestionTotal());
            if (next < picks.size()) {
                administration.StoreAnswer(
                    question.choices.ValueAt(static_cast<std::size_t>(picks[next])));
            }
            ++next;
        }
        // The scales here have no categories, so an empty scoring is a failure and not a category
        // still to be asked.
        const std::optional<Scoring> scoring = administration.Score();
        if (!scoring) {
            ADD_FAILURE() << "no scoring";
            return run;
        }
        run.done = administration.Result(*scoring, QStringLiteral("."));
        return run;
    }
};

// Four items 0-3 named 一 to 四, bands below and from 6, and a factor: the mean of items 2, 3.
struct FourItems {
    // Members are initialised in the order they are declared: the fixture has to come first, then
    // the scale, then the items that refer to it. The braced list runs left to right, which gives
    // the items the positions 1 to 4.
    FlowFixture fixture;
    int scale = fixture.AddScale(QStringLiteral("条件量表"), std::nullopt);
    int item[4] = {fixture.AddItem(scale, QStringLiteral("一"), kFourValues, kFour),
                   fixture.AddItem(scale, QStringLiteral("二"), kFourValues, kFour),
                   fixture.AddItem(scale, QStringLiteral("三"), kFourValues, kFour),
                   fixture.AddItem(scale, QStringLiteral("四"), kFourValues, kFour)};
    // The factor's limit of 9 is above the highest mean, 3, so its lower text is expected whatever
    // the answers. withColumn false leaves the file without the column for conditions, and AskOn
    // must not be used then.
    explicit FourItems(bool withColumn = true) {
        fixture.AddBand(scale, 0, QStringLiteral("6"),
                        {QStringLiteral("低"), QStringLiteral("高")});
        test::AddFactorTable(fixture);
        FactorRule mean;
        mean.name = ToGbk(QStringLiteral("均值"));
        mean.positions = {2, 3};
        mean.combine = Combine::Mean;
        test::AddFactor(fixture, scale, 1, 0, mean, QStringLiteral("9"),
                        {QStringLiteral("因子低"), QStringLiteral("因子高")});
        if (withColumn) {
            fixture.Exec(QStringLiteral("ALTER TABLE \"量表\" ADD COLUMN \"显示\" TEXT"), {});
        }
    }
    // Positions count from 1, as in the conditions themselves, while the array counts from 0.
    void AskOn(int position, const ShowCondition& condition) {
        fixture.SetStoredValue(item[position - 1], schema::kShown,
                               fixture.Enciphered(EncodeCondition(condition)));
    }
};

// Without a skipped value the item is left out of the scoring when it is not asked; with one it
// counts as that value, and 0 is such a value too.
ShowCondition OnSex(const QString& sex, std::optional<int> skipped = std::nullopt) {
    ShowCondition c;
    c.kind = ConditionKind::Sex;
    c.sex = sex;
    c.skippedValue = skipped;
    return c;
}

ShowCondition OnAnswer(ConditionKind kind, int item, int value) {
    ShowCondition c;
    c.kind = kind;
    c.item = item;
    c.value = value;
    return c;
}

const QString kMale = QStringLiteral("男");
const QString kFemale = QStringLiteral("女");

TEST(Conditions, TheSexDecidesWhetherAnItemIsAskedAndHowItScores) {
    struct Case {
        const char* what;
        bool withColumn;
        std::optional<int> skippedValue;
        QString sex;
        std::vector<int> picks;
        QStringList asked;
        std::vector<int> totals;
        double score;
        std::optional<double> mean;
        bool thirdSkipped;
        std::optional<int> thirdValue;
    };
    const QStringList all{"一", "二", "三", "四"};
    const QStringList notThird{"一", "二", "四"};
    // Item 3 is for women; its row holds 3 from an earlier run, which must never count when it
    // is skipped.
    const Case cases[] = {
        {"a man skips it; left out of the mean",
         true,
         std::nullopt,
         kMale,
         {1, 2, 3},
         notThird,
         {3, 3, 3},
         6,
         2.0,
         true,
         std::nullopt},
        {"a man skips it; it scores its skipped value, in the mean too",
         true,
         0,
         kMale,
         {1, 2, 3},
         notThird,
         {3, 3, 3},
         6,
         1.0,
         true,
         0},
        {"a woman is asked it",
         true,
         std::nullopt,
         kFemale,
         {1, 2, 1, 3},
         all,
         {4, 4, 4, 4},
         7,
         1.5,
         false,
         1},
        {"an unknown sex is asked it",
         true,
         std::nullopt,
         QString(),
         {1, 2, 1, 3},
         all,
         {4, 4, 4, 4},
         7,
         1.5,
         false,
         1},
        {"a file without the column asks everyone",
         false,
         std::nullopt,
         kMale,
         {1, 2, 1, 3},
         all,
         {4, 4, 4, 4},
         7,
         1.5,
         false,
         1},
    };
    // With item 3 skipped the sum is 1 + 2 + 3 = 6, and the mean is 2.0 from item 2 alone, or (2 +
    // 0) / 2 = 1.0 when the skipped value 0 takes part. When it is asked, the sum is 7 and the
    // mean (2 + 1) / 2 = 1.5. Counting the stored 3 would make the man's sum 9.
    for (const Case& c : cases) {
        FourItems s(c.withColumn);
        s.fixture.SetStoredValue(s.item[2], schema::kScore, 3);
        if (c.withColumn) {
            s.AskOn(3, OnSex(kFemale, c.skippedValue));
        }
        Session session(s.fixture);
        const Asking run = session.Take(s.scale, c.sex, c.picks);
        EXPECT_EQ(run.asked, c.asked) << c.what;
        EXPECT_EQ(run.totals, c.totals) << c.what;
        EXPECT_DOUBLE_EQ(run.done.score, c.score) << c.what;
        // A skipped item is still listed among the answers and marked as skipped, so index 2 is
        // item 3 in each case.
        ASSERT_EQ(run.done.answers.size(), 4u) << c.what;
        const AnsweredItem& third = run.done.answers[2];
        EXPECT_EQ(third.skipped, c.thirdSkipped) << c.what;
        EXPECT_EQ(third.value, c.thirdValue) << c.what;
        if (c.thirdSkipped) {
            EXPECT_TRUE(third.caption.isEmpty()) << c.what;
        }
        ASSERT_EQ(run.done.factors.size(), 1u);
        EXPECT_EQ(run.done.factors[0].score, c.mean) << c.what;
    }
}

TEST(Conditions, AnEarlierAnswerDecidesAndTheTotalFollowsIt) {
    struct Case {
        std::vector<int> picks;
        QStringList asked;
        std::vector<int> totals;
        double score;
        std::vector<bool> skipped;
    };
    // Item 3 when item 1 is at least 2; item 4 when item 3 is exactly 1. Until item 1 is
    // answered both may come, so the total counts them; it shrinks once they cannot.
    const Case cases[] = {
        {{0, 1}, {"一", "二"}, {4, 2}, 1, {false, false, true, true}},
        {{1, 1}, {"一", "二"}, {4, 2}, 2, {false, false, true, true}},
        {{2, 0, 1, 3}, {"一", "二", "三", "四"}, {4, 4, 4, 4}, 6, {false, false, false, false}},
        {{3, 0, 0}, {"一", "二", "三"}, {4, 4, 4}, 3, {false, false, false, true}},
        {{3, 0, 2}, {"一", "二", "三"}, {4, 4, 4}, 5, {false, false, false, true}},
    };
    // In the first case item 1 gets 0, below 2, so item 3 is skipped; item 4 needs an answer of 1
    // there, finds none and is skipped as well, and the total drops from 4 to 2. In the last case
    // item 3 gets 2, which is not 1, so item 4 is skipped. The total still reads 4 because it was
    // taken before that answer.
    for (const Case& c : cases) {
        FourItems s;
        s.AskOn(3, OnAnswer(ConditionKind::AnswerAtLeast, 1, 2));
        s.AskOn(4, OnAnswer(ConditionKind::AnswerEquals, 3, 1));
        // An answer left in a row that is skipped now is not counted.
        s.fixture.SetStoredValue(s.item[3], schema::kScore, 3);
        Session session(s.fixture);
        const Asking run = session.Take(s.scale, QString(), c.picks);
        const std::string what = run.asked.join(u',').toStdString();
        EXPECT_EQ(run.asked, c.asked) << what;
        EXPECT_EQ(run.totals, c.totals) << what;
        EXPECT_DOUBLE_EQ(run.done.score, c.score) << what;
        ASSERT_EQ(run.done.answers.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(run.done.answers[i].skipped, c.skipped[i]) << what << " item " << i + 1;
        }
    }
}

TEST(Conditions, ATotalCanBeHiddenAndShowsAsBefore) {
    for (const bool hidden : {false, true}) {
        FourItems s;
        if (hidden) {
            // The marker goes on the scale's own row, in the same column that holds the condition
            // of an item.
            s.fixture.SetStoredValue(s.scale, schema::kShown,
                                     s.fixture.Enciphered(EncodeHiddenTotal()));
        }
        Session session(s.fixture);
        // 3 + 3 + 0 + 1 = 7 reaches the limit of 6, and the mean of items 2 and 3 is (3 + 0) / 2 =
        // 1.5.
        const Asking run = session.Take(s.scale, QString(), {3, 3, 0, 1});
        EXPECT_EQ(run.done.totalShown, !hidden);
        EXPECT_DOUBLE_EQ(run.done.score, 7);  // kept for the rules either way
        const QString text = run.done.ResultText();
        // Hiding removes the number and its label, while the band text and the factor line stay.
        if (hidden) {
            EXPECT_TRUE(text.startsWith(kDisclaimerNotice + QStringLiteral("高")))
                << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("得分："))) << text.toStdString();
        } else {
            EXPECT_TRUE(text.startsWith(kDisclaimer + QStringLiteral("7\r高")))
                << text.toStdString();
        }
        EXPECT_TRUE(text.contains(QStringLiteral("\r均值：1.5，因子低"))) << text.toStdString();
    }
}

TEST(Conditions, AStoredConditionThatIsNoneStopsTheStart) {
    FourItems s;
    // An unknown kind stops the run before the first question, so the item is neither shown nor
    // dropped silently.
    s.fixture.SetStoredValue(s.item[1], schema::kShown,
                             s.fixture.Enciphered(QStringLiteral("sometimes|1|2|")));
    Session session(s.fixture);
    ASSERT_TRUE(session.catalogue.Locate(schema::kId, s.scale));
    EXPECT_THROW(session.administration.Start(), ContentError);
    // The encoded form has four fields: kind, sex or item, value, skipped value. The first string
    // has one field too few, the second names no sex, the third has no number for the item and the
    // fourth none for the skipped value.
    for (const char* bad : {"sex|男|", "sex|其他||", "at_least|x|1|", "equals|2|1|y"}) {
        EXPECT_THROW(DecodeCondition(QString::fromUtf8(bad)), ContentError) << bad;
    }
    // The round trip has to keep a negative value, and in the second check an absent skipped value
    // has to stay absent and not turn into 0.
    ShowCondition c = OnAnswer(ConditionKind::AnswerEquals, 2, -1);
    c.skippedValue = 4;
    EXPECT_EQ(DecodeCondition(EncodeCondition(c)), c);
    EXPECT_EQ(DecodeCondition(EncodeCondition(OnSex(kMale))), OnSex(kMale));
}

}  // namespace
}  // namespace lucen::content
