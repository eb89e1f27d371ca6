#include "rijndael_aesni.h"

#include <immintrin.h>

#include <cstring>
#include <type_traits>
#include <utility>

namespace lucen::cipher::aesni {
namespace {

__m128i Load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

void Store(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

__m128i Row(const RoundKeys& keys, int r) {
    return Load(keys[static_cast<std::size_t>(r)].data());
}

// The round keys copied out of the object once per call, so that the compiler can keep them in
// registers across the loop; wiped when the call ends.
template <int R>
struct Schedule {
    __m128i k[R + 1];

    explicit Schedule(const RoundKeys& keys) {
        for (int r = 0; r <= R; ++r) {
            k[r] = Row(keys, r);
        }
    }
    ~Schedule() { WipeBytes(k, sizeof k); }
    Schedule(const Schedule&) = delete;
    Schedule& operator=(const Schedule&) = delete;

    // All rounds but the last, whose key the caller may fold other bytes into.
    __m128i Rounds(__m128i b) const {
        b = _mm_xor_si128(b, k[0]);
        for (int r = 1; r < R; ++r) {
            b = _mm_aesenc_si128(b, k[r]);
        }
        return b;
    }
    __m128i Encrypt(__m128i b) const { return _mm_aesenclast_si128(Rounds(b), k[R]); }

    // Decryption keys: the equivalent inverse cipher from the last row down.
    __m128i Decrypt(__m128i b) const {
        b = _mm_xor_si128(b, k[R]);
        for (int r = R - 1; r > 0; --r) {
            b = _mm_aesdec_si128(b, k[r]);
        }
        return _mm_aesdeclast_si128(b, k[0]);
    }

    // N independent blocks round by round, so their latencies overlap.
    template <int N>
    void Encrypt(__m128i (&b)[N]) const {
        for (int i = 0; i < N; ++i) {
            b[i] = _mm_xor_si128(b[i], k[0]);
        }
        for (int r = 1; r < R; ++r) {
            for (int i = 0; i < N; ++i) {
                b[i] = _mm_aesenc_si128(b[i], k[r]);
            }
        }
        for (int i = 0; i < N; ++i) {
            b[i] = _mm_aesenclast_si128(b[i], k[R]);
        }
    }
    template <int N>
    void Decrypt(__m128i (&b)[N]) const {
        for (int i = 0; i < N; ++i) {
            b[i] = _mm_xor_si128(b[i], k[R]);
        }
        for (int r = R - 1; r > 0; --r) {
            for (int i = 0; i < N; ++i) {
                b[i] = _mm_aesdec_si128(b[i], k[r]);
            }
        }
        for (int i = 0; i < N; ++i) {
            b[i] = _mm_aesdeclast_si128(b[i], k[0]);
        }
    }
};

template <class F>
void WithRounds(int rounds, F&& f) {
    if (rounds == 10) {
        f(std::integral_constant<int, 10>{});
    } else if (rounds == 12) {
        f(std::integral_constant<int, 12>{});
    } else {
        f(std::integral_constant<int, 14>{});
    }
}

// The tail of CBC, CFB and OFB (and CTR's with its own key stream): the first r bytes of x
// xored with k.
void XorTail(__m128i k, In x, Out y, std::uint32_t r) {
    alignas(16) std::uint8_t b[16];
    Store(b, k);
    for (std::uint32_t i = 0; i < r; ++i) {
        y[i] = static_cast<std::uint8_t>(x[i] ^ b[i]);
    }
}

constexpr int kLanes = 8;

}  // namespace

void ExpandKey(const std::uint8_t* padded, int nk, RoundKeys& encrypt, RoundKeys& decrypt) {
    const int rounds = nk + 6;
    std::uint32_t w[60];
    std::memcpy(w, padded, static_cast<std::size_t>(4 * nk));
    // SubWord without a lookup: the last round on a state whose four columns are all w is
    // SubBytes alone, ShiftRows moving nothing.
    auto subWord = [](std::uint32_t v) {
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(
            _mm_aesenclast_si128(_mm_set1_epi32(static_cast<int>(v)), _mm_setzero_si128())));
    };
    std::uint32_t rcon = 1;
    for (int i = nk; i < 4 * (rounds + 1); ++i) {
        std::uint32_t t = w[i - 1];
        if (i % nk == 0) {
            t = subWord((t >> 8) | (t << 24)) ^ rcon;
            rcon = ((rcon << 1) ^ ((rcon & 0x80) != 0 ? 0x1b : 0)) & 0xff;
        } else if (nk > 6 && i % nk == 4) {
            t = subWord(t);
        }
        w[i] = w[i - nk] ^ t;
    }
    for (int r = 0; r <= rounds; ++r) {
        auto& e = encrypt[static_cast<std::size_t>(r)];
        auto& d = decrypt[static_cast<std::size_t>(r)];
        std::memcpy(e.data(), w + 4 * r, 16);
        if (r == 0 || r == rounds) {
            std::memcpy(d.data(), w + 4 * r, 16);
        } else {
            Store(d.data(), _mm_aesimc_si128(Load(w + 4 * r)));
        }
    }
    WipeBytes(w, sizeof w);
}

void EncryptBlock(const RoundKeys& keys, int rounds, const void* input, void* output) {
    WithRounds(rounds, [&](auto r) {
        constexpr int R = decltype(r)::value;
        __m128i b = _mm_xor_si128(Load(input), Row(keys, 0));
        for (int i = 1; i < R; ++i) {
            b = _mm_aesenc_si128(b, Row(keys, i));
        }
        Store(output, _mm_aesenclast_si128(b, Row(keys, R)));
    });
}

void DecryptBlock(const RoundKeys& keys, int rounds, const void* input, void* output) {
    WithRounds(rounds, [&](auto r) {
        constexpr int R = decltype(r)::value;
        __m128i b = _mm_xor_si128(Load(input), Row(keys, R));
        for (int i = R - 1; i > 0; --i) {
            b = _mm_aesdec_si128(b, Row(keys, i));
        }
        Store(output, _mm_aesdeclast_si128(b, Row(keys, 0)));
    });
}

void CbcEncrypt(const RoundKeys& e, int rounds, std::uint8_t* cv, In x, Out y, std::uint32_t n) {
    WithRounds(rounds, [&](auto r) {
        constexpr int R = decltype(r)::value;
        const Schedule<R> s(e);
        __m128i c = Load(cv);
        if (n >= 16) {
            // The chain is serial, so only the rounds should stand on it: the next block's plain
            // text and first round key ride in the last round's key, and the cipher block that
            // the last round would have given is recovered beside the chain for the store.
            __m128i b = _mm_xor_si128(c, _mm_xor_si128(Load(x), s.k[0]));
            for (; n >= 32; n -= 16, x += 16, y += 16) {
                for (int i = 1; i < R; ++i) {
                    b = _mm_aesenc_si128(b, s.k[i]);
                }
                const __m128i next = _mm_xor_si128(Load(x + 16), s.k[0]);
                b = _mm_aesenclast_si128(b, _mm_xor_si128(next, s.k[R]));
                Store(y, _mm_xor_si128(b, next));
            }
            for (int i = 1; i < R; ++i) {
                b = _mm_aesenc_si128(b, s.k[i]);
            }
            c = _mm_aesenclast_si128(b, s.k[R]);
            Store(y, c);
            n -= 16;
            x += 16;
            y += 16;
        }
        if (n != 0) {
            c = s.Encrypt(c);
            XorTail(c, x, y, n);
        }
        Store(cv, c);
    });
}

void CbcDecrypt(const RoundKeys& e, const RoundKeys& d, int rounds, std::uint8_t* cv, In x, Out y,
                std::uint32_t n) {
    WithRounds(rounds, [&](auto r) {
        constexpr int R = decltype(r)::value;
        __m128i c = Load(cv);
        {
            const Schedule<R> s(d);
            for (; n >= 16 * kLanes; n -= 16 * kLanes, x += 16 * kLanes, y += 16 * kLanes) {
                __m128i in[kLanes], b[kLanes];
                for (int i = 0; i < kLanes; ++i) {
                    in[i] = b[i] = Load(x + 16 * i);
                }
                s.Decrypt(b);
                Store(y, _mm_xor_si128(b[0], c));
                for (int i = 1; i < kLanes; ++i) {
                    Store(y + 16 * i, _mm_xor_si128(b[i], in[i - 1]));
                }
                c = in[kLanes - 1];
            }
            for (; n >= 16; n -= 16, x += 16, y += 16) {
                const __m128i in = Load(x);
                Store(y, _mm_xor_si128(s.Decrypt(in), c));
                c = in;
            }
        }
        if (n != 0) {
            const Schedule<R> s(e);
            c = s.Encrypt(c);
            XorTail(c, x, y, n);
        }
        Store(cv, c);
    });
}

void CfbBlockEncrypt(const RoundKeys& e, int rounds, std::uint8_t* cv, In x, Out y,
                     std::uint32_t n) {
    WithRounds(rounds, [&](auto r) {
        const Schedule<decltype(r)::value> s(e);
        __m128i c = Load(cv);
        for (; n >= 16; n -= 16, x += 16, y += 16) {
            c = _mm_xor_si128(s.Encrypt(c), Load(x));
            Store(y, c);
        }
        if (n != 0) {
            c = s.Encrypt(c);
            XorTail(c, x, y, n);
        }
        Store(cv, c);
    });
}

void CfbBlockDecrypt(const RoundKeys& e, int rounds, std::uint8_t* cv, In x, Out y,
                     std::uint32_t n) {
    WithRounds(rounds, [&](auto r) {
        const Schedule<decltype(r)::value> s(e);
        __m128i c = Load(cv);
        // Every block's key stream comes from the cipher text before it, all known up front.
        for (; n >= 16 * kLanes; n -= 16 * kLanes, x += 16 * kLanes, y += 16 * kLanes) {
            __m128i in[kLanes], b[kLanes];
            b[0] = c;
            for (int i = 0; i < kLanes; ++i) {
                in[i] = Load(x + 16 * i);
                if (i + 1 < kLanes) {
                    b[i + 1] = in[i];
                }
            }
            s.Encrypt(b);
            for (int i = 0; i < kLanes; ++i) {
                Store(y + 16 * i, _mm_xor_si128(b[i], in[i]));
            }
            c = in[kLanes - 1];
        }
        for (; n >= 16; n -= 16, x += 16, y += 16) {
            const __m128i in = Load(x);
            Store(y, _mm_xor_si128(s.Encrypt(c), in));
            c = in;
        }
        if (n != 0) {
            c = s.Encrypt(c);
            XorTail(c, x, y, n);
        }
        Store(cv, c);
    });
}

void Ofb(const RoundKeys& e, int rounds, std::uint8_t* cv, In x, Out y, std::uint32_t n) {
    WithRounds(rounds, [&](auto r) {
        const Schedule<decltype(r)::value> s(e);
        __m128i c = Load(cv);
        for (; n >= 16; n -= 16, x += 16, y += 16) {
            c = s.Encrypt(c);
            Store(y, _mm_xor_si128(c, Load(x)));
        }
        if (n != 0) {
            c = s.Encrypt(c);
            XorTail(c, x, y, n);
        }
        Store(cv, c);
    });
}

void Ctr(const RoundKeys& e, int rounds, std::uint8_t* cv, In x, Out y, std::uint32_t n) {
    // The counter as a 128-bit big-endian number in two native halves.
    std::uint64_t hi, lo;
    std::memcpy(&hi, cv, 8);
    std::memcpy(&lo, cv + 8, 8);
    hi = __builtin_bswap64(hi);
    lo = __builtin_bswap64(lo);
    auto block = [&]() {
        return _mm_set_epi64x(static_cast<long long>(__builtin_bswap64(lo)),
                              static_cast<long long>(__builtin_bswap64(hi)));
    };
    auto increment = [&]() {
        if (++lo == 0) {
            ++hi;
        }
    };
    WithRounds(rounds, [&](auto r) {
        const Schedule<decltype(r)::value> s(e);
        for (; n >= 16 * kLanes; n -= 16 * kLanes, x += 16 * kLanes, y += 16 * kLanes) {
            __m128i b[kLanes];
            for (int i = 0; i < kLanes; ++i) {
                b[i] = block();
                increment();
            }
            s.Encrypt(b);
            for (int i = 0; i < kLanes; ++i) {
                Store(y + 16 * i, _mm_xor_si128(b[i], Load(x + 16 * i)));
            }
        }
        for (; n >= 16; n -= 16, x += 16, y += 16) {
            const __m128i k = s.Encrypt(block());
            increment();
            Store(y, _mm_xor_si128(k, Load(x)));
        }
        if (n != 0) {
            const __m128i k = s.Encrypt(block());
            increment();
            XorTail(k, x, y, n);
        }
    });
    Store(cv, block());
}

namespace {

// One byte of CFB 8-bit encryption with the chain c in a register. The plain byte (byte J of
// xs) is folded into the last round key, so the cipher byte leaves the last round directly and
// only a shift and an xor separate it from the next encryption.
template <int R, int J>
inline void Cfb8Step(const Schedule<R>& s, __m128i& c, __m128i xs) {
    const __m128i t =
        _mm_aesenclast_si128(s.Rounds(c), _mm_xor_si128(s.k[R], _mm_srli_si128(xs, J)));
    c = _mm_xor_si128(_mm_srli_si128(c, 1), _mm_slli_si128(t, 15));
}

template <int R, int... J>
inline void Cfb8Chunk(const Schedule<R>& s, __m128i& c, __m128i xs,
                      std::integer_sequence<int, J...>) {
    (Cfb8Step<R, J>(s, c, xs), ...);
}

// The chains of eight consecutive bytes, from the sixteen cipher bytes before them (prev) and
// the eight that follow (next).
template <int... J>
inline void Cfb8Chains(__m128i (&b)[sizeof...(J)], __m128i prev, __m128i next,
                       std::integer_sequence<int, J...>) {
    ((b[J] = _mm_alignr_epi8(next, prev, J)), ...);
}

// The first byte of each of eight blocks, in order, in the low eight bytes.
inline __m128i FirstBytes(const __m128i (&b)[8]) {
    const __m128i b01 = _mm_unpacklo_epi8(b[0], b[1]), b23 = _mm_unpacklo_epi8(b[2], b[3]);
    const __m128i b45 = _mm_unpacklo_epi8(b[4], b[5]), b67 = _mm_unpacklo_epi8(b[6], b[7]);
    return _mm_unpacklo_epi32(_mm_unpacklo_epi16(b01, b23), _mm_unpacklo_epi16(b45, b67));
}

}  // namespace

void Cfb8Encrypt(const RoundKeys& e, int rounds, std::uint8_t* cv, In x, Out y, std::uint32_t n) {
    WithRounds(rounds, [&](auto r) {
        constexpr int R = decltype(r)::value;
        const Schedule<R> s(e);
        __m128i c = Load(cv);
        std::uint32_t i = 0;
        for (; n - i >= 16; i += 16) {
            const __m128i xs = Load(x + i);
            Cfb8Chunk(s, c, xs, std::make_integer_sequence<int, 16>{});
            // Sixteen steps have shifted exactly these cipher bytes into the chain.
            Store(y + i, c);
        }
        for (; i < n; ++i) {
            const __m128i t =
                _mm_aesenclast_si128(s.Rounds(c), _mm_xor_si128(s.k[R], _mm_cvtsi32_si128(x[i])));
            y[i] = static_cast<std::uint8_t>(_mm_cvtsi128_si32(t));
            c = _mm_xor_si128(_mm_srli_si128(c, 1), _mm_slli_si128(t, 15));
        }
        Store(cv, c);
    });
}

void Cfb8Decrypt(const RoundKeys& e, int rounds, std::uint8_t* cv, In x, Out y, std::uint32_t n) {
    WithRounds(rounds, [&](auto r) {
        const Schedule<decltype(r)::value> s(e);
        __m128i c = Load(cv);
        std::uint32_t i = 0;
        // Decryption feeds back the cipher text, which is all known: eight bytes at a time, each
        // from its own chain. next is read before the plain text is written, so x may be y.
        for (; n - i >= kLanes; i += kLanes) {
            const __m128i next = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + i));
            __m128i b[kLanes];
            Cfb8Chains(b, c, next, std::make_integer_sequence<int, kLanes>{});
            s.Encrypt(b);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(y + i), _mm_xor_si128(FirstBytes(b), next));
            c = _mm_alignr_epi8(next, c, kLanes);
        }
        for (; i < n; ++i) {
            const std::uint8_t in = x[i];
            y[i] = static_cast<std::uint8_t>(in ^ _mm_cvtsi128_si32(s.Encrypt(c)));
            c = _mm_xor_si128(_mm_srli_si128(c, 1), _mm_slli_si128(_mm_cvtsi32_si128(in), 15));
        }
        Store(cv, c);
    });
}

}  // namespace lucen::cipher::aesni
