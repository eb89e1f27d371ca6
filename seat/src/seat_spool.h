#pragma once

#include <lucen/records/seal.h>
#include <lucen/records/sitting_row.h>

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace lucen::seat {

// Which file a path names on its file system, and how long it is: a path whose file was deleted,
// replaced or cut short no longer names the one a connection opened.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    bool SameFile(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
};
// The file `path` names now; empty when there is none. The one platform call the spool makes.
std::optional<FileIdentity> IdentityOf(const QString& path);

// A seat's outbox: sealed sittings on their way to the server, in a small SQLite file that only
// its owner may read. Add returns once the row is on disk (WAL, synchronous=FULL), so a sitting
// survives a crash or a kill the moment it is spooled; a row is removed only after the server
// committed it. Each row keeps the public key it was sealed to, so that sittings sealed for one
// server's records are never delivered to another's.
//
// One object is one SQLite connection and belongs to the thread that opened it; the seat's window
// thread and its delivery thread each open their own over the same file.
class SeatSpool {
public:
    explicit SeatSpool(QString fileName);
    ~SeatSpool();
    SeatSpool(const SeatSpool&) = delete;
    SeatSpool& operator=(const SeatSpool&) = delete;

    // Makes the file (readable by its owner only) and its table when missing. Throws RecordsError
    // naming the file.
    void Open();
    void Close();
    bool IsOpen() const;
    const QString& FileName() const { return m_fileName; }
    // The file this connection opened: the spool and its write-ahead log (empty when there was
    // none), as they were at Open.
    const FileIdentity& Opened() const { return m_opened; }
    const std::optional<FileIdentity>& OpenedLog() const { return m_openedLog; }

    // Moves whatever the spool's name and its -wal and -shm name now aside, under one new name
    // beside them ("NAME.displaced-TIME"), so a new spool can be made there and what was there
    // is kept for a person to look at. Returns the new name, empty when nothing was there.
    static QString Displace(const QString& fileName);

    // Keeps the sitting until Remove; a sitting already spooled (same id) is kept once.
    void Add(const records::PublicKey& sealedTo, const records::SealedSitting& sitting);
    // All of them in one transaction: none is kept unless all are.
    void AddAll(const records::PublicKey& sealedTo,
                const std::vector<records::SealedSitting>& sittings);
    // Up to `limit` spooled sittings sealed to `sealedTo`, oldest first.
    std::vector<records::SealedSitting> Pending(const records::PublicKey& sealedTo, int limit);
    // How many sittings sealed to `sealedTo` wait, and how many sealed to any other key.
    int Count(const records::PublicKey& sealedTo);
    int CountOthers(const records::PublicKey& sealedTo);
    void Remove(const std::vector<records::SealedSitting>& delivered);

    // Trust on first use: the first start with a server records its records' public key here;
    // every later start with that server must find the same key, else RecordsError (a changed
    // key would mean sealing sittings to whoever changed it). `server`: "host:port/database".
    void CheckPinnedKey(const QString& server, const records::PublicKey& key);

    // Keeps sittings whose id the server holds for another row: never delivered again, never
    // dropped, counted by CountHeld (Pending and Count leave them out).
    void Hold(const std::vector<QString>& ids);
    int CountHeld();

private:
    // comparison: "=" or "<>", our own constants.
    int CountWhere(const char* comparison, const records::PublicKey& sealedTo);

    QString m_fileName;
    QString m_connection;
    FileIdentity m_opened;
    std::optional<FileIdentity> m_openedLog;
};

}  // namespace lucen::seat
