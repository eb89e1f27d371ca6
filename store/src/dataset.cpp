#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QtGlobal>
#include <algorithm>

#include "dataset_impl.h"

namespace lucen::store {

namespace {

template <typename T>
void Erase(std::vector<T>& items, const T& item) {
    items.erase(std::remove(items.begin(), items.end(), item), items.end());
}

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
        if (m.hasCaptured(3) && !add(schema::kCategory, m.captured(4))) {
            return std::nullopt;
        }
        return terms;
    }
    return std::nullopt;
}

bool Matches(const Row& row, const std::vector<FilterTerm>& terms) {
    for (const FilterTerm& term : terms) {
        const auto value = WholeOf(row.values[static_cast<std::size_t>(term.index)]);
        if (!value || *value != term.value) {
            return false;
        }
    }
    return true;
}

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

Row* Dataset::Impl::Current() const {
    if (visible.empty()) {
        return nullptr;
    }
    return visible[static_cast<std::size_t>(cursor)].get();
}

QVariant Dataset::Impl::Value(int column) const {
    const auto c = static_cast<std::size_t>(column);
    if (state == State::Edit && changed[c]) {
        return buffer[c];
    }
    const Row* row = Current();
    return row ? row->values[c] : QVariant();
}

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

void Dataset::Impl::PostPending() {
    if (state != State::Edit) {
        return;
    }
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
    if (!toWrite.empty()) {
        WriteRow(*row, toWrite, values);
        for (std::size_t i = 0; i < toWrite.size(); ++i) {
            row->values[static_cast<std::size_t>(toWrite[i])] = values[i];
        }
        pendingCurrent = true;
        pendingData = true;
        MarkPeers(row);
    }
    state = State::Browse;
    buffer.clear();
    changed.clear();
}

void Dataset::Impl::WriteRow(const Row& row, const std::vector<int>& columnsToWrite,
                             const std::vector<QVariant>& values) {
    if (!database || !database->IsOpen()) {
        Fail(QStringLiteral("Cannot write to '%1': the database is closed").arg(FileName()));
    }
    QSqlDatabase db = database->m_impl->Db();
    auto fail = [this](const QString& reason) {
        Fail(QStringLiteral("Cannot write to '%1': %2").arg(FileName(), reason));
    };
    if (!db.transaction()) {
        fail(database->m_impl->WriteFailure(db.lastError()));
    }
    QString error;
    {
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
                error = database->m_impl->WriteFailure(q.lastError());
            } else if (q.numRowsAffected() != 1) {
                error = QStringLiteral("the row is no longer in the file");
            }
        }
    }
    if (error.isEmpty() && !db.commit()) {
        error = database->m_impl->WriteFailure(db.lastError());
    }
    if (!error.isEmpty()) {
        db.rollback();
        fail(error);
    }
}

void Dataset::Impl::CancelEdit() {
    if (state != State::Edit) {
        return;
    }
    state = State::Browse;
    buffer.clear();
    changed.clear();
    for (FieldLink* link : links) {
        link->m_modified = false;
    }
    pendingCurrent = true;
}

void Dataset::Impl::Release() {
    if (shared) {
        Erase(shared->datasets, self);
        shared.reset();
    }
    held.clear();
    visible.clear();
    cursor = 0;
    eof = true;
    state = State::Inactive;
    buffer.clear();
    changed.clear();
    for (FieldLink* link : links) {
        link->m_modified = false;
    }
}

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

void Dataset::Impl::ResolveFilter(std::vector<FilterTerm>& terms) const {
    for (FilterTerm& term : terms) {
        term.index = ColumnIndex(term.column);
    }
}

void Dataset::Impl::ApplyFilter() {
    visible.clear();
    const bool on = filtered && !filter.empty();
    for (const RowPtr& row : held) {
        if (!on || Matches(*row, filter)) {
            visible.push_back(row);
        }
    }
}

void Dataset::Impl::MoveFirst() {
    cursor = 0;
    eof = visible.empty();
    pendingCurrent = true;
}

void Dataset::Impl::MarkPeers(const Row* row) {
    if (!shared) {
        return;
    }
    for (Dataset* peer : shared->datasets) {
        if (peer == self) {
            continue;
        }
        Impl& p = *peer->m_impl;
        const bool shown = std::any_of(p.visible.begin(), p.visible.end(),
                                       [row](const RowPtr& r) { return r.get() == row; });
        if (!shown) {
            continue;
        }
        p.pendingData = true;
        if (p.Current() == row) {
            p.pendingCurrent = true;
        }
        peersToFlush.emplace_back(peer);
    }
}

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

void Dataset::Impl::Flush() {
    const QPointer<Dataset> guard(self);
    while (guard && (pendingActive || pendingCurrent || pendingData || !peersToFlush.empty())) {
        const bool active = std::exchange(pendingActive, false);
        const bool current = std::exchange(pendingCurrent, false);
        const bool data = std::exchange(pendingData, false);
        if (active) {
            emit self->ActiveChanged();
        }
        if (guard && current) {
            emit self->CurrentChanged();
        }
        if (guard && data) {
            emit self->DataChanged();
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
    database.m_impl->datasets.push_back(this);
}

Dataset::~Dataset() {
    // Held above zero so that nothing posted from here emits signals of a dying object.
    ++m_impl->depth;
    m_impl->CloseQuietly();
    if (m_impl->database) {
        Erase(m_impl->database->m_impl->datasets, this);
    }
    for (FieldLink* link : m_impl->links) {
        link->m_dataset = nullptr;
    }
}

const QString& Dataset::Name() const {
    return m_impl->name;
}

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
    d.columns = rows->columns;
    std::vector<RowPtr> held;
    if (d.selection == RowSelection::CatalogueOnly) {
        const auto flag = static_cast<std::size_t>(d.ColumnIndex(schema::kIsCatalogue));
        for (const RowPtr& row : rows->rows) {
            if (IsTrue(row->values[flag])) {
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

void Dataset::Next() {
    Impl& d = *m_impl;
    d.RequireActive();
    Batch batch(d);
    d.PostPending();
    if (d.cursor + 1 < static_cast<int>(d.visible.size())) {
        ++d.cursor;
        d.eof = false;
        d.pendingCurrent = true;
    } else {
        d.eof = true;
    }
    batch.Finish();
}

bool Dataset::Eof() const {
    return m_impl->state == State::Inactive || m_impl->eof;
}

int Dataset::RecordCount() const {
    m_impl->RequireActive();
    return static_cast<int>(m_impl->visible.size());
}

bool Dataset::IsEmpty() const {
    return m_impl->visible.empty();
}

bool Dataset::Locate(const QString& column, const QVariant& value) {
    Impl& d = *m_impl;
    d.RequireActive();
    const int c = d.ColumnIndex(column);
    Batch batch(d);
    d.PostPending();
    const bool numeric = IsNumericAffinity(d.columns[static_cast<std::size_t>(c)].affinity);
    bool found = false;
    for (std::size_t i = 0; i < d.visible.size(); ++i) {
        if (SameValue(d.visible[i]->values[static_cast<std::size_t>(c)], value, numeric)) {
            if (static_cast<int>(i) != d.cursor || d.eof) {
                d.cursor = static_cast<int>(i);
                d.pendingCurrent = true;
            }
            d.eof = false;
            found = true;
            break;
        }
    }
    batch.Finish();
    return found;
}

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
        d.pendingData = true;
    }
    batch.Finish();
}

const QString& Dataset::Filter() const {
    return m_impl->filterText;
}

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
            d.pendingData = true;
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

void Dataset::Edit() {
    Impl& d = *m_impl;
    d.RequireActive();
    if (d.state == State::Edit) {
        return;
    }
    if (d.visible.empty()) {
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

void Dataset::Delete() {
    Impl& d = *m_impl;
    d.RequireActive();
    if (d.visible.empty()) {
        d.Fail(QStringLiteral("Cannot delete from an empty dataset"));
    }
    Batch batch(d);
    const RowPtr row = d.visible[static_cast<std::size_t>(d.cursor)];
    if (!d.database || !d.database->IsOpen()) {
        d.Fail(QStringLiteral("Cannot write to '%1': the database is closed").arg(d.FileName()));
    }
    {
        QSqlDatabase db = d.database->m_impl->Db();
        QString error;
        if (!db.transaction()) {
            error = d.database->m_impl->WriteFailure(db.lastError());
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
            if (error.isEmpty() && !db.commit()) {
                error = d.database->m_impl->WriteFailure(db.lastError());
            }
            if (!error.isEmpty()) {
                db.rollback();
            }
        }
        if (!error.isEmpty()) {
            d.Fail(QStringLiteral("Cannot write to '%1': %2").arg(d.FileName(), error));
        }
    }
    Erase(d.shared->rows, row);
    for (Dataset* holder : std::vector<Dataset*>(d.shared->datasets)) {
        Impl& h = *holder->m_impl;
        const auto at = std::find(h.visible.begin(), h.visible.end(), row);
        const bool shown = at != h.visible.end();
        Erase(h.held, row);
        if (shown) {
            const int index = static_cast<int>(at - h.visible.begin());
            const bool current = index == h.cursor;
            if (current) {
                h.CancelEdit();
            }
            h.visible.erase(at);
            if (index < h.cursor) {
                --h.cursor;
            } else if (current) {
                h.cursor = std::min(h.cursor, std::max(0, static_cast<int>(h.visible.size()) - 1));
                h.eof = h.visible.empty();
                h.pendingCurrent = true;
            }
        }
        if (shown) {
            h.pendingData = true;
            if (holder != this) {
                d.peersToFlush.emplace_back(holder);
            }
        }
    }
    batch.Finish();
}

std::vector<QVariant> Dataset::ColumnValues(const QString& column) const {
    const Impl& d = *m_impl;
    d.RequireActive();
    const auto c = static_cast<std::size_t>(d.ColumnIndex(column));
    std::vector<QVariant> values;
    values.reserve(d.visible.size());
    const Row* current = d.Current();
    for (const RowPtr& row : d.visible) {
        if (row.get() == current && d.state == State::Edit && d.changed[c]) {
            values.push_back(d.buffer[c]);
        } else {
            values.push_back(row->values[c]);
        }
    }
    return values;
}

}  // namespace lucen::store
