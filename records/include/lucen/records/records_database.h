#pragma once

#include <lucen/records/sitting.h>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

class QSqlDatabase;

namespace lucen::records {

// Which sittings a list shows. Empty or invalid members do not filter.
struct SittingFilter {
    QString respondentContains{};  // case-insensitive for Latin letters
    std::optional<qint64> scaleId{};
    QDateTime fromUtc{};  // finished at or after
    QDateTime toUtc{};    // finished before
    bool onlyAlerts = false;
};

enum class SortColumn { Time, Respondent, Scale, Score, Band, Alert };

struct SittingSort {
    SortColumn column = SortColumn::Time;
    bool descending = true;
};

// records.db: one SQLite file of sittings, apart from the test content so that rebuilding the
// content never touches it. The list columns (id, times, seat, scale, alert flag, fingerprint)
// are plain columns; the personal part is two payloads whose format is named beside them: a
// small summary in the list table (what a list shows and filters by) and the whole sitting in a
// table of its own. A sealed format can replace the plain one without a change of the tables.
//
// The file is in WAL mode with synchronous=FULL: a committed sitting survives a crash or a
// power cut, and a commit costs one fsync. Every error is RecordsError naming the file.
class RecordsDatabase {
public:
    explicit RecordsDatabase(QString fileName);
    ~RecordsDatabase();
    RecordsDatabase(const RecordsDatabase&) = delete;
    RecordsDatabase& operator=(const RecordsDatabase&) = delete;

    // create: a missing file is made, readable and writable by its owner only; otherwise a
    // missing file is an error.
    void Open(bool create);
    void Close();
    bool IsOpen() const;
    const QString& FileName() const;

    // Adds the sitting in one committed transaction. A sitting whose id is already stored is
    // left as it is, so writing the same sitting again never makes a second one.
    void Insert(const Sitting& sitting);
    // As Insert, for many sittings in one transaction.
    void InsertAll(const std::vector<Sitting>& sittings);

    // Sittings in the order asked, from offset on, at most limit of them (-1: all). Without
    // full only the list fields are read: the plain columns, respondent, score, band text and
    // alerts; the answers, category and multiplier stay empty. total: also the number of
    // sittings the filter lets through, counted in the same pass (worth it when the filter
    // reads every row anyway; with an offset past the end it reads 0).
    std::vector<Sitting> Page(const SittingFilter& filter, const SittingSort& sort, int offset,
                              int limit, bool full = true, int* total = nullptr) const;
    int Count(const SittingFilter& filter) const;
    std::optional<Sitting> Find(const QString& id) const;
    // Removes the sittings with these ids in one transaction; returns how many went.
    int Remove(const QStringList& ids);
    // The scales that have sittings, by name: (scale id, name of its latest sitting).
    std::vector<std::pair<qint64, QString>> Scales() const;

    QSqlDatabase Connection() const;

private:
    QString m_fileName;
    QString m_connection;
};

}  // namespace lucen::records
