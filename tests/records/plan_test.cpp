// A plan's completion: who of its people took which scale within its days, matched to the
// roster by number, else by name and birth date.
#include <lucen/records/plan.h>

#include <gtest/gtest.h>

#include <set>

#include "sittings.h"

namespace lucen::records {
namespace {

// Builds a roster, a plan and some sittings in memory and checks what CompletionOf makes of them.
// One test matches people by number over the whole roster and passes the result on to MissingCsv;
// the other narrows the plan to one class and matches by name and birth date. People and scales in
// the result are indexes into the roster and the plan, so a Completion must be read beside the
// same two objects it was computed from.
constexpr qint64 kPhq9 = 7;
constexpr qint64 kGad7 = 8;

// Noon is local time turned into UTC. The edge cases below are built the same way, since 23:59 on
// the last day must count in whatever time zone the test runs.
QDateTime Noon(int day) {
    return QDateTime(QDate(2026, 9, day), QTime(12, 0)).toUTC();
}

Sitting TakenBy(const Person& person, qint64 scale, const QDateTime& finished) {
    // Any id other than kPhq9 gets the name GAD-7, so the sitting with id 99 shares a planned
    // scale's name and is told apart by id alone.
    Sitting s = testing::MakeSitting(
        {}, scale, scale == kPhq9 ? QStringLiteral("PHQ-9") : QStringLiteral("GAD-7"), finished);
    s.person = person;
    return s;
}

Person Numbered(const QString& number) {
    return {number, {}, {}, {}, std::nullopt, {}};
}

// 30 students in three classes of ten: S01..S10 in 一班, S11..S20 in 二班, S21..S30 in 三班.
Roster ThirtyStudents() {
    Roster roster{QStringLiteral("r"), QStringLiteral("名单"), {}, {}};
    for (int i = 1; i <= 30; ++i) {
        const char* classes[] = {"一班", "二班", "三班"};
        // S21 gets birth day 21 % 28 + 1 = 22 and class index 20 / 10 = 2; the remainder keeps the
        // day within 1 to 28.
        roster.people.push_back(
            {QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0')),
             QStringLiteral("学生%1").arg(i),
             {},
             QDate(2008, 1, i % 28 + 1),
             QStringLiteral("初中/2026级/") + QString::fromUtf8(classes[(i - 1) / 10])});
    }
    return roster;
}

Plan Screening() {
    // Order matters: PHQ-9 is scale 0 and GAD-7 scale 1 in the results below. The empty group list
    // takes in the whole roster.
    return {QStringLiteral("p"),
            QStringLiteral("秋季筛查"),
            {{kPhq9, QStringLiteral("PHQ-9")}, {kGad7, QStringLiteral("GAD-7")}},
            QStringLiteral("r"),
            {},
            QDate(2026, 9, 1),
            QDate(2026, 9, 30)};
}

TEST(PlanCompletion, TwentyOfThirtyTookItAndTheTenAreNamed) {
    const Roster roster = ThirtyStudents();
    std::vector<Sitting> sittings;
    for (int i = 1; i <= 20; ++i) {
        sittings.push_back(TakenBy(roster.people[i - 1].number.isEmpty()
                                       ? Person{}
                                       : Numbered(roster.people[i - 1].number),
                                   kPhq9, Noon(i)));
    }
    // What must not count: a second sitting, another scale's, one before and one after the
    // plan's days, one by nobody on the roster, one by nobody at all.
    sittings.push_back(TakenBy(Numbered(QStringLiteral("S01")), kPhq9, Noon(2)));
    // S21 to S23 are among the ten expected to be missing, so wrongly counting one of their
    // sittings changes that set.
    sittings.push_back(TakenBy(Numbered(QStringLiteral("S21")), 99, Noon(3)));
    sittings.push_back(TakenBy(Numbered(QStringLiteral("S22")), kPhq9,
                               QDateTime(QDate(2026, 8, 31), QTime(23, 59)).toUTC()));
    sittings.push_back(TakenBy(Numbered(QStringLiteral("S23")), kPhq9,
                               QDateTime(QDate(2026, 10, 1), QTime(0, 1)).toUTC()));
    sittings.push_back(TakenBy(Numbered(QStringLiteral("X99")), kPhq9, Noon(4)));
    sittings.push_back(TakenBy({}, kPhq9, Noon(4)));
    // The last day counts to its end.
    sittings.push_back(TakenBy(Numbered(QStringLiteral("S30")), kGad7,
                               QDateTime(QDate(2026, 9, 30), QTime(23, 59)).toUTC()));

    const Plan plan = Screening();
    const Completion c = CompletionOf(plan, roster, sittings);
    EXPECT_EQ(c.people.size(), 30u);
    // 20 for PHQ-9 although S01 sat twice, and 1 for GAD-7, from S30.
    EXPECT_EQ(c.taken, (std::vector<int>{20, 1}));
    ASSERT_EQ(c.groups.size(), 3u);
    std::map<QString, std::vector<int>> byGroup;
    for (const Completion::Group& g : c.groups) {
        EXPECT_EQ(g.people, 10) << g.group.toStdString();
        byGroup[g.group] = g.taken;
    }
    EXPECT_EQ(byGroup[QStringLiteral("初中/2026级/一班")], (std::vector<int>{10, 0}));
    EXPECT_EQ(byGroup[QStringLiteral("初中/2026级/二班")], (std::vector<int>{10, 0}));
    EXPECT_EQ(byGroup[QStringLiteral("初中/2026级/三班")], (std::vector<int>{0, 1}));

    std::set<QString> missingPhq;
    for (const Completion::Missing& m : c.missing) {
        if (m.scale == 0) {
            missingPhq.insert(roster.people[m.person].number);
        }
    }
    std::set<QString> expected;
    for (int i = 21; i <= 30; ++i) {
        expected.insert(QStringLiteral("S%1").arg(i));
    }
    EXPECT_EQ(missingPhq, expected);
    // One entry per person and scale: 30 - 20 for PHQ-9 and 30 - 1 for GAD-7.
    EXPECT_EQ(c.missing.size(), 10u + 29u);

    const QByteArray bytes = MissingCsv(plan, roster, c);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF" +
                                 QStringLiteral("编号,姓名,性别,出生日期,分组,量表\r\n").toUtf8()));
    const QString csv = QString::fromUtf8(bytes);
    EXPECT_TRUE(csv.contains(QStringLiteral("S21,学生21,,2008-01-22,初中/2026级/三班,PHQ-9\r\n")))
        << csv.toStdString();
    // S20 is still missing for GAD-7; only the PHQ-9 row must be absent.
    EXPECT_FALSE(csv.contains(QStringLiteral("S20,学生20,,2008-01-21,初中/2026级/二班,PHQ-9")));
}

TEST(PlanCompletion, GroupsNarrowThePeopleAndNameAndBirthDateMatchWithoutANumber) {
    Roster roster = ThirtyStudents();
    // Two S-less twins of one name and birthday cannot be told apart; they stay not done.
    roster.people[11].name = QStringLiteral("同名");
    // Indexes 11 and 12 are S12 and S13, both in 二班; their birth days would otherwise be 13 and
    // 14.
    roster.people[12].name = QStringLiteral("同名");
    roster.people[12].birthDate = roster.people[11].birthDate;
    Plan plan = Screening();
    plan.groups = QStringList{QStringLiteral("初中/2026级/二班")};
    const std::vector<Sitting> sittings{
        TakenBy({{}, QStringLiteral("学生15"), {}, roster.people[14].birthDate, std::nullopt, {}},
                kPhq9, Noon(5)),
        TakenBy({{}, QStringLiteral("学生16"), {}, QDate(2000, 1, 1), std::nullopt, {}}, kPhq9,
                Noon(5)),
        TakenBy({{}, QStringLiteral("同名"), {}, roster.people[11].birthDate, std::nullopt, {}},
                kPhq9, Noon(5)),
        // Taken by someone of 一班: outside the plan's groups.
        TakenBy(Numbered(QStringLiteral("S01")), kPhq9, Noon(5)),
    };
    const Completion c = CompletionOf(plan, roster, sittings);
    ASSERT_EQ(c.people.size(), 10u);
    EXPECT_EQ(roster.people[c.people.front()].number, QStringLiteral("S11"));
    // Only 学生15 counts: 学生16 has the wrong birth date, 同名 fits two people, and S01 is outside the
    // group.
    EXPECT_EQ(c.taken, (std::vector<int>{1, 0}));
    ASSERT_EQ(c.groups.size(), 1u);
    EXPECT_EQ(c.groups[0].group, QStringLiteral("初中/2026级/二班"));
}

}  // namespace
}  // namespace lucen::records
