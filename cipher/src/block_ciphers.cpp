#include <lucen/cipher/block_ciphers.h>

#include <cstring>

namespace lucen::cipher {
namespace {

// The chaining shared by both block sizes; E and D are the algorithm's block functions.
template <std::size_t B>
struct Chain {
    const BlockCipher& cipher;
    std::uint8_t* cv;

    using Block = std::array<std::uint8_t, B>;

    static void Xor(std::uint8_t* y, const std::uint8_t* x, const std::uint8_t* k, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            y[i] = static_cast<std::uint8_t>(x[i] ^ k[i]);
        }
    }

    void EncryptChain() const { cipher.EncryptBlock(cv, cv); }

    // Shared tail of CBC, CFB and OFB: xor with E(CV), not fed back.
    void Tail(const std::uint8_t* x, std::uint8_t* y, std::size_t r) const {
        EncryptChain();
        Xor(y, x, cv, r);
    }

    void CbcEncrypt(const std::uint8_t* x, std::uint8_t* y, std::uint32_t count) const {
        for (std::uint32_t n = count / B; n > 0; --n, x += B, y += B) {
            Xor(cv, cv, x, B);
            cipher.EncryptBlock(cv, cv);
            std::memcpy(y, cv, B);
        }
        if (count % B != 0) {
            Tail(x, y, count % B);
        }
    }

    void CbcDecrypt(const std::uint8_t* x, std::uint8_t* y, std::uint32_t count) const {
        Block saved;
        for (std::uint32_t n = count / B; n > 0; --n, x += B, y += B) {
            std::memcpy(saved.data(), x, B);
            cipher.DecryptBlock(x, y);
            Xor(y, y, cv, B);
            std::memcpy(cv, saved.data(), B);
        }
        if (count % B != 0) {
            Tail(x, y, count % B);
        }
    }

    void CfbBlockEncrypt(const std::uint8_t* x, std::uint8_t* y, std::uint32_t count) const {
        for (std::uint32_t n = count / B; n > 0; --n, x += B, y += B) {
            EncryptChain();
            Xor(cv, x, cv, B);
            std::memcpy(y, cv, B);
        }
        if (count % B != 0) {
            Tail(x, y, count % B);
        }
    }

    void CfbBlockDecrypt(const std::uint8_t* x, std::uint8_t* y, std::uint32_t count) const {
        Block k;
        for (std::uint32_t n = count / B; n > 0; --n, x += B, y += B) {
            cipher.EncryptBlock(cv, k.data());
            std::memcpy(cv, x, B);
            Xor(y, cv, k.data(), B);
        }
        if (count % B != 0) {
            Tail(x, y, count % B);
        }
    }

    void Ofb(const std::uint8_t* x, std::uint8_t* y, std::uint32_t count) const {
        for (std::uint32_t n = count / B; n > 0; --n, x += B, y += B) {
            EncryptChain();
            Xor(y, x, cv, B);
        }
        if (count % B != 0) {
            Tail(x, y, count % B);
        }
    }

    void Increment() const {
        for (std::size_t i = B; i-- > 0;) {
            if (++cv[i] != 0) {
                break;
            }
        }
    }

    void Ctr(const std::uint8_t* x, std::uint8_t* y, std::uint32_t count) const {
        Block k;
        for (std::uint32_t n = count / B; n > 0; --n, x += B, y += B) {
            cipher.EncryptBlock(cv, k.data());
            Increment();
            Xor(y, x, k.data(), B);
        }
        if (count % B != 0) {
            cipher.EncryptBlock(cv, k.data());
            Increment();
            Xor(y, x, k.data(), count % B);
        }
    }

    void Cfb8Encrypt(const std::uint8_t* x, std::uint8_t* y, std::uint32_t count) const {
        Block k;
        for (std::uint32_t i = 0; i < count; ++i) {
            cipher.EncryptBlock(cv, k.data());
            const auto c = static_cast<std::uint8_t>(x[i] ^ k[0]);
            y[i] = c;
            std::memmove(cv, cv + 1, B - 1);
            cv[B - 1] = c;
        }
    }

    void Cfb8Decrypt(const std::uint8_t* x, std::uint8_t* y, std::uint32_t count) const {
        Block k;
        for (std::uint32_t i = 0; i < count; ++i) {
            cipher.EncryptBlock(cv, k.data());
            const std::uint8_t c = x[i];
            y[i] = static_cast<std::uint8_t>(c ^ k[0]);
            std::memmove(cv, cv + 1, B - 1);
            cv[B - 1] = c;
        }
    }
};

const std::uint8_t* In(const void* p) {
    return static_cast<const std::uint8_t*>(p);
}
std::uint8_t* Out(void* p) {
    return static_cast<std::uint8_t*>(p);
}

}  // namespace

// The two classes differ only in their block size; this writes out one of them.
#define LUCEN_DEFINE_BLOCK_CIPHER(Class)                                      \
    Class::~Class() {                                                         \
        Class::Wipe();                                                        \
    }                                                                         \
                                                                              \
    void Class::RequireKeyed() const {                                        \
        if (!keyed_) {                                                        \
            throw BlockCipherError("Cipher not initialized");                 \
        }                                                                     \
    }                                                                         \
                                                                              \
    void Class::SetKey(const void* key, std::uint32_t bits, const void* iv) { \
        Cipher::SetKey(key, bits, iv);                                        \
        ScheduleKey(key, bits);                                               \
        if (iv != nullptr) {                                                  \
            std::memcpy(initVector_.data(), iv, kBlockBytes);                 \
        } else {                                                              \
            initVector_.fill(0);                                              \
            EncryptBlock(initVector_.data(), initVector_.data());             \
        }                                                                     \
        chainVector_ = initVector_;                                           \
    }                                                                         \
                                                                              \
    void Class::Wipe() {                                                      \
        WipeBytes(initVector_.data(), kBlockBytes, 0xFF);                     \
        WipeBytes(chainVector_.data(), kBlockBytes, 0xFF);                    \
        keyed_ = false;                                                       \
    }                                                                         \
                                                                              \
    void Class::ResetChain() {                                                \
        RequireKeyed();                                                       \
        chainVector_ = initVector_;                                           \
    }                                                                         \
                                                                              \
    void Class::SetInitVector(const void* block) {                            \
        RequireKeyed();                                                       \
        std::memcpy(initVector_.data(), block, kBlockBytes);                  \
        chainVector_ = initVector_;                                           \
    }                                                                         \
                                                                              \
    void Class::GetChainVector(void* block) const {                           \
        RequireKeyed();                                                       \
        std::memcpy(block, chainVector_.data(), kBlockBytes);                 \
    }                                                                         \
                                                                              \
    void Class::IncrementCounter() {                                          \
        Chain<kBlockBytes>{*this, chainVector_.data()}.Increment();           \
    }                                                                         \
                                                                              \
    LUCEN_MODE(Class, CbcEncrypt, CbcEncrypt)                                 \
    LUCEN_MODE(Class, CbcDecrypt, CbcDecrypt)                                 \
    LUCEN_MODE(Class, Cfb8Encrypt, Cfb8Encrypt)                               \
    LUCEN_MODE(Class, Cfb8Decrypt, Cfb8Decrypt)                               \
    LUCEN_MODE(Class, CfbBlockEncrypt, CfbBlockEncrypt)                       \
    LUCEN_MODE(Class, CfbBlockDecrypt, CfbBlockDecrypt)                       \
    LUCEN_MODE(Class, OfbEncrypt, Ofb)                                        \
    LUCEN_MODE(Class, OfbDecrypt, Ofb)                                        \
    LUCEN_MODE(Class, CtrEncrypt, Ctr)                                        \
    LUCEN_MODE(Class, CtrDecrypt, Ctr)

#define LUCEN_MODE(Class, Operation, Impl)                                                  \
    void Class::Operation(const void* input, void* output, std::uint32_t count) {           \
        RequireKeyed();                                                                     \
        Chain<kBlockBytes>{*this, chainVector_.data()}.Impl(In(input), Out(output), count); \
    }

LUCEN_DEFINE_BLOCK_CIPHER(BlockCipher64)
LUCEN_DEFINE_BLOCK_CIPHER(BlockCipher128)

#undef LUCEN_MODE
#undef LUCEN_DEFINE_BLOCK_CIPHER

}  // namespace lucen::cipher
