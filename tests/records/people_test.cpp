// Who the sittings belong to: grouped by 编号, else by 姓名 and 出生日期, the rest unidentified;
// and the scores of a scale taken twice or more over time.
#include <lucen/records/people.h>

#include <gtest/gtest.h>

#include <map>

#include "sittings.h"

namespace lucen::records {
namespace {

using testing::MakeSitting;

const QDateTime kDay = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);

Sitting Of(const QString& number, const QString& name, const QDate& born, int day, qint64 scale,
           double score = 0) {
    Sitting s = MakeSitting(name, scale, QStringLiteral("量表%1").arg(scale), kDay.addDays(day), 1);
    s.person = {number, name, {}, born, std::nullopt, QStringLiteral("学院/一班")};
    s.score = score;
    return s;
}

TEST(People, ByNumberElseNameAndBirthDateTheRestUnidentified) {
    const QDate born(2005, 1, 2);
    const std::vector<Sitting> sittings{
        Of(QStringLiteral("S1"), QStringLiteral("张三"), {}, 1, 1),
        // The same number with the name mistyped is still the same person.
        Of(QStringLiteral("S1"), QStringLiteral("张叁"), {}, 3, 1),
        Of({}, QStringLiteral("李四"), born, 2, 1),
        Of({}, QStringLiteral("李四"), born, 4, 2),
        // The same name born on another day is someone else.
        Of({}, QStringLiteral("李四"), QDate(2006, 1, 2), 5, 1),
        // A name alone, and nothing at all, identify nobody.
        Of({}, QStringLiteral("王五"), {}, 6, 1),
        Of({}, {}, {}, 7, 1),
    };
    const std::vector<PersonEntry> people = PeopleOf(sittings);
    ASSERT_EQ(people.size(), 4u);
    std::map<QString, std::vector<std::size_t>> found;
    for (const PersonEntry& p : people) {
        found[p.key] = p.sittings;
    }
    EXPECT_EQ(found[QStringLiteral("编号:S1")], (std::vector<std::size_t>{1, 0}));  // newest first
    EXPECT_EQ(found[QStringLiteral("姓名:李四|出生日期:2005-01-02")],
              (std::vector<std::size_t>{3, 2}));
    EXPECT_EQ(found[QStringLiteral("姓名:李四|出生日期:2006-01-02")],
              (std::vector<std::size_t>{4}));
    EXPECT_EQ(found[QString()], (std::vector<std::size_t>{6, 5}));
    // The unidentified come last and say so; a person is shown as last typed.
    EXPECT_FALSE(people.back().Identified());
    EXPECT_EQ(people.back().shown, QStringLiteral("未识别"));
    for (const PersonEntry& p : people) {
        if (p.key == QStringLiteral("编号:S1")) {
            EXPECT_EQ(p.shown, QStringLiteral("张叁（S1）"));
            EXPECT_EQ(p.group, QStringLiteral("学院/一班"));
        }
    }
}

TEST(People, TrendsOnlyForScalesTakenTwiceOldestFirst) {
    std::vector<Sitting> sittings{
        Of(QStringLiteral("S1"), {}, {}, 9, 1, 12),
        Of(QStringLiteral("S1"), {}, {}, 1, 1, 20),
        Of(QStringLiteral("S1"), {}, {}, 5, 2, 3),
        Of(QStringLiteral("S1"), {}, {}, 4, 1, 15),
    };
    sittings[1].hasAlert = true;
    const std::vector<PersonEntry> people = PeopleOf(sittings);
    ASSERT_EQ(people.size(), 1u);
    const std::vector<Trend> trends = TrendsOf(sittings, people[0]);
    ASSERT_EQ(trends.size(), 1u);  // scale 2 was taken once
    EXPECT_EQ(trends[0].scaleId, 1);
    ASSERT_EQ(trends[0].points.size(), 3u);
    EXPECT_EQ(trends[0].points[0].score, 20);
    EXPECT_TRUE(trends[0].points[0].alert);
    EXPECT_EQ(trends[0].points[1].score, 15);
    EXPECT_EQ(trends[0].points[2].score, 12);
    EXPECT_FALSE(trends[0].points[2].alert);
    EXPECT_LT(trends[0].points[0].finishedUtc, trends[0].points[1].finishedUtc);
}

}  // namespace
}  // namespace lucen::records
