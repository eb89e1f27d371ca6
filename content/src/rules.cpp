/*
 * Stores result rules as separator-joined text and decides which of them a set of scores and
 * answers meets. ReadRules fetches a scale's rows, deciphers each definition and hands it to
 * DecodeRule, the inverse of EncodeRule. RuleAlerts then tests the resulting rules through
 * RuleHolds and gathers the texts of those that hold. Definitions that do not parse and failed
 * queries both surface as ContentError.
 */
#include <lucen/content/content_reader.h>
#include <lucen/content/error.h>
#include <lucen/content/gbk.h>
#include <lucen/content/lists.h>
#include <lucen/content/rules.h>
#include <lucen/store/database.h>
#include <lucen/store/schema.h>
#include <lucen/store/values.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace lucen::content {

namespace schema = store::schema;

namespace {

// These words are part of the stored format: changing one makes definitions already written with
// it undecodable.
const QString kTotal = QStringLiteral("total");
const QString kFactor = QStringLiteral("factor");
const QString kAnyFactor = QStringLiteral("any_factor");
const QString kCount = QStringLiteral("count");

[[noreturn]] void NotARule() {
    throw ContentError(
        "a result rule's stored definition cannot be read (is the content key "
        "right?)");
}

// The whole field must be a number that fits an int; empty text, trailing letters or overflow
// reject the rule instead of reading as 0.
int DecodeInt(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok) {
        NotARule();
    }
    return value;
}

}  // namespace

// Thresholds are inclusive and compared without rounding: with atLeast 50, a total of 50 holds and
// 49.5 does not.
bool RuleHolds(const ResultRule& rule, double total, const FactorScores& factors,
               const std::vector<std::optional<int>>& answers) {
    switch (rule.kind) {
        case RuleKind::Total:
            return total >= rule.atLeast;
        case RuleKind::Factor:
            return std::any_of(factors.begin(), factors.end(), [&](const auto& f) {
                // A factor without a score never meets a rule, not even one whose atLeast is 0 or
                // negative.
                return f.first == rule.factor && f.second && *f.second >= rule.atLeast;
            });
        case RuleKind::AnyFactor:
            return std::any_of(factors.begin(), factors.end(), [&](const auto& f) {
                return f.second && *f.second >= rule.atLeast;
            });
        case RuleKind::Count:
            // Here value is the bar for one answer and atLeast the number of answers needed. With
            // value 3 and atLeast 2, the answers 3, none, 1, 4 give a count of 2, so the rule
            // holds.
            return std::count_if(answers.begin(), answers.end(), [&](const std::optional<int>& a) {
                       return a && *a >= rule.value;
                   }) >= rule.atLeast;
    }
    return false;
}

// Alerts keep the order of the rules, and two rules with the same text add it twice.
QStringList RuleAlerts(const std::vector<ResultRule>& rules, double total,
                       const FactorScores& factors,
                       const std::vector<std::optional<int>>& answers) {
    QStringList alerts;
    for (const ResultRule& rule : rules) {
        if (RuleHolds(rule, total, factors, answers)) {
            alerts << rule.text;
        }
    }
    return alerts;
}

QString EncodeRule(const ResultRule& rule) {
    const QString kind = rule.kind == RuleKind::Total       ? kTotal
                         : rule.kind == RuleKind::Factor    ? kFactor
                         : rule.kind == RuleKind::AnyFactor ? kAnyFactor
                                                            : kCount;
    const QString separator =
        QString::fromLatin1(TextSeparator.data(), static_cast<qsizetype>(TextSeparator.size()));
    // All five fields are written for every kind, even those the kind does not use, because
    // DecodeRule finds them by position. The factor and text must not contain the separator.
    return QStringList{kind, QString::number(rule.atLeast), QString::number(rule.value),
                       rule.factor, rule.text}
        .join(separator);
}

ResultRule DecodeRule(const QString& plain) {
    const QString separator =
        QString::fromLatin1(TextSeparator.data(), static_cast<qsizetype>(TextSeparator.size()));
    const QStringList f = plain.split(separator);
    // split keeps empty parts, so a rule with no factor still has five fields.
    if (f.size() != 5) {
        NotARule();
    }
    ResultRule rule;
    if (f[0] == kTotal) {
        rule.kind = RuleKind::Total;
    } else if (f[0] == kFactor) {
        rule.kind = RuleKind::Factor;
    } else if (f[0] == kAnyFactor) {
        rule.kind = RuleKind::AnyFactor;
    } else if (f[0] == kCount) {
        rule.kind = RuleKind::Count;
    } else {
        NotARule();
    }
    rule.atLeast = DecodeInt(f[1]);
    rule.value = DecodeInt(f[2]);
    rule.factor = f[3];
    rule.text = f[4];
    return rule;
}

std::vector<ResultRule> ReadRules(store::Database& database, ContentReader& reader,
                                  qint64 scaleId) {
    const QSqlDatabase db = database.Connection();
    std::vector<ResultRule> rules;
    const schema::StoredTable found = schema::FindTable(db, schema::kRuleTable);
    if (found.error.isValid()) {
        throw ContentError("cannot read the tables: " + found.error.text().toStdString());
    }
    // A database without the rule table simply has no rules; only a failed lookup is an error.
    if (!found.name) {
        return rules;
    }
    auto q = [](const QString& name) { return store::QuoteIdentifier(name); };
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    // Names cannot be bound as parameters, so they are quoted into the statement, while the scale
    // id is bound. The rowid settles the order of rows that share an ordinal.
    if (!rows.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? ORDER BY %4, rowid")
                          .arg(q(schema::kRuleDefinition), q(schema::kRuleTable),
                               q(schema::kRuleScaleId), q(schema::kRuleOrdinal)))) {
        throw ContentError("cannot read the result rules: " +
                           rows.lastError().text().toStdString());
    }
    rows.addBindValue(scaleId);
    if (!rows.exec()) {
        throw ContentError("cannot read the result rules: " +
                           rows.lastError().text().toStdString());
    }
    while (rows.next()) {
        // The stored text goes back to bytes before deciphering, and the plain bytes are read as
        // GBK. One unreadable definition throws, so no partial list is returned.
        rules.push_back(
            DecodeRule(FromGbk(reader.Decipher(ToGbkLenient(rows.value(0).toString())))));
    }
    return rules;
}

}  // namespace lucen::content
