#include "content_parts.h"

#include <lucen/cipher/sha512.h>
#include <lucen/store/error.h>
#include <lucen/store/platform.h>
#include <lucen/store/schema.h>
#include <lucen/store/values.h>

#include "libpq.h"
#include "server_handle.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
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

template <typename Numbers>
QString InList(const Numbers& numbers) {
    QString list;
    for (const qint64 n : numbers) {
        if (!list.isEmpty()) {
            list += u',';
        }
        list += QString::number(n);
    }
    return list;
}

// The hashes of the parts of table `index` of the SQLite copy that hold the rows whose keys are
// `keys`, appended to `into`. Returns an error text, empty on success.
QString LocalPartHashes(sqlite3* sqlite, int index, const std::vector<qint64>& keys,
                        PartList& into) {
    if (keys.empty()) {
        return {};
    }
    const ServerTable& table = ContentTables()[static_cast<std::size_t>(index)];
    QStringList columns;
    for (const ServerColumn& column : table.columns) {
        columns << ColumnSql(column);
    }
    const QString key = ColumnSql(table.columns.front());
    const QByteArray text = QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 IN (%5) ORDER BY %4")
                                .arg(PartExpression(table), columns.join(QLatin1String(", ")),
                                     Q(table.name), key, InList(keys))
                                .toUtf8();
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
        PartEntry entry;
        entry.table = index;
        entry.part = part;
        const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        std::memcpy(entry.hash.data(), hash.constData(), entry.hash.size());
        into.push_back(entry);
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

// A list of parts as one blob, as the server publishes it and a copy keeps it: per part the
// table's place in ContentTables() (four bytes, big endian), the part (eight) and its hash.
constexpr int kEntryBytes = 4 + 8 + 32;

QByteArray PackParts(const PartList& parts) {
    QByteArray packed;
    packed.reserve(static_cast<qsizetype>(parts.size()) * kEntryBytes);
    for (const PartEntry& e : parts) {
        AppendBigEndian(packed, static_cast<quint64>(e.table), 4);
        AppendBigEndian(packed, static_cast<quint64>(e.part), 8);
        packed.append(reinterpret_cast<const char*>(e.hash.data()),
                      static_cast<qsizetype>(e.hash.size()));
    }
    return packed;
}

std::optional<PartList> UnpackParts(const void* data, int size) {
    if (size % kEntryBytes != 0) {
        return std::nullopt;
    }
    PartList parts(static_cast<std::size_t>(size / kEntryBytes));
    const auto* p = static_cast<const unsigned char*>(data);
    for (PartEntry& e : parts) {
        const quint32 table =
            (quint32{p[0]} << 24) | (quint32{p[1]} << 16) | (quint32{p[2]} << 8) | quint32{p[3]};
        quint64 part = 0;
        for (int i = 4; i < 12; ++i) {
            part = (part << 8) | p[i];
        }
        if (table >= ContentTables().size()) {
            return std::nullopt;
        }
        e.table = static_cast<int>(table);
        e.part = static_cast<qint64>(part);
        std::memcpy(e.hash.data(), p + 12, e.hash.size());
        p += kEntryBytes;
    }
    // In order and each part once, as the server lists them.
    if (std::adjacent_find(parts.begin(), parts.end(), [](const PartEntry& a, const PartEntry& b) {
            return !(a < b);
        }) != parts.end()) {
        return std::nullopt;
    }
    return parts;
}

// The parts a copy holds, read from beside its version; nullopt when it has none.
std::optional<PublishedParts> CopiedParts(sqlite3* sqlite) {
    sqlite3_stmt* raw = nullptr;
    const QByteArray sql = QStringLiteral("SELECT version, fingerprint, parts FROM %1")
                               .arg(Q(kPublicationTable))
                               .toUtf8();
    if (sqlite3_prepare_v2(sqlite, sql.constData(), -1, &raw, nullptr) != SQLITE_OK) {
        return std::nullopt;
    }
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> s(raw, &sqlite3_finalize);
    if (sqlite3_step(raw) != SQLITE_ROW || sqlite3_column_type(raw, 1) != SQLITE_BLOB ||
        sqlite3_column_type(raw, 2) != SQLITE_BLOB) {
        return std::nullopt;
    }
    PublishedParts copied;
    copied.version = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)),
                                       sqlite3_column_bytes(raw, 0));
    copied.fingerprint = QByteArray(static_cast<const char*>(sqlite3_column_blob(raw, 1)),
                                    sqlite3_column_bytes(raw, 1));
    std::optional<PartList> parts =
        UnpackParts(sqlite3_column_blob(raw, 2), sqlite3_column_bytes(raw, 2));
    if (!parts) {
        return std::nullopt;
    }
    copied.parts = std::move(*parts);
    return copied;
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

QString CreateLocalPartIndexes(sqlite3* sqlite) {
    for (const ServerTable& table : ContentTables()) {
        if (table.name == store::schema::kNotesTable) {
            continue;
        }
        const QString error =
            Exec(sqlite, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                             .arg(Q(table.name + QStringLiteral("_part")), Q(table.name),
                                  PartExpression(table)));
        if (!error.isEmpty()) {
            return error;
        }
    }
    return {};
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
    // The tables by their place in ContentTables(), as a seat orders them.
    QString place = QStringLiteral("CASE tbl");
    for (std::size_t i = 0; i < ContentTables().size(); ++i) {
        place += QStringLiteral(" WHEN '%1' THEN %2")
                     .arg(QString(ContentTables()[i].name).replace(u'\'', QStringLiteral("''")))
                     .arg(i);
    }
    place += QStringLiteral(" END");
    statements << QStringLiteral(
                      "UPDATE %1 SET parts = (SELECT coalesce(string_agg(int4send(%3) || "
                      "int8send(part) || hash, ''::bytea ORDER BY %3, part), ''::bytea) FROM %2), "
                      "fingerprint_version = version WHERE id = 1")
                      .arg(Qualified(kPublicationTable), parts, place)
               << QStringLiteral("UPDATE %1 SET fingerprint = sha512(parts) WHERE id = 1")
                      .arg(Qualified(kPublicationTable));
    return statements;
}

QByteArray FingerprintOf(const PartList& parts) {
    // SHA-512 over the packed list, which a seat hashes on every refresh.
    const QByteArray packed = PackParts(parts);
    cipher::Sha512 sha;
    sha.BeginDigest();
    sha.AddBytes(packed.constData(), static_cast<std::uint32_t>(packed.size()));
    QByteArray digest(64, Qt::Uninitialized);
    sha.EndDigest(digest.data());
    return digest;
}

std::optional<PublishedParts> ReadPublishedParts(PGconn* conn, QString* error) {
    // A server set up by an older version has no such columns: asked first, so that no error
    // reaches its log (nor aborts the caller's transaction).
    const Result columns =
        Run(conn,
            QStringLiteral("SELECT count(*) FROM pg_catalog.pg_attribute WHERE attrelid = "
                           "to_regclass('%1') AND attname IN ('fingerprint', "
                           "'fingerprint_version', 'parts') AND NOT attisdropped")
                .arg(QString(Qualified(kPublicationTable)).replace(u'\'', QStringLiteral("''"))),
            error);
    if (columns == nullptr || QByteArray(Pq().getvalue(columns.get(), 0, 0)) != "3") {
        return std::nullopt;
    }
    // One row in binary: the list as the bytes it was packed into at the publish.
    const QByteArray sql = QStringLiteral(
                               "SELECT version, fingerprint, parts FROM %1 WHERE id = 1 "
                               "AND parts IS NOT NULL AND fingerprint_version = version")
                               .arg(Qualified(kPublicationTable))
                               .toUtf8();
    Result head(Pq().execParams(conn, sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 1),
                Pq().clear);
    if (head == nullptr || Pq().resultStatus(head.get()) != PGRES_TUPLES_OK) {
        *error = QString::fromUtf8(head != nullptr ? Pq().resultErrorMessage(head.get())
                                                   : Pq().errorMessage(conn))
                     .trimmed();
        return std::nullopt;
    }
    if (Pq().ntuples(head.get()) != 1) {
        return std::nullopt;
    }
    PublishedParts published;
    published.version =
        QString::fromUtf8(Pq().getvalue(head.get(), 0, 0), Pq().getlength(head.get(), 0, 0));
    published.fingerprint =
        QByteArray(Pq().getvalue(head.get(), 0, 1), Pq().getlength(head.get(), 0, 1));
    std::optional<PartList> parts =
        UnpackParts(Pq().getvalue(head.get(), 0, 2), Pq().getlength(head.get(), 0, 2));
    if (!parts) {
        *error = QStringLiteral("the server's list of parts cannot be read");
        return std::nullopt;
    }
    published.parts = std::move(*parts);
    return published;
}

QString WriteCopiedParts(sqlite3* sqlite, const PublishedParts& parts) {
    const QByteArray sql = QStringLiteral("UPDATE %1 SET version = ?, fingerprint = ?, parts = ?")
                               .arg(Q(kPublicationTable))
                               .toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(sqlite, sql.constData(), -1, &raw, nullptr) != SQLITE_OK) {
        return QString::fromUtf8(sqlite3_errmsg(sqlite));
    }
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> update(raw, &sqlite3_finalize);
    const QByteArray version = parts.version.toUtf8();
    const QByteArray packed = PackParts(parts.parts);
    sqlite3_bind_text(raw, 1, version.constData(), static_cast<int>(version.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_blob(raw, 2, parts.fingerprint.constData(),
                      static_cast<int>(parts.fingerprint.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(raw, 3, packed.constData(), static_cast<int>(packed.size()),
                      SQLITE_TRANSIENT);
    if (sqlite3_step(raw) != SQLITE_DONE || sqlite3_changes(sqlite) != 1) {
        return QStringLiteral("the copy has no publication row: %1")
            .arg(QString::fromUtf8(sqlite3_errmsg(sqlite)));
    }
    return {};
}

namespace {

const char kStampHeader[] = "lucen content copy 1";

QString StampFile(const QString& cacheFile) {
    return cacheFile + QStringLiteral(".stamp");
}

// Reads `in` to its end, summing its bytes and writing them to `out` when one is given, so a
// copy and a plain check report the same size and checksum.
std::optional<std::pair<qint64, quint64>> SumStream(QFile& in, QFile* out) {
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
        if (out != nullptr && out->write(buffer.constData(), n) != n) {
            return std::nullopt;
        }
        total += n;
    }
    if (out != nullptr && !out->flush()) {
        return std::nullopt;
    }
    return std::make_pair(total, checksum.Result());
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
    // Not synced: a stamp or copy lost in a crash only fails its checksum, and the next start
    // copies the content whole. A sync here would wait for the whole copy to reach the disk.
    const QString file = StampFile(cacheFile);
    const QString part =
        QStringLiteral("%1.%2").arg(file, QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QByteArray text = QByteArray(kStampHeader) + '\n' + stamp.version.toUtf8() + '\n' +
                            QByteArray::number(stamp.size) + ' ' +
                            QByteArray::number(stamp.checksum, 16) + '\n' +
                            QByteArray::number(stamp.counts.catalogueRows) + ' ' +
                            QByteArray::number(stamp.counts.resultRows) + ' ' +
                            QByteArray::number(stamp.counts.noteRows) + '\n';
    {
        QFile out(part);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            out.write(text) != text.size() || !out.flush()) {
            out.close();
            QFile::remove(part);
            QFile::remove(file);
            return;
        }
    }
    if (platform::RenameOver(part.toStdU16String(), file.toStdU16String()) != 0) {
        QFile::remove(part);
        QFile::remove(file);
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
    return SumStream(in, &out);
}

bool ReplaceKeptCopy(const QString& fresh, const QString& cacheFile) {
    // The old copy is moved aside before the new one takes its name and removed after: renaming
    // over it would have the file system write the whole new copy out first.
    const QString aside = QStringLiteral("%1.%2.old")
                              .arg(cacheFile, QUuid::createUuid().toString(QUuid::WithoutBraces));
    const bool moved =
        platform::RenameOver(cacheFile.toStdU16String(), aside.toStdU16String()) == 0;
    const bool renamed =
        platform::RenameOver(fresh.toStdU16String(), cacheFile.toStdU16String()) == 0;
    if (moved) {
        QFile::remove(aside);
    }
    return renamed;
}

namespace {

// What the server sent for a refresh in parts: enough to bring any verified copy of the kept
// copy to the publication, the seat's working file first and the kept copy after.
struct FetchedParts {
    CacheStamp stamp;
    PublishedParts kept;
    PublishedParts published;
    std::vector<std::vector<qint64>> changed;     // by table, sorted
    std::vector<std::shared_ptr<PGresult>> rows;  // by table; null where nothing changed
};

// Brings `file`, a copy of the kept copy, to the publication: the changed parts' rows deleted
// and written again, each read back and hashed, the whole list checked against the published
// fingerprint. nullopt when anything fails; the file is then to be thrown away.
std::optional<PublishCounts> ApplyParts(const QString& file, const FetchedParts& f) {
    sqlite3* sqlite = nullptr;
    const QByteArray name = QFile::encodeName(file);
    if (sqlite3_open_v2(name.constData(), &sqlite, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(sqlite);
        return std::nullopt;
    }
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> owned(sqlite, &sqlite3_close);
    // A failure throws the file away: no journal, one transaction.
    if (!Exec(sqlite, QStringLiteral("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN"))
             .isEmpty()) {
        return std::nullopt;
    }
    PublishCounts counts = f.stamp.counts;
    int fetched = 0;
    PartList fetchedParts;
    for (std::size_t t = 0; t < f.changed.size(); ++t) {
        if (f.changed[t].empty()) {
            continue;
        }
        const ServerTable& table = ContentTables()[t];
        PGresult* result = f.rows[t].get();
        fetched += static_cast<int>(f.changed[t].size());
        if (!Exec(sqlite, QStringLiteral("DELETE FROM %1 WHERE %2 IN (%3)")
                              .arg(Q(table.name), PartExpression(table), InList(f.changed[t])))
                 .isEmpty()) {
            return std::nullopt;
        }
        const int delta = Pq().ntuples(result) - sqlite3_changes(sqlite);
        if (!CopyRows(sqlite, table, result).isEmpty()) {
            return std::nullopt;
        }
        namespace schema = store::schema;
        if (table.name == schema::kCatalogueTable) {
            counts.catalogueRows += delta;
        } else if (table.name == schema::kResultTable) {
            counts.resultRows += delta;
        } else if (table.name == schema::kNotesTable) {
            counts.noteRows += delta;
        }
        // What was written, read back by its keys and hashed as the server hashed it.
        std::vector<qint64> keys;
        keys.reserve(static_cast<std::size_t>(Pq().ntuples(result)));
        for (int r = 0; r < Pq().ntuples(result); ++r) {
            keys.push_back(QByteArray(Pq().getvalue(result, r, 0)).toLongLong());
        }
        if (!LocalPartHashes(sqlite, static_cast<int>(t), keys, fetchedParts).isEmpty()) {
            return std::nullopt;
        }
    }
    // The new list: the kept entries of the parts that did not change, the written ones of
    // those that did. The whole of it must add up to the published fingerprint.
    PartList list;
    list.reserve(f.published.parts.size());
    for (const PartEntry& e : f.kept.parts) {
        const std::vector<qint64>& c = f.changed[static_cast<std::size_t>(e.table)];
        if (!std::binary_search(c.begin(), c.end(), e.part)) {
            list.push_back(e);
        }
    }
    list.insert(list.end(), fetchedParts.begin(), fetchedParts.end());
    std::sort(list.begin(), list.end());
    const PublishedParts now{f.published.version, FingerprintOf(list), list};
    if (now.fingerprint != f.published.fingerprint) {
        qWarning(
            "The content copied in parts does not add up to the server's fingerprint; the "
            "content is copied whole");
        return std::nullopt;
    }
    if (!WriteCopiedParts(sqlite, now).isEmpty() ||
        !Exec(sqlite, QStringLiteral("COMMIT")).isEmpty()) {
        return std::nullopt;
    }
    counts.version = f.published.version;
    counts.changedParts = fetched;
    return counts;
}

// The kept copy brought to the publication the same way, in a file of this process's own
// renamed into place once whole; on any failure the old one stays (and its stamp, which then no
// longer names the publication, so the next start refreshes again).
void RefreshKeptCopy(const QString& cacheFile, const FetchedParts& f) {
    const QString fresh = QStringLiteral("%1.%2.new")
                              .arg(cacheFile, QUuid::createUuid().toString(QUuid::WithoutBraces));
    const auto copied = CopyWithChecksum(cacheFile, fresh);
    std::optional<PublishCounts> counts;
    if (copied && copied->first == f.stamp.size && copied->second == f.stamp.checksum) {
        counts = ApplyParts(fresh, f);
    }
    std::optional<std::pair<qint64, quint64>> sum;
    if (counts) {
        sum = ChecksumOf(fresh);
    }
    if (!sum || !ReplaceKeptCopy(fresh, cacheFile)) {
        QFile::remove(fresh);
        return;
    }
    CacheStamp next;
    next.version = f.published.version;
    next.size = sum->first;
    next.checksum = sum->second;
    next.counts = *counts;
    WriteCacheStamp(cacheFile, next);
}

}  // namespace

std::optional<std::pair<qint64, quint64>> ChecksumOf(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return SumStream(in, nullptr);
}

std::optional<PublishCounts> UpdateCopiedParts(QSqlDatabase& db, const QString& cacheFile,
                                               const CacheStamp& stamp, const QString& target,
                                               std::function<void()>* keepLater) {
    PGconn* conn = PgConnection(db);
    if (conn == nullptr) {
        return std::nullopt;
    }
    // The seat's working file first, beside the target and renamed into place once whole.
    const QString part = target + QStringLiteral(".part");
    struct Remove {
        QString path;
        ~Remove() {
            if (!path.isEmpty()) {
                QFile::remove(path);
            }
        }
    } removePart{part};
    const auto copied = CopyWithChecksum(cacheFile, part);
    if (!copied || copied->first != stamp.size || copied->second != stamp.checksum) {
        return std::nullopt;  // damaged or changed since it was kept: copied whole instead
    }
    auto fetched = std::make_shared<FetchedParts>();
    fetched->stamp = stamp;
    {
        sqlite3* sqlite = nullptr;
        const QByteArray name = QFile::encodeName(part);
        if (sqlite3_open_v2(name.constData(), &sqlite, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK) {
            sqlite3_close(sqlite);
            return std::nullopt;
        }
        std::unique_ptr<sqlite3, decltype(&sqlite3_close)> owned(sqlite, &sqlite3_close);
        std::optional<PublishedParts> kept = CopiedParts(sqlite);
        if (!kept || kept->version != stamp.version) {
            return std::nullopt;
        }
        fetched->kept = std::move(*kept);
    }

    QString error;
    Snapshot snapshot(conn);
    if (!snapshot.Begin(&error)) {
        return std::nullopt;
    }
    std::optional<PublishedParts> published = ReadPublishedParts(conn, &error);
    if (!published) {
        return std::nullopt;
    }
    fetched->published = std::move(*published);
    const PartList& keptParts = fetched->kept.parts;
    const PartList& publishedParts = fetched->published.parts;
    // Every part whose hash differs, or that is on one side only, by table.
    std::vector<std::vector<qint64>>& changed = fetched->changed;
    changed.resize(ContentTables().size());
    {
        auto k = keptParts.begin();
        auto p = publishedParts.begin();
        while (k != keptParts.end() || p != publishedParts.end()) {
            if (p == publishedParts.end() || (k != keptParts.end() && *k < *p)) {
                changed[static_cast<std::size_t>(k->table)].push_back(k->part);
                ++k;
            } else if (k == keptParts.end() || *p < *k) {
                changed[static_cast<std::size_t>(p->table)].push_back(p->part);
                ++p;
            } else {
                if (k->hash != p->hash) {
                    changed[static_cast<std::size_t>(p->table)].push_back(p->part);
                }
                ++k;
                ++p;
            }
        }
    }
    for (std::size_t t = 0; t < changed.size(); ++t) {
        fetched->rows.emplace_back();
        if (changed[t].empty()) {
            continue;
        }
        const ServerTable& table = ContentTables()[t];
        QStringList columns;
        for (const ServerColumn& column : table.columns) {
            columns << Q(column.name);
        }
        Result result =
            Run(conn,
                QStringLiteral("SELECT %1 FROM %2 WHERE %3 IN (%4) ORDER BY %5")
                    .arg(columns.join(QLatin1String(", ")), Qualified(table.name),
                         PartExpression(table), InList(changed[t]), Q(table.columns.front().name)),
                &error);
        if (result == nullptr) {
            return std::nullopt;
        }
        fetched->rows.back() = std::shared_ptr<PGresult>(result.release(), Pq().clear);
    }
    if (!snapshot.End(&error)) {
        return std::nullopt;
    }

    const std::optional<PublishCounts> counts = ApplyParts(part, *fetched);
    if (!counts || !QFile::rename(part, target)) {
        return std::nullopt;
    }
    removePart.path.clear();
    std::function<void()> keep = [cacheFile, fetched] { RefreshKeptCopy(cacheFile, *fetched); };
    if (keepLater != nullptr) {
        *keepLater = std::move(keep);
    } else {
        keep();
    }
    return counts;
}

}  // namespace lucen::seat::server
