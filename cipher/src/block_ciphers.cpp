/*
 * Runs the chaining modes for 8- and 16-byte blocks over the block functions an algorithm class
 * supplies. A mode call checks for a key, then builds a short-lived Chain pointing at the object's
 * own chain vector, so each call begins where the last one ended. Keying fills two vectors: the
 * init vector stays as the restart point while the chain vector moves with the data. A message may
 * be split over several calls only at block boundaries, except in CFB 8-bit, where any split gives
 * the same result.
 */
#include <lucen/cipher/block_ciphers.h>

#include <cstring>

namespace lucen::cipher {
namespace {

// The chaining shared by both block sizes; E and D are the algorithm's block functions.
template <std::size_t B>
struct Chain {
    const BlockCipher& cipher;
    // Points into the cipher object, so these const methods still advance its chain.
    std::uint8_t* cv;

    using Block = std::array<std::uint8_t, B>;

    // The target may be the same buffer as either source, since each byte is read before its own
    // position is written; CFB encryption relies on this with the chain.
    static void Xor(std::uint8_t* y, const std::uint8_t* x, const std::uint8_t* k, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            y[i] = static_cast<std::uint8_t>(x[i] ^ k[i]);
        }
    }

    // Works in place, so an algorithm's EncryptBlock must accept the same buffer for input and
    // output.
    void EncryptChain() const { cipher.EncryptBlock(cv, cv); }

    // Shared tail of CBC, CFB and OFB: xor with E(CV), not fed back.
    void Tail(const std::uint8_t* x, std::uint8_t* y, std::size_t r) const {
        // Uses the encrypting direction even when decrypting: after the whole blocks both sides
        // hold the same chain, so the same xor undoes itself. With 8-byte blocks, 20 bytes are two
        // whole blocks and a tail of 4.
        EncryptChain();
        Xor(y, x, cv, r);
    }

    void CbcEncrypt(const std::uint8_t* x, std::uint8_t* y, std::uint32_t count) const {
        for (std::uint32_t n = count / B; n > 0; --n, x += B, y += B) {
            XorBytes(cv, x, B);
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
            // The cipher text is the next chain value, and decrypting in place would overwrite it,
            // so it is kept first.
            std::memcpy(saved.data(), x, B);
            cipher.DecryptBlock(x, y);
            XorBytes(y, cv, B);
            std::memcpy(cv, saved.data(), B);
        }
        if (count % B != 0) {
            Tail(x, y, count % B);
        }
    }

    void CfbBlockEncrypt(const std::uint8_t* x, std::uint8_t* y, std::uint32_t count) const {
        for (std::uint32_t n = count / B; n > 0; --n, x += B, y += B) {
            EncryptChain();
            // The chain becomes the cipher block itself, which is both the output and the next
            // feedback.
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
            // The cipher text must reach the chain before the output is written, as both may be
            // one buffer; the xor then reads it from there.
            std::memcpy(cv, x, B);
            Xor(y, cv, k.data(), B);
        }
        if (count % B != 0) {
            Tail(x, y, count % B);
        }
    }

    // The data never enters the chain, so the same routine encrypts and decrypts.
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
        // Starts at the last byte and carries leftward only while a byte wraps to 0: an ending of
        // 01 FF becomes 02 00. A counter of all 0xFF wraps to zero.
        for (std::size_t i = B; i-- > 0;) {
            if (++cv[i] != 0) {
                break;
            }
        }
    }

    void Ctr(const std::uint8_t* x, std::uint8_t* y, std::uint32_t count) const {
        Block k;
        for (std::uint32_t n = count / B; n > 0; --n, x += B, y += B) {
            // The key stream comes from the counter before it is raised, so the first block after
            // keying uses the init vector itself.
            cipher.EncryptBlock(cv, k.data());
            Increment();
            Xor(y, x, k.data(), B);
        }
        if (count % B != 0) {
            // A partial block uses up a whole counter value and drops the rest of its key stream:
            // 20 bytes with 16-byte blocks advance the counter by 2.
            cipher.EncryptBlock(cv, k.data());
            Increment();
            Xor(y, x, k.data(), count % B);
        }
    }

    void Cfb8Encrypt(const std::uint8_t* x, std::uint8_t* y, std::uint32_t count) const {
        Block k;
        for (std::uint32_t i = 0; i < count; ++i) {
            // Costs one block encryption per data byte, of which only the first result byte is
            // used.
            cipher.EncryptBlock(cv, k.data());
            const auto c = static_cast<std::uint8_t>(x[i] ^ k[0]);
            y[i] = c;
            // Shifts the chain left by one and appends the cipher byte; the ranges overlap, hence
            // memmove. After B bytes the chain holds nothing but the last B cipher bytes.
            std::memmove(cv, cv + 1, B - 1);
            cv[B - 1] = c;
        }
    }

    void Cfb8Decrypt(const std::uint8_t* x, std::uint8_t* y, std::uint32_t count) const {
        Block k;
        for (std::uint32_t i = 0; i < count; ++i) {
            cipher.EncryptBlock(cv, k.data());
            // Read before the output is written, because in-place decryption would replace the
            // cipher byte that has to be fed back.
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

// Keying shared by both block sizes, over the cipher's own vectors.
template <std::size_t B>
void Keying(BlockCipher& cipher, const void* key, std::uint32_t bits, const void* iv,
            std::array<std::uint8_t, B>& initVector, std::array<std::uint8_t, B>& chainVector) {
    // Qualified to reach the base version; a virtual call would come back to the override that
    // called this function. An invalid key size throws here, before the key is scheduled.
    cipher.Cipher::SetKey(key, bits, iv);
    cipher.ScheduleKey(key, bits);
    if (iv != nullptr) {
        std::memcpy(initVector.data(), iv, B);
    } else {
        initVector.fill(0);
        // Depends on the schedule built just above, so ScheduleKey has to run first.
        cipher.EncryptBlock(initVector.data(), initVector.data());
    }
    chainVector = initVector;
}

void RequireKeyedCipher(const Cipher& cipher) {
    if (!cipher.Keyed()) {
        throw BlockCipherError("Cipher not initialized");
    }
}

// Every mode operation checks the key first, even for a count of 0.
template <std::size_t B>
Chain<B> Chained(const BlockCipher& cipher, std::array<std::uint8_t, B>& chainVector) {
    RequireKeyedCipher(cipher);
    return Chain<B>{cipher, chainVector.data()};
}

}  // namespace

template <std::size_t B>
BlockCipherOf<B>::~BlockCipherOf() {
    // The derived part is already destroyed here, so this clears just the vectors; an algorithm
    // class has to wipe its round keys in its own destructor.
    BlockCipherOf::Wipe();
}

template <std::size_t B>
void BlockCipherOf<B>::RequireKeyed() const {
    RequireKeyedCipher(*this);
}

template <std::size_t B>
void BlockCipherOf<B>::SetKey(const void* key, std::uint32_t bits, const void* iv) {
    Keying(*this, key, bits, iv, initVector_, chainVector_);
}

template <std::size_t B>
void BlockCipherOf<B>::Wipe() {
    // Restores the 0xFF fill of a newly built object, which the raw vector accessors show when
    // unkeyed.
    WipeBytes(initVector_.data(), B, 0xFF);
    WipeBytes(chainVector_.data(), B, 0xFF);
    keyed_ = false;
}

template <std::size_t B>
void BlockCipherOf<B>::ResetChain() {
    RequireKeyed();
    // Goes back to the start of the chain without scheduling the key again.
    chainVector_ = initVector_;
}

template <std::size_t B>
void BlockCipherOf<B>::SetInitVector(const void* block) {
    RequireKeyed();
    // Replaces the restart point too, so a later ResetChain returns to this block and not to the
    // one given with the key.
    std::memcpy(initVector_.data(), block, B);
    chainVector_ = initVector_;
}

template <std::size_t B>
void BlockCipherOf<B>::GetChainVector(void* block) const {
    RequireKeyed();
    // Writes B bytes. A value taken at a block boundary can be handed to SetInitVector later to
    // resume from there.
    std::memcpy(block, chainVector_.data(), B);
}

template <std::size_t B>
void BlockCipherOf<B>::IncrementCounter() {
    // Builds the Chain directly and so skips the key check; on an unkeyed object the 0xFF bytes
    // wrap to zero.
    Chain<B>{*this, chainVector_.data()}.Increment();
}

template <std::size_t B>
void BlockCipherOf<B>::CbcEncrypt(const void* input, void* output, std::uint32_t count) {
    Chained(*this, chainVector_).CbcEncrypt(In(input), Out(output), count);
}

template <std::size_t B>
void BlockCipherOf<B>::CbcDecrypt(const void* input, void* output, std::uint32_t count) {
    Chained(*this, chainVector_).CbcDecrypt(In(input), Out(output), count);
}

template <std::size_t B>
void BlockCipherOf<B>::Cfb8Encrypt(const void* input, void* output, std::uint32_t count) {
    Chained(*this, chainVector_).Cfb8Encrypt(In(input), Out(output), count);
}

template <std::size_t B>
void BlockCipherOf<B>::Cfb8Decrypt(const void* input, void* output, std::uint32_t count) {
    Chained(*this, chainVector_).Cfb8Decrypt(In(input), Out(output), count);
}

template <std::size_t B>
void BlockCipherOf<B>::CfbBlockEncrypt(const void* input, void* output, std::uint32_t count) {
    Chained(*this, chainVector_).CfbBlockEncrypt(In(input), Out(output), count);
}

template <std::size_t B>
void BlockCipherOf<B>::CfbBlockDecrypt(const void* input, void* output, std::uint32_t count) {
    Chained(*this, chainVector_).CfbBlockDecrypt(In(input), Out(output), count);
}

template <std::size_t B>
void BlockCipherOf<B>::OfbEncrypt(const void* input, void* output, std::uint32_t count) {
    Chained(*this, chainVector_).Ofb(In(input), Out(output), count);
}

template <std::size_t B>
void BlockCipherOf<B>::OfbDecrypt(const void* input, void* output, std::uint32_t count) {
    Chained(*this, chainVector_).Ofb(In(input), Out(output), count);
}

template <std::size_t B>
void BlockCipherOf<B>::CtrEncrypt(const void* input, void* output, std::uint32_t count) {
    Chained(*this, chainVector_).Ctr(In(input), Out(output), count);
}

template <std::size_t B>
void BlockCipherOf<B>::CtrDecrypt(const void* input, void* output, std::uint32_t count) {
    Chained(*this, chainVector_).Ctr(In(input), Out(output), count);
}

// These match the extern template declarations in the header. The member bodies are defined only
// here, so another block size needs a line in both places.
template class BlockCipherOf<8>;
template class BlockCipherOf<16>;

}  // namespace lucen::cipher
