#pragma once

#include <lucen/records/seal.h>

#include <optional>
#include <string>

class QSqlDatabase;

namespace lucen::records {

// A records file keeps, beside its key row, a keyed hash of the public key as it was made. A
// writer, which holds no secret, compares the two before it seals a sitting: a public key
// damaged on disk would seal every later sitting to a key nobody holds. Whoever opens the
// secret key (password or recovery key) can tell which of the two is damaged and mend it.
using PublicKeyCheck = std::array<unsigned char, 16>;
PublicKeyCheck CheckOf(const PublicKey& publicKey);
// The public key that belongs to a secret key.
PublicKey PublicKeyOf(const SecretBytes& secretKey);

// The stored check; none for a file from before it, or when it cannot be read.
std::optional<PublicKeyCheck> LoadPublicKeyCheck(QSqlDatabase& db);
// Stores the check of publicKey, inside the caller's transaction; throws SealError.
void SavePublicKeyCheck(QSqlDatabase& db, const PublicKey& publicKey);

// Compares the secret key just opened with the stored public key. When they differ and the
// secret key is known to be these records' own (authenticated: the password opened it; or the
// stored check is that of its public key), the stored public key is what is damaged: it is
// rebuilt from the secret key, with its check, in one transaction, and wrapped.publicKey
// updated. Returns false when the secret key may be another records' (the caller refuses it);
// throws SealError when the mended key cannot be stored. An intact key without a check (a file
// from before it) gets its check now, if the file takes it.
bool MendPublicKey(QSqlDatabase& db, WrappedKey& wrapped, const SecretBytes& secretKey,
                   bool authenticated);

}  // namespace lucen::records
