#pragma once

// The published content cut into parts, each with a hash, so a seat that kept the content of an
// earlier publication fetches only the parts that changed. A part is the rows of one content
// table that belong to one catalogue entry: a scale's own row and its items in 量表, its bands
// in 结果, its factors and rules; 说明 is one part. The rows of a part are encoded value by value
// (type and bytes, in the server column's type) and hashed with SHA-256 in key order; the server
// computes these hashes itself from the rows it stores, when a publish commits, and the seat
// computes the same over its SQLite copy.

#include <lucen/seat/server.h>

#include <libpq-fe.h>
#include <sqlite3.h>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace lucen::seat::server {

inline const QString kContentPartTable = QStringLiteral("content_part");

// One part's hash: the table by its place in ContentTables(), the part, SHA-256 of its rows.
struct PartEntry {
    int table = 0;
    qint64 part = 0;
    std::array<unsigned char, 32> hash{};
    bool operator<(const PartEntry& o) const {
        return table != o.table ? table < o.table : part < o.part;
    }
    bool SamePart(const PartEntry& o) const { return table == o.table && part == o.part; }
};
// Sorted by table, then part.
using PartList = std::vector<PartEntry>;

// The server's table of part hashes (the current publication's), for the setup.
const ServerTable& ContentPartTable();
// Statements of the setup: indexes by part on the content tables, so a seat's request for a few
// parts reads only their rows.
QStringList PartIndexStatements();
// Run in a publish's transaction once the new rows and version are in: the part hashes of the
// content as the server now stores it, and the publication's fingerprint over them.
QStringList PublishPartStatements();

// SHA-512 over the entries in order: the published fingerprint.
QByteArray FingerprintOf(const PartList& parts);

// The SQL expression giving a row's part, the same text for PostgreSQL and SQLite.
QString PartExpression(const ServerTable& table);

// The part hashes the server publishes now and the fingerprint over them, read on `conn` (in
// the caller's transaction); nullopt when the current publication has none (published by a
// version that did not make them) or they do not add up to the fingerprint.
struct PublishedParts {
    QString version;
    QByteArray fingerprint;
    PartList parts;
};
std::optional<PublishedParts> ReadPublishedParts(PGconn* conn, QString* error);

// Writes the parts and fingerprint of a copy beside its version in the SQLite file. Returns an
// error text, empty on success.
QString WriteCopiedParts(sqlite3* sqlite, const PublishedParts& parts);

// What the seat keeps beside its copy of the content: which publication the file holds, how many
// rows, and a checksum of its bytes, so a copy damaged or changed since is never used.
struct CacheStamp {
    QString version;
    qint64 size = 0;
    quint64 checksum = 0;
    PublishCounts counts;
};
std::optional<CacheStamp> ReadCacheStamp(const QString& cacheFile);
// Written beside the file and renamed into place; a failure leaves no stamp, so the next start
// copies the content again.
void WriteCacheStamp(const QString& cacheFile, const CacheStamp& stamp);

// Copies `from` to `to` (which is replaced), returning the size and checksum of the bytes
// copied; nullopt when either file cannot be read or written.
std::optional<std::pair<qint64, quint64>> CopyWithChecksum(const QString& from, const QString& to);

// The size and checksum of a file's bytes, as CopyWithChecksum gives them.
std::optional<std::pair<qint64, quint64>> ChecksumOf(const QString& file);

// The incremental refresh: given a kept copy verified by its stamp, fetches from the server only
// the parts whose hash changed and applies them to a copy of it that becomes `target`, checking
// every part it wrote and the whole list against the published fingerprint. The kept copy is
// then brought to the publication the same way: before this returns, or, when `keepLater` is
// given, by the function left there (for a thread of the caller's; it needs no connection).
// nullopt (and nothing changed) when the kept copy or the server gives nothing to start from;
// the caller then copies the content whole.
std::optional<PublishCounts> UpdateCopiedParts(QSqlDatabase& db, const QString& cacheFile,
                                               const CacheStamp& stamp, const QString& target,
                                               std::function<void()>* keepLater);

// Makes `fresh` the kept copy `cacheFile`; false when it could not be renamed.
bool ReplaceKeptCopy(const QString& fresh, const QString& cacheFile);

// Indexes by part in a seat's copy, so that a refresh removes a part's rows without reading the
// whole table. Returns an error text, empty on success.
QString CreateLocalPartIndexes(sqlite3* sqlite);

// Shared with the whole copy (server_schema.cpp).
sqlite3* SqliteHandle(const QSqlDatabase& db);
QString CopyRows(sqlite3* sqlite, const ServerTable& table, PGresult* result);

}  // namespace lucen::seat::server
