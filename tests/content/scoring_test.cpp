/*
 * Pins down how entry text becomes an integer, how answers add up to a score, how a score picks a
 * band and how it is printed. Tables of cases drive StrToInt, BandIndex and FormatScore, while
 * single tests cover Score, message text and the locale. The pieces meet in the thresholds:
 * BandIndex takes them as text, accepts forms such as " 5" and "$A", and fails with the same
 * ConversionError as StrToInt when it reaches one that does not convert.
 */
#include "comma_locale.h"

#include <lucen/content/scoring.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace lucen::content {
namespace {

struct IntCase {
    std::string text;
    std::int32_t value;
};

class StrToIntAccepts : public ::testing::TestWithParam<IntCase> {};

TEST_P(StrToIntAccepts, Converts) {
    EXPECT_EQ(StrToInt(GetParam().text), GetParam().value);
}

// Leading spaces, then one optional sign, then decimal digits or a hex prefix: "$", "x", "0x" or
// "0X". The sign goes before the prefix, so "-$10" is -16. Leading zeros do not mean octal: "007"
// is 7. Both ends of the 32-bit range have to convert.
INSTANTIATE_TEST_SUITE_P(
    Forms, StrToIntAccepts,
    ::testing::Values(IntCase{"0", 0}, IntCase{"12", 12}, IntCase{"007", 7}, IntCase{" 12", 12},
                      IntCase{"   -5", -5}, IntCase{"-5", -5}, IntCase{"+5", 5}, IntCase{"$1F", 31},
                      IntCase{"$1f", 31}, IntCase{"0x1f", 31}, IntCase{"0X1F", 31},
                      IntCase{"x1F", 31}, IntCase{"-$10", -16}, IntCase{" +0x10", 16},
                      IntCase{"$7FFFFFFF", 2147483647},
                      IntCase{"2147483647", std::numeric_limits<std::int32_t>::max()},
                      IntCase{"-2147483648", std::numeric_limits<std::int32_t>::min()}));

class StrToIntRejects : public ::testing::TestWithParam<std::string> {};

TEST_P(StrToIntRejects, WithTheEntryInTheMessage) {
    const std::string& text = GetParam();
    try {
        StrToInt(text);
        // Reached when StrToInt returned normally. An exception of another type is not caught here
        // and fails the test as well.
        FAIL() << "accepted '" << text << "'";
    } catch (const ConversionError& e) {
        EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid integer value");
    }
}

// The near misses matter most: spaces may lead but not trail, a tab is not skipped, a bare "X" is
// no prefix though "x" is, and a sign may not follow "$". "$80000000" is 2147483648, one past the
// maximum, and must be refused, not wrapped to a negative number.
INSTANTIATE_TEST_SUITE_P(Forms, StrToIntRejects,
                         ::testing::Values("", " ", "12 ", "12\r\n", "\t12", "1 2", "+", "-", "$",
                                           "0x", "x", "X1F", "0x1G", "$-1", "--5", "+-5", "- 5",
                                           "1.5", "1e3", "abc", "2147483648", "-2147483649",
                                           "$80000000", "99999999999999999999"));

TEST(StrToInt, MessageShowsAGbkEntryAsUtf8) {
    try {
        StrToInt("\xca\xae");  // 十 in GBK
        FAIL();
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), "'十' is not a valid integer value");
    }
}

TEST(StrToInt, MessageOfAnEntryHoldingNulIsWhole) {
    try {
        // The length 3 keeps the NUL, since a string built from the bare pointer would end after
        // "1". The literal is split because "\02" would be read as one octal escape.
        StrToInt(
            std::string("1\0"
                        "2",
                        3));
        FAIL();
    } catch (const ConversionError& e) {
        // This comparison ends at the first NUL, so the expected text can match only if the
        // message has replaced the NUL, here by U+FFFD.
        EXPECT_STREQ(e.what(), "'1\uFFFD2' is not a valid integer value");
    }
}

TEST(Score, SumsAnswersWithNullAsZeroTimesTheMultiplier) {
    const std::vector<std::optional<int>> answers{5, 10, 8};
    // (5 + 10 + 8) * 0.5 = 11.5, so the product keeps its fraction and is not cut to an integer.
    EXPECT_DOUBLE_EQ(Score(answers, 0.5), 11.5);
    EXPECT_DOUBLE_EQ(Score(answers, 1), 23);
    EXPECT_DOUBLE_EQ(Score({5, std::nullopt, 18}, 1), 23);
    EXPECT_DOUBLE_EQ(Score({42}, 1.25), 52.5);
    EXPECT_DOUBLE_EQ(Score({}, 1.25), 0);
    EXPECT_DOUBLE_EQ(Score({-3, 1}, 2), -4);
}

// The index is a count of thresholds passed, so it runs from 0 to the size of the list, one more
// value than there are thresholds.
struct BandCase {
    std::vector<std::string> thresholds;
    double score;
    std::size_t index;
};

class Band : public ::testing::TestWithParam<BandCase> {};

TEST_P(Band, CountsLeadingThresholdsNotAboveTheScore) {
    EXPECT_EQ(BandIndex(GetParam().thresholds, GetParam().score), GetParam().index);
}

const std::vector<std::string> kTens{"10", "20", "30"};

// A score equal to a threshold has passed it: 10 gives 1, while 9.999 gives 0 because the score is
// not rounded first. With " 5" and "$A" the thresholds are 5 and 10, so a score of 10 passes both
// and gives 2.
INSTANTIATE_TEST_SUITE_P(
    Edges, Band,
    ::testing::Values(BandCase{kTens, 9, 0}, BandCase{kTens, 10, 1}, BandCase{kTens, 19, 1},
                      BandCase{kTens, 29.5, 2}, BandCase{kTens, 30, 3}, BandCase{kTens, 1000, 3},
                      BandCase{kTens, -1, 0}, BandCase{kTens, 9.999, 0}, BandCase{{}, 5, 0},
                      BandCase{{"50", "60", "70"}, 52.5, 1}, BandCase{{" 5", "$A"}, 10, 2},
                      // Stored order, not sorted: the walk stops at the first threshold above.
                      BandCase{{"20", "10"}, 15, 0}, BandCase{{"20", "10"}, 25, 2},
                      // Entries after the stop are never converted.
                      BandCase{{"10", "oops"}, 5, 0}));

TEST(Band, ThresholdThatDoesNotConvertFails) {
    // A score of 15 passes "10", so the walk goes on to "oops" and has to convert it. The table's
    // score of 5 stops before that entry and gets an index.
    EXPECT_THROW(BandIndex({"10", "oops"}, 15), ConversionError);
    // What a missing band row gives: one empty threshold.
    EXPECT_THROW(BandIndex({""}, 0), ConversionError);
}

struct FormatCase {
    double score;
    std::string text;
};

class Format : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Format, PointSeparator) {
    EXPECT_EQ(FormatScore(GetParam().score, "."), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Format,
    ::testing::Values(FormatCase{11.5, "11.5"}, FormatCase{23, "23"}, FormatCase{52.5, "52.5"},
                      FormatCase{0, "0"}, FormatCase{-0.0, "0"}, FormatCase{-11.5, "-11.5"},
                      FormatCase{100, "100"}, FormatCase{0.1, "0.1"}, FormatCase{0.1 + 0.2, "0.3"},
                      FormatCase{1.0 / 3, "0.333333333333333"},
                      FormatCase{2.0 / 3, "0.666666666666667"}, FormatCase{1e15, "1E15"},
                      FormatCase{999999999999999, "999999999999999"},
                      // Rounds up to 10^15 at the 15th digit, so it goes scientific.
                      FormatCase{999999999999999.5, "1E15"},
                      FormatCase{123456789012345678.0, "1.23456789012346E17"},
                      // An exact tie at the 16th digit rounds up (half-even would give 1E15).
                      FormatCase{1000000000000005, "1.00000000000001E15"},
                      FormatCase{1000000000000015, "1.00000000000002E15"},
                      FormatCase{0.0001, "0.0001"}, FormatCase{0.00012345, "0.00012345"},
                      FormatCase{0.00001, "1E-5"}, FormatCase{-0.00001, "-1E-5"},
                      FormatCase{1.5e-7, "1.5E-7"}, FormatCase{1e300, "1E300"},
                      FormatCase{-2.5e20, "-2.5E20"}, FormatCase{1e-300, "1E-300"},
                      FormatCase{123456.789, "123456.789"}));

// The separator stands in for the decimal point alone, so 23 and 1E15, which have none, come out
// the same as with a point.
TEST(Format, UsesTheGivenDecimalSeparator) {
    EXPECT_EQ(FormatScore(11.5, ","), "11,5");
    EXPECT_EQ(FormatScore(23, ","), "23");
    EXPECT_EQ(FormatScore(1.5e-7, ","), "1,5E-7");
    EXPECT_EQ(FormatScore(0.0001, ","), "0,0001");
    EXPECT_EQ(FormatScore(1e15, ","), "1E15");
}

// The program runs in the desktop's locale; a comma decimal point there must not leak into
// the digits.
TEST(Format, IgnoresTheLocaleDecimalPoint) {
    // The object is named so that it lives until the test ends; a temporary would be destroyed
    // before the first check.
    const lucen::testing::CommaLocale comma;
    if (!comma.Active()) {
        GTEST_SKIP() << "no locale with a decimal comma can be made here";
    }
    // Both separators are tried, because a comma taken from the locale would go unnoticed where a
    // comma is asked for and shows only in the cases that want a point.
    EXPECT_EQ(FormatScore(11.5, ","), "11,5");
    EXPECT_EQ(FormatScore(52.5, "."), "52.5");
    EXPECT_EQ(FormatScore(1.0 / 3, "."), "0.333333333333333");
    EXPECT_EQ(FormatScore(1.5e-7, ","), "1,5E-7");
    EXPECT_EQ(FormatScore(123456789012345678.0, "."), "1.23456789012346E17");
}

}  // namespace
}  // namespace lucen::content
