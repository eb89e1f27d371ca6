/*
 * Stores sittings in an SQLite file or in a server's tables, with their personal parts sealed to a
 * public key, and finds, opens, rewrites and deletes them. A RecordsSource says which of the two
 * it is; Open connects, then Unlock or UnlockWithRecoveryKey puts the secret key into m_key, which
 * OpenRow, FindAll and Page need. Inserting uses the public key alone and so works on locked
 * records. Lists run through RowsFrom and OpenSummary, whole sittings through FindAll. SetPassword
 * rewraps the server's key, but gives a file a new key pair and reseals what it holds in the same
 * transaction.
 */
#include <lucen/cipher/wipe.h>
#include <lucen/records/error.h>
#include <lucen/records/key_table.h>
#include <lucen/records/records_database.h>
#include <lucen/records/sitting_row.h>
#include <lucen/store/transaction.h>

#include <lucen/records/owner_only.h>
#include <lucen/store/error.h>

#include "key_check.h"
#include "list_rows.h"
#include "records_file.h"

#include "kept_rotation.h"
#include "key_rotation.h"

#include <fcntl.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lucen::records {

namespace {

// Written before sealing: plain JSON. Sealed: the same JSON sealed to the records' public key.
const QString kPlainPayload = QStringLiteral("json-1");
const QString& kSealedPayload = SealedFormat();
const QString& kSingleSealedPayload = SingleSealedFormat();

bool IsKnownFormat(const QString& format) {
    return format == kPlainPayload || format == kSealedPayload || format == kSingleSealedPayload;
}

QStringList SchemaStatements() {
    // SittingColumns must keep the payload last: it is taken from the back here, and InsertRows
    // counts its placeholders as one less than the columns. The statements all say IF NOT EXISTS,
    // so they can run again on a file that has the tables.
    const SittingColumn& payload = SittingColumns().back();
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS sittings (%1)")
            .arg(SqliteColumnsDefinition(WithPayload::No, " PRIMARY KEY NOT NULL")),
        // Every answer, apart from the list columns, so that listing and filtering never read
        // them.
        QStringLiteral("CREATE TABLE IF NOT EXISTS sitting_payloads ("
                       " id TEXT PRIMARY KEY NOT NULL REFERENCES sittings (id), %1 %2)")
            .arg(QLatin1String(payload.name), ColumnType(payload, Dialect::Sqlite)),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS sittings_by_time ON sittings (finished_utc, id)"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS sittings_by_scale ON sittings (scale_id, finished_utc)"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS sittings_by_alert ON sittings (has_alert, finished_utc)"),
    };
}

const QString kColumns = SittingColumnNames(WithPayload::No);
// Queries over these columns are read by position in ClearColumns, FindAll and RowsFrom: 0 is the
// id, 8 the payload format, 9 the summary, and the column added after them, the payload or
// inserted_by, is 10. A new list column shifts these numbers.
const QString kListColumns = SittingColumnNames(WithPayload::No, QStringLiteral("s."));

// bound holds one value for each '?' in sql, in the same order; values a caller adds, such as the
// limit in RowsFrom, go after them.
struct Where {
    QString sql;
    QVariantList bound;
};

// Builds only the terms that can be tested on clear columns. The respondent and alert filters are
// left to RespondentMatches, once a row is open. The period includes its start and excludes its
// end, so adjoining periods share no sitting. No terms give an empty text, which selects every
// row.
Where WhereOf(const SittingFilter& filter) {
    QStringList terms;
    Where where;
    if (filter.scaleId) {
        terms << QStringLiteral("s.scale_id = ?");
        where.bound << QVariant::fromValue(*filter.scaleId);
    }
    if (filter.fromUtc.isValid()) {
        terms << QStringLiteral("s.finished_utc >= ?");
        where.bound << StoredTime(filter.fromUtc);
    }
    if (filter.toUtc.isValid()) {
        terms << QStringLiteral("s.finished_utc < ?");
        where.bound << StoredTime(filter.toUtc);
    }
    if (!terms.isEmpty()) {
        where.sql = QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
    }
    return where;
}

// What differs between a records.db file and the server's sittings: how a connection is made,
// where the whole sitting is kept (a table of its own in the file, a column of the sittings row
// on the server) and the order of text (SQLite compares bytes; the server's database may have a
// collation that does not) are here. The rest is an IsServer() test in Open, InsertAll (seats
// deliver) and SetPassword (only a file holds plain sittings from before sealing, and a log to
// copy back).
namespace dialect {

QString Text(const QString& column, bool server) {
    return server ? column + QStringLiteral(" COLLATE \"C\"") : column;
}

// The LEFT JOIN keeps a file's sitting whose payload row is gone: it comes back with a null
// payload, which FindAll reports as missing answers instead of taking the sitting for one never
// stored.
QString WholeSitting(bool server, const QString& sittings) {
    return server ? QStringLiteral("SELECT %1, s.payload FROM %2 AS s WHERE s.id = ?")
                        .arg(kListColumns, sittings)
                  : QStringLiteral(
                        "SELECT %1, p.payload FROM sittings AS s LEFT JOIN sitting_payloads AS p "
                        "ON p.id = s.id WHERE s.id = ?")
                        .arg(kListColumns);
}

// The payload row refers to the sittings row and so is deleted first. The sittings statement must
// stay last, because Remove counts by it.
QStringList RemoveStatements(bool server, const QString& sittings) {
    QStringList statements;
    if (!server) {
        statements << QStringLiteral("DELETE FROM sitting_payloads WHERE id = ?");
    }
    return statements << QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(sittings);
}

constexpr const char* kInsufficientPrivilege = "42501";
constexpr const char* kUndefinedTable = "42P01";

// Connects with the source's login. The first read is made here, so that a login the server
// does not let read the sittings is told so at once, in words, rather than by the first list.
std::unique_ptr<ServerLink> Connect(const RecordsSource& source) {
    std::unique_ptr<ServerLink> link = source.MakeLink();
    link->Open();
    const std::string label = "server " + link->Label().toStdString();
    QSqlQuery query(link->Connection());
    // LIMIT 0 fetches no row, but the server still checks that the table exists and may be read.
    if (!query.exec(QStringLiteral("SELECT id FROM %1 LIMIT 0")
                        .arg(link->Table(QStringLiteral("sittings"))))) {
        const QSqlError error = query.lastError();
        if (error.nativeErrorCode() == QLatin1String(kInsufficientPrivilege)) {
            // The text before the first '@': user@host gives user; a label with no '@' is taken
            // whole.
            const QString user = link->Label().section(u'@', 0, 0);
            throw RecordsError(label + ": the login '" + user.toStdString() +
                               "' may not read the records (the server refused it); a seat's "
                               "login only delivers sittings, so open the records with a "
                               "counsellor's login");
        }
        if (error.nativeErrorCode() == QLatin1String(kUndefinedTable)) {
            throw RecordsError(label +
                               ": the server has no records tables; run 'lucen-content "
                               "server-setup' on it");
        }
        throw RecordsError(label + ": " + error.text().trimmed().toStdString());
    }
    return link;
}

}  // namespace dialect

// Ties are broken by finishing time and then by id, all in one direction. As ids are unique the
// order is complete, so a LIMIT picks the same rows each time, and SortSittings uses the same tie
// rule in memory.
QString OrderOf(const SittingSort& sort, bool server) {
    QString key;
    const QString time = dialect::Text(QStringLiteral("s.finished_utc"), server);
    const QString id = dialect::Text(QStringLiteral("s.id"), server);
    switch (sort.column) {
        case SortColumn::Time:
            key = time;
            break;
        case SortColumn::Scale:
            key = dialect::Text(QStringLiteral("s.scale_name"), server);
            break;
        case SortColumn::Seat:
            key = dialect::Text(QStringLiteral("s.seat"), server);
            break;
        case SortColumn::Respondent:
        case SortColumn::Score:
        case SortColumn::Band:
        case SortColumn::Alert:
            // Sealed: ordered in memory once open. Newest first meanwhile.
            return QStringLiteral(" ORDER BY %1 DESC, %2 DESC").arg(time, id);
    }
    const QString direction = sort.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    return QStringLiteral(" ORDER BY ") + key + direction + QStringLiteral(", ") + time +
           direction + QStringLiteral(", ") + id + direction;
}

}  // namespace

// Filled by File or Server before the source holds it; copies of a source can then share it. A set
// makeLink is what marks a server. A default source has none of this, which is why the accessors
// test m_shared and fall back to an empty text that outlives the call.
struct RecordsSource::Shared {
    QString fileName;
    ServerLinkMaker makeLink;
    QString serverLabel;
    QString label;
};

RecordsSource RecordsSource::File(QString fileName) {
    auto shared = std::make_shared<Shared>();
    // Copied here because the next line moves fileName away.
    shared->label = fileName;
    shared->fileName = std::move(fileName);
    RecordsSource source;
    source.m_shared = std::move(shared);
    return source;
}

RecordsSource RecordsSource::Server(ServerLinkMaker makeLink, QString serverLabel) {
    auto shared = std::make_shared<Shared>();
    shared->makeLink = std::move(makeLink);
    shared->label = QStringLiteral("server ") + serverLabel;
    shared->serverLabel = std::move(serverLabel);
    RecordsSource source;
    source.m_shared = std::move(shared);
    return source;
}

bool RecordsSource::IsServer() const {
    return m_shared && m_shared->makeLink;
}

const QString& RecordsSource::FileName() const {
    static const QString none;
    return m_shared ? m_shared->fileName : none;
}

std::unique_ptr<ServerLink> RecordsSource::MakeLink() const {
    return IsServer() ? m_shared->makeLink() : nullptr;
}

const QString& RecordsSource::ServerLabel() const {
    static const QString none;
    return m_shared ? m_shared->serverLabel : none;
}

const QString& RecordsSource::Label() const {
    static const QString none;
    return m_shared ? m_shared->label : none;
}

RecordsDatabase::RecordsDatabase(QString fileName)
    : RecordsDatabase(RecordsSource::File(std::move(fileName))) {}

// A random connection name keeps several databases in one process apart, as Qt holds connections
// in one list by name; opening the same file twice gives two connections.
RecordsDatabase::RecordsDatabase(RecordsSource source)
    : m_source(std::move(source)),
      m_label(m_source.Label()),
      m_connection(QUuid::createUuid().toString()) {}

RecordsDatabase::~RecordsDatabase() {
    Close();
}

QString RecordsDatabase::ServerLabel() const {
    if (!IsServer()) {
        return {};
    }
    return m_server ? m_server->Label() : m_source.ServerLabel();
}

// Code for both kinds must pass table names through here. Until a server is connected the name
// comes back unchanged.
QString RecordsDatabase::Table(const QString& name) const {
    return m_server ? m_server->Table(name) : name;
}

const QString& RecordsDatabase::FileName() const {
    return m_source.FileName();
}

// false stops Qt from opening the connection by itself, so asking for it after Close does not
// bring it back. A server that is not connected gives an invalid database.
QSqlDatabase RecordsDatabase::Connection() const {
    if (IsServer()) {
        return m_server ? m_server->Connection() : QSqlDatabase();
    }
    return QSqlDatabase::database(m_connection, false);
}

bool RecordsDatabase::IsOpen() const {
    if (IsServer()) {
        return m_server && m_server->IsOpen();
    }
    return QSqlDatabase::contains(m_connection) && Connection().isOpen();
}

// Leaves m_key and m_unlocked alone; Lock clears them. removeDatabase needs every handle and query
// on the connection to be gone, so callers must let theirs go first. The temporary from
// Connection() ends with its own statement.
void RecordsDatabase::Close() {
    m_batch.reset();
    m_server.reset();
    if (QSqlDatabase::contains(m_connection)) {
        Connection().close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

// Does nothing if already open. Without create, a missing file is an error and none is made.
// CheckPrivateFile and AdoptOwnerOnly run before SQLite opens the file, and a failure during setup
// closes the connection, so a later call starts afresh.
void RecordsDatabase::Open(bool create) {
    if (IsOpen()) {
        return;
    }
    if (IsServer()) {
        m_server = dialect::Connect(m_source);
        m_label = QStringLiteral("server ") + ServerLabel();
        return;
    }
    const QString& fileName = m_source.FileName();
    const std::string file = fileName.toStdString();
    CheckPrivateFile(fileName, file);
    if (!QFileInfo::exists(fileName)) {
        if (!create) {
            throw RecordsError(file + ": no sittings have been recorded here yet");
        }
        CreateOwnerOnly(fileName, file);
    }
    // SQLite gives its -wal and -shm the main file's mode, so the main file goes first.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        AdoptOwnerOnly(fileName + QLatin1String(suffix), file + suffix + ":", create);
    }
    // The last program to close the records folds its log in and removes it: a log in place
    // means one that is still running or one that stopped without closing them.
    const bool unclean = QFileInfo(fileName + QStringLiteral("-wal")).size() > 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(fileName);
        db.setConnectOptions(RecordsConnectOptions(false));
        if (!db.open()) {
            const std::string why = db.lastError().text().toStdString();
            Close();
            throw RecordsError(file + ": cannot be opened: " + why);
        }
    }
    try {
        QSqlDatabase db = Connection();
        m_damage =
            QString::fromStdString(SetUpRecordsFile(db, file, SchemaStatements(), create, unclean));
    } catch (...) {
        Close();
        throw;
    }
}

namespace {

// The list columns of a query over kListColumns.
Sitting ClearColumns(const QSqlQuery& query) {
    Sitting s;
    s.id = query.value(0).toString();
    s.startedUtc = ParseStoredTime(query.value(1).toString());
    s.finishedUtc = ParseStoredTime(query.value(2).toString());
    s.seat = query.value(3).toString();
    s.scaleId = query.value(4).toLongLong();
    s.scaleName = query.value(5).toString();
    s.hasAlert = query.value(6).toInt() != 0;
    s.fingerprint = query.value(7).toString();
    return s;
}

RecordsError UnknownFormat(const Sitting& s) {
    return RecordsError("sitting " + s.id.toStdString() +
                        ": stored in a format this version cannot read");
}

// The text of a sealed part, in either sealed format.
std::string Opened(const ReadingKey& key, const Sitting& s, const QString& format,
                   const QByteArray& sealed, const std::string& context) {
    if (!key.present) {
        throw RecordsError("sitting " + s.id.toStdString() +
                           ": sealed, but these records have no key to open it");
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.constData());
    const auto size = static_cast<std::size_t>(sealed.size());
    try {
        // Only the batch format takes a context; a sitting sealed singly is opened with the keys
        // alone. A SealError from either leaves as a RecordsError that names the sitting, the type
        // FindAll collects.
        if (format == kSealedPayload) {
            return key.batches->Open(key.publicKey, key.secretKey, bytes, size, context);
        }
        return Unseal(key.publicKey, key.secretKey, bytes, size);
    } catch (const SealError& e) {
        throw RecordsError("sitting " + s.id.toStdString() + ": " + e.what());
    }
}

void Run(QSqlQuery& query, const QString& file) {
    if (!query.exec()) {
        throw RecordsError(file.toStdString() + ": " + query.lastError().text().toStdString());
    }
}

// An unprotected secret key loaded with the rest of the row is not kept around.
void Forget(WrappedKey& wrapped) {
    // Only the box is wiped. The public key and the password flag stay readable, and callers use
    // them after this.
    if (!wrapped.box.empty()) {
        cipher::WipeBytes(wrapped.box.data(), wrapped.box.size());
    }
}

}  // namespace

// Takes the key as an argument and touches no member, so rows can be opened away from the database
// object. Clearing the time texts marks them as parsed; a second call leaves the times alone.
void OpenSummary(const ReadingKey& key, StoredRow& row) {
    if (!row.finishedText.isEmpty()) {
        row.sitting.startedUtc = ParseStoredTime(row.startedText);
        row.sitting.finishedUtc = ParseStoredTime(row.finishedText);
        row.startedText.clear();
        row.finishedText.clear();
    }
    if (row.format == kPlainPayload) {
        ReadListPayload(row.summary, row.sitting);
    } else if (row.format == kSealedPayload || row.format == kSingleSealedPayload) {
        // The summary and the answers have contexts of their own, each made from the sitting's id,
        // so one must not be opened with the other's. fromRawData below only points into text, so
        // wiping waits until the payload is read.
        std::string text =
            Opened(key, row.sitting, row.format, row.summary, SummaryContext(row.sitting.id));
        ReadListPayload(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())),
                        row.sitting);
        cipher::WipeBytes(text.data(), text.size());
    } else {
        throw UnknownFormat(row.sitting);
    }
}

// True where the database cannot answer because the filter or the sort key is sealed. Time, scale
// and seat stand in clear columns and are ordered by OrderOf, so Page then keeps the order it got.
bool NeedsSummaries(const SittingFilter& filter, const SittingSort& sort) {
    return !filter.respondentContains.isEmpty() || filter.onlyAlerts ||
           sort.column == SortColumn::Respondent || sort.column == SortColumn::Score ||
           sort.column == SortColumn::Band || sort.column == SortColumn::Alert;
}

// Call it after OpenRow, since the respondent comes from the summary. An empty search text matches
// everyone, and upper and lower case are alike.
bool RespondentMatches(const SittingFilter& filter, const Sitting& sitting) {
    return (!filter.onlyAlerts || sitting.hasAlert) &&
           (filter.respondentContains.isEmpty() ||
            sitting.respondent.contains(filter.respondentContains, Qt::CaseInsensitive));
}

// Compares by the chosen column, then by finishing time, then by id. Descending turns the whole
// comparison round, ties included: of two sittings with score 12, the later one comes first.
// Strict < and > keep an equal pair unordered, as std::stable_sort requires.
void SortSittings(std::vector<Sitting>& sittings, const SittingSort& sort) {
    auto key = [&](const Sitting& a, const Sitting& b) -> int {
        switch (sort.column) {
            case SortColumn::Respondent:
                return a.respondent.compare(b.respondent);
            case SortColumn::Score:
                return a.score < b.score ? -1 : (b.score < a.score ? 1 : 0);
            case SortColumn::Band:
                return a.bandText.compare(b.bandText);
            case SortColumn::Scale:
                return a.scaleName.compare(b.scaleName);
            case SortColumn::Alert:
                return int{a.hasAlert} - int{b.hasAlert};
            case SortColumn::Seat:
                return a.seat.compare(b.seat);
            case SortColumn::Time:
                break;
        }
        return 0;
    };
    std::stable_sort(sittings.begin(), sittings.end(), [&](const Sitting& a, const Sitting& b) {
        int order = key(a, b);
        if (order == 0) {
            order = a.finishedUtc < b.finishedUtc ? -1 : (b.finishedUtc < a.finishedUtc ? 1 : 0);
        }
        if (order == 0) {
            order = a.id.compare(b.id);
        }
        return sort.descending ? order > 0 : order < 0;
    });
}

// Asks what is stored and not m_key, so it works while the records are locked and sees a password
// set by another program.
RecordsDatabase::Protection RecordsDatabase::KeyProtection() const {
    QSqlDatabase db = Connection();
    WrappedKey wrapped;
    if (!LoadWrappedKey(db, wrapped, Table(QStringLiteral("record_key")))) {
        return Protection::NoKey;
    }
    Forget(wrapped);
    return wrapped.passwordProtected ? Protection::Password : Protection::Unprotected;
}

// Records with no key yet count as unlocked with an absent key, which CatchUpKey fills in later.
// On a wrong password or a damaged key it throws before m_key or m_unlocked change, so the earlier
// state stays.
void RecordsDatabase::Unlock(const SecretBytes* password) {
    QSqlDatabase db = Connection();
    WrappedKey wrapped;
    if (!LoadWrappedKey(db, wrapped, Table(QStringLiteral("record_key")))) {
        m_key = ReadingKey{};
        m_unlocked = true;
        return;
    }
    ReadingKey key;
    try {
        const SecretBytes* given = wrapped.passwordProtected ? password : nullptr;
        if (IsServer()) {
            // The server's public key is not changed from here, so there is no mending.
            key.secretKey = UnwrapSecretKey(wrapped, given);
        } else {
            // What the password opens is these records' own: a stored public key that does not
            // match it is what is damaged, and is rebuilt.
            key.secretKey = OpenSecretKey(wrapped, given);
            if (!MendPublicKey(db, wrapped, key.secretKey, wrapped.passwordProtected)) {
                throw SealError("The records key is damaged (it does not match its public key).");
            }
        }
    } catch (...) {
        Forget(wrapped);
        throw;
    }
    Forget(wrapped);
    key.present = true;
    // Read after MendPublicKey, which may have rebuilt it.
    key.publicKey = wrapped.publicKey;
    m_key = std::move(key);
    m_unlocked = true;
}

// The recovered key goes into m_key first, because SetPassword refuses locked records and opens
// the stored rows with that key. If SetPassword throws, the records stay unlocked under the old
// password. The result is SetPassword's: whether the log was cleared, not whether the password was
// set.
bool RecordsDatabase::UnlockWithRecoveryKey(std::string_view recoveryKey,
                                            const SecretBytes& newPassword) {
    QSqlDatabase db = Connection();
    WrappedKey wrapped;
    if (!LoadWrappedKey(db, wrapped, Table(QStringLiteral("record_key")))) {
        throw RecordsError(m_label.toStdString() + ": these records have no key yet");
    }
    // The stored secret is not needed, as the recovery text yields it; the public key is still
    // read below.
    Forget(wrapped);
    ReadingKey key;
    if (IsServer()) {
        key.secretKey = SecretKeyFromRecoveryText(recoveryKey, wrapped.publicKey);
    } else {
        key.secretKey = SecretKeyFromRecoveryText(recoveryKey);
        if (!MendPublicKey(db, wrapped, key.secretKey, false)) {
            throw WrongPasswordError("This recovery key belongs to other records.");
        }
    }
    key.present = true;
    key.publicKey = wrapped.publicKey;
    m_key = std::move(key);
    m_unlocked = true;
    return SetPassword(newPassword);
}

// m_writingKey stays, being a public key, so sittings can still be inserted.
void RecordsDatabase::Lock() {
    m_key = ReadingKey{};
    m_unlocked = false;
}

// Gives the caller a secret of its own, made from the bytes through FromBytes, so it outlasts a
// later Lock. With no key the copy has present false and no secret.
ReadingKey RecordsDatabase::CopyReadingKey() const {
    ReadingKey copy;
    copy.present = m_key.present;
    copy.publicKey = m_key.publicKey;
    copy.batches = m_key.batches;
    if (m_key.present) {
        copy.secretKey = SecretBytes::FromBytes(m_key.secretKey.Data(), m_key.secretKey.Size());
    }
    return copy;
}

std::string RecordsDatabase::RecoveryKey() const {
    if (!m_unlocked || !m_key.present) {
        throw RecordsError(m_label.toStdString() + ": the records are locked");
    }
    return RecoveryKeyText(m_key.secretKey);
}

namespace {

ReadingKey CopyOf(const ReadingKey& key) {
    ReadingKey copy;
    copy.present = key.present;
    copy.publicKey = key.publicKey;
    copy.batches = key.batches;
    if (key.present) {
        copy.secretKey = SecretBytes::FromBytes(key.secretKey.Data(), key.secretKey.Size());
    }
    return copy;
}

// Tries of the checkpoint after a new key; each waits for the busy timeout (1 s) first.
constexpr int kCheckpointAttempts = 3;

}  // namespace

// Replaces the password, and in a file the key pair with it. Stored key, check and resealed rows
// change in one transaction, so a failure leaves the old password working. False is no failure:
// the password is set, but the file's log may still hold replaced bytes.
bool RecordsDatabase::SetPassword(const SecretBytes& password) {
    const std::string file = m_label.toStdString();
    if (!m_unlocked) {
        throw RecordsError(file + ": the records are locked");
    }
    QSqlDatabase db = Connection();
    // Taken before the stored key is read, so in a file no other program can change the key or add
    // a sitting between that read and the commit.
    store::Transaction tx(db, store::Transaction::Mode::Immediate);
    if (!tx.Begun()) {
        throw RecordsError(file +
                           ": the password was not set: " + tx.LastError().text().toStdString());
    }
    ReadingKey next;
    try {
        // The key that opens what is stored now.
        ReadingKey old;
        WrappedKey current;
        // A key held in memory must still be the stored one. If none is held, a stored key is
        // taken up only when unprotected, since its password is unknown here. With nothing stored,
        // old stays absent and a file gets its first key.
        if (LoadWrappedKey(db, current, Table(QStringLiteral("record_key")))) {
            Forget(current);
            if (m_key.present) {
                if (current.publicKey != m_key.publicKey) {
                    throw RecordsError(file +
                                       ": the records' key changed meanwhile; open them again");
                }
                old = CopyOf(m_key);
            } else if (!current.passwordProtected) {
                // A first sitting made the key after these records were opened.
                old.secretKey = UnwrapSecretKey(current, nullptr);
                old.publicKey = current.publicKey;
                old.present = true;
            } else {
                throw RecordsError(file + ": a password was set meanwhile; open the records again");
            }
        }
        if (IsServer()) {
            // The seats seal to the server's public key, which only the owner of the records'
            // tables may change (server-setup): a new password wraps the same key again.
            if (!old.present) {
                throw RecordsError(file +
                                   ": the server has no records key; run 'lucen-content "
                                   "server-setup' on it");
            }
            next = CopyOf(old);
        } else {
            // A new key pair with every password: a copy of the file (or of its log) taken
            // before, with the key it then held, opens nothing recorded from now on.
            KeyPair made = GenerateKeyPair();
            next.publicKey = made.publicKey;
            next.secretKey = std::move(made.secretKey);
            next.present = true;
        }
        const WrappedKey wrapped = WrapWithPassword(next.publicKey, next.secretKey, password);
        if (IsServer()) {
            SaveKeyWrapping(db, wrapped, Table(QStringLiteral("record_key")));
        } else {
            // From here to the commit the file mixes old and new: the stored key is already the
            // new one while rows are still sealed to the old. Sittings, status changes, rosters
            // and plans must be resealed before the commit, or they would be left under a key no
            // longer stored.
            SaveWrappedKey(db, wrapped, Table(QStringLiteral("record_key")));
            SavePublicKeyCheck(db, next.publicKey);
            rotation::ResealAll(db, m_label, old, next.publicKey);
            rotation::ResealStatusChanges(db, m_label, old, next.publicKey);
            rotation::ResealKept(db, m_label, old, next.publicKey);
        }
        if (!tx.Commit()) {
            throw RecordsError(
                file + ": the password was not set: " + tx.LastError().text().toStdString());
        }
    } catch (const SealError& e) {
        tx.Rollback();
        throw RecordsError(file + ": the password was not set: " + e.what());
    } catch (...) {
        tx.Rollback();
        throw;
    }
    // Memory follows only after the commit, so a failed change leaves it matching the file. The
    // batch was made for the old key and is dropped. next is moved from last, after its public key
    // is read.
    m_writingKey = next.publicKey;
    m_batch.reset();
    m_key = std::move(next);
    if (IsServer()) {
        return true;
    }
    // The replaced bytes (the old key, plain sittings) stay in the log until it is copied back;
    // a reader elsewhere can hold that up for a while.
    return rotation::ClearLog(db, kCheckpointAttempts);
}

// Returns the stored public key, making and storing a key pair if there is none. Call it inside an
// immediate transaction, as InsertRows and Rewrite do: otherwise two programs could each find no
// key and make one.
PublicKey RecordsDatabase::WritingKey() {
    QSqlDatabase db = Connection();
    WrappedKey wrapped;
    if (LoadWrappedKey(db, wrapped, Table(QStringLiteral("record_key")))) {
        Forget(wrapped);
        // Records without a stored check pass; only a check that differs is an error.
        const std::optional<PublicKeyCheck> check = LoadPublicKeyCheck(db);
        if (check && *check != CheckOf(wrapped.publicKey)) {
            throw SealError(
                "the records' public key does not match its check, so a sitting sealed to it "
                "could not be opened; open the records window with the password or the recovery "
                "key, which mends the key, and record again");
        }
        return wrapped.publicKey;
    }
    // The first sitting: a key pair, the secret key stored as it is until a password is set.
    const KeyPair keys = GenerateKeyPair();
    WrappedKey stored = StoreUnprotected(keys);
    SaveWrappedKey(db, stored, Table(QStringLiteral("record_key")));
    SavePublicKeyCheck(db, keys.publicKey);
    Forget(stored);
    return keys.publicKey;
}

void RecordsDatabase::Insert(const Sitting& sitting) {
    InsertAll({sitting});
}

// The lambda can use m_batch because InsertRows sets it for the current key before asking for the
// first row.
void RecordsDatabase::InsertAll(const std::vector<Sitting>& sittings) {
    InsertRows(
        sittings.size(),
        [&](const PublicKey&, std::size_t i) { return SealSitting(*m_batch, sittings[i]); },
        nullptr);
}

// The rows arrive sealed and cannot be sealed again here, so the call is refused as a whole unless
// sealedTo is the key these records write with.
void RecordsDatabase::InsertSealed(const std::vector<SealedSitting>& sittings,
                                   const PublicKey& sealedTo) {
    InsertRows(
        sittings.size(), [&](const PublicKey&, std::size_t i) { return sittings[i]; }, &sealedTo);
}

// Writes all rows or none. row(key, i) is asked for one sealed sitting at a time, inside the
// transaction.
void RecordsDatabase::InsertRows(
    std::size_t count, const std::function<SealedSitting(const PublicKey&, std::size_t)>& row,
    const PublicKey* sealedTo) {
    const std::string file = m_label.toStdString();
    if (IsServer()) {
        throw RecordsError(file + ": sittings reach the server from the seats, not from here");
    }
    QSqlDatabase db = Connection();
    // One transaction for the rows (and a new key): one commit, one fsync. The write lock is
    // taken first, so a key made by another program meanwhile is the one read and used.
    store::Transaction tx(db, store::Transaction::Mode::Immediate);
    if (!tx.Begun()) {
        throw RecordsError(file +
                           ": the sitting was not written: " + tx.LastError().text().toStdString());
    }
    auto fail = [&](const std::string& why) {
        tx.Rollback();
        throw RecordsError(file + ": the sitting was not written: " + why);
    };
    PublicKey key{};
    try {
        key = m_writingKey ? *m_writingKey : WritingKey();
    } catch (const SealError& e) {
        fail(e.what());
    }
    if (sealedTo != nullptr && *sealedTo != key) {
        fail("they were sealed to another key than these records'");
    }
    // The sealer is kept between calls, so sittings inserted one by one can share a batch. Another
    // key needs a new one.
    if (!m_batch || m_batch->RecordsKey() != key) {
        m_batch = std::make_unique<BatchSealer>(key);
    }
    QSqlQuery query(db);
    // There is one '?' for each column but the payload, which goes to its own table. A sitting
    // whose id is already stored is passed over and the first version stays, so inserting the same
    // sitting twice is no error.
    query.prepare(
        QStringLiteral("INSERT INTO sittings (%1) VALUES (%2) ON CONFLICT (id) DO NOTHING")
            .arg(kColumns, QStringList(static_cast<qsizetype>(SittingColumns().size() - 1),
                                       QStringLiteral("?"))
                               .join(QLatin1String(", "))));
    QSqlQuery payload(db);
    payload.prepare(QStringLiteral("INSERT INTO sitting_payloads (id, payload) VALUES (?, ?)"));
    for (std::size_t i = 0; i < count; ++i) {
        SealedSitting sealed;
        try {
            sealed = row(key, i);
        } catch (const RecordsError& e) {
            fail(e.what());
        }
        for (const QVariant& value : SittingValues(sealed, WithPayload::No)) {
            query.addBindValue(value);
        }
        if (!query.exec()) {
            fail(query.lastError().text().toStdString());
        }
        // 0 means the id was already there. Its payload is then left alone as well; inserting a
        // second would break the primary key and roll back the whole call.
        if (query.numRowsAffected() == 1) {
            payload.addBindValue(sealed.id);
            payload.addBindValue(sealed.payload);
            if (!payload.exec()) {
                fail(payload.lastError().text().toStdString());
            }
        }
    }
    if (!tx.Commit()) {
        fail(tx.LastError().text().toStdString());
    }
    // Remembered only now: a key made in a transaction that was rolled back was never stored, and
    // sittings sealed to it later could not be opened.
    m_writingKey = key;
}

namespace {

// Reads rows in chunks, each handed to take (which may stop the reading by returning false).
void RowsFrom(const QSqlDatabase& db, const QString& label, bool server, const QString& sittings,
              const SittingFilter& filter, const SittingSort& sort, int limit, std::size_t chunk,
              const std::function<bool(std::vector<StoredRow>&)>& take) {
    const Where where = WhereOf(filter);
    // No LIMIT at all for every row: PostgreSQL has no LIMIT -1. On the server, which login
    // delivered each row, for the counsellor's list.
    const QString columns =
        server ? kListColumns + QStringLiteral(", s.inserted_by") : kListColumns;
    const QString select = QStringLiteral("SELECT %1 FROM %2 AS s").arg(columns, sittings) +
                           where.sql + OrderOf(sort, server) +
                           (limit < 0 ? QString() : QStringLiteral(" LIMIT ?"));
    QVariantList bound = where.bound;
    // The limit's '?' stands at the end of the statement, so its value is bound last.
    if (limit >= 0) {
        bound << limit;
    }
    // A file's rows through SQLite's own interface: QSqlQuery converts every value to UTF-16 in
    // a QVariant first, which was most of the reading at 100,000 sittings.
    if (!server && ReadListRowsDirect(db, label, select, bound, chunk, take)) {
        return;
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(select);
    for (const QVariant& value : bound) {
        query.addBindValue(value);
    }
    Run(query, label);
    std::vector<StoredRow> rows;
    while (query.next()) {
        StoredRow row;
        Sitting& s = row.sitting;
        s.id = query.value(0).toString();
        // Times are parsed with the summary, on the threads that open them.
        row.startedText = query.value(1).toString();
        row.finishedText = query.value(2).toString();
        s.seat = query.value(3).toString();
        s.scaleId = query.value(4).toLongLong();
        s.scaleName = query.value(5).toString();
        s.hasAlert = query.value(6).toInt() != 0;
        s.fingerprint = query.value(7).toString();
        row.format = query.value(8).toString();
        row.summary = query.value(9).toByteArray();
        if (server) {
            s.insertedBy = query.value(10).toString();
        }
        rows.push_back(std::move(row));
        // Full chunks are handed over as they fill: 2500 rows with a chunk of 1000 arrive as 1000,
        // 1000 and 500. take may move the rows out, so clear() is needed to make the vector usable
        // again. Stopping early is no error.
        if (rows.size() >= chunk) {
            if (!take(rows)) {
                return;
            }
            rows.clear();
        }
    }
    // A list cut short by an error must not pass for the whole list.
    if (query.lastError().isValid()) {
        throw RecordsError(label.toStdString() + ": the list stopped early: " +
                           query.lastError().text().trimmed().toStdString());
    }
    if (!rows.empty()) {
        take(rows);
    }
}

}  // namespace

// The rows come back still sealed; OpenRow opens them. The assignment to all relies on take being
// called once: with the greatest chunk size, no chunk fills before the end.
std::vector<StoredRow> RecordsDatabase::StoredRows(const SittingFilter& filter,
                                                   const SittingSort& sort, int limit) const {
    CatchUpKey();
    std::vector<StoredRow> all;
    RowsFrom(Connection(), m_label, IsServer(), Table(QStringLiteral("sittings")), filter, sort,
             limit, std::size_t(-1), [&](std::vector<StoredRow>& rows) {
                 all = std::move(rows);
                 return true;
             });
    return all;
}

// Reads over a connection of its own and uses no member, so it can run on another thread, where Qt
// would not allow the database's own connection. Rows are handed on sealed. An exception from take
// passes through after the connection is removed.
void RecordsDatabase::ReadStoredRows(const RecordsSource& source, const SittingFilter& filter,
                                     const SittingSort& sort, std::size_t chunk,
                                     const std::function<bool(std::vector<StoredRow>&)>& take) {
    if (source.IsServer()) {
        const std::unique_ptr<ServerLink> server = dialect::Connect(source);
        RowsFrom(server->Connection(), source.Label(), true,
                 server->Table(QStringLiteral("sittings")), filter, sort, -1, chunk, take);
        return;
    }
    const QString& fileName = source.FileName();
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(fileName);
        db.setConnectOptions(RecordsConnectOptions(true));
        try {
            if (!db.open()) {
                throw RecordsError(fileName.toStdString() +
                                   ": cannot be opened: " + db.lastError().text().toStdString());
            }
            // The whole list is read once, page after page: mapped, its pages are read in
            // place instead of each copied by a read call.
            QSqlQuery(db).exec(QStringLiteral("PRAGMA mmap_size = 2147418112"));
            RowsFrom(db, fileName, false, QStringLiteral("sittings"), filter, sort, -1, chunk,
                     take);
        } catch (...) {
            db.close();
            // The handle must go before removeDatabase, and the block has not ended yet. On the
            // normal path the closing brace does this.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Picks up a key that a first sitting made after Unlock found none. Only an unprotected one can be
// taken; if a password has been set since, m_key stays absent and sealed rows report that there is
// no key to open them.
void RecordsDatabase::CatchUpKey() const {
    if (!m_unlocked || m_key.present) {
        return;
    }
    QSqlDatabase db = Connection();
    WrappedKey wrapped;
    if (LoadWrappedKey(db, wrapped, Table(QStringLiteral("record_key"))) &&
        !wrapped.passwordProtected) {
        ReadingKey key;
        key.secretKey = UnwrapSecretKey(wrapped, nullptr);
        key.publicKey = wrapped.publicKey;
        key.present = true;
        m_key = std::move(key);
    }
    Forget(wrapped);
}

void RecordsDatabase::OpenRow(StoredRow& row) const {
    if (!m_unlocked) {
        throw RecordsError(m_label.toStdString() + ": the records are locked");
    }
    OpenSummary(m_key, row);
}

// Returns the sittings in the order of ids, leaving out ids that are not stored. With unreadable
// null, the first sitting that cannot be read throws; otherwise its id is added to the list and
// the rest go on.
std::vector<Sitting> RecordsDatabase::FindAll(const QStringList& ids,
                                              QStringList* unreadable) const {
    if (!m_unlocked) {
        throw RecordsError(m_label.toStdString() + ": the records are locked");
    }
    CatchUpKey();
    QSqlQuery query(Connection());
    query.setForwardOnly(true);
    query.prepare(dialect::WholeSitting(IsServer(), Table(QStringLiteral("sittings"))));
    struct Found {
        Sitting sitting;
        QString format;
        QVariant payload;
    };
    std::vector<Found> found;
    for (const QString& id : ids) {
        query.addBindValue(id);
        Run(query, m_label);
        if (query.next()) {
            found.push_back({ClearColumns(query), query.value(8).toString(), query.value(10)});
        } else if (query.lastError().isValid()) {
            throw RecordsError(m_label.toStdString() + ": " +
                               query.lastError().text().toStdString());
        }
        query.finish();
    }
    // Sittings sealed one by one cost an X25519 operation each: many at once (a CSV of every
    // sitting) are opened on every core. Batch-sealed ones need one per batch.
    std::vector<std::vector<unsigned char>> single;
    for (const Found& f : found) {
        if (f.format == kSingleSealedPayload && m_key.present && !f.payload.isNull()) {
            const QByteArray bytes = f.payload.toByteArray();
            single.emplace_back(bytes.begin(), bytes.end());
        }
    }
    UnsealedBatch opened;
    if (!single.empty()) {
        opened = UnsealMany(m_key.publicKey, m_key.secretKey, single);
    }
    std::vector<Sitting> sittings;
    std::size_t next = 0;
    for (Found& f : found) {
        // This must be the same test as in the loop that filled single: next counts only those
        // sittings, so each finds its own text. For a batch-sealed sitting followed by two single
        // ones, the single ones get i 0 and 1. A different test would pair answers with the wrong
        // sitting.
        const bool counted =
            f.format == kSingleSealedPayload && m_key.present && !f.payload.isNull();
        const std::size_t i = counted ? next++ : 0;
        try {
            if (f.payload.isNull()) {
                throw RecordsError("sitting " + f.sitting.id.toStdString() +
                                   ": its answers are missing");
            }
            if (!IsKnownFormat(f.format)) {
                throw UnknownFormat(f.sitting);
            }
            if (f.format == kPlainPayload) {
                ReadPersonalPayload(f.payload.toByteArray(), f.sitting);
            } else {
                std::string text;
                if (f.format == kSingleSealedPayload) {
                    // A null payload was refused above, so not counted can only mean that the key
                    // is absent.
                    if (!counted) {
                        throw RecordsError("sitting " + f.sitting.id.toStdString() +
                                           ": sealed, but these records have no key to open it");
                    }
                    if (!opened.ok[i]) {
                        throw RecordsError("sitting " + f.sitting.id.toStdString() +
                                           ": damaged or sealed to other records");
                    }
                    text = std::move(opened.texts[i]);
                } else {
                    text = Opened(m_key, f.sitting, f.format, f.payload.toByteArray(),
                                  PayloadContext(f.sitting.id));
                }
                try {
                    ReadPersonalPayload(
                        QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())),
                        f.sitting);
                } catch (...) {
                    cipher::WipeBytes(text.data(), text.size());
                    throw;
                }
                cipher::WipeBytes(text.data(), text.size());
            }
            if (!f.sitting.finishedUtc.isValid()) {
                throw RecordsError("sitting " + f.sitting.id.toStdString() +
                                   ": its finishing time is not a time");
            }
        } catch (const RecordsError&) {
            // Only a RecordsError, a fault of this one sitting, is passed over; other exceptions
            // end the whole call.
            if (unreadable == nullptr) {
                throw;
            }
            unreadable->append(f.sitting.id);
            continue;
        }
        sittings.push_back(std::move(f.sitting));
    }
    return sittings;
}

// Opens every row the clear filters let through, since respondent and alert are known only then,
// and cuts the page in memory. The cost is that of the whole list, whatever the limit. total
// counts the matches before the cut.
std::vector<Sitting> RecordsDatabase::Page(const SittingFilter& filter, const SittingSort& sort,
                                           int offset, int limit, bool full, int* total) const {
    std::vector<StoredRow> rows = StoredRows(filter, sort);
    std::vector<Sitting> list;
    list.reserve(rows.size());
    for (StoredRow& row : rows) {
        OpenRow(row);
        if (RespondentMatches(filter, row.sitting)) {
            list.push_back(std::move(row.sitting));
        }
    }
    if (NeedsSummaries(filter, sort)) {
        SortSittings(list, sort);
    }
    if (total != nullptr) {
        *total = static_cast<int>(list.size());
    }
    // A negative offset counts as 0 and one past the end gives an empty page. With 25 matches,
    // offset 20 and limit 10, begin is 20 and end 25, so 5 come back. A negative limit goes to the
    // end.
    const std::size_t begin = std::min(list.size(), static_cast<std::size_t>(std::max(0, offset)));
    const std::size_t end =
        limit < 0 ? list.size() : std::min(list.size(), begin + static_cast<std::size_t>(limit));
    std::vector<Sitting> page(
        std::make_move_iterator(list.begin() + static_cast<std::ptrdiff_t>(begin)),
        std::make_move_iterator(list.begin() + static_cast<std::ptrdiff_t>(end)));
    if (!full) {
        return page;
    }
    QStringList ids;
    for (const Sitting& s : page) {
        ids << s.id;
    }
    // A sitting deleted since the list was read is left out here, so a full page can be shorter
    // than the list page; one that cannot be read throws.
    return FindAll(ids);
}

// Filters on sealed parts need Page, and so unlocked records, with limit 0 to get only the total.
// Other filters are counted by the database and work while locked.
int RecordsDatabase::Count(const SittingFilter& filter) const {
    if (!filter.respondentContains.isEmpty() || filter.onlyAlerts) {
        int total = 0;
        Page(filter, {}, 0, 0, false, &total);
        return total;
    }
    const Where where = WhereOf(filter);
    QSqlQuery query(Connection());
    query.prepare(
        QStringLiteral("SELECT count(*) FROM %1 AS s").arg(Table(QStringLiteral("sittings"))) +
        where.sql);
    for (const QVariant& value : where.bound) {
        query.addBindValue(value);
    }
    Run(query, m_label);
    return query.next() ? query.value(0).toInt() : 0;
}

// Not stored gives nullopt; stored but unreadable throws.
std::optional<Sitting> RecordsDatabase::Find(const QString& id) const {
    std::vector<Sitting> found = FindAll({id});
    if (found.empty()) {
        return std::nullopt;
    }
    return std::move(found.front());
}

// Seals the sittings anew and replaces their format, summary and answers; the list columns such as
// time, seat and scale stay as stored. inTransaction runs before the commit, so what it writes on
// the same connection is kept or undone with the sittings, and an exception from it undoes both.
void RecordsDatabase::Rewrite(const std::vector<Sitting>& sittings,
                              const std::function<void()>& inTransaction) {
    const std::string file = m_label.toStdString();
    if (!m_unlocked) {
        throw RecordsError(file + ": the records are locked");
    }
    QSqlDatabase db = Connection();
    store::Transaction tx(db, store::Transaction::Mode::Immediate);
    auto fail = [&](const std::string& why) {
        tx.Rollback();
        throw RecordsError(file + ": the sittings were not rewritten: " + why);
    };
    if (!tx.Begun()) {
        fail(tx.LastError().text().toStdString());
    }
    PublicKey key{};
    if (IsServer()) {
        // The key the seats seal to; it is never made here.
        if (!m_key.present) {
            fail("the server has no records key");
        }
        key = m_key.publicKey;
    } else {
        try {
            key = m_writingKey ? *m_writingKey : WritingKey();
        } catch (const SealError& e) {
            fail(e.what());
        }
    }
    // On the server the whole sitting is a column of the row; in a file, a row of its own.
    QSqlQuery summary(db);
    summary.prepare(
        IsServer()
            ? QStringLiteral(
                  "UPDATE %1 SET payload_format = ?, summary = ?, payload = ? WHERE id = ?")
                  .arg(Table(QStringLiteral("sittings")))
            : QStringLiteral("UPDATE sittings SET payload_format = ?, summary = ? WHERE id = ?"));
    QSqlQuery payload(db);
    QSqlQuery insert(db);
    if (!IsServer()) {
        payload.prepare(QStringLiteral("UPDATE sitting_payloads SET payload = ? WHERE id = ?"));
        insert.prepare(QStringLiteral("INSERT INTO sitting_payloads (id, payload) VALUES (?, ?)"));
    }
    BatchSealer batch(key);
    for (const Sitting& s : sittings) {
        SealedSitting sealed;
        try {
            sealed = SealSitting(batch, s);
        } catch (const RecordsError& e) {
            fail(e.what());
        }
        summary.addBindValue(sealed.format);
        summary.addBindValue(sealed.summary);
        if (IsServer()) {
            summary.addBindValue(sealed.payload);
        }
        summary.addBindValue(sealed.id);
        if (!summary.exec()) {
            fail(summary.lastError().text().toStdString());
        }
        // A sitting deleted meanwhile stops the whole rewrite; none of the others is changed.
        if (summary.numRowsAffected() != 1) {
            fail("the sitting " + s.id.toStdString() + " is no longer stored");
        }
        if (IsServer()) {
            continue;
        }
        payload.addBindValue(sealed.payload);
        payload.addBindValue(sealed.id);
        if (!payload.exec()) {
            fail(payload.lastError().text().toStdString());
        }
        if (payload.numRowsAffected() != 1) {
            // A row stored without its whole part gets it now.
            insert.addBindValue(sealed.id);
            insert.addBindValue(sealed.payload);
            if (!insert.exec()) {
                fail(insert.lastError().text().toStdString());
            }
        }
    }
    try {
        if (inTransaction) {
            inTransaction();
        }
    } catch (...) {
        tx.Rollback();
        throw;
    }
    if (!tx.Commit()) {
        fail(tx.LastError().text().toStdString());
    }
    if (!IsServer()) {
        m_writingKey = key;
    }
}

// Returns how many sittings went: of three ids with one not stored, 2. No key is needed for this,
// but follow-up records are removed only when a file is unlocked with a key.
int RecordsDatabase::Remove(const QStringList& ids) {
    QSqlDatabase db = Connection();
    store::Transaction tx(db, store::Transaction::Mode::Immediate);
    if (!tx.Begun()) {
        throw RecordsError(m_label.toStdString() + ": " + tx.LastError().text().toStdString());
    }
    int removed = 0;
    {
        // The list row goes last, so its count is what went.
        std::vector<QSqlQuery> statements;
        for (const QString& sql :
             dialect::RemoveStatements(IsServer(), Table(QStringLiteral("sittings")))) {
            statements.emplace_back(db);
            statements.back().prepare(sql);
        }
        for (const QString& id : ids) {
            for (QSqlQuery& statement : statements) {
                statement.addBindValue(id);
                Run(statement, m_label);
            }
            removed += statements.back().numRowsAffected();
        }
    }
    // Their follow-up goes with them; the server's history is append-only and keeps it.
    if (!IsServer() && m_unlocked && m_key.present) {
        rotation::ForgetStatusChanges(db, m_label, m_key, ids);
    }
    if (!tx.Commit()) {
        throw RecordsError(m_label.toStdString() + ": the sittings were not deleted: " +
                           tx.LastError().text().toStdString());
    }
    return removed;
}

// Reads clear columns only, so it works while locked. The rows come sorted by name, not by id.
std::vector<std::pair<qint64, QString>> RecordsDatabase::Scales() const {
    QSqlQuery query(Connection());
    query.setForwardOnly(true);
    // The distinct ids come from the index alone; one row per scale is read for its name, the
    // latest whose time is a time (they begin with a digit, below ':'), else the latest. Both
    // look-ups are a range of the (scale_id, finished_utc) index read from its end: an ORDER BY
    // on an expression would read every sitting of the scale instead (at 100,000 sittings, most
    // of the records window's opening). Named in a subquery, as PostgreSQL orders by an output
    // name only when it stands alone.
    query.prepare(
        QStringLiteral(
            "SELECT scale_id, name FROM (SELECT scale_id, COALESCE((SELECT scale_name FROM %1 AS "
            "latest WHERE latest.scale_id = ids.scale_id AND finished_utc < ':' ORDER BY "
            "finished_utc DESC LIMIT 1), (SELECT scale_name FROM %1 AS latest WHERE "
            "latest.scale_id = ids.scale_id ORDER BY finished_utc DESC LIMIT 1)) AS name FROM "
            "(SELECT DISTINCT scale_id FROM %1) AS ids) AS named ORDER BY ")
            .arg(Table(QStringLiteral("sittings"))) +
        dialect::Text(QStringLiteral("name"), IsServer()));
    Run(query, m_label);
    std::vector<std::pair<qint64, QString>> scales;
    while (query.next()) {
        scales.emplace_back(query.value(0).toLongLong(), query.value(1).toString());
    }
    // Without this, a read that broke off would pass for a shorter list of scales.
    if (query.lastError().isValid()) {
        throw RecordsError(m_label.toStdString() + ": " + query.lastError().text().toStdString());
    }
    return scales;
}

}  // namespace lucen::records
