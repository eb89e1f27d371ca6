#pragma once

#include <lucen/store/error.h>

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

class QSettings;

namespace lucen::seat {

// The server asked for a password and none was given (the password file has none for it), or
// refused the one given: the caller may ask the user and connect again.
class PasswordNeededError : public store::StoreError {
public:
    using StoreError::StoreError;
};

// Where a seat or the authoring tool finds the shared PostgreSQL server. Values are libpq
// connection keywords; a keyword that is not set leaves libpq's own default (its environment
// variables, the local socket), so the standard password file is read by libpq itself.
struct ServerSettings {
    std::map<QString, QString> keywords;
    // records_key of [server]: the records' public key the seat must find on the server, as its
    // fingerprint (RecordsKeyFingerprint); empty: the key seen at the first start is kept and
    // checked at every start after. Not a libpq keyword.
    QString recordsKeyFingerprint;

    // A libpq connection string: key=value pairs with libpq's quoting, or a postgresql:// URI.
    // Throws StoreError for a string libpq does not accept and for one holding a password
    // (a command line is visible to every user of the computer).
    static ServerSettings FromConnInfo(const QString& connInfo);
    // The [server] section of lucen.ini: host, port, database, user and the TLS settings
    // sslmode, sslrootcert, sslcert, sslkey, sslcrl, plus connect_timeout, passfile and
    // target_session_attrs, and records_key (the fingerprint the seat pins).
    // Throws StoreError for a password, an unknown key (a misspelt sslmode must not silently
    // mean no TLS) or a port that is no port.
    static ServerSettings FromIni(QSettings& ini, const QString& fileName);
    // Whether lucen.ini has a [server] section, which puts the program in seat mode.
    static bool IniHasServer(QSettings& ini);

    QString Value(const QString& keyword) const;
};

// One named Qt connection to the server, closed and removed when this goes.
class ServerConnection {
public:
    explicit ServerConnection(ServerSettings settings);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // A password typed at a prompt; it is handed to libpq and appears in no message.
    void SetPassword(const QString& password);
    // Throws StoreError naming the server (never the password) when it cannot connect.
    void Open();
    void Close();
    bool IsOpen() const;
    QSqlDatabase Connection() const;

    // "user@host:port/database" as libpq resolved it, for a title or status bar; from the
    // settings (blank parts left out) while not connected.
    QString Label() const;

private:
    ServerSettings m_settings;
    QString m_name;
    QString m_password;
};

namespace server {

// Our tables live in a schema of their own, so that only our roles are granted USAGE on it and
// nothing the database's other users create in public can shadow or reach them.
inline const QString kSchema = QStringLiteral("lucen");
inline const QString kSittingsTable = QStringLiteral("sittings");
inline const QString kRecordKeyTable = QStringLiteral("record_key");
// One row naming the content's current publication, so a seat can tell its copy is current.
inline const QString kPublicationTable = QStringLiteral("publication");
// Group roles (NOLOGIN): a seat's or a counsellor's login role is made a member of one.
inline const QString kSeatRole = QStringLiteral("lucen_seat");
inline const QString kCounsellorRole = QStringLiteral("lucen_counsellor");

// A column of a server table and the PostgreSQL type it has there.
struct ServerColumn {
    QString name;
    QString type;
};
struct ServerTable {
    QString name;
    std::vector<ServerColumn> columns;  // the first is the key
    bool optional = false;              // a database without it publishes as having no rows
};

// The three content tables with the columns of the SQLite format. 结果 and 说明 have no key of
// their own there; on the server they carry the SQLite rowid, which keeps their order.
const std::vector<ServerTable>& ContentTables();
// One sitting as a seat delivers it: plain list columns, then the sealed summary and payload.
const ServerTable& SittingsTable();
// The records' key pair (one row): the public key every seat seals to, and the secret key as
// the counsellor's records window wraps it. A seat may read only the public key.
const ServerTable& RecordKeyTable();

// How a seat delivers one sitting: every column of SittingsTable() bound in order. A retry of a
// delivered sitting does nothing. The clause names no conflict target on purpose: naming (id)
// would need SELECT on sittings, which a seat must not have; the key is the table's only
// unique constraint, so the effect is the same.
QString DeliverSittingStatement();

// `schema.table`, quoted.
QString Qualified(const QString& table);

// Schema, tables and roles, and exactly the grants each role needs. Safe to run again: it adds
// what is missing and takes back any other right our roles were given on our objects.
QStringList SetupStatements();
// Runs SetupStatements() in one transaction; throws StoreError. Needs a role that may create
// roles and schemas (a superuser or the database owner with CREATEROLE). The tables it owns are
// checked against their definition first: a column of another type, or a required column
// missing from a table that holds rows, is refused with a message naming the column; a missing
// column, key, NOT NULL or CHECK is made again. Returns what it put right, one line each.
QStringList Setup(QSqlDatabase& db);

struct PublishCounts {
    int catalogueRows = 0;
    int resultRows = 0;
    int noteRows = 0;
    // The publication published or copied: a fresh id per publish; empty for content published
    // before publications were named.
    QString version;
    // Through a kept copy: how many parts (a scale's rows of one table) came from the server;
    // -1 when the content was copied whole, 0 when the kept copy was current.
    int changedParts = -1;
};
// Replaces the server's content tables with those of the SQLite file `databaseFile`, in one
// transaction: a seat reading in one snapshot sees the old content or the new, never a mix, and
// a failure leaves the old content. Rows are deleted, not truncated: TRUNCATE would show an
// empty table to a reader whose snapshot is older. Throws StoreError.
PublishCounts Publish(const QString& databaseFile, QSqlDatabase& db);

// Copies the server's content tables into a new SQLite file `databaseFile` (which must not
// exist), all read in one snapshot, so the copy is one published version even while a publish
// commits. The seat role may run it. Throws StoreError; on failure no file is left.
// The copy also keeps the publication's version, which CopiedVersion reads back.
PublishCounts Fetch(QSqlDatabase& db, const QString& databaseFile);

// The version of the content the server publishes now; empty when none is named. One small
// query, so a seat can check its copy on every start. Throws StoreError.
QString PublishedVersion(QSqlDatabase& db);
// The version a copy made by Fetch holds; empty for a file that is missing, damaged or no
// such copy. Never throws.
QString CopiedVersion(const QString& databaseFile);

// A seat's copy of the content, kept between starts in `cacheFile` and refreshed only when the
// server publishes another version; a start then costs one small query and a local file copy.
// After a publish only the parts whose hash changed are fetched, and the result is checked
// against the published fingerprint. A checksum kept beside the copy (`cacheFile`.stamp) is
// checked on every use: a copy damaged or changed since is copied whole again.
// Copies the current content into `databaseFile` (which must not exist) and returns what it
// holds. Two seats sharing the cache may refresh it at once: each writes a file of its own and
// renames it into place. Throws StoreError; on failure neither file is left half written.
// After a refresh in parts the kept copy is brought up to date too: before this returns, or,
// when `keepLater` is given, by the function left there, which the caller runs when it likes
// (on another thread: it needs no connection), so that a seat's start need not wait for it.
PublishCounts FetchThroughCache(QSqlDatabase& db, const QString& cacheFile,
                                const QString& databaseFile,
                                std::function<void()>* keepLater = nullptr);

}  // namespace server

}  // namespace lucen::seat
