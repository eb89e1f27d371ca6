#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <lucen/cipher/base64.h>
#include <lucen/cipher/des.h>
#include <lucen/cipher/rijndael.h>
#include <lucen/cipher/sha512.h>

// Deciphers the input as a stored field through both layers, as the content reader does, and
// checks that re-enciphering from the same chain start gives the decoded bytes back.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lucen::cipher;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static Des des;
    static Rijndael rijndael;
    des.SetKeyFromPassphrase("fuzz", Sha512::Class());
    rijndael.SetKeyFromPassphrase("fuzz", Sha512::Class());
    const std::string inner = des.DecryptText(text);
    const std::string plain = rijndael.DecryptText(inner);
    if (plain.size() != DecodeBase64Text(inner).size()) {
        std::abort();
    }
    des.ResetChain();
    if (DecodeBase64Text(des.EncryptText(inner)) != DecodeBase64Text(text)) {
        std::abort();
    }
    des.Wipe();
    rijndael.Wipe();
    return 0;
}
