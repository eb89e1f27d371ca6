/*
 * Seals sittings to a records key pair with libsodium and looks after that pair's secret key.
 * Sealing needs only the public key; opening needs the secret one, which is stored plain or
 * wrapped under a password and can be written out as recovery text with a built-in check. Sittings
 * are sealed singly by Seal, or by BatchSealer, which seals one symmetric key per batch and
 * encrypts the texts with that; BatchKeyCache opens these and remembers batch keys. Secret keys
 * and passwords are held in SecretBytes, which owns its memory alone and wipes it on release.
 */
#include <lucen/records/seal.h>

#include <lucen/content/wipe.h>
#include <lucen/records/usable_cores.h>

#include <QString>

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>

namespace lucen::records {

namespace {

// A character's position is its five-bit value: A is 0, Z is 25, 2 is 26 and 7 is 31.
constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::size_t kCheckSize = 3;  // 32 + 3 bytes are exactly 56 base32 characters
// 280 bits divide by 5 without a rest, so neither direction has padding or leftover bits to
// handle.
constexpr std::size_t kRecoveryChars = (kSecretKeySize + kCheckSize) * 8 / 5;
constexpr char kCheckContext[] = "lucen records recovery key";

// A keyed hash of the secret key, cut to kCheckSize bytes, with the context as the hash's key.
// Writing and reading a recovery key both come through here, so a change to the context or the
// size makes recovery keys already written down fail. With 24 bits, a mistyped key passes by
// chance about once in 16.7 million.
void RecoveryCheck(const unsigned char* secretKey, unsigned char* check) {
    crypto_generichash(check, kCheckSize, secretKey, kSecretKeySize,
                       reinterpret_cast<const unsigned char*>(kCheckContext),
                       sizeof kCheckContext - 1);
}

// Derives the public key anew from the secret one and compares. The size is tested first because
// crypto_scalarmult_base reads a full key whatever the buffer holds.
bool BelongsTo(const SecretBytes& secretKey, const PublicKey& publicKey) {
    PublicKey derived{};
    if (secretKey.Size() != kSecretKeySize ||
        crypto_scalarmult_base(derived.data(), secretKey.Data()) != 0) {
        return false;
    }
    return sodium_memcmp(derived.data(), publicKey.data(), kPublicKeySize) == 0;
}

// Counts the bytes that start a character by leaving out continuation bytes, which look like
// 10xxxxxx: 编号 has six bytes and counts as 2.
std::size_t Utf8Length(const SecretBytes& text) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.Size(); ++i) {
        characters += (text.Data()[i] & 0xC0) != 0x80 ? 1 : 0;
    }
    return characters;
}

// Applied when wrapping and again to the cost stored with a key. Below the interactive cost,
// guessing passwords would get cheaper; above libsodium's maximum crypto_pwhash fails, which
// DeriveKey would report as a lack of memory.
void CheckCost(const PasswordCost& cost) {
    const PasswordCost floor = InteractiveCost();
    if (cost.algorithm != crypto_pwhash_ALG_ARGON2ID13 || cost.opsLimit < floor.opsLimit ||
        cost.memLimit < floor.memLimit || cost.opsLimit > crypto_pwhash_OPSLIMIT_MAX ||
        cost.memLimit > crypto_pwhash_MEMLIMIT_MAX) {
        throw SealError("The records key is stored with unsupported password settings.");
    }
}

// The same password, salt and cost give the same key, which is why WrappedKey carries the salt and
// the cost. The salt's size has to be exact: crypto_pwhash reads a fixed number of bytes and is
// not told the length.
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

// sodium_init returns 0 the first time, 1 when it has already run and -1 on failure, hence the
// test for >= 0. It runs once even with several threads calling, and a failure is remembered, so
// later calls throw too.
void InitialiseSealing() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    if (!ready) {
        throw SealError("The sealing library could not be initialised.");
    }
}

// Initialises libsodium first because sodium_malloc depends on it; code that has created a
// SecretBytes needs no call of its own. The new region does not start out as zeros, so the creator
// has to fill it. Size 0 allocates nothing.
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

// Copies the bytes; wiping the source stays with the caller. The size test keeps memcpy away from
// the null pointers an empty source may bring.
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

// The source is left empty, so its destructor does not free the region that now belongs to this
// object.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : m_data(other.m_data), m_size(other.m_size) {
    other.m_data = nullptr;
    other.m_size = 0;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    // Without this test, moving an object onto itself would release its own secret first.
    if (this != &other) {
        Release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

// Lengths are compared openly, contents in constant time. Two empty secrets are equal.
bool SecretBytes::Equals(const SecretBytes& other) const {
    return m_size == other.m_size &&
           (m_size == 0 || sodium_memcmp(m_data, other.m_data, m_size) == 0);
}

// sodium_free accepts null, so this also works on empty and moved-from objects, and resetting the
// members makes a second call harmless.
void SecretBytes::Release() noexcept {
    // sodium_free wipes the region before it unlocks and releases it.
    sodium_free(m_data);
    m_data = nullptr;
    m_size = 0;
}

// libsodium writes the secret half straight into locked memory, so no copy in ordinary memory has
// to be wiped.
KeyPair GenerateKeyPair() {
    KeyPair keys;
    keys.secretKey = SecretBytes(kSecretKeySize);
    if (crypto_box_keypair(keys.publicKey.data(), keys.secretKey.Data()) != 0) {
        throw SealError("Cannot make a key pair for the records.");
    }
    return keys;
}

// Also the lower limit in CheckCost: raising these values would make keys already wrapped at the
// present cost impossible to open.
PasswordCost InteractiveCost() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
            crypto_pwhash_ALG_ARGON2ID13};
}

PasswordCost ModerateCost() {
    return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE,
            crypto_pwhash_ALG_ARGON2ID13};
}

// An accented letter can arrive as one code point or as a letter plus a combining mark. Form C
// turns both into the same bytes, so the same password derives the same key on different
// keyboards. Pure ASCII is unchanged by it and is copied without passing through QString.
SecretBytes NormalisedPassword(const SecretBytes& password) {
    const auto* bytes = password.Data();
    const bool ascii =
        std::all_of(bytes, bytes + password.Size(), [](unsigned char c) { return c < 0x80; });
    if (ascii) {
        return SecretBytes::FromBytes(password.Data(), password.Size());
    }
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes),
                                     static_cast<qsizetype>(password.Size()));
    QString composed = text.normalized(QString::NormalizationForm_C);
    // Each intermediate copy lies in ordinary memory and is wiped as soon as the next form has
    // been made from it.
    content::WipeString(text);
    QByteArray utf8 = composed.toUtf8();
    content::WipeString(composed);
    SecretBytes normalised = SecretBytes::FromBytes(utf8.constData(), utf8.size());
    sodium_memzero(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return normalised;
}

namespace {

// The most common passwords of at least eight characters in leaked lists, in Latin letters
// and digits as people type them here too.
constexpr const char* kCommonPasswords[] = {
    "12345678",  "123456789",   "1234567890", "12345678910", "87654321",  "11223344",   "password",
    "password1", "password123", "passw0rd",   "iloveyou",    "qwertyui",  "qwertyuiop", "1qaz2wsx",
    "1q2w3e4r",  "1q2w3e4r5t",  "zxcvbnm1",   "asdfghjkl",   "abcd1234",  "abc12345",   "a1234567",
    "aa123456",  "qq123456",    "woaini1314", "5201314520",  "123123123", "12341234",   "123456abc",
    "admin123",  "sunshine",    "princess",   "football",    "baseball",  "welcome1",   "00000000",
    "147258369", "123qweasd",   "qweasdzxc",  "1234qwer",    "q1w2e3r4",  "asd123456",  "lucen123",
};

bool IsWeak(const SecretBytes& password) {
    const auto* begin = password.Data();
    const auto* end = begin + password.Size();
    // all_of holds for an empty range too, so an empty password counts as weak and the code below
    // has at least one byte.
    if (std::all_of(begin, end, [](unsigned char c) { return c == ' ' || c == '\t'; })) {
        return true;
    }
    // One character, however many bytes it takes, repeated throughout.
    std::size_t first = 1;
    // Ends with the byte length of the first character, 1 for ASCII and 3 for 编.
    while (first < password.Size() && (begin[first] & 0xC0) == 0x80) {
        ++first;
    }
    // For 编编编 the size is 9 and first is 3: there is no rest, and each byte i has to equal byte i
    // % 3. A rest would mean the text cannot be that character repeated.
    bool repeated = password.Size() % first == 0;
    for (std::size_t i = first; repeated && i < password.Size(); ++i) {
        repeated = begin[i] == begin[i % first];
    }
    if (repeated) {
        return true;
    }
    std::string lower(password.Size(), '\0');
    // Only ASCII letters are lowered, enough to match the list: "PassWord" is found as "password".
    std::transform(begin, end, lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    bool common = false;
    for (const char* candidate : kCommonPasswords) {
        common = common || lower == candidate;
    }
    // The lowered copy is an ordinary string, so it is wiped before the return.
    sodium_memzero(lower.data(), lower.size());
    return common;
}

}  // namespace

// The first failing test decides the message, so a slip in the repetition is reported before
// length or strength. Length counts characters, not bytes. The number in the message is written
// out and has to change together with kMinimumPasswordLength.
void CheckNewPassword(const SecretBytes& password, const SecretBytes& repeated) {
    if (!password.Equals(repeated)) {
        throw SealError("The two passwords differ.");
    }
    if (Utf8Length(password) < kMinimumPasswordLength) {
        throw SealError("The password needs at least 8 characters.");
    }
    if (IsWeak(password)) {
        throw WeakPasswordError(
            "The password is too easy to guess (only blanks, one character repeated, or one of "
            "the most common passwords).");
    }
}

// The box then holds the secret key's own bytes, without a salt, nonce or MAC; OpenSecretKey reads
// it that way when passwordProtected is false.
WrappedKey StoreUnprotected(const KeyPair& keys) {
    WrappedKey wrapped;
    wrapped.publicKey = keys.publicKey;
    wrapped.box.assign(keys.secretKey.Data(), keys.secretKey.Data() + keys.secretKey.Size());
    return wrapped;
}

// The cost and the key pair are checked before the slow derivation. The pair check keeps a foreign
// secret key from being stored beside this public key, a mistake that would otherwise show only on
// unwrapping. Salt and nonce are drawn anew for each wrapping and kept in the clear, since opening
// needs them.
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
    const SecretBytes key = DeriveKey(NormalisedPassword(password), wrapped.salt, cost);
    // The box is longer than the key by the MAC, and it is the MAC that makes a wrong password
    // show up as a failed opening.
    wrapped.box.resize(kSecretKeySize + crypto_secretbox_MACBYTES);
    crypto_secretbox_easy(wrapped.box.data(), secretKey.Data(), kSecretKeySize,
                          wrapped.nonce.data(), key.Data());
    return wrapped;
}

// Adds to OpenSecretKey the test that the key fits its public key. An unprotected box has no MAC,
// so for it this is what notices changed bytes.
SecretBytes UnwrapSecretKey(const WrappedKey& wrapped, const SecretBytes* password) {
    SecretBytes secretKey = OpenSecretKey(wrapped, password);
    if (!BelongsTo(secretKey, wrapped.publicKey)) {
        throw SealError("The records key is damaged (it does not match its public key).");
    }
    return secretKey;
}

// The password may be null only for an unprotected key. The result is not compared with the public
// key here; UnwrapSecretKey does that.
SecretBytes OpenSecretKey(const WrappedKey& wrapped, const SecretBytes* password) {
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
        // Both sizes have to be right before the box is opened: libsodium reads the nonce without
        // being told its length and writes the box's size less the MAC into secretKey.
        if (wrapped.nonce.size() != crypto_secretbox_NONCEBYTES ||
            wrapped.box.size() != kSecretKeySize + crypto_secretbox_MACBYTES) {
            throw SealError("The records key is damaged (it has the wrong size).");
        }
        // Each call runs the whole password derivation, by far the slowest step here.
        auto opens = [&](const SecretBytes& typed) {
            const SecretBytes key = DeriveKey(typed, wrapped.salt, wrapped.cost);
            return crypto_secretbox_open_easy(secretKey.Data(), wrapped.box.data(),
                                              wrapped.box.size(), wrapped.nonce.data(),
                                              key.Data()) == 0;
        };
        // Keys wrapped before passwords were normalised took the bytes as typed.
        const SecretBytes normalised = NormalisedPassword(*password);
        // The bytes as typed get a second try only where normalising changed them, so a wrong
        // ASCII password costs one derivation, not two.
        if (!opens(normalised) && (normalised.Equals(*password) || !opens(*password))) {
            throw WrongPasswordError("The password is wrong.");
        }
    }
    return secretKey;
}

// Writes key and check as 56 characters in 14 groups of four, 69 characters with the 13 dashes.
// The result is the secret key in another notation, held in an ordinary string.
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
        // bits counts the low bits of buffer not yet written, and higher ones are ignored by the
        // mask. The bytes 4D 61 show it: 4D gives 01001, J, and leaves 101; with 61 added come
        // 10101, V, and 10000, Q, and one bit stays for the next byte.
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
        // strchr also finds the terminating zero, so a zero character has to be refused
        // separately.
        if (upper == '\0' || std::strchr(kBase32Alphabet, upper) == nullptr) {
            // The extra -1 keeps a bad first character (-1) apart from a text without characters
            // (0).
            return -1 - chars;
        }
        // Characters beyond the buffer are counted but not stored, so a text that is too long is
        // noticed instead of being cut to fit.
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
        // Relies on NormaliseRecovery having filled all the characters: for one outside the
        // alphabet strchr would return null and the subtraction would mean nothing.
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
    // Compares the check computed from the decoded key with the one that was typed, which follows
    // the key in raw.
    return sodium_memcmp(check, raw + kSecretKeySize, kCheckSize) == 0;
}

}  // namespace

// Says where to look in a recovery key that was refused: the group of a foreign character, a wrong
// length, or a failed check. Groups count from 1, group 0 means that none can be named, and a key
// that decodes gives the default result.
RecoveryTypo FindRecoveryTypo(std::string_view text) {
    SecretBytes chars(kRecoveryChars);
    char* typed = reinterpret_cast<char*>(chars.Data());
    const long count = NormaliseRecovery(text, typed);
    if (count < 0) {
        // Undoes the -1 - i: a count of -7 means index 6, and 6 / 4 + 1 is group 2.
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
            // Put back before the result is looked at, so each trial differs from the typed text
            // in a single character.
            typed[i] = kept;
            if (fixed) {
                return {RecoveryTypo::Kind::Check, static_cast<int>(i / 4 + 1)};
            }
        }
    }
    // No single change helps, as when two characters have changed places.
    return {RecoveryTypo::Kind::Check, 0};
}

SecretBytes SecretKeyFromRecoveryText(std::string_view text, const PublicKey& publicKey) {
    SecretBytes secretKey = SecretKeyFromRecoveryText(text);
    // The built-in check shows only that the text was typed correctly; a faultless key of other
    // records gets this far and is told apart here.
    if (!BelongsTo(secretKey, publicKey)) {
        throw WrongPasswordError("This recovery key belongs to other records.");
    }
    return secretKey;
}

// Accepts the key of whichever records it was written for; the overload with a public key ties it
// to one. The check bytes are dropped from the result.
SecretBytes SecretKeyFromRecoveryText(std::string_view text) {
    SecretBytes chars(kRecoveryChars);
    char* typed = reinterpret_cast<char*>(chars.Data());
    if (NormaliseRecovery(text, typed) != static_cast<long>(kRecoveryChars)) {
        throw SealError("This is not a recovery key (letters A-Z and digits 2-7 in 14 groups).");
    }
    SecretBytes raw(kSecretKeySize + kCheckSize);
    if (!DecodeRecovery(typed, raw.Data())) {
        throw SealError("The recovery key has a typing error.");
    }
    return SecretBytes::FromBytes(raw.Data(), kSecretKeySize);
}

// Needs no secret, so sittings can be added while the records stay locked. libsodium makes a fresh
// key pair for each call, so the same payload sealed twice gives different bytes.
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
    // Tested before the subtraction below, which on a shorter input would wrap round to a huge
    // size. An input of exactly crypto_box_SEALBYTES is an empty payload.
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

// Results keep the order of the input. A sitting that does not open leaves an empty text and a
// false ok at its index, and the others go on. With threads at 0 the number of usable cores is
// taken.
UnsealedBatch UnsealMany(const PublicKey& publicKey, const SecretBytes& secretKey,
                         const std::vector<std::vector<unsigned char>>& sealed, unsigned threads) {
    InitialiseSealing();
    UnsealedBatch batch;
    batch.texts.resize(sealed.size());
    // One char per sitting, because the threads write neighbouring entries at the same time;
    // vector<bool> packs several into one byte, and those writes would race.
    std::vector<char> ok(sealed.size(), 0);
    if (threads == 0) {
        threads = UsableCores();
    }
    // No more threads than sittings. The inner 1 keeps an empty input from bringing the divisor
    // below to zero.
    threads = static_cast<unsigned>(
        std::min<std::size_t>(threads, std::max<std::size_t>(1, sealed.size())));
    auto work = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            // Caught for each sitting, because an exception that leaves a thread's function ends
            // the program.
            try {
                batch.texts[i] = Unseal(publicKey, secretKey, sealed[i]);
                ok[i] = 1;
            } catch (const SealError&) {
                batch.texts[i].clear();
            }
        }
    };
    std::vector<std::thread> pool;
    // Rounded up so that no sitting is left over: 5 sittings on 4 threads make shares of 2, 2, 1
    // and 0, with std::min holding the last ranges inside the input. The calling thread works
    // through the first share itself.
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

// The minimum doubled until it is larger than the length, so that a size shows only the bucket.
// Equality is not enough, since the padding needs at least one byte: with a minimum of 1024, 1023
// stays at 1024 and 1024 goes to 2048. A minimum of 0 becomes 1, as doubling 0 would never end.
std::size_t PaddedSize(std::size_t length, std::size_t minimum) {
    std::size_t size = std::max<std::size_t>(minimum, 1);
    while (size <= length) {
        size *= 2;
    }
    return size;
}

namespace {

constexpr std::size_t kBatchKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// A batch-sealed sitting is laid out as sealed batch key, nonce, ciphertext, tag;
// BatchSealer::Seal and BatchKeyCache::Open both find the parts by these sizes.
constexpr std::size_t kBatchHeader = kSealedBatchKeySize + kNonceSize;
static_assert(kSealedBatchKeySize == kBatchKeySize + crypto_box_SEALBYTES);

const unsigned char* Bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

// A limit of 0 is raised to 1. No key is made yet; the first sitting starts the batch.
BatchSealer::BatchSealer(const PublicKey& publicKey, std::size_t sittings,
                         std::chrono::seconds lifetime)
    : m_publicKey(publicKey), m_limit(std::max<std::size_t>(1, sittings)), m_lifetime(lifetime) {
    InitialiseSealing();
}

// Makes a new batch key and seals it to the records once; that sealed form is then copied in front
// of each text of the batch. If sealing fails the key is dropped, so an empty m_key still means
// that no batch is open.
void BatchSealer::Begin() {
    m_key = SecretBytes(kBatchKeySize);
    crypto_aead_xchacha20poly1305_ietf_keygen(m_key.Data());
    if (crypto_box_seal(m_sealedKey.data(), m_key.Data(), kBatchKeySize, m_publicKey.data()) != 0) {
        m_key = SecretBytes();
        throw SealError("Cannot seal the batch key.");
    }
    m_used = 0;
    m_started = std::chrono::steady_clock::now();
}

// To be called once before the parts of each sitting: Seal does not count, so what is sealed
// between two calls shares a key. With a limit of 3, calls one to three use one batch and the
// fourth begins another. Age is checked only here, on a clock that setting the system time does
// not move.
void BatchSealer::NextSitting() {
    if (m_key.Empty() || m_used >= m_limit ||
        std::chrono::steady_clock::now() - m_started >= m_lifetime) {
        Begin();
    }
    ++m_used;
}

// Wipes the batch key; the next NextSitting or Seal begins a new batch.
void BatchSealer::End() {
    m_key = SecretBytes();
    m_used = 0;
}

// Pads the text to its bucket and encrypts it with the batch key. The context is authenticated but
// not stored in the result, so Open has to be given the same one.
std::vector<unsigned char> BatchSealer::Seal(std::string_view text, std::string_view context,
                                             std::size_t minimumBucket) {
    if (m_key.Empty()) {
        NextSitting();
    }
    const std::size_t padded = PaddedSize(text.size(), minimumBucket);
    std::vector<unsigned char> plain(padded);
    std::memcpy(plain.data(), text.data(), text.size());
    std::size_t paddedLength = 0;
    // A text of 300 bytes in a bucket of 1024 gets 0x80 at index 300 and 723 zeros after it. The
    // bucket is passed as the block size and exceeds the text, so the padding comes to exactly one
    // block.
    if (sodium_pad(&paddedLength, plain.data(), text.size(), padded, plain.size()) != 0 ||
        paddedLength != padded) {
        throw SealError("Cannot pad the sitting.");
    }
    std::vector<unsigned char> sealed(kBatchHeader + padded + kTagSize);
    std::memcpy(sealed.data(), m_sealedKey.data(), kSealedBatchKeySize);
    unsigned char* nonce = sealed.data() + kSealedBatchKeySize;
    // The nonce must not repeat under one batch key; at 24 bytes it can be drawn at random,
    // without a counter to keep.
    randombytes_buf(nonce, kNonceSize);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data() + kBatchHeader, &written, plain.data(),
                                               padded, Bytes(context), context.size(), nullptr,
                                               nonce, m_key.Data());
    sodium_memzero(plain.data(), plain.size());
    return sealed;
}

namespace {

// The largest size_t, which no real text length reaches.
constexpr std::size_t kBadPadding = static_cast<std::size_t>(-1);

// The text's length in a padded part (the text, 0x80, then zeros), or kBadPadding. The part has
// passed its authentication already, so how long the scan takes tells nobody anything the
// holder of the key does not know; sodium_unpad's constant-time walk over every byte of a
// 1 KiB summary was half of the opening's time.
std::size_t UnpaddedLength(const unsigned char* data, std::size_t size) {
    std::size_t end = size;
    // Steps back over zeros eight bytes at a time, and the byte loop below does the rest; memcpy
    // is used because the data need not be aligned. For "abc" padded to 16, the last eight bytes
    // are skipped, the byte loop stops at 4, data[3] is 0x80 and the length is 3.
    while (end >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + end - 8, sizeof word);
        if (word != 0) {
            break;
        }
        end -= 8;
    }
    while (end > 0 && data[end - 1] == 0) {
        --end;
    }
    // Nothing but zeros, or another byte before them, is not what sodium_pad writes.
    if (end == 0 || data[end - 1] != 0x80) {
        return kBadPadding;
    }
    return end - 1;
}

}  // namespace

// One locked block holds all the batch keys: the key of slot i starts at i * kBatchKeySize, and
// m_ids[i] is its sealed form.
BatchKeyCache::BatchKeyCache() : m_keys(kSlots * kBatchKeySize) {}

// Looks up the batch key by its sealed form and falls back on the secret key only when the batch
// is not in the cache. A mutex guards the slots, so several threads can open sittings at once.
std::string BatchKeyCache::Open(const PublicKey& publicKey, const SecretBytes& secretKey,
                                const unsigned char* sealed, std::size_t size,
                                std::string_view context) {
    // The 1 is the padding's marker byte, which even an empty text has.
    if (size < kBatchHeader + kTagSize + 1 || secretKey.Size() != kSecretKeySize) {
        throw SealError("A sealed sitting is damaged.");
    }
    auto decrypt = [&](const unsigned char* key) {
        std::string text(size - kBatchHeader - kTagSize, '\0');
        auto* out = reinterpret_cast<unsigned char*>(text.data());
        unsigned long long length = 0;
        // Fails if the key, nonce, context or any byte of the ciphertext differs from the sealing.
        if (crypto_aead_xchacha20poly1305_ietf_decrypt(
                out, &length, nullptr, sealed + kBatchHeader, size - kBatchHeader, Bytes(context),
                context.size(), sealed + kSealedBatchKeySize, key) != 0) {
            throw SealError("A sealed sitting is damaged or was sealed to other records.");
        }
        const std::size_t unpadded = UnpaddedLength(out, static_cast<std::size_t>(length));
        if (unpadded == kBadPadding) {
            sodium_memzero(out, text.size());
            throw SealError("A sealed sitting is damaged (its padding).");
        }
        sodium_memzero(out + unpadded, text.size() - unpadded);
        text.resize(unpadded);
        return text;
    };
    // A list reads a batch's sittings one after another: the slot found last is tried first.
    auto find = [&]() -> std::ptrdiff_t {
        // The caller has to hold m_mutex, shared or exclusive. Holders of the shared lock also
        // update m_recent, which is therefore atomic; relaxed order is enough, because it only
        // decides where the search starts.
        const std::size_t count = m_ids.size();
        const std::size_t recent = m_recent.load(std::memory_order_relaxed);
        for (std::size_t n = 0; n < count; ++n) {
            const std::size_t i = (recent + n) % count;
            if (std::memcmp(m_ids[i].data(), sealed, kSealedBatchKeySize) == 0) {
                m_recent.store(i, std::memory_order_relaxed);
                return static_cast<std::ptrdiff_t>(i);
            }
        }
        return -1;
    };
    {
        std::shared_lock lock(m_mutex);
        const std::ptrdiff_t slot = find();
        if (slot >= 0) {
            // Decrypts while the shared lock is held, since a writer could otherwise overwrite the
            // slot's key in the middle.
            return decrypt(m_keys.Data() + static_cast<std::size_t>(slot) * kBatchKeySize);
        }
    }
    // A batch not seen yet: its key is opened once, outside the lock.
    SecretBytes key(kBatchKeySize);
    if (crypto_box_seal_open(key.Data(), sealed, kSealedBatchKeySize, publicKey.data(),
                             secretKey.Data()) != 0) {
        throw SealError("A sealed sitting is damaged or was sealed to other records.");
    }
    // Done before the key is stored, so only a key that has opened a sitting takes up a slot.
    std::string text = decrypt(key.Data());
    std::unique_lock lock(m_mutex);
    // Searched again because another thread may have stored the same batch while no lock was held;
    // a second copy would waste a slot.
    if (find() < 0) {
        std::size_t slot = m_ids.size();
        if (slot < kSlots) {
            m_ids.emplace_back();
        } else {
            // Once the cache is full, slots are overwritten in turn, whether or not they were used
            // lately.
            slot = m_next;
            m_next = (m_next + 1) % kSlots;
        }
        // Sealed form and key change under the exclusive lock, so a reader cannot find one paired
        // with the other's predecessor.
        std::memcpy(m_ids[slot].data(), sealed, kSealedBatchKeySize);
        std::memcpy(m_keys.Data() + slot * kBatchKeySize, key.Data(), kBatchKeySize);
    }
    return text;
}

}  // namespace lucen::records
