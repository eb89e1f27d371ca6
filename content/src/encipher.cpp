/*
 * Turns text into its stored form by running it through Rijndael and then feeding that text result
 * to DES, either with a keying made for one call or with an object that keeps its keys between
 * calls.
 */
#include "two_layers.h"

#include <lucen/content/encipher.h>

namespace lucen::content {

std::string Encipher(std::string_view plainGbk, std::string_view passphraseBytes) {
    detail::TwoLayers layers;
    layers.Key(passphraseBytes);
    const std::string inner = layers.Inner().EncryptText(plainGbk);
    std::string stored = layers.Outer().EncryptText(inner);
    layers.Wipe();
    return stored;
}

Encipherer::Encipherer(std::string_view passphraseBytes)
    : m_layers(std::make_unique<detail::TwoLayers>()) {
    m_layers->Key(passphraseBytes);
}

Encipherer::~Encipherer() = default;  // TwoLayers wipes itself

std::string Encipherer::Encipher(std::string_view plainGbk) {
    // Without this, the result would depend on the texts this object enciphered earlier.
    m_layers->ResetChains();
    const std::string inner = m_layers->Inner().EncryptText(plainGbk);
    return m_layers->Outer().EncryptText(inner);
}

std::string WrapContentKey(std::string_view contentKeyText, std::string_view wrapPassphraseBytes) {
    return Encipher(contentKeyText, wrapPassphraseBytes);
}

}  // namespace lucen::content
