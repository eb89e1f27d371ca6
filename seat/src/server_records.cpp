/*
 * Gives a counsellor's login a way to open its records on the server, and handles the records key
 * pair and the arrival of sittings there. Key setup and delivery each run in one transaction, so a
 * failure leaves neither half a key nor half a batch. Setup stores the public key that the key
 * checks read back, and a delivery inserts sealed rows and then asks the server about those whose
 * id was already taken. The caller passes in an open connection, except where a records source
 * builds its own links. Failures reach the caller as RecordsError or the more specific errors
 * thrown here.
 */
#include <lucen/content/wipe.h>
#include <lucen/records/error.h>
#include <lucen/records/key_table.h>
#include <lucen/seat/delivery_listener.h>
#include <lucen/seat/server.h>
#include <lucen/seat/server_records.h>
#include <lucen/store/error.h>
#include <lucen/store/transaction.h>

#include <memory>

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace lucen::seat {

using records::KeyPair;
using records::PublicKey;
using records::RecordsError;
using records::SealedSitting;
using records::SealError;
using records::WrappedKey;

namespace {

[[noreturn]] void Fail(const std::string& what, const QSqlError& error) {
    throw RecordsError(what + ": " + error.text().trimmed().toStdString());
}

// SQLSTATEs of a statement that does not fit the tables: undefined column, undefined table,
// datatype mismatch.
bool TablesDiffer(const QSqlError& error) {
    const QString state = error.nativeErrorCode();
    return state == QLatin1String("42703") || state == QLatin1String("42P01") ||
           state == QLatin1String("42804");
}

// One connection of a counsellor's login. The records' tables are named with their schema, so the
// connection carries no setting of its own and a pooler in transaction mode may stand between.
class ServerRecordsLink : public records::ServerLink {
public:
    // Only stores the settings and password; nothing connects until Open() is called.
    ServerRecordsLink(const ServerSettings& settings, const QString& password)
        : m_connection(settings) {
        m_connection.SetPassword(password);
    }
    void Open() override {
        try {
            m_connection.Open();
        } catch (const store::StoreError& e) {
            // Callers of a ServerLink deal in RecordsError, so the store's own error type is
            // translated here and keeps its text.
            throw RecordsError(e.what());
        }
    }
    bool IsOpen() const override { return m_connection.IsOpen(); }
    QSqlDatabase Connection() const override { return m_connection.Connection(); }
    QString Label() const override { return m_connection.Label(); }
    QString Table(const QString& name) const override { return server::Qualified(name); }

private:
    ServerConnection m_connection;
};

// Held through a shared_ptr by the factory in ServerRecords(), so copies of that factory share one
// password, and it is wiped once, when the last of them goes.
struct Login {
    ServerSettings settings;
    QString password;
    ~Login() { content::WipeString(password); }
};

// Throws when the server holds sittings, which a new key pair could not open.
void RefuseKeyOverSittings(QSqlDatabase& server) {
    // A count query yields a row even for an empty table, so a missing row is treated as a failure
    // and not as zero sittings.
    QSqlQuery query(server);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM %1")
                        .arg(server::Qualified(server::kSittingsTable))) ||
        !query.next()) {
        Fail("The records key was not made", query.lastError());
    }
    const qlonglong sittings = query.value(0).toLongLong();
    if (sittings > 0) {
        throw RecordsError(
            "The server holds " + std::to_string(sittings) +
            " sittings but no records key: they were sealed to a key that is gone, and a new key "
            "would open none of them while seats still seal to the old one. Restore the "
            "record_key row from a backup, or run server-setup with --new-key to make a new key "
            "anyway");
    }
}

}  // namespace

ServerTablesDifferError::ServerTablesDifferError()
    : RecordsError("the server's tables do not match this version") {}

records::RecordsSource ServerRecords(const ServerSettings& settings, QString password) {
    auto login = std::make_shared<Login>();
    login->settings = settings;
    login->password = std::move(password);
    // This connection is never opened and gets no password; it exists only to give the label.
    const QString label = ServerConnection(settings).Label();
    // Each call of the factory makes a new link, still closed, from the shared login.
    return records::RecordsSource::Server(
        [login]() -> std::unique_ptr<records::ServerLink> {
            return std::make_unique<ServerRecordsLink>(login->settings, login->password);
        },
        label);
}

PublicKey LoadServerPublicKey(QSqlDatabase& server) {
    QSqlQuery query(server);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT public_key FROM %1 WHERE id = 1")
                        .arg(server::Qualified(server::kRecordKeyTable)))) {
        Fail("The records key cannot be read from the server", query.lastError());
    }
    if (!query.next()) {
        throw RecordsError(
            "The server has no records key yet; run 'lucen-content server-setup' on it");
    }
    const QByteArray bytes = query.value(0).toByteArray();
    PublicKey key{};
    // The key is an array of fixed size: a longer value would be copied past its end, and a
    // shorter one would leave zeros in its tail and pass for a key.
    if (bytes.size() != static_cast<qsizetype>(key.size())) {
        throw RecordsError(
            "The server's records key is damaged (its public key has the wrong "
            "size)");
    }
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

void CheckServerKey(QSqlDatabase& server, const PublicKey& sealedTo) {
    QSqlQuery query(server);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT public_key FROM %1 WHERE id = 1")
                        .arg(server::Qualified(server::kRecordKeyTable)))) {
        Fail("The records key cannot be read from the server", query.lastError());
    }
    // A missing key row becomes an empty array, which differs from the sealed key, so it raises
    // ServerKeyChangedError just as a replaced key does.
    const QByteArray now = query.next() ? query.value(0).toByteArray() : QByteArray();
    const QByteArray sealed(reinterpret_cast<const char*>(sealedTo.data()),
                            static_cast<qsizetype>(sealedTo.size()));
    if (now != sealed) {
        throw ServerKeyChangedError(
            "the server's records key is not the one this seat sealed its sittings to; they are "
            "kept on the seat");
    }
}

bool HasServerKey(QSqlDatabase& server) {
    QSqlQuery query(server);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM %1")
                        .arg(server::Qualified(server::kRecordKeyTable))) ||
        !query.next()) {
        Fail("The records key cannot be read from the server", query.lastError());
    }
    return query.value(0).toInt() > 0;
}

// Returns true when a key pair was made and false when one was already there, in which case
// recoveryKey is left untouched. The text in recoveryKey is filled in before the commit, so it
// belongs to a stored key only if this returns normally.
bool EnsureServerKey(QSqlDatabase& server, const records::SecretBytes& password,
                     std::string* recoveryKey, bool overSittings) {
    store::Transaction tx(server);
    if (!tx.Begun()) {
        Fail("The records key was not made", tx.LastError());
    }
    bool made = false;
    try {
        QSqlQuery query(server);
        // Two setups at once must not make two key pairs: the second waits and finds the row.
        if (!query.exec(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE")
                            .arg(server::Qualified(server::kRecordKeyTable))) ||
            !query.exec(QStringLiteral("SET LOCAL search_path TO %1").arg(server::kSchema))) {
            Fail("The records key was not made", query.lastError());
        }
        // The wrapped-key helpers are given no schema, so the search_path set above decides which
        // table they find. SET LOCAL ends with the transaction, leaving the connection as it was.
        WrappedKey wrapped;
        if (!records::LoadWrappedKey(server, wrapped)) {
            if (!overSittings) {
                // Checked while the key table is locked, so no other setup can add a key between
                // this check and the save.
                RefuseKeyOverSittings(server);
            }
            const KeyPair keys = records::GenerateKeyPair();
            records::SaveWrappedKey(
                server, records::WrapWithPassword(keys.publicKey, keys.secretKey, password));
            made = true;
            if (recoveryKey != nullptr) {
                *recoveryKey = records::RecoveryKeyText(keys.secretKey);
            }
        } else {
            // Only the presence of the row mattered, so the wrapped key just read is cleared from
            // memory.
            cipher::WipeBytes(wrapped.box.data(), wrapped.box.size());
        }
        if (!tx.Commit()) {
            Fail("The records key was not made", tx.LastError());
        }
    } catch (const SealError& e) {
        tx.Rollback();
        throw RecordsError(std::string("The records key was not made: ") + e.what());
    }
    return made;
}

// Must stay the same as sitting_is() on the server, which computes sha256(summary || payload):
// summary first, then payload, with nothing between. Another order would make every repeated
// delivery look like a conflict.
QByteArray SittingContentHash(const SealedSitting& sitting) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(sitting.summary);
    hash.addData(sitting.payload);
    return hash.result();
}

// Returns how many rows were new. Of three sittings, one new, one delivered before and one whose
// id holds other content, it returns 1, adds the third id to conflicts and notifies '1'. A
// conflict does not stop the batch, but a failing statement undoes all of it.
int DeliverSittings(QSqlDatabase& server, const std::vector<SealedSitting>& sittings,
                    std::vector<QString>* conflicts) {
    if (sittings.empty()) {
        return 0;
    }
    const std::string what = "The sittings were not delivered";
    store::Transaction tx(server);
    if (!tx.Begun()) {
        Fail(what, tx.LastError());
    }
    int added = 0;
    QSqlQuery query(server);
    // Ends the statement and rolls back before throwing, so the connection is not left inside a
    // failed transaction. The error is a copy taken beforehand, so finish() cannot clear it.
    auto fail = [&](const QSqlError& error) {
        query.finish();
        tx.Rollback();
        if (TablesDiffer(error)) {
            throw ServerTablesDifferError();
        }
        Fail(what, error);
    };
    if (!query.prepare(server::DeliverSittingStatement())) {
        fail(query.lastError());
    }
    // A second query object, so that asking about one sitting does not discard the prepared insert
    // needed for the next.
    QSqlQuery ours(server);
    if (!ours.prepare(QStringLiteral("SELECT %1.sitting_is(?, ?)").arg(server::kSchema))) {
        fail(ours.lastError());
    }
    for (const SealedSitting& s : sittings) {
        // Values are bound by position, so their order has to match the columns in
        // DeliverSittingStatement().
        for (const QVariant& value : records::SittingValues(s, records::WithPayload::Yes)) {
            query.addBindValue(value);
        }
        if (!query.exec()) {
            fail(query.lastError());
        }
        // The insert says ON CONFLICT DO NOTHING, so zero affected rows means the id is taken, not
        // that the statement failed.
        if (query.numRowsAffected() > 0) {
            ++added;
            continue;
        }
        ours.addBindValue(s.id);
        ours.addBindValue(SittingContentHash(s));
        if (!ours.exec() || !ours.next()) {
            fail(ours.lastError());
        }
        // A row with the same hash is an earlier delivery of this sitting, for instance a retry,
        // and is neither counted nor reported.
        if (!ours.value(0).toBool() && conflicts != nullptr) {
            conflicts->push_back(s.id);
        }
        ours.finish();
    }
    // Sent on commit to the counsellors' stations that listen (DeliveryListener): a count only.
    if (added > 0 && !query.exec(QStringLiteral("SELECT pg_notify('%1', '%2')")
                                     .arg(kDeliveryChannel, QString::number(added)))) {
        fail(query.lastError());
    }
    if (!tx.Commit()) {
        Fail(what, tx.LastError());
    }
    return added;
}

}  // namespace lucen::seat
