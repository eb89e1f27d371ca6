/*
 * Checks SHA-512 against published vector files, OpenSSL and the portable kernel, and also checks
 * the state of the hash object between calls. A digest needs BeginDigest, then any number of
 * AddBytes or AddText calls, then EndDigest, after which the object is idle and refuses input
 * until it is begun again. The compression kernel is shared state outside the hash objects, so
 * tests that switch it restore the earlier one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <lucen/cipher/sha512.h>

#include "oracle.h"
#include "vectors.h"

namespace lucen::cipher {
namespace {

using detail::Sha512Kernel;
using test::FromHex;
using test::ToHex;

// Returns the 64 raw digest bytes, not hex. The string is sized beforehand because EndDigest
// writes straight into its storage.
std::string Digest(std::string_view message) {
    Sha512 h;
    h.BeginDigest();
    h.AddText(message);
    std::string md(64, '\0');
    h.EndDigest(md.data());
    return md;
}

// Idle means more than inactive: the length counters, buffer index, chaining state and block
// buffer must all be zero, so nothing of the message stays in the object.
void ExpectIdle(const Sha512& h) {
    EXPECT_FALSE(h.Active());
    EXPECT_EQ(h.LengthHigh(), 0u);
    EXPECT_EQ(h.LengthLow(), 0u);
    EXPECT_EQ(h.BufferIndex(), 0u);
    EXPECT_TRUE(std::all_of(h.HashState().begin(), h.HashState().end(),
                            [](std::uint64_t w) { return w == 0; }));
    EXPECT_TRUE(std::all_of(h.BlockBuffer().begin(), h.BlockBuffer().end(),
                            [](std::uint8_t b) { return b == 0; }));
}

void CheckMessageFile(const char* name, int expectedCases) {
    LUCEN_REQUIRE_VECTORS(dir);
    int cases = 0;
    for (const auto& r : test::ReadRsp(dir / "sha512" / name)) {
        // Len counts bits, so 24 means 3 bytes. Cutting the decoded text to that length also gives
        // an empty message for Len 0, even when Msg holds a byte.
        const std::size_t bytes = std::stoul(r.at("Len")) / 8;
        const std::string msg = FromHex(r.at("Msg")).substr(0, bytes);
        EXPECT_EQ(ToHex(Digest(msg)), r.at("MD")) << name << " Len=" << r.at("Len");
        ++cases;
    }
    // The exact count makes a shortened or misread file fail instead of passing with fewer cases.
    EXPECT_EQ(cases, expectedCases);
}

// The digest tests below run once for each compression kernel this processor can run, so the
// vector code and the portable code answer to the same vectors.
class Sha512EachKernel : public testing::TestWithParam<Sha512Kernel> {
protected:
    // A failed ASSERT or a skip here keeps the test body from running, so no test reports results
    // for a kernel other than the one it names.
    void SetUp() override {
        saved_ = detail::Sha512ActiveKernel();
        if (!detail::Sha512KernelAvailable(GetParam())) {
            GTEST_SKIP() << "this processor cannot run the kernel";
        }
        ASSERT_TRUE(detail::Sha512UseKernel(GetParam()));
        ASSERT_EQ(detail::Sha512ActiveKernel(), GetParam());
    }
    void TearDown() override { ASSERT_TRUE(detail::Sha512UseKernel(saved_)); }

private:
    Sha512Kernel saved_ = Sha512Kernel::Portable;
};

INSTANTIATE_TEST_SUITE_P(Kernels, Sha512EachKernel,
                         testing::Values(Sha512Kernel::Portable, Sha512Kernel::Avx2,
                                         Sha512Kernel::Avx512),
                         [](const testing::TestParamInfo<Sha512Kernel>& kernel) {
                             return kernel.param == Sha512Kernel::Portable ? "Portable"
                                    : kernel.param == Sha512Kernel::Avx2   ? "Avx2"
                                                                           : "Avx512";
                         });

TEST_P(Sha512EachKernel, ShortMessages) {
    CheckMessageFile("SHA512ShortMsg.rsp", 129);
}
TEST_P(Sha512EachKernel, LongMessages) {
    CheckMessageFile("SHA512LongMsg.rsp", 128);
}

// Each checkpoint starts from three copies of the seed and makes 1000 digests, each over the
// previous three joined together, which is 192 bytes. The last digest is compared with the record
// and becomes the next seed.
TEST_P(Sha512EachKernel, MonteCarlo) {
    LUCEN_REQUIRE_VECTORS(dir);
    const auto records = test::ReadRsp(dir / "sha512" / "SHA512Monte.rsp");
    std::string seed = FromHex(records.at(0).at("Seed"));
    int checkpoints = 0;
    // Record 0 holds only the starting seed, so checkpoints begin at index 1.
    for (std::size_t j = 1; j < records.size(); ++j) {
        std::string md[3] = {seed, seed, seed};
        for (int i = 3; i < 1003; ++i) {
            std::string next = Digest(md[0] + md[1] + md[2]);
            md[0] = std::move(md[1]);
            md[1] = std::move(md[2]);
            md[2] = std::move(next);
        }
        seed = md[2];
        // Stops at the first mismatch, since every later checkpoint is derived from this digest
        // and would fail too.
        ASSERT_EQ(ToHex(seed), records[j].at("MD")) << "COUNT=" << records[j].at("COUNT");
        ++checkpoints;
    }
    EXPECT_EQ(checkpoints, 100);
}

// Padding adds one marker byte and a 16-byte length. With 111 bytes that makes exactly 128, one
// block; with 112 it makes 129 and needs a second. The lengths 239 and 240 repeat this edge one
// block later.
TEST_P(Sha512EachKernel, PaddingBoundaries) {
    // From 112 pending bytes on, the length needs a block of its own.
    for (std::size_t n : {0, 1, 111, 112, 113, 127, 128, 129, 239, 240, 255, 256, 257}) {
        const std::string msg = test::RandomBytes(n);
        EXPECT_EQ(ToHex(Digest(msg)), ToHex(test::OracleSha512(msg))) << "length " << n;
    }
}

TEST_P(Sha512EachKernel, PiecesOfAnySizeGiveTheSameDigest) {
    auto& rng = test::Rng();
    for (int round = 0; round < 200; ++round) {
        const std::string msg = test::RandomBytes(rng() % 2000);
        Sha512 h;
        h.BeginDigest();
        std::size_t done = 0;
        while (done < msg.size()) {
            // Empty pieces included, and some that cross several blocks.
            const std::size_t piece = std::min<std::size_t>(rng() % 300, msg.size() - done);
            // Pieces are 0 to 299 bytes long, cut to what remains, so the last one ends exactly at
            // the end of the message.
            h.AddBytes(msg.data() + done, static_cast<std::uint32_t>(piece));
            done += piece;
            if (rng() % 4 == 0) {
                // A null pointer with length zero must be accepted and leave the digest unchanged.
                h.AddBytes(nullptr, 0);
            }
        }
        std::string md(64, '\0');
        h.EndDigest(md.data());
        ASSERT_EQ(ToHex(md), ToHex(test::OracleSha512(msg))) << "length " << msg.size();
    }
}

// The vector kernels take blocks in pairs with a last odd one alone: every count of whole blocks
// in one call, with and without a tail, against the portable kernel.
TEST(Sha512, VectorKernelsEqualThePortableOneForEveryBlockCount) {
    // Switches the kernel for one digest and puts the earlier one back, so the two sides of each
    // comparison differ only in the kernel.
    auto digestOn = [](Sha512Kernel kernel, const std::string& msg) {
        const Sha512Kernel saved = detail::Sha512ActiveKernel();
        EXPECT_TRUE(detail::Sha512UseKernel(kernel));
        std::string md = Digest(msg);
        EXPECT_TRUE(detail::Sha512UseKernel(saved));
        return md;
    };
    auto& rng = test::Rng();
    int kernels = 0;
    for (Sha512Kernel kernel : {Sha512Kernel::Avx2, Sha512Kernel::Avx512}) {
        if (!detail::Sha512KernelAvailable(kernel)) {
            continue;
        }
        ++kernels;
        for (std::size_t blocks = 0; blocks <= 12; ++blocks) {
            // Each block count is tried with no tail and with a random tail of 0 to 127 bytes,
            // which is less than a block.
            for (std::size_t tail : {std::size_t{0}, std::size_t{rng() % 128}}) {
                const std::string msg = test::RandomBytes(128 * blocks + tail);
                ASSERT_EQ(ToHex(digestOn(kernel, msg)),
                          ToHex(digestOn(Sha512Kernel::Portable, msg)))
                    << "kernel " << static_cast<int>(kernel) << ", " << blocks << " blocks and "
                    << tail << " bytes";
            }
        }
    }
    // Skips only when neither vector kernel could run; with one available, that one has been fully
    // compared.
    if (kernels == 0) {
        GTEST_SKIP() << "this processor runs only the portable kernel";
    }
}

TEST_P(Sha512EachKernel, WholeBlocksAtAnyAlignment) {
    // Whole blocks are read straight from the caller's buffer, wherever they start.
    const std::string msg = test::RandomBytes(64 * 128 + 77);
    const std::string expected = ToHex(test::OracleSha512(msg));
    for (std::size_t head = 0; head < 128; head += 7) {
        // The leading space moves the message one byte off the start of the string's storage, so
        // even the first piece begins at an odd distance from it.
        std::string copy = " " + msg;
        Sha512 h;
        h.BeginDigest();
        h.AddBytes(copy.data() + 1, static_cast<std::uint32_t>(head));
        h.AddBytes(copy.data() + 1 + head, static_cast<std::uint32_t>(msg.size() - head));
        // The message is 8269 bytes, so 77 stay buffered wherever the split falls.
        EXPECT_EQ(h.BufferIndex(), msg.size() % 128);
        std::string md(64, '\0');
        h.EndDigest(md.data());
        EXPECT_EQ(ToHex(md), expected) << "first piece " << head;
    }
}

// The preference order is Avx512, then Avx2, then Portable. The check depends on the other tests
// having restored the kernel they found.
TEST(Sha512, StartsWithTheBestKernelTheProcessorRuns) {
    const Sha512Kernel best =
        detail::Sha512KernelAvailable(Sha512Kernel::Avx512) ? Sha512Kernel::Avx512
        : detail::Sha512KernelAvailable(Sha512Kernel::Avx2) ? Sha512Kernel::Avx2
                                                            : Sha512Kernel::Portable;
    EXPECT_EQ(detail::Sha512ActiveKernel(), best);
    EXPECT_TRUE(detail::Sha512KernelAvailable(Sha512Kernel::Portable));
}

TEST(Sha512, AddTextTakesBytesUnchanged) {
    using namespace std::string_literals;
    // The zero byte, the two bytes above 0x7f and the line ending would show up truncation,
    // re-encoding or newline translation.
    const std::string text = "a\0b\xff\xfe\r\n"s;
    EXPECT_EQ(Digest(text), test::OracleSha512(text));
}

TEST(Sha512, IdleObjectRefusesInput) {
    Sha512 h;
    std::uint8_t md[64];
    const std::uint8_t byte = 1;
    // The first pass uses a fresh object and the second one that has finished a digest; both must
    // refuse input alike.
    for (int after = 0; after < 2; ++after) {
        try {
            h.AddBytes(&byte, 1);
            // Reached only if AddBytes returns normally. The try block is there so that the
            // message text can be compared as well as the exception type.
            ADD_FAILURE() << "AddBytes on an idle object";
        } catch (const HashError& e) {
            EXPECT_STREQ(e.what(), "Hash not initialized");
        }
        EXPECT_THROW(h.AddText("x"), HashError);
        EXPECT_THROW(h.EndDigest(md), HashError);
        // The refused calls must not have left a partial count or any buffered bytes behind.
        ExpectIdle(h);
        h.BeginDigest();
        h.AddText("abc");
        h.EndDigest(md);
    }
}

TEST(Sha512, FieldsAreZeroAfterEndDigestAndWipe) {
    Sha512 h;
    ExpectIdle(h);
    h.BeginDigest();
    h.AddText(std::string(200, 'q'));
    EXPECT_TRUE(h.Active());
    // Of 200 bytes, one block of 128 has been processed and 72 wait in the buffer. The length is
    // kept in bits, so it reads 1600.
    EXPECT_EQ(h.BufferIndex(), 72u);
    EXPECT_EQ(h.LengthLow(), 1600u);
    std::uint8_t md[64];
    h.EndDigest(md);
    ExpectIdle(h);

    h.BeginDigest();
    h.AddText("pending");
    // Wipe is called with a message still open, so it must clear pending input without a final
    // digest.
    h.Wipe();
    ExpectIdle(h);
}

TEST(Sha512, BeginDigestStartsOver) {
    Sha512 h;
    h.BeginDigest();
    h.AddText("dropped");
    // Beginning again without EndDigest discards the pending bytes, so the result covers "abc"
    // alone.
    h.BeginDigest();
    h.AddText("abc");
    std::string md(64, '\0');
    h.EndDigest(md.data());
    EXPECT_EQ(md, test::OracleSha512("abc"));
}

TEST(Sha512, ClassQueriesAndSelfTest) {
    EXPECT_EQ(Sha512::AlgorithmId(), 30);
    EXPECT_EQ(Sha512::AlgorithmName(), "SHA512");
    EXPECT_EQ(Sha512::DigestBits(), 512);
    EXPECT_TRUE(Sha512::RunSelfTest());

    // The same facts are read through the class object and through an instance it creates, so the
    // static and virtual answers must agree.
    const HashClass cls = Sha512::Class();
    EXPECT_EQ(cls.DigestBits(), 512);
    const std::unique_ptr<Hash> h = cls.Create();
    EXPECT_EQ(h->Id(), 30);
    EXPECT_EQ(h->Algorithm(), "SHA512");
    EXPECT_EQ(h->HashSize(), 512);
    EXPECT_TRUE(h->RunClassSelfTest());

    // A plain Hash names no algorithm: it answers -1 for its id and size, an empty name, and false
    // for the self-test.
    const Hash base;
    EXPECT_EQ(base.Id(), -1);
    EXPECT_EQ(base.Algorithm(), "");
    EXPECT_EQ(base.HashSize(), -1);
    EXPECT_FALSE(Hash::RunSelfTest());
}

}  // namespace
}  // namespace lucen::cipher
