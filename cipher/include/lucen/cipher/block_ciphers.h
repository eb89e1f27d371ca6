#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <lucen/cipher/cipher_base.h>

// Chaining over 64- and 128-bit blocks. In every mode but CFB 8-bit, a partial last block is
// xored with E(chain) and never fed back: the chain then holds E(old chain) (the counter mode:
// the incremented counter) and the next call goes on from there.

namespace lucen::cipher {

// The chaining for one block size B (in bytes); BlockCipher64 and BlockCipher128 differ only in B.
template <std::size_t B>
class BlockCipherOf : public BlockCipher {
public:
    static constexpr std::size_t kBlockBytes = B;

    BlockCipherOf() = default;
    ~BlockCipherOf() override;

    static int BlockBits() { return static_cast<int>(8 * B); }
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
    std::span<const std::uint8_t, B> InitVector() const { return initVector_; }
    std::span<const std::uint8_t, B> ChainVector() const { return chainVector_; }

protected:
    void RequireKeyed() const;
    // For algorithm classes that run a mode in their own code; they keep the chain's meaning.
    std::uint8_t* ChainData() { return chainVector_.data(); }

private:
    std::array<std::uint8_t, B> initVector_ = Filled();
    std::array<std::uint8_t, B> chainVector_ = Filled();

    static constexpr std::array<std::uint8_t, B> Filled() {
        std::array<std::uint8_t, B> a{};
        a.fill(0xFF);
        return a;
    }
};

extern template class BlockCipherOf<8>;
extern template class BlockCipherOf<16>;

class BlockCipher64 : public BlockCipherOf<8> {};
class BlockCipher128 : public BlockCipherOf<16> {};

}  // namespace lucen::cipher
