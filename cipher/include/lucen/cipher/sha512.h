#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <lucen/cipher/cipher_base.h>

namespace lucen::cipher {

// SHA-512 buffering and compression (FIPS 180-4); the identity, BeginDigest and EndDigest
// belong to Sha512.
class Sha512Base : public Hash {
public:
    Sha512Base() = default;
    ~Sha512Base() override;

    void Wipe() override;
    void AddBytes(const void* buffer, std::uint32_t count) override;

    std::uint64_t LengthHigh() const { return lengthHigh_; }
    std::uint64_t LengthLow() const { return lengthLow_; }
    std::uint32_t BufferIndex() const { return bufferIndex_; }
    std::span<const std::uint64_t, 8> HashState() const { return hashState_; }
    std::span<const std::uint8_t, 128> BlockBuffer() const { return blockBuffer_; }

protected:
    void CompressBlock();

    std::uint64_t lengthHigh_ = 0;
    std::uint64_t lengthLow_ = 0;
    std::uint32_t bufferIndex_ = 0;
    std::array<std::uint64_t, 8> hashState_{};
    std::array<std::uint8_t, 128> blockBuffer_{};
};

class Sha512 : public Sha512Base {
public:
    static int AlgorithmId() { return 30; }
    static std::string AlgorithmName() { return "SHA512"; }
    static int DigestBits() { return 512; }
    // The one- and two-block examples published with FIPS 180-2.
    static bool RunSelfTest();
    static HashClass Class();

    int Id() const override { return AlgorithmId(); }
    std::string Algorithm() const override { return AlgorithmName(); }
    int HashSize() const override { return DigestBits(); }
    bool RunClassSelfTest() const override { return RunSelfTest(); }

    void BeginDigest() override;
    // digest: at least 64 bytes.
    void EndDigest(void* digest) override;
};

namespace detail {

// The compression code in use. Where the processor offers vector instructions there is more
// than one, and the best is chosen at start; tests pin each in turn against the same vectors.
enum class Sha512Kernel : std::uint8_t { Portable, Avx2, Avx512 };

bool Sha512KernelAvailable(Sha512Kernel kernel);
Sha512Kernel Sha512ActiveKernel();
// Returns false and changes nothing when this machine cannot run kernel.
bool Sha512UseKernel(Sha512Kernel kernel);

}  // namespace detail
}  // namespace lucen::cipher
