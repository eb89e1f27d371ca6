#include <lucen/cipher/wipe.h>
#include <lucen/records/error.h>
#include <lucen/records/key_table.h>
#include <lucen/records/records_database.h>
#include <lucen/records/sitting_row.h>
#include <lucen/store/transaction.h>

#include <lucen/records/owner_only.h>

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

QStringList SchemaStatements() {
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
const QString kListColumns = SittingColumnNames(WithPayload::No, QStringLiteral("s."));

struct Where {
    QString sql;
    QVariantList bound;
};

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
    if (filter.onlyAlerts) {
        terms << QStringLiteral("s.has_alert = 1");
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

QString WholeSitting(bool server) {
    return server ? QStringLiteral("SELECT %1, s.payload FROM sittings AS s WHERE s.id = ?")
                        .arg(kListColumns)
                  : QStringLiteral(
                        "SELECT %1, p.payload FROM sittings AS s LEFT JOIN sitting_payloads AS p "
                        "ON p.id = s.id WHERE s.id = ?")
                        .arg(kListColumns);
}

QStringList RemoveStatements(bool server) {
    QStringList statements;
    if (!server) {
        statements << QStringLiteral("DELETE FROM sitting_payloads WHERE id = ?");
    }
    return statements << QStringLiteral("DELETE FROM sittings WHERE id = ?");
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
    if (!query.exec(QStringLiteral("SELECT id FROM sittings LIMIT 0"))) {
        const QSqlError error = query.lastError();
        if (error.nativeErrorCode() == QLatin1String(kInsufficientPrivilege)) {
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
        case SortColumn::Respondent:
        case SortColumn::Score:
        case SortColumn::Band:
            // Sealed: ordered in memory once open. Newest first meanwhile.
            return QStringLiteral(" ORDER BY %1 DESC, %2 DESC").arg(time, id);
        case SortColumn::Alert:
            key = QStringLiteral("s.has_alert");
            break;
    }
    const QString direction = sort.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    return QStringLiteral(" ORDER BY ") + key + direction + QStringLiteral(", ") + time +
           direction + QStringLiteral(", ") + id + direction;
}

}  // namespace

struct RecordsSource::Shared {
    QString fileName;
    ServerLinkMaker makeLink;
    QString serverLabel;
    QString label;
};

RecordsSource RecordsSource::File(QString fileName) {
    auto shared = std::make_shared<Shared>();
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

const QString& RecordsDatabase::FileName() const {
    return m_source.FileName();
}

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

void RecordsDatabase::Close() {
    m_server.reset();
    if (QSqlDatabase::contains(m_connection)) {
        Connection().close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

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
    if (!QFileInfo::exists(fileName)) {
        if (!create) {
            throw RecordsError(file + ": no sittings have been recorded here yet");
        }
        CreateOwnerOnly(fileName, file + ":");
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(fileName);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
        if (!db.open()) {
            const std::string why = db.lastError().text().toStdString();
            Close();
            throw RecordsError(file + ": cannot be opened: " + why);
        }
    }
    try {
        QSqlDatabase db = Connection();
        QSqlQuery query(db);
        // secure_delete: a deleted sitting, or a plain one replaced by its sealed form, leaves
        // no readable bytes behind in free pages.
        for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL",
                                   "PRAGMA secure_delete = ON"}) {
            if (!query.exec(QString::fromLatin1(pragma))) {
                throw RecordsError(file + ": " + query.lastError().text().toStdString());
            }
        }
        if (!query.exec(
                QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'sittings'")) ||
            !query.next()) {
            throw RecordsError(
                file + ": is not a records database: " + query.lastError().text().toStdString());
        }
        if (query.value(0).toInt() == 0) {
            store::Transaction tx(db);
            if (!tx.Begun()) {
                throw RecordsError(file + ": " + tx.LastError().text().toStdString());
            }
            for (const QString& statement : SchemaStatements()) {
                if (!query.exec(statement)) {
                    const std::string why = query.lastError().text().toStdString();
                    tx.Rollback();
                    throw RecordsError(file + ": cannot be set up: " + why);
                }
            }
            if (!tx.Commit()) {
                throw RecordsError(file +
                                   ": cannot be set up: " + tx.LastError().text().toStdString());
            }
        }
        // Files from before sealing lack it; made here so reading never has to ask.
        try {
            CreateKeyTable(db);
        } catch (const SealError& e) {
            throw RecordsError(file + ": " + e.what());
        }
    } catch (...) {
        Close();
        throw;
    }
}

namespace {

QByteArray AsBlob(const std::vector<unsigned char>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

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

std::string Opened(const ReadingKey& key, const Sitting& s, const QByteArray& sealed) {
    if (!key.present) {
        throw RecordsError("sitting " + s.id.toStdString() +
                           ": sealed, but these records have no key to open it");
    }
    try {
        return Unseal(key.publicKey, key.secretKey,
                      reinterpret_cast<const unsigned char*>(sealed.constData()),
                      static_cast<std::size_t>(sealed.size()));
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
    if (!wrapped.box.empty()) {
        cipher::WipeBytes(wrapped.box.data(), wrapped.box.size());
    }
}

}  // namespace

void OpenSummary(const ReadingKey& key, StoredRow& row) {
    if (!row.finishedText.isEmpty()) {
        row.sitting.startedUtc = ParseStoredTime(row.startedText);
        row.sitting.finishedUtc = ParseStoredTime(row.finishedText);
        row.startedText.clear();
        row.finishedText.clear();
    }
    if (row.format == kPlainPayload) {
        ReadListPayload(row.summary, row.sitting);
    } else if (row.format == kSealedPayload) {
        std::string text = Opened(key, row.sitting, row.summary);
        ReadListPayload(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())),
                        row.sitting);
        cipher::WipeBytes(text.data(), text.size());
    } else {
        throw UnknownFormat(row.sitting);
    }
}

bool NeedsSummaries(const SittingFilter& filter, const SittingSort& sort) {
    return !filter.respondentContains.isEmpty() || sort.column == SortColumn::Respondent ||
           sort.column == SortColumn::Score || sort.column == SortColumn::Band;
}

bool RespondentMatches(const SittingFilter& filter, const Sitting& sitting) {
    return filter.respondentContains.isEmpty() ||
           sitting.respondent.contains(filter.respondentContains, Qt::CaseInsensitive);
}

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

RecordsDatabase::Protection RecordsDatabase::KeyProtection() const {
    QSqlDatabase db = Connection();
    WrappedKey wrapped;
    if (!LoadWrappedKey(db, wrapped)) {
        return Protection::NoKey;
    }
    Forget(wrapped);
    return wrapped.passwordProtected ? Protection::Password : Protection::Unprotected;
}

void RecordsDatabase::Unlock(const SecretBytes* password) {
    QSqlDatabase db = Connection();
    WrappedKey wrapped;
    if (!LoadWrappedKey(db, wrapped)) {
        m_key = ReadingKey{};
        m_unlocked = true;
        return;
    }
    ReadingKey key;
    try {
        key.secretKey = UnwrapSecretKey(wrapped, wrapped.passwordProtected ? password : nullptr);
    } catch (...) {
        Forget(wrapped);
        throw;
    }
    Forget(wrapped);
    key.present = true;
    key.publicKey = wrapped.publicKey;
    m_key = std::move(key);
    m_unlocked = true;
}

void RecordsDatabase::UnlockWithRecoveryKey(std::string_view recoveryKey,
                                            const SecretBytes& newPassword) {
    QSqlDatabase db = Connection();
    WrappedKey wrapped;
    if (!LoadWrappedKey(db, wrapped)) {
        throw RecordsError(m_label.toStdString() + ": these records have no key yet");
    }
    Forget(wrapped);
    ReadingKey key;
    key.secretKey = SecretKeyFromRecoveryText(recoveryKey, wrapped.publicKey);
    key.present = true;
    key.publicKey = wrapped.publicKey;
    m_key = std::move(key);
    m_unlocked = true;
    SetPassword(newPassword);
}

void RecordsDatabase::Lock() {
    m_key = ReadingKey{};
    m_unlocked = false;
}

ReadingKey RecordsDatabase::CopyReadingKey() const {
    ReadingKey copy;
    copy.present = m_key.present;
    copy.publicKey = m_key.publicKey;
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

void RecordsDatabase::SetPassword(const SecretBytes& password) {
    const std::string file = m_label.toStdString();
    if (!m_unlocked) {
        throw RecordsError(file + ": the records are locked");
    }
    QSqlDatabase db = Connection();
    store::Transaction tx(db);
    if (!tx.Begun()) {
        throw RecordsError(file +
                           ": the password was not set: " + tx.LastError().text().toStdString());
    }
    ReadingKey key;
    try {
        WrappedKey current;
        const bool had = LoadWrappedKey(db, current);
        if (!had) {
            KeyPair made = GenerateKeyPair();
            key.publicKey = made.publicKey;
            key.secretKey = std::move(made.secretKey);
        } else if (m_key.present) {
            Forget(current);
            if (current.publicKey != m_key.publicKey) {
                throw RecordsError(file + ": the records' key changed meanwhile; open them again");
            }
            key = CopyReadingKey();
        } else if (!current.passwordProtected) {
            // A first sitting made the key after these records were opened.
            key.secretKey = UnwrapSecretKey(current, nullptr);
            key.publicKey = current.publicKey;
            Forget(current);
        } else {
            throw RecordsError(file + ": a password was set meanwhile; open the records again");
        }
        key.present = true;
        const bool first = !had || !current.passwordProtected;
        SaveWrappedKey(db, WrapWithPassword(key.publicKey, key.secretKey, password));
        if (first && !IsServer()) {
            // Sittings from before sealing: sealed now, in this same transaction.
            QSqlQuery plain(db);
            plain.setForwardOnly(true);
            plain.prepare(
                QStringLiteral("SELECT s.id, s.summary, p.payload FROM sittings AS s "
                               "LEFT JOIN sitting_payloads AS p ON p.id = s.id "
                               "WHERE s.payload_format = ?"));
            plain.addBindValue(kPlainPayload);
            Run(plain, m_label);
            struct Plain {
                QString id;
                QByteArray summary;
                QVariant payload;
            };
            std::vector<Plain> rows;
            while (plain.next()) {
                rows.push_back(
                    {plain.value(0).toString(), plain.value(1).toByteArray(), plain.value(2)});
            }
            plain.finish();
            QSqlQuery summary(db);
            summary.prepare(
                QStringLiteral("UPDATE sittings SET payload_format = ?, summary = ? WHERE id = ?"));
            QSqlQuery payload(db);
            payload.prepare(QStringLiteral("UPDATE sitting_payloads SET payload = ? WHERE id = ?"));
            for (const Plain& row : rows) {
                summary.addBindValue(kSealedPayload);
                summary.addBindValue(AsBlob(Seal(key.publicKey, row.summary.toStdString())));
                summary.addBindValue(row.id);
                Run(summary, m_label);
                if (!row.payload.isNull()) {
                    payload.addBindValue(
                        AsBlob(Seal(key.publicKey, row.payload.toByteArray().toStdString())));
                    payload.addBindValue(row.id);
                    Run(payload, m_label);
                }
            }
        }
        if (!tx.Commit()) {
            throw RecordsError(
                file + ": the password was not set: " + tx.LastError().text().toStdString());
        }
    } catch (const SealError& e) {
        tx.Rollback();
        throw RecordsError(file + ": the password was not set: " + e.what());
    }
    m_writingKey = key.publicKey;
    m_key = std::move(key);
    if (IsServer()) {
        return;
    }
    // The plain bytes replaced (and an unprotected key) may still sit in the log until it is
    // copied back; do that now. A reader elsewhere can hold it up, which is no error.
    QSqlQuery checkpoint(db);
    checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

PublicKey RecordsDatabase::WritingKey() {
    QSqlDatabase db = Connection();
    WrappedKey wrapped;
    if (LoadWrappedKey(db, wrapped)) {
        Forget(wrapped);
        return wrapped.publicKey;
    }
    // The first sitting: a key pair, the secret key stored as it is until a password is set.
    const KeyPair keys = GenerateKeyPair();
    WrappedKey stored = StoreUnprotected(keys);
    SaveWrappedKey(db, stored);
    Forget(stored);
    return keys.publicKey;
}

void RecordsDatabase::Insert(const Sitting& sitting) {
    InsertAll({sitting});
}

void RecordsDatabase::InsertAll(const std::vector<Sitting>& sittings) {
    const std::string file = m_label.toStdString();
    if (IsServer()) {
        throw RecordsError(file + ": sittings reach the server from the seats, not from here");
    }
    QSqlDatabase db = Connection();
    // One transaction for the rows (and a new key): one commit, one fsync.
    store::Transaction tx(db);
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
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("INSERT INTO sittings (%1) VALUES (%2) ON CONFLICT (id) DO NOTHING")
            .arg(kColumns, QStringList(static_cast<qsizetype>(SittingColumns().size() - 1),
                                       QStringLiteral("?"))
                               .join(QLatin1String(", "))));
    QSqlQuery payload(db);
    payload.prepare(QStringLiteral("INSERT INTO sitting_payloads (id, payload) VALUES (?, ?)"));
    for (const Sitting& sitting : sittings) {
        SealedSitting sealed;
        try {
            sealed = SealSitting(key, sitting);
        } catch (const RecordsError& e) {
            fail(e.what());
        }
        for (const QVariant& value : SittingValues(sealed, WithPayload::No)) {
            query.addBindValue(value);
        }
        if (!query.exec()) {
            fail(query.lastError().text().toStdString());
        }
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
    m_writingKey = key;
}

namespace {

// Reads rows in chunks, each handed to take (which may stop the reading by returning false).
void RowsFrom(const QSqlDatabase& db, const QString& label, bool server,
              const SittingFilter& filter, const SittingSort& sort, int limit, std::size_t chunk,
              const std::function<bool(std::vector<StoredRow>&)>& take) {
    const Where where = WhereOf(filter);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // No LIMIT at all for every row: PostgreSQL has no LIMIT -1.
    query.prepare(QStringLiteral("SELECT %1 FROM sittings AS s").arg(kListColumns) + where.sql +
                  OrderOf(sort, server) + (limit < 0 ? QString() : QStringLiteral(" LIMIT ?")));
    for (const QVariant& value : where.bound) {
        query.addBindValue(value);
    }
    if (limit >= 0) {
        query.addBindValue(limit);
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
        rows.push_back(std::move(row));
        if (rows.size() >= chunk) {
            if (!take(rows)) {
                return;
            }
            rows.clear();
        }
    }
    if (!rows.empty()) {
        take(rows);
    }
}

}  // namespace

std::vector<StoredRow> RecordsDatabase::StoredRows(const SittingFilter& filter,
                                                   const SittingSort& sort, int limit) const {
    CatchUpKey();
    std::vector<StoredRow> all;
    RowsFrom(Connection(), m_label, IsServer(), filter, sort, limit, std::size_t(-1),
             [&](std::vector<StoredRow>& rows) {
                 all = std::move(rows);
                 return true;
             });
    return all;
}

void RecordsDatabase::ReadStoredRows(const RecordsSource& source, const SittingFilter& filter,
                                     const SittingSort& sort, std::size_t chunk,
                                     const std::function<bool(std::vector<StoredRow>&)>& take) {
    if (source.IsServer()) {
        const std::unique_ptr<ServerLink> server = dialect::Connect(source);
        RowsFrom(server->Connection(), source.Label(), true, filter, sort, -1, chunk, take);
        return;
    }
    const QString& fileName = source.FileName();
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(fileName);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=1000"));
        try {
            if (!db.open()) {
                throw RecordsError(fileName.toStdString() +
                                   ": cannot be opened: " + db.lastError().text().toStdString());
            }
            RowsFrom(db, fileName, false, filter, sort, -1, chunk, take);
        } catch (...) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void RecordsDatabase::CatchUpKey() const {
    if (!m_unlocked || m_key.present) {
        return;
    }
    QSqlDatabase db = Connection();
    WrappedKey wrapped;
    if (LoadWrappedKey(db, wrapped) && !wrapped.passwordProtected) {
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

std::vector<Sitting> RecordsDatabase::FindAll(const QStringList& ids) const {
    if (!m_unlocked) {
        throw RecordsError(m_label.toStdString() + ": the records are locked");
    }
    CatchUpKey();
    QSqlQuery query(Connection());
    query.setForwardOnly(true);
    query.prepare(dialect::WholeSitting(IsServer()));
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
        }
        query.finish();
    }
    // Many at once (a CSV of every sitting) are opened on every core.
    std::vector<std::vector<unsigned char>> sealed;
    for (const Found& f : found) {
        if (f.payload.isNull()) {
            throw RecordsError("sitting " + f.sitting.id.toStdString() +
                               ": its answers are missing");
        }
        if (f.format != kPlainPayload && f.format != kSealedPayload) {
            throw UnknownFormat(f.sitting);
        }
        if (f.format == kSealedPayload) {
            if (!m_key.present) {
                throw RecordsError("sitting " + f.sitting.id.toStdString() +
                                   ": sealed, but these records have no key to open it");
            }
            const QByteArray bytes = f.payload.toByteArray();
            sealed.emplace_back(bytes.begin(), bytes.end());
        }
    }
    UnsealedBatch opened;
    if (!sealed.empty()) {
        opened = UnsealMany(m_key.publicKey, m_key.secretKey, sealed);
    }
    std::vector<Sitting> sittings;
    std::size_t next = 0;
    for (Found& f : found) {
        if (f.format == kPlainPayload) {
            ReadPersonalPayload(f.payload.toByteArray(), f.sitting);
        } else {
            const std::size_t i = next++;
            if (!opened.ok[i]) {
                throw RecordsError("sitting " + f.sitting.id.toStdString() +
                                   ": damaged or sealed to other records");
            }
            std::string& text = opened.texts[i];
            ReadPersonalPayload(
                QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())),
                f.sitting);
            cipher::WipeBytes(text.data(), text.size());
        }
        sittings.push_back(std::move(f.sitting));
    }
    return sittings;
}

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
    return FindAll(ids);
}

int RecordsDatabase::Count(const SittingFilter& filter) const {
    if (!filter.respondentContains.isEmpty()) {
        int total = 0;
        Page(filter, {}, 0, 0, false, &total);
        return total;
    }
    const Where where = WhereOf(filter);
    QSqlQuery query(Connection());
    query.prepare(QStringLiteral("SELECT count(*) FROM sittings AS s") + where.sql);
    for (const QVariant& value : where.bound) {
        query.addBindValue(value);
    }
    Run(query, m_label);
    return query.next() ? query.value(0).toInt() : 0;
}

std::optional<Sitting> RecordsDatabase::Find(const QString& id) const {
    std::vector<Sitting> found = FindAll({id});
    if (found.empty()) {
        return std::nullopt;
    }
    return std::move(found.front());
}

int RecordsDatabase::Remove(const QStringList& ids) {
    QSqlDatabase db = Connection();
    store::Transaction tx(db);
    if (!tx.Begun()) {
        throw RecordsError(m_label.toStdString() + ": " + tx.LastError().text().toStdString());
    }
    int removed = 0;
    {
        // The list row goes last, so its count is what went.
        std::vector<QSqlQuery> statements;
        for (const QString& sql : dialect::RemoveStatements(IsServer())) {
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
    if (!tx.Commit()) {
        throw RecordsError(m_label.toStdString() + ": the sittings were not deleted: " +
                           tx.LastError().text().toStdString());
    }
    return removed;
}

std::vector<std::pair<qint64, QString>> RecordsDatabase::Scales() const {
    QSqlQuery query(Connection());
    query.setForwardOnly(true);
    // The distinct ids come from the index alone; one row per scale is read for its name.
    // Named in a subquery, as PostgreSQL orders by an output name only when it stands alone.
    query.prepare(
        QStringLiteral(
            "SELECT scale_id, name FROM (SELECT scale_id, (SELECT scale_name FROM sittings AS "
            "latest WHERE latest.scale_id = ids.scale_id ORDER BY finished_utc DESC LIMIT 1) AS "
            "name FROM (SELECT DISTINCT scale_id FROM sittings) AS ids) AS named ORDER BY ") +
        dialect::Text(QStringLiteral("name"), IsServer()));
    Run(query, m_label);
    std::vector<std::pair<qint64, QString>> scales;
    while (query.next()) {
        scales.emplace_back(query.value(0).toLongLong(), query.value(1).toString());
    }
    return scales;
}

}  // namespace lucen::records
