/*
 * Keeps sealed sittings in a local SQLite table until the caller reports them delivered, with a
 * table of pinned server keys and a table of held ids in the same file. Open must come first: it
 * registers a Qt connection under a name unique to the object, and the methods that read or write
 * rows look the connection up by that name. Sittings go in through Add or AddAll, are read in
 * order of arrival through Pending, and leave through Remove, while Hold hides one without
 * deleting it. Database failures are thrown as RecordsError naming the spool.
 */
#include "seat_spool.h"

#include <lucen/records/error.h>
#include <lucen/records/owner_only.h>
#include <lucen/records/sitting_row.h>
#include <lucen/store/platform.h>
#include <lucen/store/transaction.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sqlite3.h>
#include <unistd.h>

namespace lucen::seat {

// A failure of either lookup, size or identity, gives nullopt, so a caller never gets an identity
// that is only half filled.
std::optional<FileIdentity> IdentityOf(const QString& path) {
    platform::FileIdentity id;
    const std::filesystem::path name(path.toStdU16String());
    std::error_code error;
    // This overload reports a missing file through `error` instead of throwing; the result is
    // judged together with the identity below.
    const auto size = std::filesystem::file_size(name, error);
    if (platform::IdentifyFile(name, id) != 0 || error) {
        return std::nullopt;
    }
    return FileIdentity{id.device, id.file, static_cast<std::int64_t>(size)};
}

namespace {

using records::PublicKey;
using records::RecordsError;
using records::SealedSitting;
using records::WithPayload;

// The spool's table: its order of arrival, the key each row was sealed to, and the sitting's own
// columns as records/ defines them.
QString Schema() {
    // Add depends on this UNIQUE: SQLite refuses ON CONFLICT (id) unless the column has a unique
    // index.
    QString columns = records::SqliteColumnsDefinition(WithPayload::Yes, " NOT NULL UNIQUE");
    // sealed_to goes in before the first comma, right behind the id's definition: "id X, a Y"
    // becomes "id X, sealed_to BLOB NOT NULL, a Y".
    const qsizetype afterId = columns.indexOf(u',');
    columns.insert(afterId, QStringLiteral(", sealed_to BLOB NOT NULL"));
    // AUTOINCREMENT never reuses a seq, even after the newest rows were deleted, so ordering by
    // seq is the order of arrival. IF NOT EXISTS leaves the rows of an existing spool alone.
    return QStringLiteral(
               "CREATE TABLE IF NOT EXISTS spool (seq INTEGER PRIMARY KEY AUTOINCREMENT, %1)")
        .arg(columns);
}

// Takes SQLite's own handle out of Qt's driver, or null when there is none. The type name is
// checked first because the cast below cannot check it. The handle stays the driver's and must not
// be closed by the caller.
sqlite3* SqliteHandle(const QSqlDatabase& db) {
    const QVariant handle = db.driver() != nullptr ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        return nullptr;
    }
    // The variant holds the pointer itself, so its data is the address of a sqlite3* and needs one
    // dereference.
    return *static_cast<sqlite3* const*>(handle.constData());
}

// SQLite forms the log's name by adding this to the database's name; Displace and Open both count
// on that.
const QString kLogSuffix = QStringLiteral("-wal");

// Copies the key's bytes, so the result does not depend on how long the key lives. This is the
// form bound to the BLOB columns and compared in CheckPinnedKey.
QByteArray KeyBytes(const PublicKey& key) {
    return QByteArray(reinterpret_cast<const char*>(key.data()),
                      static_cast<qsizetype>(key.size()));
}

}  // namespace

// Touches no file yet. Qt's connection names are shared by the whole process, so the UUID keeps
// two objects over the same file from replacing each other's connection.
SeatSpool::SeatSpool(QString fileName)
    : m_fileName(std::move(fileName)),
      m_connection(QStringLiteral("lucen.spool.") + QUuid::createUuid().toString()) {}

SeatSpool::~SeatSpool() {
    Close();
}

// Does nothing when the name is not registered, so it may be called twice or before Open. The
// `false` keeps Qt from opening the connection again just to close it.
void SeatSpool::Close() {
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

// Being registered stands for being open here, because the failure paths in Open unregister the
// name again through Close.
bool SeatSpool::IsOpen() const {
    return QSqlDatabase::contains(m_connection);
}

// All the names share one time stamp, and the suffix stays at the end: NAME-wal becomes
// NAME.displaced-TIME-wal. SQLite therefore still finds the log that belongs to the displaced file
// when someone opens it.
QString SeatSpool::Displace(const QString& fileName) {
    const QString aside =
        QStringLiteral("%1.displaced-%2")
            .arg(fileName,
                 QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz")));
    // Set by whichever of the three names exists, so a log left without its main file also counts
    // as something moved.
    bool moved = false;
    for (const QString& suffix : {QString(), kLogSuffix, QStringLiteral("-shm")}) {
        const QByteArray from = QFile::encodeName(fileName + suffix);
        if (::access(from.constData(), F_OK) == 0) {
            // A log left under the old name would be replayed into the new spool.
            if (platform::RenameOver(std::filesystem::path((fileName + suffix).toStdU16String()),
                                     std::filesystem::path((aside + suffix).toStdU16String())) !=
                0) {
                throw RecordsError("The seat's spool " + fileName.toStdString() +
                                   " cannot be moved aside: " + std::strerror(errno));
            }
            moved = true;
        }
    }
    return moved ? aside : QString();
}

void SeatSpool::Open() {
    if (QSqlDatabase::contains(m_connection)) {
        return;
    }
    const std::string file = m_fileName.toStdString();
    // The file must exist with its narrow rights before SQLite opens it, or SQLite would create it
    // with the process's default ones. SQLite gives the log and shared memory files it makes the
    // rights of the main file.
    records::CreateOwnerOnly(m_fileName, "The seat's spool " + file);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(m_fileName);
        // The window thread adding and the delivery thread removing wait for each other briefly.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open()) {
            // The reason is copied out before Close tears the connection down.
            const std::string why = db.lastError().text().toStdString();
            Close();
            throw RecordsError("The seat's spool " + file + " cannot be opened: " + why);
        }
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // Closing never deletes the log or the shared memory by their names: once the spool was
    // replaced under a connection, those names belong to the new spool.
    if (sqlite3* handle = SqliteHandle(db); handle != nullptr) {
        int persist = 1;
        // The setting belongs to the connection and not to the file, so each Open makes it again.
        sqlite3_file_control(handle, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    }
    QSqlQuery query(db);
    // The statements run in this order, and the first failure closes the connection. WAL mode is
    // stored in the file, but synchronous and secure_delete hold only for this connection and so
    // are set at every Open. secure_delete overwrites deleted rows with zeros, so a removed
    // sitting does not linger in the file's free space.
    for (const QString& statement :
         {QStringLiteral("PRAGMA journal_mode = WAL"), QStringLiteral("PRAGMA synchronous = FULL"),
          QStringLiteral("PRAGMA secure_delete = ON"), Schema(),
          QStringLiteral("CREATE TABLE IF NOT EXISTS pinned_key (server TEXT PRIMARY KEY NOT "
                         "NULL, public_key BLOB NOT NULL, pinned_utc TEXT NOT NULL)"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS held (id TEXT PRIMARY KEY NOT NULL)")}) {
        if (!query.exec(statement)) {
            const std::string why = query.lastError().text().toStdString();
            // Releases the statement first, so that it does not keep the connection busy while it
            // closes.
            query.finish();
            Close();
            throw RecordsError("The seat's spool " + file + " cannot be opened: " + why);
        }
    }
    // Asked only after the tables are in place. If the path names nothing by now, the file was
    // deleted under the connection, and rows written to it could not be found again.
    const std::optional<FileIdentity> opened = IdentityOf(m_fileName);
    if (!opened) {
        Close();
        throw RecordsError("The seat's spool " + file + " went while it was opened");
    }
    m_opened = *opened;
    // A log that does not exist is a valid answer, kept as nullopt and not treated as a failure.
    m_openedLog = IdentityOf(m_fileName + kLogSuffix);
}

namespace {

// What the server's checks refuse is refused here already, so that one row the server would
// never take cannot hold up every sitting spooled after it.
void CheckDeliverable(const SealedSitting& s, const QString& spool) {
    // Every field has a fixed width with leading zeros, so comparing two matching strings as text
    // also compares them as times: T09:59:59.000Z sorts before T10:00:00.000Z on the same day.
    const QRegularExpression time(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[.][0-9]{3}Z$"));
    // The checks form one chain, so only the first that fails is reported, and null at the end
    // means that the sitting passed. The size limits are inclusive: a summary of size 65536 passes
    // and one of 65537 does not.
    const char* why = nullptr;
    // The length is counted in UTF-8 bytes, not characters: 40 letters of two bytes each make 80
    // and are refused.
    if (s.id.isEmpty() || s.id.toUtf8().size() > 64) {
        why = "its id is empty or longer than 64 bytes";
    } else if (!time.match(s.startedUtc).hasMatch() || !time.match(s.finishedUtc).hasMatch() ||
               s.startedUtc > s.finishedUtc) {
        why = "its times are not stored times, or it finishes before it starts";
    } else if (s.format != records::SealedFormat() && s.format != records::SingleSealedFormat()) {
        why = "it is not sealed";
    } else if (s.summary.isEmpty() || s.summary.size() > 65536 || s.payload.isEmpty() ||
               s.payload.size() > 1048576) {
        why = "it is larger than any sitting the server takes";
    }
    if (why != nullptr) {
        // The id may be the very thing that is too long, so the message takes no more than its
        // first 64 characters.
        throw RecordsError("The sitting " + s.id.left(64).toStdString() +
                           " was not kept in the seat's spool " + spool.toStdString() + ": " + why);
    }
}

}  // namespace

// Checks before touching the database, so a refused sitting leaves no trace. Called alone, the
// INSERT commits by itself; called from AddAll, it joins the transaction open on the same
// connection.
void SeatSpool::Add(const PublicKey& sealedTo, const SealedSitting& s) {
    CheckDeliverable(s, m_fileName);
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    QVariantList values = records::SittingValues(s, WithPayload::Yes);
    // The statement below names sealed_to second, so its value must stand at index 1, right behind
    // the id.
    values.insert(1, KeyBytes(sealedTo));
    // The id is written out by hand, so section() drops it from the shared list: "id, a, b" leaves
    // "a, b", and the four values give "?, ?, ?, ?". For an id already spooled the first row stays
    // as it is, its sealed_to included, and no error is raised.
    query.prepare(
        QStringLiteral("INSERT INTO spool (id, sealed_to, %1) VALUES (%2) "
                       "ON CONFLICT (id) DO NOTHING")
            .arg(records::SittingColumnNames(WithPayload::Yes).section(u',', 1).trimmed(),
                 QStringList(values.size(), QStringLiteral("?")).join(QLatin1String(", "))));
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    if (!query.exec()) {
        throw RecordsError("The sitting was not kept in the seat's spool " +
                           m_fileName.toStdString() + ": " +
                           query.lastError().text().toStdString());
    }
}

// One refused sitting keeps the whole batch out, even those inserted before it. An empty list
// commits an empty transaction.
void SeatSpool::AddAll(const PublicKey& sealedTo, const std::vector<SealedSitting>& sittings) {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    store::Transaction tx(db);
    if (!tx.Begun()) {
        throw RecordsError("The sittings were not kept in the seat's spool " +
                           m_fileName.toStdString() + ": " + tx.LastError().text().toStdString());
    }
    for (const SealedSitting& s : sittings) {
        Add(sealedTo, s);  // a failure leaves the transaction, which rolls back as it goes
    }
    if (!tx.Commit()) {
        throw RecordsError("The sittings were not kept in the seat's spool " +
                           m_fileName.toStdString() + ": " + tx.LastError().text().toStdString());
    }
}

// Reading does not claim the rows: the same sittings come back at the next call until Remove or
// Hold takes them out. Held ids are filtered before LIMIT applies, so held rows at the front do
// not use up the batch.
std::vector<SealedSitting> SeatSpool::Pending(const PublicKey& sealedTo, int limit) {
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // Spares Qt from caching rows already read, which matters because each one carries its
    // payload.
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM spool WHERE sealed_to = ? AND id NOT IN (SELECT "
                                 "id FROM held) ORDER BY seq LIMIT ?")
                      .arg(records::SittingColumnNames(WithPayload::Yes)));
    query.addBindValue(KeyBytes(sealedTo));
    query.addBindValue(limit);
    if (!query.exec()) {
        throw RecordsError("The seat's spool " + m_fileName.toStdString() +
                           " cannot be read: " + query.lastError().text().toStdString());
    }
    std::vector<SealedSitting> rows;
    while (query.next()) {
        rows.push_back(records::SittingFromQuery(query, WithPayload::Yes));
    }
    return rows;
}

// An SQL operator cannot be bound like a value, so it is pasted into the text, while the key
// itself is bound. sealed_to is never null, so each row that is not held matches exactly one of
// "=" and "<>".
int SeatSpool::CountWhere(const char* comparison, const PublicKey& sealedTo) {
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("SELECT count(*) FROM spool WHERE sealed_to %1 ? AND id NOT IN "
                                 "(SELECT id FROM held)")
                      .arg(QLatin1String(comparison)));
    query.addBindValue(KeyBytes(sealedTo));
    if (!query.exec() || !query.next()) {
        throw RecordsError("The seat's spool " + m_fileName.toStdString() +
                           " cannot be read: " + query.lastError().text().toStdString());
    }
    return query.value(0).toInt();
}

int SeatSpool::Count(const PublicKey& sealedTo) {
    return CountWhere("=", sealedTo);
}

// Counts the waiting rows that Pending never returns for this key.
int SeatSpool::CountOthers(const PublicKey& sealedTo) {
    return CountWhere("<>", sealedTo);
}

namespace {

// A short form of a public key a person can compare: the first 8 bytes of its SHA-256, in hex.
QString Fingerprint(const QByteArray& key) {
    // Eight bytes give 16 hexadecimal digits with a colon between bytes. This form is for messages
    // only; the decision in CheckPinnedKey compares whole keys.
    return QString::fromLatin1(
        QCryptographicHash::hash(key, QCryptographicHash::Sha256).left(8).toHex(':'));
}

}  // namespace

// The first call for a server writes its key; later calls only compare and write nothing. The
// server is matched as exact text, so callers must spell it the same way every time.
void SeatSpool::CheckPinnedKey(const QString& server, const PublicKey& key) {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const QByteArray bytes = KeyBytes(key);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT public_key FROM pinned_key WHERE server = ?"));
    query.addBindValue(server);
    if (!query.exec()) {
        throw RecordsError("The seat's spool " + m_fileName.toStdString() +
                           " cannot be read: " + query.lastError().text().toStdString());
    }
    if (query.next()) {
        const QByteArray pinned = query.value(0).toByteArray();
        if (pinned != bytes) {
            throw RecordsError(
                QStringLiteral(
                    "The records key of %1 changed since this seat first used it (it was %2, "
                    "the server now gives %3). Sittings are not sealed to a key someone may "
                    "have put in its place. If the counsellor really made a new records key, "
                    "remove the table pinned_key from %4 (after its sittings were delivered).")
                    .arg(server, Fingerprint(pinned), Fingerprint(bytes), m_fileName)
                    .toStdString());
        }
        return;
    }
    // Ends the read before the write, so the insert does not start while this statement still
    // holds a snapshot of the database.
    query.finish();
    QSqlQuery pin(db);
    // There is no conflict clause on purpose of the primary key: if another connection pinned this
    // server in the meantime, the insert fails and throws instead of replacing that key.
    pin.prepare(
        QStringLiteral("INSERT INTO pinned_key (server, public_key, pinned_utc) VALUES "
                       "(?, ?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))"));
    pin.addBindValue(server);
    pin.addBindValue(bytes);
    if (!pin.exec()) {
        throw RecordsError(
            "The seat's spool " + m_fileName.toStdString() +
            " cannot keep the server's key: " + pin.lastError().text().toStdString());
    }
}

// Only records the ids; the sittings stay in the spool table. Each insert commits by itself when
// no transaction is open, so ids before a failure stay held, and an id already held is passed
// over.
void SeatSpool::Hold(const std::vector<QString>& ids) {
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("INSERT INTO held (id) VALUES (?) ON CONFLICT (id) DO NOTHING"));
    for (const QString& id : ids) {
        query.addBindValue(id);
        if (!query.exec()) {
            throw RecordsError(
                "The seat's spool " + m_fileName.toStdString() +
                " cannot keep a sitting back: " + query.lastError().text().toStdString());
        }
    }
}

// Counts ids and not spool rows, whatever key their sittings were sealed to.
int SeatSpool::CountHeld() {
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral("SELECT count(*) FROM held")) || !query.next()) {
        throw RecordsError("The seat's spool " + m_fileName.toStdString() +
                           " cannot be read: " + query.lastError().text().toStdString());
    }
    return query.value(0).toInt();
}

// Either all the deletes take effect or none. Rows are matched by id alone, and an id that is no
// longer there deletes nothing and is no error, so a removal may be repeated.
void SeatSpool::Remove(const std::vector<SealedSitting>& delivered) {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const std::string what =
        "The seat's spool " + m_fileName.toStdString() + " cannot forget the delivered sittings: ";
    store::Transaction tx(db);
    if (!tx.Begun()) {
        throw RecordsError(what + tx.LastError().text().toStdString());
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM spool WHERE id = ?"));
    for (const SealedSitting& s : delivered) {
        // exec starts the binding positions afresh, so the one prepared statement serves every id.
        query.addBindValue(s.id);
        if (!query.exec()) {
            const std::string why = query.lastError().text().toStdString();
            // The error text is taken first, then the statement is released, so the rollback finds
            // nothing still in use.
            query.finish();
            tx.Rollback();
            throw RecordsError(what + why);
        }
    }
    if (!tx.Commit()) {
        throw RecordsError(what + tx.LastError().text().toStdString());
    }
}

}  // namespace lucen::seat
