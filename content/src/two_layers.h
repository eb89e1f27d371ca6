#pragma once

#include <lucen/cipher/des.h>
#include <lucen/cipher/rijndael.h>
#include <lucen/cipher/sha512.h>

#include <string_view>

namespace lucen::content::detail {

// The two ciphers of the content protection, keyed together and wiped together, always in the
// same order: Rijndael first, then DES.
class TwoLayers {
public:
    TwoLayers() = default;
    ~TwoLayers() { Wipe(); }
    TwoLayers(const TwoLayers&) = delete;
    TwoLayers& operator=(const TwoLayers&) = delete;

    void Key(std::string_view passphraseBytes) {
        m_rijndael.SetKeyFromPassphrase(passphraseBytes, cipher::Sha512::Class());
        m_des.SetKeyFromPassphrase(passphraseBytes, cipher::Sha512::Class());
    }
    // Back to the chains the last keying left, so the next text is ciphered as if keyed afresh.
    void ResetChains() {
        m_rijndael.ResetChain();
        m_des.ResetChain();
    }
    cipher::Rijndael& Inner() { return m_rijndael; }
    cipher::Des& Outer() { return m_des; }
    void Wipe() {
        m_rijndael.Wipe();
        m_des.Wipe();
    }

private:
    cipher::Rijndael m_rijndael;
    cipher::Des m_des;
};

// Wipes the ciphers when a read leaves early through an error, so no key outlives it.
class WipeOnExit {
public:
    explicit WipeOnExit(TwoLayers& layers) : m_layers(layers) {}
    ~WipeOnExit() { m_layers.Wipe(); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    TwoLayers& m_layers;
};

}  // namespace lucen::content::detail
