#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <lucen/content/lists.h>

using namespace lucen::content;

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// What the pass phrase bytes of a text must be: the text up to its first NUL with every break
// (CR LF, CR or LF) made CR LF, and a last line without a break given one.
std::string ExpectedPassphraseBytes(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += text[i];
        }
    }
    if (!text.empty() && text.back() != '\r' && text.back() != '\n') {
        out += "\r\n";
    }
    return out;
}

void CheckSplit(std::string_view text, std::string_view delimiter) {
    const std::vector<std::string> parts = SplitByDelimiter(text, delimiter);
    Check(!parts.empty());
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            joined += delimiter;
        }
        joined += parts[i];
        // The cut is at every occurrence, so none is left inside a part.
        Check(delimiter.empty() || parts[i].find(delimiter) == std::string::npos);
    }
    Check(joined == text);
    Check(!delimiter.empty() || parts.size() == 1);
    Check(&ItemAt(parts, parts.size() - 1) == &parts.back());
    try {
        ItemAt(parts, parts.size());
        std::abort();
    } catch (const ListIndexError& e) {
        Check(e.what() == "List index out of bounds (" + std::to_string(parts.size()) + ")");
    }
}

}  // namespace

// The first byte picks the delimiter: one of the two the content uses, or a short one of the
// input's own; the rest is the text. The same text also fills a line list.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.empty()) {
        return 0;
    }
    const unsigned pick = static_cast<unsigned char>(input[0]);
    input.remove_prefix(1);
    std::string_view delimiter;
    if (pick % 4 == 0) {
        delimiter = ValueSeparator;
    } else if (pick % 4 == 1) {
        delimiter = TextSeparator;
    } else {
        const std::size_t length = std::min<std::size_t>(pick / 4 % 4, input.size());
        delimiter = input.substr(0, length);
        input.remove_prefix(length);
    }
    CheckSplit(input, delimiter);

    LineList lines(input);
    const std::string bytes = lines.PassphraseBytes();
    Check(bytes == ExpectedPassphraseBytes(input));
    std::size_t breaks = 0;
    for (const std::string& line : lines.Lines()) {
        Check(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
        ++breaks;
    }
    Check(lines.IsEmpty() == bytes.empty());
    // Every line ends in exactly one CR LF.
    std::size_t crlf = 0;
    for (std::size_t at = bytes.find("\r\n"); at != std::string::npos;
         at = bytes.find("\r\n", at + 2)) {
        ++crlf;
    }
    Check(crlf == breaks);
    // Filling the list again replaces what it held.
    lines.Assign(input);
    Check(lines.PassphraseBytes() == bytes);
    lines.Clear();
    Check(lines.IsEmpty() && lines.PassphraseBytes().empty());
    return 0;
}
