// Norms on small real content files: the group chosen by sex and age (the form's, or a category
// that is the sex), the look-up at the edges of a table, a person no group is for, a raw score
// outside the table, and a file without the norm table scoring as before.
#include "content_session.h"

#include <lucen/content/administration.h>
#include <lucen/content/error.h>
#include <lucen/content/factors.h>
#include <lucen/content/gbk.h>
#include <lucen/content/norms.h>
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

const QString kMale = QStringLiteral("男");
const QString kFemale = QStringLiteral("女");

// The citation is fixed and not empty, so a test can tell a result with a group from one without
// by whether a citation came along. Leaving both ages empty makes a group for every age.
NormGroup Group(const QString& factor, NormKind kind, NormSex sex, std::optional<int> from,
                std::optional<int> to, std::vector<NormRow> rows) {
    NormGroup g;
    g.factor = factor;
    g.kind = kind;
    g.sex = sex;
    g.ageFrom = from;
    g.ageTo = to;
    g.citation = QStringLiteral("作者. 测试常模. 期刊. 2000;1:1-2.");
    g.rows = std::move(rows);
    return g;
}

// Stores the groups encoded, then enciphered, one row each, numbered from 1 in the order given.
// SampleNorms takes 1 to 4, so a group added afterwards by hand needs 5.
void AddNorms(FlowFixture& fixture, int scale, const std::vector<NormGroup>& groups) {
    fixture.Exec(schema::NormTableStatement(), {});
    int ordinal = 0;
    for (const NormGroup& g : groups) {
        fixture.Exec(QStringLiteral("INSERT INTO \"常模\" VALUES (?, ?, ?)"),
                     {scale, ++ordinal, fixture.Enciphered(EncodeNormGroup(g))});
    }
}

// The total of four items 0-3 (0 to 12) has T scores for men and women of 18-29 and for men of
// 30-59 (whose table stops at 5); the factor 甲 (items 1 and 2) percentiles for everyone.
std::vector<NormGroup> SampleNorms() {
    // A row is first raw score, last raw score, standard score, with both ends included: {4, 6,
    // 50} gives 50 for raw scores 4, 5 and 6.
    return {
        Group({}, NormKind::TScore, NormSex::Male, 18, 29, {{0, 3, 40}, {4, 6, 50}, {7, 12, 60}}),
        Group({}, NormKind::TScore, NormSex::Female, 18, 29, {{0, 2, 42}, {3, 12, 58}}),
        Group({}, NormKind::TScore, NormSex::Male, 30, 59, {{0, 5, 45}}),
        Group(QStringLiteral("甲"), NormKind::Percentile, NormSex::Any, std::nullopt, std::nullopt,
              {{0, 1, 10}, {2, 5, 50}, {6, 6, 97.5}}),
    };
}

struct Session : test::ContentSession {
    using ContentSession::ContentSession;

    // Picks the option at each index, as a person clicks them; category: chosen when asked.
    FinishedAdministration Run(int scale, const std::vector<int>& picks,
                               std::optional<int> category = std::nullopt) {
        EXPECT_TRUE(catalogue.Locate(schema::kId, scale));
        std::size_t next = 0;
        for (bool asking = administration.Start(); asking; asking = administration.Next()) {
            const Question question = administration.CurrentQuestion();
            // Fewer picks than items leaves the rest unanswered; next still counts them, so the
            // loop goes on to the last question.
            if (next < picks.size()) {
                administration.StoreAnswer(
                    question.choices.ValueAt(static_cast<std::size_t>(picks[next])));
            }
            ++next;
        }
        // Score comes back empty while the scale needs a category that nobody has given. The
        // category is then written into the catalogue's score field and scoring is tried again.
        std::optional<Scoring> scoring = administration.Score();
        if (!scoring && category) {
            catalogue.Edit();
            catalogue.FieldByName(schema::kScore).SetAsInteger(*category);
            scoring = administration.Score();
        }
        // The ASSERT macros need a function returning void, so the failure is recorded and an
        // empty result returned.
        if (!scoring) {
            ADD_FAILURE() << "no scoring";
            return {};
        }
        return administration.Result(*scoring, QStringLiteral("."));
    }
};

// One scale of four items valued 0 to 3, with a total band cut at 6 and a factor 甲 cut at 3, with
// or without the norm table. Members are initialised in declaration order, so fixture has to stay
// above scale, whose initialiser uses it.
struct FourItems {
    FlowFixture fixture;
    int scale = fixture.AddScale(QStringLiteral("常模量表"), std::nullopt);
    explicit FourItems(bool withNorms = true) {
        for (const char* text : {"一", "二", "三", "四"}) {
            fixture.AddItem(scale, QString::fromUtf8(text), kFourValues, kFour);
        }
        fixture.AddBand(scale, 0, QStringLiteral("6"),
                        {QStringLiteral("低"), QStringLiteral("高")});
        test::AddFactorTable(fixture);
        FactorRule rule;
        // This name ties the factor to its norm group: it has to match the 甲 in SampleNorms,
        // though it is given here as GBK.
        rule.name = ToGbk(QStringLiteral("甲"));
        // Positions count from 1: picks {3, 3, 0, 0} give this factor 3 + 3 = 6.
        rule.positions = {1, 2};
        test::AddFactor(fixture, scale, 1, 0, rule, QStringLiteral("3"),
                        {QStringLiteral("甲低"), QStringLiteral("甲高")});
        if (withNorms) {
            AddNorms(fixture, scale, SampleNorms());
        }
    }
};

using Status = NormResult::Status;

// The total's norm has to follow sex, age and raw score, while the factor's, made for everyone, is
// found whoever the person is.
TEST(Norms, GroupBySexAndAgeAndLookUpAtTheTablesEdges) {
    const QDate today = QDate::currentDate();
    struct Case {
        const char* what;
        QString sex;
        QDate birth;
        // Counts where birth is null; a birth date outranks it.
        std::optional<int> typedAge;
        std::vector<int> picks;  // option indexes, which are the values
        Status total;
        QString totalStandard;
        QString totalGroup;
        QString factorStandard;  // 甲 = items 1 and 2
    };
    // For men of 18 to 29, picks {1, 1, 1, 0} total 3, the end of row 0-3, and give 40; one more
    // point makes 4 and gives 50. For a man of 40, {3, 3, 0, 0} total 6, past the last row 0-5, so
    // there is no standard score though the group is still named. The two birth date cases carry
    // typed ages from the other band, 45 and 20, so a look-up by typed age would give a different
    // result.
    const Case cases[] = {
        {"lowest raw score, youngest age of the band",
         kMale,
         {},
         18,
         {0, 0, 0, 0},
         Status::Found,
         "40",
         "男，18～29 岁",
         "10"},
        {"last raw score of a row",
         kMale,
         {},
         20,
         {1, 1, 1, 0},
         Status::Found,
         "40",
         "男，18～29 岁",
         "50"},
        {"first raw score of the next row, oldest age of the band",
         kMale,
         {},
         29,
         {1, 1, 1, 1},
         Status::Found,
         "50",
         "男，18～29 岁",
         "50"},
        {"highest raw score, last row",
         kMale,
         {},
         25,
         {3, 3, 3, 3},
         Status::Found,
         "60",
         "男，18～29 岁",
         "97.5"},
        {"the other sex has its own table",
         kFemale,
         {},
         18,
         {1, 1, 0, 0},
         Status::Found,
         "42",
         "女，18～29 岁",
         "50"},
        {"a row's first raw score for women",
         kFemale,
         {},
         29,
         {1, 1, 1, 0},
         Status::Found,
         "58",
         "女，18～29 岁",
         "50"},
        {"one year past the band: the next band",
         kMale,
         {},
         30,
         {0, 1, 0, 0},
         Status::Found,
         "45",
         "男，30～59 岁",
         "10"},
        {"a raw score the group's table does not hold",
         kMale,
         {},
         40,
         {3, 3, 0, 0},
         Status::OutsideTable,
         "",
         "男，30～59 岁",
         "97.5"},
        {"no group for a woman of 30",
         kFemale,
         {},
         30,
         {0, 0, 0, 0},
         Status::NoGroup,
         "",
         "女，30 岁",
         "10"},
        {"no group below the youngest band",
         kMale,
         {},
         17,
         {0, 0, 0, 0},
         Status::NoGroup,
         "",
         "男，17 岁",
         "10"},
        {"a person without an age finds no age band",
         kMale,
         {},
         std::nullopt,
         {0, 0, 0, 0},
         Status::NoGroup,
         "",
         "男，年龄未填",
         "10"},
        {"a person without a sex finds no sex-keyed group",
         QString(),
         {},
         20,
         {0, 0, 0, 0},
         Status::NoGroup,
         "",
         "性别未填，20 岁",
         "10"},
        {"birth date: 30 tomorrow is still 29",
         kMale,
         today.addYears(-30).addDays(1),
         45,
         {2, 2, 2, 0},
         Status::Found,
         "50",
         "男，18～29 岁",
         "50"},
        {"birth date: 30 today, over a typed age",
         kMale,
         today.addYears(-30),
         20,
         {2, 2, 2, 0},
         Status::OutsideTable,
         "",
         "男，30～59 岁",
         "50"},
    };
    for (const Case& c : cases) {
        // A new fixture and session for each case keep answers and person details from carrying
        // over.
        FourItems s;
        Session session(s.fixture);
        session.administration.SetPersonSex(c.sex);
        session.administration.SetPersonAge(c.birth, c.typedAge);
        const FinishedAdministration done = session.Run(s.scale, c.picks);
        ASSERT_TRUE(done.totalNorm) << c.what;
        EXPECT_EQ(done.totalNorm->status, c.total) << c.what;
        EXPECT_EQ(done.totalNorm->kind, NormKind::TScore) << c.what;
        EXPECT_EQ(done.totalNorm->standardText, c.totalStandard) << c.what;
        EXPECT_EQ(done.totalNorm->group, c.totalGroup) << c.what;
        // The citation goes with the group, not with the score: it is there for OutsideTable and
        // missing for NoGroup.
        EXPECT_EQ(done.totalNorm->citation.isEmpty(), c.total == Status::NoGroup) << c.what;
        ASSERT_EQ(done.factors.size(), 1u) << c.what;
        ASSERT_TRUE(done.factors[0].norm) << c.what;
        EXPECT_EQ(done.factors[0].norm->status, Status::Found) << c.what;
        EXPECT_EQ(done.factors[0].norm->kind, NormKind::Percentile) << c.what;
        EXPECT_EQ(done.factors[0].norm->standardText, c.factorStandard) << c.what;
        EXPECT_EQ(done.factors[0].norm->group, QStringLiteral("全体")) << c.what;
    }
}

TEST(Norms, TheResultTextShowsTheStandardScoreAndGroupOrSaysThereIsNone) {
    FourItems s;
    Session session(s.fixture);
    session.administration.SetPersonSex(kMale);
    session.administration.SetPersonAge({}, 20);
    // Total 4 lies under the cut of 6, hence 低, and in row 4-6, hence 50. Factor 甲 is 1 + 1 = 2,
    // under its cut of 3 and in the percentile row 2-5.
    QString text = session.Run(s.scale, {1, 1, 1, 1}).ResultText();
    EXPECT_TRUE(text.contains(QStringLiteral("4\r低\rT 分：50（常模：男，18～29 岁）")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("甲：2，甲低，百分位：50（常模：全体）")))
        << text.toStdString();

    // The same session goes on with another person; the raw score and its band stay in the text
    // although no group fits her.
    session.administration.SetPersonSex(kFemale);
    session.administration.SetPersonAge({}, std::nullopt);
    text = session.Run(s.scale, {1, 1, 1, 1}).ResultText();
    EXPECT_TRUE(
        text.contains(QStringLiteral("4\r低\r无适用的常模组（女，年龄未填），只给出原始分")))
        << text.toStdString();
}

// One item, answered 2, is scored under each category. No sex is set at first, so Run has to hand
// over the category: 1 is labelled 男 and gives 51, 2 is labelled 女 and gives 61, both from a row
// 0-3.
TEST(Norms, ACategoryThatIsTheSexStandsInForTheFormsSex) {
    FlowFixture fixture;
    // The values 1|2 pair with the labels in order, and each has its own band row below.
    const int scale = fixture.AddScale(QStringLiteral("按性别"), std::nullopt, 1.0,
                                       QStringLiteral("1|2"), {kMale, kFemale});
    fixture.AddItem(scale, QStringLiteral("问题甲"), kFourValues, kFour);
    fixture.AddBand(scale, 1, QStringLiteral("3"),
                    {QStringLiteral("男低"), QStringLiteral("男高")});
    fixture.AddBand(scale, 2, QStringLiteral("2"),
                    {QStringLiteral("女低"), QStringLiteral("女高")});
    // Both groups are without ages, so the age nobody has set cannot be what rules one out.
    AddNorms(
        fixture, scale,
        {Group({}, NormKind::TScore, NormSex::Male, std::nullopt, std::nullopt, {{0, 3, 51}}),
         Group({}, NormKind::TScore, NormSex::Female, std::nullopt, std::nullopt, {{0, 3, 61}})});
    Session session(fixture);
    // One session serves both rounds: a category kept from the first would give 51 again in the
    // second.
    for (const auto& [category, standard] : {std::pair{1, "51"}, std::pair{2, "61"}}) {
        const FinishedAdministration done = session.Run(scale, {2}, category);
        ASSERT_TRUE(done.totalNorm);
        EXPECT_EQ(done.totalNorm->status, Status::Found) << category;
        EXPECT_EQ(done.totalNorm->standardText, QString::fromLatin1(standard)) << category;
    }
    // The form's sex answers the category, and so chooses the same group.
    session.administration.SetPersonSex(kFemale);
    // No category is passed, so Run would report "no scoring" if the form's sex did not answer it.
    const FinishedAdministration done = session.Run(scale, {0});
    ASSERT_TRUE(done.totalNorm);
    EXPECT_EQ(done.totalNorm->standardText, QStringLiteral("61"));
}

// A mean of nothing answered has no raw score: the group is named, and no standard score given.
TEST(Norms, AFactorWithoutAScoreGetsNoStandardScore) {
    FourItems s;
    FactorRule rule;
    rule.name = ToGbk(QStringLiteral("乙"));
    // Item 4 alone, the one the three picks below do not reach.
    rule.positions = {4};
    rule.combine = Combine::Mean;
    test::AddFactor(s.fixture, s.scale, 2, 0, rule, QStringLiteral("2"),
                    {QStringLiteral("乙低"), QStringLiteral("乙高")});
    // Inserted by hand, since the fixture has already set up the norm table and used ordinals 1 to
    // 4.
    s.fixture.Exec(QStringLiteral("INSERT INTO \"常模\" VALUES (?, ?, ?)"),
                   {s.scale, 5,
                    s.fixture.Enciphered(
                        EncodeNormGroup(Group(QStringLiteral("乙"), NormKind::TScore, NormSex::Any,
                                              std::nullopt, std::nullopt, {{0, 3, 50}})))});
    Session session(s.fixture);
    const FinishedAdministration done = session.Run(s.scale, {1, 1, 1});  // item 4 unanswered
    ASSERT_EQ(done.factors.size(), 2u);
    EXPECT_EQ(done.factors[1].score, std::nullopt);
    ASSERT_TRUE(done.factors[1].norm);
    // NoScore differs from NoGroup: a group for everyone was found, but there is nothing to
    // convert.
    EXPECT_EQ(done.factors[1].norm->status, Status::NoScore);
    EXPECT_EQ(done.factors[1].norm->standardText, QString());
    EXPECT_EQ(done.factors[1].norm->group, QStringLiteral("全体"));
    EXPECT_TRUE(done.ResultText().contains(QStringLiteral("没有原始分，不换算（常模：全体）")))
        << done.ResultText().toStdString();
}

TEST(Norms, AFileWithoutTheNormTableHasNoNormsAndScoresAsBefore) {
    FourItems s(false);
    Session session(s.fixture);
    session.administration.SetPersonSex(kMale);
    session.administration.SetPersonAge({}, 20);
    const FinishedAdministration done = session.Run(s.scale, {1, 1, 1, 1});
    // Without the table there is no norm result at all, unlike a table with no fitting group,
    // which gives NoGroup.
    EXPECT_EQ(done.totalNorm, std::nullopt);
    ASSERT_EQ(done.factors.size(), 1u);
    EXPECT_EQ(done.factors[0].norm, std::nullopt);
    EXPECT_EQ(done.scoreText, QStringLiteral("4"));
    EXPECT_FALSE(done.ResultText().contains(QStringLiteral("常模")));
}

TEST(Norms, AgeOnCountsWholeYearsByBirthdays) {
    struct Case {
        QDate birth;
        QDate day;
        std::optional<int> age;
    };
    // A year counts from the birthday itself: 9 May 2020 still gives 19, 10 May gives 20. The day
    // of birth is age 0; a day before it, or a null birth date, has no age.
    const Case cases[] = {
        {{2000, 5, 10}, {2020, 5, 9}, 19},
        {{2000, 5, 10}, {2020, 5, 10}, 20},
        {{2000, 5, 10}, {2020, 12, 31}, 20},
        {{2000, 2, 29}, {2021, 2, 28}, 20},  // a leap day's birthday is 1 March in a common year
        {{2000, 2, 29}, {2021, 3, 1}, 21},
        {{2000, 2, 29}, {2024, 2, 29}, 24},
        {{2000, 5, 10}, {2000, 5, 10}, 0},
        {{2000, 5, 10}, {2000, 5, 9}, std::nullopt},
        {{}, {2020, 1, 1}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AgeOn(c.birth, c.day), c.age)
            << c.birth.toString(Qt::ISODate).toStdString() << " on "
            << c.day.toString(Qt::ISODate).toStdString();
    }
}

TEST(Norms, StoredFormRoundTripsAndAWrongKeysTextIsNoGroup) {
    for (const NormGroup& g : SampleNorms()) {
        EXPECT_EQ(DecodeNormGroup(EncodeNormGroup(g)), g);
    }
    // Text that is not the stored form must throw, not come back as an empty group that would pass
    // for a norm.
    EXPECT_THROW(DecodeNormGroup(QStringLiteral("垃圾")), ContentError);
    NormGroup open = SampleNorms().front();
    open.ageTo.reset();  // one end of a band alone is none
    EXPECT_THROW(DecodeNormGroup(EncodeNormGroup(open)), ContentError);
    QString bad = EncodeNormGroup(SampleNorms().front());
    // Relies on the row being stored as "0,3,40". Were that form to change, nothing would be
    // replaced and the expectation below would fail.
    bad.replace(QStringLiteral("0,3,40"), QStringLiteral("0,x,40"));
    EXPECT_THROW(DecodeNormGroup(bad), ContentError);
}

}  // namespace
}  // namespace lucen::content
