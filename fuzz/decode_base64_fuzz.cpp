#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <lucen/cipher/base64.h>

// Any text decodes to at most count / 4 * 3 bytes, and encoding then decoding gives the bytes back.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string bytes = lucen::cipher::DecodeBase64Text(text);
    if (bytes.size() > size / 4 * 3) {
        std::abort();
    }
    if (lucen::cipher::DecodeBase64Text(lucen::cipher::EncodeBase64Text(text)) != text) {
        std::abort();
    }
    return 0;
}
