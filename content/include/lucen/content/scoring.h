#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lucen::content {

// "'<entry>' is not a valid integer value"; the entry is shown as UTF-8 (decoded from GBK).
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(std::string_view entry);
};

// Leading blanks (byte 32 only), an optional sign, then decimal digits, or hexadecimal digits
// after "$", "0x", "0X" or "x". Nothing may follow; the value must fit in 32 signed bits.
// Anything else throws ConversionError.
std::int32_t StrToInt(std::string_view text);

// The sum of the answers (an unanswered item counts 0) times the multiplier.
double Score(const std::vector<std::optional<int>>& answers, double multiplier);

// The number of leading thresholds not above score: a score equal to a threshold goes past it.
// Thresholds are walked in the order given and converted by StrToInt, which throws on the first
// one that does not convert.
std::size_t BandIndex(const std::vector<std::string>& thresholds, double score);

// 15 significant digits rounded half up, trailing zeros dropped, no separator for a whole
// number; magnitudes (after rounding) from 1E15 up or below 0.0001 in scientific form: "1E15",
// "1.5E-7". Zero is "0".
std::string FormatScore(double score, std::string_view decimalSeparator);

}  // namespace lucen::content
