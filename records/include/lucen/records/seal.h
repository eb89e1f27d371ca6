#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lucen::records {

// Every failure of sealing, unsealing or key handling. Messages never hold a password, a key or
// a payload.
class SealError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The password (or recovery key) given does not open the records' secret key.
class WrongPasswordError : public SealError {
public:
    using SealError::SealError;
};

// Initialises the sealing library once per process; safe to call from any thread, any number of
// times. Every function below calls it.
void InitialiseSealing();

// Bytes in guarded, locked memory that is wiped when it is released. Holds passwords and secret
// keys; never copied, only moved.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size);
    // Copies the bytes of `text` (e.g. a pass word read from a field) into locked memory.
    static SecretBytes FromBytes(const void* data, std::size_t size);
    ~SecretBytes();
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    unsigned char* Data() { return m_data; }
    const unsigned char* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    bool Equals(const SecretBytes& other) const;

private:
    void Release() noexcept;
    unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
};

inline constexpr std::size_t kPublicKeySize = 32;
inline constexpr std::size_t kSecretKeySize = 32;
using PublicKey = std::array<unsigned char, kPublicKeySize>;

struct KeyPair {
    PublicKey publicKey{};
    SecretBytes secretKey;
};

// A fresh X25519 key pair for a records database.
KeyPair GenerateKeyPair();

// The cost of deriving a key from a password. Stored beside the wrapped key so it can be raised
// later without losing older records.
struct PasswordCost {
    std::uint64_t opsLimit = 0;
    std::size_t memLimit = 0;
    int algorithm = 0;
};
// The library's interactive limits with Argon2id: the floor a stored key may have.
PasswordCost InteractiveCost();
// The library's moderate limits with Argon2id (3 passes, 256 MiB): what a new password gets,
// about 0.5 to 1 s a guess on a station's core.
PasswordCost ModerateCost();

// The records' secret key as it is stored. Without a password the key is kept as it is and marked
// so; with one it is a secretbox under a key derived from the password.
struct WrappedKey {
    PublicKey publicKey{};
    bool passwordProtected = false;
    std::vector<unsigned char> salt;
    PasswordCost cost;
    std::vector<unsigned char> nonce;
    std::vector<unsigned char> box;  // ciphertext with its tag, or the bare key when unprotected
};

inline constexpr std::size_t kMinimumPasswordLength = 8;  // characters, not bytes

// A new password that is too easy to guess: only blanks, one character repeated, or one of the
// most common passwords.
class WeakPasswordError : public SealError {
public:
    using SealError::SealError;
};

// Checks a new password typed twice: both the same, at least kMinimumPasswordLength UTF-8
// characters and not weak. Throws SealError (WeakPasswordError for a weak one) with a message
// for the person setting it.
void CheckNewPassword(const SecretBytes& password, const SecretBytes& repeated);

// The password as it is hashed: Unicode NFC, so that the same password typed on keyboards or
// systems that compose characters differently opens the same key.
SecretBytes NormalisedPassword(const SecretBytes& password);

WrappedKey StoreUnprotected(const KeyPair& keys);
// Wraps the secret key under a fresh salt and nonce and the NFC form of the password; the cost
// must be at least InteractiveCost().
WrappedKey WrapWithPassword(const PublicKey& publicKey, const SecretBytes& secretKey,
                            const SecretBytes& password, const PasswordCost& cost = ModerateCost());
// The secret key; throws WrongPasswordError when the password does not open it, and SealError
// when the stored form is damaged or the key does not belong to its public key. An unprotected
// key needs no password.
SecretBytes UnwrapSecretKey(const WrappedKey& wrapped, const SecretBytes* password);
// As UnwrapSecretKey without comparing with the public key, for telling a damaged public key
// from a wrong secret one.
SecretBytes OpenSecretKey(const WrappedKey& wrapped, const SecretBytes* password);

// A printable form of the secret key, shown once, that can later set a new password: RFC 4648
// base32 in groups of four, with a check group.
std::string RecoveryKeyText(const SecretBytes& secretKey);
// Reads a recovery key (case, blanks and dashes ignored, the digits 0 and 1 read as O and I)
// and checks it belongs to `publicKey`.
SecretBytes SecretKeyFromRecoveryText(std::string_view text, const PublicKey& publicKey);
// The secret key of a recovery key whose own check group holds, whatever records it is for.
SecretBytes SecretKeyFromRecoveryText(std::string_view text);

// What is wrong with a recovery key as typed, read as SecretKeyFromRecoveryText reads it.
struct RecoveryTypo {
    enum class Kind {
        None,       // a well-formed key (of these records or not)
        Character,  // a character the key cannot hold
        Length,     // too few or too many characters
        Check,      // the check group does not match
    };
    Kind kind = Kind::None;
    // The group (1 to 14) to look at; 0 when it cannot be told.
    int group = 0;
};
RecoveryTypo FindRecoveryTypo(std::string_view text);

// Seals a payload so only the holder of the secret key can read it; needs only the public key.
std::vector<unsigned char> Seal(const PublicKey& publicKey, std::string_view payload);
// Opens a sealed payload; throws SealError when it was not sealed to this key pair or is damaged.
std::string Unseal(const PublicKey& publicKey, const SecretBytes& secretKey,
                   const std::vector<unsigned char>& sealed);
std::string Unseal(const PublicKey& publicKey, const SecretBytes& secretKey,
                   const unsigned char* sealed, std::size_t size);
// Opens many payloads on `threads` threads (0: one per usable core, see usable_cores.h). A payload
// that does not open gives an empty optional-like entry: ok[i] is false and texts[i] is empty.
struct UnsealedBatch {
    std::vector<std::string> texts;
    std::vector<bool> ok;
};
UnsealedBatch UnsealMany(const PublicKey& publicKey, const SecretBytes& secretKey,
                         const std::vector<std::vector<unsigned char>>& sealed,
                         unsigned threads = 0);

// Sealed parts are padded to these sizes, so that how long a name, a band text or a caption is
// cannot be read off the stored bytes: the smallest power of two that is at least `minimum` and
// longer than `length` (sodium_pad always adds a byte).
std::size_t PaddedSize(std::size_t length, std::size_t minimum);
inline constexpr std::size_t kSummaryBucket = 1024;  // a list entry of the sample scales: < 700
inline constexpr std::size_t kPayloadBucket = 8192;  // a whole sample sitting: < 5000

// A writer's batch. One random key per batch is sealed once to the records' public key (one
// X25519 operation); each part of each sitting is padded and encrypted under that key with
// XChaCha20-Poly1305 and a random nonce, bound to `context` (the sitting's id and which part).
// The batch key lives in locked memory and is wiped when the batch ends: after kBatchSittings
// sittings, after kBatchLifetime, at End() and when the object goes. A stored part is
//   sealed batch key (80) | nonce (24) | ciphertext of the padded text, with its tag (16)
// and names its batch by the first 80 bytes, so that a reader opens each batch key once.
inline constexpr std::size_t kBatchSittings = 300;
inline constexpr std::chrono::seconds kBatchLifetime{3600};
inline constexpr std::size_t kSealedBatchKeySize = 80;

class BatchSealer {
public:
    explicit BatchSealer(const PublicKey& publicKey, std::size_t sittings = kBatchSittings,
                         std::chrono::seconds lifetime = kBatchLifetime);
    ~BatchSealer() = default;
    BatchSealer(const BatchSealer&) = delete;
    BatchSealer& operator=(const BatchSealer&) = delete;

    const PublicKey& RecordsKey() const { return m_publicKey; }
    // Counts one more sitting, starting a fresh batch key first when this one is used up.
    void NextSitting();
    std::vector<unsigned char> Seal(std::string_view text, std::string_view context,
                                    std::size_t minimumBucket);
    // Wipes the batch key; the next sitting starts a new batch.
    void End();

private:
    void Begin();

    PublicKey m_publicKey{};
    SecretBytes m_key;
    std::array<unsigned char, kSealedBatchKeySize> m_sealedKey{};
    std::size_t m_used = 0;
    std::size_t m_limit;
    std::chrono::seconds m_lifetime;
    std::chrono::steady_clock::time_point m_started{};
};

// Opened batch keys of one key pair, kept in locked memory for the parts of the same batch that
// follow; safe to share between threads. Holds at most kSlots keys, the oldest replaced first.
class BatchKeyCache {
public:
    BatchKeyCache();
    // The text of a batch-sealed part; throws SealError when it does not open.
    std::string Open(const PublicKey& publicKey, const SecretBytes& secretKey,
                     const unsigned char* sealed, std::size_t size, std::string_view context);

private:
    static constexpr std::size_t kSlots = 64;
    std::shared_mutex m_mutex;
    SecretBytes m_keys;  // kSlots keys of 32 bytes
    std::vector<std::array<unsigned char, kSealedBatchKeySize>> m_ids;
    std::size_t m_next = 0;
    std::atomic<std::size_t> m_recent{0};  // a hint only: any slot index
};

}  // namespace lucen::records
