#include <lucen/records/seal.h>

#include <lucen/records/usable_cores.h>

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace lucen::records {

namespace {

constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::size_t kCheckSize = 3;  // 32 + 3 bytes are exactly 56 base32 characters
constexpr std::size_t kRecoveryChars = (kSecretKeySize + kCheckSize) * 8 / 5;
constexpr char kCheckContext[] = "lucen records recovery key";

void RecoveryCheck(const unsigned char* secretKey, unsigned char* check) {
    crypto_generichash(check, kCheckSize, secretKey, kSecretKeySize,
                       reinterpret_cast<const unsigned char*>(kCheckContext),
                       sizeof kCheckContext - 1);
}

bool BelongsTo(const SecretBytes& secretKey, const PublicKey& publicKey) {
    PublicKey derived{};
    if (secretKey.Size() != kSecretKeySize ||
        crypto_scalarmult_base(derived.data(), secretKey.Data()) != 0) {
        return false;
    }
    return sodium_memcmp(derived.data(), publicKey.data(), kPublicKeySize) == 0;
}

std::size_t Utf8Length(const SecretBytes& text) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.Size(); ++i) {
        characters += (text.Data()[i] & 0xC0) != 0x80 ? 1 : 0;
    }
    return characters;
}

void CheckCost(const PasswordCost& cost) {
    const PasswordCost floor = InteractiveCost();
    if (cost.algorithm != crypto_pwhash_ALG_ARGON2ID13 || cost.opsLimit < floor.opsLimit ||
        cost.memLimit < floor.memLimit || cost.opsLimit > crypto_pwhash_OPSLIMIT_MAX ||
        cost.memLimit > crypto_pwhash_MEMLIMIT_MAX) {
        throw SealError("The records key is stored with unsupported password settings.");
    }
}

SecretBytes DeriveKey(const SecretBytes& password, const std::vector<unsigned char>& salt,
                      const PasswordCost& cost) {
    if (salt.size() != crypto_pwhash_SALTBYTES) {
        throw SealError("The records key is damaged (its salt has the wrong size).");
    }
    SecretBytes key(crypto_secretbox_KEYBYTES);
    if (crypto_pwhash(key.Data(), key.Size(), reinterpret_cast<const char*>(password.Data()),
                      password.Size(), salt.data(), cost.opsLimit, cost.memLimit,
                      cost.algorithm) != 0) {
        throw SealError("Not enough memory to derive the records key from the password.");
    }
    return key;
}

}  // namespace

void InitialiseSealing() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    if (!ready) {
        throw SealError("The sealing library could not be initialised.");
    }
}

SecretBytes::SecretBytes(std::size_t size) {
    InitialiseSealing();
    if (size == 0) {
        return;
    }
    m_data = static_cast<unsigned char*>(sodium_malloc(size));
    if (m_data == nullptr) {
        throw SealError("Cannot allocate locked memory for a secret.");
    }
    m_size = size;
}

SecretBytes SecretBytes::FromBytes(const void* data, std::size_t size) {
    SecretBytes bytes(size);
    if (size != 0) {
        std::memcpy(bytes.m_data, data, size);
    }
    return bytes;
}

SecretBytes::~SecretBytes() {
    Release();
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : m_data(other.m_data), m_size(other.m_size) {
    other.m_data = nullptr;
    other.m_size = 0;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        Release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

bool SecretBytes::Equals(const SecretBytes& other) const {
    return m_size == other.m_size &&
           (m_size == 0 || sodium_memcmp(m_data, other.m_data, m_size) == 0);
}

void SecretBytes::Release() noexcept {
    // sodium_free wipes the region before it unlocks and releases it.
    sodium_free(m_data);
    m_data = nullptr;
    m_size = 0;
}

KeyPair GenerateKeyPair() {
    KeyPair keys;
    keys.secretKey = SecretBytes(kSecretKeySize);
    if (crypto_box_keypair(keys.publicKey.data(), keys.secretKey.Data()) != 0) {
        throw SealError("Cannot make a key pair for the records.");
    }
    return keys;
}

PasswordCost InteractiveCost() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
            crypto_pwhash_ALG_ARGON2ID13};
}

void CheckNewPassword(const SecretBytes& password, const SecretBytes& repeated) {
    if (!password.Equals(repeated)) {
        throw SealError("The two passwords differ.");
    }
    if (Utf8Length(password) < kMinimumPasswordLength) {
        throw SealError("The password needs at least 8 characters.");
    }
}

WrappedKey StoreUnprotected(const KeyPair& keys) {
    WrappedKey wrapped;
    wrapped.publicKey = keys.publicKey;
    wrapped.box.assign(keys.secretKey.Data(), keys.secretKey.Data() + keys.secretKey.Size());
    return wrapped;
}

WrappedKey WrapWithPassword(const PublicKey& publicKey, const SecretBytes& secretKey,
                            const SecretBytes& password, const PasswordCost& cost) {
    CheckCost(cost);
    if (!BelongsTo(secretKey, publicKey)) {
        throw SealError("The secret key does not belong to these records.");
    }
    WrappedKey wrapped;
    wrapped.publicKey = publicKey;
    wrapped.passwordProtected = true;
    wrapped.cost = cost;
    wrapped.salt.resize(crypto_pwhash_SALTBYTES);
    randombytes_buf(wrapped.salt.data(), wrapped.salt.size());
    wrapped.nonce.resize(crypto_secretbox_NONCEBYTES);
    randombytes_buf(wrapped.nonce.data(), wrapped.nonce.size());
    const SecretBytes key = DeriveKey(password, wrapped.salt, cost);
    wrapped.box.resize(kSecretKeySize + crypto_secretbox_MACBYTES);
    crypto_secretbox_easy(wrapped.box.data(), secretKey.Data(), kSecretKeySize,
                          wrapped.nonce.data(), key.Data());
    return wrapped;
}

SecretBytes UnwrapSecretKey(const WrappedKey& wrapped, const SecretBytes* password) {
    SecretBytes secretKey(kSecretKeySize);
    if (!wrapped.passwordProtected) {
        if (wrapped.box.size() != kSecretKeySize) {
            throw SealError("The records key is damaged (it has the wrong size).");
        }
        std::memcpy(secretKey.Data(), wrapped.box.data(), kSecretKeySize);
    } else {
        if (password == nullptr) {
            throw WrongPasswordError("The records are protected by a password.");
        }
        CheckCost(wrapped.cost);
        if (wrapped.nonce.size() != crypto_secretbox_NONCEBYTES ||
            wrapped.box.size() != kSecretKeySize + crypto_secretbox_MACBYTES) {
            throw SealError("The records key is damaged (it has the wrong size).");
        }
        const SecretBytes key = DeriveKey(*password, wrapped.salt, wrapped.cost);
        if (crypto_secretbox_open_easy(secretKey.Data(), wrapped.box.data(), wrapped.box.size(),
                                       wrapped.nonce.data(), key.Data()) != 0) {
            throw WrongPasswordError("The password is wrong.");
        }
    }
    if (!BelongsTo(secretKey, wrapped.publicKey)) {
        throw SealError("The records key is damaged (it does not match its public key).");
    }
    return secretKey;
}

std::string RecoveryKeyText(const SecretBytes& secretKey) {
    if (secretKey.Size() != kSecretKeySize) {
        throw SealError("A recovery key needs the records' secret key.");
    }
    SecretBytes raw(kSecretKeySize + kCheckSize);
    std::memcpy(raw.Data(), secretKey.Data(), kSecretKeySize);
    RecoveryCheck(secretKey.Data(), raw.Data() + kSecretKeySize);
    std::string text;
    unsigned buffer = 0;
    int bits = 0;
    std::size_t written = 0;
    for (std::size_t i = 0; i < raw.Size(); ++i) {
        buffer = (buffer << 8) | raw.Data()[i];
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            if (written != 0 && written % 4 == 0) {
                text += '-';
            }
            text += kBase32Alphabet[(buffer >> bits) & 31];
            ++written;
        }
    }
    buffer = 0;
    return text;
}

namespace {

// The typed key's characters in the alphabet: blanks and dashes dropped, lower case raised, and
// the digits 0 and 1, which the alphabet lacks, read as the letters O and I they are mistaken
// for. Returns how many characters there were (at most kRecoveryChars are kept), or -1 - i for
// the i-th character that is none of the alphabet's.
long NormaliseRecovery(std::string_view text, char* out) {
    long chars = 0;
    for (const char c : text) {
        if (c == '-' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            continue;
        }
        char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        upper = upper == '0' ? 'O' : upper == '1' ? 'I' : upper;
        if (upper == '\0' || std::strchr(kBase32Alphabet, upper) == nullptr) {
            return -1 - chars;
        }
        if (static_cast<std::size_t>(chars) < kRecoveryChars) {
            out[chars] = upper;
        }
        ++chars;
    }
    return chars;
}

// Decodes kRecoveryChars alphabet characters; true when the check group matches the key.
bool DecodeRecovery(const char* chars, unsigned char* raw) {
    std::size_t out = 0;
    unsigned buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < kRecoveryChars; ++i) {
        buffer = (buffer << 5) |
                 static_cast<unsigned>(std::strchr(kBase32Alphabet, chars[i]) - kBase32Alphabet);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            raw[out++] = static_cast<unsigned char>(buffer >> bits);
        }
    }
    buffer = 0;
    unsigned char check[kCheckSize];
    RecoveryCheck(raw, check);
    return sodium_memcmp(check, raw + kSecretKeySize, kCheckSize) == 0;
}

}  // namespace

RecoveryTypo FindRecoveryTypo(std::string_view text) {
    SecretBytes chars(kRecoveryChars);
    char* typed = reinterpret_cast<char*>(chars.Data());
    const long count = NormaliseRecovery(text, typed);
    if (count < 0) {
        return {RecoveryTypo::Kind::Character, static_cast<int>((-1 - count) / 4 + 1)};
    }
    if (static_cast<std::size_t>(count) != kRecoveryChars) {
        return {RecoveryTypo::Kind::Length, 0};
    }
    SecretBytes raw(kSecretKeySize + kCheckSize);
    if (DecodeRecovery(typed, raw.Data())) {
        return {};
    }
    // One character mistyped is the usual slip: the group where changing one makes the check
    // hold is the one to look at.
    for (std::size_t i = 0; i < kRecoveryChars; ++i) {
        const char kept = typed[i];
        for (const char* c = kBase32Alphabet; *c != '\0'; ++c) {
            if (*c == kept) {
                continue;
            }
            typed[i] = *c;
            const bool fixed = DecodeRecovery(typed, raw.Data());
            typed[i] = kept;
            if (fixed) {
                return {RecoveryTypo::Kind::Check, static_cast<int>(i / 4 + 1)};
            }
        }
    }
    return {RecoveryTypo::Kind::Check, 0};
}

SecretBytes SecretKeyFromRecoveryText(std::string_view text, const PublicKey& publicKey) {
    SecretBytes chars(kRecoveryChars);
    char* typed = reinterpret_cast<char*>(chars.Data());
    if (NormaliseRecovery(text, typed) != static_cast<long>(kRecoveryChars)) {
        throw SealError("This is not a recovery key (letters A-Z and digits 2-7 in 14 groups).");
    }
    SecretBytes raw(kSecretKeySize + kCheckSize);
    if (!DecodeRecovery(typed, raw.Data())) {
        throw SealError("The recovery key has a typing error.");
    }
    SecretBytes secretKey = SecretBytes::FromBytes(raw.Data(), kSecretKeySize);
    if (!BelongsTo(secretKey, publicKey)) {
        throw WrongPasswordError("This recovery key belongs to other records.");
    }
    return secretKey;
}

std::vector<unsigned char> Seal(const PublicKey& publicKey, std::string_view payload) {
    InitialiseSealing();
    std::vector<unsigned char> sealed(payload.size() + crypto_box_SEALBYTES);
    if (crypto_box_seal(sealed.data(), reinterpret_cast<const unsigned char*>(payload.data()),
                        payload.size(), publicKey.data()) != 0) {
        throw SealError("Cannot seal the sitting.");
    }
    return sealed;
}

std::string Unseal(const PublicKey& publicKey, const SecretBytes& secretKey,
                   const std::vector<unsigned char>& sealed) {
    return Unseal(publicKey, secretKey, sealed.data(), sealed.size());
}

std::string Unseal(const PublicKey& publicKey, const SecretBytes& secretKey,
                   const unsigned char* sealed, std::size_t size) {
    InitialiseSealing();
    if (size < crypto_box_SEALBYTES || secretKey.Size() != kSecretKeySize) {
        throw SealError("A sealed sitting is damaged.");
    }
    std::string payload(size - crypto_box_SEALBYTES, '\0');
    if (crypto_box_seal_open(reinterpret_cast<unsigned char*>(payload.data()), sealed, size,
                             publicKey.data(), secretKey.Data()) != 0) {
        throw SealError("A sealed sitting is damaged or was sealed to other records.");
    }
    return payload;
}

UnsealedBatch UnsealMany(const PublicKey& publicKey, const SecretBytes& secretKey,
                         const std::vector<std::vector<unsigned char>>& sealed, unsigned threads) {
    InitialiseSealing();
    UnsealedBatch batch;
    batch.texts.resize(sealed.size());
    std::vector<char> ok(sealed.size(), 0);
    if (threads == 0) {
        threads = UsableCores();
    }
    threads = static_cast<unsigned>(
        std::min<std::size_t>(threads, std::max<std::size_t>(1, sealed.size())));
    auto work = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            try {
                batch.texts[i] = Unseal(publicKey, secretKey, sealed[i]);
                ok[i] = 1;
            } catch (const SealError&) {
                batch.texts[i].clear();
            }
        }
    };
    std::vector<std::thread> pool;
    const std::size_t share = (sealed.size() + threads - 1) / threads;
    for (unsigned t = 1; t < threads; ++t) {
        const std::size_t begin = std::min(sealed.size(), t * share);
        pool.emplace_back(work, begin, std::min(sealed.size(), begin + share));
    }
    work(0, std::min(sealed.size(), share));
    for (auto& thread : pool) {
        thread.join();
    }
    batch.ok.assign(ok.begin(), ok.end());
    return batch;
}

}  // namespace lucen::records
