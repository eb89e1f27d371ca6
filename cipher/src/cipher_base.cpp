/*
 * Runs the parts of hashing and encryption that do not depend on one algorithm: key checks,
 * deriving a key from a passphrase, turning text into Base64 cipher text and back, and choosing
 * the block mode. Text calls end in the buffer operations, which count in 32 bits, so long input
 * is cut up and the cipher's chain value has to carry over from one piece to the next. A key must
 * be set before text is processed. Key material held here is overwritten on success and on failure
 * alike.
 */
#include <lucen/cipher/cipher_base.h>

#include <array>
#include <cstring>
#include <vector>

#include <lucen/cipher/base64.h>

namespace lucen::cipher {

// An empty range returns early because its pointer may be null, as with the data of an empty
// vector, and memset must not be given a null pointer even for zero bytes.
void WipeBytes(void* data, std::size_t count, std::uint8_t fill) noexcept {
    if (count == 0) {
        return;
    }
    std::memset(data, fill, count);
    // The empty asm claims to read the memory, so the stores above cannot be dropped as dead.
    __asm__ __volatile__("" : : "r"(data) : "memory");
}

void XorBytes(void* target, const void* source, std::uint32_t count) noexcept {
    auto* t = static_cast<std::uint8_t*>(target);
    const auto* s = static_cast<const std::uint8_t*>(source);
    for (std::uint32_t i = 0; i < count; ++i) {
        t[i] ^= s[i];
    }
}

namespace {

// Byte counts of the buffer operations are 32-bit; longer texts go in slices. An empty text
// still makes one call, so an unkeyed cipher raises.
template <class Operation>
void InSlices(std::string& bytes, Operation operation) {
    constexpr std::size_t kSlice = 0x80000000u;
    std::size_t done = 0;
    do {
        // With a limit of 2 GiB, a 5 GiB text goes as 2, 2 and 1 GiB. The limit is a multiple of 8
        // and 16, so a cut does not split a cipher block of either size.
        const std::size_t n = bytes.size() - done < kSlice ? bytes.size() - done : kSlice;
        operation(bytes.data() + done, static_cast<std::uint32_t>(n));
        done += n;
    } while (done < bytes.size());
}

}  // namespace

std::unique_ptr<Hash> HashClass::Create() const {
    if (factory == nullptr) {
        throw HashError("Hash not initialized");
    }
    return factory();
}

void Hash::AddText(std::string_view text) {
    // AddBytes counts in 32 bits; longer texts go in slices.
    constexpr std::size_t kSlice = 0x80000000u;
    do {
        const std::size_t n = text.size() < kSlice ? text.size() : kSlice;
        AddBytes(text.data(), static_cast<std::uint32_t>(n));
        text.remove_prefix(n);
    } while (!text.empty());
}

// The old key is wiped before the new size is checked, so a rejected size still costs the caller
// the previous key. keyed_ is set last, after the checks have passed.
void Cipher::SetKey(const void* /*key*/, std::uint32_t bits, const void* /*iv*/) {
    if (keyed_) {
        Wipe();
    }
    if (bits == 0 || bits % 4 != 0 || bits > static_cast<std::uint32_t>(MaxKeySize())) {
        throw CipherError("Invalid key size");
    }
    keyed_ = true;
}

void Cipher::EncryptBuffer(const void* /*input*/, void* /*output*/, std::uint32_t /*count*/) {}

void Cipher::DecryptBuffer(const void* /*input*/, void* /*output*/, std::uint32_t /*count*/) {}

std::string Cipher::EncryptText(std::string_view text) {
    std::string bytes(text);
    InSlices(bytes, [this](char* p, std::uint32_t n) { EncryptBuffer(p, p, n); });
    return EncodeBase64Text(bytes);
}

std::string Cipher::DecryptText(std::string_view text) {
    std::string bytes = DecodeBase64Text(text);
    InSlices(bytes, [this](char* p, std::uint32_t n) { DecryptBuffer(p, p, n); });
    return bytes;
}

// The key is the leading part of the digest, as long as the smaller of digest and largest key: a
// 512-bit digest with a 256-bit limit gives its first 32 bytes, a 160-bit digest gives a 160-bit
// key.
void Cipher::SetKeyFromPassphrase(std::string_view passphrase, const HashClass& hash) {
    if (keyed_) {
        Wipe();
    }
    const int digestBits = hash.DigestBits();
    // Declared outside the try block so that the handler can still reach and overwrite it. It is
    // sized once, before the digest is written, so no reallocation leaves a stale copy behind.
    std::vector<std::uint8_t> digest;
    try {
        if (digestBits <= 0) {
            throw HashError("Hash not initialized");
        }
        digest.resize(static_cast<std::size_t>(digestBits) / 8);
        {
            std::unique_ptr<Hash> h = hash.Create();
            h->BeginDigest();
            h->AddText(passphrase);
            h->EndDigest(digest.data());
        }
        const int maxBits = MaxKeySize();
        const int bits = maxBits < digestBits ? maxBits : digestBits;
        SetKey(digest.data(), static_cast<std::uint32_t>(bits), nullptr);
    } catch (...) {
        // The throw below skips the wipe at the end, so the digest is cleared here first. Whatever
        // failed, the caller sees this one CipherError.
        WipeBytes(digest.data(), digest.size(), 0xFF);
        throw CipherError("Unable to allocate sufficient memory for hash digest");
    }
    WipeBytes(digest.data(), digest.size(), 0xFF);
}

void BlockCipher::EncryptBuffer(const void* input, void* output, std::uint32_t count) {
    switch (mode_) {
        case lucen::cipher::CipherMode::CBC:
            return CbcEncrypt(input, output, count);
        case lucen::cipher::CipherMode::CFB8bit:
            return Cfb8Encrypt(input, output, count);
        case lucen::cipher::CipherMode::CFBblock:
            return CfbBlockEncrypt(input, output, count);
        case lucen::cipher::CipherMode::OFB:
            return OfbEncrypt(input, output, count);
        case lucen::cipher::CipherMode::CTR:
            return CtrEncrypt(input, output, count);
    }
}

void BlockCipher::DecryptBuffer(const void* input, void* output, std::uint32_t count) {
    switch (mode_) {
        case lucen::cipher::CipherMode::CBC:
            return CbcDecrypt(input, output, count);
        case lucen::cipher::CipherMode::CFB8bit:
            return Cfb8Decrypt(input, output, count);
        case lucen::cipher::CipherMode::CFBblock:
            return CfbBlockDecrypt(input, output, count);
        case lucen::cipher::CipherMode::OFB:
            return OfbDecrypt(input, output, count);
        case lucen::cipher::CipherMode::CTR:
            return CtrDecrypt(input, output, count);
    }
}

// Text is processed in CFB 8-bit whatever mode_ says, and DecryptText matches it; change both
// together or stored text no longer decrypts.
std::string BlockCipher::EncryptText(std::string_view text) {
    // Encrypts in slices straight into the Base64 result, so nothing else is allocated.
    constexpr std::uint32_t kSlice = 3 * 64;
    std::array<std::uint8_t, kSlice> slice;
    std::string result((text.size() + 2) / 3 * 4, '\0');
    char* out = result.data();
    std::size_t done = 0;
    do {
        const std::size_t n = text.size() - done < kSlice ? text.size() - done : kSlice;
        Cfb8Encrypt(text.data() + done, slice.data(), static_cast<std::uint32_t>(n));
        // A full slice of 192 bytes is a multiple of 3 and becomes 256 characters without padding,
        // so padding can occur only after the last slice. For 200 bytes the result holds 202 / 3 *
        // 4 = 268 characters, filled as 256 and then 12.
        out += EncodeBase64Buffer(slice.data(), out, n);
        done += n;
    } while (done < text.size());
    return result;
}

std::string BlockCipher::DecryptText(std::string_view text) {
    std::string bytes = DecodeBase64Text(text);
    InSlices(bytes, [this](char* p, std::uint32_t n) { Cfb8Decrypt(p, p, n); });
    return bytes;
}

}  // namespace lucen::cipher
