#include <lucen/cipher/des.h>

#include <cstring>

namespace lucen::cipher {
namespace {

// FIPS 46-3 tables; bit positions count from 1 at the most significant bit.
constexpr std::uint8_t kSbox[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}},
};

constexpr std::uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                 2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr std::uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                   10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                   63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                   14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr std::uint8_t kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                   26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                   51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr std::uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr std::uint32_t Rotl(std::uint32_t x, int n) {
    return n == 0 ? x : (x << n) | (x >> (32 - n));
}
constexpr std::uint32_t Rotr(std::uint32_t x, int n) {
    return Rotl(x, (32 - n) % 32);
}

// The round works on halves rotated right by one bit: then the six input bits of S-box j
// (FIPS 46-3 E) sit at shift 26 - 4j, S-boxes 0, 2, 4, 6 read straight from the half and
// 1, 3, 5, 7 from the half rotated left by four. A subkey is two words matching these slots.
constexpr int SlotShift(int j) {
    return 26 - 8 * (j / 2);
}

// S-box j followed by P, in the rotated layout.
constexpr std::array<std::array<std::uint32_t, 64>, 8> MakeSpTables() {
    std::array<std::array<std::uint32_t, 64>, 8> sp{};
    for (int j = 0; j < 8; ++j) {
        for (int v = 0; v < 64; ++v) {
            const int row = ((v >> 4) & 2) | (v & 1);
            const int col = (v >> 1) & 15;
            const std::uint32_t s = std::uint32_t{kSbox[j][row][col]} << (28 - 4 * j);
            std::uint32_t p = 0;
            for (int i = 0; i < 32; ++i) {
                if ((s >> (32 - kP[i])) & 1) {
                    p |= 1u << (31 - i);
                }
            }
            sp[j][v] = Rotr(p, 1);
        }
    }
    return sp;
}
constexpr auto kSp = MakeSpTables();

// PC-2 drops four bits of each 28-bit register; the 24 kept bits of C (then of D), in order,
// form four groups of six. Table g maps a group's six bits to their places in the subkey words
// (first word in the high half). Runs describe how to gather a group from its register.
struct Run {
    int shift;  // right shift of the register that brings the run to its place in the index
    std::uint32_t mask;
};
struct Group {
    int count = 0;
    Run runs[6]{};
    int positions[6]{};  // register bit numbers 1..28 (C) or 29..56 (D), in order
};

constexpr std::array<Group, 8> MakeGroups() {
    std::array<Group, 8> groups{};
    for (int half = 0; half < 2; ++half) {
        int kept[24]{};
        int n = 0;
        for (int bit = 1; bit <= 28; ++bit) {
            const int absolute = bit + 28 * half;
            for (int i = 0; i < 48; ++i) {
                if (kPc2[i] == absolute) {
                    kept[n++] = bit;
                }
            }
        }
        for (int g = 0; g < 4; ++g) {
            Group& group = groups[4 * half + g];
            for (int k = 0; k < 6; ++k) {
                group.positions[k] = kept[6 * g + k] + 28 * half;
            }
            // Index bit 5 - k takes register bit positions[k], held at 28 - bit.
            int k = 0;
            while (k < 6) {
                int end = k;
                while (end + 1 < 6 && kept[6 * g + end + 1] == kept[6 * g + end] + 1) {
                    ++end;
                }
                const int last = kept[6 * g + end];
                const int length = end - k + 1;
                // Register bit `last` (at 28 - last) must land at index bit 5 - end.
                group.runs[group.count++] =
                    Run{(28 - last) - (5 - end), ((1u << length) - 1) << (5 - end)};
                k = end + 1;
            }
        }
    }
    return groups;
}
constexpr auto kGroups = MakeGroups();

// PC-1 by key nibbles: table k maps nibble k of the key (from the first byte's high nibble on)
// to its bits of C (high word) and D (low word), 28 bits each.
constexpr std::array<std::array<std::uint64_t, 16>, 16> MakePc1Tables() {
    std::array<std::array<std::uint64_t, 16>, 16> t{};
    for (int k = 0; k < 16; ++k) {
        for (int v = 0; v < 16; ++v) {
            std::uint64_t bits = 0;
            for (int j = 0; j < 4; ++j) {
                if (((v >> (3 - j)) & 1) == 0) {
                    continue;
                }
                const int keyBit = 4 * k + j + 1;
                for (int i = 0; i < 56; ++i) {
                    if (kPc1[i] == keyBit) {
                        bits |= i < 28 ? std::uint64_t{1} << (32 + 27 - i)
                                       : std::uint64_t{1} << (27 - (i - 28));
                    }
                }
            }
            t[k][v] = bits;
        }
    }
    return t;
}
constexpr auto kPc1Tables = MakePc1Tables();

constexpr std::uint64_t SubkeyBit(int pc2Index) {
    const int chunk = pc2Index / 6;
    const int within = pc2Index % 6;
    const int position = SlotShift(chunk) + (5 - within);
    return (chunk % 2 == 0) ? std::uint64_t{1} << (32 + position) : std::uint64_t{1} << position;
}

constexpr std::array<std::array<std::uint64_t, 64>, 8> MakeKeyTables() {
    std::array<std::array<std::uint64_t, 64>, 8> t{};
    for (int g = 0; g < 8; ++g) {
        for (int v = 0; v < 64; ++v) {
            std::uint64_t bits = 0;
            for (int k = 0; k < 6; ++k) {
                if ((v >> (5 - k)) & 1) {
                    for (int i = 0; i < 48; ++i) {
                        if (kPc2[i] == kGroups[g].positions[k]) {
                            bits |= SubkeyBit(i);
                        }
                    }
                }
            }
            t[g][v] = bits;
        }
    }
    return t;
}
constexpr auto kKeyTables = MakeKeyTables();

template <int G, int R = 0>
std::uint32_t GroupIndex(std::uint32_t reg) {
    constexpr Group group = kGroups[G];
    if constexpr (R == group.count) {
        return 0;
    } else {
        constexpr Run run = group.runs[R];
        const std::uint32_t part =
            (run.shift >= 0 ? reg >> run.shift : reg << -run.shift) & run.mask;
        return part | GroupIndex<G, R + 1>(reg);
    }
}

std::uint32_t LoadBig(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

void StoreBig(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// a ^= (b >> s) bits selected by m, swapped with b: one step of the initial permutation.
inline void DeltaSwap(std::uint32_t& a, std::uint32_t& b, int s, std::uint32_t m) {
    const std::uint32_t t = ((a >> s) ^ b) & m;
    b ^= t;
    a ^= t << s;
}

inline void InitialPermutation(std::uint32_t& l, std::uint32_t& r) {
    DeltaSwap(l, r, 4, 0x0f0f0f0f);
    DeltaSwap(l, r, 16, 0x0000ffff);
    DeltaSwap(r, l, 2, 0x33333333);
    DeltaSwap(r, l, 8, 0x00ff00ff);
    DeltaSwap(l, r, 1, 0x55555555);
}

inline void FinalPermutation(std::uint32_t& l, std::uint32_t& r) {
    DeltaSwap(l, r, 1, 0x55555555);
    DeltaSwap(r, l, 8, 0x00ff00ff);
    DeltaSwap(r, l, 2, 0x33333333);
    DeltaSwap(l, r, 16, 0x0000ffff);
    DeltaSwap(l, r, 4, 0x0f0f0f0f);
}

inline std::uint32_t F(std::uint32_t r, std::uint32_t k0, std::uint32_t k1) {
    const std::uint32_t a = r ^ k0;
    const std::uint32_t b = Rotl(r, 4) ^ k1;
    // Combined as a tree: a chain of eight xors would be the longest path of the round.
    const std::uint32_t s0 = kSp[0][(a >> 26) & 63], s2 = kSp[2][(a >> 18) & 63];
    const std::uint32_t s4 = kSp[4][(a >> 10) & 63], s6 = kSp[6][(a >> 2) & 63];
    const std::uint32_t s1 = kSp[1][(b >> 26) & 63], s3 = kSp[3][(b >> 18) & 63];
    const std::uint32_t s5 = kSp[5][(b >> 10) & 63], s7 = kSp[7][(b >> 2) & 63];
    return ((s0 ^ s1) ^ (s2 ^ s3)) ^ ((s4 ^ s5) ^ (s6 ^ s7));
}

template <bool Decrypt>
void Crypt(const CustomDes::KeyScheduleWords& ks, const void* input, void* output) {
    const auto* in = static_cast<const std::uint8_t*>(input);
    std::uint32_t l = LoadBig(in), r = LoadBig(in + 4);
    InitialPermutation(l, r);
    l = Rotr(l, 1);
    r = Rotr(r, 1);
    for (int i = 0; i < 16; i += 2) {
        const int a = Decrypt ? 15 - i : i;
        const int b = Decrypt ? 14 - i : i + 1;
        l ^= F(r, ks[2 * a], ks[2 * a + 1]);
        r ^= F(l, ks[2 * b], ks[2 * b + 1]);
    }
    // The last round does not swap the halves.
    std::uint32_t outL = Rotl(r, 1), outR = Rotl(l, 1);
    FinalPermutation(outL, outR);
    auto* out = static_cast<std::uint8_t*>(output);
    StoreBig(out, outL);
    StoreBig(out + 4, outR);
}

// N encryptions of blocks held as big-endian 64-bit numbers, round by round so that their
// latencies overlap.
template <int N>
inline void EncryptLanes(const CustomDes::KeyScheduleWords& ks, std::uint64_t (&v)[N]) {
    std::uint32_t l[N], r[N];
    for (int j = 0; j < N; ++j) {
        l[j] = static_cast<std::uint32_t>(v[j] >> 32);
        r[j] = static_cast<std::uint32_t>(v[j]);
        InitialPermutation(l[j], r[j]);
        l[j] = Rotr(l[j], 1);
        r[j] = Rotr(r[j], 1);
    }
    for (int i = 0; i < 16; i += 2) {
        for (int j = 0; j < N; ++j) {
            l[j] ^= F(r[j], ks[2 * i], ks[2 * i + 1]);
        }
        for (int j = 0; j < N; ++j) {
            r[j] ^= F(l[j], ks[2 * i + 2], ks[2 * i + 3]);
        }
    }
    for (int j = 0; j < N; ++j) {
        std::uint32_t outL = Rotl(r[j], 1), outR = Rotl(l[j], 1);
        FinalPermutation(outL, outR);
        v[j] = std::uint64_t{outL} << 32 | outR;
    }
}

std::uint64_t LoadBig64(const std::uint8_t* p) {
    return std::uint64_t{LoadBig(p)} << 32 | LoadBig(p + 4);
}

void StoreBig64(std::uint8_t* p, std::uint64_t v) {
    StoreBig(p, static_cast<std::uint32_t>(v >> 32));
    StoreBig(p + 4, static_cast<std::uint32_t>(v));
}

constexpr int kLanes = 2;

}  // namespace

void CustomDes::BuildKeySchedule(const std::uint8_t* key, KeyScheduleWords& schedule) {
    std::uint64_t cd = 0;
    for (int i = 0; i < 8; ++i) {
        cd |= kPc1Tables[2 * i][key[i] >> 4] | kPc1Tables[2 * i + 1][key[i] & 15];
    }
    std::uint32_t c = static_cast<std::uint32_t>(cd >> 32), d = static_cast<std::uint32_t>(cd);
    for (int round = 0; round < 16; ++round) {
        const int s = kShifts[round];
        c = ((c << s) | (c >> (28 - s))) & 0x0fffffff;
        d = ((d << s) | (d >> (28 - s))) & 0x0fffffff;
        // D's positions are numbered 29..56 but the shifts above treat it as its own register.
        const std::uint64_t k = kKeyTables[0][GroupIndex<0>(c)] | kKeyTables[1][GroupIndex<1>(c)] |
                                kKeyTables[2][GroupIndex<2>(c)] | kKeyTables[3][GroupIndex<3>(c)] |
                                kKeyTables[4][GroupIndex<4>(d)] | kKeyTables[5][GroupIndex<5>(d)] |
                                kKeyTables[6][GroupIndex<6>(d)] | kKeyTables[7][GroupIndex<7>(d)];
        schedule[2 * round] = static_cast<std::uint32_t>(k >> 32);
        schedule[2 * round + 1] = static_cast<std::uint32_t>(k);
    }
    WipeBytes(&cd, sizeof cd);
    WipeBytes(&c, sizeof c);
    WipeBytes(&d, sizeof d);
}

void CustomDes::EncryptWithSchedule(const KeyScheduleWords& schedule, const void* input,
                                    void* output) {
    Crypt<false>(schedule, input, output);
}

void CustomDes::DecryptWithSchedule(const KeyScheduleWords& schedule, const void* input,
                                    void* output) {
    Crypt<true>(schedule, input, output);
}

Des::~Des() {
    Des::Wipe();
}

void Des::Wipe() {
    WipeBytes(keySchedule_.data(), sizeof keySchedule_);
    BlockCipher64::Wipe();
}

void Des::ScheduleKey(const void* key, std::uint32_t bits) {
    std::uint8_t full[8] = {};
    std::memcpy(full, key, bits / 8);
    BuildKeySchedule(full, keySchedule_);
    WipeBytes(full, sizeof full);
}

void Des::EncryptBlock(const void* input, void* output) const {
    RequireKeyed();
    EncryptWithSchedule(keySchedule_, input, output);
}

void Des::DecryptBlock(const void* input, void* output) const {
    RequireKeyed();
    DecryptWithSchedule(keySchedule_, input, output);
}

// The chain is a big-endian number: dropping its first byte and appending one is a shift.
void Des::Cfb8Encrypt(const void* input, void* output, std::uint32_t count) {
    RequireKeyed();
    std::uint8_t* chain = ChainData();
    std::uint64_t cv = LoadBig64(chain);
    const auto* x = static_cast<const std::uint8_t*>(input);
    auto* y = static_cast<std::uint8_t*>(output);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t k[1] = {cv};
        EncryptLanes(keySchedule_, k);
        const auto c = static_cast<std::uint8_t>(x[i] ^ (k[0] >> 56));
        y[i] = c;
        cv = cv << 8 | c;
    }
    StoreBig64(chain, cv);
}

void Des::Cfb8Decrypt(const void* input, void* output, std::uint32_t count) {
    RequireKeyed();
    std::uint8_t* chain = ChainData();
    std::uint64_t cv = LoadBig64(chain);
    const auto* x = static_cast<const std::uint8_t*>(input);
    auto* y = static_cast<std::uint8_t*>(output);
    std::uint32_t i = 0;
    // The cipher text fed back is all known, so several bytes' chains are encrypted at once.
    // The input bytes are read before the output is written: x may be y.
    for (; count - i >= kLanes; i += kLanes) {
        std::uint8_t c[kLanes];
        std::uint64_t k[kLanes];
        for (int j = 0; j < kLanes; ++j) {
            c[j] = x[i + j];
            k[j] = cv;
            cv = cv << 8 | c[j];
        }
        EncryptLanes(keySchedule_, k);
        for (int j = 0; j < kLanes; ++j) {
            y[i + j] = static_cast<std::uint8_t>(c[j] ^ (k[j] >> 56));
        }
    }
    for (; i < count; ++i) {
        const std::uint8_t c = x[i];
        std::uint64_t k[1] = {cv};
        EncryptLanes(keySchedule_, k);
        y[i] = static_cast<std::uint8_t>(c ^ (k[0] >> 56));
        cv = cv << 8 | c;
    }
    StoreBig64(chain, cv);
}

bool Des::RunSelfTest() {
    // The "Now is t" example of FIPS 81 appendix B, and the first entry of the NIST SP 800-17
    // substitution table test.
    struct Case {
        std::uint8_t key[8], plain[8], cipher[8];
    };
    static constexpr Case kCases[] = {
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef},
         {0x4e, 0x6f, 0x77, 0x20, 0x69, 0x73, 0x20, 0x74},
         {0x3f, 0xa4, 0x0e, 0x8a, 0x98, 0x4d, 0x48, 0x15}},
        {{0x7c, 0xa1, 0x10, 0x45, 0x4a, 0x1a, 0x6e, 0x57},
         {0x01, 0xa1, 0xd6, 0xd0, 0x39, 0x77, 0x67, 0x42},
         {0x69, 0x0f, 0x5b, 0x0d, 0x9a, 0x26, 0x93, 0x9b}},
    };
    Des cipher;
    bool ok = true;
    for (const Case& c : kCases) {
        std::uint8_t block[8];
        cipher.SetKey(c.key, 64, nullptr);
        cipher.EncryptBlock(c.plain, block);
        ok = ok && std::memcmp(block, c.cipher, 8) == 0;
        cipher.DecryptBlock(block, block);
        ok = ok && std::memcmp(block, c.plain, 8) == 0;
        cipher.Wipe();
    }
    return ok;
}

}  // namespace lucen::cipher
