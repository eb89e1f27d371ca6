#include <lucen/cipher/sha512.h>

#include <atomic>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace lucen::cipher {
namespace {

// FIPS 180-4 4.2.3
alignas(16) constexpr std::uint64_t kRound[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

// FIPS 180-4 5.3.5
constexpr std::uint64_t kInitial[8] = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179,
};

// n must lie between 1 and 63: at 0 the left shift would be by 64, which is undefined for a 64-bit
// value. The callers pass constants from 1 to 61.
constexpr std::uint64_t Rotr(std::uint64_t x, int n) {
    return (x >> n) | (x << (64 - n));
}

// The memcpy lets p have any alignment. On a little-endian machine the bytes are then reversed, so
// that 00 00 00 00 00 00 00 18 reads as 0x18.
std::uint64_t LoadBig(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
}

// Takes the low byte off v each time and fills p from the end, so it needs no endianness test and
// p needs no alignment: 0x18 becomes seven zero bytes and then 0x18.
void StoreBig(std::uint8_t* p, std::uint64_t v) {
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<std::uint8_t>(v);
        v >>= 8;
    }
}

// One round of FIPS 180-4 6.4.2 given W[t] + K[t]; h leaves as the new a, d as the new e.
// The additions off the e chain come first so that they overlap the previous round.
#define LUCEN_SHA512_STEP(a, b, c, d, e, f, g, h, wk)                     \
    do {                                                                  \
        h += (wk) + (g ^ (e & (f ^ g)));                                  \
        h += Rotr(e, 14) ^ Rotr(e, 18) ^ Rotr(e, 41);                     \
        d += h;                                                           \
        const std::uint64_t ab = a ^ b;                                   \
        h += (Rotr(a, 28) ^ Rotr(a, 34) ^ Rotr(a, 39)) + (b ^ (ab & bc)); \
        bc = ab;                                                          \
    } while (0)

// Compresses count consecutive 128-byte blocks of in into state (FIPS 180-4 6.4.2).
void CompressPortable(std::uint64_t* state, const std::uint8_t* in, std::size_t count) {
    // The eighty-word schedule is kept as a ring of its last sixteen words.
    std::uint64_t w[16];
    for (; count > 0; --count, in += 128) {
        for (int t = 0; t < 16; ++t) {
            w[t] = LoadBig(in + 8 * t);
        }
        std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
        // Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)), and this round's b ^ c is the last one's a ^ b.
        std::uint64_t bc = b ^ c;

        // The working variables are renamed instead of shifted.
#define LUCEN_SHA512_W(t)                                                                      \
    ((t) < 16                                                                                  \
         ? w[(t)&15]                                                                           \
         : (w[(t)&15] +=                                                                       \
            (Rotr(w[((t)-2) & 15], 19) ^ Rotr(w[((t)-2) & 15], 61) ^ (w[((t)-2) & 15] >> 6)) + \
            w[((t)-7) & 15] +                                                                  \
            (Rotr(w[((t)-15) & 15], 1) ^ Rotr(w[((t)-15) & 15], 8) ^ (w[((t)-15) & 15] >> 7))))
#define LUCEN_SHA512_ROUND(a, b, c, d, e, f, g, h, t) \
    LUCEN_SHA512_STEP(a, b, c, d, e, f, g, h, kRound[t] + LUCEN_SHA512_W(t))
#define LUCEN_SHA512_EIGHT(t)                            \
    LUCEN_SHA512_ROUND(a, b, c, d, e, f, g, h, (t) + 0); \
    LUCEN_SHA512_ROUND(h, a, b, c, d, e, f, g, (t) + 1); \
    LUCEN_SHA512_ROUND(g, h, a, b, c, d, e, f, (t) + 2); \
    LUCEN_SHA512_ROUND(f, g, h, a, b, c, d, e, (t) + 3); \
    LUCEN_SHA512_ROUND(e, f, g, h, a, b, c, d, (t) + 4); \
    LUCEN_SHA512_ROUND(d, e, f, g, h, a, b, c, (t) + 5); \
    LUCEN_SHA512_ROUND(c, d, e, f, g, h, a, b, (t) + 6); \
    LUCEN_SHA512_ROUND(b, c, d, e, f, g, h, a, (t) + 7)

        LUCEN_SHA512_EIGHT(0);
        LUCEN_SHA512_EIGHT(8);
        LUCEN_SHA512_EIGHT(16);
        LUCEN_SHA512_EIGHT(24);
        LUCEN_SHA512_EIGHT(32);
        LUCEN_SHA512_EIGHT(40);
        LUCEN_SHA512_EIGHT(48);
        LUCEN_SHA512_EIGHT(56);
        LUCEN_SHA512_EIGHT(64);
        LUCEN_SHA512_EIGHT(72);
#undef LUCEN_SHA512_EIGHT
#undef LUCEN_SHA512_ROUND
#undef LUCEN_SHA512_W

        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
        WipeBytes(w, sizeof w);
    }
}

#if defined(__x86_64__)
// The message schedule in vector registers, the rounds with BMI2 rotations. Chosen at run time,
// so the rest of the file stays plain x86-64.
#define LUCEN_SHA512_AVX2 __attribute__((target("avx2,bmi2"), always_inline)) inline

// Each pair of rounds computes the schedule words sixteen rounds ahead.
#define LUCEN_SHA512_EIGHT(SCHEDULE, t)                            \
    LUCEN_SHA512_STEP(a, b, c, d, e, f, g, h, wk[((t) + 0) & 15]); \
    LUCEN_SHA512_STEP(h, a, b, c, d, e, f, g, wk[((t) + 1) & 15]); \
    SCHEDULE(x, wk, (t) + 16);                                     \
    LUCEN_SHA512_STEP(g, h, a, b, c, d, e, f, wk[((t) + 2) & 15]); \
    LUCEN_SHA512_STEP(f, g, h, a, b, c, d, e, wk[((t) + 3) & 15]); \
    SCHEDULE(x, wk, (t) + 18);                                     \
    LUCEN_SHA512_STEP(e, f, g, h, a, b, c, d, wk[((t) + 4) & 15]); \
    LUCEN_SHA512_STEP(d, e, f, g, h, a, b, c, wk[((t) + 5) & 15]); \
    SCHEDULE(x, wk, (t) + 20);                                     \
    LUCEN_SHA512_STEP(c, d, e, f, g, h, a, b, wk[((t) + 6) & 15]); \
    LUCEN_SHA512_STEP(b, c, d, e, f, g, h, a, wk[((t) + 7) & 15]); \
    SCHEDULE(x, wk, (t) + 22)

// The loop of the vector kernels around their schedule step.
#define LUCEN_SHA512_VECTOR_COMPRESS(SCHEDULE)                                                    \
    alignas(16) std::uint64_t wk[16];                                                             \
    const __m128i swap = _mm_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);      \
    for (; count > 0; --count, in += 128) {                                                       \
        __m128i x[8];                                                                             \
        for (int i = 0; i < 8; ++i) {                                                             \
            x[i] = _mm_shuffle_epi8(                                                              \
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)), swap);            \
            _mm_store_si128(                                                                      \
                reinterpret_cast<__m128i*>(wk + 2 * i),                                           \
                _mm_add_epi64(x[i],                                                               \
                              _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 2 * i)))); \
        }                                                                                         \
        std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];                     \
        std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];                     \
        std::uint64_t bc = b ^ c;                                                                 \
        LUCEN_SHA512_EIGHT(SCHEDULE, 0);                                                          \
        LUCEN_SHA512_EIGHT(SCHEDULE, 8);                                                          \
        LUCEN_SHA512_EIGHT(SCHEDULE, 16);                                                         \
        LUCEN_SHA512_EIGHT(SCHEDULE, 24);                                                         \
        LUCEN_SHA512_EIGHT(SCHEDULE, 32);                                                         \
        LUCEN_SHA512_EIGHT(SCHEDULE, 40);                                                         \
        LUCEN_SHA512_EIGHT(SCHEDULE, 48);                                                         \
        LUCEN_SHA512_EIGHT(SCHEDULE, 56);                                                         \
        LUCEN_SHA512_EIGHT(SCHEDULE, 64);                                                         \
        LUCEN_SHA512_EIGHT(SCHEDULE, 72);                                                         \
        state[0] += a;                                                                            \
        state[1] += b;                                                                            \
        state[2] += c;                                                                            \
        state[3] += d;                                                                            \
        state[4] += e;                                                                            \
        state[5] += f;                                                                            \
        state[6] += g;                                                                            \
        state[7] += h;                                                                            \
        WipeBytes(wk, sizeof wk);                                                                 \
    }

// AVX2 on two blocks at once: one 256-bit register holds the same two schedule words of both
// (the first block's in the low lane), so each schedule step serves two blocks and costs the
// rounds half as much beside them. The first block's rounds run beside the schedule, the
// second's then take all eighty W + K from memory. The schedule lies in wk as
// [first t, first t + 1, second t, second t + 1] for each even t, one store per step.

// The rounds of LUCEN_SHA512_STEP as asm statements, so that their order stays as written. The
// registers remain the compiler's choice; the syntax is the AT&T form GCC and clang take on every
// x86-64 target.
//
// RoundAvx2, for the rounds with no schedule beside them: the new e is d + (h + W + K) + Ch +
// Sigma1 with d + h + W + K summed before e is known, so only Ch or Sigma1 (three operations
// deep) and one addition stand between e and the next e, four dependent operations instead of
// five, for two more additions (Ch and Sigma1 go into both h and d): 24 operations, measured on
// rounds alone at 6.07 cycles a round against the lean round's 6.51. Maj goes into h before
// Sigma0, the order that measured best.
LUCEN_SHA512_AVX2 void RoundAvx2(std::uint64_t a, std::uint64_t b, std::uint64_t& d,
                                 std::uint64_t e, std::uint64_t f, std::uint64_t g,
                                 std::uint64_t& h, std::uint64_t& bc, const std::uint64_t& wk) {
    std::uint64_t t0, t1, t2, ab;
    __asm__(
        "add %[w], %[h]\n\t"
        "mov %[f], %[t2]\n\t"
        "xor %[g], %[t2]\n\t"
        "add %[h], %[d]\n\t"
        "rorx $14, %[e], %[t0]\n\t"
        "rorx $18, %[e], %[t1]\n\t"
        "and %[e], %[t2]\n\t"
        "xor %[t1], %[t0]\n\t"
        "rorx $41, %[e], %[t1]\n\t"
        "xor %[g], %[t2]\n\t"
        "xor %[t1], %[t0]\n\t"
        "add %[t2], %[d]\n\t"
        "add %[t2], %[h]\n\t"
        "add %[t0], %[d]\n\t"
        "add %[t0], %[h]\n\t"
        "mov %[a], %[ab]\n\t"
        "xor %[b], %[ab]\n\t"
        "and %[ab], %[bc]\n\t"
        "rorx $28, %[a], %[t1]\n\t"
        "xor %[b], %[bc]\n\t"
        "rorx $34, %[a], %[t2]\n\t"
        "xor %[t2], %[t1]\n\t"
        "rorx $39, %[a], %[t2]\n\t"
        "add %[bc], %[h]\n\t"
        "xor %[t2], %[t1]\n\t"
        "add %[t1], %[h]"
        : [h] "+r"(h), [d] "+r"(d), [bc] "+r"(bc), [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2),
          [ab] "=&r"(ab)
        : [a] "r"(a), [b] "r"(b), [e] "r"(e), [f] "r"(f), [g] "r"(g), [w] "m"(wk)
        : "cc");
    bc = ab;
}

// RoundAvx2Lean, for the rounds beside the vector schedule: Sigma1 and Ch into h, h into d (five
// dependent operations on the e chain), Maj and Sigma0 into h: 22 operations. There the
// schedule's instructions share the dispatch with the rounds, and the two fewer additions count
// for more than the shorter chain (whole digests: 0.96 with RoundAvx2 beside the schedule, 0.99
// with this). Three temporaries, so that with the schedule's two pointers everything stays in
// registers; Sigma1 before Ch (Ch first measured 0.94).
LUCEN_SHA512_AVX2 void RoundAvx2Lean(std::uint64_t a, std::uint64_t b, std::uint64_t& d,
                                     std::uint64_t e, std::uint64_t f, std::uint64_t g,
                                     std::uint64_t& h, std::uint64_t& bc, const std::uint64_t& wk) {
    std::uint64_t t0, t1, ab;
    __asm__(
        "rorx $14, %[e], %[t0]\n\t"
        "rorx $18, %[e], %[t1]\n\t"
        "add %[w], %[h]\n\t"
        "xor %[t1], %[t0]\n\t"
        "rorx $41, %[e], %[t1]\n\t"
        "xor %[t1], %[t0]\n\t"
        "mov %[f], %[t1]\n\t"
        "xor %[g], %[t1]\n\t"
        "and %[e], %[t1]\n\t"
        "xor %[g], %[t1]\n\t"
        "add %[t1], %[h]\n\t"
        "mov %[a], %[ab]\n\t"
        "add %[t0], %[h]\n\t"
        "xor %[b], %[ab]\n\t"
        "rorx $28, %[a], %[t1]\n\t"
        "add %[h], %[d]\n\t"
        "and %[ab], %[bc]\n\t"
        "rorx $34, %[a], %[t0]\n\t"
        "xor %[b], %[bc]\n\t"
        "xor %[t0], %[t1]\n\t"
        "rorx $39, %[a], %[t0]\n\t"
        "add %[bc], %[h]\n\t"
        "xor %[t0], %[t1]\n\t"
        "add %[t1], %[h]"
        : [h] "+r"(h), [d] "+r"(d), [bc] "+r"(bc), [t0] "=&r"(t0), [t1] "=&r"(t1), [ab] "=&r"(ab)
        : [a] "r"(a), [b] "r"(b), [e] "r"(e), [f] "r"(f), [g] "r"(g), [w] "m"(wk)
        : "cc");
    bc = ab;
}
#define LUCEN_SHA512_ORDERED_STEP(a, b, c, d, e, f, g, h, wk) RoundAvx2(a, b, d, e, f, g, h, bc, wk)
#define LUCEN_SHA512_LEAN_STEP(a, b, c, d, e, f, g, h, wk) \
    RoundAvx2Lean(a, b, d, e, f, g, h, bc, wk)

LUCEN_SHA512_AVX2 __m256i Rotr4(__m256i x, int n) {
    return _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - n));
}

// The schedule step for ring slot k of x (x[k] holds W[2i] and W[2i + 1] of both blocks for
// some i with i % 8 == k, the slots after it the words that follow, modulo 16), in two halves
// that go between two rounds each: W[t - 16] + sigma0(W[t - 15]) first, then the rest, stored
// plus their constants kr to out.
LUCEN_SHA512_AVX2 __m256i ScheduleFirstHalf(const __m256i* x, int k) {
    // A rotation by a whole byte is one shuffle instead of two shifts and an or.
    const __m256i rotr8 = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8, 1,
                                           2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8);
    const __m256i w16 = x[k];
    const __m256i w15 = _mm256_alignr_epi8(x[(k + 1) & 7], w16, 8);
    const __m256i s0 =
        _mm256_xor_si256(_mm256_xor_si256(Rotr4(w15, 1), _mm256_shuffle_epi8(w15, rotr8)),
                         _mm256_srli_epi64(w15, 7));
    return _mm256_add_epi64(w16, s0);
}

LUCEN_SHA512_AVX2 void ScheduleSecondHalf(__m256i* x, int k, __m256i first, std::uint64_t* out,
                                          const std::uint64_t* kr) {
    const __m256i w7 = _mm256_alignr_epi8(x[(k + 5) & 7], x[(k + 4) & 7], 8);
    const __m256i w2 = x[(k + 7) & 7];
    const __m256i s1 =
        _mm256_xor_si256(_mm256_xor_si256(Rotr4(w2, 19), Rotr4(w2, 61)), _mm256_srli_epi64(w2, 6));
    const __m256i w = _mm256_add_epi64(first, _mm256_add_epi64(w7, s1));
    x[k] = w;
    _mm256_store_si256(
        reinterpret_cast<__m256i*>(out),
        _mm256_add_epi64(
            w, _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kr)))));
}

// Sixteen rounds of one block from w (its words at w[0], w[1], w[4], w[5], ..., w[29]), with the
// halves of the eight schedule steps FIRST(k) and SECOND(k) each before a round (measured: a
// little ahead of placing them after the rounds).
#define LUCEN_SHA512_SIXTEEN(w, FIRST, SECOND, STEP) \
    FIRST(0);                                        \
    STEP(a, b, c, d, e, f, g, h, w[0]);              \
    SECOND(0);                                       \
    STEP(h, a, b, c, d, e, f, g, w[1]);              \
    FIRST(1);                                        \
    STEP(g, h, a, b, c, d, e, f, w[4]);              \
    SECOND(1);                                       \
    STEP(f, g, h, a, b, c, d, e, w[5]);              \
    FIRST(2);                                        \
    STEP(e, f, g, h, a, b, c, d, w[8]);              \
    SECOND(2);                                       \
    STEP(d, e, f, g, h, a, b, c, w[9]);              \
    FIRST(3);                                        \
    STEP(c, d, e, f, g, h, a, b, w[12]);             \
    SECOND(3);                                       \
    STEP(b, c, d, e, f, g, h, a, w[13]);             \
    FIRST(4);                                        \
    STEP(a, b, c, d, e, f, g, h, w[16]);             \
    SECOND(4);                                       \
    STEP(h, a, b, c, d, e, f, g, w[17]);             \
    FIRST(5);                                        \
    STEP(g, h, a, b, c, d, e, f, w[20]);             \
    SECOND(5);                                       \
    STEP(f, g, h, a, b, c, d, e, w[21]);             \
    FIRST(6);                                        \
    STEP(e, f, g, h, a, b, c, d, w[24]);             \
    SECOND(6);                                       \
    STEP(d, e, f, g, h, a, b, c, w[25]);             \
    FIRST(7);                                        \
    STEP(c, d, e, f, g, h, a, b, w[28]);             \
    SECOND(7);                                       \
    STEP(b, c, d, e, f, g, h, a, w[29])

// Compresses first and, when both, then second (one block each) into state; wk: 160 words,
// 32-byte aligned. The rounds run in loops of sixteen, so that the code stays small enough for
// the processor's cache of decoded instructions.
__attribute__((target("avx2,bmi2"), noinline)) void CompressPairAvx2(std::uint64_t* state,
                                                                     const std::uint8_t* first,
                                                                     const std::uint8_t* second,
                                                                     bool both, std::uint64_t* wk) {
    const __m256i swap = _mm256_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                         10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
    __m256i x[8];
    for (int i = 0; i < 8; ++i) {
        const __m256i words = _mm256_inserti128_si256(
            _mm256_castsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 16 * i))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 16 * i)), 1);
        x[i] = _mm256_shuffle_epi8(words, swap);
        _mm256_store_si256(
            reinterpret_cast<__m256i*>(wk + 4 * i),
            _mm256_add_epi64(x[i], _mm256_broadcastsi128_si256(_mm_load_si128(
                                       reinterpret_cast<const __m128i*>(kRound + 2 * i)))));
    }
    {
        std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
        std::uint64_t bc = b ^ c;
        std::uint64_t* w = wk;
        const std::uint64_t* kr = kRound + 16;
        // Rounds t to t + 15 compute the words t + 16 to t + 31, in the ring slots 0 to 7.
#define LUCEN_SHA512_FIRST(k) const __m256i half##k = ScheduleFirstHalf(x, k)
#define LUCEN_SHA512_SECOND(k) ScheduleSecondHalf(x, k, half##k, w + 32 + 4 * (k), kr + 2 * (k))
        for (; kr != kRound + 80; w += 32, kr += 16) {
            LUCEN_SHA512_SIXTEEN(w, LUCEN_SHA512_FIRST, LUCEN_SHA512_SECOND,
                                 LUCEN_SHA512_LEAN_STEP);
        }
#undef LUCEN_SHA512_FIRST
#undef LUCEN_SHA512_SECOND
#define LUCEN_SHA512_NO_SCHEDULE(k) static_cast<void>(k)
        LUCEN_SHA512_SIXTEEN(w, LUCEN_SHA512_NO_SCHEDULE, LUCEN_SHA512_NO_SCHEDULE,
                             LUCEN_SHA512_ORDERED_STEP);
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
    if (!both) {
        return;
    }
    std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    std::uint64_t bc = b ^ c;
    for (std::uint64_t* w = wk + 2; w < wk + 160; w += 32) {
        LUCEN_SHA512_SIXTEEN(w, LUCEN_SHA512_NO_SCHEDULE, LUCEN_SHA512_NO_SCHEDULE,
                             LUCEN_SHA512_ORDERED_STEP);
    }
#undef LUCEN_SHA512_NO_SCHEDULE
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}
#undef LUCEN_SHA512_SIXTEEN
#undef LUCEN_SHA512_ORDERED_STEP
#undef LUCEN_SHA512_LEAN_STEP

__attribute__((target("avx2,bmi2"))) void CompressAvx2(std::uint64_t* state, const std::uint8_t* in,
                                                       std::size_t count) {
    alignas(32) std::uint64_t wk[160];
    for (; count >= 2; count -= 2, in += 256) {
        CompressPairAvx2(state, in, in + 128, true, wk);
    }
    // A last odd block runs in both lanes; only the first's rounds are taken.
    if (count != 0) {
        CompressPairAvx2(state, in, in, false, wk);
    }
    WipeBytes(wk, sizeof wk);
}

// AVX-512 (on 128-bit registers) rotates in one instruction and xors three words in one, which
// halves the schedule's share of the work.
#define LUCEN_SHA512_AVX512 \
    __attribute__((target("avx2,bmi2,avx512f,avx512vl"), always_inline)) inline

// Picks the same schedule words from x as ScheduleTwo and keeps the same rules for t, x and wk;
// only the rotations and the xors are done differently.
LUCEN_SHA512_AVX512 void ScheduleTwoAvx512(__m128i* x, std::uint64_t* wk, int t) {
    // As in ScheduleTwo, keeps the last sixteen rounds from reading beyond kRound.
    if (t >= 80) {
        return;
    }
    const int i = t / 2;
    const __m128i w16 = x[i & 7];
    const __m128i w15 = _mm_alignr_epi8(x[(i - 7) & 7], w16, 8);
    const __m128i w7 = _mm_alignr_epi8(x[(i - 3) & 7], x[(i - 4) & 7], 8);
    const __m128i w2 = x[(i - 1) & 7];
    // 0x96: the three-way xor.
    const __m128i s0 = _mm_ternarylogic_epi64(_mm_ror_epi64(w15, 1), _mm_ror_epi64(w15, 8),
                                              _mm_srli_epi64(w15, 7), 0x96);
    const __m128i s1 = _mm_ternarylogic_epi64(_mm_ror_epi64(w2, 19), _mm_ror_epi64(w2, 61),
                                              _mm_srli_epi64(w2, 6), 0x96);
    const __m128i w = _mm_add_epi64(_mm_add_epi64(w16, s0), _mm_add_epi64(w7, s1));
    x[i & 7] = w;
    _mm_store_si128(reinterpret_cast<__m128i*>(wk + (t & 15)),
                    _mm_add_epi64(w, _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + t))));
    __asm__ __volatile__("" : : : "memory");
}

// Takes any number of blocks but works through them singly. CompressAvx512 uses it for the block
// left over when its count is odd.
__attribute__((target("avx2,bmi2,avx512f,avx512vl"))) void CompressOneAvx512(std::uint64_t* state,
                                                                             const std::uint8_t* in,
                                                                             std::size_t count) {
    LUCEN_SHA512_VECTOR_COMPRESS(ScheduleTwoAvx512);
}

// Two blocks at once: one 256-bit register holds the same two schedule words of both, so each
// schedule step serves two blocks. The first block's rounds run beside the schedule as in the
// one-block kernels; the second's then take all eighty W + K from memory.
LUCEN_SHA512_AVX512 void ScheduleTwoOfTwoBlocks(__m256i* x, std::uint64_t* wk, std::uint64_t* wk2,
                                                int t) {
    // Here the return also protects wk2, which has eighty entries and is indexed by t itself.
    if (t >= 80) {
        return;
    }
    // The indices are those of ScheduleTwo. The 256-bit alignr shifts within each 128-bit half, so
    // the low half stays with the first block and the high half with the second.
    const int i = t / 2;
    const __m256i w16 = x[i & 7];
    const __m256i w15 = _mm256_alignr_epi8(x[(i - 7) & 7], w16, 8);
    const __m256i w7 = _mm256_alignr_epi8(x[(i - 3) & 7], x[(i - 4) & 7], 8);
    const __m256i w2 = x[(i - 1) & 7];
    const __m256i s0 = _mm256_ternarylogic_epi64(_mm256_ror_epi64(w15, 1), _mm256_ror_epi64(w15, 8),
                                                 _mm256_srli_epi64(w15, 7), 0x96);
    const __m256i s1 = _mm256_ternarylogic_epi64(_mm256_ror_epi64(w2, 19), _mm256_ror_epi64(w2, 61),
                                                 _mm256_srli_epi64(w2, 6), 0x96);
    const __m256i w = _mm256_add_epi64(_mm256_add_epi64(w16, s0), _mm256_add_epi64(w7, s1));
    x[i & 7] = w;
    // Both blocks add the same round constants, so one pair is copied into both halves.
    const __m256i k = _mm256_add_epi64(
        w,
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kRound + t))));
    // The first block's rounds consume wk while it is being filled, so sixteen slots used in turn
    // are enough. The second block's rounds start only after the first's have ended, so its values
    // must all be kept: at t = 16 the stores go to wk[0] and wk2[16].
    _mm_store_si128(reinterpret_cast<__m128i*>(wk + (t & 15)), _mm256_castsi256_si128(k));
    _mm_store_si128(reinterpret_cast<__m128i*>(wk2 + t), _mm256_extracti128_si256(k, 1));
    __asm__ __volatile__("" : : : "memory");
}

// Takes blocks in pairs and leaves an odd last one to the one-block kernel: a count of 5 makes two
// pairs and one single block. Needs all four features named in the target attribute, which
// KernelCode tests.
__attribute__((target("avx2,bmi2,avx512f,avx512vl"))) void CompressAvx512(std::uint64_t* state,
                                                                          const std::uint8_t* in,
                                                                          std::size_t count) {
    alignas(16) std::uint64_t wk[16];
    alignas(16) std::uint64_t wk2[80];
    // Reverses the bytes of each 64-bit word, turning big-endian message words into native ones.
    // The shuffle indexes within each 128-bit half, so the same sixteen indices appear twice.
    const __m256i swap = _mm256_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                         10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
    for (; count >= 2; count -= 2, in += 256) {
        __m256i x[8];
        for (int i = 0; i < 8; ++i) {
            // Joins the same sixteen bytes of both blocks: those of the first in the low half,
            // those lying 128 bytes further on in the high half.
            const __m256i both = _mm256_inserti128_si256(
                _mm256_castsi128_si256(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 128 + 16 * i)), 1);
            x[i] = _mm256_shuffle_epi8(both, swap);
            // The first sixteen words need no schedule step, so their W + K is stored here before
            // the rounds begin.
            const __m256i k = _mm256_add_epi64(
                x[i], _mm256_broadcastsi128_si256(
                          _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 2 * i))));
            _mm_store_si128(reinterpret_cast<__m128i*>(wk + 2 * i), _mm256_castsi256_si128(k));
            _mm_store_si128(reinterpret_cast<__m128i*>(wk2 + 2 * i),
                            _mm256_extracti128_si256(k, 1));
        }
        {
            // The rounds for the first block, which also drive the schedule of both. The separate
            // scope lets the second block use the same variable names.
            std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
            std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
            std::uint64_t bc = b ^ c;
// LUCEN_SHA512_EIGHT passes its schedule step three arguments; this adapter adds wk2 from the
// enclosing function.
#define LUCEN_SHA512_PAIR_SCHEDULE(x, wk, t) ScheduleTwoOfTwoBlocks(x, wk, wk2, t)
            // When these ten groups are done, wk2 holds the second block's W + K for rounds 0 to
            // 79.
            LUCEN_SHA512_EIGHT(LUCEN_SHA512_PAIR_SCHEDULE, 0);
            LUCEN_SHA512_EIGHT(LUCEN_SHA512_PAIR_SCHEDULE, 8);
            LUCEN_SHA512_EIGHT(LUCEN_SHA512_PAIR_SCHEDULE, 16);
            LUCEN_SHA512_EIGHT(LUCEN_SHA512_PAIR_SCHEDULE, 24);
            LUCEN_SHA512_EIGHT(LUCEN_SHA512_PAIR_SCHEDULE, 32);
            LUCEN_SHA512_EIGHT(LUCEN_SHA512_PAIR_SCHEDULE, 40);
            LUCEN_SHA512_EIGHT(LUCEN_SHA512_PAIR_SCHEDULE, 48);
            LUCEN_SHA512_EIGHT(LUCEN_SHA512_PAIR_SCHEDULE, 56);
            LUCEN_SHA512_EIGHT(LUCEN_SHA512_PAIR_SCHEDULE, 64);
            LUCEN_SHA512_EIGHT(LUCEN_SHA512_PAIR_SCHEDULE, 72);
#undef LUCEN_SHA512_PAIR_SCHEDULE
            // Must come before the second block's rounds, which start from this sum. This
            // dependency is why the two blocks can share the schedule but not the rounds.
            state[0] += a;
            state[1] += b;
            state[2] += c;
            state[3] += d;
            state[4] += e;
            state[5] += f;
            state[6] += g;
            state[7] += h;
        }
        {
            // Reads the state again, now with the first block added in, and derives bc afresh from
            // it.
            std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
            std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
            std::uint64_t bc = b ^ c;
            // Nothing is left to schedule, so this is a plain loop. It can go in steps of eight
            // because the variable names are back in their first places after eight rounds.
            for (int t = 0; t < 80; t += 8) {
                LUCEN_SHA512_STEP(a, b, c, d, e, f, g, h, wk2[t + 0]);
                LUCEN_SHA512_STEP(h, a, b, c, d, e, f, g, wk2[t + 1]);
                LUCEN_SHA512_STEP(g, h, a, b, c, d, e, f, wk2[t + 2]);
                LUCEN_SHA512_STEP(f, g, h, a, b, c, d, e, wk2[t + 3]);
                LUCEN_SHA512_STEP(e, f, g, h, a, b, c, d, wk2[t + 4]);
                LUCEN_SHA512_STEP(d, e, f, g, h, a, b, c, wk2[t + 5]);
                LUCEN_SHA512_STEP(c, d, e, f, g, h, a, b, wk2[t + 6]);
                LUCEN_SHA512_STEP(b, c, d, e, f, g, h, a, wk2[t + 7]);
            }
            state[0] += a;
            state[1] += b;
            state[2] += c;
            state[3] += d;
            state[4] += e;
            state[5] += f;
            state[6] += g;
            state[7] += h;
        }
        // Both arrays hold message words with only public constants added, so both are cleared for
        // each pair.
        WipeBytes(wk, sizeof wk);
        WipeBytes(wk2, sizeof wk2);
    }
    // count is 0 or 1 by now, and in already points at the remaining block.
    if (count != 0) {
        CompressOneAvx512(state, in, count);
    }
}
#undef LUCEN_SHA512_AVX512
#undef LUCEN_SHA512_VECTOR_COMPRESS
#undef LUCEN_SHA512_EIGHT
#undef LUCEN_SHA512_AVX2
#endif

using CompressFn = void (*)(std::uint64_t* state, const std::uint8_t* in, std::size_t count);

// Returns the kernel's code, or nullptr if this processor or architecture can't run it, so a
// non-null result may be called here. Portable has no such condition.
CompressFn KernelCode(detail::Sha512Kernel kernel) {
    switch (kernel) {
        case detail::Sha512Kernel::Portable:
            return CompressPortable;
        case detail::Sha512Kernel::Avx2:
#if defined(__x86_64__)
            // Fills in the processor data that __builtin_cpu_supports reads, which matters if a
            // hash is computed during static initialization, before the runtime has done so.
            __builtin_cpu_init();
            if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) {
                return CompressAvx2;
            }
#endif
            return nullptr;
        case detail::Sha512Kernel::Avx512:
#if defined(__x86_64__)
            __builtin_cpu_init();
            // These are the features in CompressAvx512's target attribute; the two lists have to
            // stay in step, or the kernel could meet an instruction the processor lacks.
            if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
                __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")) {
                return CompressAvx512;
            }
#endif
            return nullptr;
    }
    // Reached only for a value that is none of the enumerators; it counts as unavailable.
    return nullptr;
}

// The order of the list is the order of preference, and the first kernel that can run wins.
// Portable is the fallback, so the result has code behind it.
detail::Sha512Kernel BestKernel() {
    for (const auto kernel : {detail::Sha512Kernel::Avx512, detail::Sha512Kernel::Avx2}) {
        if (KernelCode(kernel) != nullptr) {
            return kernel;
        }
    }
    return detail::Sha512Kernel::Portable;
}

// A local static is initialized on first use and once only, even with several threads, so the
// processor is probed once and hashing doesn't depend on the order of static initialization.
std::atomic<detail::Sha512Kernel>& ActiveKernel() {
    static std::atomic<detail::Sha512Kernel> kernel{BestKernel()};
    return kernel;
}

// Keeps the function pointer beside the kernel's name, so that Compress needs neither the switch
// nor the processor tests. It starts from ActiveKernel, whose initial value has code, so the
// pointer is not null.
std::atomic<CompressFn>& ActiveCode() {
    static std::atomic<CompressFn> code{KernelCode(ActiveKernel().load())};
    return code;
}

// Relaxed order is enough, since the pointer leads to code and no other data is published through
// it. The kernels read and leave state in the same form, so a change of kernel between two calls
// doesn't disturb a hash under way.
void Compress(std::uint64_t* state, const std::uint8_t* in, std::size_t count) {
    ActiveCode().load(std::memory_order_relaxed)(state, in, count);
}

}  // namespace

// active_ is still set only if a digest was begun and not finished, as EndDigest wipes on its own.
// The qualified name calls this class's Wipe without virtual dispatch, the derived part being gone
// by now.
Sha512Base::~Sha512Base() {
    if (active_) {
        Sha512Base::Wipe();
    }
}

// Besides removing the data, this provides the zero lengths, empty index and zero buffer that
// BeginDigest builds on. With active_ cleared, AddBytes and EndDigest throw until the next
// BeginDigest.
void Sha512Base::Wipe() {
    WipeBytes(&lengthHigh_, sizeof lengthHigh_);
    WipeBytes(&lengthLow_, sizeof lengthLow_);
    WipeBytes(&bufferIndex_, sizeof bufferIndex_);
    WipeBytes(hashState_.data(), sizeof hashState_);
    WipeBytes(blockBuffer_.data(), sizeof blockBuffer_);
    active_ = false;
}

// Input may arrive in pieces of any size. Between calls bufferIndex_ stays in 0 to 127, and the
// buffer is zero from there to its end, which EndDigest relies on for its padding.
void Sha512Base::AddBytes(const void* buffer, std::uint32_t count) {
    if (!active_) {
        throw HashError("Hash not initialized");
    }
    // Widened before the multiplication: a count of 0x20000000 times 8 is 2^32, which would be 0
    // in 32 bits.
    const std::uint64_t bits = std::uint64_t{count} * 8;
    lengthLow_ += bits;
    // An unsigned sum smaller than what was added has wrapped. With lengthLow_ at 2^64 - 8 and 16
    // bits added, the sum is 8, below 16, so a carry goes to the high half.
    if (lengthLow_ < bits) {
        ++lengthHigh_;
    }
    if (count == 0) {
        // buffer may then be null, which memcpy does not allow.
        return;
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::uint32_t n = count;
    if (bufferIndex_ > 0) {
        // With 100 bytes buffered and 50 arriving, room is 28: these complete the block, and the
        // other 22 end up at the front of the emptied buffer.
        const std::uint32_t room = 128 - bufferIndex_;
        // Strictly less: when the input exactly fills the block, it is compressed now instead of
        // staying at 128 buffered bytes, which would leave EndDigest no place for its 0x80.
        if (n < room) {
            std::memcpy(blockBuffer_.data() + bufferIndex_, in, n);
            bufferIndex_ += n;
            return;
        }
        std::memcpy(blockBuffer_.data() + bufferIndex_, in, room);
        in += room;
        n -= room;
        CompressBlock();
    }
    // Whole blocks are compressed where they lie; BlockBuffer is all zero here and stays so.
    if (n >= 128) {
        // For n = 300 this compresses two blocks, moves in by 256 and leaves 44 bytes for the
        // buffer.
        Compress(hashState_.data(), in, n / 128);
        in += n & ~std::uint32_t{127};
        n &= 127;
    }
    if (n > 0) {
        // The buffer is empty here, either from the start or after CompressBlock, so the tail goes
        // to its front.
        std::memcpy(blockBuffer_.data(), in, n);
        bufferIndex_ = n;
    }
}

// Compresses the full buffer and clears it. The clearing also provides the zeros between the 0x80
// and the length when the padding spills into another block.
void Sha512Base::CompressBlock() {
    bufferIndex_ = 0;
    Compress(hashState_.data(), blockBuffer_.data(), 1);
    WipeBytes(blockBuffer_.data(), sizeof blockBuffer_);
}

// Can be called at any time; a digest in progress is dropped. Wipe has to come first, since it
// clears the hash state and active_, both set here.
void Sha512::BeginDigest() {
    Wipe();
    std::memcpy(hashState_.data(), kInitial, sizeof kInitial);
    active_ = true;
}

// Writes 64 bytes to digest, which needs no alignment. For "abc", the last block is the three
// letters, 0x80, zeros up to byte 126, and 0x18 (24 bits) in byte 127.
void Sha512::EndDigest(void* digest) {
    if (!active_) {
        throw HashError("Hash not initialized");
    }
    blockBuffer_[bufferIndex_] = 0x80;
    // The length occupies bytes 112 to 127. After 111 bytes the 0x80 lands in byte 111 and
    // everything fits in one block; after 112 it lands in the length's place, so this block goes
    // out first and the length follows in a block of zeros.
    if (bufferIndex_ >= 112) {
        CompressBlock();
    }
    // The bit count is one 128-bit big-endian number, so the high half comes first.
    StoreBig(blockBuffer_.data() + 112, lengthHigh_);
    StoreBig(blockBuffer_.data() + 120, lengthLow_);
    CompressBlock();
    auto* out = static_cast<std::uint8_t*>(digest);
    for (int i = 0; i < 8; ++i) {
        StoreBig(out + 8 * i, hashState_[i]);
    }
    // Ends the digest: the object needs a new BeginDigest before it takes more data.
    Wipe();
}

// Checks two known digests with whichever kernel is active, so testing a particular one means
// selecting it with Sha512UseKernel first.
bool Sha512::RunSelfTest() {
    // FIPS 180-2 appendix C.1 and C.2.
    static constexpr std::uint8_t kAbc[64] = {
        0xdd, 0xaf, 0x35, 0xa1, 0x93, 0x61, 0x7a, 0xba, 0xcc, 0x41, 0x73, 0x49, 0xae,
        0x20, 0x41, 0x31, 0x12, 0xe6, 0xfa, 0x4e, 0x89, 0xa9, 0x7e, 0xa2, 0x0a, 0x9e,
        0xee, 0xe6, 0x4b, 0x55, 0xd3, 0x9a, 0x21, 0x92, 0x99, 0x2a, 0x27, 0x4f, 0xc1,
        0xa8, 0x36, 0xba, 0x3c, 0x23, 0xa3, 0xfe, 0xeb, 0xbd, 0x45, 0x4d, 0x44, 0x23,
        0x64, 0x3c, 0xe8, 0x0e, 0x2a, 0x9a, 0xc9, 0x4f, 0xa5, 0x4c, 0xa4, 0x9f,
    };
    static constexpr std::uint8_t kTwoBlock[64] = {
        0x8e, 0x95, 0x9b, 0x75, 0xda, 0xe3, 0x13, 0xda, 0x8c, 0xf4, 0xf7, 0x28, 0x14,
        0xfc, 0x14, 0x3f, 0x8f, 0x77, 0x79, 0xc6, 0xeb, 0x9f, 0x7f, 0xa1, 0x72, 0x99,
        0xae, 0xad, 0xb6, 0x88, 0x90, 0x18, 0x50, 0x1d, 0x28, 0x9e, 0x49, 0x00, 0xf7,
        0xe4, 0x33, 0x1b, 0x99, 0xde, 0xc4, 0xb5, 0x43, 0x3a, 0xc7, 0xd3, 0x29, 0xee,
        0xb6, 0xdd, 0x26, 0x54, 0x5e, 0x96, 0xe5, 0x5b, 0x87, 0x4b, 0xe9, 0x09,
    };
    Sha512 hash;
    std::uint8_t digest[64];
    hash.BeginDigest();
    hash.AddText("abc");
    hash.EndDigest(digest);
    const bool first = std::memcmp(digest, kAbc, 64) == 0;
    // Uses the same object again, so the test also covers a fresh start after EndDigest. The
    // message is 112 bytes long, the shortest length whose padding needs a second block.
    hash.BeginDigest();
    hash.AddText(
        "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopq"
        "rlmnopqrsmnopqrstnopqrstu");
    hash.EndDigest(digest);
    const bool second = std::memcmp(digest, kTwoBlock, 64) == 0;
    return first && second;
}

// Pairs the digest size with a factory, so that code holding only a HashClass can create the hash.
// Each call makes a new object, which still needs BeginDigest.
HashClass Sha512::Class() {
    return HashClass{DigestBits(),
                     []() -> std::unique_ptr<Hash> { return std::make_unique<Sha512>(); }};
}

namespace detail {

bool Sha512KernelAvailable(Sha512Kernel kernel) {
    return KernelCode(kernel) != nullptr;
}

Sha512Kernel Sha512ActiveKernel() {
    return ActiveKernel().load();
}

// Selects the kernel for the whole process, including digests already under way. If this processor
// can't run it, returns false and leaves the current choice alone.
bool Sha512UseKernel(Sha512Kernel kernel) {
    const CompressFn code = KernelCode(kernel);
    if (code == nullptr) {
        return false;
    }
    // The two values belong together: the first is what Sha512ActiveKernel reports, the second is
    // what Compress runs.
    ActiveKernel().store(kernel);
    ActiveCode().store(code);
    return true;
}

}  // namespace detail
}  // namespace lucen::cipher
