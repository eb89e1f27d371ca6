#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lucen::content {

// Separates the entries of value lists (option values, category codes, thresholds).
inline constexpr std::string_view ValueSeparator = "|";
// Separates the entries of text lists (option captions, category captions, result texts).
inline constexpr std::string_view TextSeparator = "{9234856}";

// Cuts text at every occurrence of delimiter, first occurrence first, exact bytes, no overlap.
// The result always has one more entry than there are occurrences: "" gives {""}, "a||b" gives
// {"a", "", "b"}, "a|" gives {"a", ""}. An empty delimiter never occurs: {text}.
std::vector<std::string> SplitByDelimiter(std::string_view text, std::string_view delimiter);

// An ordered list of byte strings filled from a whole text. A line ends at CR, at LF, or at CR LF
// (one break); LF CR is two breaks. The text ends at its first NUL byte. A break at the very end
// adds no empty line. The lines may hold key material, so the list wipes them whenever it lets
// go of them.
class LineList {
public:
    LineList() = default;
    explicit LineList(std::string_view text) { Assign(text); }
    ~LineList();
    LineList(const LineList&) = delete;
    LineList& operator=(const LineList&) = delete;

    void Assign(std::string_view text);
    void Clear();

    // Every line followed by CR LF, the last one included; an empty list gives no bytes.
    std::string PassphraseBytes() const;

    const std::vector<std::string>& Lines() const { return m_lines; }
    bool IsEmpty() const { return m_lines.empty(); }

private:
    std::vector<std::string> m_lines;
};

class ListIndexError : public std::runtime_error {
public:
    explicit ListIndexError(std::size_t index);
};

// list[index], or ListIndexError "List index out of bounds (<index>)".
const std::string& ItemAt(const std::vector<std::string>& list, std::size_t index);

}  // namespace lucen::content
