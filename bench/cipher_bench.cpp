// Our cipher library beside OpenSSL's libcrypto doing the same work in the same run. Each pair
// is named <work>/ours and <work>/openssl; after the run a table gives ours' speed as a multiple
// of OpenSSL's (above 1: ours is faster). Every OpenSSL algorithm object is fetched once, before
// any timing, and each pair does the same keying work inside its loop (both re-key, or neither).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <lucen/cipher/base64.h>
#include <lucen/cipher/des.h>
#include <lucen/cipher/rijndael.h>
#include <lucen/cipher/sha512.h>

namespace {

using namespace lucen::cipher;

// A pass phrase of the shape the program uses: several lines joined by CR LF.
const std::string kPassphrase = "0F3A9C27-51D4-4B8E-A6F0-2C7D9E18B345\r\nline two of the key\r\n";

// A fixed pattern, so that both sides of a pair and every run get the same input. The first bytes
// are 7, 138 and 13 (269 less 256), and the pattern repeats after 256. A shorter string is the
// start of a longer one.
std::string Bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>(i * 131 + 7);
    }
    return s;
}

// OpenSSL takes unsigned char pointers where the strings hold char. The pointer is good only until
// the string is resized.
unsigned char* U(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}
const unsigned char* U(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// One deleter for both context types; the overload is chosen by the pointer type.
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, CtxFree>;

// The EVP calls used here return 1 on success, and zero or less counts as failure. Only calls
// returning such a status belong here, not those returning a length.
void Check(int ok) {
    if (ok != 1) {
        throw std::runtime_error("OpenSSL call failed");
    }
}

// Ends the whole program, so no ratio table is printed for two sides that do different work.
void Require(bool same, const char* what) {
    if (!same) {
        std::fprintf(stderr, "%s: ours and OpenSSL's results differ\n", what);
        std::exit(1);
    }
}

// The algorithm objects, fetched explicitly: the EVP_sha512()-style getters fetch again on
// every initialisation, which would time the provider lookup.
struct Algorithms {
    EVP_MD* sha512 = nullptr;
    EVP_CIPHER* aesEcb = nullptr;
    EVP_CIPHER* aesCfb8 = nullptr;
    EVP_CIPHER* aesCbc = nullptr;
    // The two DES ciphers stay null when the legacy provider cannot be loaded; main then leaves
    // out the benchmarks that need them.
    EVP_CIPHER* desEcb = nullptr;
    EVP_CIPHER* desCfb8 = nullptr;
};
// Filled in main before the benchmarks are registered, since some registrations copy a pointer out
// of it, and freed after the last run.
Algorithms g;

// SHA-512

// Pins a SHA-512 kernel for one benchmark and restores the default after it.
class KernelPin {
public:
    // The active kernel is saved in the initialiser, before the body switches to the new one. The
    // other way round, the destructor would restore the pinned kernel.
    explicit KernelPin(detail::Sha512Kernel kernel) : saved_(detail::Sha512ActiveKernel()) {
        detail::Sha512UseKernel(kernel);
    }
    ~KernelPin() { detail::Sha512UseKernel(saved_); }
    KernelPin(const KernelPin&) = delete;
    KernelPin& operator=(const KernelPin&) = delete;

private:
    detail::Sha512Kernel saved_;
};

void Sha512Ours(benchmark::State& state, std::size_t size, detail::Sha512Kernel kernel) {
    // The kernel choice is shared by the whole library, so the pin must live until the loop has
    // ended.
    const KernelPin pin(kernel);
    const std::string msg = Bytes(size);
    Sha512 h;
    std::uint8_t md[64];
    for (auto _ : state) {
        // One object serves all rounds; each round starts a new digest on it, as the OpenSSL side
        // does with its context.
        h.BeginDigest();
        h.AddText(msg);
        h.EndDigest(md);
        benchmark::DoNotOptimize(md);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void Sha512OpenSsl(benchmark::State& state, std::size_t size) {
    const std::string msg = Bytes(size);
    // Allocated once outside the loop, so that only hashing is timed. The final call leaves the
    // context usable for the next round's initialisation.
    MdCtx ctx(EVP_MD_CTX_new());
    unsigned char md[64];
    unsigned int len = 0;
    for (auto _ : state) {
        Check(EVP_DigestInit_ex(ctx.get(), g.sha512, nullptr));
        Check(EVP_DigestUpdate(ctx.get(), msg.data(), msg.size()));
        Check(EVP_DigestFinal_ex(ctx.get(), md, &len));
        benchmark::DoNotOptimize(md);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Base64 encoding of 64 KiB: ours and EVP_EncodeBlock (no line breaks, "=" pad, as ours).

void Base64EncodeOurs(benchmark::State& state) {
    const std::string bytes = Bytes(65536);
    // Four characters for each started group of three bytes: (65536 + 2) / 3 = 21846 groups, so
    // 87384 characters.
    std::string text((bytes.size() + 2) / 3 * 4, '\0');
    for (auto _ : state) {
        EncodeBase64Buffer(bytes.data(), text.data(), bytes.size());
        benchmark::DoNotOptimize(text.data());
        // Makes the compiler treat the written text as read, so the encoding cannot be dropped as
        // unused work.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 65536);
}

void Base64EncodeOpenSsl(benchmark::State& state) {
    const std::string bytes = Bytes(65536);
    // EVP_EncodeBlock writes a terminating NUL after the text, hence the one byte more than on our
    // side.
    std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
    // The returned length leaves the NUL out, so exactly the encoded characters are compared. This
    // check runs before the loop and is not timed.
    const int n = EVP_EncodeBlock(U(text), U(bytes), static_cast<int>(bytes.size()));
    Require(std::string(text.data(), static_cast<std::size_t>(n)) == EncodeBase64Text(bytes),
            "Base64 encoding");
    for (auto _ : state) {
        EVP_EncodeBlock(U(text), U(bytes), static_cast<int>(bytes.size()));
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 65536);
}

// AES-256 CBC encryption of 64 KiB, keyed once; each round restarts the chain only.

void CbcEncryptOurs(benchmark::State& state) {
    // The vector is bytes 32 to 47 of the pattern, the 16 that follow the key's 32. The OpenSSL
    // side cuts both in the same way.
    const std::string key = Bytes(32), iv = Bytes(48).substr(32);
    Rijndael cipher;
    cipher.SetKey(key.data(), 256, iv.data());
    cipher.SetCipherMode(CipherMode::CBC);
    std::string data = Bytes(65536);
    for (auto _ : state) {
        // Encryption moves the chain on, so each round sets the vector back. The buffer is
        // encrypted in place, and a round therefore works on the output of the one before.
        cipher.SetInitVector(iv.data());
        cipher.EncryptBuffer(data.data(), data.data(), 65536);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 65536);
}

void CbcEncryptOpenSsl(benchmark::State& state) {
    std::string key = Bytes(32), iv = Bytes(48).substr(32);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    Check(EVP_EncryptInit_ex(ctx.get(), g.aesCbc, nullptr, U(key), U(iv)));
    // The data is whole blocks and no final call follows, so no padding may come into it.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::string data = Bytes(65536);
    int n = 0;
    {
        // Checks both sides on copies, which leaves the data as it was for the timed loop. The
        // check moves the context's chain on, but each timed round restarts it.
        Rijndael ours;
        ours.SetKey(key.data(), 256, iv.data());
        ours.SetCipherMode(CipherMode::CBC);
        std::string expected = data, got(65536, '\0');
        ours.EncryptBuffer(expected.data(), expected.data(), 65536);
        Check(EVP_EncryptUpdate(ctx.get(), U(got), &n, U(data), 65536));
        Require(got == expected, "CBC encryption");
    }
    for (auto _ : state) {
        // Null for the cipher and the key keeps both as they are, with the key schedule; only the
        // vector is set again.
        Check(EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, U(iv)));
        Check(EVP_EncryptUpdate(ctx.get(), U(data), &n, U(data), 65536));
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 65536);
}

// Single blocks

template <class C, bool Encrypt>
void BlockOurs(benchmark::State& state) {
    C cipher;
    // Sizes come from the cipher class in bits. The largest key is used, to match the fixed key
    // lengths on the OpenSSL side.
    const std::string key = Bytes(static_cast<std::size_t>(C::MaxKeyBits() / 8));
    cipher.SetKey(key.data(), static_cast<std::uint32_t>(C::MaxKeyBits()), nullptr);
    std::string block = Bytes(static_cast<std::size_t>(C::BlockBits() / 8));
    for (auto _ : state) {
        // The direction is a template argument, so the compiler can drop the other branch and the
        // test costs nothing in the loop.
        if (Encrypt) {
            cipher.EncryptBlock(block.data(), block.data());
        } else {
            cipher.DecryptBlock(block.data(), block.data());
        }
        benchmark::DoNotOptimize(block);
    }
    // Multiplied before dividing: the product is in bits, and the division by 8 turns it into
    // bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * C::BlockBits() / 8);
}

template <bool Encrypt>
void AesBlockEvp(benchmark::State& state) {
    std::string key = Bytes(32), block = Bytes(16);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    // The last argument gives the direction, 1 to encrypt and 0 to decrypt, so one function serves
    // both benchmarks.
    Check(EVP_CipherInit_ex(ctx.get(), g.aesEcb, nullptr, U(key), nullptr, Encrypt ? 1 : 0));
    // With padding on, a decrypting context holds back the last block until the final call, so a
    // round would not give out the block just passed in.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int n = 0;
    for (auto _ : state) {
        // The block is its own output and the next round's input, which makes each round wait for
        // the one before. BlockOurs does the same.
        Check(EVP_CipherUpdate(ctx.get(), U(block), &n, U(block), 16));
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 16);
}

// OpenSSL's one DES block function, which its EVP DES ciphers run on too.
template <bool Encrypt>
void DesBlockOpenSsl(benchmark::State& state) {
    std::string key = Bytes(8);
    DES_cblock k, block;
    std::copy(key.begin(), key.end(), k);
    // The same eight bytes serve as key and as first block; only the work per block matters here.
    std::copy(key.begin(), key.end(), block);
    DES_key_schedule ks;
    // The unchecked call is needed for this key: its fourth byte is 144, with two bits set, and
    // the checked call wants an odd number in every byte.
    DES_set_key_unchecked(&k, &ks);
    for (auto _ : state) {
        DES_ecb_encrypt(&block, &block, &ks, Encrypt ? DES_ENCRYPT : DES_DECRYPT);
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8);
}

// The key and chain start that SetKeyFromPassphrase gives, for the OpenSSL side to use.
template <class C>
void OursKeyAndVector(std::string& key, std::string& iv) {
    unsigned char digest[64];
    unsigned int len = 0;
    // The key is the start of the SHA-512 digest of the pass phrase, as many bytes as the cipher's
    // largest key takes. It is worked out with OpenSSL, while the chain start is read from our
    // cipher.
    Check(EVP_Digest(kPassphrase.data(), kPassphrase.size(), digest, &len, g.sha512, nullptr));
    key.assign(reinterpret_cast<char*>(digest), static_cast<std::size_t>(C::MaxKeyBits() / 8));
    C cipher;
    cipher.SetKeyFromPassphrase(kPassphrase, Sha512::Class());
    // GetChainVector gets only a pointer, so the string must have the size of a block before the
    // call.
    iv.assign(static_cast<std::size_t>(C::BlockBits() / 8), '\0');
    cipher.GetChainVector(iv.data());
}

// CFB 8-bit over 1 KiB, keyed once: each round restarts the chain only.

template <class C, bool Encrypt>
void Cfb8Ours(benchmark::State& state) {
    C cipher;
    cipher.SetKeyFromPassphrase(kPassphrase, Sha512::Class());
    std::string data = Bytes(1024);
    for (auto _ : state) {
        // Goes back to the chain start that keying gave, so each round begins from the same state
        // without paying for the key again.
        cipher.ResetChain();
        if (Encrypt) {
            cipher.Cfb8Encrypt(data.data(), data.data(), 1024);
        } else {
            cipher.Cfb8Decrypt(data.data(), data.data(), 1024);
        }
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}

template <class C, bool Encrypt>
void Cfb8OpenSsl(benchmark::State& state, const EVP_CIPHER* cfb8) {
    std::string key, iv;
    // C must be the same algorithm as the cipher passed in: it decides the length of both key and
    // vector, and the check below compares the two results.
    OursKeyAndVector<C>(key, iv);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    // Sets cipher, key and direction once; the loop then resets only the vector.
    Check(EVP_CipherInit_ex(ctx.get(), cfb8, nullptr, U(key), U(iv), Encrypt ? 1 : 0));
    std::string data = Bytes(1024);
    int n = 0;
    {
        // Same key, same chain start: the same bytes as ours.
        C ours;
        ours.SetKeyFromPassphrase(kPassphrase, Sha512::Class());
        std::string expected = data, got(1024, '\0');
        if (Encrypt) {
            ours.Cfb8Encrypt(expected.data(), expected.data(), 1024);
        } else {
            ours.Cfb8Decrypt(expected.data(), expected.data(), 1024);
        }
        Check(EVP_CipherUpdate(ctx.get(), U(got), &n, U(data), 1024));
        Require(got == expected, "CFB 8-bit");
    }
    // The -1 passed below leaves the direction as first set. The restart at the top of a round
    // also undoes what the check above did to the chain.
    for (auto _ : state) {
        // A null key restarts the chain without a new key schedule.
        Check(EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, nullptr, U(iv), -1));
        Check(EVP_CipherUpdate(ctx.get(), U(data), &n, U(data), 1024));
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}

// DecryptText of a 1 KiB field (Base64 decoding, then CFB 8-bit), keyed once on both sides.

// Base64 decoding as OpenSSL offers it: EVP_DecodeBlock counts the pad bytes in.
std::size_t DecodeOpenSsl(const std::string& text, unsigned char* out) {
    // The count is a multiple of three, since each group of four characters gives three bytes,
    // padded or not. A negative count means the text is no valid Base64.
    const int n = EVP_DecodeBlock(out, U(text), static_cast<int>(text.size()));
    if (n < 0) {
        throw std::runtime_error("EVP_DecodeBlock failed");
    }
    std::size_t pads = 0;
    // "QQ==" decodes to 3 counted bytes with 2 pads, which leaves 1 real byte. The limits stop the
    // loop at two pads and at the start of an empty text.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && pads < 2; --i) {
        ++pads;
    }
    return static_cast<std::size_t>(n) - pads;
}

template <class C>
void DecryptTextOurs(benchmark::State& state) {
    C cipher;
    cipher.SetKeyFromPassphrase(kPassphrase, Sha512::Class());
    // Encrypting moves the chain on, so the reset at the top of the loop is needed even before the
    // first decryption.
    const std::string text = cipher.EncryptText(Bytes(1024));
    for (auto _ : state) {
        cipher.ResetChain();
        std::string plain = cipher.DecryptText(text);
        benchmark::DoNotOptimize(plain);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}

template <class C>
void DecryptTextOpenSsl(benchmark::State& state, const EVP_CIPHER* cfb8) {
    std::string key, iv;
    OursKeyAndVector<C>(key, iv);
    std::string text;
    {
        C ours;
        ours.SetKeyFromPassphrase(kPassphrase, Sha512::Class());
        // Our own cipher makes the text, so both sides decrypt the same characters. The cipher is
        // gone before the timing starts.
        text = ours.EncryptText(Bytes(1024));
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    Check(EVP_DecryptInit_ex(ctx.get(), cfb8, nullptr, U(key), U(iv)));
    int n = 0;
    // The check and the timed loop share this lambda, so what is compared is exactly what is
    // timed.
    auto decrypt = [&] {
        // Room for the pad bytes too, since the decoder writes them. A text of 1024 bytes is 1368
        // characters, which decode to 1026 counted bytes; two pads bring the string back to 1024.
        std::string bytes(text.size() / 4 * 3, '\0');
        bytes.resize(DecodeOpenSsl(text, U(bytes)));
        // Restarts the chain inside the timed work, as ResetChain does on our side.
        Check(EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, U(iv)));
        Check(EVP_DecryptUpdate(ctx.get(), U(bytes), &n, U(bytes), static_cast<int>(bytes.size())));
        return bytes;
    };
    Require(decrypt() == Bytes(1024), "DecryptText");
    for (auto _ : state) {
        std::string bytes = decrypt();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}

// Keying as done for every field read: digest of the pass phrase, key schedule, chain start.

template <class C>
void KeyingOurs(benchmark::State& state) {
    C cipher;
    for (auto _ : state) {
        // Keys the same object again each round. No byte count is set, so the result is a time per
        // keying.
        cipher.SetKeyFromPassphrase(kPassphrase, Sha512::Class());
        benchmark::DoNotOptimize(cipher);
    }
}

// The same on OpenSSL: digest, an ECB context for the chain start, a CFB 8-bit context.
class OpenSslLayer {
public:
    // The ciphers are borrowed and must outlive the layer. The block size has to be that of both
    // ciphers, and at most 16, the room Key has for the vector.
    OpenSslLayer(const EVP_CIPHER* ecb, const EVP_CIPHER* cfb8, std::size_t blockBytes)
        : ecb_(ecb), cfb8_(cfb8), blockBytes_(static_cast<int>(blockBytes)) {}

    void Key(std::string_view passphrase) {
        // The vector starts as zeros because the chain start is a zero block encrypted under the
        // new key.
        unsigned char digest[64], iv[16] = {};
        unsigned int len = 0;
        int n = 0;
        Check(EVP_DigestInit_ex(md_.get(), g.sha512, nullptr));
        Check(EVP_DigestUpdate(md_.get(), passphrase.data(), passphrase.size()));
        Check(EVP_DigestFinal_ex(md_.get(), digest, &len));
        // The context reads only as much of the digest as its key is long: 32 of the 64 bytes for
        // AES-256, 8 for DES.
        Check(EVP_EncryptInit_ex(ivCtx_.get(), ecb_, nullptr, digest, nullptr));
        EVP_CIPHER_CTX_set_padding(ivCtx_.get(), 0);
        // Encrypts the zero block in place, so the vector now holds the chain start that the next
        // context begins with.
        Check(EVP_EncryptUpdate(ivCtx_.get(), iv, &n, iv, blockBytes_));
        // Leaves the context ready to decrypt, so DecryptText can follow without another
        // initialisation.
        Check(EVP_DecryptInit_ex(ctx_.get(), cfb8_, nullptr, digest, iv));
        // Ours overwrites its digest too.
        OPENSSL_cleanse(digest, sizeof digest);
    }

    // Base64 decoding, then CFB 8-bit decryption.
    std::string DecryptText(const std::string& text) {
        // Decoded and decrypted in one buffer: the decoder needs room for the pad bytes, and the
        // resize then cuts them off.
        std::string bytes(text.size() / 4 * 3, '\0');
        bytes.resize(DecodeOpenSsl(text, U(bytes)));
        int n = 0;
        // The chain runs on from where Key or the last text left it, so a text encrypted from the
        // chain start needs a call of Key just before.
        Check(
            EVP_DecryptUpdate(ctx_.get(), U(bytes), &n, U(bytes), static_cast<int>(bytes.size())));
        return bytes;
    }

private:
    const EVP_CIPHER* ecb_;
    const EVP_CIPHER* cfb8_;
    int blockBytes_;
    // The contexts live as long as the layer and are set up anew by each Key, so the timed loops
    // do not count their allocation.
    MdCtx md_{EVP_MD_CTX_new()};
    CipherCtx ivCtx_{EVP_CIPHER_CTX_new()}, ctx_{EVP_CIPHER_CTX_new()};
};

void KeyingOpenSsl(benchmark::State& state, const EVP_CIPHER* ecb, const EVP_CIPHER* cfb8,
                   std::size_t blockBytes) {
    // Made before the loop, so a round pays for the keying alone.
    OpenSslLayer layer(ecb, cfb8, blockBytes);
    for (auto _ : state) {
        layer.Key(kPassphrase);
        benchmark::DoNotOptimize(layer);
    }
}

// The two-layer field read of a 200-byte text: key both ciphers from the content key, DES
// DecryptText of the stored value, Rijndael DecryptText of that, wipe both.

const std::string& FieldPlain() {
    // Built on first use and kept to the end of the program, so the returned reference stays good.
    static const std::string plain = Bytes(200);
    return plain;
}

const std::string& StoredField() {
    static const std::string stored = [] {
        Rijndael inner;
        Des outer;
        inner.SetKeyFromPassphrase(kPassphrase, Sha512::Class());
        outer.SetKeyFromPassphrase(kPassphrase, Sha512::Class());
        // Rijndael goes inside and DES around it, so a read must undo DES first. The outer cipher
        // encrypts the inner one's Base64 text: 200 bytes become 268 characters, and those become
        // 360.
        return outer.EncryptText(inner.EncryptText(FieldPlain()));
    }();
    return stored;
}

void FieldReadOurs(benchmark::State& state) {
    // Fetched before the loop, so building the stored value is not timed.
    const std::string& stored = StoredField();
    Rijndael inner;
    Des outer;
    for (auto _ : state) {
        // Both ciphers are keyed in every round, which a read needs anyway after the wipe at the
        // end of the one before.
        inner.SetKeyFromPassphrase(kPassphrase, Sha512::Class());
        outer.SetKeyFromPassphrase(kPassphrase, Sha512::Class());
        std::string plain = inner.DecryptText(outer.DecryptText(stored));
        inner.Wipe();
        outer.Wipe();
        benchmark::DoNotOptimize(plain);
    }
    // Counts the 200 bytes of plain text, not the longer stored form, so both sides report the
    // same amount of work.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 200);
}

void FieldReadOpenSsl(benchmark::State& state) {
    const std::string& stored = StoredField();
    // The block sizes are 16 bytes for AES and 8 for DES. This needs the DES ciphers, so it is
    // registered only when both were fetched.
    OpenSslLayer inner(g.aesEcb, g.aesCfb8, 16), outer(g.desEcb, g.desCfb8, 8);
    auto read = [&] {
        inner.Key(kPassphrase);
        outer.Key(kPassphrase);
        return inner.DecryptText(outer.DecryptText(stored));
    };
    // Compares against the known plain text before timing, which checks both layers and both
    // keyings at once.
    Require(read() == FieldPlain(), "field read");
    for (auto _ : state) {
        std::string plain = read();
        benchmark::DoNotOptimize(plain);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 200);
}

// Ratio table: for each "<work>/ours", ours' speed over every "<work>/openssl*" beside it.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // With --benchmark_repetitions the median is used, else the single run. CPU time, not wall
    // time: on a shared machine the wall clock also counts the time another process held the core.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // A failed run leaves no time behind, so its work is missing from the table.
            if (run.error_occurred) {
                continue;
            }
            const std::string& name = run.run_name.function_name;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median) {
                // The map sorts by name, so the order in which names first appear is kept apart,
                // for the table to follow.
                if (times_.count(name) == 0) {
                    order_.push_back(name);
                }
                // Once a median is stored, a single run cannot replace it. Until then a later
                // single run overwrites an earlier one.
                if (median || medians_.count(name) == 0) {
                    times_[name] = run.GetAdjustedCPUTime();
                }
                if (median) {
                    medians_.insert(name);
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // A second call prints no second table.
        if (finalized_) {
            return;
        }
        finalized_ = true;
        std::printf("\n%-40s %-28s %s\n", "work", "against", "ours' speed / OpenSSL's");
        for (const std::string& name : order_) {
            // "<work>/ours", or "<work>/ours-<kernel>" for a kernel other than the default.
            const auto slash = name.rfind("/ours");
            // Only our names start a line of the table; the OpenSSL entries are looked up from
            // there.
            if (slash == std::string::npos) {
                continue;
            }
            const std::string work = name.substr(0, slash);
            // Skips the five characters of "/ours": "sha512_1KiB/ours-avx2" is the work
            // "sha512_1KiB" and gets the label "sha512_1KiB-avx2".
            const std::string label = work + name.substr(slash + 5);
            for (const auto& [other, time] : times_) {
                // A search from position 0 only is a test for the prefix. Work without an OpenSSL
                // entry, such as DES without the legacy provider, prints no line.
                if (other.rfind(work + "/openssl", 0) == 0) {
                    // The times are per iteration, so speed is the inverse: 300 for OpenSSL over
                    // 150 for ours prints 2.00.
                    std::printf("%-40s %-28s %.2f\n", label.c_str(),
                                other.substr(work.size() + 1).c_str(), time / times_[name]);
                }
            }
        }
    }

private:
    // The CPU time by benchmark name, the names whose time is a median, and the names in order of
    // appearance.
    std::map<std::string, double> times_;
    std::set<std::string> medians_;
    std::vector<std::string> order_;
    bool finalized_ = false;
};

// OPENSSL_ia32cap masks the AES instructions (bit 57 of its first word, with "~" a mask of
// bits to clear, without it the bits to keep). Our side then runs on its tables as well.
bool AesMaskedForOpenSsl() {
    const char* env = std::getenv("OPENSSL_ia32cap");
    // A colon ends the first word, so a value that starts with one leaves that word alone and
    // masks nothing here.
    if (env == nullptr || *env == '\0' || *env == ':') {
        return false;
    }
    const bool clear = *env == '~';
    // Base 0 takes the "0x" form, and the parse stops by itself at the colon before the next word.
    const unsigned long long word = std::strtoull(env + (clear ? 1 : 0), nullptr, 0);
    const bool bit57 = ((word >> 57) & 1) != 0;
    // "~0x200000000000000" has bit 57 set and clears it, so AES is masked. The same number without
    // "~" keeps that bit, so AES stays on.
    return clear ? bit57 : !bit57;
}

}  // namespace

int main(int argc, char** argv) {
    // Single DES lives in OpenSSL 3's legacy provider.
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Loading any provider by hand stops OpenSSL from loading the default one by itself, so
    // without this line SHA-512 and AES could not be fetched.
    OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    g.sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
    g.aesEcb = EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr);
    g.aesCfb8 = EVP_CIPHER_fetch(nullptr, "AES-256-CFB8", nullptr);
    g.aesCbc = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    g.desEcb = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
    g.desCfb8 = EVP_CIPHER_fetch(nullptr, "DES-CFB8", nullptr);
    // Only the default provider's algorithms are required. The DES ciphers may be null and are
    // looked at when their benchmarks are registered.
    if (g.sha512 == nullptr || g.aesEcb == nullptr || g.aesCfb8 == nullptr || g.aesCbc == nullptr) {
        std::fprintf(stderr, "OpenSSL's default provider is missing SHA-512 or AES\n");
        return 1;
    }

    const bool masked = AesMaskedForOpenSsl();
    // Must come before the kernel is read below and before any benchmark runs, so that neither
    // side uses AES instructions when one cannot.
    if (masked) {
        detail::RijndaelUseKernel(detail::RijndaelKernel::Table);
    }
    const bool aesNi = detail::RijndaelActiveKernel() == detail::RijndaelKernel::AesNi;
    // Read once here and passed to the benchmarks as the kernel to pin, so "ours" means the kernel
    // the library chose by itself.
    const detail::Sha512Kernel sha512 = detail::Sha512ActiveKernel();
    // Goes to the error stream, apart from the results on standard output.
    std::fprintf(stderr, "ours: Rijndael on %s, SHA-512 on %s; OpenSSL: AES instructions %s\n",
                 aesNi ? "AES instructions" : "lookup tables",
                 sha512 == detail::Sha512Kernel::Avx512 ? "AVX-512"
                 : sha512 == detail::Sha512Kernel::Avx2 ? "AVX2"
                                                        : "portable code",
                 masked ? "masked" : "as the CPU has them");

    // The arguments after the function are stored and passed to it on each run. The part of the
    // name before the slash pairs the two sides in the ratio table, so it must be the same for
    // both.
    benchmark::RegisterBenchmark("sha512_64B/ours", Sha512Ours, 64, sha512);
    benchmark::RegisterBenchmark("sha512_64B/openssl", Sha512OpenSsl, 64);
    benchmark::RegisterBenchmark("sha512_1KiB/ours", Sha512Ours, 1024, sha512);
    benchmark::RegisterBenchmark("sha512_1KiB/openssl", Sha512OpenSsl, 1024);
    benchmark::RegisterBenchmark("sha512_64KiB/ours", Sha512Ours, 65536, sha512);
    benchmark::RegisterBenchmark("sha512_64KiB/openssl", Sha512OpenSsl, 65536);
    // Every other kernel this processor runs, beside the one in use.
    const std::pair<detail::Sha512Kernel, const char*> kernels[] = {
        {detail::Sha512Kernel::Portable, "portable"},
        {detail::Sha512Kernel::Avx2, "avx2"},
        {detail::Sha512Kernel::Avx512, "avx512"},
    };
    for (const auto& [kernel, name] : kernels) {
        // The kernel in use is measured already, and one this processor lacks must not be pinned.
        if (kernel != sha512 && detail::Sha512KernelAvailable(kernel)) {
            benchmark::RegisterBenchmark((std::string("sha512_1KiB/ours-") + name).c_str(),
                                         Sha512Ours, 1024, kernel);
            benchmark::RegisterBenchmark((std::string("sha512_64KiB/ours-") + name).c_str(),
                                         Sha512Ours, 65536, kernel);
        }
    }

    benchmark::RegisterBenchmark("base64_encode_64KiB/ours", Base64EncodeOurs);
    benchmark::RegisterBenchmark("base64_encode_64KiB/openssl", Base64EncodeOpenSsl);
    benchmark::RegisterBenchmark("rijndael256_cbc_encrypt_64KiB/ours", CbcEncryptOurs);
    benchmark::RegisterBenchmark("rijndael256_cbc_encrypt_64KiB/openssl", CbcEncryptOpenSsl);

    benchmark::RegisterBenchmark("rijndael256_encrypt_block/ours", BlockOurs<Rijndael, true>);
    benchmark::RegisterBenchmark("rijndael256_encrypt_block/openssl", AesBlockEvp<true>);
    benchmark::RegisterBenchmark("rijndael256_decrypt_block/ours", BlockOurs<Rijndael, false>);
    benchmark::RegisterBenchmark("rijndael256_decrypt_block/openssl", AesBlockEvp<false>);
    benchmark::RegisterBenchmark("des_encrypt_block/ours", BlockOurs<Des, true>);
    // Calls the DES functions directly and needs no fetched cipher, so it is registered even
    // without the legacy provider.
    benchmark::RegisterBenchmark("des_encrypt_block/openssl", DesBlockOpenSsl<true>);
    benchmark::RegisterBenchmark("des_decrypt_block/ours", BlockOurs<Des, false>);
    benchmark::RegisterBenchmark("des_decrypt_block/openssl", DesBlockOpenSsl<false>);

    benchmark::RegisterBenchmark("rijndael_cfb8_encrypt_1KiB/ours", Cfb8Ours<Rijndael, true>);
    benchmark::RegisterBenchmark("rijndael_cfb8_encrypt_1KiB/openssl", Cfb8OpenSsl<Rijndael, true>,
                                 g.aesCfb8);
    benchmark::RegisterBenchmark("rijndael_cfb8_decrypt_1KiB/ours", Cfb8Ours<Rijndael, false>);
    benchmark::RegisterBenchmark("rijndael_cfb8_decrypt_1KiB/openssl", Cfb8OpenSsl<Rijndael, false>,
                                 g.aesCfb8);
    benchmark::RegisterBenchmark("rijndael_decrypt_text_1KiB/ours", DecryptTextOurs<Rijndael>);
    benchmark::RegisterBenchmark("rijndael_decrypt_text_1KiB/openssl", DecryptTextOpenSsl<Rijndael>,
                                 g.aesCfb8);
    benchmark::RegisterBenchmark("rijndael_keying/ours", KeyingOurs<Rijndael>);
    benchmark::RegisterBenchmark("rijndael_keying/openssl", KeyingOpenSsl, g.aesEcb, g.aesCfb8, 16);
    // Our DES benchmarks run in any case; their OpenSSL partners follow only if the ciphers were
    // fetched.
    benchmark::RegisterBenchmark("des_cfb8_encrypt_1KiB/ours", Cfb8Ours<Des, true>);
    benchmark::RegisterBenchmark("des_cfb8_decrypt_1KiB/ours", Cfb8Ours<Des, false>);
    benchmark::RegisterBenchmark("des_decrypt_text_1KiB/ours", DecryptTextOurs<Des>);
    benchmark::RegisterBenchmark("des_keying/ours", KeyingOurs<Des>);
    benchmark::RegisterBenchmark("field_read_200B/ours", FieldReadOurs);
    if (g.desEcb != nullptr && g.desCfb8 != nullptr) {
        benchmark::RegisterBenchmark("des_cfb8_encrypt_1KiB/openssl", Cfb8OpenSsl<Des, true>,
                                     g.desCfb8);
        benchmark::RegisterBenchmark("des_cfb8_decrypt_1KiB/openssl", Cfb8OpenSsl<Des, false>,
                                     g.desCfb8);
        benchmark::RegisterBenchmark("des_decrypt_text_1KiB/openssl", DecryptTextOpenSsl<Des>,
                                     g.desCfb8);
        benchmark::RegisterBenchmark("des_keying/openssl", KeyingOpenSsl, g.desEcb, g.desCfb8, 8);
        benchmark::RegisterBenchmark("field_read_200B/openssl", FieldReadOpenSsl);
    } else {
        std::fprintf(stderr, "OpenSSL legacy provider unavailable: no DES EVP comparison\n");
    }

    // Takes the library's own flags, such as the filter and the repetitions, out of the command
    // line before the run.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // Passing the reporter replaces the default console one; it still prints the usual lines
    // through its base class.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Only after the run, since the benchmarks hold these pointers without owning them, and before
    // the providers they came from are unloaded. Freeing a null DES cipher does nothing.
    EVP_MD_free(g.sha512);
    EVP_CIPHER_free(g.aesEcb);
    EVP_CIPHER_free(g.aesCfb8);
    EVP_CIPHER_free(g.aesCbc);
    EVP_CIPHER_free(g.desEcb);
    EVP_CIPHER_free(g.desCfb8);
    if (legacy != nullptr) {
        OSSL_PROVIDER_unload(legacy);
    }
    if (deflt != nullptr) {
        OSSL_PROVIDER_unload(deflt);
    }
    return 0;
}
