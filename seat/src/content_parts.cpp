#include "content_parts.h"

#include <lucen/store/error.h>
#include <lucen/store/schema.h>
#include <lucen/store/values.h>

#include "libpq.h"
#include "server_handle.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace lucen::seat::server {

using store::QuoteIdentifier;

namespace {

const QString kRowid = QStringLiteral("rowid");

QString Q(const QString& name) {
    return QuoteIdentifier(name);
}

// A column's name as SQLite and PostgreSQL both read it: rowid is SQLite's own on one side and
// a column of that name on the other.
QString ColumnSql(const ServerColumn& column) {
    return column.name == kRowid ? kRowid : Q(column.name);
}

enum class Kind { Integer, Real, Text };

Kind KindOf(const ServerColumn& column) {
    if (column.type.startsWith(QLatin1String("bigint")) ||
        column.type.startsWith(QLatin1String("integer"))) {
        return Kind::Integer;
    }
    if (column.type.startsWith(QLatin1String("double"))) {
        return Kind::Real;
    }
    return Kind::Text;
}

// One value as the hash reads it, on the server: a tag, then the bytes. A real is read as
// SQLite keeps it: NaN is stored there as Null, and -0 as 0.
QString EncodedOnServer(const ServerColumn& column) {
    const QString c = Q(column.name);
    switch (KindOf(column)) {
        case Kind::Integer:
            return QStringLiteral(
                       "CASE WHEN %1 IS NULL THEN '\\x00'::bytea ELSE '\\x01'::bytea || "
                       "int8send(%1::bigint) END")
                .arg(c);
        case Kind::Real:
            return QStringLiteral(
                       "CASE WHEN %1 IS NULL OR %1 = 'NaN'::float8 THEN '\\x00'::bytea ELSE "
                       "'\\x02'::bytea || float8send(%1 + 0.0::float8) END")
                .arg(c);
        case Kind::Text:
            break;
    }
    return QStringLiteral(
               "CASE WHEN %1 IS NULL THEN '\\x00'::bytea ELSE '\\x03'::bytea || "
               "int4send(octet_length(convert_to(%1, 'UTF8'))) || convert_to(%1, 'UTF8') END")
        .arg(c);
}

void AppendBigEndian(QByteArray& out, quint64 value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// The same encoding over a value of the SQLite copy. A value of a type the server column cannot
// hold gets a tag the server never writes, so its part never matches.
void EncodeLocal(QByteArray& out, sqlite3_stmt* statement, int column, Kind kind) {
    const int type = sqlite3_column_type(statement, column);
    if (type == SQLITE_NULL) {
        out.append('\0');
        return;
    }
    if (kind == Kind::Integer && type == SQLITE_INTEGER) {
        out.append('\1');
        AppendBigEndian(out, static_cast<quint64>(sqlite3_column_int64(statement, column)), 8);
        return;
    }
    if (kind == Kind::Real && (type == SQLITE_FLOAT || type == SQLITE_INTEGER)) {
        const double value = sqlite3_column_double(statement, column) + 0.0;
        quint64 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        out.append('\2');
        AppendBigEndian(out, bits, 8);
        return;
    }
    if (kind == Kind::Text && type == SQLITE_TEXT) {
        const int length = sqlite3_column_bytes(statement, column);
        out.append('\3');
        AppendBigEndian(out, static_cast<quint64>(length), 4);
        out.append(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)), length);
        return;
    }
    out.append('\xff');
}

QString InList(const std::set<qint64>& parts) {
    QStringList numbers;
    for (const qint64 part : parts) {
        numbers << QString::number(part);
    }
    return numbers.join(u',');
}

// The hashes of the given parts of one table of the SQLite copy (all parts when `only` is null).
// Returns an error text, empty on success.
QString LocalPartHashes(sqlite3* sqlite, const ServerTable& table, const std::set<qint64>* only,
                        PartHashes& into) {
    QStringList columns;
    for (const ServerColumn& column : table.columns) {
        columns << ColumnSql(column);
    }
    QString sql = QStringLiteral("SELECT %1, %2 FROM %3")
                      .arg(PartExpression(table), columns.join(QLatin1String(", ")), Q(table.name));
    if (only != nullptr) {
        sql += QStringLiteral(" WHERE %1 IN (%2)").arg(PartExpression(table), InList(*only));
    }
    sql += QStringLiteral(" ORDER BY %1").arg(ColumnSql(table.columns.front()));
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(sqlite, text.constData(), static_cast<int>(text.size()), &raw,
                           nullptr) != SQLITE_OK) {
        return QString::fromUtf8(sqlite3_errmsg(sqlite));
    }
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, &sqlite3_finalize);
    std::vector<Kind> kinds;
    for (const ServerColumn& column : table.columns) {
        kinds.push_back(KindOf(column));
    }
    std::map<qint64, QByteArray> rows;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        QByteArray& part = rows[sqlite3_column_int64(raw, 0)];
        for (std::size_t c = 0; c < kinds.size(); ++c) {
            EncodeLocal(part, raw, static_cast<int>(c) + 1, kinds[c]);
        }
    }
    if (step != SQLITE_DONE) {
        return QString::fromUtf8(sqlite3_errmsg(sqlite));
    }
    for (const auto& [part, bytes] : rows) {
        into[{table.name, part}] = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    }
    return {};
}

QString Exec(sqlite3* sqlite, const QString& sql) {
    char* message = nullptr;
    if (sqlite3_exec(sqlite, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const QString error = QString::fromUtf8(message != nullptr ? message : "failed");
        sqlite3_free(message);
        return error;
    }
    return {};
}

// The parts a copy holds, read from its own table; nullopt when it has none.
std::optional<PublishedParts> CopiedParts(sqlite3* sqlite) {
    PublishedParts parts;
    sqlite3_stmt* raw = nullptr;
    const QByteArray head =
        QStringLiteral("SELECT version, fingerprint FROM %1").arg(Q(kPublicationTable)).toUtf8();
    if (sqlite3_prepare_v2(sqlite, head.constData(), -1, &raw, nullptr) != SQLITE_OK) {
        return std::nullopt;
    }
    {
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> s(raw, &sqlite3_finalize);
        if (sqlite3_step(raw) != SQLITE_ROW || sqlite3_column_type(raw, 1) != SQLITE_BLOB) {
            return std::nullopt;
        }
        parts.version =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)),
                              sqlite3_column_bytes(raw, 0));
        parts.fingerprint = QByteArray(static_cast<const char*>(sqlite3_column_blob(raw, 1)),
                                       sqlite3_column_bytes(raw, 1));
    }
    const QByteArray list =
        QStringLiteral("SELECT tbl, part, hash FROM %1").arg(Q(kCopiedPartTable)).toUtf8();
    if (sqlite3_prepare_v2(sqlite, list.constData(), -1, &raw, nullptr) != SQLITE_OK) {
        return std::nullopt;
    }
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> s(raw, &sqlite3_finalize);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        parts.parts[{QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)),
                                       sqlite3_column_bytes(raw, 0)),
                     sqlite3_column_int64(raw, 1)}] =
            QByteArray(static_cast<const char*>(sqlite3_column_blob(raw, 2)),
                       sqlite3_column_bytes(raw, 2));
    }
    if (step != SQLITE_DONE) {
        return std::nullopt;
    }
    return parts;
}

// A result of libpq, cleared when it goes.
using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

Result Run(PGconn* conn, const QString& sql, QString* error) {
    Result result(Pq().exec(conn, sql.toUtf8().constData()), Pq().clear);
    const ExecStatusType status =
        result != nullptr ? Pq().resultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        *error = QString::fromUtf8(result != nullptr ? Pq().resultErrorMessage(result.get())
                                                     : Pq().errorMessage(conn))
                     .trimmed();
        result.reset();
    }
    return result;
}

// A read-only snapshot on the server, rolled back unless it ended.
class Snapshot {
public:
    explicit Snapshot(PGconn* conn) : m_conn(conn) {}
    ~Snapshot() {
        if (m_open) {
            QString ignored;
            Run(m_conn, QStringLiteral("ROLLBACK"), &ignored);
        }
    }
    bool Begin(QString* error) {
        m_open = Run(m_conn, QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"),
                     error) != nullptr;
        return m_open;
    }
    bool End(QString* error) {
        m_open = false;
        return Run(m_conn, QStringLiteral("COMMIT"), error) != nullptr;
    }

private:
    PGconn* m_conn;
    bool m_open = false;
};

// A 64-bit checksum of a file's bytes: four lanes of multiply and rotate over 32-byte stripes,
// fast enough to run on every start. It finds damage and changes, it protects against no one.
class Checksum {
public:
    void Add(const char* data, std::size_t size) {
        std::size_t i = 0;
        if (m_pending > 0) {
            while (m_pending < kStripe && i < size) {
                m_stripe[m_pending++] = data[i++];
            }
            if (m_pending < kStripe) {
                return;
            }
            Stripe(m_stripe.data());
            m_pending = 0;
        }
        for (; i + kStripe <= size; i += kStripe) {
            Stripe(data + i);
        }
        for (; i < size; ++i) {
            m_stripe[m_pending++] = data[i];
        }
        m_total += size;
    }
    quint64 Result() const {
        quint64 h = m_total * kPrime1;
        for (const quint64 lane : m_lanes) {
            h = Rotl(h ^ Round(0, lane), 27) * kPrime1 + kPrime2;
        }
        for (std::size_t i = 0; i < m_pending; ++i) {
            h = Rotl(h ^ (static_cast<unsigned char>(m_stripe[i]) * kPrime3), 11) * kPrime1;
        }
        h ^= h >> 33;
        h *= kPrime2;
        h ^= h >> 29;
        h *= kPrime3;
        return h ^ (h >> 32);
    }

private:
    static constexpr std::size_t kStripe = 32;
    static constexpr quint64 kPrime1 = 0x9E3779B185EBCA87ULL;
    static constexpr quint64 kPrime2 = 0xC2B2AE3D27D4EB4FULL;
    static constexpr quint64 kPrime3 = 0x165667B19E3779F9ULL;
    static quint64 Rotl(quint64 v, int r) { return (v << r) | (v >> (64 - r)); }
    static quint64 Round(quint64 lane, quint64 word) {
        return Rotl(lane + word * kPrime2, 31) * kPrime1;
    }
    void Stripe(const char* p) {
        for (std::size_t l = 0; l < 4; ++l) {
            quint64 word = 0;
            std::memcpy(&word, p + 8 * l, 8);
            m_lanes[l] = Round(m_lanes[l], word);
        }
    }
    std::array<quint64, 4> m_lanes{kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
    std::array<char, kStripe> m_stripe{};
    std::size_t m_pending = 0;
    quint64 m_total = 0;
};

}  // namespace

const ServerTable& ContentPartTable() {
    static const ServerTable table = {kContentPartTable,
                                      {{QStringLiteral("key"), QStringLiteral("text")},
                                       {QStringLiteral("tbl"), QStringLiteral("text NOT NULL")},
                                       {QStringLiteral("part"), QStringLiteral("bigint NOT NULL")},
                                       {QStringLiteral("hash"), QStringLiteral("bytea NOT NULL")}}};
    return table;
}

QString PartExpression(const ServerTable& table) {
    namespace schema = store::schema;
    if (table.name == schema::kCatalogueTable) {
        // An entry is its own part, an item its scale's.
        return QStringLiteral("CASE WHEN %1 = 1 THEN %2 ELSE coalesce(%3, 0) END")
            .arg(Q(schema::kIsCatalogue), Q(schema::kId), Q(schema::kParent));
    }
    if (table.name == schema::kNotesTable) {
        return QStringLiteral("0");
    }
    return QStringLiteral("coalesce(%1, 0)").arg(Q(schema::kScaleId));
}

QStringList PartIndexStatements() {
    QStringList statements;
    for (const ServerTable& table : ContentTables()) {
        if (table.name == store::schema::kNotesTable) {
            continue;
        }
        statements << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 ((%3))")
                          .arg(Q(table.name + QStringLiteral("_part")), Qualified(table.name),
                               PartExpression(table));
    }
    return statements;
}

QStringList PublishPartStatements() {
    const QString parts = Qualified(kContentPartTable);
    QStringList statements{QStringLiteral("DELETE FROM %1").arg(parts)};
    for (const ServerTable& table : ContentTables()) {
        QStringList encoded;
        for (const ServerColumn& column : table.columns) {
            encoded << EncodedOnServer(column);
        }
        const QString name = QString(table.name).replace(u'\'', QStringLiteral("''"));
        statements << QStringLiteral(
                          "INSERT INTO %1 (key, tbl, part, hash) SELECT '%2/' || p, '%2', p, "
                          "sha256(string_agg(r, ''::bytea ORDER BY k)) FROM (SELECT %3 AS p, %4 "
                          "AS k, %5 AS r FROM %6) AS rows GROUP BY p")
                          .arg(parts, name, PartExpression(table), Q(table.columns.front().name),
                               encoded.join(QLatin1String(" || ")), Qualified(table.name));
    }
    statements << QStringLiteral(
                      "UPDATE %1 SET fingerprint = (SELECT sha256(coalesce(string_agg("
                      "convert_to(tbl, 'UTF8') || '\\x00'::bytea || int8send(part) || hash, "
                      "''::bytea ORDER BY convert_to(tbl, 'UTF8'), part), ''::bytea)) FROM %2), "
                      "fingerprint_version = version WHERE id = 1")
                      .arg(Qualified(kPublicationTable), parts);
    return statements;
}

QByteArray FingerprintOf(const PartHashes& parts) {
    struct Entry {
        QByteArray table;
        qint64 part;
        const QByteArray* hash;
    };
    std::vector<Entry> entries;
    entries.reserve(parts.size());
    for (const auto& [key, hash] : parts) {
        entries.push_back({key.first.toUtf8(), key.second, &hash});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.table != b.table ? a.table < b.table : a.part < b.part;
    });
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray entry;
    for (const Entry& e : entries) {
        entry = e.table;
        entry.append('\0');
        AppendBigEndian(entry, static_cast<quint64>(e.part), 8);
        entry.append(*e.hash);
        hash.addData(entry);
    }
    return hash.result();
}

std::optional<PublishedParts> ReadPublishedParts(PGconn* conn, QString* error) {
    const Result head =
        Run(conn,
            QStringLiteral("SELECT version, encode(fingerprint, 'hex') FROM %1 WHERE id = 1 AND "
                           "fingerprint IS NOT NULL AND fingerprint_version = version")
                .arg(Qualified(kPublicationTable)),
            error);
    if (head == nullptr || Pq().ntuples(head.get()) != 1) {
        return std::nullopt;
    }
    PublishedParts published;
    published.version = QString::fromUtf8(Pq().getvalue(head.get(), 0, 0));
    published.fingerprint = QByteArray::fromHex(Pq().getvalue(head.get(), 0, 1));
    const QByteArray sql =
        QStringLiteral("SELECT tbl, part, hash FROM %1").arg(Qualified(kContentPartTable)).toUtf8();
    // Binary: the hashes as their bytes, the parts as eight.
    Result list(Pq().execParams(conn, sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 1),
                Pq().clear);
    if (list == nullptr || Pq().resultStatus(list.get()) != PGRES_TUPLES_OK) {
        *error = QString::fromUtf8(list != nullptr ? Pq().resultErrorMessage(list.get())
                                                   : Pq().errorMessage(conn))
                     .trimmed();
        return std::nullopt;
    }
    const int rows = Pq().ntuples(list.get());
    for (int r = 0; r < rows; ++r) {
        if (Pq().getlength(list.get(), r, 1) != 8) {
            *error = QStringLiteral("the server sent a part that is no bigint");
            return std::nullopt;
        }
        quint64 part = 0;
        const auto* bytes = reinterpret_cast<const unsigned char*>(Pq().getvalue(list.get(), r, 1));
        for (int i = 0; i < 8; ++i) {
            part = (part << 8) | bytes[i];
        }
        published.parts[{
            QString::fromUtf8(Pq().getvalue(list.get(), r, 0), Pq().getlength(list.get(), r, 0)),
            static_cast<qint64>(part)}] =
            QByteArray(Pq().getvalue(list.get(), r, 2), Pq().getlength(list.get(), r, 2));
    }
    if (FingerprintOf(published.parts) != published.fingerprint) {
        *error = QStringLiteral("the server's part hashes do not add up to its fingerprint");
        return std::nullopt;
    }
    return published;
}

QString WriteCopiedParts(sqlite3* sqlite, const PublishedParts& parts) {
    QString error = Exec(sqlite, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (tbl TEXT NOT NULL, "
                                                "part INTEGER NOT NULL, hash BLOB NOT NULL, "
                                                "PRIMARY KEY (tbl, part))")
                                     .arg(Q(kCopiedPartTable)));
    if (!error.isEmpty()) {
        return error;
    }
    const QByteArray insert =
        QStringLiteral("INSERT OR REPLACE INTO %1 (tbl, part, hash) VALUES (?, ?, ?)")
            .arg(Q(kCopiedPartTable))
            .toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(sqlite, insert.constData(), -1, &raw, nullptr) != SQLITE_OK) {
        return QString::fromUtf8(sqlite3_errmsg(sqlite));
    }
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, &sqlite3_finalize);
    for (const auto& [key, hash] : parts.parts) {
        const QByteArray table = key.first.toUtf8();
        sqlite3_bind_text(raw, 1, table.constData(), static_cast<int>(table.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_int64(raw, 2, key.second);
        sqlite3_bind_blob(raw, 3, hash.constData(), static_cast<int>(hash.size()),
                          SQLITE_TRANSIENT);
        if (sqlite3_step(raw) != SQLITE_DONE) {
            return QString::fromUtf8(sqlite3_errmsg(sqlite));
        }
        sqlite3_reset(raw);
    }
    const QByteArray stamp =
        QStringLiteral("UPDATE %1 SET fingerprint = ?").arg(Q(kPublicationTable)).toUtf8();
    if (sqlite3_prepare_v2(sqlite, stamp.constData(), -1, &raw, nullptr) != SQLITE_OK) {
        return QString::fromUtf8(sqlite3_errmsg(sqlite));
    }
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> update(raw, &sqlite3_finalize);
    sqlite3_bind_blob(raw, 1, parts.fingerprint.constData(),
                      static_cast<int>(parts.fingerprint.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(raw) != SQLITE_DONE) {
        return QString::fromUtf8(sqlite3_errmsg(sqlite));
    }
    return {};
}

namespace {

const char kStampHeader[] = "lucen content copy 1";

QString StampFile(const QString& cacheFile) {
    return cacheFile + QStringLiteral(".stamp");
}

}  // namespace

std::optional<CacheStamp> ReadCacheStamp(const QString& cacheFile) {
    QFile file(StampFile(cacheFile));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QList<QByteArray> lines = file.read(4096).split('\n');
    if (lines.size() < 4 || lines[0] != kStampHeader) {
        return std::nullopt;
    }
    CacheStamp stamp;
    stamp.version = QString::fromUtf8(lines[1]);
    const QList<QByteArray> numbers = lines[2].split(' ');
    const QList<QByteArray> counts = lines[3].split(' ');
    if (numbers.size() != 2 || counts.size() != 3 || stamp.version.isEmpty()) {
        return std::nullopt;
    }
    bool ok[5] = {};
    stamp.size = numbers[0].toLongLong(&ok[0]);
    stamp.checksum = numbers[1].toULongLong(&ok[1], 16);
    stamp.counts.catalogueRows = counts[0].toInt(&ok[2]);
    stamp.counts.resultRows = counts[1].toInt(&ok[3]);
    stamp.counts.noteRows = counts[2].toInt(&ok[4]);
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; })) {
        return std::nullopt;
    }
    stamp.counts.version = stamp.version;
    return stamp;
}

void WriteCacheStamp(const QString& cacheFile, const CacheStamp& stamp) {
    QSaveFile file(StampFile(cacheFile));
    if (!file.open(QIODevice::WriteOnly)) {
        return;
    }
    const QByteArray text = QByteArray(kStampHeader) + '\n' + stamp.version.toUtf8() + '\n' +
                            QByteArray::number(stamp.size) + ' ' +
                            QByteArray::number(stamp.checksum, 16) + '\n' +
                            QByteArray::number(stamp.counts.catalogueRows) + ' ' +
                            QByteArray::number(stamp.counts.resultRows) + ' ' +
                            QByteArray::number(stamp.counts.noteRows) + '\n';
    if (file.write(text) != text.size() || !file.commit()) {
        QFile::remove(StampFile(cacheFile));
    }
}

std::optional<std::pair<qint64, quint64>> CopyWithChecksum(const QString& from, const QString& to) {
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) ||
        !out.open(QIODevice::WriteOnly | QIODevice::Truncate,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return std::nullopt;
    }
    Checksum checksum;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        checksum.Add(buffer.constData(), static_cast<std::size_t>(n));
        if (out.write(buffer.constData(), n) != n) {
            return std::nullopt;
        }
        total += n;
    }
    if (!out.flush()) {
        return std::nullopt;
    }
    return std::make_pair(total, checksum.Result());
}

std::optional<PublishCounts> UpdateCopiedParts(QSqlDatabase& db, const QString& cacheFile,
                                               const CacheStamp& stamp, const QString& target) {
    PGconn* conn = PgConnection(db);
    if (conn == nullptr) {
        return std::nullopt;
    }
    // A new file of this process's own: the kept copy stays as it is until this one is whole.
    const QString fresh = QStringLiteral("%1.%2.new")
                              .arg(cacheFile, QUuid::createUuid().toString(QUuid::WithoutBraces));
    struct Remove {
        QString path;
        ~Remove() {
            if (!path.isEmpty()) {
                QFile::remove(path);
            }
        }
    } removeFresh{fresh};
    const auto copied = CopyWithChecksum(cacheFile, fresh);
    if (!copied || copied->first != stamp.size || copied->second != stamp.checksum) {
        return std::nullopt;  // damaged or changed since it was kept: copied whole instead
    }

    sqlite3* sqlite = nullptr;
    const QByteArray name = QFile::encodeName(fresh);
    if (sqlite3_open_v2(name.constData(), &sqlite, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(sqlite);
        return std::nullopt;
    }
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> owned(sqlite, &sqlite3_close);
    const std::optional<PublishedParts> kept = CopiedParts(sqlite);
    if (!kept || kept->version != stamp.version) {
        return std::nullopt;
    }

    QString error;
    Snapshot snapshot(conn);
    if (!snapshot.Begin(&error)) {
        return std::nullopt;
    }
    const std::optional<PublishedParts> published = ReadPublishedParts(conn, &error);
    if (!published) {
        return std::nullopt;
    }
    // Every part whose hash differs, or that is on one side only, by table.
    std::map<QString, std::set<qint64>> changed;
    for (const auto& [key, hash] : published->parts) {
        const auto it = kept->parts.find(key);
        if (it == kept->parts.end() || it->second != hash) {
            changed[key.first].insert(key.second);
        }
    }
    for (const auto& [key, hash] : kept->parts) {
        if (published->parts.count(key) == 0) {
            changed[key.first].insert(key.second);
        }
    }
    std::vector<std::pair<const ServerTable*, Result>> rows;
    for (const ServerTable& table : ContentTables()) {
        const auto it = changed.find(table.name);
        if (it == changed.end()) {
            continue;
        }
        QStringList columns;
        for (const ServerColumn& column : table.columns) {
            columns << Q(column.name);
        }
        Result result =
            Run(conn,
                QStringLiteral("SELECT %1 FROM %2 WHERE %3 IN (%4) ORDER BY %5")
                    .arg(columns.join(QLatin1String(", ")), Qualified(table.name),
                         PartExpression(table), InList(it->second), Q(table.columns.front().name)),
                &error);
        if (result == nullptr) {
            return std::nullopt;
        }
        rows.emplace_back(&table, std::move(result));
    }
    if (!snapshot.End(&error)) {
        return std::nullopt;
    }

    // The copy is thrown away if anything fails: no journal, one transaction.
    if (!Exec(sqlite, QStringLiteral("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN"))
             .isEmpty()) {
        return std::nullopt;
    }
    PublishCounts counts = stamp.counts;
    int fetched = 0;
    for (auto& [table, result] : rows) {
        const std::set<qint64>& parts = changed[table->name];
        fetched += static_cast<int>(parts.size());
        if (!Exec(sqlite, QStringLiteral("DELETE FROM %1 WHERE %2 IN (%3)")
                              .arg(Q(table->name), PartExpression(*table), InList(parts)))
                 .isEmpty()) {
            return std::nullopt;
        }
        const int delta = Pq().ntuples(result.get()) - sqlite3_changes(sqlite);
        if (!CopyRows(sqlite, *table, result.get()).isEmpty()) {
            return std::nullopt;
        }
        namespace schema = store::schema;
        if (table->name == schema::kCatalogueTable) {
            counts.catalogueRows += delta;
        } else if (table->name == schema::kResultTable) {
            counts.resultRows += delta;
        } else if (table->name == schema::kNotesTable) {
            counts.noteRows += delta;
        }
        // What was written is what the server published, part by part.
        PartHashes written;
        if (!LocalPartHashes(sqlite, *table, &parts, written).isEmpty()) {
            return std::nullopt;
        }
        for (const qint64 part : parts) {
            const auto want = published->parts.find({table->name, part});
            const auto have = written.find({table->name, part});
            const bool same = want == published->parts.end()
                                  ? have == written.end()
                                  : have != written.end() && have->second == want->second;
            if (!same) {
                qWarning("%s", qUtf8Printable(QStringLiteral("The content's part %1 of table %2 "
                                                             "does not match the server's; the "
                                                             "content is copied whole")
                                                  .arg(part)
                                                  .arg(table->name)));
                return std::nullopt;
            }
        }
        if (!Exec(sqlite, QStringLiteral("DELETE FROM %1 WHERE tbl = '%2' AND part IN (%3)")
                              .arg(Q(kCopiedPartTable),
                                   QString(table->name).replace(u'\'', QStringLiteral("''")),
                                   InList(parts)))
                 .isEmpty()) {
            return std::nullopt;
        }
    }
    PublishedParts changedParts;
    changedParts.fingerprint = published->fingerprint;
    for (const auto& [tableName, parts] : changed) {
        for (const qint64 part : parts) {
            const auto it = published->parts.find({tableName, part});
            if (it != published->parts.end()) {
                changedParts.parts.insert(*it);
            }
        }
    }
    if (!WriteCopiedParts(sqlite, changedParts).isEmpty()) {
        return std::nullopt;
    }
    {
        const QByteArray sql =
            QStringLiteral("UPDATE %1 SET version = ?").arg(Q(kPublicationTable)).toUtf8();
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(sqlite, sql.constData(), -1, &raw, nullptr) != SQLITE_OK) {
            return std::nullopt;
        }
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> s(raw, &sqlite3_finalize);
        const QByteArray version = published->version.toUtf8();
        sqlite3_bind_text(raw, 1, version.constData(), static_cast<int>(version.size()),
                          SQLITE_TRANSIENT);
        if (sqlite3_step(raw) != SQLITE_DONE) {
            return std::nullopt;
        }
    }
    // The whole list the copy now holds adds up to the published fingerprint; the parts not
    // fetched are the kept copy's, whose bytes the stamp vouched for.
    const std::optional<PublishedParts> result = CopiedParts(sqlite);
    if (!result || FingerprintOf(result->parts) != published->fingerprint) {
        qWarning(
            "The content copied in parts does not add up to the server's fingerprint; the "
            "content is copied whole");
        return std::nullopt;
    }
    if (!Exec(sqlite, QStringLiteral("COMMIT")).isEmpty()) {
        return std::nullopt;
    }
    owned.reset();

    const QString part = target + QStringLiteral(".part");
    const auto written = CopyWithChecksum(fresh, part);
    if (!written || !QFile::rename(part, target)) {
        QFile::remove(part);
        return std::nullopt;
    }
    if (::rename(name.constData(), QFile::encodeName(cacheFile).constData()) == 0) {
        removeFresh.path.clear();
        CacheStamp next;
        next.version = published->version;
        next.size = written->first;
        next.checksum = written->second;
        next.counts = counts;
        WriteCacheStamp(cacheFile, next);
    }
    counts.version = published->version;
    counts.changedParts = fetched;
    return counts;
}

}  // namespace lucen::seat::server
