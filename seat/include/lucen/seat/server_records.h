#pragma once

#include <lucen/records/error.h>
#include <lucen/records/records_database.h>
#include <lucen/records/seal.h>
#include <lucen/records/sitting_row.h>
#include <lucen/seat/server.h>

#include <vector>

class QSqlDatabase;

namespace lucen::seat {

// The server's records key, for a seat: only the public key is read, the one column of the key
// row a seat's role may read. Throws RecordsError when the server has none yet or cannot be read.
records::PublicKey LoadServerPublicKey(QSqlDatabase& server);

// Whether the server has its records key pair yet.
bool HasServerKey(QSqlDatabase& server);
// Makes the server's key pair when it has none, here, where server-setup runs: the secret key is
// wrapped under `password` before it is sent, so no unprotected secret key ever reaches the
// server's tables, its log or its backups. Returns whether it made one; then `recoveryKey`, when
// given, receives the new key pair's recovery key to show once.
// When the server holds sittings but no key, they were sealed to a key that is gone: a new pair
// would open none of them and silently take every later sitting, so it throws RecordsError
// unless overSittings says a new pair is wanted anyway.
bool EnsureServerKey(QSqlDatabase& server, const records::SecretBytes& password,
                     std::string* recoveryKey = nullptr, bool overSittings = false);

// The server's records key is not the one a seat pinned and sealed its sittings to (replaced, or
// gone): delivering them would leave sittings nobody can open there.
class ServerKeyChangedError : public records::RecordsError {
public:
    using RecordsError::RecordsError;
};
// Throws ServerKeyChangedError unless the server's public key is `sealedTo`; RecordsError when
// it cannot be read.
void CheckServerKey(QSqlDatabase& server, const records::PublicKey& sealedTo);

// "sha256:" and the hex SHA-256 of the records' public key: what `lucen-content server-setup`
// prints and a seat's [server] settings may pin as records_key.
QString RecordsKeyFingerprint(const records::PublicKey& key);
// A fingerprint as written in the settings, in the form RecordsKeyFingerprint gives (the prefix
// may be left out; case, colons and spaces do not matter); empty when it is not one.
QString NormalizedRecordsKeyFingerprint(const QString& written);
// Throws ServerKeyChangedError, naming both fingerprints, when `pinned` (from the settings) is set
// and the server's key `key` is another.
void CheckPinnedRecordsKey(const ServerSettings& settings, const records::PublicKey& key);

// A delivery the server refused because its tables are not those this version writes (a column
// or table missing, a column of another type): the seat says so rather than the SQL.
class ServerTablesDifferError : public records::RecordsError {
public:
    ServerTablesDifferError();
};

// Delivers sittings to the server in one transaction: all of them or none. A sitting the server
// already has is left as it is, so a retry after a lost reply makes no duplicate. A row under the
// same id that is not this sitting (someone else's, put there first) is never taken for it: its
// id goes to `conflicts` when given. Returns how many were new. Throws ServerTablesDifferError,
// or RecordsError (the server unreachable, a refused right, a damaged row).
int DeliverSittings(QSqlDatabase& server, const std::vector<records::SealedSitting>& sittings,
                    std::vector<QString>* conflicts = nullptr);
// What the server compares to tell a sitting from another under its id: SHA-256 of the summary
// and the payload as sealed.
QByteArray SittingContentHash(const records::SealedSitting& sitting);

// The server's sittings as a counsellor's login reads them, for records::RecordsDatabase and the
// records window. password: typed at a prompt, may be empty (libpq then reads its password file);
// it is wiped when the last copy of the source goes.
records::RecordsSource ServerRecords(const ServerSettings& settings, QString password);

}  // namespace lucen::seat
