#include <lucen/records/records_database.h>
#include <lucen/records/sink.h>

#include <QDir>
#include <QFileInfo>

namespace lucen::records {

QString RecordsPathBeside(const QString& contentDatabasePath) {
    return QFileInfo(contentDatabasePath).absoluteDir().filePath(QStringLiteral("records.db"));
}

DatabaseSink::DatabaseSink(QString fileName) : m_fileName(std::move(fileName)) {}

DatabaseSink::~DatabaseSink() = default;

void DatabaseSink::Record(const Sitting& sitting) {
    // Opened anew after a failure, so a file that was locked or read-only once is tried again.
    if (!m_database || !m_database->IsOpen()) {
        auto database = std::make_unique<RecordsDatabase>(m_fileName);
        database->Open(true);
        m_database = std::move(database);
    }
    try {
        m_database->Insert(sitting);
    } catch (...) {
        m_database.reset();
        throw;
    }
}

QString DatabaseSink::Where() const {
    return m_fileName;
}

}  // namespace lucen::records
