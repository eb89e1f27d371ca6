#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <utility>
#include <vector>

namespace lucen::store {
class Database;
}

namespace lucen::content {

class ContentReader;

// A rule on a scale's result: when it holds, its text shows with the item alerts.
enum class RuleKind {
    Total,      // the total is at least atLeast
    Factor,     // the named factor's score is at least atLeast
    AnyFactor,  // some factor's score is at least atLeast
    Count,      // at least atLeast answers are at or above value
};

struct ResultRule {
    RuleKind kind = RuleKind::Total;
    int atLeast = 0;
    int value = 0;   // for Count
    QString factor;  // for Factor
    QString text;
};

// A factor's name and score (none: no score) as the rules see it.
using FactorScores = std::vector<std::pair<QString, std::optional<double>>>;

bool RuleHolds(const ResultRule& rule, double total, const FactorScores& factors,
               const std::vector<std::optional<int>>& answers);

// The texts of the rules that hold, in their order.
QStringList RuleAlerts(const std::vector<ResultRule>& rules, double total,
                       const FactorScores& factors, const std::vector<std::optional<int>>& answers);

// The stored (deciphered) form of a rule and back; decoding throws ContentError on a text that
// is no rule, as a wrong key gives.
QString EncodeRule(const ResultRule& rule);
ResultRule DecodeRule(const QString& plain);

// The rules of a scale in their order; none in a database without the rule table. A failed
// query or a definition that does not decode throws ContentError.
std::vector<ResultRule> ReadRules(store::Database& database, ContentReader& reader, qint64 scaleId);

}  // namespace lucen::content
