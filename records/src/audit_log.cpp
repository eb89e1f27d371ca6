/*
 * Writes the audit log and checks it as a hash chain: each entry stores the hash of the one before
 * it, and its own hash covers that link as well as its fields. The Audit overloads turn sittings
 * or one id into AppendAudit, which wraps AppendAuditInTransaction in a transaction of its own.
 * CheckAudit walks the table from entry 1 and recomputes the same hashes, so both sides depend on
 * HashOf and kGenesis staying as they are. A database failure leaves as a RecordsError, while a
 * broken chain is reported in the returned AuditCheck.
 */
#include <lucen/cipher/sha512.h>
#include <lucen/records/audit_log.h>
#include <lucen/records/error.h>
#include <lucen/records/records_database.h>
#include <lucen/store/transaction.h>

#include <lucen/store/platform.h>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <array>

namespace lucen::records {

namespace {

// The link of the first entry, which has none before it. It is as wide as a SHA-512 in hex (64
// bytes, 128 digits). Append and check must agree on it, or entry 1 of every existing log would
// fail.
const QString kGenesis(128, u'0');

// Must be given the error of the query that failed, since each QSqlQuery keeps its own. The result
// reads "database: what: driver text".
std::string Failed(const QSqlDatabase& db, const QString& what, const QSqlError& error) {
    return (db.databaseName() + QStringLiteral(": ") + what + QStringLiteral(": ") +
            error.text().trimmed())
        .toStdString();
}

// One row, in the form it is hashed. The time is kept as text, so that the string read back is
// exactly the string that was hashed.
struct Entry {
    qint64 seq = 0;
    QString atUtc;
    QString user;
    QString host;
    QString action;
    QString ids;
    qint64 count = 0;
    QString previous;
    QString hash;
};

// Every field, length-prefixed so that no two entries share an input, then the link.
QString HashOf(const Entry& e) {
    QByteArray input;
    // The order of the fields is part of the format: changing it, or adding a field, makes the
    // entries already written fail the check. The entry's own hash stays out, as it is the result.
    for (const QString& field : {QString::number(e.seq), e.atUtc, e.user, e.host, e.action, e.ids,
                                 QString::number(e.count), e.previous}) {
        const QByteArray utf8 = field.toUtf8();
        // The length counts UTF-8 bytes, not characters: "ab" goes in as "2:ab" and a newline.
        // Without it the neighbours "1","23" and "12","3" could run together; with it they give
        // 1:1 2:23 and 2:12 1:3.
        input += QByteArray::number(utf8.size()) + ':' + utf8 + '\n';
    }
    cipher::Sha512 sha;
    sha.BeginDigest();
    sha.AddBytes(input.constData(), static_cast<std::uint32_t>(input.size()));
    std::array<unsigned char, 64> digest{};
    sha.EndDigest(digest.data());
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest.data()), digest.size()).toHex());
}

bool TableExists(QSqlDatabase db, bool server, const QString& table) {
    QSqlQuery query(db);
    // to_regclass gives NULL for an unknown name instead of an error, so a missing table is a
    // plain false. SQLite answers with a count, 0 or 1, which toBool reads the same way.
    const bool ok =
        server ? query.exec(QStringLiteral("SELECT to_regclass('%1') IS NOT NULL").arg(table))
               : query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = "
                                           "'table' AND name = '%1'")
                                .arg(kAuditTable));
    if (!ok || !query.next()) {
        throw RecordsError(
            Failed(db, QStringLiteral("cannot look for the audit log"), query.lastError()));
    }
    return query.value(0).toBool();
}

// The table comes first because a trigger needs it to exist. Each statement says IF NOT EXISTS, so
// running them again changes nothing, and each has its own exec because SQLite's driver takes one
// statement at a time.
void MakeLocalTable(QSqlDatabase db) {
    const QStringList statements{
        AuditTableStatement(kAuditTable, false),
        // Append-only through the program; a change by hand behind these is what the chain
        // shows.
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS audit_log_no_update BEFORE UPDATE ON %1 "
                       "BEGIN SELECT RAISE(ABORT, 'the audit log is append-only'); END")
            .arg(kAuditTable),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS audit_log_no_delete BEFORE DELETE ON %1 "
                       "BEGIN SELECT RAISE(ABORT, 'the audit log is append-only'); END")
            .arg(kAuditTable),
    };
    for (const QString& sql : statements) {
        QSqlQuery query(db);
        if (!query.exec(sql)) {
            throw RecordsError(
                Failed(db, QStringLiteral("cannot make the audit log"), query.lastError()));
        }
    }
}

// Any driver but SQLite's counts as the server. CheckAudit needs this because it gets only a
// connection, where the append functions are told by their caller.
bool IsPostgres(const QSqlDatabase& db) {
    return db.driverName() != QLatin1String("QSQLITE");
}

}  // namespace

// These texts are stored and hashed. The check hashes the stored text, so renaming one leaves old
// entries valid but splits one action over two names in the log.
QString AuditActionName(AuditAction action) {
    switch (action) {
        case AuditAction::ViewReport:
            return QStringLiteral("view-report");
        case AuditAction::ExportCsv:
            return QStringLiteral("export-csv");
        case AuditAction::ExportPdf:
            return QStringLiteral("export-pdf");
        case AuditAction::Print:
            return QStringLiteral("print");
        case AuditAction::Delete:
            return QStringLiteral("delete");
        case AuditAction::Merge:
            return QStringLiteral("merge");
        case AuditAction::StatusChange:
            return QStringLiteral("status-change");
        case AuditAction::EditPerson:
            return QStringLiteral("edit-person");
        case AuditAction::ImportRoster:
            return QStringLiteral("import-roster");
        case AuditAction::RemoveRoster:
            return QStringLiteral("remove-roster");
        case AuditAction::RemovePlan:
            return QStringLiteral("remove-plan");
        case AuditAction::ExportMissing:
            return QStringLiteral("export-missing");
        case AuditAction::ExportStatisticsCsv:
            return QStringLiteral("export-statistics-csv");
        case AuditAction::ExportStatisticsPdf:
            return QStringLiteral("export-statistics-pdf");
    }
    // Reached only by a value outside the cases above. Without a default in the switch, compilers
    // can warn when a new action has no name here.
    return QStringLiteral("unknown");
}

AuditActor AuditActor::OfStation() {
    AuditActor actor;
    actor.user = QString::fromLocal8Bit(platform::UserName());
    actor.host = QSysInfo::machineHostName();
    return actor;
}

// The integer type differs because PostgreSQL's INTEGER has 32 bits and seq is a qint64, while
// SQLite's INTEGER holds 64. The primary key on seq refuses a second entry with the same number.
QString AuditTableStatement(const QString& table, bool postgres) {
    const QString integer = postgres ? QStringLiteral("bigint") : QStringLiteral("INTEGER");
    return QStringLiteral(
               "CREATE TABLE IF NOT EXISTS %1 (seq %2 PRIMARY KEY NOT NULL,"
               " at_utc TEXT NOT NULL, station_user TEXT NOT NULL, station_host TEXT NOT NULL,"
               " action TEXT NOT NULL, sitting_ids TEXT NOT NULL, sitting_count %2 NOT NULL,"
               " previous_hash TEXT NOT NULL, hash TEXT NOT NULL)")
        .arg(table, integer);
}

// The caller must have a transaction open: the advisory lock lasts until that transaction ends, so
// no other station can read the last entry between this read and the commit. It also makes the
// entry stand or fall with the caller's other work in that transaction.
void AppendAuditInTransaction(QSqlDatabase db, bool server, const QString& table,
                              AuditAction action, const QStringList& sittingIds,
                              const AuditActor& actor) {
    // Only a local database gets its table on first use; on the server the table must already be
    // there, or the read below fails.
    if (!server && !TableExists(db, false, table)) {
        MakeLocalTable(db);
    }
    QSqlQuery query(db);
    // Two counsellors' stations append one at a time, each after the other's last entry. An
    // advisory lock needs no right beyond INSERT and SELECT.
    if (server && !query.exec(QStringLiteral("SELECT pg_advisory_xact_lock(7466131)"))) {
        throw RecordsError(
            Failed(db, QStringLiteral("cannot lock the audit log"), query.lastError()));
    }
    // On an empty table these starting values stand, giving seq 1 linked to kGenesis. If the last
    // entry is 41, the new one is 42 and carries 41's hash as its previous.
    Entry e;
    e.previous = kGenesis;
    if (!query.exec(
            QStringLiteral("SELECT seq, hash FROM %1 ORDER BY seq DESC LIMIT 1").arg(table))) {
        throw RecordsError(
            Failed(db, QStringLiteral("cannot read the audit log"), query.lastError()));
    }
    if (query.next()) {
        e.seq = query.value(0).toLongLong();
        e.previous = query.value(1).toString();
    }
    e.seq += 1;
    e.atUtc = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    e.user = actor.user;
    e.host = actor.host;
    e.action = AuditActionName(action);
    e.ids = sittingIds.join(u',');
    e.count = sittingIds.size();
    // Comes last, once every other field is set: a field changed after this would no longer match
    // the stored hash.
    e.hash = HashOf(e);
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO %1 (seq, at_utc, station_user, station_host, "
                                  "action, sitting_ids, sitting_count, previous_hash, hash) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                       .arg(table));
    // The values are bound by position, so their order must be that of the column list above.
    for (const QVariant& v :
         {QVariant::fromValue(e.seq), QVariant(e.atUtc), QVariant(e.user), QVariant(e.host),
          QVariant(e.action), QVariant(e.ids), QVariant::fromValue(e.count), QVariant(e.previous),
          QVariant(e.hash)}) {
        insert.addBindValue(v);
    }
    if (!insert.exec()) {
        throw RecordsError(
            Failed(db, QStringLiteral("cannot write the audit log"), insert.lastError()));
    }
}

// For callers without a transaction of their own; one that already holds a transaction uses
// AppendAuditInTransaction. An append that throws leaves before Commit is reached.
void AppendAudit(QSqlDatabase db, bool server, const QString& table, AuditAction action,
                 const QStringList& sittingIds, const AuditActor& actor) {
    store::Transaction tx(db);
    if (!tx.Begun()) {
        throw RecordsError(
            Failed(db, QStringLiteral("cannot write the audit log"), tx.LastError()));
    }
    AppendAuditInTransaction(db, server, table, action, sittingIds, actor);
    if (!tx.Commit()) {
        throw RecordsError(
            Failed(db, QStringLiteral("cannot write the audit log"), tx.LastError()));
    }
}

void Audit(RecordsDatabase& database, AuditAction action, const std::vector<Sitting>& sittings) {
    QStringList ids;
    for (const Sitting& s : sittings) {
        ids << s.id;
    }
    AppendAudit(database.Connection(), database.IsServer(), database.Table(kAuditTable), action,
                ids);
}

// Logs one id, so the entry's count is 1.
void Audit(RecordsDatabase& database, AuditAction action, const QString& keptId) {
    AppendAudit(database.Connection(), database.IsServer(), database.Table(kAuditTable), action,
                {keptId});
}

AuditCheck CheckAudit(RecordsDatabase& database) {
    return CheckAudit(database.Connection(), database.Table(kAuditTable));
}

AuditCheck CheckAudit(QSqlDatabase db, const QString& table) {
    AuditCheck check;
    // A log that was never begun is not an error: the result comes back with no entries counted.
    if (!TableExists(db, IsPostgres(db), table)) {
        return check;
    }
    QSqlQuery query(db);
    // The rows are read once, in order, so the driver need not keep those already passed.
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT seq, at_utc, station_user, station_host, action, "
                                   "sitting_ids, sitting_count, previous_hash, hash FROM %1 "
                                   "ORDER BY seq")
                        .arg(table))) {
        throw RecordsError(
            Failed(db, QStringLiteral("cannot read the audit log"), query.lastError()));
    }
    QString previous = kGenesis;
    qint64 expectedSeq = 1;
    // Called at most once, as later rows are skipped: firstBroken stays the earliest break.
    auto broken = [&check](qint64 seq, QString why) {
        check.intact = false;
        check.firstBroken = seq;
        check.problem = std::move(why);
    };
    while (query.next()) {
        Entry e;
        e.seq = query.value(0).toLongLong();
        e.atUtc = query.value(1).toString();
        e.user = query.value(2).toString();
        e.host = query.value(3).toString();
        e.action = query.value(4).toString();
        e.ids = query.value(5).toString();
        e.count = query.value(6).toLongLong();
        e.previous = query.value(7).toString();
        e.hash = query.value(8).toString();
        ++check.entries;
        // After a break the rows are still counted but no longer compared, since one break would
        // make later ones look broken too.
        if (!check.intact) {
            continue;
        }
        // The gap is tested first because a removed entry also breaks the link, and its number
        // says more. With rows 1, 2, 4 the third row meets expectedSeq 3, so entry 3 is reported
        // missing.
        if (e.seq != expectedSeq) {
            broken(expectedSeq, QStringLiteral("entry %1 is missing").arg(expectedSeq));
        } else if (e.previous != previous) {
            broken(e.seq, QStringLiteral("entry %1 does not follow the entry before it: one was "
                                         "removed or changed")
                              .arg(e.seq));
        } else if (HashOf(e) != e.hash) {
            broken(e.seq, QStringLiteral("entry %1 was changed after it was written").arg(e.seq));
        }
        previous = e.hash;
        ++expectedSeq;
    }
    return check;
}

}  // namespace lucen::records
