/*
 * Carries sittings from their open form to the server's tables. LoadServerPublicKey fetches the
 * key, SealSitting encrypts a sitting's two payloads with it and leaves the list columns readable,
 * and DeliverSittings inserts a batch in one transaction. EnsureServerKey prepares a server by
 * making the key pair when none is stored. The functions work on a connection the caller has
 * opened, and SQL errors they meet become RecordsError.
 */
#include <lucen/records/error.h>
#include <lucen/records/server_records.h>
#include <lucen/store/server.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace lucen::records {

namespace {

// Written into each sealed sitting as its format; a change would mark new rows differently from
// those already stored.
const QString kSealedPayload = QStringLiteral("sealed-json-1");

QByteArray AsBlob(const std::vector<unsigned char>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// Never returns, so callers go straight on without a return of their own. The text is trimmed
// because database messages may end in a line break.
[[noreturn]] void Fail(const std::string& what, const QSqlError& error) {
    throw RecordsError(what + ": " + error.text().trimmed().toStdString());
}

// The list columns are NOT NULL, and a null QString is bound as NULL: a sitting kept without
// a fingerprint (or seat name) must still be stored, with an empty one.
QString Text(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}

}  // namespace

const QString& SealedFormat() {
    return kSealedPayload;
}

// Id, times, seat, scale, alert flag and fingerprint stay readable; respondent, score, alert texts
// and answers are found only in the sealed parts.
SealedSitting SealSitting(const PublicKey& publicKey, const Sitting& sitting) {
    SealedSitting sealed;
    sealed.id = sitting.id;
    sealed.startedUtc = StoredTime(sitting.startedUtc);
    sealed.finishedUtc = StoredTime(sitting.finishedUtc);
    sealed.seat = Text(sitting.seat);
    sealed.scaleId = sitting.scaleId;
    sealed.scaleName = Text(sitting.scaleName);
    sealed.hasAlert = sitting.hasAlert;
    sealed.fingerprint = Text(sitting.fingerprint);
    sealed.format = kSealedPayload;
    try {
        // Sealed separately, so a list can open the short summary without decrypting the answers.
        sealed.summary = AsBlob(Seal(publicKey, ListPayload(sitting).toStdString()));
        sealed.payload = AsBlob(Seal(publicKey, PersonalPayload(sitting).toStdString()));
    } catch (const SealError& e) {
        throw RecordsError("sitting " + sitting.id.toStdString() + ": " + e.what());
    }
    return sealed;
}

PublicKey LoadServerPublicKey(QSqlDatabase& server) {
    QSqlQuery query(server);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT public_key FROM %1 WHERE id = 1")
                        .arg(store::server::Qualified(store::server::kRecordKeyTable)))) {
        Fail("The records key cannot be read from the server", query.lastError());
    }
    // A missing row is told apart from a failed query: the server answers, but its setup has not
    // been run.
    if (!query.next()) {
        throw RecordsError(
            "The server has no records key yet; run 'lucen-content server-setup' on it");
    }
    const QByteArray bytes = query.value(0).toByteArray();
    PublicKey key{};
    // Checked before the copy into a fixed-size array: a longer value would run past its end and a
    // shorter one would leave zeros in the key. A NULL column gives 0 bytes and is refused here
    // too.
    if (bytes.size() != static_cast<qsizetype>(key.size())) {
        throw RecordsError(
            "The server's records key is damaged (its public key has the wrong "
            "size)");
    }
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

// True when this call made the pair; an existing one is left alone. The table lock lasts until
// commit or rollback, so looking and saving are one step, and SET LOCAL drops the search path at
// the same moment.
bool EnsureServerKey(QSqlDatabase& server) {
    if (!server.transaction()) {
        Fail("The records key was not made", server.lastError());
    }
    bool made = false;
    try {
        QSqlQuery query(server);
        // Two setups at once must not make two key pairs: the second waits and finds the row.
        if (!query.exec(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE")
                            .arg(store::server::Qualified(store::server::kRecordKeyTable))) ||
            !query.exec(
                QStringLiteral("SET LOCAL search_path TO %1").arg(store::server::kSchema))) {
            Fail("The records key was not made", query.lastError());
        }
        WrappedKey wrapped;
        if (!LoadWrappedKey(server, wrapped)) {
            const KeyPair keys = GenerateKeyPair();
            WrappedKey stored = StoreUnprotected(keys);
            SaveWrappedKey(server, stored);
            // The box is overwritten as soon as it has served, here and in the branch that only
            // checked for a stored key.
            Wipe(stored.box.data(), stored.box.size());
            made = true;
        } else {
            Wipe(wrapped.box.data(), wrapped.box.size());
        }
        if (!server.commit()) {
            Fail("The records key was not made", server.lastError());
        }
    } catch (const SealError& e) {
        // Rolling back also releases the table lock. SealError is turned into RecordsError;
        // anything else passes on unchanged.
        server.rollback();
        throw RecordsError(std::string("The records key was not made: ") + e.what());
    } catch (...) {
        server.rollback();
        throw;
    }
    return made;
}

// Returns how many sittings were new to the server: if 3 of 100 inserts affect no row, the result
// is 97. A failure at the 40th takes back the 39 before it, so the caller can offer the whole
// batch again.
int DeliverSittings(QSqlDatabase& server, const std::vector<SealedSitting>& sittings) {
    if (sittings.empty()) {
        return 0;
    }
    const std::string what = "The sittings were not delivered";
    if (!server.transaction()) {
        Fail(what, server.lastError());
    }
    int added = 0;
    QSqlQuery query(server);
    // Ends the statement before the rollback. The error is the caller's own copy, so neither step
    // can change the message.
    auto fail = [&](const QSqlError& error) {
        query.finish();
        server.rollback();
        Fail(what, error);
    };
    if (!query.prepare(store::server::DeliverSittingStatement())) {
        fail(query.lastError());
    }
    for (const SealedSitting& s : sittings) {
        for (const QVariant& value : QVariantList{
                 s.id, s.startedUtc, s.finishedUtc, s.seat, QVariant::fromValue(s.scaleId),
                 s.scaleName, s.hasAlert ? 1 : 0, s.fingerprint, s.format, s.summary, s.payload}) {
            query.addBindValue(value);
        }
        if (!query.exec()) {
            fail(query.lastError());
        }
        // Qt reports -1 when the number is unknown; that counts as not added.
        added += query.numRowsAffected() > 0 ? 1 : 0;
    }
    if (!server.commit()) {
        // Copied first, because the rollback may replace the connection's last error.
        const QSqlError error = server.lastError();
        server.rollback();
        Fail(what, error);
    }
    return added;
}

}  // namespace lucen::records
