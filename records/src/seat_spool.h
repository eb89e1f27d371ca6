#pragma once

#include <lucen/records/seal.h>
#include <lucen/records/server_records.h>

#include <QString>
#include <vector>

namespace lucen::records {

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
    const QString& FileName() const { return m_fileName; }

    // Keeps the sitting until Remove; a sitting already spooled (same id) is kept once.
    void Add(const PublicKey& sealedTo, const SealedSitting& sitting);
    // Up to `limit` spooled sittings sealed to `sealedTo`, oldest first.
    std::vector<SealedSitting> Pending(const PublicKey& sealedTo, int limit);
    // How many sittings sealed to `sealedTo` wait, and how many sealed to any other key.
    int Count(const PublicKey& sealedTo);
    int CountOthers(const PublicKey& sealedTo);
    void Remove(const std::vector<SealedSitting>& delivered);

private:
    // comparison: "=" or "<>", our own constants.
    int CountWhere(const char* comparison, const PublicKey& sealedTo);

    QString m_fileName;
    QString m_connection;
};

}  // namespace lucen::records
