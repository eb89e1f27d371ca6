#include <lucen/records/alert_worklist.h>
#include <lucen/records/audit_log.h>
#include <lucen/records/plan_store.h>
#include <lucen/records/sitting_row.h>
#include <lucen/seat/server.h>
#include <lucen/store/database.h>
#include <lucen/store/error.h>
#include <lucen/store/platform.h>
#include <lucen/store/schema.h>
#include <lucen/store/transaction.h>
#include <sqlite3.h>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <charconv>
#include <memory>
#include <optional>

#include <lucen/store/values.h>

#include "content_parts.h"
#include "libpq.h"
#include "server_handle.h"

namespace lucen::seat::server {

using store::Database;
using store::QuoteIdentifier;
using store::SqlErrorText;
using store::StoreError;
namespace schema = store::schema;

namespace {

const QString kRowid = QStringLiteral("rowid");
constexpr int kRowsPerInsert = 500;

[[noreturn]] void Fail(const QString& message) {
    throw StoreError(message.toStdString());
}

QString Q(const QString& name) {
    return QuoteIdentifier(name);
}

// Runs statements in one transaction; the first failure rolls all of them back, and so does
// leaving it uncommitted.
class Transaction {
public:
    Transaction(QSqlDatabase& db, QString what) : m_db(db), m_tx(db), m_what(std::move(what)) {
        if (!m_tx.Begun()) {
            Fail(QStringLiteral("%1: %2").arg(m_what, SqlErrorText(m_tx.LastError())));
        }
    }
    void Exec(const QString& sql, const QString& context = QString()) {
        QSqlQuery query(m_db);
        if (!query.exec(sql)) {
            FailWith(query, context);
        }
    }
    [[noreturn]] void FailWith(QSqlQuery& query, const QString& context) {
        const QString reason = SqlErrorText(query.lastError()).trimmed();
        query.finish();
        m_tx.Rollback();
        Fail(QStringLiteral("%1%2: %3")
                 .arg(m_what, context.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(context),
                      reason));
    }
    void Commit() {
        if (!m_tx.Commit()) {
            Fail(QStringLiteral("%1: %2").arg(m_what, SqlErrorText(m_tx.LastError())));
        }
    }
    // Leaves the transaction now, e.g. before a failure that is not a statement's.
    void Rollback() { m_tx.Rollback(); }

private:
    QSqlDatabase& m_db;
    store::Transaction m_tx;
    QString m_what;
};

QString EnsureRole(const QString& role) {
    // CREATE ROLE has no IF NOT EXISTS; the role names are our own constants.
    return QStringLiteral(
               "DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = '%1') "
               "THEN CREATE ROLE %2 NOLOGIN; END IF; END$$")
        .arg(role, Q(role));
}

// The rows of one SQLite table in the server table's column order.
struct SourceRows {
    QString table;
    std::vector<QVariantList> rows;
};

SourceRows ReadSource(QSqlDatabase& sqlite, const QString& file, const ServerTable& table) {
    auto fail = [&](const QString& reason) {
        Fail(QStringLiteral("Cannot publish table '%1' of '%2': %3").arg(table.name, file, reason));
    };
    SourceRows source;
    QSqlQuery q(sqlite);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"))) {
        fail(SqlErrorText(q.lastError()));
    }
    q.addBindValue(table.name);
    if (!q.exec()) {
        fail(SqlErrorText(q.lastError()));
    }
    if (!q.next()) {
        if (table.optional) {
            return source;
        }
        fail(QStringLiteral("the table is missing"));
    }
    source.table = q.value(0).toString();
    q.finish();

    QStringList sqliteColumns;
    if (!q.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"))) {
        fail(SqlErrorText(q.lastError()));
    }
    q.addBindValue(source.table);
    if (!q.exec()) {
        fail(SqlErrorText(q.lastError()));
    }
    while (q.next()) {
        sqliteColumns << q.value(0).toString();
    }
    q.finish();

    QStringList select;
    for (const ServerColumn& column : table.columns) {
        const bool present =
            std::any_of(sqliteColumns.begin(), sqliteColumns.end(), [&](const QString& name) {
                return name.compare(column.name, Qt::CaseInsensitive) == 0;
            });
        if (present) {
            select << Q(column.name);
        } else if (column.name == kRowid) {
            select << kRowid;
        } else {
            select << QStringLiteral("NULL");
        }
    }
    // A column the server has no place for would be lost without a word.
    for (const QString& name : sqliteColumns) {
        const bool known = std::any_of(
            table.columns.begin(), table.columns.end(),
            [&](const ServerColumn& c) { return c.name.compare(name, Qt::CaseInsensitive) == 0; });
        if (!known) {
            fail(QStringLiteral("the server has no column '%1'; run server-setup of this version "
                                "first")
                     .arg(name));
        }
    }
    if (!q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                    .arg(select.join(QLatin1String(", ")), Q(source.table)))) {
        fail(SqlErrorText(q.lastError()));
    }
    const int n = static_cast<int>(table.columns.size());
    while (q.next()) {
        QVariantList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i) {
            row << q.value(i);
        }
        source.rows.push_back(std::move(row));
    }
    if (q.lastError().isValid()) {
        fail(SqlErrorText(q.lastError()));
    }
    return source;
}

void InsertRows(Transaction& tx, QSqlDatabase& db, const ServerTable& table,
                const SourceRows& source) {
    QStringList names;
    for (const ServerColumn& column : table.columns) {
        names << Q(column.name);
    }
    const QString row = u'(' + QStringList(names.size(), QStringLiteral("?")).join(u',') + u')';
    const std::size_t total = source.rows.size();
    QSqlQuery query(db);
    int prepared = 0;
    for (std::size_t first = 0; first < total; first += kRowsPerInsert) {
        const int count = static_cast<int>(std::min<std::size_t>(kRowsPerInsert, total - first));
        if (count != prepared) {
            const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                                    .arg(Qualified(table.name), names.join(QLatin1String(", ")),
                                         QStringList(count, row).join(u','));
            if (!query.prepare(sql)) {
                tx.FailWith(query, table.name);
            }
            prepared = count;
        }
        for (int r = 0; r < count; ++r) {
            for (const QVariant& value : source.rows[first + static_cast<std::size_t>(r)]) {
                query.addBindValue(value);
            }
        }
        if (!query.exec()) {
            tx.FailWith(query, QStringLiteral("table %1, rows %2 to %3")
                                   .arg(table.name)
                                   .arg(first + 1)
                                   .arg(first + static_cast<std::size_t>(count)));
        }
    }
}

}  // namespace

sqlite3* SqliteHandle(const QSqlDatabase& db) {
    const QVariant handle = db.driver() != nullptr ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        return nullptr;
    }
    return *static_cast<sqlite3* const*>(handle.constData());
}

namespace {

enum class Affinity { Integer, Real, Text };

Affinity AffinityOf(const ServerColumn& column) {
    if (column.type.startsWith(QLatin1String("bigint")) ||
        column.type.startsWith(QLatin1String("integer"))) {
        return Affinity::Integer;
    }
    if (column.type.startsWith(QLatin1String("double"))) {
        return Affinity::Real;
    }
    return Affinity::Text;
}

}  // namespace

// Copies one table's rows from libpq's text result into the SQLite file, each value bound with
// the type the server column has. Returns an error text, empty on success.
QString CopyRows(sqlite3* sqlite, const ServerTable& table, PGresult* result) {
    QStringList names;
    std::vector<Affinity> kinds;
    for (const ServerColumn& column : table.columns) {
        names << (column.name == kRowid ? kRowid : Q(column.name));
        kinds.push_back(AffinityOf(column));
    }
    const QByteArray sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(Q(table.name), names.join(QLatin1String(", ")),
                                    QStringList(names.size(), QStringLiteral("?")).join(u','))
                               .toUtf8();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(sqlite, sql.constData(), static_cast<int>(sql.size()), &statement,
                           nullptr) != SQLITE_OK) {
        return QStringLiteral("table %1: %2")
            .arg(table.name, QString::fromUtf8(sqlite3_errmsg(sqlite)));
    }
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> owned(statement, &sqlite3_finalize);
    const int rows = Pq().ntuples(result);
    const int columns = static_cast<int>(kinds.size());
    if (Pq().nfields(result) != columns) {
        return QStringLiteral("table %1: the server sent %2 columns")
            .arg(table.name)
            .arg(Pq().nfields(result));
    }
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            int bound = SQLITE_OK;
            if (Pq().getisnull(result, r, c)) {
                bound = sqlite3_bind_null(statement, c + 1);
            } else {
                const char* text = Pq().getvalue(result, r, c);
                const int length = Pq().getlength(result, r, c);
                const char* end = text + length;
                switch (kinds[static_cast<std::size_t>(c)]) {
                    case Affinity::Integer: {
                        long long value = 0;
                        if (std::from_chars(text, end, value).ptr != end) {
                            return QStringLiteral("table %1: '%2' is not a whole number")
                                .arg(table.name, QString::fromUtf8(text, length));
                        }
                        bound = sqlite3_bind_int64(statement, c + 1, value);
                        break;
                    }
                    case Affinity::Real: {
                        double value = 0;
                        if (std::from_chars(text, end, value).ptr != end) {
                            return QStringLiteral("table %1: '%2' is not a number")
                                .arg(table.name, QString::fromUtf8(text, length));
                        }
                        bound = sqlite3_bind_double(statement, c + 1, value);
                        break;
                    }
                    case Affinity::Text:
                        bound = sqlite3_bind_text(statement, c + 1, text, length, SQLITE_STATIC);
                        break;
                }
            }
            if (bound != SQLITE_OK) {
                return QStringLiteral("table %1: %2")
                    .arg(table.name, QString::fromUtf8(sqlite3_errmsg(sqlite)));
            }
        }
        if (sqlite3_step(statement) != SQLITE_DONE) {
            return QStringLiteral("table %1, row %2: %3")
                .arg(table.name)
                .arg(r + 1)
                .arg(QString::fromUtf8(sqlite3_errmsg(sqlite)));
        }
        sqlite3_reset(statement);
    }
    return {};
}

namespace {

QString ReadVersion(Transaction& tx, QSqlDatabase& db) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT version FROM %1 WHERE id = 1")
                        .arg(Qualified(kPublicationTable)))) {
        tx.FailWith(query, QStringLiteral("run 'lucen-content server-setup' of this version"));
    }
    return query.next() ? query.value(0).toString() : QString();
}

}  // namespace

const std::vector<ServerTable>& ContentTables() {
    using namespace schema;
    static const std::vector<ServerTable> tables = {
        {kCatalogueTable,
         {{kId, QStringLiteral("bigint")},
          {kParent, QStringLiteral("bigint")},
          {kName, QStringLiteral("text")},
          {kIsCatalogue, QStringLiteral("integer NOT NULL DEFAULT 0 CHECK (%1 IN (0, 1))")
                             .arg(QuoteIdentifier(kIsCatalogue))},
          {kRemarks, QStringLiteral("text")},
          {kInstructions, QStringLiteral("text")},
          {kScore, QStringLiteral("bigint")},
          {kValues, QStringLiteral("text")},
          {kCaptions, QStringLiteral("text")},
          {kMultiplier, QStringLiteral("double precision")},
          {kAlert, QStringLiteral("text")},
          {kShown, QStringLiteral("text")}}},
        {kResultTable,
         {{kRowid, QStringLiteral("bigint")},
          {kScaleId, QStringLiteral("bigint")},
          {kCategory, QStringLiteral("bigint")},
          {kThresholds, QStringLiteral("text")},
          {kTexts, QStringLiteral("text")}}},
        {kNotesTable, {{kRowid, QStringLiteral("bigint")}, {kNotesText, QStringLiteral("text")}}},
        {kFactorTable,
         {{kRowid, QStringLiteral("bigint")},
          {kFactorScaleId, QStringLiteral("bigint")},
          {kFactorOrdinal, QStringLiteral("bigint")},
          {kFactorCategory, QStringLiteral("bigint")},
          {kFactorDefinition, QStringLiteral("text")},
          {kFactorThresholds, QStringLiteral("text")},
          {kFactorTexts, QStringLiteral("text")}},
         true},
        {kRuleTable,
         {{kRowid, QStringLiteral("bigint")},
          {kRuleScaleId, QStringLiteral("bigint")},
          {kRuleOrdinal, QStringLiteral("bigint")},
          {kRuleDefinition, QStringLiteral("text")}},
         true},
        {kNormTable,
         {{kRowid, QStringLiteral("bigint")},
          {kNormScaleId, QStringLiteral("bigint")},
          {kNormOrdinal, QStringLiteral("bigint")},
          {kNormDefinition, QStringLiteral("text")}},
         true},
    };
    return tables;
}

const ServerTable& SittingsTable() {
    // The sitting's columns as records/ defines them for records.db and the spool too.
    static const ServerTable table = [] {
        ServerTable made{kSittingsTable, {}};
        for (const records::SittingColumn& column : records::SittingColumns()) {
            QString type = records::ColumnType(column, records::Dialect::Postgres);
            if (made.columns.empty()) {
                type = type.section(u' ', 0, 0);  // the key: PRIMARY KEY is added where it is made
            }
            made.columns.push_back({QLatin1String(column.name), type});
        }
        return made;
    }();
    return table;
}

const ServerTable& PublicationTable() {
    static const ServerTable table = {
        kPublicationTable,
        {{QStringLiteral("id"), QStringLiteral("integer CHECK (id = 1)")},
         {QStringLiteral("version"), QStringLiteral("text NOT NULL")},
         {QStringLiteral("published_utc"), QStringLiteral("text NOT NULL")},
         // Over the part hashes of the publication named by fingerprint_version: a publish by a
         // version that makes none leaves them naming an older one, and seats copy whole.
         {QStringLiteral("fingerprint"), QStringLiteral("bytea")},
         {QStringLiteral("fingerprint_version"), QStringLiteral("text")},
         // The part hashes packed into one value in order, which a seat reads in one row.
         {QStringLiteral("parts"), QStringLiteral("bytea")}}};
    return table;
}

const ServerTable& RecordKeyTable() {
    static const ServerTable table = {
        kRecordKeyTable,
        {{QStringLiteral("id"), QStringLiteral("integer CHECK (id = 1)")},
         {QStringLiteral("public_key"), QStringLiteral("bytea NOT NULL")},
         {QStringLiteral("protected"), QStringLiteral("integer NOT NULL")},
         {QStringLiteral("salt"), QStringLiteral("bytea")},
         {QStringLiteral("ops_limit"), QStringLiteral("bigint")},
         {QStringLiteral("mem_limit"), QStringLiteral("bigint")},
         {QStringLiteral("algorithm"), QStringLiteral("integer")},
         {QStringLiteral("nonce"), QStringLiteral("bytea")},
         {QStringLiteral("wrapped"), QStringLiteral("bytea NOT NULL")}}};
    return table;
}

QString DeliverSittingStatement() {
    QStringList names;
    for (const ServerColumn& column : SittingsTable().columns) {
        names << Q(column.name);
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT DO NOTHING")
        .arg(Qualified(kSittingsTable), names.join(QLatin1String(", ")),
             QStringList(names.size(), QStringLiteral("?")).join(QLatin1String(", ")));
}

namespace {

// Stamped by the server on every row (see stamp_sitting()), so no seat delivers them.
const std::vector<ServerColumn>& SittingStampColumns() {
    static const std::vector<ServerColumn> columns = {
        {QStringLiteral("inserted_by"), QStringLiteral("text NOT NULL DEFAULT session_user")},
        {QStringLiteral("arrived_utc"),
         QStringLiteral("timestamp with time zone NOT NULL DEFAULT now()")}};
    return columns;
}

// The checks over a sitting's row, by their names on the server.
const std::vector<std::pair<const char*, const char*>>& SittingChecks() {
    static const std::vector<std::pair<const char*, const char*>> checks = {
        {"sittings_sizes",
         "octet_length(id) BETWEEN 1 AND 64 AND octet_length(seat) <= 256 AND "
         "octet_length(scale_name) <= 1024 AND octet_length(fingerprint) <= 256 AND "
         "octet_length(summary) BETWEEN 1 AND 65536 AND octet_length(payload) BETWEEN 1 AND "
         "1048576"},
        {"sittings_times",
         "started_utc ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[.][0-9]{3}Z$' AND "
         "finished_utc ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[.][0-9]{3}Z$' "
         "AND started_utc <= finished_utc"},
        // Sealed only: a plain row from a seat would be a sitting anyone could have written.
        {"sittings_formats", "payload_format IN ('sealed-json-1', 'sealed-json-2')"},
    };
    return checks;
}

}  // namespace

QString Qualified(const QString& table) {
    return Q(kSchema) + u'.' + Q(table);
}

QStringList SetupStatements() {
    const QString schema = Q(kSchema);
    const QString seat = Q(kSeatRole);
    const QString counsellor = Q(kCounsellorRole);
    QStringList statements{EnsureRole(kSeatRole), EnsureRole(kCounsellorRole),
                           QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1").arg(schema)};
    std::vector<ServerTable> tables = ContentTables();
    const std::size_t contentCount = tables.size();
    tables.push_back(SittingsTable());
    tables.push_back(RecordKeyTable());
    tables.push_back(PublicationTable());
    tables.push_back(ContentPartTable());
    QStringList content;
    for (const ServerTable& table : tables) {
        const ServerColumn& key = table.columns.front();
        statements << QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2 %3 PRIMARY KEY)")
                          .arg(Qualified(table.name), Q(key.name), key.type);
        // Column by column, so that running a newer version's setup adds what it brought.
        for (std::size_t i = 1; i < table.columns.size(); ++i) {
            statements << QStringLiteral("ALTER TABLE %1 ADD COLUMN IF NOT EXISTS %2 %3")
                              .arg(Qualified(table.name), Q(table.columns[i].name),
                                   table.columns[i].type);
        }
        if (content.size() < static_cast<qsizetype>(contentCount)) {
            content << Qualified(table.name);
        }
    }
    statements << PartIndexStatements();
    const QString sittings = Qualified(kSittingsTable);
    statements << QStringLiteral(
                      "CREATE INDEX IF NOT EXISTS sittings_by_time ON %1 "
                      "(finished_utc, id)")
                      .arg(sittings)
               << QStringLiteral(
                      "CREATE INDEX IF NOT EXISTS sittings_by_scale ON %1 "
                      "(scale_id, finished_utc)")
                      .arg(sittings);
    // What a seat's login cannot set or forge: which login inserted the row and when it came,
    // stamped by the server. Rows with sizes, times or formats no sitting has are refused, so a
    // seat cannot hide the others behind one the counsellor's list cannot read.
    for (const ServerColumn& column : SittingStampColumns()) {
        statements << QStringLiteral("ALTER TABLE %1 ADD COLUMN IF NOT EXISTS %2 %3")
                          .arg(sittings, Q(column.name), column.type);
    }
    statements << QStringLiteral(
                      "CREATE OR REPLACE FUNCTION %1.stamp_sitting() RETURNS trigger LANGUAGE "
                      "plpgsql AS $$BEGIN IF TG_OP = 'UPDATE' THEN NEW.inserted_by := "
                      "OLD.inserted_by; NEW.arrived_utc := OLD.arrived_utc; RETURN NEW; END IF; "
                      "NEW.inserted_by := session_user; NEW.arrived_utc := "
                      "now(); IF NEW.finished_utc > to_char((now() + interval '1 day') AT TIME "
                      "ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') THEN RAISE EXCEPTION "
                      "'a sitting cannot finish in the future' USING ERRCODE = 'check_violation'; "
                      "END IF; RETURN NEW; END$$")
                      .arg(schema)
               << QStringLiteral(
                      "CREATE OR REPLACE TRIGGER stamp_sitting BEFORE INSERT OR UPDATE ON %1 FOR "
                      "EACH ROW EXECUTE FUNCTION %2.stamp_sitting()")
                      .arg(sittings, schema)
               // A seat may not read sittings, its own included; after a conflict on its id it
               // asks whether the row there is the one it sent, by the hash of what it sealed.
               << QStringLiteral(
                      "CREATE OR REPLACE FUNCTION %1.sitting_is(sitting_id text, content_hash "
                      "bytea) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER SET "
                      "search_path = pg_catalog AS $$SELECT EXISTS (SELECT 1 FROM %2 WHERE id = "
                      "sitting_id AND sha256(summary || payload) = content_hash)$$")
                      .arg(schema, sittings);
    for (const auto& [name, check] : SittingChecks()) {
        // NOT VALID: rows from before are listed (as unreadable where they are), not lost.
        statements << QStringLiteral(
                          "DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_catalog.pg_constraint WHERE "
                          "conname = '%1' AND conrelid = '%2'::regclass) THEN ALTER TABLE %2 ADD "
                          "CONSTRAINT %1 CHECK (%3) NOT VALID; END IF; END$$")
                          .arg(QLatin1String(name), sittings, QLatin1String(check));
    }
    // Take back whatever else was granted, then give each role exactly what it needs.
    const QString key = Qualified(kRecordKeyTable);
    const QString publication = Qualified(kPublicationTable);
    // Read with the content: both roles see which publication is current and its parts.
    content << publication << Qualified(kContentPartTable);
    const QString all = content.join(QLatin1String(", ")) + QLatin1String(", ") + sittings +
                        QLatin1String(", ") + key;
    statements << QStringLiteral("REVOKE ALL ON SCHEMA %1 FROM PUBLIC, %2, %3")
                      .arg(schema, seat, counsellor)
               << QStringLiteral("REVOKE ALL ON %1 FROM PUBLIC, %2, %3").arg(all, seat, counsellor)
               << QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2, %3").arg(schema, seat, counsellor)
               << QStringLiteral("GRANT SELECT ON %1 TO %2, %3")
                      .arg(content.join(QLatin1String(", ")), seat, counsellor)
               // No SELECT: a seat cannot read back any sitting, its own included; see
               // DeliverSittingStatement() for what that means for a retried delivery.
               << QStringLiteral("GRANT INSERT ON %1 TO %2").arg(sittings, seat)
               << QStringLiteral("REVOKE ALL ON FUNCTION %1.sitting_is(text, bytea) FROM PUBLIC")
                      .arg(schema)
               << QStringLiteral("GRANT EXECUTE ON FUNCTION %1.sitting_is(text, bytea) TO %2")
                      .arg(schema, seat)
               << QStringLiteral("GRANT SELECT, DELETE ON %1 TO %2").arg(sittings, counsellor)
               // A person's details corrected or two people merged: the sealed parts sealed
               // again, nothing else; who delivered the row and when stay as the server stamped.
               << QStringLiteral("GRANT UPDATE (payload_format, summary, payload) ON %1 TO %2")
                      .arg(sittings, counsellor)
               // A seat seals to the public key and may read nothing else of the key row.
               << QStringLiteral("GRANT SELECT (id, public_key) ON %1 TO %2").arg(key, seat)
               // A new password wraps the same key again; the public key the seats seal to is
               // the owner's (server-setup's) to change, so a counsellor's login cannot redirect
               // future sittings to a key of its own.
               << QStringLiteral(
                      "GRANT SELECT, UPDATE (protected, salt, ops_limit, mem_limit, "
                      "algorithm, nonce, wrapped) ON %1 TO %2")
                      .arg(key, counsellor);
    // The audit trail: a counsellor appends and reads; no one of ours changes or removes an
    // entry, and a seat does not see it.
    const QString audit = Qualified(records::kAuditTable);
    statements
        << records::AuditTableStatement(audit, true)
        << QStringLiteral("REVOKE ALL ON %1 FROM PUBLIC, %2, %3").arg(audit, seat, counsellor)
        << QStringLiteral("GRANT SELECT, INSERT ON %1 TO %2").arg(audit, counsellor);
    // The alerts' status changes, sealed: appended and read by a counsellor, a history no one of
    // ours rewrites; nothing of it for a seat.
    const QString status = Qualified(records::kAlertStatusTable);
    statements
        << records::AlertStatusTableStatement(status, true)
        // Bounded, so that one row cannot make the worklist unreadable for every station.
        << QStringLiteral(
               "DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_catalog.pg_constraint WHERE conname = "
               "'alert_status_sizes' AND conrelid = '%1'::regclass) THEN ALTER TABLE %1 ADD "
               "CONSTRAINT alert_status_sizes CHECK (octet_length(id) BETWEEN 1 AND 64 AND "
               "octet_length(format) <= 64 AND octet_length(sealed) BETWEEN 1 AND 65536); END "
               "IF; END$$")
               .arg(status)
        << QStringLiteral("REVOKE ALL ON %1 FROM PUBLIC, %2, %3").arg(status, seat, counsellor)
        << QStringLiteral("GRANT SELECT, INSERT ON %1 TO %2").arg(status, counsellor);
    // Rosters and plans, sealed as the sittings are: the counsellor's alone; a seat neither
    // reads nor writes them.
    const QString kept = Qualified(records::kKeptTable);
    statements
        << records::KeptTableStatement(kept, true)
        << QStringLiteral("REVOKE ALL ON %1 FROM PUBLIC, %2, %3").arg(kept, seat, counsellor)
        << QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO %2").arg(kept, counsellor);
    return statements;
}

namespace {

// Every table the setup makes, as it defines them.
std::vector<ServerTable> OwnedTables() {
    std::vector<ServerTable> tables = ContentTables();
    ServerTable sittings = SittingsTable();
    for (const ServerColumn& column : SittingStampColumns()) {
        sittings.columns.push_back(column);
    }
    tables.push_back(std::move(sittings));
    tables.push_back(RecordKeyTable());
    tables.push_back(PublicationTable());
    tables.push_back(ContentPartTable());
    return tables;
}

// The type a column definition starts with ("bytea NOT NULL" is bytea), as the server's
// format_type() spells it.
QString DefinedType(const QString& definition) {
    static const QStringList constraintWords = {
        QStringLiteral("NOT"),        QStringLiteral("NULL"),    QStringLiteral("DEFAULT"),
        QStringLiteral("CHECK"),      QStringLiteral("PRIMARY"), QStringLiteral("UNIQUE"),
        QStringLiteral("REFERENCES"), QStringLiteral("COLLATE"), QStringLiteral("GENERATED"),
        QStringLiteral("CONSTRAINT")};
    QStringList words;
    for (const QString& word : definition.split(u' ', Qt::SkipEmptyParts)) {
        if (constraintWords.contains(word.toUpper())) {
            break;
        }
        words << word.toLower();
    }
    return words.join(u' ');
}

// The expression of the definition's CHECK (...), empty when it has none.
QString DefinedCheck(const QString& definition) {
    const qsizetype start = definition.indexOf(QLatin1String("CHECK ("));
    if (start < 0) {
        return {};
    }
    const qsizetype open = definition.indexOf(u'(', start);
    int depth = 0;
    for (qsizetype i = open; i < definition.size(); ++i) {
        depth += definition[i] == u'(' ? 1 : (definition[i] == u')' ? -1 : 0);
        if (depth == 0) {
            return definition.mid(open + 1, i - open - 1);
        }
    }
    return {};
}

struct ColumnOnServer {
    QString type;
    bool notNull = false;
    bool checked = false;  // a CHECK constraint on this column alone
};

// The columns `table` has on the server; empty when the table is missing.
std::map<QString, ColumnOnServer> ColumnsOnServer(Transaction& tx, QSqlDatabase& db,
                                                  const QString& table) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral(
            "SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, "
            "EXISTS (SELECT FROM pg_catalog.pg_constraint c WHERE c.conrelid = a.attrelid AND "
            "c.contype = 'c' AND c.conkey = ARRAY[a.attnum]) "
            "FROM pg_catalog.pg_attribute a WHERE a.attrelid = to_regclass(?) AND a.attnum > 0 "
            "AND NOT a.attisdropped"))) {
        tx.FailWith(query, table);
    }
    query.addBindValue(Qualified(table));
    if (!query.exec()) {
        tx.FailWith(query, table);
    }
    std::map<QString, ColumnOnServer> columns;
    while (query.next()) {
        columns[query.value(0).toString()] = {query.value(1).toString(), query.value(2).toBool(),
                                              query.value(3).toBool()};
    }
    return columns;
}

bool QueryIsTrue(Transaction& tx, QSqlDatabase& db, const QString& sql, const QString& context) {
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        tx.FailWith(query, context);
    }
    return query.next() && query.value(0).toBool();
}

// A table or column as a person reads it in a message: lucen.sittings.payload.
QString Shown(const QString& table, const QString& column = QString()) {
    return kSchema + u'.' + table + (column.isEmpty() ? QString() : u'.' + column);
}

[[noreturn]] void Refuse(Transaction& tx, const QString& message) {
    tx.Rollback();
    Fail(QStringLiteral("Cannot set up the server: %1").arg(message));
}

// Before the setup's own statements: what no statement can put right without losing or inventing
// data, and the columns they are about to add again.
QStringList CheckOwnedColumns(Transaction& tx, QSqlDatabase& db) {
    QStringList added;
    for (const ServerTable& table : OwnedTables()) {
        const std::map<QString, ColumnOnServer> found = ColumnsOnServer(tx, db, table.name);
        if (found.empty()) {
            continue;  // made as a whole
        }
        std::optional<bool> hasRows;
        for (const ServerColumn& column : table.columns) {
            const QString name = Shown(table.name, column.name);
            const auto it = found.find(column.name);
            if (it == found.end()) {
                const bool required = column.type.contains(QLatin1String("NOT NULL")) &&
                                      !column.type.contains(QLatin1String("DEFAULT"));
                if (required && !hasRows) {
                    hasRows = QueryIsTrue(
                        tx, db,
                        QStringLiteral("SELECT EXISTS (SELECT FROM %1)").arg(Qualified(table.name)),
                        table.name);
                }
                if (required && *hasRows) {
                    Refuse(tx, QStringLiteral("column %1 is missing and the table holds rows, "
                                              "which would have no value in it; restore the "
                                              "table from a backup")
                                   .arg(name));
                }
                added << QStringLiteral("added the missing column %1").arg(name);
                continue;
            }
            const QString wanted = DefinedType(column.type);
            if (it->second.type != wanted) {
                Refuse(tx, QStringLiteral("column %1 is %2, but this version needs %3; change it "
                                          "back or restore the table from a backup")
                               .arg(name, it->second.type, wanted));
            }
        }
    }
    return added;
}

// The named checks over a sitting's row that an existing table lost; the setup's statements make
// them again.
QStringList MissingSittingChecks(Transaction& tx, QSqlDatabase& db) {
    const QString table = Qualified(kSittingsTable).replace(u'\'', QStringLiteral("''"));
    if (!QueryIsTrue(tx, db, QStringLiteral("SELECT to_regclass('%1') IS NOT NULL").arg(table),
                     kSittingsTable)) {
        return {};
    }
    QStringList made;
    for (const auto& check : SittingChecks()) {
        const QString name = QLatin1String(check.first);
        if (!QueryIsTrue(tx, db,
                         QStringLiteral("SELECT EXISTS (SELECT FROM pg_catalog.pg_constraint WHERE "
                                        "conname = '%1' AND conrelid = '%2'::regclass)")
                             .arg(name, table),
                         kSittingsTable)) {
            made
                << QStringLiteral("made the check %1 of %2 again").arg(name, Shown(kSittingsTable));
        }
    }
    return made;
}

// After them: the key, NOT NULL and CHECK constraints a table lost are made again.
QStringList RepairOwnedConstraints(Transaction& tx, QSqlDatabase& db) {
    QStringList repaired;
    for (const ServerTable& table : OwnedTables()) {
        const QString qualified = Qualified(table.name);
        const QString key = Shown(table.name, table.columns.front().name);
        if (!QueryIsTrue(tx, db,
                         QStringLiteral("SELECT EXISTS (SELECT FROM pg_catalog.pg_constraint WHERE "
                                        "conrelid = '%1'::regclass AND contype = 'p')")
                             .arg(QString(qualified).replace(u'\'', QStringLiteral("''"))),
                         table.name)) {
            tx.Exec(QStringLiteral("ALTER TABLE %1 ADD PRIMARY KEY (%2)")
                        .arg(qualified, Q(table.columns.front().name)),
                    QStringLiteral("the key %1").arg(key));
            repaired << QStringLiteral("made the key of %1 again").arg(Shown(table.name));
        }
        const std::map<QString, ColumnOnServer> found = ColumnsOnServer(tx, db, table.name);
        for (const ServerColumn& column : table.columns) {
            const auto it = found.find(column.name);
            if (it == found.end()) {
                continue;
            }
            const QString name = Shown(table.name, column.name);
            if (column.type.contains(QLatin1String("NOT NULL")) && !it->second.notNull) {
                tx.Exec(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 SET NOT NULL")
                            .arg(qualified, Q(column.name)),
                        QStringLiteral("column %1 holds empty values").arg(name));
                repaired << QStringLiteral("made %1 NOT NULL again").arg(name);
            }
            const QString check = DefinedCheck(column.type);
            if (!check.isEmpty() && !it->second.checked) {
                tx.Exec(QStringLiteral("ALTER TABLE %1 ADD CHECK (%2)").arg(qualified, check),
                        QStringLiteral("column %1 holds values its check refuses").arg(name));
                repaired << QStringLiteral("made the check of %1 again").arg(name);
            }
        }
    }
    return repaired;
}

}  // namespace

QStringList Setup(QSqlDatabase& db) {
    Transaction tx(db, QStringLiteral("Cannot set up the server"));
    // IF NOT EXISTS on a second run is no news worth a line on the console.
    tx.Exec(QStringLiteral("SET LOCAL client_min_messages = warning"));
    QStringList repaired = CheckOwnedColumns(tx, db);
    repaired << MissingSittingChecks(tx, db);
    for (const QString& statement : SetupStatements()) {
        tx.Exec(statement);
    }
    repaired << RepairOwnedConstraints(tx, db);
    tx.Commit();
    return repaired;
}

PublishCounts Publish(const QString& databaseFile, QSqlDatabase& db) {
    // Everything is read before the server is touched: a bad file changes nothing there.
    std::vector<SourceRows> sources;
    QString file;
    {
        Database source(databaseFile);
        source.Open();
        file = source.FileName();
        QSqlDatabase sqlite = source.Connection();
        for (const ServerTable& table : ContentTables()) {
            sources.push_back(ReadSource(sqlite, file, table));
        }
    }

    {
        QSqlQuery check(db);
        if (!check.exec(QStringLiteral("SELECT to_regclass('%1') IS NOT NULL")
                            .arg(Qualified(ContentTables().front().name)
                                     .replace(u'\'', QStringLiteral("''")))) ||
            !check.next()) {
            Fail(QStringLiteral("Cannot publish to the server: %1")
                     .arg(SqlErrorText(check.lastError())));
        }
        if (!check.value(0).toBool()) {
            Fail(
                QStringLiteral("Cannot publish to the server: it has no content tables; run "
                               "'lucen-content server-setup' first"));
        }
    }

    Transaction tx(db, QStringLiteral("Cannot publish '%1' to the server").arg(file));
    QStringList names;
    for (const ServerTable& table : ContentTables()) {
        names << Qualified(table.name);
    }
    // EXCLUSIVE keeps a second publisher out and lets every reader go on reading.
    tx.Exec(QStringLiteral("SET LOCAL lock_timeout = '30s'"));
    tx.Exec(QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(names.join(QLatin1String(", "))));
    for (std::size_t i = 0; i < sources.size(); ++i) {
        tx.Exec(QStringLiteral("DELETE FROM %1").arg(names[static_cast<int>(i)]));
        InsertRows(tx, db, ContentTables()[i], sources[i]);
    }
    const QString version = QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlQuery stamp(db);
        if (!stamp.prepare(
                QStringLiteral("INSERT INTO %1 (id, version, published_utc) VALUES (1, "
                               "?, ?) ON CONFLICT (id) DO UPDATE SET version = "
                               "excluded.version, published_utc = excluded.published_utc")
                    .arg(Qualified(kPublicationTable)))) {
            tx.FailWith(stamp, kPublicationTable);
        }
        stamp.addBindValue(version);
        stamp.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        if (!stamp.exec()) {
            tx.FailWith(stamp, kPublicationTable);
        }
    }
    // Hashed by the server from the rows as it stores them, so a seat compares like with like.
    for (const QString& statement : PublishPartStatements()) {
        tx.Exec(statement, kContentPartTable);
    }
    tx.Commit();
    return {static_cast<int>(sources[0].rows.size()), static_cast<int>(sources[1].rows.size()),
            static_cast<int>(sources[2].rows.size()), version};
}

PublishCounts Fetch(QSqlDatabase& db, const QString& databaseFile) {
    const QString path = QFileInfo(databaseFile).absoluteFilePath();
    auto fail = [&path](const QString& reason) {
        Fail(QStringLiteral("Cannot copy the server's content to '%1': %2").arg(path, reason));
    };
    if (QFileInfo::exists(path)) {
        fail(QStringLiteral("the file exists"));
    }
    // libpq's results as they came, read without a value object per field: a seat's start
    // waits for this copy.
    std::vector<std::unique_ptr<PGresult, decltype(&PQclear)>> tables;
    QString version;
    std::optional<PublishedParts> parts;
    {
        Transaction tx(db, QStringLiteral("Cannot read the content from the server"));
        tx.Exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY"));
        version = ReadVersion(tx, db);
        PGconn* conn = PgConnection(db);
        if (conn == nullptr) {
            fail(QStringLiteral("the connection is not a PostgreSQL one"));
        }
        for (const ServerTable& table : ContentTables()) {
            QStringList names;
            for (const ServerColumn& column : table.columns) {
                names << Q(column.name);
            }
            const QByteArray sql =
                QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                    .arg(names.join(QLatin1String(", ")), Qualified(table.name), names.front())
                    .toUtf8();
            std::unique_ptr<PGresult, decltype(&PQclear)> result(Pq().exec(conn, sql.constData()),
                                                                 Pq().clear);
            if (result == nullptr || Pq().resultStatus(result.get()) != PGRES_TUPLES_OK) {
                const QString reason =
                    QString::fromUtf8(result != nullptr ? Pq().resultErrorMessage(result.get())
                                                        : Pq().errorMessage(conn))
                        .trimmed();
                result.reset();
                tx.Rollback();
                fail(QStringLiteral("table %1: %2").arg(table.name, reason));
            }
            tables.push_back(std::move(result));
        }
        // Kept with the copy, so the next publish fetches only what changed; none for a
        // publication made without them.
        // In a savepoint: a server set up by an older version has no such table, and the failed
        // read must not take the copy with it.
        QString ignored;
        tx.Exec(QStringLiteral("SAVEPOINT parts"));
        parts = ReadPublishedParts(conn, &ignored);
        tx.Exec(parts ? QStringLiteral("RELEASE SAVEPOINT parts")
                      : QStringLiteral("ROLLBACK TO SAVEPOINT parts"));
        if (parts && parts->version != version) {
            parts.reset();
        }
        tx.Commit();
    }

    // Written beside the target and renamed into place, so a half copy is never opened.
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    const QString name = QStringLiteral("lucen.fetch.%1").arg(QUuid::createUuid().toString());
    QString error;
    {
        QSqlDatabase local = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        local.setDatabaseName(part);
        if (!local.open()) {
            error = SqlErrorText(local.lastError());
        } else {
            try {
                // A half-written part is thrown away, never opened: no journal is needed while
                // writing it, and one sync before the rename keeps the finished copy.
                QSqlQuery pragmas(local);
                pragmas.exec(QStringLiteral("PRAGMA journal_mode = OFF"));
                pragmas.exec(QStringLiteral("PRAGMA synchronous = OFF"));
                schema::CreateTables(local);
                // Item alerts are a column newer than the base tables, as the authoring tool
                // writes them.
                QSqlQuery alerts(local);
                for (const QString& column : {schema::kAlert, schema::kShown}) {
                    if (!alerts.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT")
                                         .arg(Q(schema::kCatalogueTable), Q(column)))) {
                        throw StoreError(SqlErrorText(alerts.lastError()).toStdString());
                    }
                }
                // So are factors, rules and norms; an empty table reads as none.
                if (!alerts.exec(schema::FactorTableStatement()) ||
                    !alerts.exec(schema::RuleTableStatement()) ||
                    !alerts.exec(schema::NormTableStatement())) {
                    throw StoreError(SqlErrorText(alerts.lastError()).toStdString());
                }
                store::Transaction copy(local);
                if (!copy.Begun()) {
                    throw StoreError(SqlErrorText(copy.LastError()).toStdString());
                }
                sqlite3* sqlite = SqliteHandle(local);
                if (sqlite == nullptr) {
                    throw StoreError("the SQLite driver gives no handle");
                }
                for (std::size_t t = 0; t < tables.size() && error.isEmpty(); ++t) {
                    error = CopyRows(sqlite, ContentTables()[t], tables[t].get());
                }
                if (error.isEmpty()) {
                    error = CreateLocalPartIndexes(sqlite);
                }
                if (error.isEmpty()) {
                    QSqlQuery stamp(local);
                    if (!stamp.exec(QStringLiteral("CREATE TABLE %1 (version TEXT NOT NULL, "
                                                   "fingerprint BLOB, parts BLOB)")
                                        .arg(Q(kPublicationTable))) ||
                        !stamp.prepare(QStringLiteral("INSERT INTO %1 (version) VALUES (?)")
                                           .arg(Q(kPublicationTable)))) {
                        error = SqlErrorText(stamp.lastError());
                    } else {
                        stamp.addBindValue(version);
                        if (!stamp.exec()) {
                            error = SqlErrorText(stamp.lastError());
                        }
                    }
                }
                if (error.isEmpty() && parts) {
                    error = WriteCopiedParts(sqlite, *parts);
                }
                if (error.isEmpty() && !copy.Commit()) {
                    error = SqlErrorText(copy.LastError());
                }
                // Not committed: rolled back as `copy` goes, before the file is closed.
            } catch (const StoreError& e) {
                error = QString::fromUtf8(e.what());
            }
            local.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (error.isEmpty()) {
        QFile written(part);
        if (!written.open(QIODevice::ReadWrite) || platform::SyncFile(written.handle()) != 0) {
            error = QStringLiteral("cannot sync '%1'").arg(part);
        }
    }
    if (error.isEmpty() && !QFile::rename(part, path)) {
        error = QStringLiteral("cannot rename '%1' into place").arg(part);
    }
    if (!error.isEmpty()) {
        QFile::remove(part);
        fail(error);
    }
    return {Pq().ntuples(tables[0].get()), Pq().ntuples(tables[1].get()),
            Pq().ntuples(tables[2].get()), version};
}

QString PublishedVersion(QSqlDatabase& db) {
    Transaction tx(db, QStringLiteral("Cannot read the content's version from the server"));
    const QString version = ReadVersion(tx, db);
    tx.Commit();
    return version;
}

PublishCounts FetchThroughCache(QSqlDatabase& db, const QString& cacheFile,
                                const QString& databaseFile, std::function<void()>* keepLater) {
    const QString target = QFileInfo(databaseFile).absoluteFilePath();
    if (QFileInfo::exists(target)) {
        Fail(QStringLiteral("Cannot copy the server's content to '%1': the file exists")
                 .arg(target));
    }
    const QString version = PublishedVersion(db);
    // The seat writes answers into its copy; the kept copy stays as the server published it.
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    const std::optional<CacheStamp> stamp = ReadCacheStamp(cacheFile);
    if (stamp && !version.isEmpty() && stamp->version == version) {
        const auto copied = CopyWithChecksum(cacheFile, part);
        if (copied && copied->first == stamp->size && copied->second == stamp->checksum &&
            QFile::rename(part, target)) {
            PublishCounts counts = stamp->counts;
            counts.changedParts = 0;
            return counts;
        }
        QFile::remove(part);  // damaged or replaced since it was kept: copied again below
    }
    if (stamp && !version.isEmpty()) {
        if (const std::optional<PublishCounts> counts =
                UpdateCopiedParts(db, cacheFile, *stamp, target, keepLater)) {
            return *counts;
        }
    }
    // A name of this process's own, so that two seats refreshing at once never write one file.
    const QString fresh = QStringLiteral("%1.%2.new")
                              .arg(cacheFile, QUuid::createUuid().toString(QUuid::WithoutBraces));
    PublishCounts counts = Fetch(db, fresh);
    const auto copied = CopyWithChecksum(fresh, part);
    if (!copied || !QFile::rename(part, target)) {
        QFile::remove(part);
        QFile::remove(fresh);
        Fail(QStringLiteral("Cannot copy the content copy '%1' to '%2'").arg(fresh, target));
    }
    if (!ReplaceKeptCopy(fresh, cacheFile)) {
        QFile::remove(fresh);
        Fail(QStringLiteral("Cannot keep the content copy '%1'").arg(cacheFile));
    }
    if (!counts.version.isEmpty()) {
        WriteCacheStamp(cacheFile, {counts.version, copied->first, copied->second, counts});
    }
    counts.changedParts = -1;
    return counts;
}

QString CopiedVersion(const QString& databaseFile) {
    if (!QFileInfo(databaseFile).isFile()) {
        return {};
    }
    const QString name = QStringLiteral("lucen.copied.%1").arg(QUuid::createUuid().toString());
    QString version;
    {
        QSqlDatabase local = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        local.setDatabaseName(databaseFile);
        local.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (local.open()) {
            QSqlQuery query(local);
            if (query.exec(QStringLiteral("SELECT version FROM %1").arg(Q(kPublicationTable))) &&
                query.next()) {
                version = query.value(0).toString();
            }
            query.finish();
            local.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return version;
}

}  // namespace lucen::seat::server
