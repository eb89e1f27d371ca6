/*
 * Checks single DES against response files, OpenSSL and fixed key and block pairs, then the parts
 * that belong to this class: the key schedule, short keys, wiping and the class queries. Most
 * tests set a key, run one block and compare the output with the oracle's or with that of a second
 * object. The schedule is also read directly, to show that parity bits leave it unchanged and that
 * a wipe clears it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <lucen/cipher/des.h>
#include <lucen/cipher/sha512.h>

#include "oracle.h"
#include "vectors.h"

namespace lucen::cipher {
namespace {

using test::FromHex;
using test::Mode;
using test::ToHex;

TEST(Des, KnownAnswerFiles) {
    LUCEN_REQUIRE_VECTORS(dir);
    // Single DES through the TDES files whose three keys are equal.
    const std::pair<const char*, int> files[] = {
        {"TECBvartext.rsp", 128}, {"TECBinvperm.rsp", 128}, {"TECBvarkey.rsp", 112},
        {"TECBpermop.rsp", 64},   {"TECBsubtab.rsp", 38},
    };
    // One object serves all the files, so a key left from an earlier file must not affect a later
    // one.
    Des des;
    for (const auto& [name, cases] : files) {
        // The result is compared with the number of cases listed for the file, so a file that is
        // read only in part fails as well.
        EXPECT_EQ(test::CheckModeFile(des, Mode::ECB, dir / "des" / name, "KEYs"), cases) << name;
    }
}

TEST(Des, MultiBlockFilesInEveryMode) {
    LUCEN_REQUIRE_VECTORS(dir);
    const std::pair<const char*, Mode> files[] = {
        {"TECBMMT1.rsp", Mode::ECB},   {"TCBCMMT1.rsp", Mode::CBC},
        {"TCFB8MMT1.rsp", Mode::CFB8}, {"TCFB64MMT1.rsp", Mode::CFBblock},
        {"TOFBMMT1.rsp", Mode::OFB},
    };
    Des des;
    for (const auto& [name, mode] : files) {
        for (const auto& r : test::ReadRsp(dir / "des" / name)) {
            // Triple DES encrypts, decrypts and encrypts again. Only with three equal keys do the
            // first two steps cancel out and leave single DES, which is what makes these files
            // usable here.
            ASSERT_EQ(r.at("KEY1"), r.at("KEY2")) << name;
            ASSERT_EQ(r.at("KEY1"), r.at("KEY3")) << name;
        }
        EXPECT_EQ(test::CheckModeFile(des, mode, dir / "des" / name, "KEY1"), 20) << name;
    }
}

TEST(Des, RandomBlocksMatchOpenSsl) {
    Des des;
    for (int i = 0; i < 500; ++i) {
        const std::string key = test::RandomBytes(8), block = test::RandomBytes(8);
        des.SetKey(key.data(), 64, nullptr);
        std::string out(8, '\0');
        des.EncryptBlock(block.data(), out.data());
        ASSERT_EQ(ToHex(out), ToHex(test::OracleDes(Mode::ECB, key, {}, block, true)));
        // Input and output are the same buffer, so this also checks decryption in place.
        des.DecryptBlock(out.data(), out.data());
        ASSERT_EQ(out, block);
    }
}

TEST(Des, ParityBitsTakeNoPart) {
    auto& rng = test::Rng();
    for (int i = 0; i < 100; ++i) {
        std::string key = test::RandomBytes(8);
        const std::string block = test::RandomBytes(8);
        Des a, b;
        a.SetKey(key.data(), 64, nullptr);
        // Bit j of the mask selects key byte j, whose lowest bit, the parity bit, is then flipped.
        // A mask of 0x05 changes bytes 0 and 2. The "| 1" makes sure at least byte 0 changes, so
        // the two keys always differ.
        const auto mask = static_cast<std::uint8_t>(rng() | 1);
        for (int j = 0; j < 8; ++j) {
            if ((mask >> j) & 1) {
                key[j] = static_cast<char>(key[j] ^ 1);
            }
        }
        b.SetKey(key.data(), 64, nullptr);
        std::string ya(8, '\0'), yb(8, '\0');
        a.EncryptBlock(block.data(), ya.data());
        b.EncryptBlock(block.data(), yb.data());
        EXPECT_EQ(ya, yb);
        // Equal schedules extend the result from this one block to every block.
        EXPECT_TRUE(
            std::equal(a.KeySchedule().begin(), a.KeySchedule().end(), b.KeySchedule().begin()));
    }
}

TEST(Des, ShorterKeysLeaveTheRemainingBytesZero) {
    const std::string key = FromHex("133457799bbcdff1");
    const std::string block = FromHex("0123456789abcdef");
    struct Case {
        std::uint32_t bits;
        std::string asFullKey;
    };
    // Only whole bytes of the key count: 60 bits give 60 / 8 = 7 bytes and the odd half byte is
    // dropped, so 60 and 56 bits act as the same key. 12 bits leave one byte, and 4 bits leave
    // none, which is the all-zero key.
    const Case cases[] = {
        {60, FromHex("133457799bbcdf00")},
        {56, FromHex("133457799bbcdf00")},
        {12, FromHex("1300000000000000")},
        {4, FromHex("0000000000000000")},
    };
    for (const Case& c : cases) {
        Des des;
        des.SetKey(key.data(), c.bits, nullptr);
        std::string y(8, '\0');
        des.EncryptBlock(block.data(), y.data());
        EXPECT_EQ(ToHex(y), ToHex(test::OracleDes(Mode::ECB, c.asFullKey, {}, block, true)))
            << c.bits << " bits";
    }
}

TEST(Des, PrimitivesWorkOnACallerSchedule) {
    const std::string key = FromHex("0e329232ea6d0d73"), block = FromHex("8787878787878787");
    CustomDes::KeyScheduleWords ks{};
    CustomDes::BuildKeySchedule(reinterpret_cast<const std::uint8_t*>(key.data()), ks);
    std::string y(8, '\0');
    CustomDes::EncryptWithSchedule(ks, block.data(), y.data());
    // This key takes the block to eight zero bytes. Decrypting them with the same schedule, in
    // place, must bring the block back.
    EXPECT_EQ(ToHex(y), "0000000000000000");
    CustomDes::DecryptWithSchedule(ks, y.data(), y.data());
    EXPECT_EQ(y, block);
}

TEST(Des, WipeClearsTheScheduleAndTheVectors) {
    Des des;
    des.SetKeyFromPassphrase("des", Sha512::Class());
    // A schedule that was zero from the start would make the check after the wipe meaningless.
    ASSERT_TRUE(std::any_of(des.KeySchedule().begin(), des.KeySchedule().end(),
                            [](std::uint32_t w) { return w != 0; }));
    des.Wipe();
    EXPECT_FALSE(des.Keyed());
    EXPECT_TRUE(std::all_of(des.KeySchedule().begin(), des.KeySchedule().end(),
                            [](std::uint32_t w) { return w == 0; }));
    // The schedule is wiped to zero but both vectors to 0xFF, the value they also have in a new
    // object.
    EXPECT_TRUE(std::all_of(des.InitVector().begin(), des.InitVector().end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::all_of(des.ChainVector().begin(), des.ChainVector().end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
    std::uint8_t block[8] = {};
    EXPECT_THROW(des.EncryptBlock(block, block), BlockCipherError);
}

TEST(Des, ClassQueriesAndSelfTest) {
    EXPECT_EQ(Des::AlgorithmId(), 23);
    EXPECT_EQ(Des::AlgorithmName(), "DES");
    EXPECT_EQ(Des::MaxKeyBits(), 64);
    EXPECT_EQ(Des::BlockBits(), 64);
    EXPECT_TRUE(Des::RunSelfTest());
    const Des des;
    // The same answers must come through a base reference, and from an object that has never been
    // keyed.
    const BlockCipher& base = des;
    EXPECT_EQ(base.Id(), 23);
    EXPECT_EQ(base.Algorithm(), "DES");
    EXPECT_EQ(base.MaxKeySize(), 64);
    EXPECT_EQ(base.BlockSize(), 64);
    EXPECT_TRUE(base.RunClassSelfTest());

    // CustomDes has no identity or key size of its own and answers with the defaults -1, "" and
    // false. Only the block size is fixed.
    EXPECT_EQ(CustomDes::AlgorithmId(), -1);
    EXPECT_EQ(CustomDes::AlgorithmName(), "");
    EXPECT_EQ(CustomDes::MaxKeyBits(), -1);
    EXPECT_EQ(CustomDes::BlockBits(), 64);
    EXPECT_FALSE(CustomDes::RunSelfTest());
}

}  // namespace
}  // namespace lucen::cipher
