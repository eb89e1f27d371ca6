/*
 * Checks the Rijndael cipher against vector files, fixed examples and OpenSSL, and checks its two
 * block kernels against each other. The active kernel is state held outside the cipher objects, so
 * both the RijndaelEachKernel fixture and the BothKernels helper switch it and later put back the
 * one they found. Tests on the fixture key a cipher under the kernel given as parameter and
 * compare its output with expected bytes. The tests built on BothKernels drive one cipher per
 * kernel through equal calls and compare output, round keys or chain.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <lucen/cipher/rijndael.h>
#include <lucen/cipher/sha512.h>

#include "oracle.h"
#include "vectors.h"

namespace lucen::cipher {
namespace {

using detail::RijndaelKernel;
using test::FromHex;
using test::Mode;
using test::ToHex;

// The tests below run once for each block kernel this processor can run: the AES instructions
// and the lookup tables answer to the same vectors.
class RijndaelEachKernel : public testing::TestWithParam<RijndaelKernel> {
protected:
    void SetUp() override {
        // Saved before the skip check because GoogleTest runs TearDown even when SetUp skips, and
        // TearDown restores whatever saved_ holds.
        saved_ = detail::RijndaelActiveKernel();
        if (!detail::RijndaelKernelAvailable(GetParam())) {
            GTEST_SKIP() << "this processor cannot run the kernel";
        }
        ASSERT_TRUE(detail::RijndaelUseKernel(GetParam()));
        ASSERT_EQ(detail::RijndaelActiveKernel(), GetParam());
    }
    void TearDown() override { ASSERT_TRUE(detail::RijndaelUseKernel(saved_)); }

private:
    RijndaelKernel saved_ = RijndaelKernel::Table;
};

// The lambda supplies the last part of each test name, as in
// Kernels/RijndaelEachKernel.SelfTest/AesNi. GoogleTest needs these names to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Kernels, RijndaelEachKernel,
                         testing::Values(RijndaelKernel::Table, RijndaelKernel::AesNi),
                         [](const testing::TestParamInfo<RijndaelKernel>& kernel) {
                             return kernel.param == RijndaelKernel::Table ? "Table" : "AesNi";
                         });

TEST_P(RijndaelEachKernel, KnownAnswerFiles) {
    LUCEN_REQUIRE_VECTORS(dir);
    Rijndael aes;
    // Guards against records lost in reading. One mode and direction has 18 GFSbox, 61 KeySbox,
    // 576 VarKey and 384 VarTxt records, 1039 in all; two modes and two directions make 4156.
    int total = 0;
    for (const char* mode : {"ECB", "CFB8"}) {
        for (const char* kind : {"GFSbox", "KeySbox", "VarKey", "VarTxt"}) {
            for (const char* bits : {"128", "192", "256"}) {
                const std::string name = std::string(mode) + kind + bits + ".rsp";
                // The first letter is enough to tell the two mode names apart.
                const int n = test::CheckModeFile(aes, mode[0] == 'E' ? Mode::ECB : Mode::CFB8,
                                                  dir / "aes" / name, "KEY");
                EXPECT_GT(n, 0) << name;
                total += n;
            }
        }
    }
    // 1000 records per mode across the twelve files of each.
    EXPECT_EQ(total, 2 * 2 * (7 + 6 + 5 + 21 + 24 + 16 + 128 + 192 + 256 + 3 * 128));
}

TEST_P(RijndaelEachKernel, MultiBlockFilesInEveryMode) {
    LUCEN_REQUIRE_VECTORS(dir);
    const std::pair<const char*, Mode> modes[] = {
        {"ECB", Mode::ECB}, {"CBC", Mode::CBC},         {"CFB8", Mode::CFB8},
        {"OFB", Mode::OFB}, {"CFB128", Mode::CFBblock},
    };
    Rijndael aes;
    for (const auto& [prefix, mode] : modes) {
        for (const char* bits : {"128", "192", "256"}) {
            const std::string name = std::string(prefix) + "MMT" + bits + ".rsp";
            // Each file holds ten encryption and ten decryption records. An exact count also
            // catches a file that was read only in part.
            EXPECT_EQ(test::CheckModeFile(aes, mode, dir / "aes" / name, "KEY"), 20) << name;
        }
    }
}

// AESAVS Monte Carlo tests; each record restarts from its own KEY, IV and input.
TEST_P(RijndaelEachKernel, MonteCarloEcbAndCfb8) {
    LUCEN_REQUIRE_VECTORS(dir);
    for (const char* mode : {"ECB", "CFB8"}) {
        for (const char* bits : {"128", "192", "256"}) {
            const std::string name = std::string(mode) + "MCT" + bits + ".rsp";
            int checked = 0;
            for (const auto& r : test::ReadRsp(dir / "aes" / name)) {
                const bool encrypt = r.section == "ENCRYPT";
                const std::string key = FromHex(r.at("KEY"));
                const std::string iv = r.has("IV") ? FromHex(r.at("IV")) : std::string();
                std::string in = FromHex(r.at(encrypt ? "PLAINTEXT" : "CIPHERTEXT"));
                Rijndael aes;
                aes.SetKey(key.data(), static_cast<std::uint32_t>(8 * key.size()),
                           iv.empty() ? nullptr : iv.data());
                std::string out;
                if (std::strcmp(mode, "ECB") == 0) {
                    // Each output is the next input, so one wrong block spoils all later ones and
                    // comparing the last output covers the 1000 steps. The key is set once per
                    // record, before the loop.
                    for (int j = 0; j < 1000; ++j) {
                        out = test::RunOurs(aes, Mode::ECB, in, encrypt);
                        in = out;
                    }
                } else {
                    std::string history;
                    // Each step handles a single byte. The cipher is not keyed again between
                    // steps, so the expected result is reached only if the shift register carries
                    // over from one RunOurs call to the next.
                    for (int j = 0; j < 1000; ++j) {
                        out = test::RunOurs(aes, Mode::CFB8, in, encrypt);
                        history += out;
                        in = j < 16 ? iv.substr(static_cast<std::size_t>(j), 1)
                                    : history.substr(static_cast<std::size_t>(j - 16), 1);
                    }
                }
                EXPECT_EQ(ToHex(out), r.at(encrypt ? "CIPHERTEXT" : "PLAINTEXT"))
                    << name << " " << r.section << " COUNT=" << r.at("COUNT");
                ++checked;
            }
            // 100 records for each direction.
            EXPECT_EQ(checked, 200) << name;
        }
    }
}

TEST_P(RijndaelEachKernel, CounterModeExamples) {
    LUCEN_REQUIRE_VECTORS(dir);
    const auto examples = test::ReadCtrExamples(dir / "aes" / "AES_CTR.txt");
    // Three key sizes in two directions, each with four blocks.
    ASSERT_EQ(examples.size(), 6u);
    // The starting counter is the same for all six examples. It ends in ff, so the very first
    // increment must carry: fd fe ff becomes fd ff 00.
    const std::string counter = FromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    for (const auto& ex : examples) {
        ASSERT_EQ(ex.in.size(), 4u) << ex.title;
        ASSERT_EQ(ex.out.size(), 4u) << ex.title;
        const std::string key = FromHex(ex.key);
        std::string in, out;
        for (int i = 0; i < 4; ++i) {
            in += FromHex(ex.in[static_cast<std::size_t>(i)]);
            out += FromHex(ex.out[static_cast<std::size_t>(i)]);
        }
        Rijndael aes;
        aes.SetKey(key.data(), static_cast<std::uint32_t>(8 * key.size()), counter.data());
        // The direction is known only from the title; any title without "Encryption" is run as
        // decryption.
        const bool encrypt = ex.title.find("Encryption") != std::string::npos;
        EXPECT_EQ(ToHex(test::RunOurs(aes, Mode::CTR, in, encrypt)), ToHex(out)) << ex.title;
    }
}

TEST_P(RijndaelEachKernel, Fips197AppendixC) {
    const std::string plain = FromHex("00112233445566778899aabbccddeeff");
    const std::pair<std::string, std::string> cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const auto& [keyHex, cipherHex] : cases) {
        const std::string key = FromHex(keyHex);
        Rijndael aes;
        aes.SetKey(key.data(), static_cast<std::uint32_t>(8 * key.size()), nullptr);
        std::string y(16, '\0');
        aes.EncryptBlock(plain.data(), y.data());
        EXPECT_EQ(ToHex(y), cipherHex);
        // Decrypts in place, so this also covers a block whose input and output are the same
        // memory.
        aes.DecryptBlock(y.data(), y.data());
        EXPECT_EQ(y, plain);
    }
}

TEST_P(RijndaelEachKernel, ShortKeysRunAsTheirZeroPaddedForms) {
    // bits is the size passed to SetKey, paddedBytes the AES key length it should act as, and
    // rounds the matching count, paddedBytes / 4 + 6: 24 bytes give 12 rounds.
    struct Case {
        std::uint32_t bits;
        std::size_t paddedBytes;
        std::uint32_t rounds;
    };
    const Case cases[] = {
        {136, 24, 12}, {200, 32, 14}, {64, 16, 10},
        {4, 16, 10},   {132, 16, 10},  // 132 / 8 = 16 whole bytes
        {192, 24, 12}, {196, 24, 12}, {256, 32, 14},
    };
    const std::string key = test::RandomBytes(32), block = test::RandomBytes(16);
    for (const Case& c : cases) {
        Rijndael aes;
        aes.SetKey(key.data(), c.bits, nullptr);
        EXPECT_EQ(aes.RoundCount(), c.rounds) << c.bits;
        // Builds the key that OpenSSL must be given for an equal result. Only whole bytes count:
        // 136 bits keep 17 bytes and gain 7 zero bytes to reach 24, while 196 bits keep 24 bytes
        // and drop the odd four bits.
        std::string padded = key.substr(0, c.bits / 8);
        padded.resize(c.paddedBytes, '\0');
        std::string y(16, '\0');
        aes.EncryptBlock(block.data(), y.data());
        EXPECT_EQ(ToHex(y), ToHex(test::OracleAes(Mode::ECB, padded, {}, block, true))) << c.bits;
        aes.DecryptBlock(y.data(), y.data());
        EXPECT_EQ(y, block) << c.bits;
    }
}

TEST_P(RijndaelEachKernel, RoundKeyLayout) {
    const std::string key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    Rijndael aes;
    aes.SetKey(key.data(), 128, nullptr);
    const auto& enc = aes.EncryptKeys();
    const auto& dec = aes.DecryptKeys();
    // The rows are compared as raw memory, so the test fixes the byte order inside each stored
    // word as well as its value.
    std::uint8_t row0[16], row10[16];
    std::memcpy(row0, enc[0].data(), 16);
    std::memcpy(row10, enc[10].data(), 16);
    // For a 128-bit key, the first round key is the key itself.
    EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(row0), 16)), ToHex(key));
    // FIPS 197 appendix A.1: the last round key of this example.
    EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(row10), 16)),
              "d014f9a8c9ee2589e13f0cc8b6630ca6");
    // The equivalent inverse cipher keeps the first and last rows and mixes the others.
    EXPECT_EQ(dec[0], enc[0]);
    EXPECT_EQ(dec[10], enc[10]);
    // Row r of both schedules belongs to the same round. Rows 1 to 9 must differ because the
    // decryption side has the inverse column mix applied to them; equality would mean that step
    // was left out.
    for (int r = 1; r < 10; ++r) {
        EXPECT_NE(dec[static_cast<std::size_t>(r)], enc[static_cast<std::size_t>(r)]) << r;
    }
}

TEST_P(RijndaelEachKernel, RandomBlocksMatchOpenSsl) {
    for (std::size_t keyBytes : {16, 24, 32}) {
        Rijndael aes;
        // The same object is keyed again for each block, so anything left from the previous key
        // schedule would show up as a mismatch.
        for (int i = 0; i < 300; ++i) {
            const std::string key = test::RandomBytes(keyBytes), block = test::RandomBytes(16);
            aes.SetKey(key.data(), static_cast<std::uint32_t>(8 * keyBytes), nullptr);
            std::string out(16, '\0');
            aes.EncryptBlock(block.data(), out.data());
            ASSERT_EQ(ToHex(out), ToHex(test::OracleAes(Mode::ECB, key, {}, block, true)));
            aes.DecryptBlock(out.data(), out.data());
            ASSERT_EQ(out, block);
        }
    }
}

TEST_P(RijndaelEachKernel, WipeClearsRoundKeysAndVectors) {
    Rijndael aes;
    aes.SetKeyFromPassphrase("rijndael", Sha512::Class());
    // 14 rounds show that the passphrase became a 256-bit key, the longest size, although SHA-512
    // yields 64 bytes.
    EXPECT_EQ(aes.RoundCount(), 14u);
    aes.Wipe();
    EXPECT_FALSE(aes.Keyed());
    EXPECT_EQ(aes.RoundCount(), 0u);
    auto allZero = [](const Rijndael::RoundKeys& keys) {
        return std::all_of(keys.begin(), keys.end(), [](const auto& row) {
            return std::all_of(row.begin(), row.end(), [](std::uint32_t w) { return w == 0; });
        });
    };
    EXPECT_TRUE(allZero(aes.EncryptKeys()));
    EXPECT_TRUE(allZero(aes.DecryptKeys()));
    // The vector is wiped to 0xFF bytes, unlike the round keys, which go to zero.
    EXPECT_TRUE(std::all_of(aes.InitVector().begin(), aes.InitVector().end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
    std::uint8_t block[16] = {};
    // Written as try and catch because the message is checked too. ADD_FAILURE is reached only if
    // EncryptBlock returns normally; an exception of another type leaves the test body and
    // GoogleTest reports it as a failure.
    try {
        aes.EncryptBlock(block, block);
        ADD_FAILURE() << "encrypted after Wipe";
    } catch (const BlockCipherError& e) {
        EXPECT_STREQ(e.what(), "Cipher not initialized");
    }
}

TEST_P(RijndaelEachKernel, SelfTest) {
    EXPECT_TRUE(Rijndael::RunSelfTest());
}

TEST(Rijndael, StartsWithAesInstructionsWhereTheProcessorHasThem) {
    // The expectation about the active kernel holds in any test order only because the fixture and
    // BothKernels restore the kernel they found. A new test that switches kernels has to do the
    // same.
    const RijndaelKernel best = detail::RijndaelKernelAvailable(RijndaelKernel::AesNi)
                                    ? RijndaelKernel::AesNi
                                    : RijndaelKernel::Table;
    EXPECT_EQ(detail::RijndaelActiveKernel(), best);
    EXPECT_TRUE(detail::RijndaelKernelAvailable(RijndaelKernel::Table));
}

// One cipher per kernel, keyed alike, driven through the same calls.
class BothKernels {
public:
    // Without the AES instructions, available_ stays false and the destructor leaves the kernel
    // alone. Callers must check Available before using Each, which switches to AesNi without
    // asking.
    BothKernels() {
        if (!detail::RijndaelKernelAvailable(RijndaelKernel::AesNi)) {
            return;
        }
        saved_ = detail::RijndaelActiveKernel();
        available_ = true;
    }
    // Each leaves AesNi active, so the restore happens here. That also covers a test that returns
    // early from a failed ASSERT.
    ~BothKernels() {
        if (available_) {
            detail::RijndaelUseKernel(saved_);
        }
    }
    bool Available() const { return available_; }
    // Runs f(cipher) on each kernel's cipher with that kernel active.
    template <class F>
    void Each(F&& f) {
        // The table kernel goes first, and callers that collect results by index rely on that
        // order. The kernel is switched before each call, so keying and processing inside f both
        // run under the matching kernel.
        detail::RijndaelUseKernel(RijndaelKernel::Table);
        f(table_);
        detail::RijndaelUseKernel(RijndaelKernel::AesNi);
        f(aesNi_);
    }
    Rijndael& Table() { return table_; }
    Rijndael& AesNi() { return aesNi_; }

private:
    Rijndael table_, aesNi_;
    RijndaelKernel saved_ = RijndaelKernel::Table;
    bool available_ = false;
};

std::string Chain(const Rijndael& c) {
    // Holds one 16-byte block, the size of the chain vector.
    std::string cv(16, '\0');
    c.GetChainVector(cv.data());
    return cv;
}

TEST(Rijndael, KernelsBuildTheSameRoundKeys) {
    BothKernels k;
    if (!k.Available()) {
        GTEST_SKIP() << "no AES instructions on this processor";
    }
    // Every accepted size, so each padding and each round count is covered.
    for (std::uint32_t bits = 4; bits <= 256; bits += 4) {
        // Always 32 bytes, enough for the largest size in the loop; SetKey is told through bits
        // how much of it to use.
        const std::string key = test::RandomBytes(32);
        k.Each([&](Rijndael& c) { c.SetKey(key.data(), bits, nullptr); });
        ASSERT_EQ(k.Table().RoundCount(), k.AesNi().RoundCount()) << bits;
        EXPECT_EQ(k.Table().EncryptKeys(), k.AesNi().EncryptKeys()) << bits;
        EXPECT_EQ(k.Table().DecryptKeys(), k.AesNi().DecryptKeys()) << bits;
        // No IV was passed, so this compares the chain each kernel starts with in that case.
        EXPECT_EQ(ToHex(Chain(k.Table())), ToHex(Chain(k.AesNi()))) << bits;
    }
}

// The AES loops take several blocks (CFB 8-bit: several bytes) at once and keep the chain in a
// register; lengths around those groups, calls split anywhere and in-place buffers must all give
// what the table path gives, chain included.
TEST(Rijndael, KernelsAgreeInEveryModeAtEveryLength) {
    BothKernels k;
    if (!k.Available()) {
        GTEST_SKIP() << "no AES instructions on this processor";
    }
    using Op = void (Rijndael::*)(const void*, void*, std::uint32_t);
    // Member pointers let one loop cover all ten operations. They are called directly, so no
    // cipher mode has to be set.
    const std::pair<const char*, Op> ops[] = {
        {"CbcEncrypt", &Rijndael::CbcEncrypt},
        {"CbcDecrypt", &Rijndael::CbcDecrypt},
        {"Cfb8Encrypt", &Rijndael::Cfb8Encrypt},
        {"Cfb8Decrypt", &Rijndael::Cfb8Decrypt},
        {"CfbBlockEncrypt", &Rijndael::CfbBlockEncrypt},
        {"CfbBlockDecrypt", &Rijndael::CfbBlockDecrypt},
        {"OfbEncrypt", &Rijndael::OfbEncrypt},
        {"OfbDecrypt", &Rijndael::OfbDecrypt},
        {"CtrEncrypt", &Rijndael::CtrEncrypt},
        {"CtrDecrypt", &Rijndael::CtrDecrypt},
    };
    // The values sit around multiples of 8 and 16 bytes: 128 is eight blocks exactly, 129 one byte
    // more, and 143 eight blocks and 15 bytes. Zero checks that an empty call leaves both kernels
    // with the same chain.
    const std::size_t lengths[] = {0,  1,   7,   8,   9,   15,  16,  17,
                                   31, 127, 128, 129, 143, 255, 256, 300};
    // A counter whose low half is about to wrap, so the carry crosses into the high half
    // inside a group of blocks.
    const std::string nearWrap = FromHex("0102030405060708fffffffffffffffd");
    auto& rng = test::Rng();
    for (const auto& entry : ops) {
        // Plain copies: the lambda below cannot capture structured bindings under clang 14.
        const char* name = entry.first;
        const Op op = entry.second;
        for (std::size_t keyBytes : {16, 24, 32}) {
            for (std::size_t length : lengths) {
                const std::string key = test::RandomBytes(keyBytes);
                // The low half starts three short of wrapping, at fd, so blocks one to three use
                // fd, fe and ff and the fourth needs the carry. Lengths above 48 bytes reach it.
                // The other operations, CtrDecrypt included, get a random vector.
                const std::string iv =
                    std::strcmp(name, "CtrEncrypt") == 0 ? nearWrap : test::RandomBytes(16);
                const std::string data = test::RandomBytes(length);
                // Ranges from 0 to length inclusive, so either of the two calls may be empty. A
                // split that is not a multiple of 16 makes the second call start in the middle of
                // a block.
                const std::size_t split = length == 0 ? 0 : rng() % (length + 1);
                std::string out[2];
                std::string chains[2];
                // Index 0 receives the table kernel's results and index 1 those of AesNi,
                // following the order in Each.
                int i = 0;
                k.Each([&](Rijndael& c) {
                    c.SetKey(key.data(), static_cast<std::uint32_t>(8 * keyBytes), iv.data());
                    // Each kernel needs its own copy, as the operation overwrites its buffer; data
                    // must stay intact for the second kernel.
                    std::string buf = data;
                    // In place, in two calls that continue one chain.
                    (c.*op)(buf.data(), buf.data(), static_cast<std::uint32_t>(split));
                    (c.*op)(buf.data() + split, buf.data() + split,
                            static_cast<std::uint32_t>(length - split));
                    out[i] = buf;
                    chains[i] = Chain(c);
                    ++i;
                });
                ASSERT_EQ(ToHex(out[1]), ToHex(out[0]))
                    << name << " key " << keyBytes << " length " << length << " split " << split;
                // Equal output does not prove an equal final state, so the chain is compared too:
                // a difference here would appear only in a later call.
                ASSERT_EQ(ToHex(chains[1]), ToHex(chains[0]))
                    << name << " key " << keyBytes << " length " << length << " split " << split;
            }
        }
    }
}

TEST(Rijndael, ClassQueriesAndSelfTest) {
    EXPECT_EQ(Rijndael::AlgorithmId(), 9);
    EXPECT_EQ(Rijndael::AlgorithmName(), "Rijndael");
    EXPECT_EQ(Rijndael::MaxKeyBits(), 256);
    EXPECT_EQ(Rijndael::BlockBits(), 128);
    EXPECT_TRUE(Rijndael::RunSelfTest());
    const Rijndael aes;
    // The same facts are read through the base class, to check that the virtual answers agree with
    // the static ones above.
    const Cipher& base = aes;
    EXPECT_EQ(base.Id(), 9);
    EXPECT_EQ(base.Algorithm(), "Rijndael");
    EXPECT_EQ(base.MaxKeySize(), 256);
    EXPECT_EQ(aes.BlockSize(), 128);
    EXPECT_TRUE(base.RunClassSelfTest());
}

}  // namespace
}  // namespace lucen::cipher
