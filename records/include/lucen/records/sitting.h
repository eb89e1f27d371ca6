#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>
#include <vector>

namespace lucen::records {

// One question as it was answered.
struct Answer {
    int position = 0;  // 1 for the first question asked
    qint64 itemId = 0;
    QString question;
    QString caption;           // the chosen option's caption; empty when none was chosen
    std::optional<int> value;  // the stored answer; none when unanswered
    bool skipped = false;      // not asked (its condition did not hold); value is what it scored

    bool operator==(const Answer&) const = default;
};

// One factor (subscale) of a completed test as its result showed it.
struct SittingFactor {
    QString name;
    std::optional<double> score;  // none: no item of it was answered
    QString scoreText;
    QString bandText;

    bool operator==(const SittingFactor&) const = default;
};

// A standard score of a completed test (of the total or a factor) as its result showed it: found
// in the norm group named, or none for this person, with the raw score alone.
struct SittingNorm {
    QString factor;                  // empty: the total
    QString kind;                    // "T" or "percentile"
    QString status;                  // "found", "no-group", "outside-table" or "no-score"
    std::optional<double> standard;  // when found
    QString standardText;
    QString group;  // the group used, or who the person was when none fits
    QString citation;

    bool operator==(const SittingNorm&) const = default;
};

// Who took a test, as typed into the form before it; every field may be empty. The number
// (a school or clinic number) is what links one person's sittings.
struct Person {
    QString number;
    QString name;
    QString sex;             // "男", "女" or empty
    QDate birthDate;         // invalid when not given
    std::optional<int> age;  // in years, when given instead of the birth date
    QString group;           // a path such as 学院/年级/班级; "/" separates its levels

    bool IsEmpty() const;
    bool operator==(const Person&) const = default;
};

// A correction of the person's details after the sitting (a change or a merge): the details as
// they were before it, who made it and when. Kept in the sealed personal part, so the change is
// as private as the details themselves and a wrong merge can be seen and undone by hand.
struct PersonRevision {
    QDateTime atUtc;
    QString by;      // the station's login user and host name, "user@host"
    QString action;  // the audit entry's action: "edit-person" or "merge"
    Person before;

    bool operator==(const PersonRevision&) const = default;
};

// How a list and a report name the person: the name and the number, either alone, or empty.
QString PersonShown(const Person& person);

// One completed test. The fields after `fingerprint` are the personal part: they travel
// together as one payload (PersonalPayload), so that part can be sealed as a whole while the
// list columns stay readable.
struct Sitting {
    QString id;  // a UUID made when the test finished; a retried write keeps it
    QDateTime startedUtc;
    QDateTime finishedUtc;
    QString seat;  // the seat's number from its settings, else the computer's host name
    // On the server: the login that delivered it, stamped by the server. Read with the list
    // columns only; empty in records.db and in a whole sitting.
    QString insertedBy;
    qint64 scaleId = 0;
    QString scaleName;  // as the catalogue tree shows it
    // Sealed with the summary, never in the clear columns (sittings stored before that kept a
    // clear flag, which still counts until they are sealed again).
    bool hasAlert = false;
    QString fingerprint;  // ContentFingerprint of the scale when the test was taken

    QString respondent;  // empty: anonymous
    Person person;       // in the payload only when not empty
    std::optional<int> categoryCode;
    QString categoryCaption;
    std::vector<Answer> answers;
    double multiplier = 1.0;
    double score = 0.0;
    QString scoreText;  // the score as the result view showed it
    int band = 0;
    QString bandText;
    QStringList alerts;
    // The level of each alert by its name (红, 橙, 黄), in the same order. An alert without
    // one (stored before levels, or this list shorter) is 红: see AlertLevelOf.
    QStringList alertLevels;
    std::vector<SittingFactor> factors;  // empty for a scale without factors
    std::vector<SittingNorm> norms{};    // the total's first, then the factors'; empty: none
    bool totalShown = true;  // false: the scale's source hides its total; the score is not shown
    std::vector<PersonRevision> personRevisions;  // oldest first; empty when never corrected

    bool operator==(const Sitting&) const = default;
};

// The level's name of the sitting's alert at index (红 where none is stored).
QString AlertLevelOf(const Sitting& sitting, qsizetype index);

// A fresh sitting id.
QString NewSittingId();

// What a list shows for an empty respondent.
QString RespondentShown(const QString& respondent);

// The personal part as compact JSON, led by its format version ("v": 2; 1 is still read).
QByteArray PersonalPayload(const Sitting& sitting);
// Fills the personal part of sitting from a payload; throws RecordsError for a payload that is
// not one of ours or has a version this program does not read.
void ReadPersonalPayload(const QByteArray& payload, Sitting& sitting);

// The factors as one line for a list: "name score band；name score band".
QString FactorSummary(const Sitting& sitting);

// The few personal fields a list of sittings shows (respondent, score, band text, alerts with
// their levels, the alert flag, and the factors' scores and band texts) and the people view
// groups and charts by (the person, the category), small so that a list can be filtered and
// sorted without reading every answer. Read back, it fills only those fields; a list entry
// written before it held the person leaves the person empty.
QByteArray ListPayload(const Sitting& sitting);
void ReadListPayload(const QByteArray& payload, Sitting& sitting);

// Times are kept as ISO 8601 UTC with milliseconds, which sort as text.
QString StoredTime(const QDateTime& utc);
QDateTime ParseStoredTime(const QString& text);
// The same from UTF-8 bytes, as SQLite gives them.
QDateTime ParseStoredTimeUtf8(std::string_view text);

}  // namespace lucen::records
