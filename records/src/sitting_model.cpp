#include <lucen/records/error.h>
#include <lucen/records/sitting_model.h>

#include <QBrush>
#include <QColor>

namespace lucen::records {

SittingModel::SittingModel(RecordsDatabase& database, QObject* parent)
    : QAbstractTableModel(parent), m_database(database) {
    Reload();
}

void SittingModel::SetFilter(const SittingFilter& filter) {
    m_filter = filter;
    Reload();
}

void SittingModel::Reload() {
    beginResetModel();
    // A respondent filter reads every summary anyway: count in that same pass. Otherwise the
    // count comes from an index.
    if (m_filter.respondentContains.isEmpty()) {
        m_rows = m_database.Page(m_filter, m_sort, 0, kPageSize, false);
        m_total = m_database.Count(m_filter);
    } else {
        m_rows = m_database.Page(m_filter, m_sort, 0, kPageSize, false, &m_total);
    }
    m_atEnd = m_rows.size() < static_cast<std::size_t>(kPageSize);
    endResetModel();
}

const Sitting& SittingModel::At(int row) const {
    return m_rows.at(static_cast<std::size_t>(row));
}

Sitting SittingModel::Whole(int row) const {
    std::optional<Sitting> whole = m_database.Find(At(row).id);
    if (!whole) {
        throw RecordsError(m_database.FileName().toStdString() + ": the sitting " +
                           At(row).id.toStdString() + " is no longer there");
    }
    return *whole;
}

std::vector<Sitting> SittingModel::AllFiltered() const {
    return m_database.Page(m_filter, m_sort, 0, -1);
}

int SittingModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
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
                return RespondentShown(s.respondent);
            case ScaleColumn:
                return s.scaleName;
            case ScoreColumn:
                return s.scoreText;
            case BandColumn:
                return s.bandText;
            case AlertColumn:
                return s.hasAlert ? QStringLiteral("！警示") : QString();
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
    static const char* const kHeaders[] = {"时间", "受测者", "量表", "得分", "结果", "警示"};
    if (section < 0 || section >= ColumnCount) {
        return {};
    }
    return QString::fromUtf8(kHeaders[section]);
}

bool SittingModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !m_atEnd;
}

void SittingModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || m_atEnd) {
        return;
    }
    std::vector<Sitting> page =
        m_database.Page(m_filter, m_sort, static_cast<int>(m_rows.size()), kPageSize, false);
    m_atEnd = page.size() < static_cast<std::size_t>(kPageSize);
    if (page.empty()) {
        return;
    }
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(page.size()) - 1);
    for (Sitting& s : page) {
        m_rows.push_back(std::move(s));
    }
    endInsertRows();
}

void SittingModel::sort(int column, Qt::SortOrder order) {
    static const SortColumn kColumns[] = {SortColumn::Time,  SortColumn::Respondent,
                                          SortColumn::Scale, SortColumn::Score,
                                          SortColumn::Band,  SortColumn::Alert};
    if (column < 0 || column >= ColumnCount) {
        return;
    }
    m_sort = SittingSort{kColumns[column], order == Qt::DescendingOrder};
    Reload();
}

}  // namespace lucen::records
