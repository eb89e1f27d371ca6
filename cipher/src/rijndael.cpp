/*
 * Encrypts and decrypts 16-byte blocks with AES (FIPS 197), either through lookup tables computed
 * at compile time or through the x86-64 AES instructions. ScheduleKey must run first: it fills the
 * round count and two sets of round keys, one per direction, which the block and mode functions
 * then read. Modes also read and update the chain value, so consecutive calls continue one stream.
 * The choice between tables and instructions is a single atomic shared by all objects in the
 * process, and it is consulted again on each call.
 */
#include <lucen/cipher/rijndael.h>

#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>

#include "rijndael_aesni.h"
#endif

namespace lucen::cipher {
namespace {

using Table = std::array<std::uint32_t, 256>;

// GF(2^8) with the FIPS 197 4.2 polynomial x^8 + x^4 + x^3 + x + 1.
constexpr std::uint8_t XTime(std::uint8_t a) {
    // Multiplies by x. When the top bit is shifted out, xor with 0x1b reduces the result and the
    // cast drops bit 8: 0x57 gives 0xae, and 0xae gives 0x15c ^ 0x1b = 0x147, kept as 0x47.
    return static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
}

// Shift-and-add multiplication with xor as the addition. For a = 0x57 and b = 3 it adds 0x57 and
// 0xae, giving 0xf9.
constexpr std::uint8_t Mul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t r = 0;
    while (b != 0) {
        if (b & 1) {
            r ^= a;
        }
        a = XTime(a);
        b >>= 1;
    }
    return r;
}

constexpr std::uint8_t Rotl8(std::uint8_t x, int n) {
    return static_cast<std::uint8_t>((x << n) | (x >> (8 - n)));
}

// FIPS 197 5.1.1: multiplicative inverse (powers of the generator 3), then the affine map.
constexpr std::array<std::uint8_t, 256> MakeSbox() {
    std::array<std::uint8_t, 256> power{}, log{};
    std::uint8_t x = 1;
    // The powers of 3 run through all 255 nonzero bytes, so each of them gets a logarithm. log[0]
    // is not meaningful, which is why zero is handled apart below.
    for (int i = 0; i < 255; ++i) {
        power[i] = x;
        log[x] = static_cast<std::uint8_t>(i);
        x = Mul(x, 3);
    }
    std::array<std::uint8_t, 256> s{};
    for (int v = 0; v < 256; ++v) {
        // The inverse of 3^n is 3^(255 - n). The modulo matters for v = 1: its logarithm is 0, and
        // index 255 was not filled by the loop, so it must wrap to power[0] = 1. The affine step
        // then gives 0x1f ^ 0x63 = 0x7c.
        const std::uint8_t inv = v == 0 ? 0 : power[(255 - log[v]) % 255];
        s[v] = static_cast<std::uint8_t>(inv ^ Rotl8(inv, 1) ^ Rotl8(inv, 2) ^ Rotl8(inv, 3) ^
                                         Rotl8(inv, 4) ^ 0x63);
    }
    return s;
}

// Needs s to be a permutation; a repeated value would overwrite one entry and leave another at
// zero.
constexpr std::array<std::uint8_t, 256> Invert(const std::array<std::uint8_t, 256>& s) {
    std::array<std::uint8_t, 256> inv{};
    for (int v = 0; v < 256; ++v) {
        inv[s[v]] = static_cast<std::uint8_t>(v);
    }
    return inv;
}

constexpr auto kSbox = MakeSbox();
constexpr auto kInvSbox = Invert(kSbox);

// A word holds a column with row 0 in its low byte, the memory order of a little-endian load.
constexpr std::uint32_t Column(std::uint8_t r0, std::uint8_t r1, std::uint8_t r2, std::uint8_t r3) {
    return std::uint32_t{r0} | std::uint32_t{r1} << 8 | std::uint32_t{r2} << 16 |
           std::uint32_t{r3} << 24;
}

constexpr std::uint32_t Rotl(std::uint32_t x, int n) {
    // A zero count needs its own case, since shifting a 32-bit value by 32 is undefined.
    // MakeTable<0> does rotate by zero.
    return n == 0 ? x : (x << n) | (x >> (32 - n));
}

// Table j maps the byte in row j of a column to its share of the mixed column:
// SubBytes then MixColumns (encryption), InvSubBytes then InvMixColumns (decryption), or
// InvMixColumns alone (for the decryption round keys).
template <int J>
constexpr Table MakeTable(const std::array<std::uint8_t, 256>& box, std::uint8_t m0,
                          std::uint8_t m1, std::uint8_t m2, std::uint8_t m3) {
    Table t{};
    for (int v = 0; v < 256; ++v) {
        const std::uint8_t s = box[v];
        // The multipliers are the first column of the mixing matrix, and each further column is
        // the one before moved down a row, hence the rotation by 8 * J. For v = 0 in the
        // encryption tables s is 0x63, so table 0 holds 0xa56363c6 and table 1 holds 0x6363c6a5.
        t[v] = Rotl(Column(Mul(s, m0), Mul(s, m1), Mul(s, m2), Mul(s, m3)), 8 * J);
    }
    return t;
}

constexpr std::array<std::uint8_t, 256> Identity() {
    std::array<std::uint8_t, 256> id{};
    for (int v = 0; v < 256; ++v) {
        id[v] = static_cast<std::uint8_t>(v);
    }
    return id;
}

// Stands in for the S-box when a table must apply InvMixColumns to a byte as it is.
constexpr auto kIdentity = Identity();
constexpr Table kTe0 = MakeTable<0>(kSbox, 2, 1, 1, 3), kTe1 = MakeTable<1>(kSbox, 2, 1, 1, 3),
                kTe2 = MakeTable<2>(kSbox, 2, 1, 1, 3), kTe3 = MakeTable<3>(kSbox, 2, 1, 1, 3);
constexpr Table kTd0 = MakeTable<0>(kInvSbox, 14, 9, 13, 11),
                kTd1 = MakeTable<1>(kInvSbox, 14, 9, 13, 11),
                kTd2 = MakeTable<2>(kInvSbox, 14, 9, 13, 11),
                kTd3 = MakeTable<3>(kInvSbox, 14, 9, 13, 11);
constexpr Table kIm0 = MakeTable<0>(kIdentity, 14, 9, 13, 11),
                kIm1 = MakeTable<1>(kIdentity, 14, 9, 13, 11),
                kIm2 = MakeTable<2>(kIdentity, 14, 9, 13, 11),
                kIm3 = MakeTable<3>(kIdentity, 14, 9, 13, 11);

// Checks the generated boxes while compiling, including the 0x53 to 0xed example of FIPS 197, so a
// mistake in the field arithmetic stops the build.
static_assert(kSbox[0x00] == 0x63 && kSbox[0x53] == 0xed && kInvSbox[0x63] == 0x00);

// Assembling the word byte by byte gives the same column on any host byte order and needs no
// alignment.
std::uint32_t Load(const std::uint8_t* p) {
    return Column(p[0], p[1], p[2], p[3]);
}

void Store(std::uint8_t* p, std::uint32_t w) {
    p[0] = static_cast<std::uint8_t>(w);
    p[1] = static_cast<std::uint8_t>(w >> 8);
    p[2] = static_cast<std::uint8_t>(w >> 16);
    p[3] = static_cast<std::uint8_t>(w >> 24);
}

constexpr std::uint8_t B0(std::uint32_t w) {
    return static_cast<std::uint8_t>(w);
}
constexpr std::uint8_t B1(std::uint32_t w) {
    return static_cast<std::uint8_t>(w >> 8);
}
constexpr std::uint8_t B2(std::uint32_t w) {
    return static_cast<std::uint8_t>(w >> 16);
}
constexpr std::uint8_t B3(std::uint32_t w) {
    return static_cast<std::uint8_t>(w >> 24);
}

std::uint32_t SubWord(std::uint32_t w) {
    return Column(kSbox[B0(w)], kSbox[B1(w)], kSbox[B2(w)], kSbox[B3(w)]);
}

// InvMixColumns is linear, so the shares of the four bytes can be looked up separately and joined
// with xor.
std::uint32_t InvMixColumn(std::uint32_t w) {
    return kIm0[B0(w)] ^ kIm1[B1(w)] ^ kIm2[B2(w)] ^ kIm3[B3(w)];
}

// The table cipher up to its last round, on a state already loaded as four columns.
struct TableState {
    std::uint32_t s0, s1, s2, s3;
};

// Adds round key 0 and runs rounds 1 to rounds - 1. The last round has no MixColumns and therefore
// cannot use these tables; EncryptBlock finishes it with the plain S-box.
inline TableState TableRounds(const Rijndael::RoundKeys& keys, int rounds, TableState s) {
    const auto* k = keys.data();
    s.s0 ^= k[0][0];
    s.s1 ^= k[0][1];
    s.s2 ^= k[0][2];
    s.s3 ^= k[0][3];
    // ShiftRows takes row j of output column c from input column c + j.
    for (int r = 1; r < rounds; ++r) {
        const std::uint32_t t0 =
            kTe0[B0(s.s0)] ^ kTe1[B1(s.s1)] ^ kTe2[B2(s.s2)] ^ kTe3[B3(s.s3)] ^ k[r][0];
        const std::uint32_t t1 =
            kTe0[B0(s.s1)] ^ kTe1[B1(s.s2)] ^ kTe2[B2(s.s3)] ^ kTe3[B3(s.s0)] ^ k[r][1];
        const std::uint32_t t2 =
            kTe0[B0(s.s2)] ^ kTe1[B1(s.s3)] ^ kTe2[B2(s.s0)] ^ kTe3[B3(s.s1)] ^ k[r][2];
        const std::uint32_t t3 =
            kTe0[B0(s.s3)] ^ kTe1[B1(s.s0)] ^ kTe2[B2(s.s1)] ^ kTe3[B3(s.s2)] ^ k[r][3];
        // The state is replaced only after all four columns are computed, because each new column
        // reads a byte from every old one.
        s = {t0, t1, t2, t3};
    }
    return s;
}

// The first byte of E(block) alone: of the last two rounds only the part that leads to row 0
// of column 0. R is fixed so that the rounds unroll.
template <int R>
inline std::uint8_t TableFirstByte(const Rijndael::RoundKeys& keys, std::uint64_t lo,
                                   std::uint64_t hi) {
    const auto* k = keys.data();
    std::uint32_t s0 = static_cast<std::uint32_t>(lo) ^ k[0][0];
    std::uint32_t s1 = static_cast<std::uint32_t>(lo >> 32) ^ k[0][1];
    std::uint32_t s2 = static_cast<std::uint32_t>(hi) ^ k[0][2];
    std::uint32_t s3 = static_cast<std::uint32_t>(hi >> 32) ^ k[0][3];
#pragma GCC unroll 16
    // Full rounds stop at R - 2, which is round 8 for a 128-bit key. CFB 8-bit uses one byte of
    // each encrypted block, so the rest of the last two rounds would be wasted work.
    for (int r = 1; r < R - 1; ++r) {
        const std::uint32_t t0 =
            kTe0[B0(s0)] ^ kTe1[B1(s1)] ^ kTe2[B2(s2)] ^ kTe3[B3(s3)] ^ k[r][0];
        const std::uint32_t t1 =
            kTe0[B0(s1)] ^ kTe1[B1(s2)] ^ kTe2[B2(s3)] ^ kTe3[B3(s0)] ^ k[r][1];
        const std::uint32_t t2 =
            kTe0[B0(s2)] ^ kTe1[B1(s3)] ^ kTe2[B2(s0)] ^ kTe3[B3(s1)] ^ k[r][2];
        const std::uint32_t t3 =
            kTe0[B0(s3)] ^ kTe1[B1(s0)] ^ kTe2[B2(s1)] ^ kTe3[B3(s2)] ^ k[r][3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    // ShiftRows leaves row 0 in place, so the wanted byte depends on column 0 of round R - 1
    // alone, and the other three columns are not computed.
    const std::uint32_t t0 =
        kTe0[B0(s0)] ^ kTe1[B1(s1)] ^ kTe2[B2(s2)] ^ kTe3[B3(s3)] ^ k[R - 1][0];
    return static_cast<std::uint8_t>(kSbox[B0(t0)] ^ k[R][0]);
}

// CFB 8-bit on the tables, the chain as two little-endian halves: dropping its first byte is a
// 128-bit right shift.
template <int R, bool Encrypt>
void TableCfb8(const Rijndael::RoundKeys& keys, std::uint8_t* cv, const std::uint8_t* x,
               std::uint8_t* y, std::uint32_t count) {
    std::uint64_t lo, hi;
    // On a little-endian host this puts chain byte 0 in the low byte of lo and byte 15 in the high
    // byte of hi, the layout that the shifts below and the column split in TableFirstByte count
    // on.
    std::memcpy(&lo, cv, 8);
    std::memcpy(&hi, cv + 8, 8);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The input byte is read before the output is stored, so x and y may be the same buffer,
        // as they are when text is decrypted in place.
        const std::uint8_t in = x[i];
        const auto out = static_cast<std::uint8_t>(in ^ TableFirstByte<R>(keys, lo, hi));
        y[i] = out;
        // The cipher text byte is what feeds the chain: the output when encrypting, the input when
        // decrypting.
        const std::uint8_t c = Encrypt ? out : in;
        // Byte 8 moves from hi into the top of lo, and c becomes byte 15. A chain of 00 01 ... 0f
        // followed by c = aa becomes 01 02 ... 0f aa.
        lo = (lo >> 8) | (hi << 56);
        hi = (hi >> 8) | (std::uint64_t{c} << 56);
    }
    // Writing the chain back lets the next call carry on where this one stopped; a count of zero
    // leaves it as it was.
    std::memcpy(cv, &lo, 8);
    std::memcpy(cv + 8, &hi, 8);
}

// Turns the round count into a template argument so that the inner rounds can unroll. ScheduleKey
// produces only 10, 12 or 14, so the last branch means 14.
template <bool Encrypt>
void TableCfb8(const Rijndael::RoundKeys& keys, int rounds, std::uint8_t* cv, const std::uint8_t* x,
               std::uint8_t* y, std::uint32_t count) {
    if (rounds == 10) {
        TableCfb8<10, Encrypt>(keys, cv, x, y, count);
    } else if (rounds == 12) {
        TableCfb8<12, Encrypt>(keys, cv, x, y, count);
    } else {
        TableCfb8<14, Encrypt>(keys, cv, x, y, count);
    }
}

bool AesNiPresent() {
#if defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid returns 0 when the processor does not offer the requested leaf, in which case
    // the feature bits were not filled in.
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
        return false;
    }
    // AES, SSSE3 and SSE4.1, the instructions the AES file is built for.
    return (c & bit_AES) != 0 && (c & bit_SSSE3) != 0 && (c & bit_SSE4_1) != 0;
#else
    return false;
#endif
}

std::atomic<detail::RijndaelKernel>& ActiveKernel() {
    // A local static is initialised once, on first use and safely across threads, so the processor
    // is probed before any kernel is chosen. Callers get a reference so that RijndaelUseKernel can
    // replace the value.
    static std::atomic<detail::RijndaelKernel> kernel{
        AesNiPresent() ? detail::RijndaelKernel::AesNi : detail::RijndaelKernel::Table};
    return kernel;
}

bool UseAesNi() {
#if defined(__x86_64__)
    // Relaxed order is enough because the flag publishes no other data; a reader needs only a
    // whole value.
    return ActiveKernel().load(std::memory_order_relaxed) == detail::RijndaelKernel::AesNi;
#else
    return false;
#endif
}

}  // namespace

Rijndael::~Rijndael() {
    Rijndael::Wipe();
}

void Rijndael::Wipe() {
    WipeBytes(&roundCount_, sizeof roundCount_);
    WipeBytes(encryptKeys_.data(), sizeof encryptKeys_);
    WipeBytes(decryptKeys_.data(), sizeof decryptKeys_);
    BlockCipher128::Wipe();
}

void Rijndael::ScheduleKey(const void* key, std::uint32_t bits) {
    // Keys that fall between the AES sizes are filled up with zero bytes. A 160-bit key has n =
    // 20, so nk is 6: it is used as a 24-byte key ending in four zeros, with 12 rounds. The buffer
    // limits n to 32.
    std::uint8_t padded[32] = {};
    const std::uint32_t n = bits / 8;
    std::memcpy(padded, key, n);
    const int nk = n <= 16 ? 4 : n <= 24 ? 6 : 8;
    const int rounds = nk + 6;
    // Set before the paths split, since the instruction path returns early and every later call
    // reads it.
    roundCount_ = static_cast<std::uint32_t>(rounds);
#if defined(__x86_64__)
    if (UseAesNi()) {
        aesni::ExpandKey(padded, nk, encryptKeys_, decryptKeys_);
        WipeBytes(padded, sizeof padded);
        return;
    }
#endif

    // FIPS 197 5.2, over 4 * (rounds + 1) words.
    std::uint32_t w[60];
    // The longest schedule, for 14 rounds, needs 4 * 15 = 60 words, the size of w; a 128-bit key
    // uses 44.
    for (int i = 0; i < nk; ++i) {
        w[i] = Load(padded + 4 * i);
    }
    std::uint8_t rcon = 1;
    for (int i = nk; i < 4 * (rounds + 1); ++i) {
        std::uint32_t t = w[i - 1];
        if (i % nk == 0) {
            // RotWord moves row 1 into row 0: a right rotation with row 0 in the low byte.
            t = SubWord(Rotl(t, 24)) ^ rcon;
            // The constant doubles in the field, not as an integer: a 128-bit key uses 1, 2, 4 and
            // so on to 0x80, then 0x1b and 0x36. The xor above touches the low byte, which is row
            // 0.
            rcon = XTime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            // Only 256-bit keys take this extra substitution, halfway through each group of eight
            // words.
            t = SubWord(t);
        }
        w[i] = w[i - nk] ^ t;
    }
    for (int r = 0; r <= rounds; ++r) {
        for (int c = 0; c < 4; ++c) {
            encryptKeys_[r][c] = w[4 * r + c];
            // The decryption tables mix columns before the round key is added, so the inner round
            // keys must be mixed as well to give the same result. The first and last keys meet no
            // mixing and stay plain. The order is not reversed; DecryptBlock walks the array from
            // the end.
            decryptKeys_[r][c] =
                (r == 0 || r == rounds) ? w[4 * r + c] : InvMixColumn(w[4 * r + c]);
        }
    }
    WipeBytes(w, sizeof w);
    WipeBytes(padded, sizeof padded);
}

void Rijndael::EncryptBlock(const void* input, void* output) const {
    RequireKeyed();
#if defined(__x86_64__)
    if (UseAesNi()) {
        return aesni::EncryptBlock(encryptKeys_, static_cast<int>(roundCount_), input, output);
    }
#endif
    const auto* in = static_cast<const std::uint8_t*>(input);
    const int rounds = static_cast<int>(roundCount_);
    const TableState t =
        TableRounds(encryptKeys_, rounds, {Load(in), Load(in + 4), Load(in + 8), Load(in + 12)});
    const std::uint32_t s0 = t.s0, s1 = t.s1, s2 = t.s2, s3 = t.s3;
    const auto& last = encryptKeys_[static_cast<std::size_t>(rounds)];
    auto* out = static_cast<std::uint8_t*>(output);
    // The final round substitutes and shifts rows without mixing. All input was loaded before this
    // first store, so input and output may be the same block.
    Store(out, Column(kSbox[B0(s0)], kSbox[B1(s1)], kSbox[B2(s2)], kSbox[B3(s3)]) ^ last[0]);
    Store(out + 4, Column(kSbox[B0(s1)], kSbox[B1(s2)], kSbox[B2(s3)], kSbox[B3(s0)]) ^ last[1]);
    Store(out + 8, Column(kSbox[B0(s2)], kSbox[B1(s3)], kSbox[B2(s0)], kSbox[B3(s1)]) ^ last[2]);
    Store(out + 12, Column(kSbox[B0(s3)], kSbox[B1(s0)], kSbox[B2(s1)], kSbox[B3(s2)]) ^ last[3]);
}

void Rijndael::DecryptBlock(const void* input, void* output) const {
    RequireKeyed();
#if defined(__x86_64__)
    if (UseAesNi()) {
        return aesni::DecryptBlock(decryptKeys_, static_cast<int>(roundCount_), input, output);
    }
#endif
    const auto* in = static_cast<const std::uint8_t*>(input);
    const auto* k = decryptKeys_.data();
    const int rounds = static_cast<int>(roundCount_);
    // Decryption starts from the last round key and counts down to key 0, using the mixed keys in
    // between.
    std::uint32_t s0 = Load(in) ^ k[rounds][0], s1 = Load(in + 4) ^ k[rounds][1];
    std::uint32_t s2 = Load(in + 8) ^ k[rounds][2], s3 = Load(in + 12) ^ k[rounds][3];
    // InvShiftRows takes row j of output column c from input column c - j.
    for (int r = rounds - 1; r > 0; --r) {
        const std::uint32_t t0 =
            kTd0[B0(s0)] ^ kTd1[B1(s3)] ^ kTd2[B2(s2)] ^ kTd3[B3(s1)] ^ k[r][0];
        const std::uint32_t t1 =
            kTd0[B0(s1)] ^ kTd1[B1(s0)] ^ kTd2[B2(s3)] ^ kTd3[B3(s2)] ^ k[r][1];
        const std::uint32_t t2 =
            kTd0[B0(s2)] ^ kTd1[B1(s1)] ^ kTd2[B2(s0)] ^ kTd3[B3(s3)] ^ k[r][2];
        const std::uint32_t t3 =
            kTd0[B0(s3)] ^ kTd1[B1(s2)] ^ kTd2[B2(s1)] ^ kTd3[B3(s0)] ^ k[r][3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    const auto& first = k[0];
    auto* out = static_cast<std::uint8_t*>(output);
    // As in encryption, the closing round does no mixing, so it reads the inverse S-box directly
    // and adds the plain key 0.
    Store(out, Column(kInvSbox[B0(s0)], kInvSbox[B1(s3)], kInvSbox[B2(s2)], kInvSbox[B3(s1)]) ^
                   first[0]);
    Store(out + 4, Column(kInvSbox[B0(s1)], kInvSbox[B1(s0)], kInvSbox[B2(s3)], kInvSbox[B3(s2)]) ^
                       first[1]);
    Store(out + 8, Column(kInvSbox[B0(s2)], kInvSbox[B1(s1)], kInvSbox[B2(s0)], kInvSbox[B3(s3)]) ^
                       first[2]);
    Store(out + 12, Column(kInvSbox[B0(s3)], kInvSbox[B1(s2)], kInvSbox[B2(s1)], kInvSbox[B3(s0)]) ^
                        first[3]);
}

namespace {

const std::uint8_t* In(const void* p) {
    return static_cast<const std::uint8_t*>(p);
}
std::uint8_t* Out(void* p) {
    return static_cast<std::uint8_t*>(p);
}

}  // namespace

#if defined(__x86_64__)
// Each mode checks the key first (the inherited loop does too) and then runs on the AES
// instructions or falls back to the inherited loop over the table cipher.
#define LUCEN_RIJNDAEL_MODE(name, call)                                         \
    void Rijndael::name(const void* input, void* output, std::uint32_t count) { \
        RequireKeyed();                                                         \
        if (UseAesNi()) {                                                       \
            const int rounds = static_cast<int>(roundCount_);                   \
            return aesni::call;                                                 \
        }                                                                       \
        BlockCipher128::name(input, output, count);                             \
    }
#else
// The call argument is dropped here, so the names from the AES instruction header need not exist
// on other platforms. The key check is left to the inherited loop.
#define LUCEN_RIJNDAEL_MODE(name, call)                                         \
    void Rijndael::name(const void* input, void* output, std::uint32_t count) { \
        BlockCipher128::name(input, output, count);                             \
    }
#endif

// The second argument is pasted into the macro body, where rounds, input, output and count are in
// scope. OFB and CTR use the same call in both directions because xor with the same key stream
// undoes itself. Of these modes only CBC decryption runs the block cipher backwards, so only it is
// passed decryptKeys_.
LUCEN_RIJNDAEL_MODE(CbcEncrypt,
                    CbcEncrypt(encryptKeys_, rounds, ChainData(), In(input), Out(output), count))
LUCEN_RIJNDAEL_MODE(CbcDecrypt, CbcDecrypt(encryptKeys_, decryptKeys_, rounds, ChainData(),
                                           In(input), Out(output), count))
LUCEN_RIJNDAEL_MODE(CfbBlockEncrypt, CfbBlockEncrypt(encryptKeys_, rounds, ChainData(), In(input),
                                                     Out(output), count))
LUCEN_RIJNDAEL_MODE(CfbBlockDecrypt, CfbBlockDecrypt(encryptKeys_, rounds, ChainData(), In(input),
                                                     Out(output), count))
LUCEN_RIJNDAEL_MODE(OfbEncrypt,
                    Ofb(encryptKeys_, rounds, ChainData(), In(input), Out(output), count))
LUCEN_RIJNDAEL_MODE(OfbDecrypt,
                    Ofb(encryptKeys_, rounds, ChainData(), In(input), Out(output), count))
LUCEN_RIJNDAEL_MODE(CtrEncrypt,
                    Ctr(encryptKeys_, rounds, ChainData(), In(input), Out(output), count))
LUCEN_RIJNDAEL_MODE(CtrDecrypt,
                    Ctr(encryptKeys_, rounds, ChainData(), In(input), Out(output), count))
#undef LUCEN_RIJNDAEL_MODE

// CFB 8-bit, the mode of the stored fields, has its own table loop too: the chain in two
// registers and the block function inlined, instead of a call and a memmove per byte.
void Rijndael::Cfb8Encrypt(const void* input, void* output, std::uint32_t count) {
    RequireKeyed();
    const int rounds = static_cast<int>(roundCount_);
#if defined(__x86_64__)
    if (UseAesNi()) {
        return aesni::Cfb8Encrypt(encryptKeys_, rounds, ChainData(), In(input), Out(output), count);
    }
#endif
    TableCfb8<true>(encryptKeys_, rounds, ChainData(), In(input), Out(output), count);
}

// Decryption also uses encryptKeys_: CFB encrypts the chain in both directions and xors the result
// with the data.
void Rijndael::Cfb8Decrypt(const void* input, void* output, std::uint32_t count) {
    RequireKeyed();
    const int rounds = static_cast<int>(roundCount_);
#if defined(__x86_64__)
    if (UseAesNi()) {
        return aesni::Cfb8Decrypt(encryptKeys_, rounds, ChainData(), In(input), Out(output), count);
    }
#endif
    TableCfb8<false>(encryptKeys_, rounds, ChainData(), In(input), Out(output), count);
}

// Exercises whichever kernel is active at the time, so covering both takes a RijndaelUseKernel
// call and a second run. A mismatch is remembered in ok, and the remaining key sizes are still
// run.
bool Rijndael::RunSelfTest() {
    // FIPS 197 appendix C.1 to C.3: key 00 01 02 ..., plain text 00 11 22 ... ff.
    struct Case {
        std::uint32_t bits;
        std::uint8_t cipher[16];
    };
    static constexpr Case kCases[] = {
        {128,
         {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30, 0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5,
          0x5a}},
        {192,
         {0xdd, 0xa9, 0x7c, 0xa4, 0x86, 0x4c, 0xdf, 0xe0, 0x6e, 0xaf, 0x70, 0xa0, 0xec, 0x0d, 0x71,
          0x91}},
        {256,
         {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf, 0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60,
          0x89}},
    };
    std::uint8_t key[32], plain[16];
    for (int i = 0; i < 32; ++i) {
        key[i] = static_cast<std::uint8_t>(i);
    }
    for (int i = 0; i < 16; ++i) {
        plain[i] = static_cast<std::uint8_t>(0x11 * i);
    }
    Rijndael cipher;
    bool ok = true;
    for (const Case& c : kCases) {
        std::uint8_t block[16];
        // The one 32-byte key serves all three cases, each reading only its first c.bits / 8
        // bytes. No initial vector is needed because single-block calls do not touch the chain.
        cipher.SetKey(key, c.bits, nullptr);
        cipher.EncryptBlock(plain, block);
        ok = ok && std::memcmp(block, c.cipher, 16) == 0;
        // Decrypting in place also checks that input and output may overlap completely.
        cipher.DecryptBlock(block, block);
        cipher.Wipe();
        ok = ok && std::memcmp(block, plain, 16) == 0;
    }
    return ok;
}

namespace detail {

bool RijndaelKernelAvailable(RijndaelKernel kernel) {
    return kernel == RijndaelKernel::Table || AesNiPresent();
}

RijndaelKernel RijndaelActiveKernel() {
    return ActiveKernel().load();
}

// The availability check comes first, so a refused kernel leaves the current choice unchanged. An
// accepted one applies to every Rijndael object in the process, including those that already hold
// a key.
bool RijndaelUseKernel(RijndaelKernel kernel) {
    if (!RijndaelKernelAvailable(kernel)) {
        return false;
    }
    ActiveKernel().store(kernel);
    return true;
}

}  // namespace detail
}  // namespace lucen::cipher
