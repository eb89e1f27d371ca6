#pragma once

#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/error.h>
#include <lucen/store/platform.h>
#include <QHash>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <lucen/store/values.h>

struct sqlite3;
struct sqlite3_stmt;

namespace lucen::store {

struct Column {
    QString name;
    Affinity affinity = Affinity::Blob;
};

struct TableRows;

// One value of a row as last committed, eight bytes; its kind is kept beside it. A table is
// mostly ASCII texts (Base64), so values read from the file keep their UTF-8 bytes in the table's
// arena instead of a QVariant holding UTF-16; a value posted since is kept as the QVariant that
// was written. A long text (a question, a list of captions: what is shown one row at a time) is
// not kept at all: it is read from the file again when asked for, and the hash of its bytes as
// they were read makes sure that what is shown is still the text the dataset read.
enum class CellKind : quint8 { Null, Integer, Real, Text, Blob, Posted, InFile };
union Cell {
    qint64 integer = 0;
    double real;
    const char* sized;  // a text or blob: its size as a quint32, then its bytes
    const QVariant* posted;
    quint64 hash;  // InFile: TextHash of the text's bytes
};

// A text this long or longer is read from the file when asked for (CellKind::InFile); shorter
// ones, such as the catalogue's names that the tree reads all at once, stay in memory.
inline constexpr std::size_t kTextInFileBytes = 48;

quint64 TextHash(const char* bytes, std::size_t size);

// One row of a table as last committed, in the table's arena: this header, then one Cell per
// column, then one CellKind per column. rowid is as read when the table was read; rows stay in
// that order.
struct Row {
    qint64 rowid = 0;
    const TableRows* table = nullptr;

    Cell* Cells() { return reinterpret_cast<Cell*>(this + 1); }
    const Cell* Cells() const { return reinterpret_cast<const Cell*>(this + 1); }
    CellKind* Kinds();
    const CellKind* Kinds() const;

    // Throws StoreError when a text kept in the file cannot be read back as it was.
    QVariant Value(std::size_t column) const;
    // WholeOf(Value(column)), without making the QVariant of a whole number.
    std::optional<qint64> Whole(std::size_t column) const {
        if (Kinds()[column] == CellKind::Integer) {
            return Cells()[column].integer;
        }
        return OtherWhole(column);
    }
    bool IsNull(std::size_t column) const { return Kinds()[column] == CellKind::Null; }

private:
    std::optional<qint64> OtherWhole(std::size_t column) const;
};
static_assert(sizeof(Row) % alignof(Cell) == 0);

// Memory that lives as long as the table: no allocation per value. Chunks grow with the table.
class Arena {
public:
    Arena() = default;
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    void* Allocate(std::size_t size, std::size_t align);

private:
    struct Chunk {
        char* bytes;
        std::size_t size;
        bool mapped;  // a huge page of its own, else from malloc
    };
    std::vector<Chunk> m_chunks;
    std::size_t m_used = 0;
    std::size_t m_capacity = 0;
};

int FindColumn(const std::vector<Column>& columns, const QString& name);

// The held rows of a dataset by the whole-number value of one column, so that a filter or a
// Locate costs what it finds. Rows are borrowed from the dataset's held rows.
struct KeyIndex {
    QHash<qint64, std::vector<Row*>> byWhole;  // each list in rowid order
    std::vector<Row*> others;                  // not Null and not a whole number, rowid order
};

// The committed rows of one table, shared by every open dataset over it.
struct TableRows {
    TableRows() = default;
    ~TableRows();
    TableRows(const TableRows&) = delete;
    TableRows& operator=(const TableRows&) = delete;

    QString table;      // as the file spells it
    QString rowidName;  // rowid, _rowid_ or oid: whichever no column hides
    QString path;       // the file's, for messages
    std::vector<Column> columns;
    std::vector<Row*> rows;          // in rowid order
    std::vector<Dataset*> datasets;  // the open ones
    // Owners of what rows points to; a deleted row's memory stays until the table goes.
    Arena arena;
    std::deque<QVariant> posted;
    // Every row by the columns filters key on, made while the rows were read (when they are in
    // the cache, not at the first filter). A column's index goes once a value of it is posted,
    // and all go once a row is deleted: until then a dataset of all rows can share it.
    std::map<int, KeyIndex> asRead;

    void Post(Row& row, std::size_t column, const QVariant& value);
    // The text of an InFile cell, read from the file by the row's rowid.
    QString FileText(const Row& row, std::size_t column) const;

    // The connection the rows were read on (open as long as any dataset holds them), and one
    // statement per column for reading a text back, prepared when first needed.
    sqlite3* sqlite = nullptr;
    mutable std::vector<sqlite3_stmt*> textStatements;
};

inline CellKind* Row::Kinds() {
    return reinterpret_cast<CellKind*>(Cells() + table->columns.size());
}
inline const CellKind* Row::Kinds() const {
    return reinterpret_cast<const CellKind*>(Cells() + table->columns.size());
}

struct Database::Impl {
    QString fileName;
    QString connectionName;
    int busyTimeoutMs = 1000;
    bool open = false;
    // The file the connection opened, by device and inode; none when it could not be told.
    std::optional<platform::FileIdentity> opened;
    // SQLite opens a file it may not write for reading only, and keeps it so; once the file can
    // be written, a second connection (this name) writes, so no restart is needed.
    bool openedReadOnly = false;
    QString writerName;
    std::map<QString, std::weak_ptr<TableRows>> tables;  // by case-folded table name
    std::vector<Dataset*> datasets;                      // every dataset made over this database

    QString Path() const;
    QSqlDatabase Db() const;
    // The connection writes go through: Db(), or the writer once a file opened read-only can
    // be written.
    QSqlDatabase WriteDb();
    void CloseWriter();
    // Why nothing may be written: the file was replaced since it was opened. Empty otherwise.
    QString ReplacedReason() const;
    // Why a write failed, naming the lock, the folder or the file that stands in its way.
    QString WriteFailure(const QSqlError& error) const;
    // The rows of a table: those already read for another open dataset, or read now.
    // Throws StoreError (without a dataset name).
    std::shared_ptr<TableRows> Rows(const QString& table);
};

// "Parent=n" or "lbid=n [and 类别=m]".
struct FilterTerm {
    QString column;
    qint64 value = 0;
    int index = -1;  // resolved against the dataset's columns
};

struct Dataset::Impl {
    Dataset* self = nullptr;
    QString name;
    Database* database = nullptr;  // null once the database is gone
    QString table;
    RowSelection selection = RowSelection::All;

    std::shared_ptr<TableRows> shared;  // while open
    std::vector<Column> columns;        // kept after close, so Field::Name stays valid
    // Borrowed from shared, which owns the rows while the dataset is open.
    std::vector<Row*> held;           // the rows of this dataset, in rowid order
    std::vector<Row*> matched;        // what the filter lets through, while it is on
    bool filterOn = false;            // filtered and a filter is set
    std::map<int, KeyIndex> indexes;  // by column, built when first needed
    int cursor = 0;
    bool eof = true;
    State state = State::Inactive;

    std::vector<QVariant> buffer;
    std::vector<bool> changed;

    QString filterText;
    std::vector<FilterTerm> filter;  // empty: no filter
    bool filtered = false;

    std::vector<FieldLink*> links;

    // Signals are collected while an operation runs and sent when the outermost one ends,
    // so that views reacting to them never see a half-done operation.
    int depth = 0;
    bool pendingActive = false;
    bool pendingCurrent = false;
    bool pendingData = false;
    bool pendingRows = false;         // rows came or went, or the filter changed
    std::vector<int> pendingColumns;  // otherwise: the columns whose values changed
    std::vector<QPointer<Dataset>> peersToFlush;

    [[noreturn]] void Fail(const QString& message) const;
    void RequireActive() const;
    int ColumnIndex(const QString& column) const;  // throws "Field '%s' not found"
    // After the filter, in rowid order.
    const std::vector<Row*>& Visible() const { return filterOn ? matched : held; }
    Row* Current() const;
    QVariant Value(int column) const;
    void SetValue(int column, const QVariant& value);
    QString FileName() const;

    void PostPending();
    void WriteRow(const Row& row, const std::vector<int>& columnsToWrite,
                  const std::vector<QVariant>& values);
    void CancelEdit();
    void Release();
    void CloseQuietly();
    void ResolveFilter(std::vector<FilterTerm>& terms) const;
    void ApplyFilter();
    KeyIndex& IndexOf(int column);
    bool Holds(const Row* row) const;
    // Moves the row to the list of its new value in every index over column; old is the value
    // it had.
    void Reindex(Row* row, int column, const QVariant& old);
    void Unindex(Row* row);
    void MarkRows();
    void MarkValues(const std::vector<int>& changedColumns);
    void MoveFirst();
    void Flush();
    void FlushPeers();
    void MarkPeers(const Row* row, const std::vector<int>& changedColumns);
};

// Counts nesting of public operations; the outermost sends the collected signals.
class Batch {
public:
    explicit Batch(Dataset::Impl& impl) : m_impl(&impl), m_guard(impl.self) { ++impl.depth; }
    ~Batch() {
        if (m_guard) {
            --m_impl->depth;
        }
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    // Call as the operation's last step.
    void Finish() {
        if (m_impl->depth == 1) {
            m_impl->Flush();
        }
    }

private:
    Dataset::Impl* m_impl;
    QPointer<Dataset> m_guard;
};

}  // namespace lucen::store
