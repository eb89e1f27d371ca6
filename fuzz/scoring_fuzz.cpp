#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include <lucen/content/lists.h>
#include <lucen/content/scoring.h>

using namespace lucen::content;

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A formatted score taken apart: its sign, significant digits (no leading or trailing zeros)
// and the decimal exponent of the first of them.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// Reads FormatScore's output back, checking its form on the way: an optional "-", digits, the
// separator and more digits only when they do not all vanish, and "E<exponent>" exactly for
// magnitudes from 1E15 up or below 0.0001.
Decimal Parse(std::string text, std::string_view separator) {
    Decimal d;
    if (!text.empty() && text[0] == '-') {
        d.negative = true;
        text.erase(0, 1);
    }
    std::string mantissa = text;
    std::optional<int> scientific;
    if (const std::size_t e = text.find('E'); e != std::string::npos) {
        mantissa = text.substr(0, e);
        const std::string exponent = text.substr(e + 1);
        Check(!exponent.empty());
        Check(exponent[0] != '+' && (exponent[0] != '0' || exponent == "0"));
        Check(
            std::all_of(exponent.begin() + (exponent[0] == '-' ? 1 : 0), exponent.end(), IsDigit));
        scientific = std::stoi(exponent);
    }
    std::string whole = mantissa;
    std::string fraction;
    if (const std::size_t at = mantissa.find(separator); at != std::string::npos) {
        whole = mantissa.substr(0, at);
        fraction = mantissa.substr(at + separator.size());
        Check(!fraction.empty() && fraction.back() != '0');
    }
    Check(!whole.empty() && std::all_of(whole.begin(), whole.end(), IsDigit));
    Check(std::all_of(fraction.begin(), fraction.end(), IsDigit));
    Check(whole.size() == 1 || whole[0] != '0');
    const std::string all = whole + fraction;
    const std::size_t lead = all.find_first_not_of('0');
    Check(lead != std::string::npos);
    d.digits = all.substr(lead);
    while (d.digits.size() > 1 && d.digits.back() == '0') {
        d.digits.pop_back();
    }
    d.exponent = static_cast<int>(whole.size()) - 1 - static_cast<int>(lead);
    if (scientific) {
        Check(whole.size() == 1 && whole != "0");
        d.exponent = *scientific;
        Check(d.exponent >= 15 || d.exponent < -4);
    } else {
        Check(d.exponent < 15 && d.exponent >= -4);
    }
    Check(d.digits.size() <= 15);
    return d;
}

// The magnitude rounded to 15 significant digits half up, worked out by the C library's exact
// printing instead: it rounds half to even, so a tie is settled from the full expansion.
Decimal Expected(double score) {
    char text[1024];
    std::snprintf(text, sizeof text, "%.14e", std::fabs(score));
    Decimal d;
    d.negative = score < 0;
    std::string digits;
    const char* p = text;
    for (; *p != 'e'; ++p) {
        if (*p != '.') {
            digits += *p;
        }
    }
    d.exponent = std::atoi(p + 1);
    char exact[1024];
    std::snprintf(exact, sizeof exact, "%.780e", std::fabs(score));
    std::string all;
    for (const char* q = exact; *q != 'e'; ++q) {
        if (*q != '.') {
            all += *q;
        }
    }
    const bool tie = all[15] == '5' && all.find_first_not_of('0', 16) == std::string::npos;
    const bool roundedDown = all.compare(0, 15, digits) == 0;
    if (tie && roundedDown) {
        int j = 14;
        for (; j >= 0 && digits[j] == '9'; --j) {
            digits[j] = '0';
        }
        if (j < 0) {
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++d.exponent;
        } else {
            ++digits[j];
        }
    }
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
    d.digits = digits;
    return d;
}

void CheckFormat(double score, std::string_view separator) {
    const std::string text = FormatScore(score, separator);
    if (std::isnan(score)) {
        Check(text == "NAN");
        return;
    }
    if (std::isinf(score)) {
        Check(text == (score < 0 ? "-INF" : "INF"));
        return;
    }
    if (score == 0) {
        Check(text == "0");
        return;
    }
    const Decimal got = Parse(text, separator);
    const Decimal want = Expected(score);
    Check(got.negative == want.negative && got.digits == want.digits &&
          got.exponent == want.exponent);
}

}  // namespace

// Eight bytes are the score, any double; one byte picks the decimal separator; the rest are
// answers for Score and a threshold list as it comes out of the database, cut at "|".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    double score = 0;
    const std::vector<std::uint8_t> raw = in.ConsumeBytes<std::uint8_t>(sizeof score);
    if (!raw.empty()) {
        std::memcpy(&score, raw.data(), raw.size());
    }
    static const char* const kSeparators[] = {".", ",", "\xC2\xB7"};
    const char* separator = kSeparators[in.ConsumeIntegralInRange<int>(0, 2)];
    CheckFormat(score, separator);

    std::vector<std::optional<int>> answers(in.ConsumeIntegralInRange<std::size_t>(0, 64));
    std::int64_t sum = 0;
    for (std::optional<int>& answer : answers) {
        if (in.ConsumeBool()) {
            answer = in.ConsumeIntegral<int>();
            sum += *answer;
        }
    }
    // Whole numbers this small add up exactly in a double.
    Check(Score(answers, 1) == static_cast<double>(sum));
    if (std::isfinite(score)) {
        Check(Score(answers, score) == static_cast<double>(sum) * score);
    }

    const std::vector<std::string> thresholds =
        SplitByDelimiter(in.ConsumeRemainingBytesAsString(), ValueSeparator);
    // The band is past every leading threshold not above the score, stopping at the first
    // that is, or at the first that does not convert, which throws.
    std::size_t expected = 0;
    bool throws = false;
    for (const std::string& threshold : thresholds) {
        try {
            if (static_cast<double>(StrToInt(threshold)) > score) {
                break;
            }
        } catch (const ConversionError&) {
            throws = true;
            break;
        }
        ++expected;
    }
    try {
        const std::size_t band = BandIndex(thresholds, score);
        Check(!throws && band == expected);
    } catch (const ConversionError&) {
        Check(throws);
    }
    return 0;
}
