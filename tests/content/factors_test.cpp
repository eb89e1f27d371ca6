// Factors (subscales) on small real content files: how items combine, rounding, reversed and
// skipped items, bands per category, and a file without factors scoring as before.
#include "content_session.h"
#include "test_flow_fixture.h"

#include <lucen/content/administration.h>
#include <lucen/content/error.h>
#include <lucen/content/factors.h>
#include <lucen/content/gbk.h>
#include <lucen/content/lists.h>
#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace lucen::content {
namespace {

namespace schema = store::schema;
using test::AddFactor;
using test::AddFactorTable;
using testing::FlowFixture;
using testing::kFour;
using testing::kFourValues;

// Lies outside the option indexes, which start at 0. Run must test for it before casting a pick to
// std::size_t, where -1 would become a huge index.
constexpr int kSkip = -1;

// Positions count the scale's items from 1, and the name is held in GBK. countAtLeast is given
// only with Combine::CountAtLeast; the other rules here leave it 0.
FactorRule Rule(const char* name, std::vector<int> positions, Combine combine = Combine::Sum,
                double multiplier = 1.0, Rounding rounding = Rounding::None, int decimals = 0,
                int countAtLeast = 0) {
    FactorRule rule;
    rule.name = ToGbk(QString::fromUtf8(name));
    rule.positions = std::move(positions);
    rule.combine = combine;
    rule.multiplier = multiplier;
    rule.rounding = rounding;
    rule.decimals = decimals;
    rule.countAtLeast = countAtLeast;
    return rule;
}

// Adds to the shared session a whole sitting in one call, from locating the scale to the finished
// result with its factors and alerts.
struct Session : test::ContentSession {
    using ContentSession::ContentSession;

    // Picks the option at each index (kSkip: none), as a person clicks them.
    FinishedAdministration Run(int scale, const std::vector<int>& picks,
                               std::optional<int> category = std::nullopt) {
        // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and this
        // method returns one.
        EXPECT_TRUE(catalogue.Locate(schema::kId, scale));
        std::size_t next = 0;
        // Start and Next both return whether there is a question to ask, so the loop ends after
        // the last one. The index advances for skipped questions too, which keeps picks lined up
        // with questions.
        for (bool asking = administration.Start(); asking; asking = administration.Next()) {
            const Question question = administration.CurrentQuestion();
            // A picks list shorter than the scale leaves the remaining questions unanswered, the
            // same as kSkip.
            if (next < picks.size() && picks[next] != kSkip) {
                administration.StoreAnswer(
                    question.choices.ValueAt(static_cast<std::size_t>(picks[next])));
            }
            ++next;
        }
        // For a scale with categories the first call gives no scoring. The category is then put
        // into the score field of the scale's catalogue row, and the second call scores with it.
        std::optional<Scoring> scoring = administration.Score();
        if (category) {
            EXPECT_FALSE(scoring);
            catalogue.Edit();
            catalogue.FieldByName(schema::kScore).SetAsInteger(*category);
            scoring = administration.Score();
        }
        // Without this an empty optional would be dereferenced below; the test is marked failed
        // and gets an empty result instead.
        if (!scoring) {
            ADD_FAILURE() << "no scoring";
            return {};
        }
        return administration.Result(*scoring, QStringLiteral("."));
    }
};

// Four items 0-3; the third is reversed (its first option scores 3).
struct FourItems {
    // Must stay declared before scale, whose initializer already uses the fixture.
    FlowFixture fixture;
    int scale = fixture.AddScale(QStringLiteral("因子量表"), std::nullopt);
    FourItems() {
        fixture.AddItem(scale, QStringLiteral("一"), kFourValues, kFour);
        fixture.AddItem(scale, QStringLiteral("二"), kFourValues, kFour);
        fixture.AddItem(scale, QStringLiteral("三（反向）"), QStringLiteral("3|2|1|0"), kFour);
        fixture.AddItem(scale, QStringLiteral("四"), kFourValues, kFour);
        // A total of 6 already falls in the upper band: reaching the threshold is enough.
        fixture.AddBand(scale, 0, QStringLiteral("6"),
                        {QStringLiteral("总低"), QStringLiteral("总高")});
        // Rows can be added only once the table exists, so it is made here, before the tests call
        // AddFactor.
        AddFactorTable(fixture);
    }
};

// Each case puts a single factor on the four items and checks its score, the score's text and its
// band after a full sitting.
TEST(Factors, CombineMultiplyRoundAndBand) {
    struct Case {
        const char* what;
        FactorRule rule;
        std::vector<int> picks;  // option indexes
        QString score;           // empty: no score
        QString band;
    };
    // In the first case picks 1 and 2 give (1 + 2) * 2 = 6, which reaches the top band. The mean
    // of items 1, 2 and 4 is (1 + 1 + 2) / 3; with item 2 skipped it is (3 + 3) / 2 = 3, the
    // divisor counting answered items only.
    const Case cases[] = {
        {"sum times two", Rule("和", {1, 2}, Combine::Sum, 2), {1, 2, 0, 0}, "6", "高"},
        {"reversed item: its first option is 3", Rule("反", {3}), {0, 0, 0, 0}, "3", "中"},
        {"reversed item: its last option is 0", Rule("反", {3}), {0, 0, 3, 0}, "0", "低"},
        {"threshold itself goes past it", Rule("和", {1, 4}), {1, 0, 0, 2}, "3", "中"},
        {"just below a threshold", Rule("和", {1, 4}), {1, 0, 0, 1}, "2", "低"},
        {"a skipped item counts 0 in a sum", Rule("和", {1, 2}), {3, kSkip, 0, 0}, "3", "中"},
        {"mean of three",
         Rule("均", {1, 2, 4}, Combine::Mean),
         {1, 1, 0, 2},
         "1.33333333333333",
         "低"},
        {"a skipped item is left out of a mean",
         Rule("均", {1, 2, 4}, Combine::Mean),
         {3, kSkip, 0, 3},
         "3",
         "中"},
        {"a mean with nothing answered has no score",
         Rule("均", {2}, Combine::Mean),
         {0, kSkip, 0, 0},
         "",
         ""},
        {"mean rounded half up to one place",
         Rule("均", {1, 2, 4}, Combine::Mean, 1, Rounding::HalfUp, 1),
         {1, 1, 0, 2},
         "1.3",
         "低"},
        {"a half rounds up",
         Rule("半", {1, 2}, Combine::Sum, 0.5, Rounding::HalfUp),
         {2, 3, 0, 0},
         "3",
         "中"},
        {"a half rounds down with down",
         Rule("半", {1, 2}, Combine::Sum, 0.5, Rounding::Down),
         {2, 3, 0, 0},
         "2",
         "低"},
        {"count of answers at least 2",
         Rule("数", {1, 2, 3, 4}, Combine::CountAtLeast, 1, Rounding::None, 0, 2),
         {2, 1, 0, 3},
         "3",
         "中"},
        {"a skipped item is no count",
         Rule("数", {1, 2, 3, 4}, Combine::CountAtLeast, 1, Rounding::None, 0, 2),
         {kSkip, kSkip, 3, 0},
         "0",
         "低"},
    };
    for (const Case& c : cases) {
        FourItems s;
        // Two thresholds part three bands: below 3 is 低, from 3 to below 6 is 中, and 6 or more is
        // 高.
        AddFactor(s.fixture, s.scale, 1, 0, c.rule, QStringLiteral("3|6"),
                  {QStringLiteral("低"), QStringLiteral("中"), QStringLiteral("高")});
        Session session(s.fixture);
        const FinishedAdministration done = session.Run(s.scale, c.picks);
        // Stops the test before factors[0] is read from an empty list.
        ASSERT_EQ(done.factors.size(), 1u) << c.what;
        const FactorResult& f = done.factors[0];
        EXPECT_EQ(f.name, FromGbk(c.rule.name)) << c.what;
        EXPECT_EQ(f.scoreText, c.score) << c.what;
        // A missing score is not a score of 0: it has no value and an empty text, while 0 has a
        // value and the text "0".
        EXPECT_EQ(f.score.has_value(), !c.score.isEmpty()) << c.what;
        EXPECT_EQ(f.bandText, c.band) << c.what;
    }
}

TEST(Factors, RoundingOfDecimalHalves) {
    // With a single answer of 1 the unrounded score equals the multiplier, so each line below
    // tests the rounding alone.
    const std::vector<std::optional<int>> one{1};
    // The double nearest 2.675 lies slightly below it, so rounding the binary value would give
    // 2.67; the half has to be judged on the decimal number.
    EXPECT_EQ(FactorScore(Rule("x", {1}, Combine::Sum, 2.675, Rounding::HalfUp, 2), one), 2.68);
    // Halves of negative scores go away from zero, not towards the larger number.
    EXPECT_EQ(FactorScore(Rule("x", {1}, Combine::Sum, -2.5, Rounding::HalfUp), one), -3.0);
    EXPECT_EQ(FactorScore(Rule("x", {1}, Combine::Sum, 2.999, Rounding::Down, 2), one), 2.99);
    // A position past the answers counts as unanswered.
    EXPECT_EQ(FactorScore(Rule("x", {1, 9}), one), 1.0);
}

TEST(Factors, OrderTotalAndResultText) {
    FourItems s;
    // Stored with ordinal 2 before the factor with ordinal 1, so the order checked below must come
    // from the ordinals and not from the order of the rows.
    AddFactor(s.fixture, s.scale, 2, 0, Rule("乙", {3, 4}), QStringLiteral("2"),
              {QStringLiteral("乙低"), QStringLiteral("乙高")});
    AddFactor(s.fixture, s.scale, 1, 0, Rule("甲", {1, 2}), QStringLiteral("2"),
              {QStringLiteral("甲低"), QStringLiteral("甲高")});
    // Another scale's factors are not this one's.
    AddFactor(s.fixture, s.scale + 100, 1, 0, Rule("别", {1}), QStringLiteral("2"),
              {QStringLiteral("别低"), QStringLiteral("别高")});
    Session session(s.fixture);
    // The third item is reversed, so its option 3 scores 0. The total is 3 + 3 + 0 + 0 = 6, factor
    // 甲 is 6 and factor 乙 is 0.
    const FinishedAdministration done = session.Run(s.scale, {3, 3, 3, 0});
    EXPECT_EQ(done.scoreText, QStringLiteral("6"));
    EXPECT_EQ(done.bandText, QStringLiteral("总高"));
    ASSERT_EQ(done.factors.size(), 2u);
    EXPECT_EQ(done.factors[0].name, QStringLiteral("甲"));
    EXPECT_EQ(done.factors[1].bandText, QStringLiteral("乙低"));
    EXPECT_EQ(done.ResultText(), kDisclaimer + QStringLiteral("6\r总高\r甲：6，甲高\r乙：0，乙低"));
}

TEST(Factors, BandOfTheChosenCategory) {
    FlowFixture fixture;
    const int scale =
        fixture.AddScale(QStringLiteral("分类"), std::nullopt, 1.0, QStringLiteral("1|2"),
                         {QStringLiteral("男"), QStringLiteral("女")});
    fixture.AddItem(scale, QStringLiteral("问题"), kFourValues, kFour);
    // The total needs a band for each category as well; its threshold of 9 is out of reach for one
    // item, so only the factor's bands differ.
    fixture.AddBand(scale, 1, QStringLiteral("9"), {QStringLiteral("低"), QStringLiteral("高")});
    fixture.AddBand(scale, 2, QStringLiteral("9"), {QStringLiteral("低"), QStringLiteral("高")});
    AddFactorTable(fixture);
    // The same answer of 2 is below this category's threshold of 3 but reaches the other
    // category's 2, so a band taken from the wrong category would show.
    AddFactor(fixture, scale, 1, 1, Rule("因", {1}), QStringLiteral("3"),
              {QStringLiteral("男未达"), QStringLiteral("男达到")});
    AddFactor(fixture, scale, 1, 2, Rule("因", {1}), QStringLiteral("2"),
              {QStringLiteral("女未达"), QStringLiteral("女达到")});
    for (const auto& [category, band] :
         {std::pair{1, QStringLiteral("男未达")}, std::pair{2, QStringLiteral("女达到")}}) {
        Session session(fixture);
        const FinishedAdministration done = session.Run(scale, {2}, category);
        ASSERT_EQ(done.factors.size(), 1u);
        EXPECT_EQ(done.factors[0].bandText, band);
    }
}

TEST(Factors, BadBandsAndDefinitionsThrow) {
    {
        FourItems s;
        // Two thresholds need three texts and only two are given. The answer 3 passes both
        // thresholds and asks for the missing third text.
        AddFactor(s.fixture, s.scale, 1, 0, Rule("缺", {1}), QStringLiteral("1|2"),
                  {QStringLiteral("低"), QStringLiteral("中")});
        Session session(s.fixture);
        // The comma operator makes Locate run before Start, which works on the scale located in
        // the catalogue.
        for (bool asking =
                 (session.catalogue.Locate(schema::kId, s.scale), session.administration.Start());
             asking; asking = session.administration.Next()) {
            session.administration.StoreAnswer(QStringLiteral("3"));
        }
        const std::optional<Scoring> scoring = session.administration.Score();
        ASSERT_TRUE(scoring);
        // Score succeeds although the factor's bands are incomplete; the error comes only when
        // Result looks up the factor's text.
        EXPECT_THROW(session.administration.Result(*scoring, QStringLiteral(".")), ListIndexError);
    }
    // In turn: an empty definition, a position that is not a number, an unknown way to combine,
    // and a multiplier with a decimal comma. Each must be refused rather than read as a default.
    for (const char* bad :
         {"", "名{9234856}1|x{9234856}sum{9234856}{9234856}1{9234856}none{9234856}0",
          "名{9234856}1{9234856}median{9234856}{9234856}1{9234856}none{9234856}0",
          "名{9234856}1{9234856}sum{9234856}{9234856}1,5{9234856}none{9234856}0"}) {
        EXPECT_THROW(DecodeFactor(ToGbk(QString::fromUtf8(bad))), ContentError) << bad;
    }
    // No field has its default value, so one lost in encoding would show, and the positions are
    // out of order because their order must be kept.
    const FactorRule rule = Rule("计数", {4, 1}, Combine::CountAtLeast, 0.25, Rounding::Down, 3, 2);
    const FactorRule back = DecodeFactor(EncodeFactor(rule));
    EXPECT_EQ(back.name, rule.name);
    EXPECT_EQ(back.positions, rule.positions);
    EXPECT_EQ(back.combine, rule.combine);
    EXPECT_EQ(back.countAtLeast, 2);
    EXPECT_EQ(back.multiplier, 0.25);
    EXPECT_EQ(back.rounding, Rounding::Down);
    EXPECT_EQ(back.decimals, 3);
}

// The rule table must exist before this is called.
void AddRule(FlowFixture& fixture, int scale, int ordinal, const ResultRule& rule) {
    fixture.Exec(QStringLiteral("INSERT INTO \"规则\" VALUES (?, ?, ?)"),
                 {scale, ordinal, fixture.Enciphered(EncodeRule(rule))});
}

TEST(ResultRules, EachKindFromItsThresholdWithTheItemAlerts) {
    struct Case {
        const char* what;
        std::vector<int> picks;
        QStringList alerts;
    };
    // Total, factor "甲" (items 1, 2), any factor, count of answers >= 3; item 4 alerts at 3.
    const Case cases[] = {
        {"nothing holds", {0, 0, 3, 0}, {}},
        {"total at 5 and factor 甲 at 4", {2, 2, 2, 0}, {"总分", "甲", "任一"}},
        {"one below each", {2, 1, 3, 0}, {}},
        {"any factor: 乙 at 4 alone", {0, 0, 0, 1}, {"任一"}},
        {"two answers at 3 count, the item alert comes first",
         {3, 0, 3, 3},
         {"第四题", "总分", "计数"}},
        {"one answer at 3 is one short of the count", {3, 0, 3, 2}, {"总分"}},
    };
    // For picks 2, 2, 2, 0 the answers score 2, 2, 1, 0: the total is 5 and 甲 is 4, which meets
    // the any-factor rule too. For 0, 0, 0, 1 the reversed item scores 3, so 乙 is 4 while the
    // total stays at 4, one short of its rule.
    for (const Case& c : cases) {
        FourItems s;
        // The alert column is added here, before a value can be stored in it.
        s.fixture.Exec(QStringLiteral("ALTER TABLE \"量表\" ADD COLUMN \"警示\" TEXT"), {});
        // The items were added straight after their scale, so the fourth item's id is the scale's
        // id plus 4. The value holds the answer that alerts, then the text.
        s.fixture.SetStoredValue(s.scale + 4, schema::kAlert,
                                 s.fixture.Enciphered(QStringLiteral("3|第四题")));
        // The band threshold of 9 is above the 6 that two items can reach, so both factors stay in
        // their low band and the alerts depend on scores alone.
        AddFactor(s.fixture, s.scale, 1, 0, Rule("甲", {1, 2}), QStringLiteral("9"),
                  {QStringLiteral("低"), QStringLiteral("高")});
        AddFactor(s.fixture, s.scale, 2, 0, Rule("乙", {3, 4}), QStringLiteral("9"),
                  {QStringLiteral("低"), QStringLiteral("高")});
        s.fixture.Exec(schema::RuleTableStatement(), {});
        AddRule(s.fixture, s.scale, 1, {RuleKind::Total, 5, 0, {}, QStringLiteral("总分")});
        AddRule(s.fixture, s.scale, 2,
                {RuleKind::Factor, 4, 0, QStringLiteral("甲"), QStringLiteral("甲")});
        AddRule(s.fixture, s.scale, 3, {RuleKind::AnyFactor, 4, 0, {}, QStringLiteral("任一")});
        // Two numbers with different roles: at least 2 answers, each of value 3 or more.
        AddRule(s.fixture, s.scale, 4, {RuleKind::Count, 2, 3, {}, QStringLiteral("计数")});
        Session session(s.fixture);
        const FinishedAdministration done = session.Run(s.scale, c.picks);
        EXPECT_EQ(done.alerts, c.alerts) << c.what << ": " << done.alerts.join(u',').toStdString();
    }
    EXPECT_THROW(DecodeRule(QStringLiteral("most{9234856}1{9234856}0{9234856}{9234856}x")),
                 ContentError);
    // The text ends in the character that separates list entries elsewhere, and must come back
    // from the round trip unchanged.
    const ResultRule rule{RuleKind::Count, 3, 2, QStringLiteral("因子"), QStringLiteral("文字|")};
    const ResultRule back = DecodeRule(EncodeRule(rule));
    EXPECT_EQ(back.kind, rule.kind);
    EXPECT_EQ(back.atLeast, 3);
    EXPECT_EQ(back.value, 2);
    EXPECT_EQ(back.factor, rule.factor);
    EXPECT_EQ(back.text, rule.text);
}

// No factor table is made here. The sitting must still finish, with the total 1 + 2 + 3 = 6 and
// its band as the whole result text after the disclaimer.
TEST(Factors, AFileWithoutTheTableScoresAsBefore) {
    testing::PlainScale plain;
    Session session(plain.fixture);
    const FinishedAdministration done = session.Run(plain.scale, {1, 2, 3});
    EXPECT_TRUE(done.factors.empty());
    EXPECT_EQ(done.ResultText(), kDisclaimer + QStringLiteral("6\r高"));
}

}  // namespace
}  // namespace lucen::content
