#pragma once

#include <lucen/records/sitting.h>

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace lucen::records {

class RecordsDatabase;

// A correction of a person's details: each field given is written into every sitting of theirs;
// a field not given keeps what each sitting holds (a 分组 may rightly differ from one year to
// the next).
struct PersonChange {
    std::optional<QString> number;
    std::optional<QString> name;
    std::optional<QString> sex;             // "男", "女" or empty
    std::optional<QDate> birthDate;         // an invalid date clears it
    std::optional<std::optional<int>> age;  // an empty one clears it
    std::optional<QString> group;

    bool IsEmpty() const;
};

// The change that makes two people one: the kept person's 编号, 姓名, 性别 and 出生日期, each
// taken from the other where the kept person has none. Given to the sittings of both, it makes
// them one person to PeopleOf.
PersonChange MergeChange(const Person& kept, const Person& other);

// The change applied to one sitting; its respondent text follows when it was the person's
// (PersonShown), and stays when it was typed otherwise.
void ApplyChange(Sitting& sitting, const PersonChange& change);

// Reads the sittings with these ids, applies change (each sitting keeping its details from
// before as a PersonRevision), and stores them sealed again in one transaction with an audit
// entry (EditPerson; who and when, the ids, no detail). Returns the
// sittings as now stored, in the order of ids. Throws RecordsError when one cannot be read or
// written; then nothing is changed.
std::vector<Sitting> EditPerson(RecordsDatabase& database, const QStringList& ids,
                                const PersonChange& change);

// Makes the people of keptIds and otherIds one: MergeChange of the newest sitting's person on
// each side, given to the sittings of both, in one transaction with an audit entry (Merge) of
// every sitting. Returns the sittings as now stored, kept ones first.
std::vector<Sitting> MergePeople(RecordsDatabase& database, const QStringList& keptIds,
                                 const QStringList& otherIds);

}  // namespace lucen::records
