/*
 * Checks that content written as YAML reads back unchanged, and that simple text is written
 * without needless quoting. The round trip builds a tree in memory, turns it into a stream, reads
 * that stream and compares the two trees. A shared list of awkward texts feeds the fields of the
 * tree, some of them by index, so the order of that list matters.
 */
#include <lucen/tools/database.h>
#include <lucen/tools/sources.h>
#include <lucen/tools/yaml_writer.h>

#include <gtest/gtest.h>

namespace lucen::tools {
namespace {

// Texts YAML would read as something else if written as they are. (Trailing line breaks are
// not among them: the reader drops those from every text.)
const std::vector<std::string> kAwkward{
    "plain 中文",
    " leading blank",
    "trailing blank ",
    "key: value",
    "a #not a comment",
    "#comment",
    "- dash",
    "? question",
    "\"double\"",
    "'single'",
    "back\\slash",
    "null",
    "~",
    "true",
    "yes",
    "No",
    "123",
    "1.5",
    "0x1F",
    "[list]",
    "{map}",
    "a, b",
    "&anchor",
    "*alias",
    "!tag",
    "%directive",
    "@at",
    "`tick",
    "|pipe",
    ">fold",
    "two\nlines",
    " blank first\nline",
    "line\n  indented line",
    "\nstarts with a break",
    "gap\n\n\nlines",
    "tab\there",
    "cr\r\nlf",
    "control\x01",
    "line\xe2\x80\xa8separator",
    "---",
    "...",
    "a|b{9234856}c",
};

TEST(YamlWriter, AwkwardTextsSurviveAStream) {
    Scale scale;
    scale.name = "名称";
    scale.remarks = "remarks";
    scale.citation = "c";
    scale.licence = "l";
    scale.multiplier = 0.1;
    for (const std::string& text : kAwkward) {
        Item item;
        item.text = text;
        item.instructions = text;
        // Each text goes through three positions, as item text, instructions and option caption,
        // since the writer may need a different form in each.
        item.options = {{0, text, {}}, {-7, "x", {}}};
        scale.items.push_back(item);
    }
    scale.categories = {{1, kAwkward[1], {}}, {2, kAwkward[3], {}}};
    // A band set has one text more than it has thresholds: the three limits -5, 0 and 10 divide
    // the scores into four ranges.
    scale.bands = {{1, {-5, 0, 10}, {kAwkward[30], kAwkward[31], kAwkward[4], "d"}, {}},
                   {2, {1}, {"a", "b"}, {}}};
    Folder folder{" folder: name", "two\nlines", {Node{scale}}, {}};
    // The folder already holds its own copy of the scale, so these changes affect only the second
    // root, which covers a scale without categories whose band set names none.
    Scale plain = scale;
    plain.categories.clear();
    plain.bands = {{std::nullopt, {3}, {"lo", "hi"}, {}}};
    plain.remarks = kAwkward[33];
    SourceTree tree;
    tree.roots = {Node{folder}, Node{plain}};

    const std::string stream = SourceStream(tree);
    Diagnostics d;
    const SourceTree back = ReadStream(stream, "stream", d);
    // Warnings fail the test as well as errors, because every entry is reported.
    for (const Diagnostics::Entry& entry : d.Entries()) {
        ADD_FAILURE() << Format(entry);
    }
    EXPECT_TRUE(SameContent(tree, back)) << stream;
}

TEST(YamlWriter, PlainTextStaysPlain) {
    EXPECT_EQ(YamlScalar("完全不会", 0), "完全不会");
    EXPECT_EQ(YamlScalar("a b", 0), "a b");
    // With an indent of 2 the block's lines start at column 4, and "|-" keeps the reader from
    // adding a final line break.
    EXPECT_EQ(YamlScalar("one\ntwo", 2), "|-\n    one\n    two");
    EXPECT_EQ(YamlScalar("one\ntwo", 2, true), "\"one\\ntwo\"");
}

}  // namespace
}  // namespace lucen::tools
