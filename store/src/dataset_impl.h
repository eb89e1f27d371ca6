#pragma once

#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/error.h>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "values.h"

namespace lucen::store {

struct Column {
    QString name;
    Affinity affinity = Affinity::Blob;
};

// One row of a table as last committed.
struct Row {
    qint64 rowid = 0;
    std::vector<QVariant> values;
};
using RowPtr = std::shared_ptr<Row>;

int FindColumn(const std::vector<Column>& columns, const QString& name);

// The committed rows of one table, shared by every open dataset over it.
struct TableRows {
    QString table;      // as the file spells it
    QString rowidName;  // rowid, _rowid_ or oid: whichever no column hides
    std::vector<Column> columns;
    std::vector<RowPtr> rows;
    std::vector<Dataset*> datasets;  // the open ones
};

struct Database::Impl {
    QString fileName;
    QString connectionName;
    int busyTimeoutMs = 1000;
    bool open = false;
    std::map<QString, std::weak_ptr<TableRows>> tables;  // by case-folded table name
    std::vector<Dataset*> datasets;                      // every dataset made over this database

    QString Path() const;
    QSqlDatabase Db() const;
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
    std::vector<RowPtr> held;           // the rows of this dataset, in table order
    std::vector<RowPtr> visible;        // after the filter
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
    std::vector<QPointer<Dataset>> peersToFlush;

    [[noreturn]] void Fail(const QString& message) const;
    void RequireActive() const;
    int ColumnIndex(const QString& column) const;  // throws "Field '%s' not found"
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
    void MoveFirst();
    void Flush();
    void FlushPeers();
    void MarkPeers(const Row* row);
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
