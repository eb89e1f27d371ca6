/*
 * Checks the Base64 encoder and decoder against the RFC 4648 examples, OpenSSL and a table of
 * irregular inputs. The active encoding kernel is shared state outside any test object, so the
 * fixture and EncodeWith both save it, switch, and put it back. Tests on the fixture run once per
 * kernel, while the plain ones use whichever kernel is active or choose one through EncodeWith.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <lucen/cipher/base64.h>

#include "oracle.h"
#include "vectors.h"

namespace lucen::cipher {
namespace {

using namespace std::string_literals;
using detail::Base64Kernel;
using test::FromHex;
using test::ToHex;

// The encoding tests run once for each encoder this processor can run.
class Base64EachKernel : public testing::TestWithParam<Base64Kernel> {
protected:
    // The current kernel is saved before the availability check because TearDown runs even after a
    // skip and restores whatever saved_ holds.
    void SetUp() override {
        saved_ = detail::Base64ActiveKernel();
        if (!detail::Base64KernelAvailable(GetParam())) {
            GTEST_SKIP() << "this processor cannot run the kernel";
        }
        ASSERT_TRUE(detail::Base64UseKernel(GetParam()));
        ASSERT_EQ(detail::Base64ActiveKernel(), GetParam());
    }
    void TearDown() override { ASSERT_TRUE(detail::Base64UseKernel(saved_)); }

private:
    Base64Kernel saved_ = Base64Kernel::Portable;
};

// Both kernels are listed whatever the processor, and SetUp skips those that cannot run. The
// lambda supplies readable test name suffixes, which must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Kernels, Base64EachKernel,
                         testing::Values(Base64Kernel::Portable, Base64Kernel::Avx2),
                         [](const testing::TestParamInfo<Base64Kernel>& kernel) {
                             return kernel.param == Base64Kernel::Portable ? "Portable" : "Avx2";
                         });

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; the saved kernel
// is also restored if the first switch fails.
std::string EncodeWith(Base64Kernel kernel, std::string_view bytes) {
    const Base64Kernel saved = detail::Base64ActiveKernel();
    EXPECT_TRUE(detail::Base64UseKernel(kernel));
    std::string text = EncodeBase64Text(bytes);
    EXPECT_TRUE(detail::Base64UseKernel(saved));
    return text;
}

TEST_P(Base64EachKernel, Rfc4648TestVectors) {
    LUCEN_REQUIRE_VECTORS(dir);
    const std::string rfc = test::ReadFile(dir / "base64" / "rfc4648.txt");
    // The raw string needs the re delimiter because the pattern itself contains a parenthesis
    // followed by a quote.
    const std::regex line(R"re(BASE64\("([^"]*)"\) = "([^"]*)")re");
    int cases = 0;
    for (auto it = std::sregex_iterator(rfc.begin(), rfc.end(), line); it != std::sregex_iterator();
         ++it) {
        const std::string plain = (*it)[1], encoded = (*it)[2];
        EXPECT_EQ(EncodeBase64Text(plain), encoded) << plain;
        EXPECT_EQ(DecodeBase64Text(encoded), plain) << encoded;
        ++cases;
    }
    // Without the count, a file in which no line matched would pass with nothing tested.
    EXPECT_EQ(cases, 7);
}

TEST_P(Base64EachKernel, EncodingMatchesOpenSslAndRoundTrips) {
    // Lengths 0 to 299 take in every remainder modulo 3, and so each form of padding, many times
    // over.
    for (std::size_t n = 0; n < 300; ++n) {
        const std::string bytes = test::RandomBytes(n);
        const std::string text = EncodeBase64Text(bytes);
        ASSERT_EQ(text, test::OracleBase64(bytes)) << "length " << n;
        ASSERT_EQ(DecodeBase64Text(text), bytes) << "length " << n;
    }
}

// Holds in any test order only because every test that switches kernels restores the earlier one.
TEST(Base64, StartsWithTheBestKernelTheProcessorRuns) {
    EXPECT_EQ(detail::Base64ActiveKernel(), detail::Base64KernelAvailable(Base64Kernel::Avx2)
                                                ? Base64Kernel::Avx2
                                                : Base64Kernel::Portable);
    EXPECT_TRUE(detail::Base64KernelAvailable(Base64Kernel::Portable));
}

// How our decoder treats pads and lengths; no general-purpose decoder shares these rules.
TEST(Base64, DecoderQuirks) {
    struct Case {
        std::string text;
        std::string bytesHex;
        const char* why;
    };
    // A pad enters the arithmetic as 255. In "Z===", Z is 25, and 25 << 2 is 0x64; 255 >> 4 is
    // 0x0f, so the byte is 0x6f. The pad in third place then ends the group after that byte.
    const Case cases[] = {
        {"", "", "empty text"},
        {"Z", "", "one character is no group"},
        {"Zm", "", "two characters are no group"},
        {"Zm9", "", "three characters are no group"},
        {"Zm9vYm", "666f6f", "characters after the last whole group are ignored"},
        {"Zg==Zg==", "6666", "a pad does not end the text: each group gives its byte"},
        {"Zg=A", "66", "a pad third ends the group whatever the fourth character is"},
        {"Zm8=Zm9v", "666f666f6f", "two bytes, then three"},
        {"====", "ff", "four pads give the byte 255"},
        {"Z===", "6f", "pad second: 255 >> 4 sets the low bits of byte 1"},
        {"=Zm9", "fd99bd", "pad first: 255 << 2 cut to 8 bits"},
        {"Zm=v", "66", "pad third with a letter fourth still gives one byte"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToHex(DecodeBase64Text(c.text)), c.bytesHex) << c.why << ": " << c.text;
    }
}

TEST_P(Base64EachKernel, EncodingPadsAndSizes) {
    EXPECT_EQ(EncodeBase64Text(""), "");
    // The s suffix keeps the length. A plain literal would be measured up to its first zero byte
    // and arrive empty.
    EXPECT_EQ(EncodeBase64Text("\0"s), "AA==");
    EXPECT_EQ(EncodeBase64Text("\0\0"s), "AAA=");
    EXPECT_EQ(EncodeBase64Text("\0\0\0"s), "AAAA");
    // Three 0xff bytes fill four six-bit groups of 63, each "/". The last byte, 0xfe, splits into
    // 63 and 32, giving "/g" and two pads.
    EXPECT_EQ(EncodeBase64Text("\xff\xff\xff\xfe"s), "/////g==");
}

// Every length up to 200 (the vector loop's edges and the scalar tail after it) at every offset
// of input and output within 32 bytes. The input ends where its allocation does, so a read past
// it shows under AddressSanitizer; a guard after the output shows a write past it.
TEST_P(Base64EachKernel, AnyLengthAtAnyAlignmentStaysInBounds) {
    const std::string bytes = test::RandomBytes(200);
    for (std::size_t n = 0; n <= 200; ++n) {
        const std::string expected = test::OracleBase64(bytes.substr(0, n));
        // Lengths below 40 try all 32 input offsets; longer ones step by 7 and try 0, 7, 14, 21
        // and 28, which keeps the run short.
        for (std::size_t inOffset = 0; inOffset < 32; inOffset += n < 40 ? 1 : 7) {
            std::vector<char> in(inOffset + n);
            std::copy_n(bytes.begin(), n, in.begin() + static_cast<std::ptrdiff_t>(inOffset));
            for (std::size_t outOffset : {0, 1, 5, 16, 31}) {
                // The filler '#' is outside the Base64 alphabet, so a stray encoded character
                // cannot pass for an untouched guard.
                std::vector<char> out(outOffset + expected.size() + 8, '#');
                ASSERT_EQ(EncodeBase64Buffer(in.data() + inOffset, out.data() + outOffset, n),
                          expected.size());
                ASSERT_EQ(std::string(out.data() + outOffset, expected.size()), expected)
                    << "length " << n << " offsets " << inOffset << " " << outOffset;
                ASSERT_EQ(std::string(out.end() - 8, out.end()), "########")
                    << "length " << n << " offsets " << inOffset << " " << outOffset;
                ASSERT_EQ(std::string(out.data(), outOffset), std::string(outOffset, '#'));
            }
        }
    }
}

// Long random inputs, whose many vector steps meet every value of every six-bit position,
// against the portable encoder.
TEST(Base64, VectorEncoderEqualsThePortableOneOnLongInputs) {
    if (!detail::Base64KernelAvailable(Base64Kernel::Avx2)) {
        GTEST_SKIP() << "this processor runs only the portable encoder";
    }
    auto& rng = test::Rng();
    for (int round = 0; round < 20; ++round) {
        // Lengths run from 1000 to 70999 bytes.
        const std::string bytes = test::RandomBytes(1000 + rng() % 70000);
        ASSERT_EQ(EncodeWith(Base64Kernel::Avx2, bytes), EncodeWith(Base64Kernel::Portable, bytes))
            << "length " << bytes.size();
    }
    // Fills 768 bytes with each value from 0 to 255 three times in a row: bytes 300 to 302 all
    // hold 100. Each group of three input bytes therefore repeats one value.
    std::string every(768, '\0');
    for (std::size_t i = 0; i < every.size(); ++i) {
        every[i] = static_cast<char>(i / 3);
    }
    EXPECT_EQ(EncodeWith(Base64Kernel::Avx2, every), test::OracleBase64(every));
}

TEST_P(Base64EachKernel, BufferFormsReportCountsAndStayInBounds) {
    const std::string bytes = FromHex("00ff10203040");
    char text[16];
    std::fill(std::begin(text), std::end(text), '#');
    // Only five of the six bytes are encoded, giving 8 characters. The ninth is still '#', so no
    // terminator is written.
    EXPECT_EQ(EncodeBase64Buffer(bytes.data(), text, 5), 8u);
    EXPECT_EQ(std::string(text, 9), "AP8QIDA=#");

    unsigned char out[8];
    std::fill(std::begin(out), std::end(out), 0xAA);
    // Nine characters: two groups, the ninth ignored; at most 9 / 4 * 3 = 6 bytes written.
    EXPECT_EQ(DecodeBase64Buffer("AP8QIDA=Q", out, 9), 5u);
    // The groups give 3 and 2 bytes. The sixth byte keeps its 0xaa filler although the size bound
    // would have allowed writing it.
    EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(out), 8)), "00ff102030aaaaaa");
}

TEST(Base64, CharactersOutsideTheAlphabetCountAsZero) {
    // The newline takes up a place in its group as "A" would, instead of being skipped. That
    // shifts the later letters, and the final "y" falls outside the last whole group.
    EXPECT_EQ(DecodeBase64Text("Zm9v\nYmFy"), DecodeBase64Text("Zm9vAYmF"));
    EXPECT_EQ(ToHex(DecodeBase64Text("    ")), "000000");
}

}  // namespace
}  // namespace lucen::cipher
