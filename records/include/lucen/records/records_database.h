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
// are plain columns; the personal part is one payload column whose format is named beside it,
// so a sealed format can join the plain one without a change of the table.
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

    // Sittings in the order asked, from offset on, at most limit of them.
    std::vector<Sitting> Page(const SittingFilter& filter, const SittingSort& sort, int offset,
                              int limit) const;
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
