#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace lucen::content {

namespace detail {
class TwoLayers;
}

// The writing side of the content protection, for the authoring tool and tests.
// passphraseBytes are the exact bytes that key the ciphers: a line list's PassphraseBytes().

// plainGbk in the two layers: Rijndael EncryptText, then DES EncryptText over its Base64.
std::string Encipher(std::string_view plainGbk, std::string_view passphraseBytes);

// Encipher for many texts under one pass phrase: both ciphers are keyed once, and every text
// starts from the chains that keying gave, so each result equals Encipher's. The keys are wiped
// when the object goes.
class Encipherer {
public:
    explicit Encipherer(std::string_view passphraseBytes);
    ~Encipherer();
    Encipherer(const Encipherer&) = delete;
    Encipherer& operator=(const Encipherer&) = delete;

    std::string Encipher(std::string_view plainGbk);

private:
    std::unique_ptr<detail::TwoLayers> m_layers;
};

// The content key text in the same two layers, under the wrap pass phrase: what
// WrappedContentKey holds.
std::string WrapContentKey(std::string_view contentKeyText, std::string_view wrapPassphraseBytes);

}  // namespace lucen::content
