/*
 * Works out which roster people a plan covers, which of its scales they finished within its dates
 * and what is still missing, and writes the missing part as CSV. CompletionOf drives this:
 * PlanPeople picks the people, PlanPeriod tests finishing times and RosterIndex matches the person
 * on a sitting to a roster row. People and scales are passed on as positions in the roster and the
 * plan, so MissingCsv must get the same, unchanged plan and roster its Completion was made from.
 */
#include <lucen/records/csv.h>
#include <lucen/records/plan.h>

#include <QStringList>
#include <algorithm>
#include <map>

namespace lucen::records {

namespace {

QString NameAndBirth(const QString& name, const QDate& birth) {
    return name + u'|' + birth.toString(Qt::ISODate);
}

// A binary search, so the index must be sorted by key first. If a key occurs twice, lower_bound
// stops at the first entry.
std::optional<std::size_t> Lookup(const std::vector<std::pair<QString, std::size_t>>& index,
                                  const QString& key) {
    const auto it = std::lower_bound(index.begin(), index.end(), key,
                                     [](const std::pair<QString, std::size_t>& entry,
                                        const QString& k) { return entry.first < k; });
    if (it == index.end() || it->first != key) {
        return std::nullopt;
    }
    return it->second;
}

// Quoting comes after GuardedCell, so it covers whatever that returns. Quotes inside are doubled:
// a cell of a"b becomes "a""b".
QString CsvField(const QString& text) {
    const QString guarded = GuardedCell(text);
    if (!guarded.contains(u',') && !guarded.contains(u'"') && !guarded.contains(u'\r') &&
        !guarded.contains(u'\n')) {
        return guarded;
    }
    QString quoted = guarded;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

}  // namespace

std::vector<std::size_t> PlanPeople(const Plan& plan, const Roster& roster) {
    std::vector<std::size_t> people;
    for (std::size_t i = 0; i < roster.people.size(); ++i) {
        const QString& group = roster.people[i].group;
        const bool covered =
            plan.groups.isEmpty() ||
            std::any_of(plan.groups.begin(), plan.groups.end(),
                        [&group](const QString& prefix) { return InGroup(group, prefix); });
        if (covered) {
            people.push_back(i);
        }
    }
    return people;
}

bool InPlanPeriod(const Plan& plan, const Sitting& sitting) {
    return PlanPeriod(plan).Holds(sitting.finishedUtc);
}

// Days are taken in local time. The upper limit is the start of the day after the plan's last one
// and is itself excluded, so a plan to the 31st still holds a sitting finished at 23:59 that day.
// An invalid date leaves its side open.
PlanPeriod::PlanPeriod(const Plan& plan) {
    if (plan.from.isValid()) {
        m_from = plan.from.startOfDay().toMSecsSinceEpoch();
    }
    if (plan.to.isValid()) {
        m_to = plan.to.addDays(1).startOfDay().toMSecsSinceEpoch();
    }
}

bool PlanPeriod::Holds(const QDateTime& finishedUtc) const {
    const qint64 at = finishedUtc.toMSecsSinceEpoch();
    return (!m_from || at >= *m_from) && (!m_to || at < *m_to);
}

RosterIndex::RosterIndex(const std::vector<RosterPerson>& people) {
    std::map<QString, int> counts;
    for (std::size_t i = 0; i < people.size(); ++i) {
        const RosterPerson& p = people[i];
        if (!p.number.isEmpty()) {
            m_byNumber.emplace_back(p.number, i);
        }
        if (!p.name.isEmpty() && p.birthDate.isValid()) {
            const QString key = NameAndBirth(p.name, p.birthDate);
            // Only the first person with a key is entered, but the count goes on: two people
            // sharing a key give a count of 2 and one entry, which the erase below takes out, so
            // neither is found.
            if (++counts[key] == 1) {
                m_byNameAndBirth.emplace_back(key, i);
            }
        }
    }
    // Two people of one name born the same day cannot be told apart without their numbers.
    std::erase_if(m_byNameAndBirth,
                  [&counts](const auto& entry) { return counts[entry.first] > 1; });
    // Lookup needs this order. Equal numbers sort by roster position, so a number held by rows 3
    // and 7 finds row 3.
    std::sort(m_byNumber.begin(), m_byNumber.end());
    std::sort(m_byNameAndBirth.begin(), m_byNameAndBirth.end());
}

std::optional<std::size_t> RosterIndex::Find(const Person& person) const {
    // A number decides alone: if the roster lacks it, name and birth date are not tried.
    if (!person.number.isEmpty()) {
        return Lookup(m_byNumber, person.number);
    }
    if (!person.name.isEmpty() && person.birthDate.isValid()) {
        return Lookup(m_byNameAndBirth, NameAndBirth(person.name, person.birthDate));
    }
    return std::nullopt;
}

Completion CompletionOf(const Plan& plan, const Roster& roster,
                        const std::vector<Sitting>& sittings) {
    Completion c;
    c.people = PlanPeople(plan, roster);
    const std::size_t scales = plan.scales.size();
    c.done.assign(c.people.size(), std::vector<bool>(scales, false));
    c.taken.assign(scales, 0);
    std::vector<int> row(roster.people.size(), -1);  // roster index -> index into c.people
    for (std::size_t p = 0; p < c.people.size(); ++p) {
        row[c.people[p]] = static_cast<int>(p);
    }
    std::map<qint64, std::size_t> scaleIndex;
    for (std::size_t s = 0; s < scales; ++s) {
        scaleIndex.emplace(plan.scales[s].id, s);
    }
    const RosterIndex index(roster.people);
    const PlanPeriod period(plan);
    for (const Sitting& sitting : sittings) {
        const auto scale = scaleIndex.find(sitting.scaleId);
        if (scale == scaleIndex.end() || !period.Holds(sitting.finishedUtc)) {
            continue;
        }
        const std::optional<std::size_t> person = index.Find(sitting.person);
        if (person && row[*person] >= 0) {
            // Setting a flag, not adding, makes a scale taken twice count once. People outside the
            // plan have row -1 and are passed over.
            c.done[static_cast<std::size_t>(row[*person])][scale->second] = true;
        }
    }
    std::map<QString, Completion::Group> groups;
    for (std::size_t p = 0; p < c.people.size(); ++p) {
        const QString& name = roster.people[c.people[p]].group;
        Completion::Group& group = groups[name];
        if (group.taken.empty()) {
            group.group = name;
            group.taken.assign(scales, 0);
        }
        ++group.people;
        for (std::size_t s = 0; s < scales; ++s) {
            if (c.done[p][s]) {
                ++group.taken[s];
                ++c.taken[s];
            } else {
                c.missing.push_back({c.people[p], s});
            }
        }
    }
    for (auto& [name, group] : groups) {
        c.groups.push_back(std::move(group));
    }
    return c;
}

QByteArray MissingCsv(const Plan& plan, const Roster& roster, const Completion& completion) {
    QString out = QStringLiteral("编号,姓名,性别,出生日期,分组,量表\r\n");
    for (const Completion::Missing& m : completion.missing) {
        const RosterPerson& p = roster.people[m.person];
        const QStringList fields{
            p.number, p.name,
            p.sex,    p.birthDate.isValid() ? p.birthDate.toString(Qt::ISODate) : QString(),
            p.group,  plan.scales[m.scale].name};
        QStringList cells;
        for (const QString& field : fields) {
            cells << CsvField(field);
        }
        out += cells.join(u',') + QStringLiteral("\r\n");
    }
    // The byte order mark lets spreadsheet programs recognise UTF-8, which the Chinese header
    // needs.
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

}  // namespace lucen::records
