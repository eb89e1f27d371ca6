/*
 * Turns a sitting into compact JSON for storage and reads it back, in a full form with answers,
 * norms and revisions and a shorter form for lists. Both writers stamp the current payload
 * version, and both readers check the version before they assign anything to the caller's Sitting.
 * That Sitting must already hold its id, which the error messages quote, and for version 1 its
 * alert flag, which is merged rather than replaced. Optional keys are left out when there is
 * nothing to say, and the readers' defaults restore the same state. Times are written in one fixed
 * form that the parsers recognise by position before they fall back on Qt's parser.
 */
#include <lucen/content/alert_level.h>
#include <lucen/records/error.h>
#include <lucen/records/sitting.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <optional>

namespace lucen::records {

namespace {

// 2: the alert flag and the alerts' levels moved in from the clear columns.
constexpr int kPayloadVersion = 2;
// Raising this makes rows of the dropped version unreadable, since both readers throw for anything
// ReadsVersion refuses.
constexpr int kOldestPayloadVersion = 1;

// A payload without "v" reads as version 0 and is refused like an unknown one; with the present
// constants 1 and 2 pass, 0 and 3 do not.
bool ReadsVersion(int version) {
    return version >= kOldestPayloadVersion && version <= kPayloadVersion;
}

// Maps a level name to the spelling of the content library, and a name it does not know to Red, so
// an unreadable level makes an alert more urgent, not less. Writing, reading and AlertLevelOf all
// pass through here.
QString KnownLevel(const QString& name) {
    // The string_view only borrows these bytes, so the array has to outlive the lookup.
    const QByteArray utf8 = name.toUtf8();
    return content::AlertLevelName(
        content::AlertLevelFromName(std::string_view(utf8.constData(), utf8.size()))
            .value_or(content::AlertLevel::Red));
}

// Writes one name for each stored level, not for each alert, so the list may be shorter than the
// alerts; AlertLevelOf copes with that.
QJsonArray LevelNames(const Sitting& sitting) {
    QJsonArray names;
    for (const QString& name : sitting.alertLevels) {
        names.append(KnownLevel(name));
    }
    return names;
}

// The alert flag, texts and levels of a payload. Version 1 had no levels (every alert then was
// urgent) and left the flag to the clear column, which the caller has already read, until its
// parts were sealed again to a new key: that marks them with the flag.
void ReadAlerts(const QJsonObject& o, int version, Sitting& sitting) {
    // The lists are appended to below, so a Sitting that is read into twice would otherwise
    // collect its alerts twice.
    sitting.alerts.clear();
    for (const QJsonValue& alert : o.value(QStringLiteral("alerts")).toArray()) {
        sitting.alerts << alert.toString();
    }
    // Levels belong to alerts by index. A missing key gives an empty array, which leaves a version
    // 1 sitting without levels.
    const QJsonArray names = o.value(QStringLiteral("alertLevels")).toArray();
    sitting.alertLevels.clear();
    for (const QJsonValue& name : names) {
        sitting.alertLevels << KnownLevel(name.toString());
    }
    // The key's presence counts, not its value: a version 1 payload that carries "alert": false
    // clears a flag the caller had set.
    if (version >= 2 || o.contains(QStringLiteral("alert"))) {
        sitting.hasAlert = o.value(QStringLiteral("alert")).toBool();
    } else {
        // The flag can only be raised here. A caller's true stays true without any alert text, and
        // false becomes true when there is at least one text.
        sitting.hasAlert = sitting.hasAlert || !sitting.alerts.isEmpty();
    }
}

// Writes null instead of leaving the key out; OptionalInt reads both as no value, which keeps "no
// value" apart from 0.
QJsonValue Optional(const std::optional<int>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Only null and a missing key mean no value. A value of another type, such as a string, becomes 0
// through toInt.
std::optional<int> OptionalInt(const QJsonValue& value) {
    if (value.isNull() || value.isUndefined()) {
        return std::nullopt;
    }
    return value.toInt();
}

// Stores only the fields that are filled in. PersonOf gives the missing ones their empty state
// back, so the round trip loses nothing.
QJsonObject PersonObject(const Person& person) {
    QJsonObject o;
    auto put = [&o](const char* key, const QString& value) {
        if (!value.isEmpty()) {
            o.insert(QLatin1String(key), value);
        }
    };
    put("number", person.number);
    put("name", person.name);
    put("sex", person.sex);
    if (person.birthDate.isValid()) {
        o.insert(QStringLiteral("birthDate"), person.birthDate.toString(Qt::ISODate));
    }
    // Tests whether an age is present, not its value, so an age of 0 is written.
    if (person.age) {
        o.insert(QStringLiteral("age"), *person.age);
    }
    put("group", person.group);
    return o;
}

// An empty object gives a person for whom IsEmpty is true: empty strings, an invalid birth date
// and no age. Payloads without a "person" key rely on this.
Person PersonOf(const QJsonObject& o) {
    Person person;
    person.number = o.value(QStringLiteral("number")).toString();
    person.name = o.value(QStringLiteral("name")).toString();
    person.sex = o.value(QStringLiteral("sex")).toString();
    person.birthDate =
        QDate::fromString(o.value(QStringLiteral("birthDate")).toString(), Qt::ISODate);
    person.age = OptionalInt(o.value(QStringLiteral("age")));
    person.group = o.value(QStringLiteral("group")).toString();
    return person;
}

}  // namespace

// Decides whether the payload writers store a person at all, so a field added to Person must be
// tested here too; otherwise a person with only that field filled would be dropped on saving.
bool Person::IsEmpty() const {
    return number.isEmpty() && name.isEmpty() && sex.isEmpty() && !birthDate.isValid() && !age &&
           group.isEmpty();
}

// With one of the two missing, the other is shown alone; with both missing the result is empty.
QString PersonShown(const Person& person) {
    if (person.name.isEmpty() || person.number.isEmpty()) {
        return person.name.isEmpty() ? person.number : person.name;
    }
    // The two-argument arg replaces both markers in one pass, so a name that itself contains "%2"
    // is left as it is.
    return QCoreApplication::translate("lucen::records::Sitting", "%1（%2）")
        .arg(person.name, person.number);
}

// value() returns an empty string for an index past the end instead of asserting, so alerts
// without a stored level can be asked for as well.
QString AlertLevelOf(const Sitting& sitting, qsizetype index) {
    return KnownLevel(sitting.alertLevels.value(index));
}

QString NewSittingId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A respondent of spaces only counts as anonymous; any other text is returned untrimmed, just as
// it was entered.
QString RespondentShown(const QString& respondent) {
    return respondent.trimmed().isEmpty()
               ? QCoreApplication::translate("lucen::records::Sitting", "匿名")
               : respondent;
}

namespace {

// A factor without a score is written with a null score, so FactorsOf can tell it from a score of
// 0.
QJsonArray FactorsJson(const std::vector<SittingFactor>& factors) {
    QJsonArray array;
    for (const SittingFactor& f : factors) {
        array.append(
            QJsonObject{{QStringLiteral("name"), f.name},
                        {QStringLiteral("score"), f.score ? QJsonValue(*f.score) : QJsonValue()},
                        {QStringLiteral("scoreText"), f.scoreText},
                        {QStringLiteral("bandText"), f.bandText}});
    }
    return array;
}

// A missing key reads as an empty array, hence no factors. Only a JSON number counts as a score;
// null or text gives none.
std::vector<SittingFactor> FactorsOf(const QJsonValue& json) {
    std::vector<SittingFactor> factors;
    for (const QJsonValue& value : json.toArray()) {
        const QJsonObject f = value.toObject();
        const QJsonValue score = f.value(QStringLiteral("score"));
        factors.push_back(
            SittingFactor{f.value(QStringLiteral("name")).toString(),
                          score.isDouble() ? std::optional<double>(score.toDouble()) : std::nullopt,
                          f.value(QStringLiteral("scoreText")).toString(),
                          f.value(QStringLiteral("bandText")).toString()});
    }
    return factors;
}

// Stores the standard value the way FactorsJson stores a score, with null for none. Only the full
// payload carries norms.
QJsonArray NormsJson(const std::vector<SittingNorm>& norms) {
    QJsonArray array;
    for (const SittingNorm& n : norms) {
        array.append(QJsonObject{
            {QStringLiteral("factor"), n.factor},
            {QStringLiteral("kind"), n.kind},
            {QStringLiteral("status"), n.status},
            {QStringLiteral("standard"), n.standard ? QJsonValue(*n.standard) : QJsonValue()},
            {QStringLiteral("standardText"), n.standardText},
            {QStringLiteral("group"), n.group},
            {QStringLiteral("citation"), n.citation}});
    }
    return array;
}

std::vector<SittingNorm> NormsOf(const QJsonValue& json) {
    std::vector<SittingNorm> norms;
    for (const QJsonValue& value : json.toArray()) {
        const QJsonObject n = value.toObject();
        const QJsonValue standard = n.value(QStringLiteral("standard"));
        norms.push_back(SittingNorm{
            n.value(QStringLiteral("factor")).toString(),
            n.value(QStringLiteral("kind")).toString(),
            n.value(QStringLiteral("status")).toString(),
            standard.isDouble() ? std::optional<double>(standard.toDouble()) : std::nullopt,
            n.value(QStringLiteral("standardText")).toString(),
            n.value(QStringLiteral("group")).toString(),
            n.value(QStringLiteral("citation")).toString()});
    }
    return norms;
}

}  // namespace

// A factor A with score text 12 and band text high, followed by a factor B without score or band,
// gives "A 12 high；B —".
QString FactorSummary(const Sitting& sitting) {
    QStringList parts;
    for (const SittingFactor& f : sitting.factors) {
        // The dash depends on the score itself; a score text without a score is not shown.
        QString part = f.name + QLatin1Char(' ') + (f.score ? f.scoreText : QStringLiteral("—"));
        if (!f.bandText.isEmpty()) {
            part += QLatin1Char(' ') + f.bandText;
        }
        parts << part;
    }
    return parts.join(QStringLiteral("；"));
}

QByteArray PersonalPayload(const Sitting& sitting) {
    QJsonArray answers;
    for (const Answer& answer : sitting.answers) {
        // The item id travels as text, because many JSON readers hold numbers as doubles, which
        // are exact only up to 2^53. ReadPersonalPayload turns it back with toLongLong.
        QJsonObject a{{QStringLiteral("position"), answer.position},
                      {QStringLiteral("item"), QString::number(answer.itemId)},
                      {QStringLiteral("question"), answer.question},
                      {QStringLiteral("caption"), answer.caption},
                      {QStringLiteral("value"), Optional(answer.value)}};
        // Only where an item was skipped: other answers keep the form they always had.
        if (answer.skipped) {
            a.insert(QStringLiteral("skipped"), true);
        }
        answers.append(a);
    }
    QJsonObject payload{{QStringLiteral("v"), kPayloadVersion},
                        {QStringLiteral("respondent"), sitting.respondent},
                        {QStringLiteral("categoryCode"), Optional(sitting.categoryCode)},
                        {QStringLiteral("categoryCaption"), sitting.categoryCaption},
                        {QStringLiteral("multiplier"), sitting.multiplier},
                        {QStringLiteral("score"), sitting.score},
                        {QStringLiteral("scoreText"), sitting.scoreText},
                        {QStringLiteral("band"), sitting.band},
                        {QStringLiteral("bandText"), sitting.bandText},
                        {QStringLiteral("alert"), sitting.hasAlert},
                        {QStringLiteral("alerts"), QJsonArray::fromStringList(sitting.alerts)},
                        {QStringLiteral("answers"), answers}};
    // Optional, so that payloads written before people were known read the same.
    if (!sitting.person.IsEmpty()) {
        payload.insert(QStringLiteral("person"), PersonObject(sitting.person));
    }
    if (!sitting.alertLevels.isEmpty()) {
        payload.insert(QStringLiteral("alertLevels"), LevelNames(sitting));
    }
    // Only where there are factors: a sitting without them keeps the payload it always had.
    if (!sitting.factors.empty()) {
        payload.insert(QStringLiteral("factors"), FactorsJson(sitting.factors));
    }
    if (!sitting.norms.empty()) {
        payload.insert(QStringLiteral("norms"), NormsJson(sitting.norms));
    }
    // Written only when false, which works because both readers take a missing key as true. The
    // two defaults have to stay in step.
    if (!sitting.totalShown) {
        payload.insert(QStringLiteral("totalShown"), false);
    }
    if (!sitting.personRevisions.empty()) {
        QJsonArray revisions;
        // Each revision keeps the person as it was before the change; the current person is stored
        // once, under "person".
        for (const PersonRevision& r : sitting.personRevisions) {
            revisions.append(QJsonObject{{QStringLiteral("at"), StoredTime(r.atUtc)},
                                         {QStringLiteral("by"), r.by},
                                         {QStringLiteral("action"), r.action},
                                         {QStringLiteral("before"), PersonObject(r.before)}});
        }
        payload.insert(QStringLiteral("personRevisions"), revisions);
    }
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

// Both checks come before the first assignment, so a payload that is refused leaves the sitting as
// it was.
void ReadPersonalPayload(const QByteArray& payload, Sitting& sitting) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    // Valid JSON may still be an array at the top, which parses without error, so the object test
    // is needed as well.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw RecordsError("sitting " + sitting.id.toStdString() +
                           ": the stored answers are damaged (" +
                           error.errorString().toStdString() + ")");
    }
    const QJsonObject o = document.object();
    const int version = o.value(QStringLiteral("v")).toInt();
    if (!ReadsVersion(version)) {
        throw RecordsError("sitting " + sitting.id.toStdString() +
                           ": stored in a format this version cannot read (" +
                           std::to_string(version) + ")");
    }
    sitting.respondent = o.value(QStringLiteral("respondent")).toString();
    sitting.person = PersonOf(o.value(QStringLiteral("person")).toObject());
    sitting.categoryCode = OptionalInt(o.value(QStringLiteral("categoryCode")));
    sitting.categoryCaption = o.value(QStringLiteral("categoryCaption")).toString();
    sitting.multiplier = o.value(QStringLiteral("multiplier")).toDouble();
    sitting.score = o.value(QStringLiteral("score")).toDouble();
    sitting.scoreText = o.value(QStringLiteral("scoreText")).toString();
    sitting.band = o.value(QStringLiteral("band")).toInt();
    sitting.bandText = o.value(QStringLiteral("bandText")).toString();
    ReadAlerts(o, version, sitting);
    sitting.answers.clear();
    for (const QJsonValue& value : o.value(QStringLiteral("answers")).toArray()) {
        const QJsonObject a = value.toObject();
        // Answers written without "skipped" read as not skipped, and an item text that is not a
        // number gives id 0.
        sitting.answers.push_back(Answer{a.value(QStringLiteral("position")).toInt(),
                                         a.value(QStringLiteral("item")).toString().toLongLong(),
                                         a.value(QStringLiteral("question")).toString(),
                                         a.value(QStringLiteral("caption")).toString(),
                                         OptionalInt(a.value(QStringLiteral("value"))),
                                         a.value(QStringLiteral("skipped")).toBool()});
    }
    sitting.personRevisions.clear();
    for (const QJsonValue& value : o.value(QStringLiteral("personRevisions")).toArray()) {
        const QJsonObject r = value.toObject();
        sitting.personRevisions.push_back(
            {ParseStoredTime(r.value(QStringLiteral("at")).toString()),
             r.value(QStringLiteral("by")).toString(), r.value(QStringLiteral("action")).toString(),
             PersonOf(r.value(QStringLiteral("before")).toObject())});
    }
    sitting.factors = FactorsOf(o.value(QStringLiteral("factors")));
    sitting.norms = NormsOf(o.value(QStringLiteral("norms")));
    sitting.totalShown = o.value(QStringLiteral("totalShown")).toBool(true);
}

// Leaves out the answers, norms, revisions, category caption and multiplier. A sitting filled from
// this payload alone must not be saved through PersonalPayload, which would store it without them.
QByteArray ListPayload(const Sitting& sitting) {
    QJsonObject payload{{QStringLiteral("v"), kPayloadVersion},
                        {QStringLiteral("respondent"), sitting.respondent},
                        {QStringLiteral("score"), sitting.score},
                        {QStringLiteral("scoreText"), sitting.scoreText},
                        {QStringLiteral("bandText"), sitting.bandText},
                        {QStringLiteral("alert"), sitting.hasAlert},
                        {QStringLiteral("alerts"), QJsonArray::fromStringList(sitting.alerts)}};
    if (!sitting.alertLevels.isEmpty()) {
        payload.insert(QStringLiteral("alertLevels"), LevelNames(sitting));
    }
    // The band's number orders a group report's bands from the list alone.
    if (sitting.band != 0) {
        // The reader gets 0 for a missing band, so leaving 0 out loses nothing.
        payload.insert(QStringLiteral("band"), sitting.band);
    }
    // As in the full payload: only where there is something to say. The person and the
    // category let the people view group and chart from the list alone.
    if (!sitting.factors.empty()) {
        payload.insert(QStringLiteral("factors"), FactorsJson(sitting.factors));
    }
    if (!sitting.totalShown) {
        payload.insert(QStringLiteral("totalShown"), false);
    }
    if (!sitting.person.IsEmpty()) {
        payload.insert(QStringLiteral("person"), PersonObject(sitting.person));
    }
    if (sitting.categoryCode) {
        payload.insert(QStringLiteral("categoryCode"), *sitting.categoryCode);
    }
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

// Fields the list entry does not carry, such as answers and norms, keep whatever the caller's
// sitting held.
void ReadListPayload(const QByteArray& payload, Sitting& sitting) {
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    // For text that does not parse, the document is null and this object empty, so the version
    // becomes 0 and the check below catches both cases.
    const QJsonObject o = document.object();
    const int version = o.value(QStringLiteral("v")).toInt();
    if (!document.isObject() || !ReadsVersion(version)) {
        throw RecordsError("sitting " + sitting.id.toStdString() +
                           ": the stored list entry is damaged or of another version");
    }
    sitting.respondent = o.value(QStringLiteral("respondent")).toString();
    sitting.score = o.value(QStringLiteral("score")).toDouble();
    sitting.scoreText = o.value(QStringLiteral("scoreText")).toString();
    sitting.bandText = o.value(QStringLiteral("bandText")).toString();
    sitting.band = o.value(QStringLiteral("band")).toInt();
    ReadAlerts(o, version, sitting);
    sitting.factors = FactorsOf(o.value(QStringLiteral("factors")));
    sitting.totalShown = o.value(QStringLiteral("totalShown")).toBool(true);
    sitting.person = PersonOf(o.value(QStringLiteral("person")).toObject());
    sitting.categoryCode = OptionalInt(o.value(QStringLiteral("categoryCode")));
}

// For years of four digits the text is 24 characters long, the only length ParseOwnTime accepts,
// and sorts by time when compared as text. A change to the format sends every time through the
// slower parser.
QString StoredTime(const QDateTime& utc) {
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (the civil-from-days
// inverse of the usual era arithmetic).
qint64 DaysFromCivil(int year, int month, int day) {
    // Counts years from March, so that a leap day falls at the end of its year; January and
    // February belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Rounds down for negative years too, where plain division would round towards zero: year -1
    // belongs to era -1, not 0.
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    // Months run from March as 0 to February as 11. The fraction gives the days before the month:
    // 0 for March, 31 for April, 61 for May.
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01 the era is 4 and the day of the era 135080, and 4 * 146097 + 135080 - 719468 is
    // 0.
    return qint64{era} * 146097 + dayOfEra - 719468;
}

// The times StoredTime writes ("2026-01-01T08:00:00.000Z"), read without QDateTime's general
// parser, which was a good part of opening a long list; anything else goes to that parser.
template <typename Char>
std::optional<QDateTime> ParseOwnTime(const Char* c, std::size_t size) {
    // Must come first: the positions up to c[23] are read below without any further bounds check.
    if (size != 24) {
        return std::nullopt;
    }
    // Accepts only ASCII digits, no sign or blank. On failure the value may be half built, which
    // does no harm because the caller then gives up on the whole text.
    auto digits = [&](int at, int count, int& value) {
        value = 0;
        for (int i = at; i < at + count; ++i) {
            if (c[i] < Char('0') || c[i] > Char('9')) {
                return false;
            }
            value = value * 10 + (c[i] - Char('0'));
        }
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
    if (c[4] != Char('-') || c[7] != Char('-') || c[10] != Char('T') || c[13] != Char(':') ||
        c[16] != Char(':') || c[19] != Char('.') || c[23] != Char('Z') || !digits(0, 4, year) ||
        !digits(5, 2, month) || !digits(8, 2, day) || !digits(11, 2, hour) ||
        !digits(14, 2, minute) || !digits(17, 2, second) || !digits(20, 3, milli)) {
        return std::nullopt;
    }
    // Calendar checks are left to QDate, as the general parser would do them.
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    // For 2026-01-01T08:00:00.000Z the day count is 20454, which makes 490904 hours, 29454240
    // minutes and 1767254400000 ms. The qint64 from DaysFromCivil keeps the whole product in 64
    // bits.
    const qint64 ms = ((DaysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60000LL +
                      second * 1000LL + milli;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

}  // namespace

// The cast only renames the UTF-16 code units for the template; the text is not copied.
QDateTime ParseStoredTime(const QString& text) {
    if (std::optional<QDateTime> own = ParseOwnTime(reinterpret_cast<const char16_t*>(text.utf16()),
                                                    static_cast<std::size_t>(text.size()))) {
        return *own;
    }
    // A text without a zone is taken as local time by Qt's parser, so the conversion to UTC can
    // shift it; an unreadable text gives an invalid QDateTime.
    return QDateTime::fromString(text, Qt::ISODateWithMs).toUTC();
}

// Reads the bytes directly, so no QString is built for a time in our own form. Anything else is
// converted and handed to ParseStoredTime, which tries the fixed form once more before Qt's
// parser.
QDateTime ParseStoredTimeUtf8(std::string_view text) {
    if (std::optional<QDateTime> own = ParseOwnTime(text.data(), text.size())) {
        return *own;
    }
    return ParseStoredTime(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace lucen::records
