/*
 * Hands a string's characters to WipeBytes before clearing it, because clearing alone need not
 * erase the memory.
 */
#include <lucen/cipher/cipher_base.h>
#include <lucen/content/wipe.h>

namespace lucen::content {

void WipeString(std::string& text) noexcept {
    if (!text.empty()) {
        cipher::WipeBytes(text.data(), text.size());
    }
    text.clear();
}

void WipeString(QString& text) {
    if (!text.isEmpty()) {
        QChar* data = text.data();
        // WipeBytes counts bytes, and a QChar takes two.
        cipher::WipeBytes(data, static_cast<std::size_t>(text.size()) * sizeof(QChar));
    }
    text.clear();
}

}  // namespace lucen::content
