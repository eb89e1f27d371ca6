#pragma once

#include <lucen/records/seal.h>
#include <lucen/records/sitting.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QSqlDatabase;

namespace lucen::records {

struct SealedSitting;

// One connection to the group-testing server's sittings. The group-testing wing makes them
// (seat::ServerRecords); this side speaks only SQL over the Qt connection one gives, so the
// records know no server client.
class ServerLink {
public:
    virtual ~ServerLink() = default;
    // Connects with the login. Throws RecordsError naming the server (never the password).
    virtual void Open() = 0;
    virtual bool IsOpen() const = 0;
    virtual QSqlDatabase Connection() const = 0;
    // "user@host:port/database", as resolved once open.
    virtual QString Label() const = 0;
    // One of the records' tables (sittings, record_key) as the statements name it there, in
    // full: no session setting is needed, so a pooler in transaction mode may stand between.
    virtual QString Table(const QString& name) const = 0;
};
// Makes a fresh, unopened link, on any thread: a worker reads on a connection of its own.
using ServerLinkMaker = std::function<std::unique_ptr<ServerLink>()>;

// Where records are kept: a records.db file, or the sittings on the group-testing server as a
// counsellor's login reads them. Cheap to copy; copies share the link maker (and with it the
// login's password, which the maker wipes when the last copy goes).
class RecordsSource {
public:
    RecordsSource() = default;
    static RecordsSource File(QString fileName);
    // serverLabel: "user@host:port/database" from the settings, before connecting.
    static RecordsSource Server(ServerLinkMaker makeLink, QString serverLabel);

    bool IsServer() const;
    // The file; empty for the server.
    const QString& FileName() const;
    // A fresh link to the server; nullptr for a file.
    std::unique_ptr<ServerLink> MakeLink() const;
    // "user@host:port/database" from the settings; empty for a file.
    const QString& ServerLabel() const;
    // What messages and the window name: the file, or "server user@host:port/database".
    const QString& Label() const;

private:
    struct Shared;
    std::shared_ptr<const Shared> m_shared;
};

// Which sittings a list shows. Empty or invalid members do not filter.
struct SittingFilter {
    QString respondentContains{};  // case-insensitive for Latin letters
    std::optional<qint64> scaleId{};
    QDateTime fromUtc{};      // finished at or after
    QDateTime toUtc{};        // finished before
    bool onlyAlerts = false;  // sealed: decided on the opened summaries, as the respondent is
};

enum class SortColumn { Time, Respondent, Scale, Score, Band, Alert, Seat };

struct SittingSort {
    SortColumn column = SortColumn::Time;
    bool descending = true;
};

// A sitting's list columns with its summary still as stored, for opening elsewhere.
struct StoredRow {
    Sitting sitting;  // the list columns only; the times are read by OpenSummary
    QString startedText;
    QString finishedText;
    QString format;
    QByteArray summary;
};

// What opens stored sittings, copied for a worker thread: the secret key in locked memory.
struct ReadingKey {
    bool present = false;  // false: only sittings written before sealing can be read
    PublicKey publicKey{};
    SecretBytes secretKey;
    // Batch keys opened so far, shared by the copies of this key.
    std::shared_ptr<BatchKeyCache> batches = std::make_shared<BatchKeyCache>();
};

// Fills the list fields (respondent, score, band text, alerts) of row.sitting from its summary.
// Touches no database, so it may run on any thread. Throws RecordsError or SealError.
void OpenSummary(const ReadingKey& key, StoredRow& row);

// Whether respondent, alert, score or band decide what a list shows or its order: those are
// known only once the summaries are open.
bool NeedsSummaries(const SittingFilter& filter, const SittingSort& sort);
// The respondent and alert parts of a filter, for opened summaries.
bool RespondentMatches(const SittingFilter& filter, const Sitting& sitting);
// Orders opened sittings as sort asks, ties by time then id in the same direction.
void SortSittings(std::vector<Sitting>& sittings, const SittingSort& sort);

// records.db: one SQLite file of sittings, apart from the test content so that rebuilding the
// content never touches it. The list columns (id, times, seat, scale, alert flag, fingerprint)
// are plain columns; the personal part is two payloads whose format is named beside them: a
// small summary in the list table (what a list shows and filters by) and the whole sitting in a
// table of its own. Both are sealed to the records' public key, so writing needs only that key
// and reading needs the secret key, which a password protects once one is set. Sittings written
// before sealing existed stay plain until a password is set.
//
// The file is in WAL mode with synchronous=FULL: a committed sitting survives a crash or a
// power cut, and a commit costs one fsync. Every error is RecordsError naming the file.
//
// The same class reads the group-testing server's sittings (schema lucen, made by
// 'lucen-content server-setup') with a counsellor's login: the same lists, filters, sorting,
// password and recovery key, the key wrapped in the server's record_key row. There the whole
// sitting is a column of the sittings row, the seats add every sitting (no Insert here), and
// which login may read or delete is decided by the server's grants.
class RecordsDatabase {
public:
    explicit RecordsDatabase(QString fileName);
    explicit RecordsDatabase(RecordsSource source);
    ~RecordsDatabase();
    RecordsDatabase(const RecordsDatabase&) = delete;
    RecordsDatabase& operator=(const RecordsDatabase&) = delete;

    // create: a missing file is made, readable and writable by its owner only; otherwise a
    // missing file is an error. A file that is no records file, is damaged or (when creating,
    // which is what a writer does) is of a newer format throws RecordsFileError. On the server
    // create is ignored: its tables are made by server-setup, and a login that may not read the
    // sittings (a seat's) is an error.
    void Open(bool create);
    void Close();
    bool IsOpen() const;
    bool IsServer() const { return m_source.IsServer(); }
    const RecordsSource& Source() const { return m_source; }
    // The file; empty for the server.
    const QString& FileName() const;
    // The file, or "server user@host:port/database" as the connection resolved it once open.
    const QString& Label() const { return m_label; }
    // "user@host:port/database" of the server (resolved once open); empty for a file.
    QString ServerLabel() const;
    // What SQLite's integrity check found wrong when a file opened for reading after an unclean
    // stop; empty when nothing was (a writer refuses such a file instead).
    const QString& Damage() const { return m_damage; }

    // Adds the sitting in one committed transaction. A sitting whose id is already stored is
    // left as it is, so writing the same sitting again never makes a second one. Not on the
    // server, where the seats deliver sittings.
    void Insert(const Sitting& sitting);
    // As Insert, for many sittings in one transaction.
    void InsertAll(const std::vector<Sitting>& sittings);
    // As InsertAll, for sittings sealed before (held while the file could not be written);
    // refused unless sealedTo is the key these records seal to.
    void InsertSealed(const std::vector<SealedSitting>& sittings, const PublicKey& sealedTo);

    enum class Protection {
        NoKey,        // nothing sealed yet: no key pair
        Unprotected,  // a key pair whose secret key is stored as it is
        Password,     // the secret key needs the password
    };
    Protection KeyProtection() const;

    // Reading needs the database unlocked. An unprotected or missing key needs no password.
    // Throws WrongPasswordError for a password that does not open the key.
    void Unlock(const SecretBytes* password);
    // Unlocks with a recovery key and sets a new password (as SetPassword, a new key pair and
    // so a new recovery key for a file).
    bool UnlockWithRecoveryKey(std::string_view recoveryKey, const SecretBytes& newPassword);
    // Wipes the secret key; reading needs Unlock again.
    void Lock();
    bool Unlocked() const { return m_unlocked; }
    // Sets or changes the password (checked by the caller); needs the database unlocked. For a
    // file every call makes a new key pair: each sitting, plain ones from before sealing
    // included, is sealed again to it in the same transaction, so the earlier key (and its
    // recovery key) opens nothing of what is recorded from now on. Returns false when a reader
    // elsewhere kept the log from being emptied afterwards, so the earlier key may still be in
    // the -wal until that reader lets go. On the server the key pair stays (the seats are
    // pinned to its public key) and only the secret key is wrapped again.
    bool SetPassword(const SecretBytes& password);
    // The printable recovery key of an unlocked database that has a key pair.
    std::string RecoveryKey() const;
    // A copy of the unlocked key, for a worker thread.
    ReadingKey CopyReadingKey() const;

    // The list columns and stored summaries of the sittings the filter's time and scale terms
    // let through, ordered by sort when it is on a plain column, else newest first. The
    // respondent and alert terms are left to the caller (RespondentMatches), once summaries
    // are open.
    // limit: at most that many (-1: all).
    std::vector<StoredRow> StoredRows(const SittingFilter& filter, const SittingSort& sort,
                                      int limit = -1) const;
    // As StoredRows, on a connection of the calling thread's own, so a worker can read while
    // the window goes on using the database; the rows are handed over `chunk` at a time, until
    // take returns false.
    static void ReadStoredRows(const RecordsSource& source, const SittingFilter& filter,
                               const SittingSort& sort, std::size_t chunk,
                               const std::function<bool(std::vector<StoredRow>&)>& take);
    // Whole sittings by id, in the order given; ids no longer stored are left out. Unlocked.
    // A sitting that cannot be read (damaged, of an unknown format, sealed to other records)
    // throws RecordsError, or, when `unreadable` is given, is left out and its id added there,
    // so that one bad row never stops an export of the others.
    std::vector<Sitting> FindAll(const QStringList& ids, QStringList* unreadable = nullptr) const;

    // Sittings in the order asked, from offset on, at most limit of them (-1: all); needs the
    // database unlocked. Without full only the list fields are read: the plain columns,
    // respondent, score, band text and alerts; the answers, category and multiplier stay
    // empty. total: also the number of sittings the filter lets through.
    std::vector<Sitting> Page(const SittingFilter& filter, const SittingSort& sort, int offset,
                              int limit, bool full = true, int* total = nullptr) const;
    int Count(const SittingFilter& filter) const;
    std::optional<Sitting> Find(const QString& id) const;
    // Seals these sittings again over their stored rows, their personal part as given now (the
    // list columns stay as stored), in one transaction with inTransaction, which runs on
    // Connection() before the commit so that what it writes (an audit entry) and the rewrite
    // stand or fall together. Needs the records unlocked. On the server the counsellor's login
    // may change those parts only, and the row keeps who delivered it and when. An id no longer
    // stored throws RecordsError, and nothing is changed.
    void Rewrite(const std::vector<Sitting>& sittings,
                 const std::function<void()>& inTransaction = {});
    // Removes the sittings with these ids in one transaction; returns how many went. On the
    // server the login needs the right to delete (a counsellor's has it).
    int Remove(const QStringList& ids);
    // The scales that have sittings, by name: (scale id, name of its latest sitting).
    std::vector<std::pair<qint64, QString>> Scales() const;

    QSqlDatabase Connection() const;

    // A table's name in this database's statements (schema-qualified on the server).
    QString Table(const QString& name) const;

private:
    // The rows row(key, i) gives, i < count, sealed to key, in one transaction.
    void InsertRows(std::size_t count,
                    const std::function<SealedSitting(const PublicKey&, std::size_t)>& row,
                    const PublicKey* sealedTo);
    // The public key, made with an unprotected secret key inside the caller's transaction when
    // there is none yet.
    PublicKey WritingKey();
    void OpenRow(StoredRow& row) const;
    // Unlocked before any key existed: takes up the unprotected key a first sitting made since.
    void CatchUpKey() const;

    RecordsSource m_source;
    QString m_label;
    QString m_connection;  // the file's; the server's is m_server
    QString m_damage;
    std::unique_ptr<ServerLink> m_server;
    std::optional<PublicKey> m_writingKey;
    // This writer's current batch; ends with the connection, a new key or a new password.
    std::unique_ptr<BatchSealer> m_batch;
    bool m_unlocked = false;
    mutable ReadingKey m_key;
};

}  // namespace lucen::records
