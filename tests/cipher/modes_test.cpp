// One contract, run over both block ciphers: keying, the key-size rules, the chaining modes
// against OpenSSL, the tail and counter rules, the text operations and pass-phrase keying.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <type_traits>

#include <lucen/cipher/base64.h>
#include <lucen/cipher/des.h>
#include <lucen/cipher/rijndael.h>
#include <lucen/cipher/sha512.h>

#include "oracle.h"
#include "vectors.h"

namespace lucen::cipher {
namespace {

using test::Mode;
using test::RandomBytes;
using test::ToHex;

// The build fails if one of these classes becomes copyable. A copied cipher would carry key and
// chain state that Wipe on the first object does not reach.
static_assert(!std::is_copy_constructible_v<Des> && !std::is_copy_assignable_v<Des>);
static_assert(!std::is_copy_constructible_v<Rijndael> && !std::is_copy_assignable_v<Rijndael>);
static_assert(!std::is_copy_constructible_v<Sha512>);

// Gives the shared tests what differs between ciphers: block size, key lengths and oracle. The
// general form has no body, so adding a cipher to the list without its own specialisation does not
// compile.
template <class C>
struct Traits;

template <>
struct Traits<Des> {
    static constexpr std::size_t kBlock = 8;
    static std::vector<std::size_t> KeyBytes() { return {8}; }
    static std::string Oracle(Mode m, std::string_view k, std::string_view iv, std::string_view d,
                              bool enc) {
        return test::OracleDes(m, k, iv, d, enc);
    }
};

template <>
struct Traits<Rijndael> {
    static constexpr std::size_t kBlock = 16;
    // These are the three AES key lengths, for which OpenSSL can give an answer. The class itself
    // accepts more sizes, which the key-size test covers.
    static std::vector<std::size_t> KeyBytes() { return {16, 24, 32}; }
    static std::string Oracle(Mode m, std::string_view k, std::string_view iv, std::string_view d,
                              bool enc) {
        return test::OracleAes(m, k, iv, d, enc);
    }
};

// Rijndael once more on its lookup tables, where the processor would otherwise use the AES
// instructions.
class TableRijndael : public Rijndael {};

// A different kernel must not change any result, so sizes and oracle are inherited as they are.
template <>
struct Traits<TableRijndael> : Traits<Rijndael> {};

template <class C>
class BlockCipherContract : public ::testing::Test {
protected:
    // The kernel is chosen by a free function and not per object, so the choice outlives a test.
    // It is saved before anything can fail, because TearDown runs even when the assertion here
    // stops the test, and it then restores the saved kernel for the tests that follow.
    void SetUp() override {
        saved_ = detail::RijndaelActiveKernel();
        if (std::is_same_v<C, TableRijndael>) {
            ASSERT_TRUE(detail::RijndaelUseKernel(detail::RijndaelKernel::Table));
        }
    }
    void TearDown() override { ASSERT_TRUE(detail::RijndaelUseKernel(saved_)); }
    detail::RijndaelKernel saved_ = detail::RijndaelKernel::Table;

    using T = Traits<C>;
    static constexpr std::size_t B = T::kBlock;

    // Reads the chain through the public call, which throws on an object without a key.
    static std::string Chain(const C& c) {
        std::string cv(B, '\0');
        c.GetChainVector(cv.data());
        return cv;
    }
    // Encrypts one block with the oracle and not with the class under test, so expected chains and
    // key streams are worked out independently.
    static std::string E(std::string_view key, std::string_view block) {
        return T::Oracle(Mode::ECB, key, {}, block, true);
    }
    // An empty iv is passed on as a null pointer, which makes the chain start at the encrypted
    // zero block. The size is given in bits, so 8 bytes become 64.
    static void Key(C& c, const std::string& key, const std::string& iv) {
        c.SetKey(key.data(), static_cast<std::uint32_t>(8 * key.size()),
                 iv.empty() ? nullptr : iv.data());
    }
};

using Ciphers = ::testing::Types<Des, Rijndael, TableRijndael>;
class CipherNames {
public:
    template <class C>
    static std::string GetName(int) {
        // Without these names the typed tests would be listed by index only, and the two Rijndael
        // runs would be hard to tell apart.
        return std::is_same_v<C, Des>        ? "Des"
               : std::is_same_v<C, Rijndael> ? "Rijndael"
                                             : "RijndaelOnTables";
    }
};
TYPED_TEST_SUITE(BlockCipherContract, Ciphers, CipherNames);

TYPED_TEST(BlockCipherContract, StartsUnkeyedInCbcWithVectorsAllFF) {
    TypeParam c;
    EXPECT_FALSE(c.Keyed());
    EXPECT_EQ(c.CipherMode(), CipherMode::CBC);
    EXPECT_EQ(ToHex(std::string(c.InitVector().begin(), c.InitVector().end())),
              std::string(2 * this->B, 'f'));
    EXPECT_EQ(ToHex(std::string(c.ChainVector().begin(), c.ChainVector().end())),
              std::string(2 * this->B, 'f'));
}

TYPED_TEST(BlockCipherContract, EveryKeyedOperationRefusesWithoutKey) {
    TypeParam c;
    std::uint8_t buf[32] = {};
    // The lambdas hold c by reference, so the same list serves both states of the object. Many
    // calls pass length 0 or an empty text: the key check has to come before any shortcut for
    // empty input.
    const std::vector<std::pair<const char*, std::function<void()>>> ops = {
        {"ResetChain", [&] { c.ResetChain(); }},
        {"SetInitVector", [&] { c.SetInitVector(buf); }},
        {"GetChainVector", [&] { c.GetChainVector(buf); }},
        {"EncryptBlock", [&] { c.EncryptBlock(buf, buf); }},
        {"DecryptBlock", [&] { c.DecryptBlock(buf, buf); }},
        {"CbcEncrypt", [&] { c.CbcEncrypt(buf, buf, 0); }},
        {"CbcDecrypt", [&] { c.CbcDecrypt(buf, buf, 0); }},
        {"Cfb8Encrypt", [&] { c.Cfb8Encrypt(buf, buf, 0); }},
        {"Cfb8Decrypt", [&] { c.Cfb8Decrypt(buf, buf, 0); }},
        {"CfbBlockEncrypt", [&] { c.CfbBlockEncrypt(buf, buf, 0); }},
        {"CfbBlockDecrypt", [&] { c.CfbBlockDecrypt(buf, buf, 0); }},
        {"OfbEncrypt", [&] { c.OfbEncrypt(buf, buf, 0); }},
        {"OfbDecrypt", [&] { c.OfbDecrypt(buf, buf, 0); }},
        {"CtrEncrypt", [&] { c.CtrEncrypt(buf, buf, 0); }},
        {"CtrDecrypt", [&] { c.CtrDecrypt(buf, buf, 0); }},
        {"EncryptBuffer", [&] { c.EncryptBuffer(buf, buf, 8); }},
        {"DecryptBuffer", [&] { c.DecryptBuffer(buf, buf, 8); }},
        {"EncryptText", [&] { c.EncryptText(""); }},
        {"DecryptText", [&] { c.DecryptText(""); }},
        {"DecryptText of a real text", [&] { c.DecryptText("QUJD"); }},
    };
    // Never keyed, then keyed and wiped.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [name, op] : ops) {
            try {
                op();
                ADD_FAILURE() << name << " ran without a key";
            } catch (const BlockCipherError& e) {
                EXPECT_STREQ(e.what(), "Cipher not initialized") << name;
            }
        }
        // Prepares the second pass, in which a wiped object must refuse just as one that never had
        // a key.
        c.SetKeyFromPassphrase("k", Sha512::Class());
        c.Wipe();
    }
}

TYPED_TEST(BlockCipherContract, KeySizesGoInStepsOfFourBitsUpToTheMaximum) {
    const std::uint32_t max = static_cast<std::uint32_t>(TypeParam::MaxKeyBits());
    const std::string key(32, '\x5a');
    struct Case {
        std::uint32_t bits;
        bool accepted;
    };
    // For Des the maximum is 64, so 60 and 64 pass while 62, 65 and 68 fail. 0xFFFFFFFC is a
    // multiple of four and would be -4 as a signed number, so a signed comparison with the maximum
    // would let it through; 0x80000000 is negative in the same way.
    const Case cases[] = {
        {4, true},
        {8, true},
        {max - 4, true},
        {max, true},
        {0, false},
        {2, false},
        {max - 2, false},
        {max + 4, false},
        {max + 1, false},
        {0xFFFFFFFCu, false},
        {0x80000000u, false},
    };
    for (const Case& k : cases) {
        TypeParam c;
        // The object starts out keyed, so the check after a refusal shows that the earlier key is
        // gone and not merely that none was set.
        c.SetKeyFromPassphrase("already keyed", Sha512::Class());
        if (k.accepted) {
            EXPECT_NO_THROW(c.SetKey(key.data(), k.bits, nullptr)) << k.bits;
            EXPECT_TRUE(c.Keyed()) << k.bits;
        } else {
            // A bad size must raise a CipherError that is not a BlockCipherError. The narrower
            // handler stands first so that the wrong class is reported instead of being taken for
            // the right one.
            try {
                c.SetKey(key.data(), k.bits, nullptr);
                ADD_FAILURE() << k.bits << " bits accepted";
            } catch (const BlockCipherError&) {
                ADD_FAILURE() << "wrong error class for " << k.bits;
            } catch (const CipherError& e) {
                EXPECT_STREQ(e.what(), "Invalid key size") << k.bits;
            }
            EXPECT_FALSE(c.Keyed()) << k.bits;
        }
    }
}

TYPED_TEST(BlockCipherContract, ChainStartsAtTheVectorOrTheEncryptedZeroBlock) {
    const std::string key = RandomBytes(TypeParam::MaxKeyBits() / 8);
    const std::string zero(this->B, '\0');
    TypeParam c;
    this->Key(c, key, "");
    // No vector was given, so the chain starts at E(zero block) under the new key.
    EXPECT_EQ(ToHex(this->Chain(c)), ToHex(this->E(key, zero)));

    const std::string iv = RandomBytes(this->B), block = RandomBytes(this->B);
    this->Key(c, key, iv);
    EXPECT_EQ(this->Chain(c), iv);
    std::string y(this->B, '\0');
    c.CbcEncrypt(block.data(), y.data(), static_cast<std::uint32_t>(this->B));
    // After a CBC block the chain is the ciphertext just produced, while the initial vector stays
    // as it was. ResetChain depends on that to return to the start.
    EXPECT_EQ(this->Chain(c), y);
    EXPECT_EQ(std::string(c.InitVector().begin(), c.InitVector().end()), iv);

    c.ResetChain();
    EXPECT_EQ(this->Chain(c), iv);
    const std::string other = RandomBytes(this->B);
    // Setting a vector moves the chain at once; no ResetChain is needed after it.
    c.SetInitVector(other.data());
    EXPECT_EQ(this->Chain(c), other);
}

TYPED_TEST(BlockCipherContract, WholeBlocksMatchOpenSslInEveryMode) {
    auto& rng = test::Rng();
    for (Mode mode : {Mode::ECB, Mode::CBC, Mode::CFB8, Mode::CFBblock, Mode::OFB, Mode::CTR}) {
        for (std::size_t keyBytes : Traits<TypeParam>::KeyBytes()) {
            for (int round = 0; round < 20; ++round) {
                const std::string key = RandomBytes(keyBytes), iv = RandomBytes(this->B);
                // Between 0 and 11 whole blocks, so empty input is included. Partial blocks are
                // left out because they follow rules of their own, tested further down.
                const std::string plain = RandomBytes(this->B * (rng() % 12));
                const std::string cipher = Traits<TypeParam>::Oracle(mode, key, iv, plain, true);
                TypeParam c;
                this->Key(c, key, iv);
                ASSERT_EQ(ToHex(test::RunOurs(c, mode, plain, true)), ToHex(cipher))
                    << test::ModeName(mode) << " key " << keyBytes << " length " << plain.size();
                // Setting the key again puts the chain back to iv. Otherwise decryption would
                // start from where encryption left off.
                this->Key(c, key, iv);
                ASSERT_EQ(test::RunOurs(c, mode, cipher, false), plain)
                    << test::ModeName(mode) << " decrypt";
            }
        }
    }
}

// Feeding whole blocks (any byte count for CFB 8-bit) in several calls continues one chain.
TYPED_TEST(BlockCipherContract, PiecesContinueTheChain) {
    auto& rng = test::Rng();
    // ECB is absent because it has no chain to continue.
    for (Mode mode : {Mode::CBC, Mode::CFB8, Mode::CFBblock, Mode::OFB, Mode::CTR}) {
        for (bool encrypt : {true, false}) {
            const std::string key = RandomBytes(TypeParam::MaxKeyBits() / 8);
            const std::string iv = RandomBytes(this->B), data = RandomBytes(this->B * 9);
            TypeParam whole, pieces;
            this->Key(whole, key, iv);
            this->Key(pieces, key, iv);
            const std::string expected = test::RunOurs(whole, mode, data, encrypt);
            std::string got;
            std::size_t done = 0;
            while (done < data.size()) {
                // Draws 0 to 3 * B - 1 bytes and, except for CFB 8-bit, rounds down to whole
                // blocks: for Des 23 becomes 16 and 5 becomes 0. A piece of length 0 is a valid
                // call that must leave the chain alone; the loop then simply draws again.
                std::size_t n = rng() % (3 * this->B);
                if (mode != Mode::CFB8) {
                    n -= n % this->B;
                }
                // The data is nine whole blocks long, so cutting the last piece to what remains
                // still leaves whole blocks.
                n = std::min(n, data.size() - done);
                got += test::RunOurs(pieces, mode, std::string_view(data).substr(done, n), encrypt);
                done += n;
            }
            EXPECT_EQ(ToHex(got), ToHex(expected)) << test::ModeName(mode) << " " << encrypt;
        }
    }
}

TYPED_TEST(BlockCipherContract, Cfb8OneThenTwoBytesEqualsThreeAtOnce) {
    TypeParam a, b;
    a.SetKeyFromPassphrase("cfb8", Sha512::Class());
    b.SetKeyFromPassphrase("cfb8", Sha512::Class());
    const std::uint8_t in[3] = {1, 2, 3};
    std::uint8_t once[3], split[3];
    a.Cfb8Encrypt(in, once, 3);
    b.Cfb8Encrypt(in, split, 1);
    b.Cfb8Encrypt(in + 1, split + 1, 2);
    // CFB 8-bit moves its chain on by one ciphertext byte at a time, so it has no block boundary
    // at which a split could matter. Both the output and the chain have to agree.
    EXPECT_EQ(std::memcmp(once, split, 3), 0);
    EXPECT_EQ(this->Chain(a), this->Chain(b));
}

// The partial last block: xor with the first r bytes of E(CV), CV := E(CV), never fed back.
TYPED_TEST(BlockCipherContract, TailIsXoredWithTheEncryptedChainAndNotFedBack) {
    using Op = void (TypeParam::*)(const void*, void*, std::uint32_t);
    // CTR is absent because its tail uses the counter and has its own test; CFB 8-bit is absent
    // because it has no partial block.
    const std::pair<const char*, Op> ops[] = {
        {"CbcEncrypt", &TypeParam::CbcEncrypt},
        {"CbcDecrypt", &TypeParam::CbcDecrypt},
        {"CfbBlockEncrypt", &TypeParam::CfbBlockEncrypt},
        {"CfbBlockDecrypt", &TypeParam::CfbBlockDecrypt},
        {"OfbEncrypt", &TypeParam::OfbEncrypt},
        {"OfbDecrypt", &TypeParam::OfbDecrypt},
    };
    const std::string key = RandomBytes(TypeParam::MaxKeyBits() / 8);
    for (const auto& [name, op] : ops) {
        // Tail lengths are 1, 5 and 7 for Des and 1, 9 and 15 for Rijndael: both ends of the range
        // and one just past the middle.
        for (std::size_t r : {std::size_t{1}, this->B / 2 + 1, this->B - 1}) {
            const std::string iv = RandomBytes(this->B);
            const std::string data = RandomBytes(2 * this->B + r);
            TypeParam c;
            this->Key(c, key, iv);
            std::string out(data.size(), '\0');
            (c.*op)(data.data(), out.data(), 2 * this->B);
            // Two whole blocks have been processed, so this is a chain in mid-stream and not the
            // initial vector. The tail's key stream is derived from it.
            const std::string before = this->Chain(c);
            (c.*op)(data.data() + 2 * this->B, out.data() + 2 * this->B,
                    static_cast<std::uint32_t>(r));
            // The tail uses the encrypting direction even in the decrypt operations. Both sides
            // thus xor with the same bytes, and the second xor undoes the first.
            const std::string stream = this->E(key, before);
            std::string expectedTail = data.substr(2 * this->B);
            for (std::size_t i = 0; i < r; ++i) {
                expectedTail[i] = static_cast<char>(expectedTail[i] ^ stream[i]);
            }
            EXPECT_EQ(ToHex(out.substr(2 * this->B)), ToHex(expectedTail)) << name << " r=" << r;
            // The chain becomes the full encrypted block, although only r bytes of it were used
            // and none of the tail's output enters it.
            EXPECT_EQ(ToHex(this->Chain(c)), ToHex(stream)) << name << " chain after r=" << r;
        }
    }
}

TYPED_TEST(BlockCipherContract, SplitAtANonBlockBoundaryDiffersFromOneCall) {
    using Op = void (TypeParam::*)(const void*, void*, std::uint32_t);
    const Op ops[] = {&TypeParam::CbcEncrypt, &TypeParam::CfbBlockEncrypt, &TypeParam::OfbEncrypt,
                      &TypeParam::CtrEncrypt};
    const std::string data = RandomBytes(this->B);
    // Five bytes for Des and ten for Rijndael. The first call treats them as a tail and moves the
    // chain on, so the second call begins at byte 0 of a new key stream block. One call would have
    // used bytes 5 to 7 of the first block for the last three Des bytes.
    const std::uint32_t first = static_cast<std::uint32_t>(this->B * 5 / 8);
    for (Op op : ops) {
        TypeParam a, b;
        a.SetKeyFromPassphrase("split", Sha512::Class());
        b.SetKeyFromPassphrase("split", Sha512::Class());
        std::string once(this->B, '\0'), split(this->B, '\0');
        (a.*op)(data.data(), once.data(), static_cast<std::uint32_t>(this->B));
        (b.*op)(data.data(), split.data(), first);
        (b.*op)(data.data() + first, split.data() + first,
                static_cast<std::uint32_t>(this->B) - first);
        EXPECT_NE(once, split);
    }
}

TYPED_TEST(BlockCipherContract, CounterTailUsesTheCounterAndIncrementsIt) {
    const std::string key = RandomBytes(TypeParam::MaxKeyBits() / 8);
    std::string iv(this->B, '\x11');
    // The last byte is 0xFF so that the increment has to carry: ...11 ff becomes ...12 00.
    iv[this->B - 1] = '\xff';
    TypeParam c;
    this->Key(c, key, iv);
    const std::string data = RandomBytes(3);
    std::string out(3, '\0');
    c.CtrEncrypt(data.data(), out.data(), 3);
    const std::string stream = this->E(key, iv);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i], static_cast<char>(data[i] ^ stream[i]));
    }
    std::string next = iv;
    next[this->B - 2] = '\x12';
    next[this->B - 1] = '\0';
    // Three bytes use up a whole counter value. The chain holds the next counter itself, not its
    // encryption as after a tail in the other block modes.
    EXPECT_EQ(ToHex(this->Chain(c)), ToHex(next));
}

TYPED_TEST(BlockCipherContract, IncrementCounterCarries) {
    struct Case {
        std::string from, to;
    };
    // Fills the front of the block with 0x42, so a carry that runs too far shows up in the
    // comparison.
    auto withEnd = [&](std::string end) { return std::string(this->B - end.size(), '\x42') + end; };
    // The counter is big-endian over the whole block: 07 ff ff ff becomes 08 00 00 00, and a block
    // of all 0xFF wraps to zero without an error. The explicit lengths keep the zero bytes in the
    // literals.
    const Case cases[] = {
        {std::string(this->B, '\xff'), std::string(this->B, '\0')},
        {withEnd(std::string("\x00\xff", 2)), withEnd(std::string("\x01\x00", 2))},
        {withEnd(std::string("\x07\xff\xff\xff", 4)), withEnd(std::string("\x08\x00\x00\x00", 4))},
        {withEnd("\x10"), withEnd("\x11")},
    };
    TypeParam c;
    c.SetKeyFromPassphrase("ctr", Sha512::Class());
    for (const Case& k : cases) {
        // The vector also becomes the chain, and it is the chain that IncrementCounter changes.
        c.SetInitVector(k.from.data());
        c.IncrementCounter();
        EXPECT_EQ(ToHex(this->Chain(c)), ToHex(k.to)) << ToHex(k.from);
    }
}

TYPED_TEST(BlockCipherContract, TextOperationsContinueOneChain) {
    TypeParam c;
    c.SetKeyFromPassphrase("text", Sha512::Class());
    // The length is given because the text contains a zero byte, and the last two bytes are
    // outside ASCII. Text is treated as plain bytes.
    const std::string plain("some \0 text \xb2\xe2", 14);
    const std::string first = c.EncryptText(plain);
    // CFB 8-bit gives one byte out for each byte in, so only Base64 adds length: 14 bytes become
    // (14 + 2) / 3 * 4 = 20 characters.
    EXPECT_EQ(first.size(), (plain.size() + 2) / 3 * 4);
    // Without a reset the decryption goes on along the chain.
    EXPECT_NE(c.DecryptText(first), plain);
    c.ResetChain();
    EXPECT_EQ(c.DecryptText(first), plain);
    // Keying again with the same phrase also takes the chain back to its start, just as ResetChain
    // does.
    c.SetKeyFromPassphrase("text", Sha512::Class());
    EXPECT_EQ(c.DecryptText(first), plain);

    // Two texts in a row equal CFB 8-bit of their concatenation.
    c.ResetChain();
    const std::string a = c.EncryptText("abcd"), b = c.EncryptText("efg");
    c.ResetChain();
    std::string joined = "abcdefg";
    c.Cfb8Encrypt(joined.data(), joined.data(), 7);
    // Each text is padded as Base64 on its own, so the two are decoded separately before being
    // joined; only the cipher bytes form one stream.
    EXPECT_EQ(DecodeBase64Text(a) + DecodeBase64Text(b), joined);
}

TYPED_TEST(BlockCipherContract, EmptyTextLeavesTheChainWhereItWas) {
    TypeParam c;
    c.SetKeyFromPassphrase("empty", Sha512::Class());
    // Moves the chain away from its start first. Otherwise an empty text that wrongly reset the
    // chain would go unnoticed.
    c.EncryptText("advance");
    const std::string before = this->Chain(c);
    EXPECT_EQ(c.DecryptText(""), "");
    EXPECT_EQ(c.EncryptText(""), "");
    EXPECT_EQ(this->Chain(c), before);
}

TYPED_TEST(BlockCipherContract, TextOperationsIgnoreCipherMode) {
    std::string reference;
    for (CipherMode mode : {CipherMode::CBC, CipherMode::CFB8bit, CipherMode::CFBblock,
                            CipherMode::OFB, CipherMode::CTR}) {
        TypeParam c;
        c.SetCipherMode(mode);
        c.SetKeyFromPassphrase("mode", Sha512::Class());
        const std::string t = c.EncryptText(std::string(500, 'm'));
        // Only the first mode finds the reference empty and fills it; the later modes are compared
        // with that text.
        if (reference.empty()) {
            reference = t;
        }
        EXPECT_EQ(t, reference) << static_cast<int>(mode);
        // Neither keying nor the text operation may change the mode that was set before them.
        EXPECT_EQ(c.CipherMode(), mode);
    }
}

// One stored layer: digest of the pass phrase's bytes, its first k/8 bytes as key, chain at
// E(zero block), CFB 8-bit over the Base64-decoded text.
TYPED_TEST(BlockCipherContract, PassphraseKeyingMatchesTheLayerRecipe) {
    // The phrases cover the empty string, plain text, bytes with a zero and line ends that must
    // not be cut or converted, and 300 bytes, which is more than one 128-byte SHA-512 block.
    for (const std::string& phrase : {std::string(), std::string("content key"),
                                      std::string("\0\xff\r\n", 4), std::string(300, 'p')}) {
        const std::string digest = test::OracleSha512(phrase);
        // The key is a prefix of the 64-byte digest; Des uses its first 8 bytes and ignores the
        // others.
        const std::string key = digest.substr(0, TypeParam::MaxKeyBits() / 8);
        const std::string iv = this->E(key, std::string(this->B, '\0'));
        const std::string plain = RandomBytes(77);
        // The stored text is built with the oracle's cipher, so a mistake shared by our two
        // directions cannot cancel out.
        const std::string stored =
            EncodeBase64Text(Traits<TypeParam>::Oracle(Mode::CFB8, key, iv, plain, true));
        TypeParam c;
        c.SetKeyFromPassphrase(phrase, Sha512::Class());
        EXPECT_EQ(ToHex(c.DecryptText(stored)), ToHex(plain)) << "phrase length " << phrase.size();
        c.ResetChain();
        EXPECT_EQ(c.EncryptText(plain), stored);
    }
}

TYPED_TEST(BlockCipherContract, PassphraseKeyingFailuresShareOneMessage) {
    struct Failing : Hash {
        static std::unique_ptr<Hash> Make() { throw std::bad_alloc(); }
    };
    // Three ways to get no hash object: a factory that throws, a null factory and a default-made
    // class. The std::bad_alloc from the first must reach the caller as a CipherError.
    const HashClass broken[] = {
        HashClass{512, &Failing::Make},
        HashClass{512, nullptr},
        HashClass{},
    };
    for (const HashClass& h : broken) {
        TypeParam c;
        c.SetKeyFromPassphrase("before", Sha512::Class());
        try {
            c.SetKeyFromPassphrase("x", h);
            ADD_FAILURE() << "keyed from a broken hash class";
        } catch (const CipherError& e) {
            EXPECT_STREQ(e.what(), "Unable to allocate sufficient memory for hash digest");
        }
        // The key set from "before" must not survive the failed call, or data could go on being
        // processed under the old key.
        EXPECT_FALSE(c.Keyed());
    }
}

TYPED_TEST(BlockCipherContract, InPlaceEqualsSeparateBuffers) {
    using Op = void (TypeParam::*)(const void*, void*, std::uint32_t);
    // Decrypting CBC or CFB in place needs care: each ciphertext block is the next chain value,
    // yet the output overwrites it, so it has to be kept before writing.
    const Op ops[] = {&TypeParam::CbcEncrypt,      &TypeParam::CbcDecrypt,
                      &TypeParam::Cfb8Encrypt,     &TypeParam::Cfb8Decrypt,
                      &TypeParam::CfbBlockEncrypt, &TypeParam::CfbBlockDecrypt,
                      &TypeParam::OfbEncrypt,      &TypeParam::CtrEncrypt};
    // The three extra bytes make the partial last block run in place as well; for Des the data is
    // 43 bytes long.
    const std::string data = RandomBytes(5 * this->B + 3);
    for (Op op : ops) {
        TypeParam a, b;
        a.SetKeyFromPassphrase("in place", Sha512::Class());
        b.SetKeyFromPassphrase("in place", Sha512::Class());
        std::string separate(data.size(), '\0'), inPlace = data;
        (a.*op)(data.data(), separate.data(), static_cast<std::uint32_t>(data.size()));
        (b.*op)(inPlace.data(), inPlace.data(), static_cast<std::uint32_t>(data.size()));
        EXPECT_EQ(separate, inPlace);
    }
}

TEST(CipherBase, ClassQueriesOfTheBaseClasses) {
    EXPECT_EQ(Cipher::AlgorithmId(), -1);
    EXPECT_EQ(Cipher::AlgorithmName(), "");
    EXPECT_EQ(Cipher::MaxKeyBits(), -1);
    EXPECT_FALSE(Cipher::RunSelfTest());
    // A block cipher in general has no block size and answers -1. The 64-bit and 128-bit bases fix
    // it for the classes derived from them.
    EXPECT_EQ(BlockCipher::BlockBits(), -1);
    EXPECT_EQ(BlockCipher64::BlockBits(), 64);
    EXPECT_EQ(BlockCipher128::BlockBits(), 128);
}

TEST(CipherBase, CustomDesCannotBeKeyedFromAPassphrase) {
    // Its largest key is -1 bits, which no key size passes.
    CustomDes c;
    EXPECT_EQ(c.MaxKeySize(), -1);
    try {
        c.SetKeyFromPassphrase("p", Sha512::Class());
        ADD_FAILURE() << "keyed";
    } catch (const CipherError& e) {
        // The refused key size surfaces under the message that all failures of pass-phrase keying
        // share.
        EXPECT_STREQ(e.what(), "Unable to allocate sufficient memory for hash digest");
    }
    EXPECT_FALSE(c.Keyed());
}

TEST(CipherBase, WipeBytesOverwrites) {
    std::uint8_t buf[5] = {1, 2, 3, 4, 5};
    // Only four of the five bytes are wiped, so the 05 that stays shows that the length is
    // respected. Without a third argument the filling is zero.
    WipeBytes(buf, 4, 0xFF);
    EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(buf), 5)), "ffffffff05");
    WipeBytes(buf, 5);
    EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(buf), 5)), "0000000000");
}

}  // namespace
}  // namespace lucen::cipher
