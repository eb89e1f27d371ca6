#pragma once

#include <QSqlError>
#include <QString>
#include <QStringList>
#include <optional>

class QSqlDatabase;

namespace lucen::store::schema {

// The one definition of the database format. Column names are matched without regard to case.
inline const QString kCatalogueTable = QStringLiteral("量表");
inline const QString kResultTable = QStringLiteral("结果");
inline const QString kNotesTable = QStringLiteral("说明");

// Columns of 量表.
inline const QString kId = QStringLiteral("id");
inline const QString kParent = QStringLiteral("Parent");
inline const QString kName = QStringLiteral("Name");
inline const QString kIsCatalogue = QStringLiteral("目录");
inline const QString kRemarks = QStringLiteral("备注");
inline const QString kInstructions = QStringLiteral("填写说明");
inline const QString kScore = QStringLiteral("分值");
inline const QString kValues = QStringLiteral("分值范围");
inline const QString kCaptions = QStringLiteral("结果");
inline const QString kMultiplier = QStringLiteral("参数");
// Optional: an item's alert, enciphered "N|text"; shown when the answer is at least N.
inline const QString kAlert = QStringLiteral("警示");
// Optional, enciphered: on an item row, the condition on which it is asked; on a scale row, what
// of its result is shown (its total hidden). Empty or absent: always asked, everything shown.
inline const QString kShown = QStringLiteral("显示");

// Columns of 结果.
inline const QString kScaleId = QStringLiteral("lbid");
inline const QString kCategory = QStringLiteral("类别");
inline const QString kThresholds = QStringLiteral("分值范围");
inline const QString kTexts = QStringLiteral("结果");

// Optional table 因子: a scale's factors (subscales), one row per factor and category. Every
// text is enciphered: the definition (name, items, how they combine), thresholds and texts.
inline const QString kFactorTable = QStringLiteral("因子");
inline const QString kFactorScaleId = QStringLiteral("lbid");
inline const QString kFactorOrdinal = QStringLiteral("序号");
inline const QString kFactorCategory = QStringLiteral("类别");
inline const QString kFactorDefinition = QStringLiteral("定义");
inline const QString kFactorThresholds = QStringLiteral("分值范围");
inline const QString kFactorTexts = QStringLiteral("结果");

// Optional table 规则: rules on a scale's result, each with the alert it shows, one row per
// rule; the definition is enciphered.
inline const QString kRuleTable = QStringLiteral("规则");
inline const QString kRuleScaleId = QStringLiteral("lbid");
inline const QString kRuleOrdinal = QStringLiteral("序号");
inline const QString kRuleDefinition = QStringLiteral("定义");

// Optional table 常模: a scale's norm groups, one row per group, its definition and table
// enciphered as one field.
inline const QString kNormTable = QStringLiteral("常模");
inline const QString kNormScaleId = QStringLiteral("lbid");
inline const QString kNormOrdinal = QStringLiteral("序号");
inline const QString kNormDefinition = QStringLiteral("定义");

// The one column of 说明, which the program opens and never reads.
inline const QString kNotesText = QStringLiteral("内容");

// How deep catalogue entries may nest (a root is at level 1). Far beyond any real catalogue; a
// deeper one is a damaged file, and walking it would exhaust the stack of tree views.
inline constexpr int kMaxCatalogueDepth = 1000;

// CREATE TABLE statements for a new database, in order.
QStringList CreateStatements();

// CREATE TABLE of the factor table; only a database with factors has it.
QString FactorTableStatement();
// CREATE TABLE of the rule table; only a database with result rules has it.
QString RuleTableStatement();
QString NormTableStatement();

// Runs CreateStatements() on an open connection; throws StoreError on failure.
void CreateTables(QSqlDatabase& db);

// The name a table is stored under, looked up as SQLite matches names (without regard to case):
// no name when the file lacks the table. Each layer words a failed lookup its own way, so the
// error is handed back rather than thrown.
struct StoredTable {
    std::optional<QString> name;
    QSqlError error;  // valid when the lookup itself failed
};
StoredTable FindTable(const QSqlDatabase& db, const QString& table);

}  // namespace lucen::store::schema
