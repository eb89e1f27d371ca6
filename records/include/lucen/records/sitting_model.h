#pragma once

#include <lucen/records/records_database.h>
#include <lucen/records/sitting.h>

#include <QAbstractTableModel>
#include <vector>

namespace lucen::records {

// The sittings of a records database as a table: time, respondent, scale, score, band and
// alert mark. Rows are read a page at a time as a view scrolls to them (canFetchMore /
// fetchMore), so memory follows what has been shown, not the size of the file. Filtering and
// sorting are done by SQL; sort() and SetFilter() start again from the first page.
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
        ColumnCount
    };
    static constexpr int kPageSize = 200;

    explicit SittingModel(RecordsDatabase& database, QObject* parent = nullptr);

    void SetFilter(const SittingFilter& filter);
    const SittingFilter& Filter() const { return m_filter; }
    // Reads the first page again (after sittings were added or removed).
    void Reload();
    // The sitting shown in a row, with its list fields only (no answers).
    const Sitting& At(int row) const;
    // The whole sitting shown in a row, read from the file.
    Sitting Whole(int row) const;
    // Every sitting the filter lets through, whole, in the shown order, loaded or not.
    std::vector<Sitting> AllFiltered() const;
    // How many sittings the filter lets through, loaded or not.
    int Total() const { return m_total; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    void sort(int column, Qt::SortOrder order) override;

private:
    RecordsDatabase& m_database;
    SittingFilter m_filter;
    SittingSort m_sort;
    std::vector<Sitting> m_rows;
    bool m_atEnd = false;
    int m_total = 0;
};

}  // namespace lucen::records
