#pragma once

#include <lucen/records/records_database.h>
#include <lucen/records/sitting.h>

#include <QAbstractTableModel>
#include <memory>
#include <thread>
#include <vector>

namespace lucen::records {

// The sittings of an unlocked records database as a table: time, respondent, scale, score,
// band and alert mark. The time, scale and alert filters and the plain sort columns are done
// by SQL; the summaries are then opened in memory, the first rows at once and the rest on a
// worker thread (every usable core) while the table already shows what is open. Filtering by
// respondent or alert and sorting by respondent, score, band or alert happen on the opened
// summaries. What it opened also tells which sittings have an alert, for their count.
class SittingModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        TimeColumn,
        RespondentColumn,
        ScaleColumn,
        ScoreColumn,
        BandColumn,
        AlertColumn,
        SeatColumn,  // the seat, and on the server the login that delivered the sitting
        ColumnCount
    };
    // Opened before Reload returns, so a window shows rows at once.
    static constexpr int kFirstRows = 200;

    explicit SittingModel(RecordsDatabase& database, QObject* parent = nullptr);
    ~SittingModel() override;

    void SetFilter(const SittingFilter& filter);
    const SittingFilter& Filter() const { return m_filter; }
    // Reads the records again (after sittings were added or removed).
    void Reload();
    // The sitting shown in a row, with its list fields only (no answers).
    const Sitting& At(int row) const;
    // The whole sitting shown in a row, read from the records.
    Sitting Whole(int row) const;
    // Every sitting the filter lets through, whole, in the shown order (waits for loading).
    // unreadable: as RecordsDatabase::FindAll.
    std::vector<Sitting> AllFiltered(QStringList* unreadable = nullptr);
    // How many sittings the filter lets through among those opened so far.
    int Total() const { return static_cast<int>(m_shown.size()); }

    // Summaries still being opened in the background.
    bool Loading() const { return m_loading; }
    int OpenedCount() const { return m_opened; }
    int ToOpenCount() const { return m_toOpen; }
    // Summaries that could not be opened (damaged, or sealed to other records).
    int UnreadableCount() const { return m_unreadable; }
    // Why the rest could not be read, when it could not.
    const QString& LoadError() const { return m_loadError; }
    // Blocks until every summary is open and shown, and the alerts are known.
    void WaitUntilLoaded();

    // Whether every sitting of the records has been opened since the last reload: those the
    // time and scale terms leave out are opened on the worker after the list, for their alert
    // flag alone. Only then does AlertedIds name them all.
    bool AlertsKnown() const { return m_alertsKnown; }
    // The ids of every sitting in the records with an alert, shown or not (once AlertsKnown).
    std::vector<QString> AlertedIds() const;
    // Those sittings with their list fields, as RecordsDatabase::Page gives them.
    std::vector<Sitting> AlertedSittings() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

signals:
    void Progress(int opened, int toOpen);
    void Loaded();
    // AlertsKnown has become true.
    void AlertsCounted();

private:
    struct Job;
    void StopWorker();
    // Takes what the worker has opened so far into the table.
    void Drain();
    // Which opened sittings the respondent filter lets through, in order.
    void Refilter();

    RecordsDatabase& m_database;
    SittingFilter m_filter;
    SittingSort m_sort;
    SittingFilter m_loadedFilter;      // what m_all was read with
    std::vector<Sitting> m_all;        // every opened sitting the SQL terms let through
    std::vector<std::size_t> m_shown;  // those the respondent filter lets through
    std::shared_ptr<Job> m_job;
    std::thread m_worker;
    bool m_loading = false;
    bool m_alertsKnown = false;
    std::vector<Sitting> m_otherAlerted;  // those with an alert that the SQL terms left out
    int m_opened = 0;
    int m_toOpen = 0;
    int m_unreadable = 0;
    QString m_loadError;
};

}  // namespace lucen::records
