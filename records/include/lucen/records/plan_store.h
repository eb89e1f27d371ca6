#pragma once

#include <lucen/records/plan.h>
#include <lucen/records/roster.h>

#include <QString>
#include <vector>

namespace lucen::records {

class RecordsDatabase;

// Their table, in records.db (made with the first roster) and in the server's schema (made by
// its setup, where only a counsellor's login may read or change it).
inline const QString kKeptTable = QStringLiteral("kept_documents");
// The CREATE statement for table (qualified as the caller needs); postgres: the server's types.
QString KeptTableStatement(const QString& table, bool postgres);

// Rosters and plans are kept in the records file beside the sittings, and sealed as they are:
// each one whole, padded, to the records' public key, so that only the counsellor's key reads
// a name, a 编号 or a 分组 in them. Only an id and what kind of thing it is stay in the clear.
// Each call needs the records open and unlocked, with a key (one is made by the first sitting
// recorded, or by setting a password). A new password seals them again with the sittings (on
// the group-testing server the key pair stays, so nothing needs sealing again there).
// Everything throws RecordsError naming the records; saving replaces what had the same id.
void SaveRoster(RecordsDatabase& database, const Roster& roster);
std::vector<Roster> LoadRosters(const RecordsDatabase& database);  // by name
void SavePlan(RecordsDatabase& database, const Plan& plan);
std::vector<Plan> LoadPlans(const RecordsDatabase& database);  // by name
// Removes a roster or plan by id; false when there was none.
bool RemoveKept(RecordsDatabase& database, const QString& id);

}  // namespace lucen::records
