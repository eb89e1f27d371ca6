#include <lucen/content/gbk.h>
#include <lucen/content/scoring.h>

#include <charconv>
#include <cmath>

namespace lucen::content {

namespace {

int DigitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') {
        v = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
        v = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
        v = c - 'A' + 10;
    }
    return v;
}

}  // namespace

namespace {

// what() is a C string: a NUL in the entry (deciphered under a wrong key, say) would cut the
// message short, so it is shown as the mark for any byte that cannot be shown.
std::string Shown(std::string_view entry) {
    return FromGbk(entry).replace(QChar(u'\0'), QChar::ReplacementCharacter).toStdString();
}

// Appended in order: prepending a literal to a temporary string (operator+(const char*,
// string&&)) makes g++ 12 at -O3 warn about an impossible overlap inside libstdc++.
std::string NotAnIntegerMessage(std::string_view entry) {
    const std::string shown = Shown(entry);
    std::string message;
    message.reserve(shown.size() + 32);
    message += '\'';
    message += shown;
    message += "' is not a valid integer value";
    return message;
}

}  // namespace

ConversionError::ConversionError(std::string_view entry)
    : std::runtime_error(NotAnIntegerMessage(entry)) {}

std::int32_t StrToInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size()) {
        throw ConversionError(text);
    }
    // One past the largest magnitude, so -2147483648 fits and 2147483648 does not.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0) {
            throw ConversionError(text);
        }
        value = value * base + digit;
        if (value > limit) {
            throw ConversionError(text);
        }
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

double Score(const std::vector<std::optional<int>>& answers, double multiplier) {
    double sum = 0;
    for (const std::optional<int>& answer : answers) {
        sum += answer.value_or(0);
    }
    return sum * multiplier;
}

std::size_t BandIndex(const std::vector<std::string>& thresholds, double score) {
    std::size_t k = 0;
    for (const std::string& threshold : thresholds) {
        if (static_cast<double>(StrToInt(threshold)) > score) {
            break;
        }
        ++k;
    }
    return k;
}

std::string FormatScore(double score, std::string_view decimalSeparator) {
    if (std::isnan(score)) {
        return "NAN";
    }
    if (std::isinf(score)) {
        return score < 0 ? "-INF" : "INF";
    }
    if (score == 0) {
        return "0";
    }
    constexpr int kDigits = 15;
    constexpr int kScientificFrom = 15;   // 1E15
    constexpr int kScientificBelow = -4;  // 0.0001
    // A double's exact decimal expansion has at most 767 significant digits; printing all of
    // them lets the rounding below be a true half-up on the exact value. to_chars, unlike
    // printf, ignores the C locale, whose decimal point may be anything.
    char buffer[800];
    const std::to_chars_result printed = std::to_chars(
        buffer, buffer + sizeof buffer, std::fabs(score), std::chars_format::scientific, 770);
    std::string digits;
    const char* p = buffer;
    for (; *p != 'e'; ++p) {
        if (*p != '.') {
            digits += *p;
        }
    }
    int exponent = 0;
    std::from_chars(*(p + 1) == '+' ? p + 2 : p + 1, printed.ptr, exponent);

    std::string kept = digits.substr(0, kDigits);
    if (digits[kDigits] >= '5') {
        int j = kDigits - 1;
        for (; j >= 0 && kept[j] == '9'; --j) {
            kept[j] = '0';
        }
        if (j < 0) {
            kept.insert(kept.begin(), '1');
            kept.pop_back();
            ++exponent;
        } else {
            ++kept[j];
        }
    }
    while (kept.size() > 1 && kept.back() == '0') {
        kept.pop_back();
    }

    std::string out = score < 0 ? "-" : "";
    if (exponent >= kScientificFrom || exponent < kScientificBelow) {
        out += kept[0];
        if (kept.size() > 1) {
            out += decimalSeparator;
            out += kept.substr(1);
        }
        out += 'E';
        out += std::to_string(exponent);
    } else if (exponent < 0) {
        out += '0';
        out += decimalSeparator;
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += kept;
    } else {
        const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
        if (kept.size() <= whole) {
            out += kept;
            out.append(whole - kept.size(), '0');
        } else {
            out += kept.substr(0, whole);
            out += decimalSeparator;
            out += kept.substr(whole);
        }
    }
    return out;
}

}  // namespace lucen::content
