/*
 * Groups sittings into people, and follows one person's scores over time. A PersonEntry holds
 * positions in the vector of sittings it was built from, not copies, so that same vector, in the
 * same order, must be passed along with the entry afterwards. Positions run newest first, and the
 * trends rely on that order.
 */
#include <lucen/records/people.h>
#include <lucen/records/records_database.h>
#include <lucen/records/sitting_model.h>

#include <algorithm>
#include <map>

namespace lucen::records {

namespace {

// A number alone identifies a person; without one, both name and valid birth date are needed, and
// otherwise the key is empty. The prefixes keep the two kinds of key apart: number 17 gives
// "编号:17", which no name key can equal.
QString KeyOf(const Person& p) {
    if (!p.number.isEmpty()) {
        return QStringLiteral("编号:") + p.number;
    }
    if (!p.name.isEmpty() && p.birthDate.isValid()) {
        return QStringLiteral("姓名:") + p.name + QStringLiteral("|出生日期:") +
               p.birthDate.toString(Qt::ISODate);
    }
    return {};
}

}  // namespace

std::vector<PersonEntry> PeopleOf(const std::vector<Sitting>& sittings) {
    std::vector<std::size_t> order(sittings.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // Newest first; the id breaks ties so the order never depends on the input's.
    std::stable_sort(order.begin(), order.end(), [&sittings](std::size_t a, std::size_t b) {
        if (sittings[a].finishedUtc != sittings[b].finishedUtc) {
            return sittings[a].finishedUtc > sittings[b].finishedUtc;
        }
        return sittings[a].id < sittings[b].id;
    });
    std::map<QString, PersonEntry> byKey;
    PersonEntry nobody;
    for (std::size_t i : order) {
        const Person& p = sittings[i].person;
        const QString key = KeyOf(p);
        PersonEntry& entry = key.isEmpty() ? nobody : byKey[key];
        // The first sitting to reach an entry is the person's newest, so the name and group shown
        // come from it.
        if (entry.sittings.empty()) {
            entry.key = key;
            entry.shown = key.isEmpty() ? QStringLiteral("未识别") : PersonShown(p);
            entry.group = key.isEmpty() ? QString() : p.group;
        }
        entry.sittings.push_back(i);
    }
    std::vector<PersonEntry> people;
    for (auto& [key, entry] : byKey) {
        people.push_back(std::move(entry));
    }
    // Equal names keep the map's key order, so the result is the same on each run.
    std::stable_sort(people.begin(), people.end(), [](const PersonEntry& a, const PersonEntry& b) {
        return a.shown.localeAwareCompare(b.shown) < 0;
    });
    if (!nobody.sittings.empty()) {
        // Added after the sort so that the unidentified sittings come last, whatever their label
        // would sort as.
        people.push_back(std::move(nobody));
    }
    return people;
}

std::vector<Sitting> SittingsForPeople(SittingModel& model, RecordsDatabase& database,
                                       QStringList* unreadable) {
    model.WaitUntilLoaded();
    std::vector<Sitting> sittings;
    sittings.reserve(static_cast<std::size_t>(model.Total()));
    QStringList older;
    std::vector<std::size_t> at;
    for (int row = 0; row < model.Total(); ++row) {
        const Sitting& s = model.At(row);
        // A respondent without person details: the list row may lack them, so the whole sitting is
        // fetched below.
        if (s.person.IsEmpty() && !s.respondent.trimmed().isEmpty()) {
            older << s.id;
            // Taken before the push_back, so it is the position this sitting is about to get.
            at.push_back(sittings.size());
        }
        sittings.push_back(s);
    }
    if (older.isEmpty()) {
        return sittings;
    }
    std::map<QString, Sitting> whole;
    for (Sitting& s : database.FindAll(older, unreadable)) {
        whole.emplace(s.id, std::move(s));
    }
    for (std::size_t i : at) {
        // A sitting that was not returned keeps its list version, so no row is lost.
        if (auto it = whole.find(sittings[i].id); it != whole.end()) {
            sittings[i] = std::move(it->second);
        }
    }
    return sittings;
}

std::vector<Trend> TrendsOf(const std::vector<Sitting>& sittings, const PersonEntry& person) {
    std::vector<Trend> trends;
    std::map<qint64, std::size_t> index;
    // The person's sittings are newest first: walk them backwards to go forwards in time.
    for (auto it = person.sittings.rbegin(); it != person.sittings.rend(); ++it) {
        const Sitting& s = sittings[*it];
        // A total its scale hides means nothing alone, over time neither.
        if (!s.totalShown) {
            continue;
        }
        // Maps a scale to its place in trends. For scales 5, 7, 5 in time order, 5 gets place 0
        // with two points and 7 gets place 1 with one point, which the final filter drops.
        auto [found, fresh] = index.emplace(s.scaleId, trends.size());
        if (fresh) {
            trends.push_back({s.scaleId, s.scaleName, {}});
        }
        trends[found->second].points.push_back({s.finishedUtc, s.score, s.bandText, s.hasAlert});
    }
    std::erase_if(trends, [](const Trend& t) { return t.points.size() < 2; });
    return trends;
}

}  // namespace lucen::records
