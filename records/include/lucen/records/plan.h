#pragma once

#include <lucen/records/roster.h>
#include <lucen/records/sitting.h>

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>
#include <vector>

namespace lucen::records {

// A screening plan (测评计划): which scales the people of a roster, or of some of its groups,
// are to take between two dates.
struct Plan {
    struct Scale {
        qint64 id = 0;
        QString name;
        bool operator==(const Scale&) const = default;
    };
    QString id;  // a UUID made when the plan is first saved
    QString name;
    std::vector<Scale> scales;
    QString rosterId;
    QStringList groups;  // 分组 prefixes; none: the whole roster
    QDate from;          // first and last day, local time, both included
    QDate to;

    bool operator==(const Plan&) const = default;
};

// The roster's people a plan covers (indexes into roster.people, in roster order).
std::vector<std::size_t> PlanPeople(const Plan& plan, const Roster& roster);

// Whether the sitting was finished within the plan's days (local time).
bool InPlanPeriod(const Plan& plan, const Sitting& sitting);

// The plan's days as instants, worked out once: turning each sitting's time to local time
// asks the system's time zone every time, which was most of a plan's figures over many
// sittings.
class PlanPeriod {
public:
    explicit PlanPeriod(const Plan& plan);
    bool Holds(const QDateTime& finishedUtc) const;

private:
    std::optional<qint64> m_from;  // ms since the epoch, included
    std::optional<qint64> m_to;    // ms since the epoch, excluded
};

// Finds the roster's person a sitting was taken by: the same 编号, or, for a sitting without
// one, the same 姓名 and 出生日期 (both given), when only one person on the roster has them.
class RosterIndex {
public:
    explicit RosterIndex(const std::vector<RosterPerson>& people);
    std::optional<std::size_t> Find(const Person& person) const;

private:
    std::vector<std::pair<QString, std::size_t>> m_byNumber;
    std::vector<std::pair<QString, std::size_t>> m_byNameAndBirth;  // ambiguous ones left out
};

// Who of a plan's people has taken which of its scales.
struct Completion {
    std::vector<std::size_t> people;  // PlanPeople
    // done[p][s]: people[p] finished plan.scales[s] within the plan's days
    std::vector<std::vector<bool>> done;
    struct Group {
        QString group;  // a roster 分组, whole; empty for people without one
        int people = 0;
        std::vector<int> taken;  // per scale
    };
    std::vector<Group> groups;  // by 分组
    std::vector<int> taken;     // per scale, over every group
    struct Missing {
        std::size_t person;  // index into roster.people
        std::size_t scale;   // index into plan.scales
    };
    std::vector<Missing> missing;  // roster order, then scale order
};

Completion CompletionOf(const Plan& plan, const Roster& roster,
                        const std::vector<Sitting>& sittings);

// The list of who has not taken which scale, as UTF-8 CSV with a byte order mark (the sittings'
// CSV conventions): 编号, 姓名, 性别, 出生日期, 分组, 量表.
QByteArray MissingCsv(const Plan& plan, const Roster& roster, const Completion& completion);

}  // namespace lucen::records
