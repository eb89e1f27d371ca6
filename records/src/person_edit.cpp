/*
 * Changes the person details of stored sittings, either for one person or to merge two. The
 * sittings are all read first, and a missing or unreadable one throws before anything is written.
 * Each sitting then gets a revision holding its former details, is changed in memory, and goes to
 * the database in one Rewrite together with the audit entry.
 */
#include <lucen/records/audit_log.h>
#include <lucen/records/error.h>
#include <lucen/records/person_edit.h>
#include <lucen/records/records_database.h>

#include <algorithm>

namespace lucen::records {

namespace {

// Every sitting asked for, or RecordsError naming the first one missing or unreadable.
std::vector<Sitting> AllOf(RecordsDatabase& database, const QStringList& ids) {
    QStringList unreadable;
    std::vector<Sitting> sittings = database.FindAll(ids, &unreadable);
    if (!unreadable.isEmpty()) {
        throw RecordsError(database.Label().toStdString() + ": the sitting " +
                           unreadable.front().toStdString() + " cannot be read");
    }
    // Fewer sittings than ids usually means one was deleted meanwhile; the search finds the first
    // such id for the message.
    if (sittings.size() != static_cast<std::size_t>(ids.size())) {
        for (const QString& id : ids) {
            if (std::none_of(sittings.begin(), sittings.end(),
                             [&id](const Sitting& s) { return s.id == id; })) {
                throw RecordsError(database.Label().toStdString() + ": the sitting " +
                                   id.toStdString() + " is no longer stored");
            }
        }
    }
    return sittings;
}

// The list must not be empty, since the end iterator would be dereferenced. The reference points
// into the list, so it is used up before the list is moved or grown.
const Person& Newest(const std::vector<Sitting>& sittings) {
    return std::max_element(
               sittings.begin(), sittings.end(),
               [](const Sitting& a, const Sitting& b) { return a.finishedUtc < b.finishedUtc; })
        ->person;
}

std::vector<Sitting> Store(RecordsDatabase& database, std::vector<Sitting> sittings,
                           const PersonChange& change, AuditAction action) {
    const AuditActor actor = AuditActor::OfStation();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList ids;
    for (Sitting& s : sittings) {
        // Must come before ApplyChange: the revision keeps the details as they were. One timestamp
        // serves the whole batch.
        s.personRevisions.push_back(
            {now, actor.user + u'@' + actor.host, AuditActionName(action), s.person});
        ApplyChange(s, change);
        ids << s.id;
    }
    // The audit entry is passed to Rewrite as a callback instead of being appended afterwards, so
    // it belongs to the rewrite itself.
    database.Rewrite(sittings, [&] {
        AppendAuditInTransaction(database.Connection(), database.IsServer(),
                                 database.Table(kAuditTable), action, ids, actor);
    });
    return sittings;
}

}  // namespace

// Asks whether a field is set, not whether its value is blank: a number set to an empty text is a
// change, and clears the number.
bool PersonChange::IsEmpty() const {
    return !number && !name && !sex && !birthDate && !age && !group;
}

// The kept person's value wins and the other's fills a gap: numbers "" and "17" give "17". These
// four fields are set even when the result is blank, so all merged sittings end up alike in them.
// Age and group stay unset, and each sitting keeps its own.
PersonChange MergeChange(const Person& kept, const Person& other) {
    auto either = [](const QString& a, const QString& b) { return a.isEmpty() ? b : a; };
    PersonChange change;
    change.number = either(kept.number, other.number);
    change.name = either(kept.name, other.name);
    change.sex = either(kept.sex, other.sex);
    change.birthDate = kept.birthDate.isValid() ? kept.birthDate : other.birthDate;
    return change;
}

void ApplyChange(Sitting& sitting, const PersonChange& change) {
    Person& p = sitting.person;
    // Compared before the fields change. A respondent text that merely repeated the person is
    // renewed at the end; one that differs is left as it stands.
    const bool respondentWasPerson = sitting.respondent == PersonShown(p);
    if (change.number) {
        p.number = change.number->trimmed();
    }
    if (change.name) {
        p.name = change.name->trimmed();
    }
    if (change.sex) {
        p.sex = *change.sex;
    }
    if (change.birthDate) {
        p.birthDate = *change.birthDate;
    }
    if (change.age) {
        p.age = *change.age;
    }
    if (change.group) {
        p.group = change.group->trimmed();
    }
    if (respondentWasPerson) {
        sitting.respondent = PersonShown(p);
    }
}

std::vector<Sitting> EditPerson(RecordsDatabase& database, const QStringList& ids,
                                const PersonChange& change) {
    return Store(database, AllOf(database, ids), change, AuditAction::EditPerson);
}

std::vector<Sitting> MergePeople(RecordsDatabase& database, const QStringList& keptIds,
                                 const QStringList& otherIds) {
    std::vector<Sitting> kept = AllOf(database, keptIds);
    std::vector<Sitting> other = AllOf(database, otherIds);
    if (kept.empty() || other.empty()) {
        throw RecordsError(database.Label().toStdString() + ": a merge needs two people");
    }
    // The change holds copies, so it must be made here, before the insert below grows one list and
    // moves from the other.
    const PersonChange change = MergeChange(Newest(kept), Newest(other));
    kept.insert(kept.end(), std::make_move_iterator(other.begin()),
                std::make_move_iterator(other.end()));
    return Store(database, std::move(kept), change, AuditAction::Merge);
}

}  // namespace lucen::records
