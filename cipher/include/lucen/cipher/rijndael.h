#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <lucen/cipher/block_ciphers.h>

namespace lucen::cipher {

// Rijndael with a 128-bit block, i.e. AES (FIPS 197). A key shorter than 16, 24 or 32 bytes runs
// as the next of those, padded with zero bytes.
class Rijndael : public BlockCipher128 {
public:
    // Row r is the round key of round r; a 128-bit block uses the first four words of a row,
    // each holding four consecutive key bytes in memory order.
    using RoundKeys = std::array<std::array<std::uint32_t, 8>, 15>;

    Rijndael() = default;
    ~Rijndael() override;

    static int AlgorithmId() { return 9; }
    static std::string AlgorithmName() { return "Rijndael"; }
    static int MaxKeyBits() { return 256; }
    static bool RunSelfTest();

    int Id() const override { return AlgorithmId(); }
    std::string Algorithm() const override { return AlgorithmName(); }
    int MaxKeySize() const override { return MaxKeyBits(); }
    bool RunClassSelfTest() const override { return RunSelfTest(); }

    void Wipe() override;
    void ScheduleKey(const void* key, std::uint32_t bits) override;
    void EncryptBlock(const void* input, void* output) const override;
    // The equivalent inverse cipher (FIPS 197 5.3.5).
    void DecryptBlock(const void* input, void* output) const override;

    // With AES instructions every mode runs in its own loop on them; on the tables CFB 8-bit
    // has its own loop and the other modes take the inherited ones.
    void CbcEncrypt(const void* input, void* output, std::uint32_t count) override;
    void CbcDecrypt(const void* input, void* output, std::uint32_t count) override;
    void Cfb8Encrypt(const void* input, void* output, std::uint32_t count) override;
    void Cfb8Decrypt(const void* input, void* output, std::uint32_t count) override;
    void CfbBlockEncrypt(const void* input, void* output, std::uint32_t count) override;
    void CfbBlockDecrypt(const void* input, void* output, std::uint32_t count) override;
    void OfbEncrypt(const void* input, void* output, std::uint32_t count) override;
    void OfbDecrypt(const void* input, void* output, std::uint32_t count) override;
    void CtrEncrypt(const void* input, void* output, std::uint32_t count) override;
    void CtrDecrypt(const void* input, void* output, std::uint32_t count) override;

    std::uint32_t RoundCount() const { return roundCount_; }
    const RoundKeys& EncryptKeys() const { return encryptKeys_; }
    const RoundKeys& DecryptKeys() const { return decryptKeys_; }

private:
    std::uint32_t roundCount_ = 0;
    RoundKeys encryptKeys_{};
    RoundKeys decryptKeys_{};
};

namespace detail {

// The block code in use, chosen at start like the digest's kernel: the AES instructions where
// the processor has them, else the lookup tables. Both give the same round keys and results;
// tests pin each in turn.
enum class RijndaelKernel : std::uint8_t { Table, AesNi };

bool RijndaelKernelAvailable(RijndaelKernel kernel);
RijndaelKernel RijndaelActiveKernel();
// Returns false and changes nothing when this machine cannot run kernel.
bool RijndaelUseKernel(RijndaelKernel kernel);

}  // namespace detail
}  // namespace lucen::cipher
