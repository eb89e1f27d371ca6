#include <lucen/records/error.h>
#include <lucen/records/sitting.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace lucen::records {

namespace {

constexpr int kPayloadVersion = 1;

QJsonValue Optional(const std::optional<int>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

std::optional<int> OptionalInt(const QJsonValue& value) {
    if (value.isNull() || value.isUndefined()) {
        return std::nullopt;
    }
    return value.toInt();
}

}  // namespace

QString NewSittingId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString RespondentShown(const QString& respondent) {
    return respondent.trimmed().isEmpty() ? QStringLiteral("匿名") : respondent;
}

QByteArray PersonalPayload(const Sitting& sitting) {
    QJsonArray answers;
    for (const Answer& answer : sitting.answers) {
        answers.append(QJsonObject{{QStringLiteral("position"), answer.position},
                                   {QStringLiteral("item"), QString::number(answer.itemId)},
                                   {QStringLiteral("question"), answer.question},
                                   {QStringLiteral("caption"), answer.caption},
                                   {QStringLiteral("value"), Optional(answer.value)}});
    }
    const QJsonObject payload{
        {QStringLiteral("v"), kPayloadVersion},
        {QStringLiteral("respondent"), sitting.respondent},
        {QStringLiteral("categoryCode"), Optional(sitting.categoryCode)},
        {QStringLiteral("categoryCaption"), sitting.categoryCaption},
        {QStringLiteral("multiplier"), sitting.multiplier},
        {QStringLiteral("score"), sitting.score},
        {QStringLiteral("scoreText"), sitting.scoreText},
        {QStringLiteral("band"), sitting.band},
        {QStringLiteral("bandText"), sitting.bandText},
        {QStringLiteral("alerts"), QJsonArray::fromStringList(sitting.alerts)},
        {QStringLiteral("answers"), answers}};
    // Only where there are factors: a sitting without them keeps the payload it always had.
    if (!sitting.factors.empty()) {
        QJsonArray factors;
        for (const SittingFactor& f : sitting.factors) {
            factors.append(QJsonObject{
                {QStringLiteral("name"), f.name},
                {QStringLiteral("score"), f.score ? QJsonValue(*f.score) : QJsonValue()},
                {QStringLiteral("scoreText"), f.scoreText},
                {QStringLiteral("bandText"), f.bandText}});
        }
        QJsonObject withFactors = payload;
        withFactors.insert(QStringLiteral("factors"), factors);
        return QJsonDocument(withFactors).toJson(QJsonDocument::Compact);
    }
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

void ReadPersonalPayload(const QByteArray& payload, Sitting& sitting) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw RecordsError("sitting " + sitting.id.toStdString() +
                           ": the stored answers are damaged (" +
                           error.errorString().toStdString() + ")");
    }
    const QJsonObject o = document.object();
    const int version = o.value(QStringLiteral("v")).toInt();
    if (version != kPayloadVersion) {
        throw RecordsError("sitting " + sitting.id.toStdString() +
                           ": stored in a format this version cannot read (" +
                           std::to_string(version) + ")");
    }
    sitting.respondent = o.value(QStringLiteral("respondent")).toString();
    sitting.categoryCode = OptionalInt(o.value(QStringLiteral("categoryCode")));
    sitting.categoryCaption = o.value(QStringLiteral("categoryCaption")).toString();
    sitting.multiplier = o.value(QStringLiteral("multiplier")).toDouble();
    sitting.score = o.value(QStringLiteral("score")).toDouble();
    sitting.scoreText = o.value(QStringLiteral("scoreText")).toString();
    sitting.band = o.value(QStringLiteral("band")).toInt();
    sitting.bandText = o.value(QStringLiteral("bandText")).toString();
    sitting.alerts.clear();
    for (const QJsonValue& alert : o.value(QStringLiteral("alerts")).toArray()) {
        sitting.alerts << alert.toString();
    }
    sitting.answers.clear();
    for (const QJsonValue& value : o.value(QStringLiteral("answers")).toArray()) {
        const QJsonObject a = value.toObject();
        sitting.answers.push_back(Answer{a.value(QStringLiteral("position")).toInt(),
                                         a.value(QStringLiteral("item")).toString().toLongLong(),
                                         a.value(QStringLiteral("question")).toString(),
                                         a.value(QStringLiteral("caption")).toString(),
                                         OptionalInt(a.value(QStringLiteral("value")))});
    }
    sitting.factors.clear();
    for (const QJsonValue& value : o.value(QStringLiteral("factors")).toArray()) {
        const QJsonObject f = value.toObject();
        const QJsonValue score = f.value(QStringLiteral("score"));
        sitting.factors.push_back(
            SittingFactor{f.value(QStringLiteral("name")).toString(),
                          score.isDouble() ? std::optional<double>(score.toDouble()) : std::nullopt,
                          f.value(QStringLiteral("scoreText")).toString(),
                          f.value(QStringLiteral("bandText")).toString()});
    }
}

QByteArray ListPayload(const Sitting& sitting) {
    const QJsonObject payload{
        {QStringLiteral("v"), kPayloadVersion},
        {QStringLiteral("respondent"), sitting.respondent},
        {QStringLiteral("score"), sitting.score},
        {QStringLiteral("scoreText"), sitting.scoreText},
        {QStringLiteral("bandText"), sitting.bandText},
        {QStringLiteral("alerts"), QJsonArray::fromStringList(sitting.alerts)}};
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

void ReadListPayload(const QByteArray& payload, Sitting& sitting) {
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    const QJsonObject o = document.object();
    if (!document.isObject() || o.value(QStringLiteral("v")).toInt() != kPayloadVersion) {
        throw RecordsError("sitting " + sitting.id.toStdString() +
                           ": the stored list entry is damaged or of another version");
    }
    sitting.respondent = o.value(QStringLiteral("respondent")).toString();
    sitting.score = o.value(QStringLiteral("score")).toDouble();
    sitting.scoreText = o.value(QStringLiteral("scoreText")).toString();
    sitting.bandText = o.value(QStringLiteral("bandText")).toString();
    sitting.alerts.clear();
    for (const QJsonValue& alert : o.value(QStringLiteral("alerts")).toArray()) {
        sitting.alerts << alert.toString();
    }
}

QString StoredTime(const QDateTime& utc) {
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QDateTime ParseStoredTime(const QString& text) {
    return QDateTime::fromString(text, Qt::ISODateWithMs).toUTC();
}

}  // namespace lucen::records
