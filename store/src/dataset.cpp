/*
 * Gives a cursor over the rows of one SQLite table, with filtering, lookup, editing and change
 * signals. Datasets open on the same table share one TableRows, while each has its own cursor,
 * filter, edit buffer and indexes of bare row pointers. An edit goes from Edit through SetValue
 * into the buffer; PostPending then writes it to the file, updates the shared row and reindexes
 * the datasets holding it. Calls that change something set pending flags inside a Batch, and Flush
 * turns those flags into signals, so handlers run once the state is consistent again. Row lists
 * stay in rowid order, which the binary searches depend on.
 */
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>
#include <lucen/store/transaction.h>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QtGlobal>
#include <algorithm>

#include "dataset_impl.h"

namespace lucen::store {

namespace {

// Removes every element equal to item and keeps the order of the rest; an absent item changes
// nothing.
template <typename T>
void Erase(std::vector<T>& items, const T& item) {
    items.erase(std::remove(items.begin(), items.end(), item), items.end());
}

// Accepts two shapes of text, ignoring case: a Parent term alone, or an lbid term with an optional
// 类别 term. "lbid=5 and 类别=2" becomes two terms, kScaleId 5 and kCategory 2. Other text gives
// nullopt, as does a number too large for qint64.
std::optional<std::vector<FilterTerm>> ParseFilter(const QString& text) {
    static const QRegularExpression kParent(QStringLiteral("^(Parent)=(-?[0-9]+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kResult(
        QStringLiteral("^(lbid)=(-?[0-9]+)(?: and (类别)=(-?[0-9]+))?$"),
        QRegularExpression::CaseInsensitiveOption);
    std::vector<FilterTerm> terms;
    auto add = [&terms](const QString& column, const QString& number) {
        bool ok = false;
        const qint64 value = number.toLongLong(&ok, 10);
        if (!ok) {
            return false;
        }
        // The index is a placeholder: ResolveFilter must replace the -1 before Matches uses it as
        // a column position.
        terms.push_back({column, value, -1});
        return true;
    };
    if (const auto m = kParent.match(text); m.hasMatch()) {
        if (!add(schema::kParent, m.captured(2))) {
            return std::nullopt;
        }
        return terms;
    }
    if (const auto m = kResult.match(text); m.hasMatch()) {
        if (!add(schema::kScaleId, m.captured(2))) {
            return std::nullopt;
        }
        // The second term is optional, so its groups are read only when they took part in the
        // match.
        if (m.hasCaptured(3) && !add(schema::kCategory, m.captured(4))) {
            return std::nullopt;
        }
        return terms;
    }
    return std::nullopt;
}

// Terms must be resolved first. A null or a value that is not whole fails its term, and an empty
// list of terms accepts every row.
bool Matches(const Row& row, const std::vector<FilterTerm>& terms) {
    for (const FilterTerm& term : terms) {
        const auto value = row.Whole(static_cast<std::size_t>(term.index));
        if (!value || *value != term.value) {
            return false;
        }
    }
    return true;
}

// Where row is in rows, which are in rowid order; rows.end() when it is not there.
template <typename Rows>
auto FindRow(Rows& rows, const Row* row) {
    // The search relies on rowid order; with a list out of order it could miss a row that is
    // there.
    const auto at = std::lower_bound(rows.begin(), rows.end(), row->rowid,
                                     [](const auto& r, qint64 id) { return r->rowid < id; });
    // Identity is the row's address, not its rowid, so a different Row object with the same rowid
    // does not count as found.
    return at != rows.end() && &**at == row ? at : rows.end();
}

// Inserts at the rowid position so that later searches keep working. It does not check for
// duplicates: the caller must know the row is not in the list yet.
void InsertRow(std::vector<Row*>& rows, Row* row) {
    rows.insert(std::lower_bound(rows.begin(), rows.end(), row->rowid,
                                 [](const Row* r, qint64 id) { return r->rowid < id; }),
                row);
}

void EraseRow(std::vector<Row*>& rows, const Row* row) {
    if (const auto at = FindRow(rows, row); at != rows.end()) {
        rows.erase(at);
    }
}

// Files a row under its whole number, or in others when the value is neither whole nor null. Nulls
// are in neither, so a lookup through the index cannot find them.
void Place(KeyIndex& index, Row* row, const QVariant& value) {
    if (const auto whole = WholeOf(value)) {
        InsertRow(index.byWhole[*whole], row);
    } else if (!value.isNull()) {
        InsertRow(index.others, row);
    }
}

// The inverse of Place. It needs the value the row was filed under: given a newer one it would
// look in the wrong list and leave a stale pointer behind.
void Displace(KeyIndex& index, const Row* row, const QVariant& value) {
    if (const auto whole = WholeOf(value)) {
        const auto it = index.byWhole.find(*whole);
        if (it != index.byWhole.end()) {
            EraseRow(*it, row);
            // Dropping an emptied list keeps byWhole free of keys that no row has.
            if (it->empty()) {
                index.byWhole.erase(it);
            }
        }
    } else if (!value.isNull()) {
        EraseRow(index.others, row);
    }
}

// Null equals only null. With numeric set, a stored text that is no number matches nothing;
// otherwise both sides are compared as text, case included.
bool SameValue(const QVariant& stored, const QVariant& wanted, bool numeric) {
    if (wanted.isNull() || stored.isNull()) {
        return wanted.isNull() && stored.isNull();
    }
    if (numeric) {
        // Whole numbers compare exactly: past 2^53 distinct ids share one double.
        const auto wholeA = WholeOf(stored);
        const auto wholeB = WholeOf(wanted);
        if (wholeA && wholeB) {
            return *wholeA == *wholeB;
        }
        // Reached when at least one side is not whole, so comparing as doubles is what is left.
        const auto a = NumberOf(stored);
        const auto b = NumberOf(wanted);
        return a && b && *a == *b;
    }
    return stored.toString() == wanted.toString();
}

}  // namespace

// --- Dataset::Impl ---------------------------------------------------------------------------

void Dataset::Impl::Fail(const QString& message) const {
    throw StoreError((name + QStringLiteral(": ") + message).toStdString());
}

void Dataset::Impl::RequireActive() const {
    if (state == State::Inactive) {
        Fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
    }
}

int Dataset::Impl::ColumnIndex(const QString& column) const {
    const int index = FindColumn(columns, column);
    if (index < 0) {
        Fail(QStringLiteral("Field '%1' not found").arg(column));
    }
    return index;
}

// Null when no row is visible. Otherwise the cursor must lie within Visible(), which is why each
// change of the visible rows also resets or adjusts it.
Row* Dataset::Impl::Current() const {
    const std::vector<Row*>& rows = Visible();
    if (rows.empty()) {
        return nullptr;
    }
    return rows[static_cast<std::size_t>(cursor)];
}

// During an edit the buffered value hides the stored one, so readers see a change before it is
// posted.
QVariant Dataset::Impl::Value(int column) const {
    const auto c = static_cast<std::size_t>(column);
    if (state == State::Edit && changed[c]) {
        return buffer[c];
    }
    const Row* row = Current();
    return row ? row->Value(c) : QVariant();
}

// Touches only the buffer; the row and the file stay as they are until PostPending. A column
// counts as changed even when the new value equals the old one.
void Dataset::Impl::SetValue(int column, const QVariant& value) {
    if (state != State::Edit) {
        Fail(QStringLiteral("Dataset not in edit mode"));
    }
    const auto c = static_cast<std::size_t>(column);
    buffer[c] = value;
    changed[c] = true;
    pendingCurrent = true;
}

QString Dataset::Impl::FileName() const {
    return database ? database->m_impl->Path() : QString();
}

// Ends an edit by storing it, and does nothing outside Edit. The file is written before memory: if
// WriteRow throws, the shared row, the indexes, the buffer and the Edit state are all kept, so the
// caller can post again or cancel.
void Dataset::Impl::PostPending() {
    if (state != State::Edit) {
        return;
    }
    // The modified links are collected first and held by QPointer, since UpdateRecord may run code
    // that changes links or destroys one of them.
    std::vector<QPointer<FieldLink>> modified;
    for (FieldLink* link : links) {
        if (link->IsModified()) {
            modified.emplace_back(link);
        }
    }
    for (const QPointer<FieldLink>& link : modified) {
        if (link) {
            link->UpdateRecord();
        }
    }
    // UpdateRecord may itself have led to a post or a cancel, after which there is no buffer left
    // to write.
    if (state != State::Edit) {
        return;
    }
    Row* row = Current();
    std::vector<int> toWrite;
    std::vector<QVariant> values;
    for (std::size_t c = 0; c < changed.size(); ++c) {
        if (changed[c]) {
            toWrite.push_back(static_cast<int>(c));
            values.push_back(buffer[c]);
        }
    }
    // An edit that changed nothing skips the file and the marks and just returns to Browse.
    if (!toWrite.empty()) {
        // The values before, for the indexes: taken before the write, since a text kept in the
        // file reads as the new one after it. Such texts are in no index (those are of numeric
        // columns), so they are not read at all.
        std::vector<QVariant> olds;
        for (int c : toWrite) {
            const auto at = static_cast<std::size_t>(c);
            olds.push_back(row->Kinds()[at] == CellKind::InFile ? QVariant() : row->Value(at));
        }
        WriteRow(*row, toWrite, values);
        for (std::size_t i = 0; i < toWrite.size(); ++i) {
            const auto c = static_cast<std::size_t>(toWrite[i]);
            // The row must hold the new value before the loop below, because Reindex reads the new
            // value from the row and gets only the old one from here.
            shared->Post(*row, c, values[i]);
            for (Dataset* holder : shared->datasets) {
                holder->m_impl->Reindex(row, toWrite[i], olds[i]);
            }
        }
        pendingCurrent = true;
        MarkValues(toWrite);
        MarkPeers(row, toWrite);
    }
    state = State::Browse;
    buffer.clear();
    changed.clear();
}

// Updates one row in one transaction. values must follow the order of columnsToWrite, because the
// placeholders are bound by position: two columns give "SET a = ?, b = ? WHERE rowid = ?" with the
// rowid bound last. Any failure throws and leaves the file unchanged.
void Dataset::Impl::WriteRow(const Row& row, const std::vector<int>& columnsToWrite,
                             const std::vector<QVariant>& values) {
    if (!database || !database->IsOpen()) {
        Fail(QStringLiteral("Cannot write to '%1': the database is closed").arg(FileName()));
    }
    auto fail = [this](const QString& reason) {
        Fail(QStringLiteral("Cannot write to '%1': %2").arg(FileName(), reason));
    };
    if (const QString replaced = database->m_impl->ReplacedReason(); !replaced.isEmpty()) {
        fail(replaced);
    }
    QSqlDatabase db = database->m_impl->WriteDb();
    Transaction tx(db);
    if (!tx.Begun()) {
        fail(database->m_impl->WriteFailure(tx.LastError()));
    }
    QString error;
    {
        // The query lives in this inner scope so that its statement is finished before the
        // transaction is committed or rolled back.
        QStringList assignments;
        for (int c : columnsToWrite) {
            assignments << QuoteIdentifier(shared->columns[static_cast<std::size_t>(c)].name) +
                               QStringLiteral(" = ?");
        }
        QSqlQuery q(db);
        if (!q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                           .arg(QuoteIdentifier(shared->table),
                                assignments.join(QLatin1String(", ")), shared->rowidName))) {
            error = database->m_impl->WriteFailure(q.lastError());
        } else {
            for (const QVariant& v : values) {
                q.addBindValue(v);
            }
            q.addBindValue(row.rowid);
            if (!q.exec()) {
                // An UPDATE that matches no row is no SQL error, so the count is what shows that
                // the row has gone from the file.
                error = database->m_impl->WriteFailure(q.lastError());
            } else if (q.numRowsAffected() != 1) {
                error = QStringLiteral("the row is no longer in the file");
            }
        }
    }
    if (error.isEmpty() && !tx.Commit()) {
        error = database->m_impl->WriteFailure(tx.LastError());
    }
    if (!error.isEmpty()) {
        // Rolled back before fail throws, so the transaction is over when the caller sees the
        // error.
        tx.Rollback();
        fail(error);
    }
}

// Drops the buffer without writing. CurrentChanged is marked so that listeners read the stored
// values again.
void Dataset::Impl::CancelEdit() {
    if (state != State::Edit) {
        return;
    }
    state = State::Browse;
    buffer.clear();
    changed.clear();
    for (FieldLink* link : links) {
        // Without this, the next PostPending would still treat the link as modified and call its
        // UpdateRecord.
        link->m_modified = false;
    }
    pendingCurrent = true;
}

// Leaves the shared rows and returns to Inactive without posting. held, matched and indexes point
// at rows reached through shared, so they are emptied along with it. The filter and the filtered
// flag stay, and the next Open applies them again.
void Dataset::Impl::Release() {
    if (shared) {
        Erase(shared->datasets, self);
        shared.reset();
    }
    held.clear();
    matched.clear();
    filterOn = false;
    indexes.clear();
    cursor = 0;
    eof = true;
    state = State::Inactive;
    buffer.clear();
    changed.clear();
    for (FieldLink* link : links) {
        link->m_modified = false;
    }
}

// Closing for the destructor, from which an exception must not escape. A failed post is logged and
// its edit is lost, since Release runs either way.
void Dataset::Impl::CloseQuietly() {
    if (state == State::Edit) {
        try {
            PostPending();
        } catch (const std::exception& e) {
            // Only names and SQLite's text: nothing secret reaches this message.
            qWarning("%s", e.what());
        }
    }
    if (state != State::Inactive) {
        Release();
    }
    FlushPeers();
}

// Turns column names into positions in columns, so columns must be set first. Throws when a name
// is not found.
void Dataset::Impl::ResolveFilter(std::vector<FilterTerm>& terms) const {
    for (FilterTerm& term : terms) {
        term.index = ColumnIndex(term.column);
    }
}

// Rebuilds matched from scratch. For "lbid=5 and 类别=2" it takes the index list for lbid 5 and
// keeps the rows whose 类别 is 2. That list is in rowid order, so matched is too. It does not move
// the cursor; callers follow it with MoveFirst.
void Dataset::Impl::ApplyFilter() {
    matched.clear();
    filterOn = filtered && !filter.empty();
    if (!filterOn) {
        return;
    }
    // Every term must hold, so the rows of the first term's value are all there is to look at.
    const FilterTerm& key = filter.front();
    const KeyIndex& index = IndexOf(key.index);
    const auto it = index.byWhole.constFind(key.value);
    // No row has the key, so matched stays empty while filterOn is true: the filter is in force
    // and shows nothing.
    if (it == index.byWhole.constEnd()) {
        return;
    }
    for (Row* row : *it) {
        if (Matches(*row, filter)) {
            matched.push_back(row);
        }
    }
}

// Builds a column's index on first use and returns the kept one afterwards; Reindex and Unindex
// keep it current between calls.
KeyIndex& Dataset::Impl::IndexOf(int column) {
    const auto [it, added] = indexes.try_emplace(column);
    KeyIndex& index = it->second;
    if (added && selection == RowSelection::All && shared) {
        // Nothing was deleted since the rows were read, so held is every row of the table.
        if (const auto read = shared->asRead.find(column); read != shared->asRead.end()) {
            index = read->second;  // the hash is shared until either side changes
            return index;
        }
    }
    if (added) {
        const auto c = static_cast<std::size_t>(column);
        // Rows of one key mostly follow each other (a scale's items): each run of them is
        // looked up once and appended at once, and the table is sized for the runs up front.
        std::size_t runs = 0;
        std::optional<qint64> last;
        for (const Row* row : held) {
            const std::optional<qint64> whole = row->Whole(c);
            // Counts the starts of runs: keys 5, 5, 5, 7, 7, 5 give 3. That is at least the number
            // of distinct keys, so the reserved size is enough.
            runs += whole && whole != last ? 1 : 0;
            last = whole;
        }
        index.byWhole.reserve(static_cast<qsizetype>(runs));
        for (std::size_t i = 0; i < held.size();) {
            // held is in rowid order, so appending keeps every list in order.
            if (const std::optional<qint64> whole = held[i]->Whole(c)) {
                std::size_t end = i + 1;
                // Extends the run to the first row with another key; in the example above, end
                // goes from 1 to 3 and three rows are appended at once.
                while (end < held.size() && held[end]->Whole(c) == whole) {
                    ++end;
                }
                std::vector<Row*>& list = index.byWhole[*whole];
                list.insert(list.end(), held.begin() + static_cast<std::ptrdiff_t>(i),
                            held.begin() + static_cast<std::ptrdiff_t>(end));
                i = end;
            } else {
                if (!held[i]->IsNull(c)) {
                    index.others.push_back(held[i]);
                }
                ++i;
            }
        }
    }
    return index;
}

bool Dataset::Impl::Holds(const Row* row) const {
    return FindRow(held, row) != held.end();
}

// Must run after the shared row has its new value, with old being the one before. A column without
// an index needs nothing, as IndexOf will build it from current values. matched is left alone, so
// an edited row that no longer fits the filter stays visible until the next ApplyFilter.
void Dataset::Impl::Reindex(Row* row, int column, const QVariant& old) {
    const auto it = indexes.find(column);
    if (it == indexes.end() || !Holds(row)) {
        return;
    }
    Displace(it->second, row, old);
    Place(it->second, row, row->Value(static_cast<std::size_t>(column)));
}

// Finds the row's entries by its present values, so those must still be the ones it was filed
// under. For a row that is not held it does nothing.
void Dataset::Impl::Unindex(Row* row) {
    for (auto& [column, index] : indexes) {
        Displace(index, row, row->Value(static_cast<std::size_t>(column)));
    }
}

// With pendingRows set, Flush emits DataChanged with an empty list of names, which stands for a
// change of the rows themselves rather than of certain columns.
void Dataset::Impl::MarkRows() {
    pendingData = true;
    pendingRows = true;
}

// Collects columns without duplicates, so several posts within one batch name each column once.
void Dataset::Impl::MarkValues(const std::vector<int>& changedColumns) {
    pendingData = true;
    for (int c : changedColumns) {
        if (std::find(pendingColumns.begin(), pendingColumns.end(), c) == pendingColumns.end()) {
            pendingColumns.push_back(c);
        }
    }
}

// Marks the current row as changed even when the cursor was at 0 already, since another row may
// now be in that place.
void Dataset::Impl::MoveFirst() {
    cursor = 0;
    eof = Visible().empty();
    pendingCurrent = true;
}

// Marks the other datasets on the same rows that show this row. Their signals are not sent here
// but queued in peersToFlush, so they come after this dataset's own.
void Dataset::Impl::MarkPeers(const Row* row, const std::vector<int>& changedColumns) {
    if (!shared) {
        return;
    }
    for (Dataset* peer : shared->datasets) {
        if (peer == self) {
            continue;
        }
        Impl& p = *peer->m_impl;
        if (FindRow(p.Visible(), row) == p.Visible().end()) {
            continue;
        }
        p.MarkValues(changedColumns);
        if (p.Current() == row) {
            p.pendingCurrent = true;
        }
        peersToFlush.emplace_back(peer);
    }
}

// The queue is moved out first, because handlers run by a peer's batch may add to it. Peers
// destroyed meanwhile are skipped, and so are those with a depth above zero, whose marks stay
// pending.
void Dataset::Impl::FlushPeers() {
    auto peers = std::move(peersToFlush);
    peersToFlush.clear();
    for (const QPointer<Dataset>& peer : peers) {
        if (peer && peer->m_impl->depth == 0) {
            Batch batch(*peer->m_impl);
            batch.Finish();
        }
    }
}

// Emits what is pending in a fixed order: active, current, data, then peers. Handlers may call
// back into the dataset and mark more, so each flag is cleared before its signal and the loop runs
// until nothing is left.
void Dataset::Impl::Flush() {
    const QPointer<Dataset> guard(self);
    while (guard && (pendingActive || pendingCurrent || pendingData || !peersToFlush.empty())) {
        const bool active = std::exchange(pendingActive, false);
        const bool current = std::exchange(pendingCurrent, false);
        const bool data = std::exchange(pendingData, false);
        QStringList columnNames;
        if (data && !std::exchange(pendingRows, false)) {
            for (int c : pendingColumns) {
                columnNames << columns[static_cast<std::size_t>(c)].name;
            }
        }
        pendingColumns.clear();
        if (active) {
            emit self->ActiveChanged();
        }
        // A handler may have destroyed the dataset, and this object with it, so guard is tested
        // before members are touched again.
        if (guard && current) {
            emit self->CurrentChanged();
        }
        if (guard && data) {
            emit self->DataChanged(columnNames);
        }
        if (guard) {
            FlushPeers();
        }
    }
}

// --- Dataset ---------------------------------------------------------------------------------

Dataset::Dataset(QString name, Database& database, QString table, RowSelection selection,
                 QObject* parent)
    : QObject(parent), m_impl(std::make_unique<Impl>()) {
    m_impl->self = this;
    m_impl->name = std::move(name);
    m_impl->database = &database;
    m_impl->table = std::move(table);
    m_impl->selection = selection;
    // The destructor takes this entry out again, so the database's list does not keep a pointer to
    // a dead dataset.
    database.m_impl->datasets.push_back(this);
}

Dataset::~Dataset() {
    // Held above zero so that nothing posted from here emits signals of a dying object.
    ++m_impl->depth;
    m_impl->CloseQuietly();
    if (m_impl->database) {
        Erase(m_impl->database->m_impl->datasets, this);
    }
    // Links can outlive the dataset; clearing their pointer keeps them from using it afterwards.
    for (FieldLink* link : m_impl->links) {
        link->m_dataset = nullptr;
    }
}

const QString& Dataset::Name() const {
    return m_impl->name;
}

// Loads or joins the table's rows and goes to the first one. The steps that can fail on a missing
// column come before the state changes, so after such an error the dataset is still Inactive.
// Opening an active dataset does nothing.
void Dataset::Open() {
    Impl& d = *m_impl;
    if (d.state != State::Inactive) {
        return;
    }
    if (!d.database) {
        d.Fail(QStringLiteral("Cannot open: the database is gone"));
    }
    Batch batch(d);
    std::shared_ptr<TableRows> rows;
    try {
        d.database->Open();
        rows = d.database->m_impl->Rows(d.table);
    } catch (const StoreError& e) {
        d.Fail(QString::fromUtf8(e.what()));
    }
    // Set this early because ColumnIndex and ResolveFilter below look names up in it.
    d.columns = rows->columns;
    std::vector<Row*> held;
    if (d.selection == RowSelection::CatalogueOnly) {
        const auto flag = static_cast<std::size_t>(d.ColumnIndex(schema::kIsCatalogue));
        for (Row* row : rows->rows) {
            // An integer cell is tested directly, which spares building a QVariant for each row of
            // the table.
            if (row->Kinds()[flag] == CellKind::Integer ? row->Cells()[flag].integer != 0
                                                        : IsTrue(row->Value(flag))) {
                held.push_back(row);
            }
        }
    } else {
        held = rows->rows;
    }
    d.ResolveFilter(d.filter);
    d.shared = std::move(rows);
    d.shared->datasets.push_back(this);
    d.held = std::move(held);
    d.state = State::Browse;
    d.ApplyFilter();
    d.MoveFirst();
    d.pendingActive = true;
    batch.Finish();
}

// Posts an open edit first. If that throws, Release is not reached and the dataset stays open with
// its edit.
void Dataset::Close() {
    Impl& d = *m_impl;
    if (d.state == State::Inactive) {
        return;
    }
    Batch batch(d);
    d.PostPending();
    d.Release();
    d.pendingActive = true;
    d.pendingCurrent = true;
    batch.Finish();
}

bool Dataset::Active() const {
    return m_impl->state != State::Inactive;
}

Dataset::State Dataset::GetState() const {
    return m_impl->state;
}

void Dataset::First() {
    Impl& d = *m_impl;
    d.RequireActive();
    Batch batch(d);
    d.PostPending();
    d.MoveFirst();
    batch.Finish();
}

// At the last row the cursor stays and only eof is set: with 3 rows and cursor 2, Next leaves the
// cursor at 2. A loop until Eof() thus visits each row once.
void Dataset::Next() {
    Impl& d = *m_impl;
    d.RequireActive();
    Batch batch(d);
    d.PostPending();
    if (d.cursor + 1 < static_cast<int>(d.Visible().size())) {
        ++d.cursor;
        d.eof = false;
        d.pendingCurrent = true;
    } else {
        d.eof = true;
    }
    batch.Finish();
}

// An inactive dataset counts as being at its end, so a loop until Eof() stops at once instead of
// throwing.
bool Dataset::Eof() const {
    return m_impl->state == State::Inactive || m_impl->eof;
}

int Dataset::RecordCount() const {
    m_impl->RequireActive();
    return static_cast<int>(m_impl->Visible().size());
}

bool Dataset::IsEmpty() const {
    return m_impl->Visible().empty();
}

// Moves to the first visible row, in rowid order, whose column equals value. An open edit is
// posted first, found or not. Without a match the cursor and eof stay as they were.
bool Dataset::Locate(const QString& column, const QVariant& value) {
    Impl& d = *m_impl;
    d.RequireActive();
    const int c = d.ColumnIndex(column);
    Batch batch(d);
    d.PostPending();
    const auto at = static_cast<std::size_t>(c);
    const bool numeric = IsNumericAffinity(d.columns[at].affinity);
    const std::vector<Row*>& visible = d.Visible();
    std::optional<std::size_t> found;
    // A whole number in a numeric column goes through the index; text, fractions and null take the
    // scan in the else branch.
    if (const auto whole = WholeOf(value); numeric && whole) {
        // The rows equal to a whole number: those holding it, and any number stored otherwise
        // that compares equal. The first visible one in rowid order wins.
        const KeyIndex& index = d.IndexOf(c);
        auto consider = [&](Row* row) {
            const auto place = FindRow(visible, row);
            if (place == visible.end()) {
                return false;
            }
            const auto position = static_cast<std::size_t>(place - visible.begin());
            if (!found || position < *found) {
                found = position;
            }
            return true;
        };
        // The list is in rowid order, so its first visible row is also the earliest and the loop
        // can stop there.
        if (const auto it = index.byWhole.constFind(*whole); it != index.byWhole.constEnd()) {
            for (Row* row : *it) {
                if (consider(row)) {
                    break;
                }
            }
        }
        // This list needs its own pass, and consider replaces the earlier result only when the new
        // position is smaller.
        for (Row* row : index.others) {
            if (SameValue(row->Value(at), value, true) && consider(row)) {
                break;
            }
        }
    } else {
        for (std::size_t i = 0; i < visible.size(); ++i) {
            if (SameValue(visible[i]->Value(at), value, numeric)) {
                found = i;
                break;
            }
        }
    }
    if (found) {
        // Finding the row the cursor is already on causes no CurrentChanged, unless the dataset
        // stood at its end.
        if (static_cast<int>(*found) != d.cursor || d.eof) {
            d.cursor = static_cast<int>(*found);
            d.pendingCurrent = true;
        }
        d.eof = false;
    }
    batch.Finish();
    return found.has_value();
}

// The text is parsed, and on an active dataset its columns are resolved, before anything is
// replaced, so a bad filter throws and leaves the old one in force. Empty text removes the filter.
// While filtered is off, the new filter is stored but has no effect on the rows.
void Dataset::SetFilter(const QString& text) {
    Impl& d = *m_impl;
    std::vector<FilterTerm> terms;
    if (!text.isEmpty()) {
        auto parsed = ParseFilter(text);
        if (!parsed) {
            d.Fail(QStringLiteral("Unsupported filter \"%1\"").arg(text));
        }
        terms = std::move(*parsed);
    }
    Batch batch(d);
    if (d.state != State::Inactive) {
        d.ResolveFilter(terms);
        d.PostPending();
    }
    d.filterText = text;
    d.filter = std::move(terms);
    if (d.state != State::Inactive && d.filtered) {
        d.ApplyFilter();
        d.MoveFirst();
        d.MarkRows();
    }
    batch.Finish();
}

const QString& Dataset::Filter() const {
    return m_impl->filterText;
}

// Posts an open edit even when the flag does not change. Turning the filter on or off goes back to
// the first row.
void Dataset::SetFiltered(bool on) {
    Impl& d = *m_impl;
    Batch batch(d);
    if (d.state != State::Inactive) {
        d.PostPending();
    }
    if (d.filtered != on) {
        d.filtered = on;
        if (d.state != State::Inactive) {
            d.ApplyFilter();
            d.MoveFirst();
            d.MarkRows();
        }
    }
    batch.Finish();
}

bool Dataset::Filtered() const {
    return m_impl->filtered;
}

Field Dataset::FieldByName(const QString& name) {
    m_impl->RequireActive();
    return Field(this, m_impl->ColumnIndex(name));
}

// Returns nullopt for an unknown name, where FieldByName throws. Both throw on a closed dataset.
std::optional<Field> Dataset::FindField(const QString& name) {
    m_impl->RequireActive();
    const int index = FindColumn(m_impl->columns, name);
    if (index < 0) {
        return std::nullopt;
    }
    return Field(this, index);
}

QStringList Dataset::FieldNames() const {
    m_impl->RequireActive();
    QStringList names;
    for (const Column& c : m_impl->columns) {
        names << c.name;
    }
    return names;
}

// Gives buffer and changed one slot per column; SetValue and Value index them by column position.
// A second call during an edit returns early and so keeps what was already buffered.
void Dataset::Edit() {
    Impl& d = *m_impl;
    d.RequireActive();
    if (d.state == State::Edit) {
        return;
    }
    if (d.Visible().empty()) {
        d.Fail(QStringLiteral("Cannot edit an empty dataset"));
    }
    d.state = State::Edit;
    d.buffer.assign(d.columns.size(), QVariant());
    d.changed.assign(d.columns.size(), false);
}

void Dataset::Post() {
    Impl& d = *m_impl;
    d.RequireActive();
    Batch batch(d);
    d.PostPending();
    batch.Finish();
}

void Dataset::Cancel() {
    Impl& d = *m_impl;
    Batch batch(d);
    d.CancelEdit();
    batch.Finish();
}

// Deletes the current row from the file first and from memory only after the commit, so a failure
// leaves every dataset as it was. An open edit of the row is discarded, not posted.
void Dataset::Delete() {
    Impl& d = *m_impl;
    d.RequireActive();
    if (d.Visible().empty()) {
        d.Fail(QStringLiteral("Cannot delete from an empty dataset"));
    }
    Batch batch(d);
    Row* const row = d.Current();
    if (!d.database || !d.database->IsOpen()) {
        d.Fail(QStringLiteral("Cannot write to '%1': the database is closed").arg(d.FileName()));
    }
    if (const QString replaced = d.database->m_impl->ReplacedReason(); !replaced.isEmpty()) {
        d.Fail(QStringLiteral("Cannot write to '%1': %2").arg(d.FileName(), replaced));
    }
    {
        QSqlDatabase db = d.database->m_impl->WriteDb();
        // Errors are collected here and thrown after the transaction's scope has closed, so Fail
        // runs with the transaction already over.
        QString error;
        Transaction tx(db);
        if (!tx.Begun()) {
            error = d.database->m_impl->WriteFailure(tx.LastError());
        } else {
            {
                QSqlQuery q(db);
                if (!q.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                   .arg(QuoteIdentifier(d.shared->table), d.shared->rowidName))) {
                    error = d.database->m_impl->WriteFailure(q.lastError());
                } else {
                    q.addBindValue(row->rowid);
                    if (!q.exec()) {
                        error = d.database->m_impl->WriteFailure(q.lastError());
                    }
                }
            }
            if (error.isEmpty() && !tx.Commit()) {
                error = d.database->m_impl->WriteFailure(tx.LastError());
            }
            tx.Rollback();  // after a failure; nothing once committed
        }
        if (!error.isEmpty()) {
            d.Fail(QStringLiteral("Cannot write to '%1': %2").arg(d.FileName(), error));
        }
    }
    // These indexes still list the deleted row, and IndexOf may copy from them only while they
    // match the full table.
    d.shared->asRead.clear();
    EraseRow(d.shared->rows, row);
    // Walks over a copy of the list, so the loop does not depend on shared->datasets staying the
    // same meanwhile.
    for (Dataset* holder : std::vector<Dataset*>(d.shared->datasets)) {
        Impl& h = *holder->m_impl;
        const auto at = FindRow(h.Visible(), row);
        const bool shown = at != h.Visible().end();
        // The position is taken before any removal. Without a filter the visible rows are held
        // itself, so after the erase below the row could no longer be found.
        const int index = shown ? static_cast<int>(at - h.Visible().begin()) : -1;
        h.Unindex(row);
        EraseRow(h.held, row);
        // Without a filter the removal from held was enough; with one, matched is a separate list
        // and needs its own.
        if (h.filterOn && shown) {
            h.matched.erase(h.matched.begin() + index);
        }
        if (shown) {
            const int count = static_cast<int>(h.Visible().size());
            // Rows A, B, C, D with the cursor on C (2): deleting B moves C to 1, so the cursor
            // follows it and no CurrentChanged is needed.
            if (index < h.cursor) {
                --h.cursor;
            } else if (index == h.cursor) {
                h.CancelEdit();
                // The next row slides into the cursor's place. If the last row went, the cursor
                // steps back: at 3 of 4 rows, count is now 3 and min(3, 2) gives 2. With no rows
                // left it is 0 and eof is set.
                h.cursor = std::min(h.cursor, std::max(0, count - 1));
                h.eof = count == 0;
                h.pendingCurrent = true;
            }
            h.MarkRows();
            if (holder != this) {
                d.peersToFlush.emplace_back(holder);
            }
        }
    }
    batch.Finish();
}

// Lists the column for the visible rows in rowid order. During an edit the current row gives its
// buffered value, in line with what Value returns.
std::vector<QVariant> Dataset::ColumnValues(const QString& column) const {
    const Impl& d = *m_impl;
    d.RequireActive();
    const auto c = static_cast<std::size_t>(d.ColumnIndex(column));
    std::vector<QVariant> values;
    values.reserve(d.Visible().size());
    const Row* current = d.Current();
    for (const Row* row : d.Visible()) {
        if (row == current && d.state == State::Edit && d.changed[c]) {
            values.push_back(d.buffer[c]);
        } else {
            values.push_back(row->Value(c));
        }
    }
    return values;
}

}  // namespace lucen::store
