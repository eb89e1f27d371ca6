#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <vector>

namespace lucen::records {

class RecordsDatabase;
struct Sitting;

// What was done with sittings. Stored by name, so an entry still reads after new ones come.
// Merge: two people made one; EditPerson: a person's details corrected. The roster and plan
// actions name the roster or plan by its id where the others name sittings: ImportRoster and
// RemoveRoster a roster, RemovePlan, ExportMissing (the list of who has not taken which scale)
// and ExportStatisticsCsv/Pdf (a plan's group statistics) a plan.
enum class AuditAction {
    ViewReport,
    ExportCsv,
    ExportPdf,
    Print,
    Delete,
    Merge,
    StatusChange,
    EditPerson,
    ImportRoster,
    RemoveRoster,
    RemovePlan,
    ExportMissing,
    ExportStatisticsCsv,
    ExportStatisticsPdf
};
QString AuditActionName(AuditAction action);

// Who did it: the station's login user and host name, never the respondent.
struct AuditActor {
    QString user;
    QString host;
    static AuditActor OfStation();
};

// The log's table, "audit_log", in records.db and in the server's schema alike. Each entry
// holds the SHA-512 of the entry before it, and its own hash covers every column with that
// link, so an entry removed from the middle or changed breaks the chain. Only ids and counts
// are kept: no name, score or alert.
inline const QString kAuditTable = QStringLiteral("audit_log");
// The CREATE statement for table (qualified as the caller needs); postgres: the server's types.
QString AuditTableStatement(const QString& table, bool postgres);

// Appends one entry on db in a transaction of its own. On a records.db the table (and triggers
// that refuse UPDATE and DELETE through the program) is made when missing; on the server it is
// made by the setup and the server's grants keep it append-only. Throws RecordsError.
// table: the log's name in db's statements (kAuditTable, or schema-qualified on the server).
void AppendAudit(QSqlDatabase db, bool server, const QString& table, AuditAction action,
                 const QStringList& sittingIds, const AuditActor& actor = AuditActor::OfStation());

// As AppendAudit, inside the caller's open transaction on db, so the entry and what it records
// are committed together or not at all.
void AppendAuditInTransaction(QSqlDatabase db, bool server, const QString& table,
                              AuditAction action, const QStringList& sittingIds,
                              const AuditActor& actor = AuditActor::OfStation());

// The entry for these sittings on an open database's own connection (the file's or the
// server's), as this station's user.
void Audit(RecordsDatabase& database, AuditAction action, const std::vector<Sitting>& sittings);
// The same for a roster or plan, by its id.
void Audit(RecordsDatabase& database, AuditAction action, const QString& keptId);

struct AuditCheck {
    qint64 entries = 0;
    bool intact = true;
    qint64 firstBroken = 0;  // the seq where the chain first breaks; 0 when intact
    QString problem;         // why, in English, for the tool and the window
};
// Walks the chain in seq order. A log not made yet is intact and empty. Throws RecordsError
// when it cannot be read.
AuditCheck CheckAudit(QSqlDatabase db, const QString& table = kAuditTable);
// The log of an open database (the file's, or the server's).
AuditCheck CheckAudit(RecordsDatabase& database);

}  // namespace lucen::records
