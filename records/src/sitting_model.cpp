#include <lucen/records/error.h>
#include <lucen/records/sitting_model.h>
#include <lucen/records/usable_cores.h>

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>

namespace lucen::records {

namespace {

// Rows in one read and in one unit of work for a pool thread. A larger chunk appears later and
// delays a stop, since a thread finishes its chunk before it looks at the flag.
constexpr std::size_t kChunk = 4096;

// Also serves as a mark: data() compares bandText with it to leave the respondent blank instead of
// calling them anonymous.
const QString kUnreadable = QStringLiteral("（无法读取）");

// Opens one summary; one that does not open is shown as unreadable, not dropped, so that the
// list still counts it and it can be deleted.
bool OpenOne(const ReadingKey& key, StoredRow& row) {
    // Nothing may escape here: on a pool thread an uncaught exception would end the program.
    try {
        OpenSummary(key, row);
        return true;
    } catch (const std::exception&) {
        row.sitting.bandText = kUnreadable;
        return false;
    }
}

SittingFilter SqlTerms(SittingFilter filter) {
    filter.respondentContains.clear();
    filter.onlyAlerts = false;
    return filter;
}

bool HasSqlTerms(const SittingFilter& filter) {
    return filter.scaleId.has_value() || filter.fromUtc.isValid() || filter.toUtc.isValid();
}

// Reads the rows filter and sort give, chunk after chunk, on a connection of this thread's
// own, while a pool, one thread a usable core, opens them; opened chunks go to take in the
// order read (called with the pipeline's lock held, so one at a time). skip leaves a row out
// before it is opened. Returns why the reading stopped early, or an empty text.
QString OpenInOrder(const RecordsSource& source, const SittingFilter& filter,
                    const SittingSort& sort, const ReadingKey& key,
                    const std::atomic<bool>& cancelled,
                    const std::function<void(std::vector<StoredRow>&)>& dropShown,
                    const std::function<void(std::vector<StoredRow>&, int unreadable)>& take) {
    struct Piece {
        std::vector<StoredRow> rows;
        bool opened = false;
        int unreadable = 0;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::unique_ptr<Piece>> pieces;  // guarded by mutex
    std::deque<std::size_t> pending;             // guarded by mutex
    std::size_t delivered = 0;                   // guarded by mutex
    bool reading = true;                         // guarded by mutex
    auto opener = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return !pending.empty() || !reading || cancelled; });
            if (cancelled || pending.empty()) {
                return;
            }
            Piece& piece = *pieces[pending.front()];
            pending.pop_front();
            lock.unlock();
            int unreadable = 0;
            for (StoredRow& row : piece.rows) {
                unreadable += OpenOne(key, row) ? 0 : 1;
            }
            lock.lock();
            piece.unreadable = unreadable;
            piece.opened = true;
            while (delivered < pieces.size() && pieces[delivered]->opened) {
                Piece& next = *pieces[delivered++];
                take(next.rows, next.unreadable);
                next.rows = {};
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < UsableCores(); ++t) {
        pool.emplace_back(opener);
    }
    QString error;
    try {
        RecordsDatabase::ReadStoredRows(source, filter, sort, kChunk,
                                        [&](std::vector<StoredRow>& rows) {
                                            dropShown(rows);
                                            auto piece = std::make_unique<Piece>();
                                            piece->rows = std::move(rows);
                                            {
                                                const std::lock_guard lock(mutex);
                                                pieces.push_back(std::move(piece));
                                                pending.push_back(pieces.size() - 1);
                                            }
                                            wake.notify_one();
                                            return !cancelled.load();
                                        });
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    {
        const std::lock_guard lock(mutex);
        reading = false;
    }
    wake.notify_all();
    for (std::thread& thread : pool) {
        thread.join();
    }
    return error;
}

}  // namespace

// What the worker shares with the model: the rows to open, a copy of the key, and the opened
// rows waiting to be taken.
struct SittingModel::Job {
    std::set<QString> shownFirst;
    QString error;  // guarded by mutex
    ReadingKey key;
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::vector<Sitting> ready;  // guarded by mutex
    int opened = 0;              // guarded by mutex
    int unreadable = 0;          // guarded by mutex
    bool listed = false;         // guarded by mutex: every row of the list is in ready
    // Guarded by mutex: those with an alert among the sittings the SQL terms leave out.
    std::vector<Sitting> otherAlerted;
    bool alertsKnown = false;  // guarded by mutex
    bool done = false;         // guarded by mutex
};

SittingModel::SittingModel(RecordsDatabase& database, QObject* parent)
    : QAbstractTableModel(parent), m_database(database) {
    // Loads at once, so constructing the model throws whatever Reload throws, such as for locked
    // records.
    Reload();
}

SittingModel::~SittingModel() {
    StopWorker();
}

// After the join no thread uses the model any more. Pool threads that sleep are not woken here but
// by the worker's notify_all when reading ends. A Drain still in the event queue does no harm: it
// finds no job, or takes what a newer one has ready.
void SittingModel::StopWorker() {
    if (m_job) {
        m_job->cancelled = true;
    }
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_job.reset();
    m_loading = false;
}

std::vector<QString> SittingModel::AlertedIds() const {
    std::vector<QString> ids;
    for (const Sitting& s : m_otherAlerted) {
        ids.push_back(s.id);
    }
    for (const Sitting& s : m_all) {
        if (s.hasAlert) {
            ids.push_back(s.id);
        }
    }
    return ids;
}

std::vector<Sitting> SittingModel::AlertedSittings() const {
    std::vector<Sitting> sittings = m_otherAlerted;
    std::copy_if(m_all.begin(), m_all.end(), std::back_inserter(sittings),
                 [](const Sitting& s) { return s.hasAlert; });
    return sittings;
}

void SittingModel::SetFilter(const SittingFilter& filter) {
    const SittingFilter sqlPart = SqlTerms(filter);
    const SittingFilter loadedSqlPart = SqlTerms(m_loadedFilter);
    const bool sameRows = sqlPart.scaleId == loadedSqlPart.scaleId &&
                          sqlPart.fromUtc == loadedSqlPart.fromUtc &&
                          sqlPart.toUtc == loadedSqlPart.toUtc;
    m_filter = filter;
    if (sameRows) {
        // Only the respondent or the alert term changed, or nothing did: the open summaries
        // answer them without the file, and a loading still under way goes on (Drain filters
        // what it brings by m_filter), instead of starting over.
        beginResetModel();
        Refilter();
        endResetModel();
        return;
    }
    Reload();
}

// Keeps m_all's order. Callers wrap it in a model reset, because every table row may come to mean
// another sitting.
void SittingModel::Refilter() {
    m_shown.clear();
    for (std::size_t i = 0; i < m_all.size(); ++i) {
        if (RespondentMatches(m_filter, m_all[i])) {
            m_shown.push_back(i);
        }
    }
}

void SittingModel::Reload() {
    StopWorker();
    beginResetModel();
    m_all.clear();
    m_shown.clear();
    m_loadedFilter = m_filter;
    m_opened = m_unreadable = m_toOpen = 0;
    m_loadError.clear();
    m_alertsKnown = false;
    m_otherAlerted.clear();
    auto job = std::make_shared<Job>();
    std::vector<StoredRow> first;
    try {
        if (!m_database.Unlocked()) {
            throw RecordsError(m_database.Label().toStdString() + ": the records are locked");
        }
        // The first rows are read and opened here, so the table shows them at once; the
        // worker reads the rest on a connection of its own.
        first = m_database.StoredRows(m_filter, m_sort, kFirstRows + 1);
        job->key = m_database.CopyReadingKey();
    } catch (...) {
        endResetModel();
        throw;
    }
    const bool more = first.size() > static_cast<std::size_t>(kFirstRows);
    if (more) {
        first.pop_back();
    }
    for (StoredRow& row : first) {
        m_unreadable += OpenOne(job->key, row) ? 0 : 1;
        job->shownFirst.insert(row.sitting.id);
        m_all.push_back(std::move(row.sitting));
    }
    m_opened = static_cast<int>(m_all.size());
    m_toOpen = more ? m_database.Count(SqlTerms(m_filter)) : m_opened;
    // Room for all at once: growing by doubling moved every opened sitting again and again.
    m_all.reserve(static_cast<std::size_t>(m_toOpen));
    if (!more && NeedsSummaries(m_filter, m_sort)) {
        SortSittings(m_all, m_sort);
    }
    Refilter();
    endResetModel();
    // Without time or scale terms the list holds every sitting, so its summaries tell every
    // alert; with them, the worker opens the others too, after the list.
    const bool others = HasSqlTerms(m_filter);
    if (!more && !others) {
        m_alertsKnown = true;
        emit Progress(m_opened, m_toOpen);
        emit Loaded();
        emit AlertsCounted();
        return;
    }
    m_loading = more;
    m_job = job;
    m_worker = std::thread(
        [this, job, more, others, source = m_database.Source(), filter = m_filter, sort = m_sort] {
            const auto notify = [this] {
                QMetaObject::invokeMethod(
                    this, [this] { Drain(); }, Qt::QueuedConnection);
            };
            // Every id the list holds, for leaving them out of the second pass.
            std::unordered_set<QString> listedIds;
            if (others) {
                listedIds.insert(job->shownFirst.begin(), job->shownFirst.end());
            }
            QString error;
            if (more) {
                int opened = static_cast<int>(job->shownFirst.size());
                std::size_t skipped = 0;
                error = OpenInOrder(
                    source, filter, sort, job->key, job->cancelled,
                    [&](std::vector<StoredRow>& rows) {
                        // Those the window already shows are left out; ids are unique, so once
                        // each was met there is nothing more to look up.
                        if (skipped < job->shownFirst.size()) {
                            std::erase_if(rows, [&](const StoredRow& row) {
                                const bool shown = skipped < job->shownFirst.size() &&
                                                   job->shownFirst.count(row.sitting.id) != 0;
                                skipped += shown ? 1 : 0;
                                return shown;
                            });
                        }
                    },
                    [&](std::vector<StoredRow>& rows, int unreadable) {
                        opened += static_cast<int>(rows.size());
                        {
                            const std::lock_guard lock(job->mutex);
                            for (StoredRow& row : rows) {
                                if (others) {
                                    listedIds.insert(row.sitting.id);
                                }
                                job->ready.push_back(std::move(row.sitting));
                            }
                            job->opened = opened;
                            job->unreadable += unreadable;
                        }
                        notify();
                    });
            }
            {
                const std::lock_guard lock(job->mutex);
                job->listed = true;
                if (!error.isEmpty()) {
                    job->error = error;
                }
            }
            notify();
            if (others && error.isEmpty() && !job->cancelled) {
                std::vector<Sitting> alerted;
                const QString otherError = OpenInOrder(
                    source, {}, {}, job->key, job->cancelled,
                    [&](std::vector<StoredRow>& rows) {
                        std::erase_if(rows, [&](const StoredRow& row) {
                            return listedIds.count(row.sitting.id) != 0;
                        });
                    },
                    [&](std::vector<StoredRow>& rows, int) {
                        for (StoredRow& row : rows) {
                            if (row.sitting.hasAlert) {
                                alerted.push_back(std::move(row.sitting));
                            }
                        }
                    });
                const std::lock_guard lock(job->mutex);
                job->alertsKnown = otherError.isEmpty() && !job->cancelled;
                job->otherAlerted = std::move(alerted);
            } else {
                const std::lock_guard lock(job->mutex);
                job->alertsKnown = !others && error.isEmpty() && !job->cancelled;
            }
            {
                const std::lock_guard lock(job->mutex);
                job->done = true;
            }
            // The secret key's copy is wiped as soon as it is no longer needed.
            job->key = ReadingKey{};
            notify();
        });
    // Only once the worker is under way, so that a slot may reload.
    emit Progress(m_opened, m_toOpen);
    if (!more) {
        emit Loaded();
    }
}

void SittingModel::Drain() {
    if (!m_job) {
        return;
    }
    const std::shared_ptr<Job> job = m_job;
    std::vector<Sitting> ready;
    bool listed = false;
    bool done = false;
    bool alertsKnown = false;
    {
        const std::lock_guard lock(m_job->mutex);
        ready.swap(m_job->ready);
        m_opened = std::max(m_opened, m_job->opened);
        m_unreadable += m_job->unreadable;
        m_job->unreadable = 0;
        if (!m_job->error.isEmpty()) {
            m_loadError = m_job->error;
        }
        listed = m_job->listed;
        done = m_job->done;
        if (done) {
            alertsKnown = m_job->alertsKnown;
            m_otherAlerted = std::move(m_job->otherAlerted);
        }
    }
    std::vector<std::size_t> matched;
    for (Sitting& s : ready) {
        if (RespondentMatches(m_filter, s)) {
            matched.push_back(m_all.size());
        }
        m_all.push_back(std::move(s));
    }
    if (!matched.empty()) {
        const int first = rowCount();
        beginInsertRows({}, first, first + static_cast<int>(matched.size()) - 1);
        m_shown.insert(m_shown.end(), matched.begin(), matched.end());
        endInsertRows();
    }
    if (m_loading) {
        emit Progress(m_opened, m_toOpen);
    }
    if (listed && m_loading) {
        m_loading = false;
        if (NeedsSummaries(m_filter, m_sort)) {
            beginResetModel();
            SortSittings(m_all, m_sort);
            Refilter();
            endResetModel();
        }
        emit Progress(m_opened, m_toOpen);
        emit Loaded();
        if (m_job != job) {
            return;  // reloaded meanwhile: the new load's worker is another
        }
    }
    if (done) {
        if (m_worker.joinable()) {
            m_worker.join();
        }
        m_job.reset();
        m_alertsKnown = alertsKnown;
        if (m_alertsKnown) {
            emit AlertsCounted();
        }
    }
}

// Blocks the calling thread, then drains directly instead of waiting for the event loop, so Loaded
// is emitted before this returns. With no load running it does nothing.
void SittingModel::WaitUntilLoaded() {
    if (m_worker.joinable()) {
        m_worker.join();
    }
    Drain();
}

// Throws std::out_of_range for a row not shown. The reference holds only until m_all next grows,
// is sorted or is reloaded.
const Sitting& SittingModel::At(int row) const {
    return m_all[m_shown.at(static_cast<std::size_t>(row))];
}

// m_all holds summaries without the answers, so the full sitting is fetched by id; it may have
// been deleted since the list was loaded.
Sitting SittingModel::Whole(int row) const {
    std::optional<Sitting> whole = m_database.Find(At(row).id);
    if (!whole) {
        throw RecordsError(m_database.Label().toStdString() + ": the sitting " +
                           At(row).id.toStdString() + " is no longer there");
    }
    return *whole;
}

std::vector<Sitting> SittingModel::AllFiltered(QStringList* unreadable) {
    WaitUntilLoaded();
    QStringList ids;
    for (const std::size_t i : m_shown) {
        ids << m_all[i].id;
    }
    return m_database.FindAll(ids, unreadable);
}

// A flat table: Qt asks with a valid parent for the children of a cell, and there are none.
int SittingModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

int SittingModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SittingModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Sitting& s = At(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
            case TimeColumn:
                return s.finishedUtc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
            case RespondentColumn:
                return s.bandText == kUnreadable ? QString() : RespondentShown(s.respondent);
            case ScaleColumn:
                return s.scaleName;
            case ScoreColumn:
                return s.totalShown ? s.scoreText : QString();
            case BandColumn:
                // The factors after the band text, so a list of DASS-21 sittings shows them.
                return s.factors.empty() ? s.bandText
                                         : s.bandText + QStringLiteral("（") + FactorSummary(s) +
                                               QStringLiteral("）");
            case AlertColumn:
                return s.hasAlert
                           ? QCoreApplication::translate("lucen::records::SittingModel", "！警示")
                           : QString();
            case SeatColumn:
                return s.insertedBy.isEmpty()
                           ? s.seat
                           : QStringLiteral("%1（%2）").arg(s.seat, s.insertedBy);
            default:
                return {};
        }
    }
    if (role == Qt::ToolTipRole && index.column() == AlertColumn && s.hasAlert) {
        return s.alerts.join(QLatin1Char('\n'));
    }
    if (role == Qt::ForegroundRole && s.hasAlert && index.column() == AlertColumn) {
        return QBrush(QColor(0xB0, 0, 0));
    }
    if (role == Qt::UserRole) {
        return s.id;
    }
    return {};
}

QVariant SittingModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    static const char* const kHeaders[] = {
        QT_TRANSLATE_NOOP("lucen::records::SittingModel", "时间"),
        QT_TRANSLATE_NOOP("lucen::records::SittingModel", "受测者"),
        QT_TRANSLATE_NOOP("lucen::records::SittingModel", "量表"),
        QT_TRANSLATE_NOOP("lucen::records::SittingModel", "得分"),
        QT_TRANSLATE_NOOP("lucen::records::SittingModel", "结果"),
        QT_TRANSLATE_NOOP("lucen::records::SittingModel", "警示"),
        QT_TRANSLATE_NOOP("lucen::records::SittingModel", "座位（登录名）")};
    if (section < 0 || section >= ColumnCount) {
        return {};
    }
    return QCoreApplication::translate("lucen::records::SittingModel", kHeaders[section]);
}

void SittingModel::sort(int column, Qt::SortOrder order) {
    static const SortColumn kColumns[] = {
        SortColumn::Time, SortColumn::Respondent, SortColumn::Scale, SortColumn::Score,
        SortColumn::Band, SortColumn::Alert,      SortColumn::Seat};
    if (column < 0 || column >= ColumnCount) {
        return;
    }
    const SittingSort next{kColumns[column], order == Qt::DescendingOrder};
    if (next.column == m_sort.column && next.descending == m_sort.descending) {
        return;
    }
    m_sort = next;
    // Every summary already open: ordering them again needs no second pass over the file.
    if (!m_loading) {
        beginResetModel();
        SortSittings(m_all, m_sort);
        Refilter();
        endResetModel();
        return;
    }
    Reload();
}

}  // namespace lucen::records
