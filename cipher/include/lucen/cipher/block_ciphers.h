#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <lucen/cipher/cipher_base.h>

// Chaining over 64- and 128-bit blocks. In every mode but CFB 8-bit, a partial last block is
// xored with E(chain) and never fed back: the chain then holds E(old chain) (the counter mode:
// the incremented counter) and the next call goes on from there.

namespace lucen::cipher {

class BlockCipher64 : public BlockCipher {
public:
    static constexpr std::size_t kBlockBytes = 8;

    BlockCipher64() = default;
    ~BlockCipher64() override;

    static int BlockBits() { return 64; }
    int BlockSize() const override { return BlockBits(); }

    void SetKey(const void* key, std::uint32_t bits, const void* iv) override;
    void Wipe() override;
    void ResetChain() override;
    void SetInitVector(const void* block) override;
    void GetChainVector(void* block) const override;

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

    // The chain as a big-endian number, plus one.
    void IncrementCounter();

    // Raw state, readable even when unkeyed (all 0xFF then).
    std::span<const std::uint8_t, kBlockBytes> InitVector() const { return initVector_; }
    std::span<const std::uint8_t, kBlockBytes> ChainVector() const { return chainVector_; }

protected:
    void RequireKeyed() const;

private:
    std::array<std::uint8_t, kBlockBytes> initVector_ = Filled();
    std::array<std::uint8_t, kBlockBytes> chainVector_ = Filled();

    static constexpr std::array<std::uint8_t, kBlockBytes> Filled() {
        std::array<std::uint8_t, kBlockBytes> a{};
        a.fill(0xFF);
        return a;
    }
};

class BlockCipher128 : public BlockCipher {
public:
    static constexpr std::size_t kBlockBytes = 16;

    BlockCipher128() = default;
    ~BlockCipher128() override;

    static int BlockBits() { return 128; }
    int BlockSize() const override { return BlockBits(); }

    void SetKey(const void* key, std::uint32_t bits, const void* iv) override;
    void Wipe() override;
    void ResetChain() override;
    void SetInitVector(const void* block) override;
    void GetChainVector(void* block) const override;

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

    void IncrementCounter();

    std::span<const std::uint8_t, kBlockBytes> InitVector() const { return initVector_; }
    std::span<const std::uint8_t, kBlockBytes> ChainVector() const { return chainVector_; }

protected:
    void RequireKeyed() const;

private:
    std::array<std::uint8_t, kBlockBytes> initVector_ = Filled();
    std::array<std::uint8_t, kBlockBytes> chainVector_ = Filled();

    static constexpr std::array<std::uint8_t, kBlockBytes> Filled() {
        std::array<std::uint8_t, kBlockBytes> a{};
        a.fill(0xFF);
        return a;
    }
};

}  // namespace lucen::cipher
