#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <lucen/cipher/wipe.h>

// Class-level queries (AlgorithmId, AlgorithmName, DigestBits, MaxKeyBits, BlockBits,
// RunSelfTest) are static members, redeclared by every class that answers differently, so
// `Des::AlgorithmId()` needs no instance. Through an instance they are reached by the virtual
// property accessors Id(), Algorithm(), HashSize(), MaxKeySize(), BlockSize() and
// RunClassSelfTest(), which each class overrides to forward to its own statics.

namespace lucen::cipher {

class HashError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CipherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BlockCipherError : public CipherError {
public:
    using CipherError::CipherError;
};

void XorBytes(void* target, const void* source, std::uint32_t count) noexcept;

class Hash;

// A reference to a hash class: answers its digest size and makes instances.
struct HashClass {
    int digestBits = -1;
    std::unique_ptr<Hash> (*factory)() = nullptr;

    int DigestBits() const { return digestBits; }
    // Throws HashError when the reference names no class.
    std::unique_ptr<Hash> Create() const;
};

class Hash {
public:
    Hash() = default;
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;
    virtual ~Hash() = default;

    static int AlgorithmId() { return -1; }
    static std::string AlgorithmName() { return {}; }
    static int DigestBits() { return -1; }
    static bool RunSelfTest() { return false; }

    virtual int Id() const { return AlgorithmId(); }
    virtual std::string Algorithm() const { return AlgorithmName(); }
    virtual int HashSize() const { return DigestBits(); }
    virtual bool RunClassSelfTest() const { return RunSelfTest(); }

    // Starts (or restarts) a digest.
    virtual void BeginDigest() {}
    // Writes HashSize() / 8 bytes to digest and wipes the object. HashError when idle.
    virtual void EndDigest(void* /*digest*/) {}
    virtual void Wipe() {}
    // HashError "Hash not initialized" when idle.
    virtual void AddBytes(const void* /*buffer*/, std::uint32_t /*count*/) {}
    // The text's bytes as they are: no terminator, no length prefix.
    void AddText(std::string_view text);

    bool Active() const { return active_; }

protected:
    bool active_ = false;
};

class Cipher {
public:
    Cipher() = default;
    Cipher(const Cipher&) = delete;
    Cipher& operator=(const Cipher&) = delete;
    virtual ~Cipher() = default;

    static int AlgorithmId() { return -1; }
    static std::string AlgorithmName() { return {}; }
    static int MaxKeyBits() { return -1; }
    static bool RunSelfTest() { return false; }

    virtual int Id() const { return AlgorithmId(); }
    virtual std::string Algorithm() const { return AlgorithmName(); }
    virtual int MaxKeySize() const { return MaxKeyBits(); }
    virtual bool RunClassSelfTest() const { return RunSelfTest(); }

    // bits: a multiple of 4, 1..MaxKeySize() compared unsigned, else CipherError
    // "Invalid key size" and the object stays unkeyed. iv: one block, or nullptr for the
    // encryption of a zero block under the new key.
    virtual void SetKey(const void* key, std::uint32_t bits, const void* iv);
    virtual void Wipe() { keyed_ = false; }
    virtual void ResetChain() {}
    virtual void EncryptBuffer(const void* input, void* output, std::uint32_t count);
    virtual void DecryptBuffer(const void* input, void* output, std::uint32_t count);
    // Cipher text as Base64; continues the chain left by the previous operation.
    virtual std::string EncryptText(std::string_view text);
    virtual std::string DecryptText(std::string_view text);

    // Keys from the digest of the pass phrase's bytes (as many bits as the key takes, the
    // chain starting at the encryption of a zero block). Any failure becomes CipherError
    // "Unable to allocate sufficient memory for hash digest".
    void SetKeyFromPassphrase(std::string_view passphrase, const HashClass& hash);

    bool Keyed() const { return keyed_; }

protected:
    bool keyed_ = false;
};

enum class CipherMode : std::uint8_t { CBC = 0, CFB8bit = 1, CFBblock = 2, OFB = 3, CTR = 4 };

// Block and mode operations work in the caller's buffers (input may equal output) and allocate
// nothing. On an unkeyed object they raise BlockCipherError "Cipher not initialized".
class BlockCipher : public Cipher {
public:
    static int BlockBits() { return -1; }
    virtual int BlockSize() const { return BlockBits(); }

    lucen::cipher::CipherMode CipherMode() const { return mode_; }
    void SetCipherMode(lucen::cipher::CipherMode mode) { mode_ = mode; }

    void EncryptBuffer(const void* input, void* output, std::uint32_t count) override;
    void DecryptBuffer(const void* input, void* output, std::uint32_t count) override;
    // Always CFB 8-bit, whatever CipherMode() holds.
    std::string EncryptText(std::string_view text) override;
    std::string DecryptText(std::string_view text) override;

    // The base versions below do nothing: the algorithm classes supply the block functions and
    // BlockCipher64 / BlockCipher128 the chaining.
    virtual void ScheduleKey(const void* /*key*/, std::uint32_t /*bits*/) {}
    virtual void SetInitVector(const void* /*block*/) {}
    virtual void GetChainVector(void* /*block*/) const {}
    virtual void EncryptBlock(const void* /*input*/, void* /*output*/) const {}
    virtual void DecryptBlock(const void* /*input*/, void* /*output*/) const {}

    virtual void CbcEncrypt(const void* /*input*/, void* /*output*/, std::uint32_t /*count*/) {}
    virtual void CbcDecrypt(const void* /*input*/, void* /*output*/, std::uint32_t /*count*/) {}
    virtual void Cfb8Encrypt(const void* /*input*/, void* /*output*/, std::uint32_t /*count*/) {}
    virtual void Cfb8Decrypt(const void* /*input*/, void* /*output*/, std::uint32_t /*count*/) {}
    virtual void CfbBlockEncrypt(const void* /*input*/, void* /*output*/, std::uint32_t /*count*/) {
    }
    virtual void CfbBlockDecrypt(const void* /*input*/, void* /*output*/, std::uint32_t /*count*/) {
    }
    virtual void OfbEncrypt(const void* /*input*/, void* /*output*/, std::uint32_t /*count*/) {}
    virtual void OfbDecrypt(const void* /*input*/, void* /*output*/, std::uint32_t /*count*/) {}
    virtual void CtrEncrypt(const void* /*input*/, void* /*output*/, std::uint32_t /*count*/) {}
    virtual void CtrDecrypt(const void* /*input*/, void* /*output*/, std::uint32_t /*count*/) {}

private:
    lucen::cipher::CipherMode mode_ = lucen::cipher::CipherMode::CBC;
};

}  // namespace lucen::cipher
