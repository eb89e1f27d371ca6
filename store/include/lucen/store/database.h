#pragma once

#include <QString>
#include <memory>

class QSqlDatabase;

namespace lucen::store {

class Dataset;
struct TableRows;

// The connection to one SQLite file. Opening never creates a missing file. Datasets over the
// same table share their rows through the connection, so a value posted by one dataset is what
// every other dataset over that table reads.
class Database {
public:
    explicit Database(QString fileName);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the file read-write; throws StoreError naming the file when it is missing, is not
    // an SQLite database, is damaged or cannot be opened. Opening an open database does nothing.
    void Open();
    void Close();
    bool IsOpen() const;
    const QString& FileName() const;

    // Whether the file's name no longer names the file this connection opened: it was deleted
    // or moved away, or another file was put under its name (a rebuild renames a new database
    // over the old one). The connection still reads the file it opened, but nothing written to
    // it would ever be seen again. False while closed.
    bool FileReplaced() const;

    // How long a statement waits for another program's lock before it fails; applies from the
    // next Open. The default is one second.
    void SetBusyTimeout(int milliseconds);

    // The underlying connection, for the authoring tool and tests. Only valid while open.
    QSqlDatabase Connection() const;

private:
    friend class Dataset;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace lucen::store
