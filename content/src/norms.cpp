/*
 * Converts raw factor scores to standard scores through norm tables and words the outcome for the
 * reader. ReadNorms loads a scale's groups by deciphering and decoding each row; LookUpNorm then
 * picks the group that fits the person and the row that holds the score, and NormLine turns the
 * result into a sentence. EncodeNormGroup and DecodeNormGroup are the two sides of the stored
 * format and must change together. An outcome without a standard score is reported as a status,
 * whereas malformed definitions and failed queries throw.
 */
#include <lucen/content/content_reader.h>
#include <lucen/content/error.h>
#include <lucen/content/gbk.h>
#include <lucen/content/lists.h>
#include <lucen/content/norms.h>
#include <lucen/content/scoring.h>
#include <lucen/store/database.h>
#include <lucen/store/schema.h>
#include <lucen/store/values.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <charconv>

namespace lucen::content {

namespace schema = store::schema;

namespace {

// Must equal the context written in the QT_TRANSLATE_NOOP marks below, or the lookup at run time
// finds no translation.
constexpr char kContext[] = "lucen::content::Norms";
// Words of the stored format, not shown text, so they are not translated; changing one makes
// stored groups unreadable.
const QString kT = QStringLiteral("T");
const QString kPercentile = QStringLiteral("percentile");
const QString kAny = QStringLiteral("any");
const QString kMale = QStringLiteral("male");
const QString kFemale = QStringLiteral("female");
// Between a row's numbers and between rows; neither occurs in a number.
const QChar kInRow = u',';
const QChar kBetweenRows = u';';
constexpr qsizetype kFields = 7;

QString Tr(const char* text) {
    return QCoreApplication::translate(kContext, text);
}

[[noreturn]] void NotAGroup() {
    throw ContentError(
        "a norm group's stored definition cannot be read (is the content key right?)");
}

// Shortest text that reads back as the same double. to_chars writes a point whatever the locale,
// which keeps the comma free as the separator within a row.
QString Number(double value) {
    char text[64];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    return QString::fromLatin1(text, static_cast<qsizetype>(r.ptr - text));
}

double DecodeNumber(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    double value = 0;
    const std::from_chars_result r =
        std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    // The whole text must be a number: an empty field or trailing characters, as in 12x, mark the
    // definition as unreadable.
    if (bytes.isEmpty() || r.ec != std::errc() || r.ptr != bytes.constData() + bytes.size()) {
        NotAGroup();
    }
    return value;
}

// An empty field means no age limit and is not an error; EncodeNormGroup writes it for a group
// without one.
std::optional<int> DecodeAge(const QString& text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok) {
        NotAGroup();
    }
    return value;
}

// Callers must rule out NormSex::Any first, since whatever is not Male gets the female word.
QString SexName(NormSex sex) {
    return sex == NormSex::Male ? Tr(QT_TRANSLATE_NOOP("lucen::content::Norms", "男"))
                                : Tr(QT_TRANSLATE_NOOP("lucen::content::Norms", "女"));
}

// Who the person is, as far as the norms ask: for the line that says no group fits.
QString PersonDescription(const NormPerson& person) {
    QStringList parts;
    // A sex of Any says nothing about a person, so it is worded like a missing one.
    parts << (person.sex && *person.sex != NormSex::Any
                  ? SexName(*person.sex)
                  : Tr(QT_TRANSLATE_NOOP("lucen::content::Norms", "性别未填")));
    parts << (person.age ? Tr(QT_TRANSLATE_NOOP("lucen::content::Norms", "%1 岁")).arg(*person.age)
                         : Tr(QT_TRANSLATE_NOOP("lucen::content::Norms", "年龄未填")));
    return parts.join(Tr(QT_TRANSLATE_NOOP("lucen::content::Norms", "，")));
}

}  // namespace

// Matches exactly; text with spaces or other wording gives no value, and such a person then fits
// only groups open to any sex.
std::optional<NormSex> NormSexOf(const QString& text) {
    if (text == QStringLiteral("男")) {
        return NormSex::Male;
    }
    if (text == QStringLiteral("女")) {
        return NormSex::Female;
    }
    return std::nullopt;
}

// Age in completed years, or none for an invalid date or a day before the birth. Born on 29
// February 2000, a person is 23 - 1 = 22 on 28 February 2023 and 23 on 1 March.
std::optional<int> AgeOn(const QDate& birth, const QDate& day) {
    if (!birth.isValid() || !day.isValid() || day < birth) {
        return std::nullopt;
    }
    int age = day.year() - birth.year();
    // Before this year's birthday; a 29 February birthday comes on 1 March in a common year.
    if (day.month() < birth.month() || (day.month() == birth.month() && day.day() < birth.day())) {
        --age;
    }
    return age;
}

bool GroupFits(const NormGroup& group, const NormPerson& person) {
    // An unknown sex is an empty optional and compares unequal to Male and Female, so the person
    // is refused by a group limited to one sex.
    if (group.sex != NormSex::Any && person.sex != group.sex) {
        return false;
    }
    if (group.ageFrom && group.ageTo) {
        // Both ends belong to the group: 18 to 25 takes an 18 and a 25 year old. A person of
        // unknown age does not fit a group with limits.
        return person.age && *person.age >= *group.ageFrom && *person.age <= *group.ageTo;
    }
    return true;
}

std::vector<NormGroup> GroupsOf(const std::vector<NormGroup>& norms, const QString& factor) {
    std::vector<NormGroup> groups;
    std::copy_if(norms.begin(), norms.end(), std::back_inserter(groups),
                 [&](const NormGroup& g) { return g.factor == factor; });
    return groups;
}

// An empty return means that the factor has no norms at all; when it has some but none applies,
// the result carries a status saying why. The group is chosen before the score is checked, so
// NoScore and OutsideTable can still name the group.
std::optional<NormResult> LookUpNorm(const std::vector<NormGroup>& norms, const QString& factor,
                                     std::optional<double> raw, const NormPerson& person,
                                     std::string_view decimalSeparator) {
    const std::vector<NormGroup> groups = GroupsOf(norms, factor);
    if (groups.empty()) {
        return std::nullopt;
    }
    NormResult result;
    // Provisional, so that a NoGroup result has a kind as well; the fitting group's own kind
    // replaces it below.
    result.kind = groups.front().kind;
    // The first fitting group wins, so where groups overlap, the stored order decides and a narrow
    // group has to stand before a general one.
    const auto fits = std::find_if(groups.begin(), groups.end(),
                                   [&](const NormGroup& g) { return GroupFits(g, person); });
    if (fits == groups.end()) {
        result.status = NormResult::Status::NoGroup;
        result.group = PersonDescription(person);
        return result;
    }
    result.kind = fits->kind;
    result.group = GroupDescription(*fits);
    result.citation = fits->citation;
    if (!raw) {
        result.status = NormResult::Status::NoScore;
        return result;
    }
    // Both bounds are inclusive and the first match wins: with rows 0 to 10 and 10 to 20, a raw
    // score of 10 takes the first. With rows 0 to 10 and 11 to 20, 10.5 falls between them and
    // ends as OutsideTable.
    const auto row = std::find_if(fits->rows.begin(), fits->rows.end(), [&](const NormRow& r) {
        return *raw >= r.rawFrom && *raw <= r.rawTo;
    });
    if (row == fits->rows.end()) {
        result.status = NormResult::Status::OutsideTable;
        return result;
    }
    result.status = NormResult::Status::Found;
    result.standard = row->standard;
    result.standardText = QString::fromStdString(FormatScore(row->standard, decimalSeparator));
    return result;
}

QString GroupDescription(const NormGroup& group) {
    QStringList parts;
    if (group.sex != NormSex::Any) {
        parts << SexName(group.sex);
    }
    if (group.ageFrom && group.ageTo) {
        parts << Tr(QT_TRANSLATE_NOOP("lucen::content::Norms", "%1～%2 岁"))
                     .arg(*group.ageFrom)
                     .arg(*group.ageTo);
    }
    // No limit on sex or age leaves no parts, and the group is then described as everyone.
    if (parts.isEmpty()) {
        return Tr(QT_TRANSLATE_NOOP("lucen::content::Norms", "全体"));
    }
    return parts.join(Tr(QT_TRANSLATE_NOOP("lucen::content::Norms", "，")));
}

QString NormKindName(NormKind kind) {
    return kind == NormKind::TScore ? Tr(QT_TRANSLATE_NOOP("lucen::content::Norms", "T 分"))
                                    : Tr(QT_TRANSLATE_NOOP("lucen::content::Norms", "百分位"));
}

// The group text is the person's description for NoGroup and the norm group's description for the
// other statuses, as LookUpNorm filled it.
QString NormLine(const NormResult& result) {
    switch (result.status) {
        case NormResult::Status::Found:
            return Tr(QT_TRANSLATE_NOOP("lucen::content::Norms", "%1：%2（常模：%3）"))
                .arg(NormKindName(result.kind), result.standardText, result.group);
        case NormResult::Status::NoGroup:
            return Tr(QT_TRANSLATE_NOOP("lucen::content::Norms",
                                        "无适用的常模组（%1），只给出原始分"))
                .arg(result.group);
        case NormResult::Status::OutsideTable:
            return Tr(QT_TRANSLATE_NOOP("lucen::content::Norms",
                                        "原始分不在常模表内（常模：%1），只给出原始分"))
                .arg(result.group);
        case NormResult::Status::NoScore:
            return Tr(QT_TRANSLATE_NOOP("lucen::content::Norms", "没有原始分，不换算（常模：%1）"))
                .arg(result.group);
    }
    return {};
}

// The rows share the last field: 0 to 10 giving 35 and 11 to 20 giving 42 become 0,10,35;11,20,42.
// The factor and citation are written as they are and must not contain TextSeparator, because the
// reader insists on seven fields.
QString EncodeNormGroup(const NormGroup& group) {
    QStringList rows;
    for (const NormRow& row : group.rows) {
        rows << Number(row.rawFrom) + kInRow + Number(row.rawTo) + kInRow + Number(row.standard);
    }
    const QString separator =
        QString::fromLatin1(TextSeparator.data(), static_cast<qsizetype>(TextSeparator.size()));
    return QStringList{group.factor,
                       group.kind == NormKind::TScore ? kT : kPercentile,
                       group.sex == NormSex::Any    ? kAny
                       : group.sex == NormSex::Male ? kMale
                                                    : kFemale,
                       group.ageFrom ? QString::number(*group.ageFrom) : QString(),
                       group.ageTo ? QString::number(*group.ageTo) : QString(),
                       group.citation,
                       rows.join(kBetweenRows)}
        .join(separator);
}

NormGroup DecodeNormGroup(const QString& plain) {
    const QString separator =
        QString::fromLatin1(TextSeparator.data(), static_cast<qsizetype>(TextSeparator.size()));
    const QStringList f = plain.split(separator);
    if (f.size() != kFields) {
        NotAGroup();
    }
    NormGroup group;
    group.factor = f[0];
    if (f[1] == kT) {
        group.kind = NormKind::TScore;
    } else if (f[1] == kPercentile) {
        group.kind = NormKind::Percentile;
    } else {
        NotAGroup();
    }
    if (f[2] == kAny) {
        group.sex = NormSex::Any;
    } else if (f[2] == kMale) {
        group.sex = NormSex::Male;
    } else if (f[2] == kFemale) {
        group.sex = NormSex::Female;
    } else {
        NotAGroup();
    }
    group.ageFrom = DecodeAge(f[3]);
    group.ageTo = DecodeAge(f[4]);
    // An age range needs both ends. GroupFits applies limits only when both are set, so a lone
    // bound would be ignored there; it is refused here instead.
    if (group.ageFrom.has_value() != group.ageTo.has_value()) {
        NotAGroup();
    }
    group.citation = f[5];
    // Skipping empty parts lets a group without rows be read back as an empty table; a lookup in
    // it ends as OutsideTable.
    for (const QString& row : f[6].split(kBetweenRows, Qt::SkipEmptyParts)) {
        const QStringList n = row.split(kInRow);
        if (n.size() != 3) {
            NotAGroup();
        }
        group.rows.push_back({DecodeNumber(n[0]), DecodeNumber(n[1]), DecodeNumber(n[2])});
    }
    return group;
}

std::vector<NormGroup> ReadNorms(store::Database& database, ContentReader& reader, qint64 scaleId) {
    const QSqlDatabase db = database.Connection();
    std::vector<NormGroup> norms;
    const schema::StoredTable found = schema::FindTable(db, schema::kNormTable);
    if (found.error.isValid()) {
        throw ContentError("cannot read the tables: " + found.error.text().toStdString());
    }
    // A database without the norm table is a normal case and means no norms; a failed lookup has
    // already thrown above.
    if (!found.name) {
        return norms;
    }
    auto q = [](const QString& name) { return store::QuoteIdentifier(name); };
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    // The order matters beyond display, because LookUpNorm takes the first group that fits; rowid
    // settles equal ordinals.
    if (!rows.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? ORDER BY %4, rowid")
                          .arg(q(schema::kNormDefinition), q(schema::kNormTable),
                               q(schema::kNormScaleId), q(schema::kNormOrdinal)))) {
        throw ContentError("cannot read the norms: " + rows.lastError().text().toStdString());
    }
    rows.addBindValue(scaleId);
    if (!rows.exec()) {
        throw ContentError("cannot read the norms: " + rows.lastError().text().toStdString());
    }
    while (rows.next()) {
        // The cell goes back to GBK bytes for Decipher, and the plain bytes are decoded before
        // parsing, since DecodeNormGroup works on a QString. One malformed group fails the whole
        // read.
        norms.push_back(
            DecodeNormGroup(FromGbk(reader.Decipher(ToGbkLenient(rows.value(0).toString())))));
    }
    return norms;
}

}  // namespace lucen::content
