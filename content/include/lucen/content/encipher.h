#pragma once

#include <string>
#include <string_view>

namespace lucen::content {

// The writing side of the content protection, for the authoring tool and tests.
// passphraseBytes are the exact bytes that key the ciphers: a line list's PassphraseBytes().

// plainGbk in the two layers: Rijndael EncryptText, then DES EncryptText over its Base64.
std::string Encipher(std::string_view plainGbk, std::string_view passphraseBytes);

// The content key text in the same two layers, under the wrap pass phrase: what
// WrappedContentKey holds.
std::string WrapContentKey(std::string_view contentKeyText, std::string_view wrapPassphraseBytes);

}  // namespace lucen::content
