// The rules of one administration, on small real content files: which rows are questions, the
// root rule of the catalogue, categories, band edges, alerts and clearing stored answers.
#include "content_session.h"
#include "test_flow_fixture.h"

#include <lucen/content/administration.h>
#include <lucen/content/band_limits.h>
#include <lucen/content/catalogue.h>
#include <lucen/content/content_reader.h>
#include <lucen/content/gbk.h>
#include <lucen/content/lists.h>
#include <lucen/content/scoring.h>
#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include <gtest/gtest.h>

#include <QVariant>
#include <optional>
#include <vector>

namespace lucen::content {
namespace {

namespace schema = store::schema;
using testing::FlowFixture;
using testing::kFour;
using testing::kFourValues;

// The shared session, answered by option value as the tests of these rules write them.
struct Session : test::ContentSession {
    using ContentSession::ContentSession;

    // Starts the scale and answers its questions with these option values, in order; returns
    // the question texts asked.
    std::vector<QString> Answer(int scale, const std::vector<int>& values) {
        // EXPECT is used here because googletest's ASSERT macros do not compile in a function that
        // returns a value. A failed Locate is recorded and the run goes on from the current row.
        EXPECT_TRUE(catalogue.Locate(schema::kId, scale));
        std::vector<QString> asked;
        std::size_t next = 0;
        for (bool asking = administration.Start(); asking; asking = administration.Next()) {
            asked.push_back(administration.CurrentQuestion().text);
            administration.QuestionShown();
            // With fewer values than questions the rest are shown but stay unanswered; surplus
            // values are ignored.
            if (next < values.size()) {
                administration.StoreAnswer(QString::number(values[next++]));
            }
        }
        return asked;
    }

    // Writes the category code into the score field of the current catalogue row and leaves the
    // edit unposted, which is how Score finds it. Call it after Answer: that moves the catalogue
    // to the scale, and starting a run resets the category.
    void ChooseCategory(int code) {
        catalogue.Edit();
        catalogue.FieldByName(schema::kScore).SetAsInteger(code);
    }

    // Score returns nothing while a category still has to be chosen, so on such a scale
    // ChooseCategory comes first; otherwise the failure is recorded and an empty result comes
    // back. The point is the decimal separator of the score text.
    FinishedAdministration Finish() {
        const std::optional<Scoring> scoring = administration.Score();
        if (!scoring) {
            ADD_FAILURE() << "a category was asked for";
            return {};
        }
        return administration.Result(*scoring, QStringLiteral("."));
    }
};

TEST(QuestionRule, OwnRowsAndEntriesAreNoQuestions) {
    // The ids of the catalogue entries. A row is no question when its id is in this set or equals
    // its parent: 7 below 1 is ruled out by the first check, "x" below "x" by the second.
    const QSet<qint64> entries{1, 2, 7};
    struct Case {
        QVariant id;
        QVariant parent;
        bool question;
    };
    const Case cases[] = {
        {5, 1, true},                       // an item
        {1, 1, false},                      // a root scale's own row
        {QStringLiteral("1"), 1.0, false},  // own row, compared as numbers
        {7, 1, false},                      // an entry below the scale
        {QVariant(), QVariant(), false},    // Null equals Null
        {QVariant(), 1, true},              // no id is nobody's entry
        {QStringLiteral("x"), QStringLiteral("x"), false},
        {8, QVariant(), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsQuestionRow(c.id, c.parent, entries), c.question)
            << c.id.toString().toStdString() << " below " << c.parent.toString().toStdString();
    }
}

TEST(QuestionRule, StartCountsAndAsksOnlyQuestions) {
    // Four rows have this scale as their parent: its own row, the items 甲 and 乙, and the scale 下层.
    // Two of them are questions; the item of 下层 has another parent and does not belong to the run.
    FlowFixture fixture;
    const int own = fixture.AddSelfParentScale(QStringLiteral("自成一体"));
    fixture.AddItem(own, QStringLiteral("甲"), kFourValues, kFour);
    const int inner = fixture.AddScale(QStringLiteral("下层"), own);
    fixture.AddItem(inner, QStringLiteral("下层的问题"), kFourValues, kFour);
    fixture.AddItem(own, QStringLiteral("乙"), kFourValues, kFour);
    fixture.AddBand(own, 0, QStringLiteral("100"), {QStringLiteral("低"), QStringLiteral("高")});
    Session s(fixture);

    const std::vector<QString> asked = s.Answer(own, {1, 2});
    EXPECT_EQ(asked, (std::vector<QString>{QStringLiteral("甲"), QStringLiteral("乙")}));
    EXPECT_EQ(s.administration.QuestionTotal(), 2);
    // The number counts from 1 and moves on once more when Next returns false, so after the last
    // of two questions it is 3.
    EXPECT_EQ(s.administration.QuestionNumber(), 3);
    const FinishedAdministration done = s.Finish();
    ASSERT_EQ(done.answers.size(), 2u);
    EXPECT_EQ(done.answers[0].position, 1);
    EXPECT_EQ(done.answers[1].question, QStringLiteral("乙"));
    EXPECT_EQ(done.answers[1].caption, QStringLiteral("经常"));
    EXPECT_EQ(done.score, 3.0);
}

TEST(QuestionRule, EntriesWithItemsAreStartable) {
    FlowFixture fixture;
    const int folder = fixture.AddFolder(QStringLiteral("目录"));
    const int scale = fixture.AddScale(QStringLiteral("量表"), folder);
    fixture.AddItem(scale, QStringLiteral("问题"), kFourValues, kFour);
    const int empty = fixture.AddScale(QStringLiteral("空量表"), folder);
    const int own = fixture.AddSelfParentScale(QStringLiteral("只有自己"));
    Session s(fixture);
    // A folder holds scales but no items, and a scale whose one child row is itself has no
    // question either, so just the entry with a real item can be started.
    const std::pair<int, bool> cases[] = {
        {folder, false}, {scale, true}, {empty, false}, {own, false}};
    for (const auto& [entry, hasItems] : cases) {
        ASSERT_TRUE(s.catalogue.Locate(schema::kId, entry));
        EXPECT_EQ(s.administration.Catalogue().CurrentEntryHasItems(), hasItems) << entry;
    }
}

// What a screening plan may choose from: every scale, whether or not anyone took it yet.
TEST(QuestionRule, CatalogueScalesAreTheEntriesWithQuestionsInTreeOrder) {
    FlowFixture fixture;
    const int folder = fixture.AddFolder(QStringLiteral("目录"));
    const int empty = fixture.AddScale(QStringLiteral("空量表"), folder);
    const int scale = fixture.AddScale(QStringLiteral("乙量表"), folder);
    fixture.AddItem(scale, QStringLiteral("问题"), kFourValues, kFour);
    const int own = fixture.AddSelfParentScale(QStringLiteral("自成一体"));
    const int lone = fixture.AddSelfParentScale(QStringLiteral("只有自己"));
    const int inner = fixture.AddScale(QStringLiteral("下层"), own);
    fixture.AddItem(inner, QStringLiteral("下层的问题"), kFourValues, kFour);
    fixture.AddItem(own, QStringLiteral("甲"), kFourValues, kFour);
    const int later = fixture.AddScale(QStringLiteral("甲量表"), folder);
    fixture.AddItem(later, QStringLiteral("问题"), kFourValues, kFour);
    static_cast<void>(empty);
    static_cast<void>(lone);
    // Depth first from the roots, not in the order of creation: 甲量表 was added last but hangs below
    // the folder, so it precedes 自成一体, which is followed by the scale below it. Entries without
    // questions drop out.
    EXPECT_EQ(CatalogueScales(fixture.DatabasePath()),
              (std::vector<CatalogueScale>{{scale, QStringLiteral("乙量表")},
                                           {later, QStringLiteral("甲量表")},
                                           {own, QStringLiteral("自成一体")},
                                           {inner, QStringLiteral("下层")}}));
    // A missing file is an error and not an empty catalogue, so a wrong path cannot pass for a
    // file without scales.
    EXPECT_ANY_THROW(CatalogueScales(fixture.DatabasePath() + QStringLiteral(".missing")));
}

TEST(RootRule, ArrangesByParentWithTheFirstOfEqualIds) {
    // 1 root; 2 below 1; 3 its own parent; 4 names no entry; 5 below the first of the two 6s;
    // 8 and 9 form a loop and hang below nothing that is reached.
    const std::vector<EntryKey> entries{{1, std::nullopt}, {2, 1}, {3, 3}, {4, 40}, {6, 1},
                                        {6, std::nullopt}, {5, 6}, {8, 9}, {9, 8}};
    // The forest speaks of positions in the input list, not of ids. This matters because ids may
    // repeat: positions 4 and 5 both hold id 6.
    const CatalogueForest forest = ArrangeCatalogue(entries);
    // Position 2 is a root because it names itself, 3 because no entry has id 40, and 5 because it
    // has no parent, even though its id is a repeat. The loop at 7 and 8 is absent, so a walk from
    // the roots ends.
    EXPECT_EQ(forest.roots, (std::vector<std::size_t>{0, 2, 3, 5}));
    EXPECT_EQ(forest.children[0], (std::vector<std::size_t>{1, 4}));
    // Id 5 names parent 6, which resolves to position 4, the first entry with that id; the second
    // one at position 5 therefore stays without children.
    EXPECT_EQ(forest.children[4], (std::vector<std::size_t>{6}));
    EXPECT_TRUE(forest.children[5].empty());
    EXPECT_EQ(forest.parent[6], std::optional<std::size_t>(4));
    EXPECT_EQ(forest.parent[7], std::optional<std::size_t>(8));
    EXPECT_EQ(forest.parent[8], std::optional<std::size_t>(7));
    EXPECT_EQ(forest.first.at(6), 4u);
}

TEST(Categories, AskedUntilChosenThenTheCategorysBand) {
    FlowFixture fixture;
    const int scale =
        fixture.AddScale(QStringLiteral("分类量表"), std::nullopt, 0.5, QStringLiteral("1|2"),
                         {QStringLiteral("男"), QStringLiteral("女")});
    fixture.AddItem(scale, QStringLiteral("唯一的问题"), kFourValues, kFour);
    // The second argument is the category code the band row belongs to. The limits differ so that
    // one score of 1.5 falls on different sides: past 1 for code 1, short of 2 for code 2.
    fixture.AddBand(scale, 1, QStringLiteral("1"),
                    {QStringLiteral("男低"), QStringLiteral("男高")});
    fixture.AddBand(scale, 2, QStringLiteral("2"),
                    {QStringLiteral("女低"), QStringLiteral("女高")});
    // A category stored by an earlier run is reset by the start.
    fixture.SetStoredValue(scale, schema::kScore, 2);
    Session s(fixture);
    s.Answer(scale, {3});
    EXPECT_EQ(s.administration.Score(), std::nullopt);

    const Choices choices = s.administration.CategoryChoices();
    ASSERT_EQ(choices.Count(), 2u);
    EXPECT_EQ(choices.ValueAt(1), QStringLiteral("2"));
    EXPECT_EQ(choices.CaptionAt(1), QStringLiteral("女"));

    struct Case {
        int code;
        QString band;
    };
    // The run is answered once and scored twice. Changing the category picks another band row
    // while the score stays 3 × 0.5 = 1.5.
    for (const Case& c : {Case{1, QStringLiteral("男高")}, Case{2, QStringLiteral("女低")}}) {
        s.ChooseCategory(c.code);
        const FinishedAdministration done = s.Finish();
        EXPECT_EQ(done.scoreText, QStringLiteral("1.5"));
        EXPECT_EQ(done.bandText, c.band);
        EXPECT_EQ(done.categoryCode, std::optional<int>(c.code));
        EXPECT_EQ(done.categoryCaption, c.code == 1 ? QStringLiteral("男") : QStringLiteral("女"));
    }
}

TEST(Categories, OwnRowAddsThePendingCategoryToTheSum) {
    FlowFixture fixture;
    // The scale is its own parent, so its catalogue row is also among the rows that are summed,
    // and the score field of that row is where the category code goes.
    const int own = fixture.AddSelfParentScale(QStringLiteral("自成一体"), 1.0, QStringLiteral("4"),
                                               {QStringLiteral("唯一")});
    fixture.AddItem(own, QStringLiteral("问题"), kFourValues, kFour);
    fixture.AddBand(own, 4, QStringLiteral("5"), {QStringLiteral("低"), QStringLiteral("高")});
    Session s(fixture);
    s.Answer(own, {2});
    ASSERT_EQ(s.administration.Score(), std::nullopt);
    s.ChooseCategory(4);
    const FinishedAdministration done = s.Finish();
    // Answer 2 plus category code 4 gives 6, which passes the limit of 5; the answer alone would
    // stay in the lower band.
    EXPECT_EQ(done.score, 6.0);
    EXPECT_EQ(done.bandText, QStringLiteral("高"));
    EXPECT_EQ(done.answers.size(), 1u);
}

// values and captions pair by position and may differ in length. An empty code means that the sex
// settles nothing and the category has to be asked.
struct SexCase {
    const char* what;
    std::vector<QString> values;
    std::vector<QString> captions;
    QString sex;
    std::optional<int> code;
};

class SexCategories : public ::testing::TestWithParam<SexCase> {};

TEST_P(SexCategories, OnlyAPairOfSexesTakesTheFormsSex) {
    const SexCase& c = GetParam();
    Choices choices;
    for (const QString& v : c.values) {
        choices.values.push_back(ToGbk(v));
    }
    for (const QString& caption : c.captions) {
        choices.captions.push_back(ToGbk(caption));
    }
    EXPECT_EQ(SexCategory(choices, c.sex), c.code) << c.what;
}

const QString kMale = QStringLiteral("男");
const QString kFemale = QStringLiteral("女");

// A code comes back when there are exactly two choices, their captions are the two different sexes
// and the matching code is not 0. In the third row 男 is the second caption, so the result is the
// second value, 3.
INSTANTIATE_TEST_SUITE_P(
    Table, SexCategories,
    ::testing::Values(
        SexCase{"male", {"1", "2"}, {kMale, kFemale}, kMale, 1},
        SexCase{"female", {"1", "2"}, {kMale, kFemale}, kFemale, 2},
        SexCase{"order and codes are the file's", {"7", "3"}, {kFemale, kMale}, kMale, 3},
        SexCase{"blank asks", {"1", "2"}, {kMale, kFemale}, QString(), std::nullopt},
        SexCase{"not a sex", {"1", "2"}, {kMale, kFemale}, QStringLiteral("未填"), std::nullopt},
        SexCase{"other categories",
                {"1", "2"},
                {QStringLiteral("成人"), QStringLiteral("儿童")},
                kMale,
                std::nullopt},
        SexCase{"a third category",
                {"1", "2", "3"},
                {kMale, kFemale, QStringLiteral("其他")},
                kMale,
                std::nullopt},
        SexCase{"the same sex twice", {"1", "2"}, {kMale, kMale}, kMale, std::nullopt},
        SexCase{"captions run out", {"1", "2"}, {kMale}, kMale, std::nullopt},
        SexCase{"code 0 means none chosen", {"0", "2"}, {kMale, kFemale}, kMale, std::nullopt}));

TEST(Categories, PersonsSexChoosesASexCategoryBlankOrOtherCategoriesStillAsk) {
    FlowFixture fixture;
    const int bySex = fixture.AddScale(QStringLiteral("按性别"), std::nullopt, 1.0,
                                       QStringLiteral("1|2"), {kMale, kFemale});
    fixture.AddItem(bySex, QStringLiteral("问题甲"), kFourValues, kFour);
    // Answer 2 is below the limit 3 for men and equal to the limit 2 for women, so one answer
    // gives the lower band for one and the upper for the other.
    fixture.AddBand(bySex, 1, QStringLiteral("3"),
                    {QStringLiteral("男低"), QStringLiteral("男高")});
    fixture.AddBand(bySex, 2, QStringLiteral("2"),
                    {QStringLiteral("女低"), QStringLiteral("女高")});
    const int byAge =
        fixture.AddScale(QStringLiteral("按年龄"), std::nullopt, 1.0, QStringLiteral("1|2"),
                         {QStringLiteral("成人"), QStringLiteral("儿童")});
    fixture.AddItem(byAge, QStringLiteral("问题乙"), kFourValues, kFour);
    fixture.AddBand(byAge, 1, QStringLiteral("3"), {QStringLiteral("低"), QStringLiteral("高")});
    Session s(fixture);

    struct Case {
        QString sex;
        std::optional<QString> band;  // none: the category is asked
    };
    // The blank sex runs last in the same session: the category taken from 女 just before must not
    // carry over into that run.
    for (const Case& c : {Case{kMale, QStringLiteral("男低")},
                          Case{kFemale, QStringLiteral("女高")}, Case{QString(), std::nullopt}}) {
        s.administration.SetPersonSex(c.sex);
        s.Answer(bySex, {2});
        const std::optional<Scoring> scoring = s.administration.Score();
        ASSERT_EQ(scoring.has_value(), c.band.has_value()) << c.sex.toStdString();
        if (scoring) {
            const FinishedAdministration done =
                s.administration.Result(*scoring, QStringLiteral("."));
            EXPECT_EQ(done.bandText, *c.band);
            EXPECT_EQ(done.categoryCaption, c.sex);
        }
    }
    s.administration.SetPersonSex(kFemale);
    s.Answer(byAge, {2});
    EXPECT_EQ(s.administration.Score(), std::nullopt) << "a category that is no sex is asked";
}

TEST(BandLimits, TheLimitsTheScoringUsesForTheScaleAndCategory) {
    FlowFixture fixture;
    const int plain = fixture.AddScale(QStringLiteral("三段"), std::nullopt, 1.0);
    fixture.AddItem(plain, QStringLiteral("问题"), kFourValues, kFour);
    // A scale without categories keeps its bands under code 0, and the lookup below finds them
    // with no category given.
    fixture.AddBand(plain, 0, QStringLiteral("10|20|30"),
                    {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")});
    const int bySex = fixture.AddScale(QStringLiteral("按性别"), std::nullopt, 1.0,
                                       QStringLiteral("1|2"), {kMale, kFemale});
    fixture.AddItem(bySex, QStringLiteral("问题"), kFourValues, kFour);
    fixture.AddBand(bySex, 1, QStringLiteral("4"), {QStringLiteral("低"), QStringLiteral("高")});
    fixture.AddBand(bySex, 2, QStringLiteral("3"), {QStringLiteral("低"), QStringLiteral("高")});
    // This scale has no band row. BandLimits returns an empty list for it, whereas Score on such a
    // scale throws ConversionError.
    const int none = fixture.AddScale(QStringLiteral("无结果"), std::nullopt, 1.0);
    const ContentSettings settings = ContentSettings::Load(fixture.SettingsPath());
    const QString path = fixture.DatabasePath();
    EXPECT_EQ(BandLimits(path, settings, plain, std::nullopt), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(BandLimits(path, settings, bySex, 1), std::vector<int>{4});
    EXPECT_EQ(BandLimits(path, settings, bySex, 2), std::vector<int>{3});
    EXPECT_TRUE(BandLimits(path, settings, none, std::nullopt).empty());
}

// raw is both the value of the single option and the answer given, so the score is raw ×
// multiplier. scoreText is written with a decimal comma.
struct BandCase {
    int raw;
    double multiplier;
    QString scoreText;
    std::size_t band;  // 3: past the texts
};

class BandEdges : public ::testing::TestWithParam<BandCase> {};

TEST_P(BandEdges, ScoreEqualToAThresholdGoesPastIt) {
    const BandCase& c = GetParam();
    FlowFixture fixture;
    const int scale = fixture.AddScale(QStringLiteral("单题量表"), std::nullopt, c.multiplier);
    fixture.AddItem(scale, QStringLiteral("唯一的问题"), QString::number(c.raw),
                    {QStringLiteral("唯一的选项")});
    // The band index is the number of limits the score has reached: 9 reaches none, 10 and 19
    // reach one, 29.5 reaches two and 30 all three. Three texts cover the indexes 0 to 2, so index
    // 3 has none.
    fixture.AddBand(scale, 0, QStringLiteral("10|20|30"),
                    {QStringLiteral("结论1"), QStringLiteral("结论2"), QStringLiteral("结论3")});
    Session s(fixture);
    s.Answer(scale, {c.raw});
    const std::optional<Scoring> scoring = s.administration.Score();
    ASSERT_TRUE(scoring);
    EXPECT_EQ(scoring->band, c.band);
    // Scoring past the last limit succeeds; it is Result that throws, when the text for the band
    // is needed.
    if (c.band < 3) {
        const FinishedAdministration done = s.administration.Result(*scoring, QStringLiteral(","));
        EXPECT_EQ(done.scoreText, c.scoreText);
        EXPECT_EQ(done.bandText, QStringLiteral("结论%1").arg(c.band + 1));
        EXPECT_EQ(done.ResultText(), kDisclaimer + c.scoreText + QLatin1Char('\r') + done.bandText);
    } else {
        EXPECT_THROW(s.administration.Result(*scoring, QStringLiteral(".")), ListIndexError);
    }
}

// 59 × 0.5 = 29.5 shows that the limits are not compared with a rounded score, as 30 would give
// index 3. The last row has no score text because it is not compared there.
INSTANTIATE_TEST_SUITE_P(Thresholds, BandEdges,
                         ::testing::Values(BandCase{9, 1.0, QStringLiteral("9"), 0},
                                           BandCase{10, 1.0, QStringLiteral("10"), 1},
                                           BandCase{19, 1.0, QStringLiteral("19"), 1},
                                           BandCase{59, 0.5, QStringLiteral("29,5"), 2},
                                           BandCase{23, 0.5, QStringLiteral("11,5"), 1},
                                           BandCase{30, 1.0, QString(), 3}));

TEST(BandEdgesFail, NoBandRowOrABadThresholdIsAConversionError) {
    // The empty string stands for the case without a band row: the band then goes to the other
    // scale, so the file has one, but not for this scale. Otherwise the first limit of the scale's
    // own row is no number.
    for (const QString& thresholds : {QString(), QStringLiteral("x|10")}) {
        FlowFixture fixture;
        const int scale = fixture.AddScale(QStringLiteral("坏结果量表"), std::nullopt);
        fixture.AddItem(scale, QStringLiteral("问题"), kFourValues, kFour);
        const int other = fixture.AddScale(QStringLiteral("别的量表"), std::nullopt);
        fixture.AddBand(thresholds.isEmpty() ? other : scale, 0,
                        thresholds.isEmpty() ? QStringLiteral("1") : thresholds,
                        {QStringLiteral("低"), QStringLiteral("中"), QStringLiteral("高")});
        Session s(fixture);
        s.Answer(scale, {3});
        EXPECT_THROW(s.administration.Score(), ConversionError) << thresholds.toStdString();
    }
}

class AlertThreshold : public ::testing::TestWithParam<std::pair<int, bool>> {};

TEST_P(AlertThreshold, ShowsFromItsThresholdUp) {
    const auto [pick, alerted] = GetParam();
    FlowFixture fixture;
    // The column has to exist before the alert is stored below. The first item leaves it empty and
    // is answered with 3, so a high answer there must raise nothing.
    fixture.Exec(QStringLiteral("ALTER TABLE \"量表\" ADD COLUMN \"警示\" TEXT"), {});
    const int scale = fixture.AddScale(QStringLiteral("警示量表"), std::nullopt);
    fixture.AddItem(scale, QStringLiteral("无警示"), kFourValues, kFour);
    const int item = fixture.AddItem(scale, QStringLiteral("有警示"), kFourValues, kFour);
    // A bar inside the text belongs to the text.
    fixture.SetStoredValue(item, schema::kAlert,
                           fixture.Enciphered(QStringLiteral("2|请及时关注|自伤风险")));
    fixture.AddBand(scale, 0, QStringLiteral("100"), {QStringLiteral("低"), QStringLiteral("高")});
    Session s(fixture);
    s.Answer(scale, {3, pick});
    const FinishedAdministration done = s.Finish();
    // The stored text is split at the first bar alone: 2 is the threshold and the rest is the
    // message. A pick of 1 stays silent, 2 and 3 alert.
    EXPECT_EQ(done.alerts,
              alerted ? QStringList{QStringLiteral("请及时关注|自伤风险")} : QStringList());
    EXPECT_EQ(done.ResultText().endsWith(QStringLiteral("\r请及时关注|自伤风险")), alerted);
    ASSERT_EQ(done.answers.size(), 2u);
    EXPECT_EQ(done.answers[1].value, std::optional<int>(pick));
    EXPECT_EQ(done.answers[1].caption, kFour[pick]);
}

INSTANTIATE_TEST_SUITE_P(Picks, AlertThreshold,
                         ::testing::Values(std::pair{1, false}, std::pair{2, true},
                                           std::pair{3, true}));

TEST(ClearStoredAnswers, ClearsAnswersKeepsCategoriesAndTheFilter) {
    FlowFixture fixture;
    const int scale = fixture.AddScale(QStringLiteral("量表"), std::nullopt);
    const int answered = fixture.AddItem(scale, QStringLiteral("答过"), kFourValues, kFour);
    const int other = fixture.AddScale(QStringLiteral("另一个"), std::nullopt);
    const int elsewhere = fixture.AddItem(other, QStringLiteral("别处答过"), kFourValues, kFour);
    // One of the two stored answers is 0, which is an answer too: it has to become Null and not be
    // taken for an empty field.
    fixture.SetStoredValue(answered, schema::kScore, 2);
    fixture.SetStoredValue(elsewhere, schema::kScore, 0);
    // Folder flags as a foreign file may hold them, in a table without the tool's checks: all
    // true to the store.
    for (const char* sql : {"CREATE TABLE copied AS SELECT * FROM \"量表\"", "DROP TABLE \"量表\"",
                            "ALTER TABLE copied RENAME TO \"量表\""}) {
        // CREATE TABLE AS copies the rows but not the CHECK constraints, so the renamed table
        // accepts "true" and 2.5 as folder flags.
        fixture.Exec(QString::fromUtf8(sql), {});
    }
    // On a catalogue row the score field holds a category, which has to survive the clearing. The
    // folder flag is what tells such a row from an item.
    fixture.SetStoredValue(scale, schema::kScore, 3);
    fixture.SetStoredValue(scale, schema::kIsCatalogue, QStringLiteral("true"));
    fixture.SetStoredValue(other, schema::kScore, 1);
    fixture.SetStoredValue(other, schema::kIsCatalogue, 2.5);
    Session s(fixture);
    // The filter hides the item of the other scale. Clearing has to reach that item as well and
    // afterwards leave the filter in force.
    s.items.SetFilter(QStringLiteral("Parent=") + QString::number(scale));
    s.items.SetFiltered(true);

    ClearStoredAnswers(s.items);
    EXPECT_TRUE(fixture.StoredValue(answered, schema::kScore).isNull());
    EXPECT_TRUE(fixture.StoredValue(elsewhere, schema::kScore).isNull());
    EXPECT_EQ(fixture.StoredValue(scale, schema::kScore).toInt(), 3);
    EXPECT_EQ(fixture.StoredValue(other, schema::kScore).toInt(), 1);
    EXPECT_TRUE(s.items.Filtered());
    EXPECT_EQ(s.items.RecordCount(), 1);
}

}  // namespace
}  // namespace lucen::content
