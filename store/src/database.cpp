#include <lucen/store/database.h>

#include <lucen/store/platform.h>
#include <lucen/store/schema.h>
#include <sqlite3.h>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "dataset_impl.h"

namespace lucen::store {

namespace {

// Qt keeps connections in one registry for the whole process, so two Database objects must not
// share a name. The first one gets "lucen.store.1", the second "lucen.store.2".
std::atomic<int> g_connectionCount{0};

// Does not return, so Open can go straight on after each check without an else branch.
[[noreturn]] void FailOpen(const QString& path, const QString& reason) {
    throw StoreError(
        QStringLiteral("Cannot open database '%1': %2").arg(path, reason).toStdString());
}

// Set here rather than left to how the SQLite library was built. A rollback journal keeps the
// database one self-contained file (no -wal beside it that a copy could miss), and FULL syncs
// the journal and the file at every commit, so a stored answer survives a crash or power loss.
QString SetDurability(QSqlDatabase& db) {
    // Returns an empty string on success and the reason otherwise; Open closes the connection when
    // there is a reason.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA journal_mode = DELETE")) || !q.next()) {
        return SqlErrorText(q.lastError());
    }
    const QString mode = q.value(0).toString();
    if (mode.compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0) {
        return QStringLiteral("its journal mode stays '%1'").arg(mode);
    }
    q.finish();
    if (!q.exec(QStringLiteral("PRAGMA synchronous = FULL"))) {
        return SqlErrorText(q.lastError());
    }
    return {};
}

sqlite3* SqliteOf(const QSqlDatabase& db) {
    const QVariant handle = db.driver() != nullptr ? db.driver()->handle() : QVariant();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
               ? *static_cast<sqlite3* const*>(handle.constData())
               : nullptr;
}

std::optional<platform::FileIdentity> IdentityOf(const QString& path) {
    platform::FileIdentity identity;
    if (platform::IdentifyFile(std::filesystem::path(path.toStdU16String()), identity) != 0) {
        return std::nullopt;
    }
    return identity;
}

// Opens the connection `name` on path, read-write and never creating it, and reads its schema:
// opening is lazy in SQLite, and reading the schema is what shows a file is a database.
// Returns why it failed, or nothing.
QString OpenConnection(const QString& name, const QString& path, int busyTimeoutMs) {
    if (!QSqlDatabase::contains(name)) {
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    }
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isValid()) {
        return QStringLiteral("the SQLite driver is not available");
    }
    // mode=rw: SQLite must never create the file, whatever the caller's check raced with.
    db.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) +
                       QStringLiteral("?mode=rw"));
    db.setConnectOptions(
        QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!db.open()) {
        return SqlErrorText(db.lastError());
    }
    QString error;
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !q.next()) {
            error = SqlErrorText(q.lastError());
        }
    }
    if (error.isEmpty()) {
        error = SetDurability(db);
    }
    if (!error.isEmpty()) {
        db.close();
    }
    return error;
}

// Every row straight through SQLite's own interface, forward only: each value is converted once,
// from SQLite's bytes into the table's arena, with no QVariant or UTF-16 copy in between.
template <typename Fail>
void ReadRows(const QSqlDatabase& db, const QString& select, TableRows& rows, Fail&& fail) {
    sqlite3* sqlite = SqliteOf(db);
    if (sqlite == nullptr) {
        fail(QStringLiteral("the SQLite driver gives no connection handle"));
    }
    rows.sqlite = sqlite;
    sqlite3_stmt* statement = nullptr;
    const QByteArray sql = select.toUtf8();
    if (sqlite3_prepare_v2(sqlite, sql.constData(), static_cast<int>(sql.size()), &statement,
                           nullptr) != SQLITE_OK) {
        fail(QString::fromUtf8(sqlite3_errmsg(sqlite)));
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalize(statement,
                                                                         sqlite3_finalize);
    const std::size_t n = rows.columns.size();
    // Items of one scale carry the same enciphered options one row after another; a text equal
    // to the one above it shares its bytes.
    const Row* above = nullptr;
    auto keep = [&](const void* data, quint32 size, std::size_t column) -> const char* {
        if (above != nullptr && above->Kinds()[column] == CellKind::Text) {
            const char* sized = above->Cells()[column].sized;
            quint32 aboveSize = 0;
            std::memcpy(&aboveSize, sized, sizeof aboveSize);
            if (aboveSize == size && std::memcmp(sized + sizeof size, data, size) == 0) {
                return sized;
            }
        }
        char* sized = static_cast<char*>(rows.arena.Allocate(sizeof size + size, 1));
        std::memcpy(sized, &size, sizeof size);
        std::memcpy(sized + sizeof size, data, size);
        return sized;
    };
    // The index of each filter key column, noted as the rows come: the rows of one key mostly
    // follow each other (a scale's items), so each run of them is noted once, as its key, first
    // row and length. The lists are made after the last row, each at its final size.
    struct Run {
        qint64 key;
        std::size_t first;
        std::size_t count;
    };
    struct KeyRun {
        std::size_t column;
        KeyIndex* index;
        std::vector<Run> runs;
    };
    std::vector<KeyRun> keyRuns;
    // Long texts stay in the file, except in the columns rows are found by and in numeric
    // columns (a text there is a damaged row, compared and indexed, not shown).
    std::vector<char> inFile(n);
    for (std::size_t i = 0; i < n; ++i) {
        inFile[i] = !IsNumericAffinity(rows.columns[i].affinity);
    }
    for (const QString& key : {schema::kParent, schema::kScaleId}) {
        if (const int c = FindColumn(rows.columns, key); c >= 0) {
            keyRuns.push_back({static_cast<std::size_t>(c), &rows.asRead[c], {}});
            inFile[static_cast<std::size_t>(c)] = 0;
        }
    }
    // Row ids are mostly dense, so their span sizes the list of rows up front: growing it would
    // copy it into new pages again and again. A reservation takes only address space until it
    // is written, so a sparse span costs nothing resident; it is capped all the same. (Two
    // subqueries: SQLite reads a lone min or max from the end of the tree, both together by a
    // scan.)
    {
        const QByteArray span =
            QStringLiteral("SELECT (SELECT max(%1) FROM %2) - (SELECT min(%1) FROM %2) + 1")
                .arg(rows.rowidName, QuoteIdentifier(rows.table))
                .toUtf8();
        sqlite3_stmt* count = nullptr;
        if (sqlite3_prepare_v2(sqlite, span.constData(), static_cast<int>(span.size()), &count,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW && sqlite3_column_type(count, 0) == SQLITE_INTEGER) {
            rows.rows.reserve(static_cast<std::size_t>(
                std::clamp<sqlite3_int64>(sqlite3_column_int64(count, 0), 0, 1 << 22)));
        }
        sqlite3_finalize(count);
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        // The row, its cells and their kinds in one piece of the arena.
        char* piece = static_cast<char*>(
            rows.arena.Allocate(sizeof(Row) + n * (sizeof(Cell) + sizeof(CellKind)), alignof(Row)));
        Row& row = *new (piece) Row;
        row.rowid = sqlite3_column_int64(statement, 0);
        row.table = &rows;
        Cell* const cells = row.Cells();
        CellKind* const kinds = row.Kinds();
        for (std::size_t i = 0; i < n; ++i) {
            const int at = static_cast<int>(i) + 1;
            Cell& cell = *new (&cells[i]) Cell;
            CellKind& kind = *new (&kinds[i]) CellKind(CellKind::Null);
            // One call on the statement per value (each takes the connection's mutex); the
            // value's own accessors take none. The value is only read here, on the thread that
            // steps the statement, while the row is current.
            sqlite3_value* value = sqlite3_column_value(statement, at);
            switch (sqlite3_value_type(value)) {
                case SQLITE_INTEGER:
                    kind = CellKind::Integer;
                    cell.integer = sqlite3_value_int64(value);
                    break;
                case SQLITE_FLOAT:
                    kind = CellKind::Real;
                    cell.real = sqlite3_value_double(value);
                    break;
                case SQLITE_TEXT: {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
                    const auto size = static_cast<quint32>(sqlite3_value_bytes(value));
                    if (inFile[i] && size >= kTextInFileBytes) {
                        kind = CellKind::InFile;
                        cell.hash = TextHash(text, size);
                    } else {
                        kind = CellKind::Text;
                        cell.sized = keep(text, size, i);
                    }
                    break;
                }
                case SQLITE_BLOB: {
                    const void* blob = sqlite3_value_blob(value);
                    const auto size = static_cast<quint32>(sqlite3_value_bytes(value));
                    kind = CellKind::Blob;
                    char* sized = static_cast<char*>(rows.arena.Allocate(sizeof size + size, 1));
                    std::memcpy(sized, &size, sizeof size);
                    if (size > 0) {
                        std::memcpy(sized + sizeof size, blob, size);
                    }
                    cell.sized = sized;
                    break;
                }
                default:
                    break;
            }
        }
        rows.rows.push_back(&row);
        above = &row;
        for (KeyRun& k : keyRuns) {
            if (const std::optional<qint64> whole = row.Whole(k.column)) {
                if (!k.runs.empty() && k.runs.back().key == *whole &&
                    k.runs.back().first + k.runs.back().count == rows.rows.size() - 1) {
                    ++k.runs.back().count;
                } else {
                    k.runs.push_back({*whole, rows.rows.size() - 1, 1});
                }
            } else if (!row.IsNull(k.column)) {
                k.index->others.push_back(&row);
            }
        }
    }
    if (step != SQLITE_DONE) {
        fail(QString::fromUtf8(sqlite3_errmsg(sqlite)));
    }
    for (KeyRun& k : keyRuns) {
        // By key, runs of one key in row order: a key's list is its runs one after the other.
        std::stable_sort(k.runs.begin(), k.runs.end(),
                         [](const Run& a, const Run& b) { return a.key < b.key; });
        qsizetype keys = 0;
        for (std::size_t i = 0; i < k.runs.size(); ++i) {
            keys += i == 0 || k.runs[i].key != k.runs[i - 1].key ? 1 : 0;
        }
        k.index->byWhole.reserve(keys);
        for (std::size_t i = 0; i < k.runs.size();) {
            std::size_t end = i;
            std::size_t size = 0;
            for (; end < k.runs.size() && k.runs[end].key == k.runs[i].key; ++end) {
                size += k.runs[end].count;
            }
            std::vector<Row*>& list = k.index->byWhole[k.runs[i].key];
            list.reserve(size);
            for (; i < end; ++i) {
                const auto from = rows.rows.begin() + static_cast<std::ptrdiff_t>(k.runs[i].first);
                list.insert(list.end(), from, from + static_cast<std::ptrdiff_t>(k.runs[i].count));
            }
        }
    }
}

}  // namespace

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// A large table's rows cost one page fault per huge page instead of one per 4 KiB; null when no
// such mapping can be had (then malloc serves).
char* MapHugePage() {
    return static_cast<char*>(platform::MapHugePage(kHugePage));
}

}  // namespace

Arena::~Arena() {
    for (const Chunk& chunk : m_chunks) {
        if (chunk.mapped) {
            platform::UnmapHugePage(chunk.bytes, chunk.size);
        } else {
            std::free(chunk.bytes);
        }
    }
}

void* Arena::Allocate(std::size_t size, std::size_t align) {
    std::size_t at = (m_used + align - 1) / align * align;
    if (m_chunks.empty() || at + size > m_capacity) {
        // 64 KiB for a small table, doubling up to a huge page for a large one.
        const std::size_t next =
            m_chunks.empty() ? std::size_t{64} << 10 : std::min(m_capacity * 2, kHugePage);
        m_capacity = std::max(next, size);
        // Not zeroed: every byte handed out is written by its user.
        char* chunk = m_capacity == kHugePage ? MapHugePage() : nullptr;
        const bool mapped = chunk != nullptr;
        if (!mapped) {
            chunk = static_cast<char*>(std::malloc(m_capacity));
        }
        if (chunk == nullptr) {
            throw std::bad_alloc();
        }
        m_chunks.push_back({chunk, m_capacity, mapped});
        at = 0;
    }
    m_used = at + size;
    return m_chunks.back().bytes + at;
}

namespace {

// Reads back the length and bytes that ReadRows stored. It may be used for Text and Blob cells
// alone, and the pointer returned leads into the arena without a copy.
std::pair<const char*, qsizetype> Bytes(const Cell& cell) {
    quint32 size = 0;
    std::memcpy(&size, cell.sized, sizeof size);
    return {cell.sized + sizeof size, static_cast<qsizetype>(size)};
}

}  // namespace

namespace {

__extension__ typedef unsigned __int128 Wide;

// The high and low halves of the 128-bit product, folded.
inline quint64 Fold(quint64 a, quint64 b) {
    const Wide product = static_cast<Wide>(a) * b;
    return static_cast<quint64>(product) ^ static_cast<quint64>(product >> 64);
}

inline quint64 Load(const char* p) {
    quint64 v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

// Sixteen bytes per multiplication, on every text the rows hold in the file: fast, and spread
// enough that a changed text gives another hash in all but a negligible share of cases (it
// guards against another program's writes, not against an attacker, who could write the file
// anyway).
quint64 TextHash(const char* bytes, std::size_t size) {
    constexpr quint64 k0 = 0xa0761d6478bd642full;
    constexpr quint64 k1 = 0xe7037ed1a0b428dbull;
    constexpr quint64 k2 = 0x8ebc6af09c88c6e3ull;
    quint64 h = k0 ^ size;
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        h = Fold(Load(bytes + i) ^ k1, Load(bytes + i + 8) ^ h);
    }
    char tail[16] = {};
    std::memcpy(tail, bytes + i, size - i);
    h = Fold(Load(tail) ^ k1, Load(tail + 8) ^ h);
    return Fold(h ^ k2, size ^ k1);
}

QVariant Row::Value(std::size_t column) const {
    const Cell& cell = Cells()[column];
    switch (Kinds()[column]) {
        case CellKind::Integer:
            return QVariant(static_cast<qlonglong>(cell.integer));
        case CellKind::Real:
            return QVariant(cell.real);
        case CellKind::Text: {
            const auto [bytes, size] = Bytes(cell);
            return QVariant(QString::fromUtf8(bytes, size));
        }
        case CellKind::Blob: {
            const auto [bytes, size] = Bytes(cell);
            return QVariant(QByteArray(bytes, size));
        }
        case CellKind::Posted:
            return *cell.posted;
        case CellKind::InFile:
            return QVariant(table->FileText(*this, column));
        case CellKind::Null:
            break;
    }
    return QVariant();
}

std::optional<qint64> Row::OtherWhole(std::size_t column) const {
    if (Kinds()[column] == CellKind::Null) {
        return std::nullopt;
    }
    return WholeOf(Value(column));
}

void TableRows::Post(Row& row, std::size_t column, const QVariant& value) {
    asRead.erase(static_cast<int>(column));
    if (value.isNull()) {
        row.Kinds()[column] = CellKind::Null;
        row.Cells()[column].integer = 0;
        return;
    }
    row.Kinds()[column] = CellKind::Posted;
    row.Cells()[column].posted = &posted.emplace_back(value);
}

TableRows::~TableRows() {
    for (sqlite3_stmt* statement : textStatements) {
        sqlite3_finalize(statement);
    }
}

QString TableRows::FileText(const Row& row, std::size_t column) const {
    auto fail = [this](const QString& reason) {
        throw StoreError(QStringLiteral("Cannot read table '%1' from '%2': %3")
                             .arg(table, path, reason)
                             .toStdString());
    };
    if (textStatements.empty()) {
        textStatements.assign(columns.size(), nullptr);
    }
    sqlite3_stmt*& statement = textStatements[column];
    if (statement == nullptr) {
        const QByteArray sql =
            QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                .arg(QuoteIdentifier(columns[column].name), QuoteIdentifier(table), rowidName)
                .toUtf8();
        if (sqlite3_prepare_v3(sqlite, sql.constData(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
            fail(QString::fromUtf8(sqlite3_errmsg(sqlite)));
        }
    }
    // Reset on every way out, so the statement holds no read lock between reads.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> reset(statement, sqlite3_reset);
    sqlite3_bind_int64(statement, 1, row.rowid);
    const int step = sqlite3_step(statement);
    if (step == SQLITE_ROW && sqlite3_column_type(statement, 0) == SQLITE_TEXT) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, 0));
        if (TextHash(text, size) == row.Cells()[column].hash) {
            return QString::fromUtf8(text, static_cast<qsizetype>(size));
        }
    }
    if (step != SQLITE_ROW && step != SQLITE_DONE) {
        fail(QString::fromUtf8(sqlite3_errmsg(sqlite)));
    }
    // What another program did cannot be undone here: the value read at opening is gone.
    fail(QStringLiteral("another program changed the column '%1' of row %2 since it was read")
             .arg(columns[column].name)
             .arg(row.rowid));
    return {};
}

// Compares without regard to case, gives the first match and returns -1 when there is none, so
// callers must check before using it as an index.
int FindColumn(const std::vector<Column>& columns, const QString& name) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QString Database::Impl::Path() const {
    return QFileInfo(fileName).absoluteFilePath();
}

QString Database::Impl::WriteFailure(const QSqlError& error) const {
    const QString sqlText = SqlErrorText(error);
    const QFileInfo file(fileName);
    const QString folder = file.absolutePath();
    // SQLite writes through a rollback journal beside the file, so the folder must take a new
    // file, and nothing else may stand where the journal goes.
    const QFileInfo journal(file.absoluteFilePath() + QStringLiteral("-journal"));
    const int code = error.nativeErrorCode().toInt();
    if (code == SQLITE_READONLY_DBMOVED) {
        return QStringLiteral("it was deleted, moved or replaced since it was opened (%1)")
            .arg(sqlText);
    }
    const int primary = code & 0xff;
    if (primary == 5 || primary == 6) {  // SQLITE_BUSY, SQLITE_LOCKED
        return QStringLiteral(
                   "another connection or program holds the database's write lock, "
                   "and did not release it within %1 ms (%2)")
            .arg(busyTimeoutMs)
            .arg(sqlText);
    }
    if (file.exists() && !file.isWritable()) {
        return QStringLiteral("the file is read-only (%1)").arg(sqlText);
    }
    if (!QFileInfo(folder).isWritable()) {
        return QStringLiteral(
                   "the folder '%1' is read-only, so the journal '%2' cannot be "
                   "created there (%3)")
            .arg(folder, journal.fileName(), sqlText);
    }
    if (journal.exists() && !journal.isFile()) {
        return QStringLiteral("'%1' stands where the journal file must be created (%2)")
            .arg(journal.absoluteFilePath(), sqlText);
    }
    return sqlText;
}

// The false keeps Qt from opening the connection as a side effect of looking it up. The handle
// refers to the shared connection, so copies must be gone before it is removed.
QSqlDatabase Database::Impl::Db() const {
    return QSqlDatabase::database(connectionName, false);
}

QSqlDatabase Database::Impl::WriteDb() {
    if (!openedReadOnly) {
        return Db();
    }
    if (!writerName.isEmpty()) {
        return QSqlDatabase::database(writerName, false);
    }
    // Still not writable: the reading connection fails the write and says why.
    if (!QFileInfo(fileName).isWritable()) {
        return Db();
    }
    const QString name = connectionName + QStringLiteral(".writer");
    if (OpenConnection(name, Path(), busyTimeoutMs).isEmpty()) {
        QSqlDatabase writer = QSqlDatabase::database(name, false);
        sqlite3* sqlite = SqliteOf(writer);
        if (sqlite != nullptr && sqlite3_db_readonly(sqlite, "main") == 0) {
            writerName = name;
            return writer;
        }
        writer.close();
    }
    QSqlDatabase::removeDatabase(name);
    return Db();
}

void Database::Impl::CloseWriter() {
    if (writerName.isEmpty()) {
        return;
    }
    {
        QSqlDatabase writer = QSqlDatabase::database(writerName, false);
        writer.close();
    }
    QSqlDatabase::removeDatabase(writerName);
    writerName.clear();
}

QString Database::Impl::ReplacedReason() const {
    if (!open || !opened) {
        return {};
    }
    const std::optional<platform::FileIdentity> now = IdentityOf(Path());
    if (now && *now == *opened) {
        return {};
    }
    return now ? QStringLiteral("another file was put in its place since it was opened")
               : QStringLiteral("it was deleted or moved away since it was opened");
}

std::shared_ptr<TableRows> Database::Impl::Rows(const QString& table) {
    const QString key = table.toCaseFolded();
    if (auto existing = tables[key].lock()) {
        return existing;
    }
    const QSqlDatabase db = Db();
    auto fail = [this, &table](const QSqlError& error) {
        throw StoreError(QStringLiteral("Cannot read table '%1' from '%2': %3")
                             .arg(table, Path(), SqlErrorText(error))
                             .toStdString());
    };
    auto rows = std::make_shared<TableRows>();
    rows->path = Path();

    {
        const schema::StoredTable found = schema::FindTable(db, table);
        if (found.error.isValid()) {
            fail(found.error);
        }
        if (!found.name) {
            throw StoreError(
                QStringLiteral("Table '%1' not found in '%2'").arg(table, Path()).toStdString());
        }
        rows->table = *found.name;
    }
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(QStringLiteral("SELECT name, type FROM pragma_table_info(?)"))) {
            fail(q.lastError());
        }
        q.addBindValue(rows->table);
        if (!q.exec()) {
            fail(q.lastError());
        }
        while (q.next()) {
            rows->columns.push_back({q.value(0).toString(), AffinityOf(q.value(1).toString())});
        }
        if (q.lastError().isValid()) {
            fail(q.lastError());
        }
    }
    for (const char* alias : {"rowid", "_rowid_", "oid"}) {
        if (FindColumn(rows->columns, QLatin1String(alias)) < 0) {
            rows->rowidName = QLatin1String(alias);
            break;
        }
    }
    if (rows->rowidName.isEmpty()) {
        throw StoreError(QStringLiteral("Table '%1' in '%2' has no usable row id")
                             .arg(rows->table, Path())
                             .toStdString());
    }
    {
        QStringList names{rows->rowidName};
        for (const Column& c : rows->columns) {
            names << QuoteIdentifier(c.name);
        }
        ReadRows(db,
                 QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                     .arg(names.join(QLatin1String(", ")), QuoteIdentifier(rows->table),
                          rows->rowidName),
                 *rows, [&](const QString& reason) {
                     throw StoreError(QStringLiteral("Cannot read table '%1' from '%2': %3")
                                          .arg(table, Path(), reason)
                                          .toStdString());
                 });
    }
    tables[key] = rows;
    return rows;
}

// Touches neither the file nor Qt's connection registry; both wait for Open.
Database::Database(QString fileName) : m_impl(std::make_unique<Impl>()) {
    m_impl->fileName = std::move(fileName);
    m_impl->connectionName =
        QStringLiteral("lucen.store.%1").arg(g_connectionCount.fetch_add(1) + 1);
}

Database::~Database() {
    for (Dataset* dataset : std::vector<Dataset*>(m_impl->datasets)) {
        Dataset::Impl& d = *dataset->m_impl;
        Batch batch(d);
        if (d.state != Dataset::State::Inactive) {
            d.CloseQuietly();
            d.pendingActive = true;
            d.pendingCurrent = true;
        }
        d.database = nullptr;
        batch.Finish();
    }
    m_impl->datasets.clear();
    m_impl->CloseWriter();
    if (QSqlDatabase::contains(m_impl->connectionName)) {
        {
            QSqlDatabase db = m_impl->Db();
            db.close();
        }
        QSqlDatabase::removeDatabase(m_impl->connectionName);
    }
}

void Database::Open() {
    if (m_impl->open) {
        return;
    }
    const QFileInfo info(m_impl->fileName);
    const QString path = info.absoluteFilePath();
    if (!info.exists()) {
        FailOpen(path, QStringLiteral("the file does not exist"));
    }
    if (!info.isFile()) {
        FailOpen(path, QStringLiteral("it is not a file"));
    }
    if (const QString error = OpenConnection(m_impl->connectionName, path, m_impl->busyTimeoutMs);
        !error.isEmpty()) {
        FailOpen(path, error);
    }
    m_impl->opened = IdentityOf(path);
    sqlite3* sqlite = SqliteOf(m_impl->Db());
    m_impl->openedReadOnly = sqlite != nullptr && sqlite3_db_readonly(sqlite, "main") == 1;
    m_impl->open = true;
}

void Database::Close() {
    if (!m_impl->open) {
        return;
    }
    for (Dataset* dataset : std::vector<Dataset*>(m_impl->datasets)) {
        dataset->Close();
    }
    m_impl->tables.clear();
    m_impl->CloseWriter();
    QSqlDatabase db = m_impl->Db();
    db.close();
    m_impl->open = false;
    m_impl->opened.reset();
    m_impl->openedReadOnly = false;
}

bool Database::IsOpen() const {
    return m_impl->open;
}

const QString& Database::FileName() const {
    return m_impl->fileName;
}

bool Database::FileReplaced() const {
    return !m_impl->ReplacedReason().isEmpty();
}

void Database::SetBusyTimeout(int milliseconds) {
    m_impl->busyTimeoutMs = milliseconds;
}

// The caller gets a handle to the same connection and should drop it before this Database is
// destroyed, which removes the connection.
QSqlDatabase Database::Connection() const {
    return m_impl->Db();
}

}  // namespace lucen::store
