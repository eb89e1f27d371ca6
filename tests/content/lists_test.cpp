/*
 * Fixes the rules by which text becomes pass phrase bytes, and those for splitting and indexing
 * delimited lists. LineList cuts text at CR, LF or CR LF, stops at the first NUL, and gives its
 * bytes back with CR LF after each line. Since these bytes key the ciphers, a change in one rule
 * would change which stored values can be read. SplitByDelimiter keeps empty entries, so an
 * entry's position stays meaningful for ItemAt.
 */
#include <lucen/content/lists.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lucen::content {
namespace {

using Lines = std::vector<std::string>;
using namespace std::string_literals;

// One row: the input text, the lines it is cut into and the bytes those lines give.
struct AssignCase {
    std::string text;
    Lines lines;
    std::string passphrase;
};

class LineListAssign : public ::testing::TestWithParam<AssignCase> {};

TEST_P(LineListAssign, CutsLinesAndJoinsThemWithCrLf) {
    const AssignCase& c = GetParam();
    LineList list;
    // Filled first so that the second Assign is shown to replace the old lines, not add to them.
    list.Assign("left over\r\nfrom before");
    list.Assign(c.text);
    EXPECT_EQ(list.Lines(), c.lines);
    EXPECT_EQ(list.PassphraseBytes(), c.passphrase);
}

// A break ends a line and does not open another. In "a\r\r\nb" the first CR ends "a", the CR LF
// after it ends an empty line, and "b" is closed by the end of the text. Rows with a NUL need the
// s suffix, or the literal itself would stop there.
INSTANTIATE_TEST_SUITE_P(
    Rules, LineListAssign,
    ::testing::Values(AssignCase{"", {}, ""},                                     //
                      AssignCase{"abc", {"abc"}, "abc\r\n"},                      //
                      AssignCase{"abc\r\n", {"abc"}, "abc\r\n"},                  // final break
                      AssignCase{"abc\n", {"abc"}, "abc\r\n"},                    //
                      AssignCase{"abc\r", {"abc"}, "abc\r\n"},                    //
                      AssignCase{"a\r\nb", {"a", "b"}, "a\r\nb\r\n"},             // CR LF is one
                      AssignCase{"a\nb\nc", {"a", "b", "c"}, "a\r\nb\r\nc\r\n"},  // bare LF
                      AssignCase{"a\rb", {"a", "b"}, "a\r\nb\r\n"},               // bare CR
                      AssignCase{"a\n\rb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},     // LF CR is two
                      AssignCase{"a\r\r\nb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
                      AssignCase{"a\r\n\r\n", {"a", ""}, "a\r\n\r\n"},  // keeps one empty line
                      AssignCase{"\r\n", {""}, "\r\n"},                 //
                      AssignCase{"\n\n", {"", ""}, "\r\n\r\n"},         //
                      AssignCase{"\r\nx", {"", "x"}, "\r\nx\r\n"},      //
                      AssignCase{"ab\0cd\r\nef"s, {"ab"}, "ab\r\n"},    // ends at NUL
                      AssignCase{"ab\r\n\0cd"s, {"ab"}, "ab\r\n"},      //
                      AssignCase{"\0abc"s, {}, ""},                     //
                      AssignCase{"\xbb\xbc \t|{9234856}",
                                 {"\xbb\xbc \t|{9234856}"},
                                 "\xbb\xbc \t|{9234856}\r\n"}));

TEST(LineList, ClearEmptiesIt) {
    LineList list("a\nb");
    ASSERT_EQ(list.Lines().size(), 2u);
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
    // No lines give no bytes at all, not a lone CR LF; "\r\n" as text is different, since it holds
    // one empty line.
    EXPECT_EQ(list.PassphraseBytes(), "");
}

TEST(LineList, TextAndTextWithOneFinalBreakGiveTheSameBytes) {
    for (const char* text : {"k", "first\nsecond", "first\r\nsecond"}) {
        // "k" and "k\r\n" both key as "k\r\n", so a final break in a setting makes no difference.
        const LineList plain(text);
        const LineList withBreak(std::string(text) + "\r\n");
        EXPECT_EQ(plain.PassphraseBytes(), withBreak.PassphraseBytes()) << text;
    }
}

struct SplitCase {
    std::string text;
    std::string delimiter;
    Lines parts;
};

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, HasOneMoreEntryThanOccurrences) {
    const SplitCase& c = GetParam();
    // Adjacent, leading and trailing delimiters each leave an empty entry: "1||3" has two
    // delimiters and three entries. Dropping the empty one would move "3" from index 2 to 1.
    EXPECT_EQ(SplitByDelimiter(c.text, c.delimiter), c.parts);
}

const std::string V(ValueSeparator);
const std::string T(TextSeparator);

// The search runs left to right and resumes after each match. "aaaaa" cut by "aa" matches at 0 and
// 2 and leaves "a"; "{{9234856}9234856}" matches at 1, leaving "{" before and "9234856}" after. An
// empty delimiter matches nothing, so the text comes back whole.
INSTANTIATE_TEST_SUITE_P(
    Rules, Split,
    ::testing::Values(SplitCase{"", V, {""}},                       //
                      SplitCase{"7", V, {"7"}},                     //
                      SplitCase{"1|2|3", V, {"1", "2", "3"}},       //
                      SplitCase{"1||3", V, {"1", "", "3"}},         // adjacent
                      SplitCase{"1|2|", V, {"1", "2", ""}},         // trailing
                      SplitCase{"|1", V, {"", "1"}},                // leading
                      SplitCase{"|", V, {"", ""}},                  //
                      SplitCase{"||", V, {"", "", ""}},             //
                      SplitCase{"a|b{9234856}c", T, {"a|b", "c"}},  // text lists keep "|"
                      SplitCase{"{9234856}{9234856}", T, {"", "", ""}},
                      SplitCase{"x{923485}y{9234856}", T, {"x{923485}y", ""}},  // partial
                      SplitCase{"{{9234856}9234856}", T, {"{", "9234856}"}},    // first first
                      SplitCase{"aaaaa", "aa", {"", "", "a"}},                  // no overlap
                      SplitCase{"a|b", "", {"a|b"}}));

// Indexes start at 0, so an index equal to the size is the first invalid one, and an empty list
// has no valid index.
TEST(ItemAt, ReturnsTheEntryOrFailsWithTheIndex) {
    const Lines list{"a", "b"};
    EXPECT_EQ(ItemAt(list, 1), "b");
    try {
        ItemAt(list, 2);
        FAIL() << "no error for index 2";
    } catch (const ListIndexError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (2)");
    }
    EXPECT_THROW(ItemAt(Lines{}, 0), ListIndexError);
}

}  // namespace
}  // namespace lucen::content
