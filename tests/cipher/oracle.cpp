/*
 * Computes reference results with OpenSSL (SHA-512, Base64, AES and DES) and runs the library's
 * own block ciphers over the same inputs, so tests can compare the two. The oracles take whole
 * inputs as byte strings, keep no state between calls and return raw bytes or, for Base64, text.
 * RunOurs leaves keying to its caller, while CheckModeFile keys the cipher for each record, calls
 * RunOurs and compares the hex forms. RandomBytes draws from the one generator that Rng holds for
 * the whole process.
 */
#include "oracle.h"

// Single DES is only reachable through the deprecated low-level API in OpenSSL 3.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>

namespace lucen::cipher::test {
namespace {

const auto* U(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
auto* U(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

// keyBytes must be 16, 24 or 32: whatever is neither 16 nor 24 selects the 256-bit cipher, for
// which OpenSSL reads 32 key bytes. CFBblock maps to cfb128 because its feedback unit is a full
// 16-byte AES block.
const EVP_CIPHER* AesCipher(Mode mode, std::size_t keyBytes) {
    const bool k128 = keyBytes == 16, k192 = keyBytes == 24;
    switch (mode) {
        case Mode::ECB:
            return k128 ? EVP_aes_128_ecb() : k192 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
        case Mode::CBC:
            return k128 ? EVP_aes_128_cbc() : k192 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
        case Mode::CFB8:
            return k128 ? EVP_aes_128_cfb8() : k192 ? EVP_aes_192_cfb8() : EVP_aes_256_cfb8();
        case Mode::CFBblock:
            return k128 ? EVP_aes_128_cfb128() : k192 ? EVP_aes_192_cfb128() : EVP_aes_256_cfb128();
        case Mode::OFB:
            return k128 ? EVP_aes_128_ofb() : k192 ? EVP_aes_192_ofb() : EVP_aes_256_ofb();
        case Mode::CTR:
            return k128 ? EVP_aes_128_ctr() : k192 ? EVP_aes_192_ctr() : EVP_aes_256_ctr();
    }
    throw std::logic_error("mode");
}

}  // namespace

const char* ModeName(Mode mode) {
    switch (mode) {
        case Mode::ECB:
            return "ECB";
        case Mode::CBC:
            return "CBC";
        case Mode::CFB8:
            return "CFB8";
        case Mode::CFBblock:
            return "CFBblock";
        case Mode::OFB:
            return "OFB";
        case Mode::CTR:
            return "CTR";
    }
    return "?";
}

std::string OracleSha512(std::string_view message) {
    std::string md(64, '\0');
    unsigned int len = 0;
    if (EVP_Digest(message.data(), message.size(), U(md), &len, EVP_sha512(), nullptr) != 1 ||
        len != 64) {
        throw std::runtime_error("EVP_Digest failed");
    }
    return md;
}

std::string OracleBase64(std::string_view bytes) {
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // writes but does not count: 4 bytes give (4 + 2) / 3 * 4 + 1 = 9, and the resize then leaves
    // 8.
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int n = EVP_EncodeBlock(U(out), U(bytes), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string OracleAes(Mode mode, std::string_view key, std::string_view iv, std::string_view data,
                      bool encrypt) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    std::string out(data.size() + 32, '\0');
    int n = 0, tail = 0;
    // The calls run in this order and the first failure throws, with ctx freed by its unique_ptr.
    // With padding off, EVP_CipherFinal_ex fails when ECB or CBC data is not a whole number of
    // 16-byte blocks, so a bad length throws instead of giving a short result.
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), AesCipher(mode, key.size()), nullptr, U(key),
                          iv.empty() ? nullptr : U(iv), encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), U(out), &n, U(data), static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), U(out) + n, &tail) != 1) {
        throw std::runtime_error("OpenSSL AES failed");
    }
    out.resize(static_cast<std::size_t>(n + tail));
    return out;
}

std::string OracleDes(Mode mode, std::string_view key, std::string_view iv, std::string_view data,
                      bool encrypt) {
    DES_cblock k, v{};
    // key, and iv when given, must hold at least 8 bytes; later ones are ignored. Without an iv, v
    // stays zero.
    std::copy(key.begin(), key.begin() + 8, k);
    if (!iv.empty()) {
        std::copy(iv.begin(), iv.begin() + 8, v);
    }
    DES_key_schedule ks;
    // The unchecked form skips the parity and weak-key tests, so random key bytes are accepted.
    DES_set_key_unchecked(&k, &ks);
    std::string out(data.size(), '\0');
    const long len = static_cast<long>(data.size());
    const int enc = encrypt ? DES_ENCRYPT : DES_DECRYPT;
    int num = 0;
    switch (mode) {
        case Mode::ECB:
            for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
                DES_cblock in, o;
                std::copy(data.begin() + i, data.begin() + i + 8, in);
                DES_ecb_encrypt(&in, &o, &ks, enc);
                std::copy(o, o + 8, out.begin() + i);
            }
            break;
        case Mode::CBC:
            DES_ncbc_encrypt(U(data), U(out), len, &ks, &v, enc);
            break;
        case Mode::CFB8:
            DES_cfb_encrypt(U(data), U(out), 8, len, &ks, &v, enc);
            break;
        case Mode::CFBblock:
            DES_cfb64_encrypt(U(data), U(out), len, &ks, &v, &num, enc);
            break;
        case Mode::OFB:
            DES_ofb64_encrypt(U(data), U(out), len, &ks, &v, &num);
            break;
        case Mode::CTR:
            for (std::size_t i = 0; i < data.size(); i += 8) {
                DES_cblock stream;
                // CTR XORs the same keystream in both directions, so the counter is encrypted even
                // when decrypting and enc plays no part.
                DES_ecb_encrypt(&v, &stream, &ks, DES_ENCRYPT);
                // Adds one to v as a big-endian number, moving left only while a byte wraps to 0:
                // an ending of 00 ff becomes 01 00.
                for (int b = 7; b >= 0 && ++v[b] == 0; --b) {
                }
                for (std::size_t j = 0; j < 8 && i + j < data.size(); ++j) {
                    out[i + j] = static_cast<char>(data[i + j] ^ stream[j]);
                }
            }
            break;
    }
    return out;
}

// Works in place on a copy of data, so each run also covers input and output sharing one buffer.
// The cipher must already be keyed: nothing here sets a key or IV, so a caller that wants a fresh
// stream calls SetKey first.
std::string RunOurs(BlockCipher& cipher, Mode mode, std::string_view data, bool encrypt) {
    std::string out(data);
    auto* p = out.data();
    const auto n = static_cast<std::uint32_t>(out.size());
    switch (mode) {
        case Mode::ECB: {
            // BlockSize is in bits, so 128 gives 16-byte steps. Leftover bytes short of a block
            // are returned as they came in.
            const std::size_t b = static_cast<std::size_t>(cipher.BlockSize()) / 8;
            for (std::size_t i = 0; i + b <= out.size(); i += b) {
                encrypt ? cipher.EncryptBlock(p + i, p + i) : cipher.DecryptBlock(p + i, p + i);
            }
            return out;
        }
        case Mode::CBC:
            cipher.SetCipherMode(CipherMode::CBC);
            break;
        case Mode::CFB8:
            cipher.SetCipherMode(CipherMode::CFB8bit);
            break;
        case Mode::CFBblock:
            cipher.SetCipherMode(CipherMode::CFBblock);
            break;
        case Mode::OFB:
            cipher.SetCipherMode(CipherMode::OFB);
            break;
        case Mode::CTR:
            cipher.SetCipherMode(CipherMode::CTR);
            break;
    }
    encrypt ? cipher.EncryptBuffer(p, p, n) : cipher.DecryptBuffer(p, p, n);
    return out;
}

std::mt19937_64& Rng() {
    // Seeded once, on the first call. All callers share one sequence, so a replay needs the same
    // tests in the same order as well as the same seed. If the variable does not start with a
    // number, strtoull returns 0 and that becomes the seed.
    static std::mt19937_64 rng = [] {
        std::uint64_t seed = 20261220;
        if (const char* s = std::getenv("LUCEN_TEST_SEED"); s != nullptr && *s != '\0') {
            seed = std::strtoull(s, nullptr, 10);
        }
        std::cout << "[ random ] LUCEN_TEST_SEED=" << seed << '\n';
        return std::mt19937_64(seed);
    }();
    return rng;
}

std::string RandomBytes(std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) {
        c = static_cast<char>(Rng()());
    }
    return s;
}

}  // namespace lucen::cipher::test

#include <gtest/gtest.h>

#include "vectors.h"

namespace lucen::cipher::test {

int CheckModeFile(BlockCipher& cipher, Mode mode, const std::filesystem::path& file,
                  const char* keyField) {
    int count = 0;
    for (const Record& r : ReadRsp(file)) {
        const bool encrypt = r.section == "ENCRYPT";
        if (!encrypt && r.section != "DECRYPT") {
            ADD_FAILURE() << file.filename() << ": unexpected section " << r.section;
            continue;
        }
        const std::string key = FromHex(r.at(keyField));
        const std::string iv = r.has("IV") ? FromHex(r.at("IV")) : std::string();
        cipher.SetKey(key.data(), static_cast<std::uint32_t>(8 * key.size()),
                      iv.empty() ? nullptr : iv.data());
        const std::string in = FromHex(r.at(encrypt ? "PLAINTEXT" : "CIPHERTEXT"));
        const std::string& expected = r.at(encrypt ? "CIPHERTEXT" : "PLAINTEXT");
        EXPECT_EQ(ToHex(RunOurs(cipher, mode, in, encrypt)), expected)
            << file.filename().string() << " " << r.section << " COUNT=" << r.at("COUNT");
        ++count;
    }
    // The caller's cipher comes back without a key and needs SetKey before further use.
    cipher.Wipe();
    return count;
}

}  // namespace lucen::cipher::test
