// Single DES exists in OpenSSL 3 only through the deprecated low-level API.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "oracle.h"

#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace lucen::testing {

namespace {

using Digest = std::array<unsigned char, SHA512_DIGEST_LENGTH>;

// One digest serves both layers, so the DES key is also the first quarter of the AES key.
Digest Sha512Of(std::string_view bytes) {
    Digest digest{};
    SHA512(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return digest;
}

std::string Base64Encode(const std::string& bytes) {
    // Four characters for each started group of 3 bytes, plus the NUL that EVP_EncodeBlock
    // appends: 4 bytes need 4 * 2 + 1 = 9. The returned count leaves the NUL out.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

std::string Base64Decode(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    std::vector<unsigned char> out(3 * (text.size() / 4) + 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    // Malformed text is an error here, including a length that is not a multiple of 4.
    if (n < 0) {
        throw std::runtime_error("oracle: bad Base64");
    }
    // "QQ==" is counted as 3 bytes; its two pad characters bring the size down to 1.
    std::size_t size = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts the pad characters as zero bytes.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) {
        --size;
    }
    return std::string(reinterpret_cast<const char*>(out.data()), size);
}

std::string AesLayer(const std::string& in, const Digest& digest, bool encrypt) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    unsigned char iv[16] = {};
    int n = 0;
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, digest.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    const unsigned char zero[16] = {};
    // One whole block goes in, so all 16 bytes come out of this call and no final call is needed.
    EVP_EncryptUpdate(ctx.get(), iv, &n, zero, 16);

    // The context is now set up afresh for CFB, with the block just computed as its start. CFB
    // 8-bit gives one byte out for each byte in, so the output needs no room for padding.
    EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cfb8(), nullptr, digest.data(), iv, encrypt ? 1 : 0);
    std::string out(in.size(), '\0');
    if (!in.empty()) {
        EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                         reinterpret_cast<const unsigned char*>(in.data()),
                         static_cast<int>(in.size()));
    }
    return out;
}

std::string DesLayer(const std::string& in, const Digest& digest, bool encrypt) {
    DES_cblock key;
    std::memcpy(key, digest.data(), 8);
    DES_key_schedule schedule;
    // Digest bytes do not keep DES's odd parity, and the checking variant would refuse them.
    DES_set_key_unchecked(&key, &schedule);
    DES_cblock zero = {};
    DES_cblock iv;
    DES_ecb_encrypt(&zero, &iv, &schedule, DES_ENCRYPT);
    std::string out(in.size(), '\0');
    if (!in.empty()) {
        // The 8 is the feedback width in bits. The call advances iv as it goes, which is why each
        // run computes its own.
        DES_cfb_encrypt(reinterpret_cast<const unsigned char*>(in.data()),
                        reinterpret_cast<unsigned char*>(out.data()), 8,
                        static_cast<long>(in.size()), &schedule, &iv,
                        encrypt ? DES_ENCRYPT : DES_DECRYPT);
    }
    return out;
}

}  // namespace

// The AES result is made Base64 text before DES runs over it, and the DES result is encoded again.
// 7 plain bytes become 12 characters inside and 16 stored.
std::string OracleEncipher(std::string_view plain, std::string_view passphraseBytes) {
    const Digest digest = Sha512Of(passphraseBytes);
    const std::string inner = Base64Encode(AesLayer(std::string(plain), digest, true));
    return Base64Encode(DesLayer(inner, digest, true));
}

// Undoes the layers in reverse order. Under a wrong pass phrase the inner text is seldom valid
// Base64, and then Base64Decode throws.
std::string OracleDecipher(std::string_view stored, std::string_view passphraseBytes) {
    const Digest digest = Sha512Of(passphraseBytes);
    const std::string inner = DesLayer(Base64Decode(stored), digest, false);
    return AesLayer(Base64Decode(inner), digest, false);
}

}  // namespace lucen::testing
