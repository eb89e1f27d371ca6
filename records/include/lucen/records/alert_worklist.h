#pragma once

#include <lucen/records/audit_log.h>
#include <lucen/records/sitting.h>

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace lucen::records {

class RecordsDatabase;

// Where the follow-up of an alert stands: 新 (nobody has acted yet), 已联系 (the person was
// reached), then 已转介 (sent on to someone who can help) or 已关闭 (dealt with here).
enum class AlertStatus { New, Contacted, Referred, Closed };

// 新, 已联系, 已转介, 已关闭: stored by these names (sealed), so an entry reads in any language.
QString AlertStatusName(AlertStatus status);
std::optional<AlertStatus> AlertStatusFromName(const QString& name);
// The statuses a follow-up may move on to: 新 → 已联系 → 已转介 or 已关闭; none after those.
std::vector<AlertStatus> NextStatuses(AlertStatus from);
// 未处理: nobody has acted on the alert yet.
inline bool IsUnhandled(AlertStatus status) {
    return status == AlertStatus::New;
}

// One change of an alert's status, with the note written with it. Kept in the records as one
// sealed part (only the holder of the records' key reads the sitting, status, note, who and
// when); only the change's own id is in the clear, and that is what the audit log names.
struct StatusChange {
    QString id;
    QString sittingId;
    AlertStatus status = AlertStatus::New;
    QString note;
    QString user;  // the station's login user and host that made the change
    QString host;
    QDateTime changedUtc;

    bool operator==(const StatusChange&) const = default;
};

// The table of status changes, "alert_status", beside the sittings: in records.db (made at the
// first change) and in the server's schema (made by the setup; a counsellor may add and read
// changes, not alter or remove them, and a seat may do nothing with it).
inline const QString kAlertStatusTable = QStringLiteral("alert_status");
// Its CREATE statement for table (qualified as the caller needs); postgres: the server's types.
QString AlertStatusTableStatement(const QString& table, bool postgres);

// A sitting with an alert as the worklist shows it.
struct WorklistEntry {
    Sitting sitting;  // its list fields (respondent, scale, time, alerts with their levels)
    QString level;    // the most urgent of its alerts' levels: 红, 橙 or 黄
    AlertStatus status = AlertStatus::New;
    std::vector<StatusChange> history;  // oldest first; empty while 新
};

// 0 for 红, 1 for 橙, 2 for 黄 (an unknown name is 红).
int Urgency(const QString& level);

// The sittings with an alert among `sittings`, each with the changes made to it, most urgent
// first and, within a level, newest first (ties by id). Changes for other sittings (deleted
// since) are left out.
std::vector<WorklistEntry> BuildWorklist(std::vector<Sitting> sittings,
                                         const std::vector<StatusChange>& changes);

// Every stored status change, opened with the unlocked records' key. A change that cannot be
// opened (damaged, or sealed to other records) is left out and counted in `unreadable`. Throws
// RecordsError when the records are locked or the table cannot be read.
std::vector<StatusChange> ReadStatusChanges(const RecordsDatabase& database,
                                            int* unreadable = nullptr);
// The worklist of the whole records (every sitting with an alert); needs them unlocked.
std::vector<WorklistEntry> ReadWorklist(const RecordsDatabase& database);
// How many sittings with an alert nobody has acted on yet.
int UnhandledAlertCount(const std::vector<WorklistEntry>& worklist);
// The same count from the ids of the sittings with an alert (as a list that has opened every
// summary knows them) and the stored changes, without opening any summary again. An alert
// stands at its latest change, as in the worklist.
int UnhandledAlertCount(const std::vector<QString>& alertedIds,
                        const std::vector<StatusChange>& changes);

// Moves the entry's status on to `to` with a note, sealed to the records' key, and writes the
// audit log's entry for it. Refused (RecordsError) when `to` does not follow the status the
// records hold now (another station may have changed it meanwhile: read the worklist again).
StatusChange ChangeAlertStatus(RecordsDatabase& database, const WorklistEntry& entry,
                               AlertStatus to, const QString& note,
                               const AuditActor& actor = AuditActor::OfStation());

}  // namespace lucen::records
