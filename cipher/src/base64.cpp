#include <lucen/cipher/base64.h>

#include <array>
#include <atomic>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

std::size_t EncodePortable(const std::uint8_t* in, char* output, std::size_t count) {
    char* out = output;
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const std::uint8_t b0 = in[i], b1 = in[i + 1], b2 = in[i + 2];
        *out++ = kAlphabet[b0 >> 2];
        *out++ = kAlphabet[((b0 & 3) << 4) + (b1 >> 4)];
        *out++ = kAlphabet[((b1 & 15) << 2) + (b2 >> 6)];
        *out++ = kAlphabet[b2 & 63];
    }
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

#if defined(__x86_64__)
// Twenty-four bytes to thirty-two characters per step, twelve to sixteen in each 128-bit lane:
// a shuffle puts each three bytes' bits where two 16-bit multiplications can cut them into four
// six-bit values, and a second shuffle gives the offset from each value to its character.
// Chosen at run time, so the rest of the file stays plain x86-64.
#define LUCEN_BASE64_AVX2 __attribute__((target("avx2")))

LUCEN_BASE64_AVX2 std::size_t EncodeAvx2(const std::uint8_t* in, char* output, std::size_t count) {
    // Bytes s0 s1 s2 of each group to the 32-bit word s1 s0 s2 s1 (memory order): its low half
    // is s0 s1 big-endian, its high half s1 s2, each holding two of the four values.
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0,
                                            2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    // Values 0 and 2 move down to the low six bits of their 16-bit half (the high product of a
    // multiplication by 2^6 and 2^10), values 1 and 3 up into the high byte (the low product of
    // a multiplication by 2^4 and 2^8).
    const __m256i maskHigh = _mm256_set1_epi32(0x0fc0fc00);
    const __m256i shiftDown = _mm256_set1_epi32(0x04000040);
    const __m256i maskLow = _mm256_set1_epi32(0x003f03f0);
    const __m256i shiftUp = _mm256_set1_epi32(0x01000010);
    // The character is value + offset, the offset fixed in each of the alphabet's five runs;
    // 51 subtracted with saturation numbers the digits 1 to 10, "+" 11 and "/" 12, both
    // lower-case letters' and capitals' runs 0, the capitals then marked 13.
    const __m256i offsets =
        _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                         '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                         'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                         '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    const __m256i lastLetter = _mm256_set1_epi8(51);
    const __m256i capitals = _mm256_set1_epi8(26);
    const __m256i capitalMark = _mm256_set1_epi8(13);
    char* out = output;
    std::size_t i = 0;
    // The upper lane reads sixteen bytes from twelve on: four past the twenty-four used.
    for (; i + 28 <= count; i += 24, out += 32) {
        const __m256i bytes = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12)), 1);
        const __m256i words = _mm256_shuffle_epi8(bytes, spread);
        const __m256i values =
            _mm256_or_si256(_mm256_mulhi_epu16(_mm256_and_si256(words, maskHigh), shiftDown),
                            _mm256_mullo_epi16(_mm256_and_si256(words, maskLow), shiftUp));
        __m256i run = _mm256_subs_epu8(values, lastLetter);
        run = _mm256_or_si256(run,
                              _mm256_and_si256(_mm256_cmpgt_epi8(capitals, values), capitalMark));
        const __m256i text = _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, run));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), text);
    }
    return static_cast<std::size_t>(out - output) + EncodePortable(in + i, out, count - i);
}
#undef LUCEN_BASE64_AVX2
#endif

using EncodeFn = std::size_t (*)(const std::uint8_t* in, char* output, std::size_t count);

EncodeFn KernelCode(detail::Base64Kernel kernel) {
    switch (kernel) {
        case detail::Base64Kernel::Portable:
            return EncodePortable;
        case detail::Base64Kernel::Avx2:
#if defined(__x86_64__)
            // The compiler's run-time check counts AVX2 only where the system also saves the
            // 256-bit registers (XGETBV), as the digest's kernels rely on too.
            __builtin_cpu_init();
            if (__builtin_cpu_supports("avx2")) {
                return EncodeAvx2;
            }
#endif
            return nullptr;
    }
    return nullptr;
}

detail::Base64Kernel BestKernel() {
    return KernelCode(detail::Base64Kernel::Avx2) != nullptr ? detail::Base64Kernel::Avx2
                                                             : detail::Base64Kernel::Portable;
}

std::atomic<detail::Base64Kernel>& ActiveKernel() {
    static std::atomic<detail::Base64Kernel> kernel{BestKernel()};
    return kernel;
}

std::atomic<EncodeFn>& ActiveCode() {
    static std::atomic<EncodeFn> code{KernelCode(ActiveKernel().load())};
    return code;
}

}  // namespace

std::size_t EncodeBase64Buffer(const void* input, char* output, std::size_t count) {
    return ActiveCode().load(std::memory_order_relaxed)(static_cast<const std::uint8_t*>(input),
                                                        output, count);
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

namespace detail {

bool Base64KernelAvailable(Base64Kernel kernel) {
    return KernelCode(kernel) != nullptr;
}

Base64Kernel Base64ActiveKernel() {
    return ActiveKernel().load();
}

bool Base64UseKernel(Base64Kernel kernel) {
    const EncodeFn code = KernelCode(kernel);
    if (code == nullptr) {
        return false;
    }
    ActiveKernel().store(kernel);
    ActiveCode().store(code);
    return true;
}

}  // namespace detail
}  // namespace lucen::cipher
