#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <lucen/cipher/block_ciphers.h>

namespace lucen::cipher {

// Single DES (FIPS 46-3) primitives over a caller-held schedule: sixteen round subkeys in round
// order, two 32-bit words each.
class CustomDes : public BlockCipher64 {
public:
    using KeyScheduleWords = std::array<std::uint32_t, 32>;

    // key: eight bytes; the low (parity) bit of each byte takes no part.
    static void BuildKeySchedule(const std::uint8_t* key, KeyScheduleWords& schedule);
    static void EncryptWithSchedule(const KeyScheduleWords& schedule, const void* input,
                                    void* output);
    static void DecryptWithSchedule(const KeyScheduleWords& schedule, const void* input,
                                    void* output);
};

class Des : public CustomDes {
public:
    Des() = default;
    ~Des() override;

    static int AlgorithmId() { return 23; }
    static std::string AlgorithmName() { return "DES"; }
    static int MaxKeyBits() { return 64; }
    static bool RunSelfTest();

    int Id() const override { return AlgorithmId(); }
    std::string Algorithm() const override { return AlgorithmName(); }
    int MaxKeySize() const override { return MaxKeyBits(); }
    bool RunClassSelfTest() const override { return RunSelfTest(); }

    void Wipe() override;
    // Key bytes beyond bits / 8 are zero.
    void ScheduleKey(const void* key, std::uint32_t bits) override;
    void EncryptBlock(const void* input, void* output) const override;
    void DecryptBlock(const void* input, void* output) const override;
    // The field read's mode, with the chain held in a register and the block function inlined.
    void Cfb8Encrypt(const void* input, void* output, std::uint32_t count) override;
    void Cfb8Decrypt(const void* input, void* output, std::uint32_t count) override;

    std::span<const std::uint32_t, 32> KeySchedule() const { return keySchedule_; }

private:
    KeyScheduleWords keySchedule_{};
};

}  // namespace lucen::cipher
