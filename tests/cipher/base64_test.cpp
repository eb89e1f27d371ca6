/*
 * Checks the Base64 text and buffer functions against a vector file, an OpenSSL oracle and results
 * worked out by hand. The first tests take ordinary input in both directions; the later ones pin
 * how the decoder handles pads, short groups and foreign characters, and how many bytes the buffer
 * forms write.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include <lucen/cipher/base64.h>

#include "oracle.h"
#include "vectors.h"

namespace lucen::cipher {
namespace {

using namespace std::string_literals;
using test::FromHex;
using test::ToHex;

TEST(Base64, Rfc4648TestVectors) {
    LUCEN_REQUIRE_VECTORS(dir);
    const std::string rfc = test::ReadFile(dir / "base64" / "rfc4648.txt");
    const std::regex line(R"re(BASE64\("([^"]*)"\) = "([^"]*)")re");
    int cases = 0;
    for (auto it = std::sregex_iterator(rfc.begin(), rfc.end(), line); it != std::sregex_iterator();
         ++it) {
        const std::string plain = (*it)[1], encoded = (*it)[2];
        EXPECT_EQ(EncodeBase64Text(plain), encoded) << plain;
        EXPECT_EQ(DecodeBase64Text(encoded), plain) << encoded;
        ++cases;
    }
    // Without the count, a file in which the pattern matches nothing would pass with no comparison
    // made.
    EXPECT_EQ(cases, 7);
}

TEST(Base64, EncodingMatchesOpenSslAndRoundTrips) {
    // Lengths 0 to 299 meet each remainder modulo 3 a hundred times, so all three pad forms are
    // compared.
    for (std::size_t n = 0; n < 300; ++n) {
        const std::string bytes = test::RandomBytes(n);
        const std::string text = EncodeBase64Text(bytes);
        ASSERT_EQ(text, test::OracleBase64(bytes)) << "length " << n;
        ASSERT_EQ(DecodeBase64Text(text), bytes) << "length " << n;
    }
}

// How our decoder treats pads and lengths; no general-purpose decoder shares these rules.
TEST(Base64, DecoderQuirks) {
    struct Case {
        std::string text;
        std::string bytesHex;
        const char* why;
    };
    // A pad has the value 255 in the first two places. For "Z===", Z is 25: 25 << 2 is 0x64, or
    // 255 >> 4 (0x0f) gives 0x6f, and the pad in third place stops the group there.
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

TEST(Base64, EncodingPadsAndSizes) {
    EXPECT_EQ(EncodeBase64Text(""), "");
    // The s suffix keeps the zero bytes; a plain literal would end at the first one and encode as
    // empty.
    EXPECT_EQ(EncodeBase64Text("\0"s), "AA==");
    EXPECT_EQ(EncodeBase64Text("\0\0"s), "AAA=");
    EXPECT_EQ(EncodeBase64Text("\0\0\0"s), "AAAA");
    EXPECT_EQ(EncodeBase64Text("\xff\xff\xff\xfe"s), "/////g==");
}

TEST(Base64, BufferFormsReportCountsAndStayInBounds) {
    const std::string bytes = FromHex("00ff10203040");
    char text[16];
    std::fill(std::begin(text), std::end(text), '#');
    EXPECT_EQ(EncodeBase64Buffer(bytes.data(), text, 5), 8u);
    // The ninth character is still '#', so no terminator follows the eight that were counted.
    EXPECT_EQ(std::string(text, 9), "AP8QIDA=#");

    unsigned char out[8];
    std::fill(std::begin(out), std::end(out), 0xAA);
    // Nine characters: two groups, the ninth ignored; at most 9 / 4 * 3 = 6 bytes written.
    EXPECT_EQ(DecodeBase64Buffer("AP8QIDA=Q", out, 9), 5u);
    // The padded second group yields two bytes, so the sixth byte keeps its 0xAA filling too.
    EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(out), 8)), "00ff102030aaaaaa");
}

TEST(Base64, CharactersOutsideTheAlphabetCountAsZero) {
    // The newline takes up a place in its group and reads as 'A'. The groups are "Zm9v" and
    // "\nYmF", and the last 'y' is left over.
    EXPECT_EQ(DecodeBase64Text("Zm9v\nYmFy"), DecodeBase64Text("Zm9vAYmF"));
    EXPECT_EQ(ToHex(DecodeBase64Text("    ")), "000000");
}

}  // namespace
}  // namespace lucen::cipher
