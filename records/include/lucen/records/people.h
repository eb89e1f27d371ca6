#pragma once

#include <lucen/records/sitting.h>

#include <QDateTime>
#include <QString>
#include <cstddef>
#include <vector>

namespace lucen::records {

class RecordsDatabase;
class SittingModel;

// One person among the sittings: the sittings of one 编号, else of one 姓名 with one 出生日期.
// Sittings with neither are gathered as one entry that identifies nobody.
struct PersonEntry {
    QString key;    // "编号:…", "姓名:…|出生日期:…", or empty for the unidentified
    QString shown;  // what the list shows: the newest sitting's name and number, or "未识别"
    QString group;  // the newest sitting's 分组
    std::vector<std::size_t> sittings;  // indexes into the sittings given, newest first

    bool Identified() const { return !key.isEmpty(); }
};

// The people of these sittings: identified people by what the list shows, then the
// unidentified entry, when there is one.
std::vector<PersonEntry> PeopleOf(const std::vector<Sitting>& sittings);

// The sittings the model shows, as the people view needs them: their list fields, which carry
// the person; whole, read from database, only for those whose list entry was written before it
// held the person (no person there, but a respondent). Waits for the model's loading.
// unreadable: as RecordsDatabase::FindAll.
std::vector<Sitting> SittingsForPeople(SittingModel& model, RecordsDatabase& database,
                                       QStringList* unreadable = nullptr);

// One scale's scores over time for one person.
struct Trend {
    qint64 scaleId = 0;
    QString scaleName;
    struct Point {
        QDateTime finishedUtc;
        double score = 0.0;
        QString bandText;
        bool alert = false;
    };
    std::vector<Point> points;  // oldest first, as a chart draws them
};

// The trends of the scales this person took twice or more, in the order first taken; a total
// its scale hides has none.
std::vector<Trend> TrendsOf(const std::vector<Sitting>& sittings, const PersonEntry& person);

}  // namespace lucen::records
