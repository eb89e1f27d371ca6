#pragma once

#include <QDate>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <string_view>
#include <vector>

namespace lucen::store {
class Database;
}

namespace lucen::content {

class ContentReader;

// A norm maps a raw score (the total or a factor's score, as the program computes it) to a
// standard score through a published table, one per group of people (sex and age band). The
// table is what the source states; nothing is computed from a mean and a deviation.
enum class NormKind {
    TScore,
    Percentile,
};

enum class NormSex {
    Any,
    Male,
    Female,
};

// Raw scores from rawFrom to rawTo, both included, give the standard score.
struct NormRow {
    double rawFrom = 0;
    double rawTo = 0;
    double standard = 0;

    bool operator==(const NormRow&) const = default;
};

// One norm group of one target: who it is for and its table.
struct NormGroup {
    QString factor;  // empty: the total; else the factor's name
    NormKind kind = NormKind::TScore;
    NormSex sex = NormSex::Any;
    std::optional<int> ageFrom;  // both or neither: none is any age
    std::optional<int> ageTo;
    QString citation;
    std::vector<NormRow> rows;  // ascending, as the source gives them

    bool operator==(const NormGroup&) const = default;
};

// The person a norm group is chosen for: a sex not known is none, and so is an age.
struct NormPerson {
    std::optional<NormSex> sex;
    std::optional<int> age;
};

// "男" and "女"; anything else (empty included) is not a known sex.
std::optional<NormSex> NormSexOf(const QString& text);

// Whole years from birth to the day, as a birthday counts them (29 February's birthday is
// 1 March in a common year); none for an invalid date or a day before the birth.
std::optional<int> AgeOn(const QDate& birth, const QDate& day);

// Whether the group is for the person: a sex-keyed group needs the person's sex to be the
// same, an age band needs an age inside it (both ends included).
bool GroupFits(const NormGroup& group, const NormPerson& person);

// What a look-up found for one target.
struct NormResult {
    enum class Status {
        Found,         // the standard score below
        NoGroup,       // no group of the target is for this person
        OutsideTable,  // the group's table has no row for the raw score
        NoScore,       // the raw score is none (a mean with nothing answered)
    };
    Status status = Status::NoGroup;
    NormKind kind = NormKind::TScore;
    double standard = 0;
    QString standardText;  // in the score format; empty unless found
    QString group;         // who the group used is for ("女，18～29 岁"); empty without one
    QString citation;      // of the group used

    bool operator==(const NormResult&) const = default;
};

// The groups of the target (factor empty: the total) in the order given; none when the scale
// has no norm for it. The first group that fits is used.
std::vector<NormGroup> GroupsOf(const std::vector<NormGroup>& norms, const QString& factor);

// Looks the raw score up in the first of the target's groups that fits the person; none when
// the target has no norm at all.
std::optional<NormResult> LookUpNorm(const std::vector<NormGroup>& norms, const QString& factor,
                                     std::optional<double> raw, const NormPerson& person,
                                     std::string_view decimalSeparator);

// Who a group is for, in the interface's language: "女，18～29 岁", "男", "各年龄".
QString GroupDescription(const NormGroup& group);
// "T 分" or "百分位", in the interface's language.
QString NormKindName(NormKind kind);
// A line of a result: "T 分：55（常模：女，18～29 岁）",
// "无适用常模（男，年龄未填），只给出原始分".
QString NormLine(const NormResult& result);

// The stored (deciphered) form of a group, UTF-8 before GBK, and back. Decoding throws
// ContentError on a text that is no group, as a wrong key gives.
QString EncodeNormGroup(const NormGroup& group);
NormGroup DecodeNormGroup(const QString& plain);

// The norm groups of a scale in their order; none in a database without the norm table. A
// failed query or a group that does not decode throws ContentError.
std::vector<NormGroup> ReadNorms(store::Database& database, ContentReader& reader, qint64 scaleId);

}  // namespace lucen::content
