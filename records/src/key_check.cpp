/*
 * Detects and repairs a damaged public key in a records file. A short hash of the public key is
 * stored in a table of its own, and anyone can recompute it without a secret. MendPublicKey
 * derives the public key again from an opened secret key, compares it with the stored one, and
 * uses the hash to decide whether that secret key belongs to these records before it rewrites
 * anything.
 */
#include "key_check.h"

#include <lucen/cipher/wipe.h>
#include <lucen/records/key_table.h>
#include <lucen/store/transaction.h>

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sodium.h>

#include <algorithm>

namespace lucen::records {

namespace {

// Used as the hash key, so the result differs from a plain hash of the same public key. Changing
// this text would make every stored check mismatch.
constexpr char kContext[] = "lucen records public key check";

}  // namespace

PublicKeyCheck CheckOf(const PublicKey& publicKey) {
    InitialiseSealing();
    PublicKeyCheck check{};
    // The size leaves out the terminating zero of the string.
    crypto_generichash(check.data(), check.size(), publicKey.data(), publicKey.size(),
                       reinterpret_cast<const unsigned char*>(kContext), sizeof kContext - 1);
    return check;
}

PublicKey PublicKeyOf(const SecretBytes& secretKey) {
    InitialiseSealing();
    PublicKey publicKey{};
    // The size is tested first, because the libsodium call reads a fixed number of bytes from the
    // pointer.
    if (secretKey.Size() != kSecretKeySize ||
        crypto_scalarmult_base(publicKey.data(), secretKey.Data()) != 0) {
        throw SealError("The records' secret key has the wrong form.");
    }
    return publicKey;
}

std::optional<PublicKeyCheck> LoadPublicKeyCheck(QSqlDatabase& db) {
    QSqlQuery query(db);
    // A missing table, a missing row and a failed query all count as having no check.
    if (!query.exec(QStringLiteral("SELECT public_key_check FROM record_key_check WHERE id = 1")) ||
        !query.next()) {
        return std::nullopt;
    }
    const QByteArray stored = query.value(0).toByteArray();
    PublicKeyCheck check{};
    // Tested before the copy, as a longer blob would run past the end of the array.
    if (stored.size() != static_cast<qsizetype>(check.size())) {
        // Damaged: a check that cannot match, so nothing is sealed until the key is mended.
        return check;
    }
    std::copy(stored.begin(), stored.end(), check.begin());
    return check;
}

void SavePublicKeyCheck(QSqlDatabase& db, const PublicKey& publicKey) {
    const PublicKeyCheck check = CheckOf(publicKey);
    QSqlQuery query(db);
    // Created on demand, since a file from before the check has no such table. The id constraint
    // and the upsert keep it to a single row.
    if (!query.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS record_key_check (id INTEGER "
                           "PRIMARY KEY CHECK (id = 1), public_key_check BLOB NOT NULL)"))) {
        throw SealError("Cannot store the check of the records key: " +
                        query.lastError().text().toStdString());
    }
    query.prepare(
        QStringLiteral("INSERT INTO record_key_check (id, public_key_check) VALUES "
                       "(1, ?) ON CONFLICT (id) DO UPDATE SET public_key_check = "
                       "excluded.public_key_check"));
    query.addBindValue(QByteArray(reinterpret_cast<const char*>(check.data()),
                                  static_cast<qsizetype>(check.size())));
    if (!query.exec()) {
        throw SealError("Cannot store the check of the records key: " +
                        query.lastError().text().toStdString());
    }
}

bool MendPublicKey(QSqlDatabase& db, WrappedKey& wrapped, const SecretBytes& secretKey,
                   bool authenticated) {
    const PublicKey derived = PublicKeyOf(secretKey);
    const std::optional<PublicKeyCheck> check = LoadPublicKeyCheck(db);
    // The stored public key is intact, so at most the check is missing or wrong and is written
    // again.
    if (sodium_memcmp(derived.data(), wrapped.publicKey.data(), derived.size()) == 0) {
        if (!check || *check != CheckOf(derived)) {
            try {
                SavePublicKeyCheck(db, derived);
            } catch (const SealError&) {
                // A read-only copy: the check waits for a file that can be written.
            }
        }
        return true;
    }
    // Without authentication, a matching check is the only proof that the secret key is these
    // records' own. No check at all is therefore a refusal too.
    if (!authenticated && !(check && *check == CheckOf(derived))) {
        return false;
    }
    store::Transaction tx(db, store::Transaction::Mode::Immediate);
    if (!tx.Begun()) {
        throw SealError("Cannot mend the records' public key: " +
                        tx.LastError().text().toStdString());
    }
    // Changes go into a copy, so the caller's key keeps its old value if storing fails. The copy
    // duplicates the wrapped secret and is wiped on both ways out.
    WrappedKey mended = wrapped;
    mended.publicKey = derived;
    try {
        // SaveKeyWrapping would not do here: it updates only a row that already has the same
        // public key, and that is the value being replaced.
        SaveWrappedKey(db, mended);
        SavePublicKeyCheck(db, derived);
    } catch (...) {
        cipher::WipeBytes(mended.box.data(), mended.box.size());
        throw;
    }
    cipher::WipeBytes(mended.box.data(), mended.box.size());
    if (!tx.Commit()) {
        throw SealError("Cannot mend the records' public key: " +
                        tx.LastError().text().toStdString());
    }
    // Updated only after the commit, so memory does not run ahead of the file.
    wrapped.publicKey = derived;
    return true;
}

}  // namespace lucen::records
