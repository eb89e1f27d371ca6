/*
 * Splits text into parts or lines and joins lines back into passphrase bytes. A LineList wipes its
 * strings before dropping them, whether on Clear, on a new Assign or on destruction.
 */
#include <lucen/content/lists.h>
#include <lucen/content/wipe.h>

namespace lucen::content {

std::vector<std::string> SplitByDelimiter(std::string_view text, std::string_view delimiter) {
    std::vector<std::string> parts;
    if (delimiter.empty()) {
        parts.emplace_back(text);
        return parts;
    }
    std::size_t start = 0;
    for (std::size_t at = text.find(delimiter); at != std::string_view::npos;
         at = text.find(delimiter, start)) {
        parts.emplace_back(text.substr(start, at - start));
        start = at + delimiter.size();
    }
    // The rest is added even when empty, so "a,b," split at "," gives "a", "b" and "", and an
    // empty text gives one empty part.
    parts.emplace_back(text.substr(start));
    return parts;
}

LineList::~LineList() {
    Clear();
}

void LineList::Clear() {
    for (std::string& line : m_lines) {
        WipeString(line);
    }
    m_lines.clear();
}

void LineList::Assign(std::string_view text) {
    // The old lines are wiped before text is read, so text must not point into them.
    Clear();
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    // Sized first, so growing the vector never leaves copies of short lines behind.
    std::size_t breaks = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        breaks += (text[i] == '\n' || text[i] == '\r') ? 1 : 0;
    }
    // A CRLF was counted as two breaks, so this may reserve too much but never too little.
    m_lines.reserve(breaks + 1);
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        m_lines.emplace_back(text.substr(start, i - start));
        i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        start = i;
    }
    // A final break adds no empty line: "a\r\n" gives one line, while "a\n\nb" gives three.
    if (start < text.size()) {
        m_lines.emplace_back(text.substr(start));
    }
}

std::string LineList::PassphraseBytes() const {
    std::size_t size = 0;
    for (const std::string& line : m_lines) {
        // Two more for the CRLF put after each line, the last included: "ab" and "c" take 7 bytes.
        size += line.size() + 2;
    }
    std::string bytes;
    // Reserved up front so no reallocation leaves a copy of the key behind.
    bytes.reserve(size);
    for (const std::string& line : m_lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

ListIndexError::ListIndexError(std::size_t index)
    : std::runtime_error("List index out of bounds (" + std::to_string(index) + ")") {}

const std::string& ItemAt(const std::vector<std::string>& list, std::size_t index) {
    if (index >= list.size()) {
        throw ListIndexError(index);
    }
    return list[index];
}

}  // namespace lucen::content
