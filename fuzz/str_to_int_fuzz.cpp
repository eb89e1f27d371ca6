/*
 * Compares StrToInt with a second reading of the same text built on from_chars, and aborts the
 * process on a mismatch. Both sides become an optional, empty for refused text, so one equality
 * covers value and refusal alike. Inputs of four bytes or more also supply a number that is
 * written out in decimal and prefixed hex and must read back unchanged.
 */
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <lucen/content/scoring.h>

using namespace lucen::content;

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The accepted forms read by the standard library instead: blanks, a sign, a prefix, and then
// digits that from_chars takes whole.
std::optional<std::int32_t> Reference(std::string_view text) {
    // Only leading spaces are skipped; a trailing one later fails the digit test.
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    text.remove_prefix(first);
    bool negative = false;
    if (StartsWith(text, "+") || StartsWith(text, "-")) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (StartsWith(text, "$") || StartsWith(text, "x")) {
        base = 16;
        text.remove_prefix(1);
    } else if (StartsWith(text, "0x") || StartsWith(text, "0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    const auto isDigit = [base](char c) {
        return base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                          : (c >= '0' && c <= '9');
    };
    // Needed before from_chars, which would stop quietly at the first bad character; it also
    // refuses a bare sign or prefix and a second sign, as in "--5".
    if (text.empty() || !std::all_of(text.begin(), text.end(), isDigit)) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    // The cap at 2^40 keeps the cast and negation in range while staying outside 32 bits.
    // Uncapped, 18446744073709551615 would turn into -1 and pass.
    const std::int64_t value =
        negative ? -static_cast<std::int64_t>(std::min<std::uint64_t>(magnitude, 1ULL << 40))
                 : static_cast<std::int64_t>(std::min<std::uint64_t>(magnitude, 1ULL << 40));
    if (value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> Converted(std::string_view text) {
    try {
        return StrToInt(text);
    } catch (const ConversionError& e) {
        const std::string message = e.what();
        const std::string_view tail = "' is not a valid integer value";
        // The size test comes first because the subtraction after it would wrap around on a
        // shorter message.
        Check(message.size() >= 1 + tail.size() && message.front() == '\'' &&
              message.compare(message.size() - tail.size(), tail.size(), tail) == 0);
        return std::nullopt;
    }
}

std::string Hex(std::uint32_t magnitude) {
    char buffer[16];
    const auto printed = std::to_chars(buffer, buffer + sizeof buffer, magnitude, 16);
    return std::string(buffer, printed.ptr);
}

}  // namespace

// Any text converts exactly when the reference reads it, to the same value; and the first four
// bytes, as a number, read back from each form a threshold may be written in.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Check(Converted(text) == Reference(text));

    if (size >= 4) {
        std::int32_t value = 0;
        std::memcpy(&value, data, sizeof value);
        Check(Converted(std::to_string(value)) == value);
        // Widened before negating, since -2147483648 has no positive 32-bit counterpart; its
        // magnitude prints as 80000000.
        const std::int64_t wide = value;
        const std::string sign = wide < 0 ? "-" : "";
        const std::string hex = Hex(static_cast<std::uint32_t>(wide < 0 ? -wide : wide));
        for (const char* prefix : {"$", "x", "0x", "0X"}) {
            Check(Converted("  " + sign + prefix + hex) == value);
        }
        // Moving 2^32 away from zero keeps the low 32 bits, so 5 becomes 4294967301, which a
        // conversion that merely truncated would accept as 5.
        Check(!Converted(std::to_string(wide < 0 ? wide - (1LL << 32) : wide + (1LL << 32))));
    }
    return 0;
}
