// Our cipher library beside OpenSSL's libcrypto doing the same work in the same run. Each pair
// is named <work>/ours and <work>/openssl (or openssl-evp, openssl-raw); after the run a table
// gives ours' speed as a multiple of each OpenSSL figure (above 1: ours is faster).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/aes.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <benchmark/benchmark.h>

#include <cstdio>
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

std::string Bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>(i * 131 + 7);
    }
    return s;
}

unsigned char* U(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, CtxFree>;

void Check(int ok) {
    if (ok != 1) {
        throw std::runtime_error("OpenSSL call failed");
    }
}

// SHA-512

void Sha512Ours(benchmark::State& state, std::size_t size) {
    const std::string msg = Bytes(size);
    Sha512 h;
    std::uint8_t md[64];
    for (auto _ : state) {
        h.BeginDigest();
        h.AddText(msg);
        h.EndDigest(md);
        benchmark::DoNotOptimize(md);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void Sha512OpenSsl(benchmark::State& state, std::size_t size) {
    const std::string msg = Bytes(size);
    MdCtx ctx(EVP_MD_CTX_new());
    unsigned char md[64];
    unsigned int len = 0;
    for (auto _ : state) {
        Check(EVP_DigestInit_ex(ctx.get(), EVP_sha512(), nullptr));
        Check(EVP_DigestUpdate(ctx.get(), msg.data(), msg.size()));
        Check(EVP_DigestFinal_ex(ctx.get(), md, &len));
        benchmark::DoNotOptimize(md);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Single blocks

template <class C, bool Encrypt>
void BlockOurs(benchmark::State& state) {
    C cipher;
    const std::string key = Bytes(static_cast<std::size_t>(C::MaxKeyBits() / 8));
    cipher.SetKey(key.data(), static_cast<std::uint32_t>(C::MaxKeyBits()), nullptr);
    std::string block = Bytes(static_cast<std::size_t>(C::BlockBits() / 8));
    for (auto _ : state) {
        if (Encrypt) {
            cipher.EncryptBlock(block.data(), block.data());
        } else {
            cipher.DecryptBlock(block.data(), block.data());
        }
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * C::BlockBits() / 8);
}

template <bool Encrypt>
void AesBlockRaw(benchmark::State& state) {
    std::string key = Bytes(32), block = Bytes(16);
    AES_KEY ks;
    if (Encrypt) {
        AES_set_encrypt_key(U(key), 256, &ks);
    } else {
        AES_set_decrypt_key(U(key), 256, &ks);
    }
    for (auto _ : state) {
        if (Encrypt) {
            AES_encrypt(U(block), U(block), &ks);
        } else {
            AES_decrypt(U(block), U(block), &ks);
        }
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 16);
}

template <bool Encrypt>
void AesBlockEvp(benchmark::State& state) {
    std::string key = Bytes(32), block = Bytes(16);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    Check(
        EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, U(key), nullptr, Encrypt ? 1 : 0));
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int n = 0;
    for (auto _ : state) {
        Check(EVP_CipherUpdate(ctx.get(), U(block), &n, U(block), 16));
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 16);
}

template <bool Encrypt>
void DesBlockRaw(benchmark::State& state) {
    std::string key = Bytes(8);
    DES_cblock k, block;
    std::copy(key.begin(), key.end(), k);
    std::copy(key.begin(), key.end(), block);
    DES_key_schedule ks;
    DES_set_key_unchecked(&k, &ks);
    for (auto _ : state) {
        DES_ecb_encrypt(&block, &block, &ks, Encrypt ? DES_ENCRYPT : DES_DECRYPT);
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8);
}

// DecryptText of a 1 KiB field: Base64 decoding, then CFB 8-bit.

template <class C>
void DecryptTextOurs(benchmark::State& state) {
    C cipher;
    cipher.SetKeyFromPassphrase(kPassphrase, Sha512::Class());
    const std::string text = cipher.EncryptText(Bytes(1024));
    for (auto _ : state) {
        cipher.ResetChain();
        std::string plain = cipher.DecryptText(text);
        benchmark::DoNotOptimize(plain);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}

void DecryptTextOpenSsl(benchmark::State& state, const EVP_CIPHER* cfb8, std::size_t keyBytes,
                        std::size_t blockBytes) {
    std::string key = Bytes(keyBytes), iv = Bytes(blockBytes);
    std::string plain = Bytes(1024);
    const std::string text = EncodeBase64Text(plain);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    for (auto _ : state) {
        std::string bytes(text.size() / 4 * 3, '\0');
        EVP_DecodeBlock(U(bytes), reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
        bytes.resize(1024);
        Check(EVP_DecryptInit_ex(ctx.get(), cfb8, nullptr, U(key), U(iv)));
        Check(EVP_DecryptUpdate(ctx.get(), U(bytes), &n, U(bytes), 1024));
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}

// Keying as done for every field read: digest of the pass phrase, key schedule, chain start.

template <class C>
void KeyingOurs(benchmark::State& state) {
    C cipher;
    for (auto _ : state) {
        cipher.SetKeyFromPassphrase(kPassphrase, Sha512::Class());
        benchmark::DoNotOptimize(cipher);
    }
}

void KeyingOpenSsl(benchmark::State& state, const EVP_CIPHER* ecb, const EVP_CIPHER* cfb8,
                   std::size_t blockBytes) {
    MdCtx md(EVP_MD_CTX_new());
    CipherCtx ivCtx(EVP_CIPHER_CTX_new()), ctx(EVP_CIPHER_CTX_new());
    unsigned char digest[64], iv[16] = {};
    unsigned int len = 0;
    int n = 0;
    for (auto _ : state) {
        Check(EVP_DigestInit_ex(md.get(), EVP_sha512(), nullptr));
        Check(EVP_DigestUpdate(md.get(), kPassphrase.data(), kPassphrase.size()));
        Check(EVP_DigestFinal_ex(md.get(), digest, &len));
        std::fill(iv, iv + 16, 0);
        Check(EVP_EncryptInit_ex(ivCtx.get(), ecb, nullptr, digest, nullptr));
        EVP_CIPHER_CTX_set_padding(ivCtx.get(), 0);
        Check(EVP_EncryptUpdate(ivCtx.get(), iv, &n, iv, static_cast<int>(blockBytes)));
        Check(EVP_DecryptInit_ex(ctx.get(), cfb8, nullptr, digest, iv));
        benchmark::DoNotOptimize(iv);
    }
}

// Ratio table: for each "<work>/ours", ours' speed over every "<work>/openssl*" beside it.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // With --benchmark_repetitions the median is used, else the single run.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const std::string& name = run.run_name.function_name;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median) {
                if (times_.count(name) == 0) {
                    order_.push_back(name);
                }
                if (median || medians_.count(name) == 0) {
                    times_[name] = run.GetAdjustedRealTime();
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
        std::printf("\n%-40s %-28s %s\n", "work", "against", "ours' speed / OpenSSL's");
        for (const std::string& name : order_) {
            const auto slash = name.rfind("/ours");
            if (slash == std::string::npos) {
                continue;
            }
            const std::string work = name.substr(0, slash);
            for (const auto& [other, time] : times_) {
                if (other.rfind(work + "/openssl", 0) == 0) {
                    std::printf("%-40s %-28s %.2f\n", work.c_str(),
                                other.substr(work.size() + 1).c_str(), time / times_[name]);
                }
            }
        }
    }

private:
    std::map<std::string, double> times_;
    std::set<std::string> medians_;
    std::vector<std::string> order_;
};

}  // namespace

int main(int argc, char** argv) {
    // Single DES lives in OpenSSL 3's legacy provider.
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER* desEcb = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
    EVP_CIPHER* desCfb8 = EVP_CIPHER_fetch(nullptr, "DES-CFB8", nullptr);

    benchmark::RegisterBenchmark("sha512_64B/ours", Sha512Ours, 64);
    benchmark::RegisterBenchmark("sha512_64B/openssl", Sha512OpenSsl, 64);
    benchmark::RegisterBenchmark("sha512_64KiB/ours", Sha512Ours, 65536);
    benchmark::RegisterBenchmark("sha512_64KiB/openssl", Sha512OpenSsl, 65536);

    benchmark::RegisterBenchmark("rijndael256_encrypt_block/ours", BlockOurs<Rijndael, true>);
    benchmark::RegisterBenchmark("rijndael256_encrypt_block/openssl-raw", AesBlockRaw<true>);
    benchmark::RegisterBenchmark("rijndael256_encrypt_block/openssl-evp", AesBlockEvp<true>);
    benchmark::RegisterBenchmark("rijndael256_decrypt_block/ours", BlockOurs<Rijndael, false>);
    benchmark::RegisterBenchmark("rijndael256_decrypt_block/openssl-raw", AesBlockRaw<false>);
    benchmark::RegisterBenchmark("rijndael256_decrypt_block/openssl-evp", AesBlockEvp<false>);
    benchmark::RegisterBenchmark("des_encrypt_block/ours", BlockOurs<Des, true>);
    benchmark::RegisterBenchmark("des_encrypt_block/openssl-raw", DesBlockRaw<true>);
    benchmark::RegisterBenchmark("des_decrypt_block/ours", BlockOurs<Des, false>);
    benchmark::RegisterBenchmark("des_decrypt_block/openssl-raw", DesBlockRaw<false>);

    benchmark::RegisterBenchmark("rijndael_decrypt_text_1KiB/ours", DecryptTextOurs<Rijndael>);
    benchmark::RegisterBenchmark("rijndael_decrypt_text_1KiB/openssl", DecryptTextOpenSsl,
                                 EVP_aes_256_cfb8(), 32, 16);
    benchmark::RegisterBenchmark("des_decrypt_text_1KiB/ours", DecryptTextOurs<Des>);
    benchmark::RegisterBenchmark("rijndael_keying/ours", KeyingOurs<Rijndael>);
    benchmark::RegisterBenchmark("rijndael_keying/openssl", KeyingOpenSsl, EVP_aes_256_ecb(),
                                 EVP_aes_256_cfb8(), 16);
    benchmark::RegisterBenchmark("des_keying/ours", KeyingOurs<Des>);
    if (desEcb != nullptr && desCfb8 != nullptr) {
        benchmark::RegisterBenchmark("des_decrypt_text_1KiB/openssl", DecryptTextOpenSsl, desCfb8,
                                     8, 8);
        benchmark::RegisterBenchmark("des_keying/openssl", KeyingOpenSsl, desEcb, desCfb8, 8);
    } else {
        std::fprintf(stderr, "OpenSSL legacy provider unavailable: no DES EVP comparison\n");
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    EVP_CIPHER_free(desEcb);
    EVP_CIPHER_free(desCfb8);
    if (legacy != nullptr) {
        OSSL_PROVIDER_unload(legacy);
    }
    if (deflt != nullptr) {
        OSSL_PROVIDER_unload(deflt);
    }
    return 0;
}
