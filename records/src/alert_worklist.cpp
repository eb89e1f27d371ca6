/*
 * Tracks how each alerted sitting is being followed up, and orders those sittings by urgency.
 * Every step of the follow-up is a row of its own, sealed to the records' public key, and the
 * latest change by time gives the current status. Reading goes from stored rows through opening
 * and parsing to a history for each sitting; writing checks the move against a fresh read, seals
 * it, then inserts it together with its audit entry. The rotation functions work on the same rows
 * of a SQLite file when the key changes or sittings are removed, and share the sealing context and
 * format with the rest.
 */
#include <lucen/cipher/wipe.h>
#include <lucen/content/alert_level.h>
#include <lucen/records/alert_worklist.h>
#include <lucen/records/error.h>
#include <lucen/records/records_database.h>
#include <lucen/records/seal.h>
#include <lucen/records/sitting_row.h>
#include <lucen/store/transaction.h>

#include "key_rotation.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>
#include <map>
#include <unordered_map>

namespace lucen::records {

namespace {

// Written into each sealed text as "v" and compared on reading. Raising it makes ChangeOf refuse
// every change already stored unless it learns to accept the older number too.
constexpr int kChangeVersion = 1;
// A note of a few paragraphs still fits the smallest bucket's neighbours; sizes say little.
constexpr std::size_t kChangeBucket = 1024;

// The id is that of the change, not of the sitting. Sealing and opening must build the same
// string, so a sealed text copied into another row does not open there. Changing the wording would
// lock out every stored change.
std::string ChangeContext(const QString& id) {
    return "lucen alert status " + id.toStdString();
}

std::string Failed(const RecordsDatabase& database, const QString& what, const QSqlError& error) {
    return database.Label().toStdString() + ": " + what.toStdString() + ": " +
           error.text().trimmed().toStdString();
}

// The server is asked for the table under the name the caller passes, SQLite for the plain name in
// its schema table. A missing table is an ordinary answer, false; only a query that fails throws.
bool TableExists(QSqlDatabase db, bool server, const QString& table, const std::string& label) {
    QSqlQuery query(db);
    const bool ok =
        server ? query.exec(QStringLiteral("SELECT to_regclass('%1') IS NOT NULL").arg(table))
               : query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = "
                                           "'table' AND name = '%1'")
                                .arg(kAlertStatusTable));
    if (!ok || !query.next()) {
        throw RecordsError(label + ": cannot look for the alert statuses: " +
                           query.lastError().text().trimmed().toStdString());
    }
    // One conversion serves both queries: the server returns a boolean, SQLite a count of 0 or 1.
    return query.value(0).toBool();
}

// The names written here are the ones ChangeOf looks up, so the two must change together. The
// change's own id is left out, because it stands in the clear in the row and is handed to ChangeOf
// from there.
QByteArray ChangeText(const StatusChange& change) {
    const QJsonObject o{{QStringLiteral("v"), kChangeVersion},
                        {QStringLiteral("sitting"), change.sittingId},
                        {QStringLiteral("status"), AlertStatusName(change.status)},
                        {QStringLiteral("note"), change.note},
                        {QStringLiteral("user"), change.user},
                        {QStringLiteral("host"), change.host},
                        {QStringLiteral("at"), StoredTime(change.changedUtc)}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<StatusChange> ChangeOf(const QString& id, const std::string& text) {
    // The byte array borrows the memory of text without copying it, which holds because parsing
    // ends before the caller wipes or frees the string.
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
    const QJsonObject o = document.object();
    const std::optional<AlertStatus> status =
        AlertStatusFromName(o.value(QStringLiteral("status")).toString());
    // A missing "v" reads as 0 and an unknown status name gives no status, so both are refused
    // here. The other fields are not checked: a missing note, user or host comes back as an empty
    // string.
    if (!document.isObject() || o.value(QStringLiteral("v")).toInt() != kChangeVersion || !status) {
        return std::nullopt;
    }
    StatusChange change;
    change.id = id;
    change.sittingId = o.value(QStringLiteral("sitting")).toString();
    change.status = *status;
    change.note = o.value(QStringLiteral("note")).toString();
    change.user = o.value(QStringLiteral("user")).toString();
    change.host = o.value(QStringLiteral("host")).toString();
    change.changedUtc = ParseStoredTime(o.value(QStringLiteral("at")).toString());
    return change;
}

QByteArray Blob(const std::vector<unsigned char>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// A row as it lies in the table. The id and format are readable without a key; the sitting,
// status, note and author are inside the sealed bytes, so finding the changes of one sitting means
// opening the rows.
struct StoredChange {
    QString id;
    QString format;
    QByteArray sealed;
};

// Reads the whole table into memory before returning, so callers can update or delete rows of it
// while they walk the result, with no query still open on it. No order is asked of the database;
// callers sort or compare by time themselves.
std::vector<StoredChange> StoredChanges(QSqlDatabase db, const QString& table,
                                        const std::string& label) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT id, format, sealed FROM %1").arg(table))) {
        throw RecordsError(label + ": cannot read the alert statuses: " +
                           query.lastError().text().trimmed().toStdString());
    }
    std::vector<StoredChange> rows;
    while (query.next()) {
        rows.push_back(
            {query.value(0).toString(), query.value(1).toString(), query.value(2).toByteArray()});
    }
    // next() returns false at the end and on an error alike. Without this check a read that broke
    // off would pass for a complete, shorter list.
    if (query.lastError().isValid()) {
        throw RecordsError(label + ": the alert statuses stopped early: " +
                           query.lastError().text().trimmed().toStdString());
    }
    return rows;
}

// The text of a stored change; throws SealError when it does not open.
std::string OpenChange(const ReadingKey& key, const StoredChange& row) {
    // A missing key and a foreign format are reported as the same SealError as a failed opening,
    // so callers have a single case to catch for a row they cannot use.
    if (!key.present || row.format != SealedFormat()) {
        throw SealError("no key for it, or a format this version cannot read");
    }
    return key.batches->Open(key.publicKey, key.secretKey,
                             reinterpret_cast<const unsigned char*>(row.sealed.constData()),
                             static_cast<std::size_t>(row.sealed.size()), ChangeContext(row.id));
}

// A stored change opened and read, its text wiped after; nullopt when it does not open or read.
std::optional<StatusChange> OpenedChange(const ReadingKey& key, const StoredChange& row) {
    try {
        std::string text = OpenChange(key, row);
        std::optional<StatusChange> change = ChangeOf(row.id, text);
        cipher::WipeBytes(text.data(), text.size());
        return change;
    } catch (const SealError&) {
        return std::nullopt;
    }
}

}  // namespace

// The statement can be run again without harm when the table is there. The column names must stay
// in step with the SELECT, INSERT and UPDATE statements in the rest of this code.
QString AlertStatusTableStatement(const QString& table, bool postgres) {
    return QStringLiteral(
               "CREATE TABLE IF NOT EXISTS %1 (id TEXT PRIMARY KEY NOT NULL, format "
               "TEXT NOT NULL, sealed %2 NOT NULL)")
        .arg(table, postgres ? QStringLiteral("bytea") : QStringLiteral("BLOB"));
}

// These names are stored inside the sealed changes as well as used in error messages. Renaming one
// makes the changes that carry the old name unreadable, since AlertStatusFromName would no longer
// match it.
QString AlertStatusName(AlertStatus status) {
    switch (status) {
        case AlertStatus::Contacted:
            return QStringLiteral("已联系");
        case AlertStatus::Referred:
            return QStringLiteral("已转介");
        case AlertStatus::Closed:
            return QStringLiteral("已关闭");
        case AlertStatus::New:
            break;
    }
    return QStringLiteral("新");
}

// Searches by way of AlertStatusName, so the two directions cannot disagree. A new status must be
// added to this list too, or changes that carry it are written but never read back.
std::optional<AlertStatus> AlertStatusFromName(const QString& name) {
    for (AlertStatus status :
         {AlertStatus::New, AlertStatus::Contacted, AlertStatus::Referred, AlertStatus::Closed}) {
        if (AlertStatusName(status) == name) {
            return status;
        }
    }
    return std::nullopt;
}

// The permitted moves: New to Contacted, then Contacted to either Referred or Closed. The last two
// are final, and their empty list makes ChangeAlertStatus refuse any further move. Nothing leads
// back to New.
std::vector<AlertStatus> NextStatuses(AlertStatus from) {
    switch (from) {
        case AlertStatus::New:
            return {AlertStatus::Contacted};
        case AlertStatus::Contacted:
            return {AlertStatus::Referred, AlertStatus::Closed};
        case AlertStatus::Referred:
        case AlertStatus::Closed:
            break;
    }
    return {};
}

// Smaller is more urgent: Red 0, Orange 1, Yellow 2. A level name that is not recognised counts as
// Red, so an alert with a damaged or unknown level rises to the top instead of sinking.
int Urgency(const QString& level) {
    const QByteArray utf8 = level.toUtf8();
    switch (content::AlertLevelFromName(std::string_view(utf8.constData(), utf8.size()))
                .value_or(content::AlertLevel::Red)) {
        case content::AlertLevel::Orange:
            return 1;
        case content::AlertLevel::Yellow:
            return 2;
        case content::AlertLevel::Red:
            break;
    }
    return 0;
}

// The changes are only pointed to while the list is built and then copied into each history, so
// the result does not depend on the caller's vector. Changes whose sitting is not among those
// given are ignored.
std::vector<WorklistEntry> BuildWorklist(std::vector<Sitting> sittings,
                                         const std::vector<StatusChange>& changes) {
    std::map<QString, std::vector<const StatusChange*>> bySitting;
    for (const StatusChange& change : changes) {
        bySitting[change.sittingId].push_back(&change);
    }
    std::vector<WorklistEntry> list;
    for (Sitting& s : sittings) {
        // Either sign is enough to be listed: the flag without alert texts, or texts without the
        // flag.
        if (!s.hasAlert && s.alerts.isEmpty()) {
            continue;
        }
        WorklistEntry entry;
        // Starts at the least urgent and takes the minimum over the alerts. A sitting with a
        // Yellow and an Orange alert goes 2, then min(2, 2) = 2, then min(2, 1) = 1, and is listed
        // as Orange.
        int urgency = 2;
        // A flagged sitting whose texts are lost (or never were) is still urgent.
        if (s.alerts.isEmpty()) {
            urgency = 0;
        }
        for (qsizetype i = 0; i < s.alerts.size(); ++i) {
            urgency = std::min(urgency, Urgency(AlertLevelOf(s, i)));
        }
        entry.level = content::AlertLevelName(urgency == 0   ? content::AlertLevel::Red
                                              : urgency == 1 ? content::AlertLevel::Orange
                                                             : content::AlertLevel::Yellow);
        const auto found = bySitting.find(s.id);
        if (found != bySitting.end()) {
            std::vector<const StatusChange*> own = found->second;
            // Stable, so changes with the same time keep the order they were passed in and the
            // later one ends up last, where the current status is taken from.
            std::stable_sort(own.begin(), own.end(), [](const auto* a, const auto* b) {
                return a->changedUtc < b->changedUtc;
            });
            for (const StatusChange* change : own) {
                entry.history.push_back(*change);
            }
            entry.status = entry.history.back().status;
        }
        // The sitting is moved out only now, after its alerts and id have been used; s must not be
        // read below this line.
        entry.sitting = std::move(s);
        list.push_back(std::move(entry));
    }
    // Most urgent first, then the most recently finished. The id settles what is left, because
    // std::sort does not keep equal elements in order and the list would otherwise be free to
    // shuffle between reads.
    std::sort(list.begin(), list.end(), [](const WorklistEntry& a, const WorklistEntry& b) {
        const int ua = Urgency(a.level);
        const int ub = Urgency(b.level);
        if (ua != ub) {
            return ua < ub;
        }
        if (a.sitting.finishedUtc != b.sitting.finishedUtc) {
            return a.sitting.finishedUtc > b.sitting.finishedUtc;
        }
        return a.sitting.id > b.sitting.id;
    });
    return list;
}

// Rows that do not open or parse are skipped and added to *unreadable, which is not reset here, so
// the caller sets its starting value. Locked records and failed queries throw instead.
std::vector<StatusChange> ReadStatusChanges(const RecordsDatabase& database, int* unreadable) {
    const std::string label = database.Label().toStdString();
    if (!database.Unlocked()) {
        throw RecordsError(label + ": the records are locked");
    }
    QSqlDatabase db = database.Connection();
    const QString table = database.Table(kAlertStatusTable);
    // Without the table no status has ever been recorded, which is an empty result and not an
    // error.
    if (!TableExists(db, database.IsServer(), table, label)) {
        return {};
    }
    // A key the first sitting made after the records were opened is taken up by a read.
    database.StoredRows({}, {}, 0);
    const ReadingKey key = database.CopyReadingKey();
    std::vector<StatusChange> changes;
    for (const StoredChange& row : StoredChanges(db, table, label)) {
        std::optional<StatusChange> change = OpenedChange(key, row);
        if (change) {
            changes.push_back(std::move(*change));
        } else if (unreadable != nullptr) {
            ++*unreadable;
        }
    }
    return changes;
}

std::vector<WorklistEntry> ReadWorklist(const RecordsDatabase& database) {
    SittingFilter alerts;
    alerts.onlyAlerts = true;
    std::vector<Sitting> sittings = database.Page(alerts, {}, 0, -1, false);
    return BuildWorklist(std::move(sittings), ReadStatusChanges(database));
}

int UnhandledAlertCount(const std::vector<WorklistEntry>& worklist) {
    return static_cast<int>(std::count_if(worklist.begin(), worklist.end(),
                                          [](const auto& e) { return IsUnhandled(e.status); }));
}

// Gives the count from ids alone, without building a worklist. An alerted sitting with no change
// at all counts as unhandled, and changes of sittings outside alertedIds have no effect.
int UnhandledAlertCount(const std::vector<QString>& alertedIds,
                        const std::vector<StatusChange>& changes) {
    // The latest change of each sitting; of two at the same time the later stored one, as the
    // worklist's stable ordering of a history by time leaves it last.
    std::unordered_map<QString, const StatusChange*> latest;
    for (const StatusChange& change : changes) {
        const StatusChange*& last = latest[change.sittingId];
        if (last == nullptr || change.changedUtc >= last->changedUtc) {
            last = &change;
        }
    }
    return static_cast<int>(
        std::count_if(alertedIds.begin(), alertedIds.end(), [&](const QString& id) {
            const auto found = latest.find(id);
            return found == latest.end() || IsUnhandled(found->second->status);
        }));
}

// Records a move as a new row and returns it; earlier changes are never overwritten. The move must
// be allowed from the status the entry shows, and that status must still match the one just read
// from the records. Every refusal throws RecordsError before anything is written.
StatusChange ChangeAlertStatus(RecordsDatabase& database, const WorklistEntry& entry,
                               AlertStatus to, const QString& note, const AuditActor& actor) {
    const std::string label = database.Label().toStdString();
    const std::vector<AlertStatus> allowed = NextStatuses(entry.status);
    // Needs no database access, so an impossible move is turned down before the stored changes are
    // read and opened.
    if (std::find(allowed.begin(), allowed.end(), to) == allowed.end()) {
        throw RecordsError(label + ": an alert that is " +
                           AlertStatusName(entry.status).toStdString() + " cannot become " +
                           AlertStatusName(to).toStdString());
    }
    // What the records hold now, not what the window showed: another station may have moved it.
    AlertStatus current = AlertStatus::New;
    QDateTime latest;
    for (const StatusChange& change : ReadStatusChanges(database)) {
        // Picks the latest change the way the worklist does: on equal times >= lets the later row
        // win. With no change for this sitting, current stays New and latest stays invalid.
        if (change.sittingId == entry.sitting.id &&
            (!latest.isValid() || change.changedUtc >= latest)) {
            latest = change.changedUtc;
            current = change.status;
        }
    }
    if (current != entry.status) {
        throw RecordsError(label + ": the alert's status was changed meanwhile (it is now " +
                           AlertStatusName(current).toStdString() + "); read the list again");
    }
    const ReadingKey key = database.CopyReadingKey();
    if (!key.present) {
        throw RecordsError(label + ": these records have no key to seal the status to");
    }
    StatusChange change;
    // Must be set before sealing, since it is part of the context the text is bound to and becomes
    // the row's id.
    change.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    change.sittingId = entry.sitting.id;
    change.status = to;
    change.note = note;
    change.user = actor.user;
    change.host = actor.host;
    change.changedUtc = QDateTime::currentDateTimeUtc();
    // Later than every earlier change of it, whatever the clocks did, so the order holds.
    if (latest.isValid() && change.changedUtc <= latest) {
        change.changedUtc = latest.addMSecs(1);
    }

    QByteArray text = ChangeText(change);
    QByteArray sealed;
    // The plain text holds the note and the sitting's id, so it is wiped whether sealing succeeds
    // or throws SealError.
    try {
        BatchSealer batch(key.publicKey, 1);
        batch.NextSitting();
        sealed = Blob(batch.Seal(std::string_view(text.constData(), text.size()),
                                 ChangeContext(change.id), kChangeBucket));
    } catch (const SealError& e) {
        cipher::WipeBytes(text.data(), static_cast<std::size_t>(text.size()));
        throw RecordsError(label + ": the status was not sealed: " + e.what());
    }
    cipher::WipeBytes(text.data(), static_cast<std::size_t>(text.size()));

    QSqlDatabase db = database.Connection();
    const QString table = database.Table(kAlertStatusTable);
    {
        store::Transaction tx(db, store::Transaction::Mode::Immediate);
        if (!tx.Begun()) {
            throw RecordsError(
                Failed(database, QStringLiteral("the status was not written"), tx.LastError()));
        }
        // On SQLite the table is made with the first change, inside the same transaction as the
        // insert. On the server it is not created here and has to exist already.
        if (!database.IsServer()) {
            QSqlQuery make(db);
            if (!make.exec(AlertStatusTableStatement(table, false))) {
                throw RecordsError(Failed(database, QStringLiteral("the status was not written"),
                                          make.lastError()));
            }
        }
        QSqlQuery insert(db);
        insert.prepare(
            QStringLiteral("INSERT INTO %1 (id, format, sealed) VALUES (?, ?, ?)").arg(table));
        insert.addBindValue(change.id);
        insert.addBindValue(SealedFormat());
        insert.addBindValue(sealed);
        if (!insert.exec()) {
            throw RecordsError(
                Failed(database, QStringLiteral("the status was not written"), insert.lastError()));
        }
        // The log names the change, not the sitting: that a sitting had an alert stays sealed.
        // In the same transaction: no change without its entry, no entry without its change.
        AppendAuditInTransaction(db, database.IsServer(), database.Table(kAuditTable),
                                 AuditAction::StatusChange, {change.id}, actor);
        if (!tx.Commit()) {
            throw RecordsError(
                Failed(database, QStringLiteral("the status was not written"), tx.LastError()));
        }
    }
    return change;
}

namespace rotation {

// Moves every change from the old key to a new public key and returns how many could not be
// opened. Those rows keep their old bytes and format. Passing false to TableExists means this
// works on a SQLite database only.
int ResealStatusChanges(QSqlDatabase& db, const QString& label, const ReadingKey& from,
                        const PublicKey& to) {
    const std::string file = label.toStdString();
    if (!TableExists(db, false, kAlertStatusTable, file)) {
        return 0;
    }
    QSqlQuery update(db);
    update.prepare(
        QStringLiteral("UPDATE %1 SET format = ?, sealed = ? WHERE id = ?").arg(kAlertStatusTable));
    // One batch serves all the rows, unlike the batch of one in ChangeAlertStatus; NextSitting is
    // called once before each row is sealed.
    BatchSealer batch(to);
    int left = 0;
    for (const StoredChange& row : StoredChanges(db, kAlertStatusTable, file)) {
        std::string text;
        try {
            text = OpenChange(from, row);
        } catch (const SealError&) {
            ++left;
            continue;
        }
        batch.NextSitting();
        update.addBindValue(SealedFormat());
        // The row keeps its id, so the context is the same as before and only the key and the
        // sealed bytes change.
        update.addBindValue(Blob(batch.Seal(text, ChangeContext(row.id), kChangeBucket)));
        update.addBindValue(row.id);
        cipher::WipeBytes(text.data(), text.size());
        if (!update.exec()) {
            throw RecordsError(file + ": the alert statuses were not sealed again: " +
                               update.lastError().text().trimmed().toStdString());
        }
    }
    return left;
}

// Deletes the changes that belong to the given sittings and returns the number of rows removed.
// The sitting's id is known only from the opened text, so each row is opened in turn instead of
// being selected by SQL.
int ForgetStatusChanges(QSqlDatabase& db, const QString& label, const ReadingKey& key,
                        const QStringList& sittingIds) {
    const std::string file = label.toStdString();
    if (sittingIds.isEmpty() || !TableExists(db, false, kAlertStatusTable, file)) {
        return 0;
    }
    QSqlQuery remove(db);
    remove.prepare(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(kAlertStatusTable));
    int removed = 0;
    for (const StoredChange& row : StoredChanges(db, kAlertStatusTable, file)) {
        std::optional<StatusChange> change = OpenedChange(key, row);
        // A change that does not open cannot be tied to a sitting, so it stays in the table and is
        // not counted.
        if (!change || !sittingIds.contains(change->sittingId)) {
            continue;
        }
        remove.addBindValue(row.id);
        if (!remove.exec()) {
            throw RecordsError(file + ": the alert statuses were not deleted: " +
                               remove.lastError().text().trimmed().toStdString());
        }
        removed += remove.numRowsAffected();
    }
    return removed;
}

}  // namespace rotation

}  // namespace lucen::records
