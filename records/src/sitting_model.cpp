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
#include <memory>
#include <mutex>
#include <set>

namespace lucen::records {

namespace {

constexpr std::size_t kChunk = 4096;

const QString kUnreadable = QStringLiteral("（无法读取）");

// Opens one summary; one that does not open is shown as unreadable, not dropped, so that the
// list still counts it and it can be deleted.
bool OpenOne(const ReadingKey& key, StoredRow& row) {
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
    bool done = false;           // guarded by mutex
};

SittingModel::SittingModel(RecordsDatabase& database, QObject* parent)
    : QAbstractTableModel(parent), m_database(database) {
    Reload();
}

SittingModel::~SittingModel() {
    StopWorker();
}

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
    if (!more) {
        emit Progress(m_opened, m_toOpen);
        emit Loaded();
        return;
    }
    m_job = job;
    m_loading = true;
    emit Progress(m_opened, m_toOpen);
    // The worker reads chunk after chunk while a pool, one thread a usable core, opens them;
    // opened chunks are handed to the table in the order read.
    m_worker =
        std::thread([this, job, source = m_database.Source(), filter = m_filter, sort = m_sort] {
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
            int opened = static_cast<int>(job->shownFirst.size());
            // Called with mutex held.
            auto deliver = [&] {
                bool any = false;
                while (delivered < pieces.size() && pieces[delivered]->opened) {
                    Piece& piece = *pieces[delivered++];
                    opened += static_cast<int>(piece.rows.size());
                    const std::lock_guard lock(job->mutex);
                    for (StoredRow& row : piece.rows) {
                        job->ready.push_back(std::move(row.sitting));
                    }
                    job->opened = opened;
                    job->unreadable += piece.unreadable;
                    piece.rows = {};
                    any = true;
                }
                return any;
            };
            auto opener = [&] {
                std::unique_lock lock(mutex);
                for (;;) {
                    wake.wait(lock, [&] { return !pending.empty() || !reading || job->cancelled; });
                    if (job->cancelled || pending.empty()) {
                        return;
                    }
                    Piece& piece = *pieces[pending.front()];
                    pending.pop_front();
                    lock.unlock();
                    int unreadable = 0;
                    for (StoredRow& row : piece.rows) {
                        unreadable += OpenOne(job->key, row) ? 0 : 1;
                    }
                    lock.lock();
                    piece.unreadable = unreadable;
                    piece.opened = true;
                    if (deliver()) {
                        QMetaObject::invokeMethod(
                            this, [this] { Drain(); }, Qt::QueuedConnection);
                    }
                }
            };
            std::size_t skipped = 0;
            std::vector<std::thread> pool;
            for (unsigned t = 0; t < UsableCores(); ++t) {
                pool.emplace_back(opener);
            }
            try {
                RecordsDatabase::ReadStoredRows(
                    source, filter, sort, kChunk, [&](std::vector<StoredRow>& rows) {
                        // Those the window already shows are left out; ids are unique, so
                        // once each was met there is nothing more to look up.
                        if (skipped < job->shownFirst.size()) {
                            std::erase_if(rows, [&](const StoredRow& row) {
                                const bool shown = skipped < job->shownFirst.size() &&
                                                   job->shownFirst.count(row.sitting.id) != 0;
                                skipped += shown ? 1 : 0;
                                return shown;
                            });
                        }
                        auto piece = std::make_unique<Piece>();
                        piece->rows = std::move(rows);
                        {
                            const std::lock_guard lock(mutex);
                            pieces.push_back(std::move(piece));
                            pending.push_back(pieces.size() - 1);
                        }
                        wake.notify_one();
                        return !job->cancelled.load();
                    });
            } catch (const std::exception& e) {
                const std::lock_guard lock(job->mutex);
                job->error = QString::fromUtf8(e.what());
            }
            {
                const std::lock_guard lock(mutex);
                reading = false;
            }
            wake.notify_all();
            for (std::thread& thread : pool) {
                thread.join();
            }
            {
                const std::lock_guard lock(job->mutex);
                job->done = true;
            }
            // The secret key's copy is wiped as soon as it is no longer needed.
            job->key = ReadingKey{};
            QMetaObject::invokeMethod(
                this, [this] { Drain(); }, Qt::QueuedConnection);
        });
}

void SittingModel::Drain() {
    if (!m_job) {
        return;
    }
    std::vector<Sitting> ready;
    bool done = false;
    {
        const std::lock_guard lock(m_job->mutex);
        ready.swap(m_job->ready);
        m_opened = std::max(m_opened, m_job->opened);
        m_unreadable += m_job->unreadable;
        m_job->unreadable = 0;
        if (!m_job->error.isEmpty()) {
            m_loadError = m_job->error;
        }
        done = m_job->done;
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
    emit Progress(m_opened, m_toOpen);
    if (done) {
        if (m_worker.joinable()) {
            m_worker.join();
        }
        m_job.reset();
        m_loading = false;
        if (NeedsSummaries(m_filter, m_sort)) {
            beginResetModel();
            SortSittings(m_all, m_sort);
            Refilter();
            endResetModel();
        }
        emit Loaded();
    }
}

void SittingModel::WaitUntilLoaded() {
    if (m_worker.joinable()) {
        m_worker.join();
    }
    Drain();
}

const Sitting& SittingModel::At(int row) const {
    return m_all[m_shown.at(static_cast<std::size_t>(row))];
}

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
