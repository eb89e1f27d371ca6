#pragma once

#include <lucen/records/sitting.h>

#include <QString>
#include <memory>

namespace lucen::records {

class RecordsDatabase;

// Where finished sittings go. Record returns once the sitting is kept for good (committed,
// on disk) or throws RecordsError saying why it is not. Recording the same sitting (same id)
// twice keeps one.
class SittingSink {
public:
    virtual ~SittingSink() = default;
    virtual void Record(const Sitting& sitting) = 0;
    // A file or place a user would recognise, for messages.
    virtual QString Where() const = 0;
};

// records.db in the folder of the test database.
QString RecordsPathBeside(const QString& contentDatabasePath);

// A local records.db, made on the first sitting.
class DatabaseSink : public SittingSink {
public:
    explicit DatabaseSink(QString fileName);
    ~DatabaseSink() override;
    DatabaseSink(const DatabaseSink&) = delete;
    DatabaseSink& operator=(const DatabaseSink&) = delete;

    void Record(const Sitting& sitting) override;
    QString Where() const override;

private:
    QString m_fileName;
    std::unique_ptr<RecordsDatabase> m_database;
};

}  // namespace lucen::records
