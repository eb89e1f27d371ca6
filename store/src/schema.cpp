/*
 * Builds the SQL that creates the store's tables, and finds a table by name in an SQLite file.
 * CreateTables runs the list from CreateStatements in one transaction and throws StoreError on
 * failure. The factor, rule and norm tables are not in that list; each has a function returning
 * its statement for the caller to run.
 */
#include <lucen/store/error.h>
#include <lucen/store/schema.h>
#include <lucen/store/transaction.h>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <lucen/store/values.h>

namespace lucen::store::schema {

// In the first statement one arg call fills %1 to %9 and the next fills %10 and %11, because arg
// replaces the lowest numbers still left.
QStringList CreateStatements() {
    auto q = [](const QString& name) { return QuoteIdentifier(name); };
    return {
        QStringLiteral("CREATE TABLE %1 (%2 INTEGER PRIMARY KEY, %3 INTEGER, %4 TEXT, "
                       "%5 INTEGER NOT NULL DEFAULT 0 CHECK (%5 IN (0, 1)), %6 TEXT, %7 TEXT, "
                       "%8 INTEGER, %9 TEXT, %10 TEXT, %11 REAL)")
            .arg(q(kCatalogueTable), q(kId), q(kParent), q(kName), q(kIsCatalogue), q(kRemarks),
                 q(kInstructions), q(kScore), q(kValues))
            .arg(q(kCaptions), q(kMultiplier)),
        QStringLiteral("CREATE TABLE %1 (%2 INTEGER, %3 INTEGER, %4 TEXT, %5 TEXT)")
            .arg(q(kResultTable), q(kScaleId), q(kCategory), q(kThresholds), q(kTexts)),
        QStringLiteral("CREATE TABLE %1 (%2 TEXT)").arg(q(kNotesTable), q(kNotesText)),
    };
}

QString FactorTableStatement() {
    auto q = [](const QString& name) { return QuoteIdentifier(name); };
    return QStringLiteral(
               "CREATE TABLE %1 (%2 INTEGER, %3 INTEGER, %4 INTEGER, %5 TEXT, %6 TEXT, "
               "%7 TEXT)")
        .arg(q(kFactorTable), q(kFactorScaleId), q(kFactorOrdinal), q(kFactorCategory),
             q(kFactorDefinition), q(kFactorThresholds), q(kFactorTexts));
}

QString RuleTableStatement() {
    auto q = [](const QString& name) { return QuoteIdentifier(name); };
    return QStringLiteral("CREATE TABLE %1 (%2 INTEGER, %3 INTEGER, %4 TEXT)")
        .arg(q(kRuleTable), q(kRuleScaleId), q(kRuleOrdinal), q(kRuleDefinition));
}

QString NormTableStatement() {
    auto q = [](const QString& name) { return QuoteIdentifier(name); };
    return QStringLiteral("CREATE TABLE %1 (%2 INTEGER, %3 INTEGER, %4 TEXT)")
        .arg(q(kNormTable), q(kNormScaleId), q(kNormOrdinal), q(kNormDefinition));
}

void CreateTables(QSqlDatabase& db) {
    auto fail = [&db](const QSqlError& error) {
        throw StoreError(QStringLiteral("Cannot create the tables in '%1': %2")
                             .arg(db.databaseName(), SqlErrorText(error))
                             .toStdString());
    };
    Transaction tx(db);
    if (!tx.Begun()) {
        fail(tx.LastError());
    }
    // There is no IF NOT EXISTS, so a table already present fails here and undoes those created
    // before it.
    for (const QString& statement : CreateStatements()) {
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            // The error is copied before anything else touches the query, which is finished first
            // because an active statement can hinder an SQLite rollback.
            const QSqlError error = query.lastError();
            query.finish();
            tx.Rollback();
            fail(error);
        }
    }
    if (!tx.Commit()) {
        fail(tx.LastError());
    }
}

// An empty name with no error means no such table. NOCASE folds ASCII letters only, and the name
// returned keeps its stored spelling.
StoredTable FindTable(const QSqlDatabase& db, const QString& table) {
    StoredTable found;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"))) {
        found.error = q.lastError();
        return found;
    }
    q.addBindValue(table);
    if (!q.exec()) {
        found.error = q.lastError();
        return found;
    }
    if (q.next()) {
        found.name = q.value(0).toString();
    }
    return found;
}

}  // namespace lucen::store::schema
