/*
 * Converts between raw bytes and Base64 text with one lookup table per direction, the decoding one
 * derived from the alphabet at compile time. The buffer functions do the work in memory the caller
 * has sized; the text functions size a string, pass it to them and, when decoding, cut it to the
 * count returned. Malformed text raises no error and still decodes to some bytes.
 */
#include <lucen/cipher/base64.h>

#include <array>
#include <cstdint>

namespace lucen::cipher {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Outside the digit values 0..63, so a pad differs both from a digit and from the 0 given to
// unknown characters.
constexpr std::uint8_t kPad = 255;

constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 64; ++i) {
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    }
    t['='] = kPad;
    return t;
}
constexpr auto kDecode = MakeDecodeTable();

}  // namespace

std::size_t EncodeBase64Buffer(const void* input, char* output, std::size_t count) {
    const auto* in = static_cast<const std::uint8_t*>(input);
    char* out = output;
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const std::uint8_t b0 = in[i], b1 = in[i + 1], b2 = in[i + 2];
        *out++ = kAlphabet[b0 >> 2];
        *out++ = kAlphabet[((b0 & 3) << 4) + (b1 >> 4)];
        *out++ = kAlphabet[((b1 & 15) << 2) + (b2 >> 6)];
        *out++ = kAlphabet[b2 & 63];
    }
    // One byte left over: 0x4D gives digits 19 and 16, then two pads, "TQ==".
    if (count - i == 1) {
        const std::uint8_t b0 = in[i];
        *out++ = kAlphabet[b0 >> 2];
        *out++ = kAlphabet[(b0 & 3) << 4];
        *out++ = '=';
        *out++ = '=';
    } else if (count - i == 2) {
        const std::uint8_t b0 = in[i], b1 = in[i + 1];
        *out++ = kAlphabet[b0 >> 2];
        *out++ = kAlphabet[((b0 & 3) << 4) + (b1 >> 4)];
        *out++ = kAlphabet[(b1 & 15) << 2];
        *out++ = '=';
    }
    return static_cast<std::size_t>(out - output);
}

std::size_t DecodeBase64Buffer(const char* input, void* output, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(output);
    std::size_t written = 0;
    const std::size_t groups = count / 4;
    for (std::size_t g = 0; g < groups; ++g) {
        const char* c = input + g * 4;
        const unsigned s0 = kDecode[static_cast<unsigned char>(c[0])];
        const unsigned s1 = kDecode[static_cast<unsigned char>(c[1])];
        const unsigned s2 = kDecode[static_cast<unsigned char>(c[2])];
        const unsigned s3 = kDecode[static_cast<unsigned char>(c[3])];
        // A pad in the first two positions is not special: 255 enters the arithmetic as is.
        out[written++] = static_cast<std::uint8_t>((s0 << 2) | (s1 >> 4));
        // Moves on to the next group instead of stopping, so joined encodings decode in one call:
        // "TQ==TWFu" gives "M" and then "Man".
        if (s2 == kPad) {
            continue;
        }
        out[written++] = static_cast<std::uint8_t>((s1 << 4) | (s2 >> 2));
        if (s3 == kPad) {
            continue;
        }
        out[written++] = static_cast<std::uint8_t>((s2 << 6) | s3);
    }
    return written;
}

std::string EncodeBase64Text(std::string_view bytes) {
    std::string text((bytes.size() + 2) / 3 * 4, '\0');
    EncodeBase64Buffer(bytes.data(), text.data(), bytes.size());
    return text;
}

std::string DecodeBase64Text(std::string_view text) {
    std::string bytes(text.size() / 4 * 3, '\0');
    // The first size is an upper bound that pads undercut: "TQ==" reserves 3 bytes and keeps 1.
    // Text under four characters gives an empty string.
    bytes.resize(DecodeBase64Buffer(text.data(), bytes.data(), text.size()));
    return bytes;
}

}  // namespace lucen::cipher
