/*
 * Runs the content tool through Tool() and compares its exit status and printed text with what is
 * expected, mostly for the check command. Fixture() supplies the sources; other tests write trees
 * and streams into a temporary directory of their own. Two tables of fixtures, one of errors and
 * one of warnings, are each run through a single parameterised body. Across the tests, bad sources
 * exit 1, a warning exits 1 just under --strict, and a wrong command line exits 2. The expected
 * texts are literal, so rewording a message in the tool means changing it here too.
 */
#include "comma_locale.h"
#include "tool_test_util.h"

#include <lucen/store/schema.h>
#include <lucen/version.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace lucen::testing {
namespace {

// One row of the error table. The test joins these fields into a single string, so they must match
// the tool's output character for character.
struct BadSource {
    std::string fixture;  // named for what is wrong with it
    // Line and column count from 1. A fault with no better place, such as the absent citation of
    // missing-citation.yaml, is expected at 1:1.
    int line;
    int column;
    // Must begin right after "error: " but may stop early, because the test searches for it as
    // part of the output: the row for texts-one-too-many.yaml leaves the end of its message open.
    std::string message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadSource. Without it a failing row would be shown as the raw bytes of the struct instead of the
// fixture's name.
void PrintTo(const BadSource& s, std::ostream* os) {
    *os << s.fixture;
}

// Holds no state: a row needs nothing but GetParam(), and the fixtures are read where they lie.
class CheckRejects : public ::testing::TestWithParam<BadSource> {};

TEST_P(CheckRejects, WithFileLineAndMessage) {
    // A reference is enough, since GoogleTest keeps the parameter alive while the test runs.
    const BadSource& bad = GetParam();
    const ToolRun run = Tool({"check", Fixture(bad.fixture)});
    EXPECT_EQ(run.code, 1);
    // For category-code-zero.yaml this ends in "category-code-zero.yaml:14:5: error: the category
    // code 0 cannot be chosen". The path in front is the one given on the command line, so the
    // tool has to print it back unchanged.
    const std::string expected = Fixture(bad.fixture) + ":" + std::to_string(bad.line) + ":" +
                                 std::to_string(bad.column) + ": error: " + bad.message;
    // Other errors may stand before or after the wanted one. A row proves that its message is
    // printed, not that it is the sole one.
    EXPECT_NE(run.err.find(expected), std::string::npos) << "wanted: " << expected << "\ngot:\n"
                                                         << run.err;
}

// No name generator is given, so GoogleTest numbers the rows and a row put in the middle shifts
// the numbers after it; the fixture name in the failure text identifies a row reliably. Positions
// in the messages follow their own counting: saved-as-gbk.yaml fails at column 7, counted from 1,
// which is byte offset 6, counted from 0. Text numbers count from 1 as well, so with 2 thresholds
// the third text is the last one a band can have.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, CheckRejects,
    ::testing::Values(
        BadSource{"captions-shorter-than-values.yaml", 10, 5, "the option value 2 has no caption"},
        BadSource{"caption-without-value.yaml", 10, 5, "an option has a caption but no value"},
        BadSource{"option-value-not-decimal.yaml", 10, 13,
                  "the option value '0x2' is not a decimal integer"},
        BadSource{"category-code-not-decimal.yaml", 14, 12,
                  "the category code 'F' is not a decimal integer"},
        BadSource{"threshold-not-decimal.yaml", 16, 19,
                  "the threshold ' 4' is not a decimal integer"},
        BadSource{"thresholds-not-ascending.yaml", 16, 3,
                  "the thresholds are not in ascending order: 2 follows 4"},
        BadSource{"empty-thresholds.yaml", 16, 3, "a band needs at least one threshold"},
        BadSource{"texts-one-short.yaml", 16, 3,
                  "the band has 2 thresholds and 2 texts; it needs exactly one text more"},
        BadSource{"texts-one-too-many.yaml", 16, 3, "the band has 2 thresholds and 4 texts"},
        BadSource{"category-without-band.yaml", 14, 5, "the category 2 has no band"},
        BadSource{"band-for-unknown-category.yaml", 19, 5,
                  "a band for the category 3, which the scale does not have"},
        BadSource{"two-bands-for-one-category.yaml", 19, 5, "a second band for the category 1"},
        BadSource{"category-code-zero.yaml", 14, 5, "the category code 0 cannot be chosen"},
        BadSource{"category-question-without-categories.yaml", 15, 20,
                  "'category_question' is asked with the categories"},
        BadSource{"sex-category-with-other-captions.yaml", 12, 11,
                  "with 'category: sex' the categories are the captions 男 and 女"},
        BadSource{"category-marker-not-sex.yaml", 12, 11, "'category' can only be 'sex'"},
        BadSource{"bands-mapping-with-categories.yaml", 16, 3,
                  "a scale with categories needs 'bands' as a list"},
        BadSource{"item-holding-a-scale.yaml", 14, 5, "item 2 cannot hold 'items'"},
        BadSource{"item-without-options.yaml", 8, 5, "item 1 has no options"},
        BadSource{"unknown-key.yaml", 14, 5, "unknown key 'instruction' in item 2"},
        BadSource{"missing-citation.yaml", 1, 1, "the scale has no 'citation'"},
        BadSource{"character-not-in-gbk.yaml", 14, 5,
                  "the text of item 3: The character \"😀\" (U+1F600)"},
        BadSource{"caption-with-text-separator.yaml", 9, 5,
                  "an option caption contains \"{9234856}\""},
        BadSource{"example-wrong-score.yaml", 22, 5, "the example scores 2, not 3"},
        BadSource{"example-wrong-text.yaml", 22, 5,
                  "the score 2 gives the text \"中\", which does not start with \"高\""},
        BadSource{"example-answer-not-an-option.yaml", 22, 5,
                  "answer 3 (3) is not an option value of item 3"},
        BadSource{"example-answer-count.yaml", 22, 5, "the example has 2 answers for 3 items"},
        BadSource{"example-score-beyond-the-texts.yaml", 19, 5,
                  "the score 6 falls in result text 3, which the band lacks: it has 2 texts for "
                  "2 thresholds"},
        BadSource{"example-without-category.yaml", 27, 5, "the example needs the 'category'"},
        BadSource{"key-twice.yaml", 7, 1, "the key 'multiplier' appears twice in the scale"},
        BadSource{"alert-never-reached.yaml", 14, 12,
                  "the alert of item 2 can never show: no option of the item has a value of at "
                  "least 3"},
        BadSource{"alert-without-text.yaml", 14, 12, "the alert of item 2 has no 'text'"},
        BadSource{"alert-level-not-a-colour.yaml", 14, 43,
                  "the alert of item 2 has a level that is not 红, 橙 or 黄"},
        BadSource{"bad-yaml.yaml", 14, 9,
                  "YAML: did not find expected ',' or ']' (while parsing a flow sequence "
                  "that starts at line 13, column 11)"},
        // Where the parser stops, and where what it could not close was opened.
        BadSource{"unclosed-brace.yaml", 17, 9,
                  "YAML: did not find expected ',' or '}' (while parsing a flow mapping that "
                  "starts at line 16, column 9)"},
        BadSource{"unclosed-quote.yaml", 4, 11,
                  "YAML: while scanning a quoted scalar that starts here, found unexpected end "
                  "of stream at line 25"},
        BadSource{"factor-item-out-of-range.yaml", 19, 5,
                  "the factor \"前两题\" names item 4, but the scale has 3 items"},
        // A factor's bands take the scale's shape: a list with categories, else one mapping.
        BadSource{"factor-without-bands.yaml", 19, 5, "the factor '前两题' has no 'bands'"},
        BadSource{"factor-bands-list-without-categories.yaml", 22, 7,
                  "'bands' of the factor '前两题' is one mapping (thresholds, texts)"},
        BadSource{"factor-bands-mapping-with-categories.yaml", 30, 7,
                  "in a scale with categories, 'bands' of the factor '第一题' is a list, one "
                  "entry per category (category, thresholds, texts)"},
        BadSource{"factor-combine-unknown.yaml", 21, 14,
                  "'combine' of the factor '前两题' must be sum, mean or count"},
        BadSource{"factor-rounding-not-a-word.yaml", 21, 15,
                  "'rounding' of the factor '前两题' must be none, half_up or down"},
        // The mean of 0, 1, 1 is 0.667, to one place 0.7.
        BadSource{"factor-example-mismatch.yaml", 32, 9, "the factor \"均值\" scores 0.7, not 0.6"},
        BadSource{"rule-alerts-mismatch.yaml", 21, 5,
                  "the example shows 1 alert (\"总分高\"), not the 0 alerts it lists"},
        BadSource{"rule-unknown-factor.yaml", 19, 5,
                  "the rule names the factor \"焦虑\", which the scale does not have"},
        BadSource{"norm-rows-overlap.yaml", 29, 13,
                  "the table of the norm of the total (any sex, any age): the row from raw 3 "
                  "overlaps the row before it, which runs to 3"},
        BadSource{"norm-table-gap.yaml", 27, 9,
                  "the table of the norm of the total (any sex, any age) has no row for the "
                  "reachable raw score 3"},
        BadSource{"norm-age-bands-overlap.yaml", 31, 9,
                  "the norm group (any sex, age 30 to 59) overlaps an earlier one (女, age 18 "
                  "to 30) of the norm of the total"},
        BadSource{"norm-without-citation.yaml", 24, 5, "a norm has no 'citation'"},
        // Raw 3 is in the first row of the women's table: T 45.
        BadSource{"norm-example-mismatch.yaml", 39, 9,
                  "the total gives the standard score 45 (group 女，18～29 岁), not 65"},
        BadSource{"condition-on-a-later-item.yaml", 14, 17,
                  "item 2 is asked on the answer to item 3, which is not an earlier item"},
        BadSource{"condition-never-met.yaml", 14, 17,
                  "item 2 is never asked: no option of item 1 reaches 5"},
        BadSource{"condition-sex-not-male-or-female.yaml", 15, 23,
                  "'sex' of 'shown_when' of item 3 must be 男 or 女"},
        BadSource{"example-answers-an-item-not-asked.yaml", 20, 5,
                  "item 3 is not asked in this example (its condition does not hold): write ~ "
                  "for answer 3"},
        BadSource{"saved-as-gbk.yaml", 1, 7,
                  "the file is not UTF-8 text: invalid leading UTF-8 octet 0xb2 at byte offset 6"},
        BadSource{"not-utf8-in-remarks.yaml", 3, 5,
                  "the file is not UTF-8 text: invalid leading UTF-8 octet 0xff at byte offset "
                  "38"}));

// Stands outside the table because the error belongs to a file inside the folder given: the
// printed path is longer than the argument, which BadSource cannot express.
TEST(CheckRejects, FolderYamlWithItems) {
    const ToolRun run = Tool({"check", Fixture("folder-with-items")});
    EXPECT_EQ(run.code, 1);
    // The search starts at the fixture's own folder name, so the result does not depend on where
    // the fixtures are kept.
    EXPECT_NE(run.err.find("folder-with-items/10-folder/folder.yaml:2:1: error: a folder.yaml "
                           "cannot hold 'items'"),
              std::string::npos)
        << run.err;
}

TEST(Check, GoodSourcesPass) {
    // Five single files and one folder tree, so both kinds of source are covered. A new kind of
    // valid source can be added here by name.
    for (const char* fixture : {"good.yaml", "with-categories.yaml", "factors-with-categories.yaml",
                                "sex-category.yaml", "norms.yaml", "tree"}) {
        // Runs without --strict, so a warning in one of these would leave the exit status at 0.
        const ToolRun run = Tool({"check", Fixture(fixture)});
        EXPECT_EQ(run.code, 0) << fixture << "\n" << run.err;
        // Exit status and text are compared separately: a run that printed an error and still
        // returned 0 would be caught here.
        EXPECT_EQ(run.err.find("error"), std::string::npos) << run.err;
    }
    // A second run for the summary line, compared as a whole: it pins the singular "1 scale"
    // beside the plural "0 folders", and that the counts go to standard output and not to standard
    // error.
    const ToolRun run = Tool({"check", Fixture("good.yaml")});
    EXPECT_EQ(run.out, "checked 0 folders, 1 scale, 3 items: 0 errors, 0 warnings\n");
}

// The tool runs in the desktop's locale; "1.25" must still read as a number there.
TEST(Check, SampleScalesPassUnderADecimalCommaLocale) {
    const CommaLocale comma;
    // Skips instead of passing where no such locale is active, because a run under a decimal point
    // would prove nothing about number parsing.
    if (!comma.Active()) {
        GTEST_SKIP() << "no locale with a decimal comma can be made here";
    }
    // With --strict a warning fails too, so the sample scales have to be free of both; the empty
    // standard error below confirms it.
    const ToolRun run = Tool({"check", "--strict", LUCEN_SCALES_DIR});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

// One row of the warning table. It has no position, because both fixtures are laid out so that the
// warning falls at 16:3, which the test body holds as a literal.
struct Unreached {
    std::string fixture;
    // Follows "warning: " directly, so it must start with the first word of the message.
    std::string warning;
};

// A class of its own, because a parameterised suite takes one parameter type and these rows are of
// another type than BadSource.
class CoverageWarning : public ::testing::TestWithParam<Unreached> {};

TEST_P(CoverageWarning, WarnsAndFailsOnlyWhenStrict) {
    const std::string path = Fixture(GetParam().fixture);
    // The same file is checked twice with --strict as the one difference, so the change of exit
    // status can come from nothing else.
    const ToolRun plain = Tool({"check", path});
    EXPECT_EQ(plain.code, 0) << plain.err;
    // The message is looked for in the plain run, which succeeds: a warning has to be printed even
    // when it does not fail the command.
    EXPECT_NE(plain.err.find(path + ":16:3: warning: " + GetParam().warning), std::string::npos)
        << plain.err;
    EXPECT_EQ(Tool({"check", "--strict", path}).code, 1);
}

// A text covers the scores from the threshold before it up to, but not including, the one after
// it. The first row can be found by comparing the highest score, 6, with the last threshold. The
// second cannot: raw 7 gives 8.75 and raw 8 gives 10, so the text for 9 up to 10 lies inside the
// range and is still missed. Each attainable score has to be looked at, not just the ends.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, CoverageWarning,
    ::testing::Values(
        Unreached{"band-never-reached.yaml",
                  "result text 3 (\"高\") is never reached: attainable scores are 0 to 6"},
        // 1.25 x raw 2..8 gives 2.5, 3.75, ... 8.75, 10: nothing in [9, 10), though the range
        // covers it.
        Unreached{"gap-between-multiplied-scores.yaml",
                  "result text 2 (\"中\") is never reached: attainable scores are 2.5 to 10"}));

// The factor's raw scores run 0 to 4: the row 5 to 8 of its table is never used.
TEST(CoverageWarning, OfANormTableRow) {
    // Written out instead of being a row of the table above, because the warning is placed at the
    // table row itself, 30:13.
    const std::string path = Fixture("norm-row-never-reached.yaml");
    const ToolRun plain = Tool({"check", path});
    EXPECT_EQ(plain.code, 0) << plain.err;
    EXPECT_NE(
        plain.err.find(path + ":30:13: warning: the table of the norm of the factor \"前两题\" "
                              "(any sex, any age): no answers reach the raw score 5 to 8 of this "
                              "row"),
        std::string::npos)
        << plain.err;
    EXPECT_EQ(Tool({"check", "--strict", path}).code, 1);
    // The counterpart: a source with norms whose rows can be reached passes --strict, so having a
    // norm table is no cause for a warning in itself.
    EXPECT_EQ(Tool({"check", "--strict", Fixture("norms.yaml")}).code, 0);
}

// Counts of 0 to 3 answers at 2 or more: the band from 4 up is never reached.
TEST(CoverageWarning, OfAFactorBand) {
    // The range in the message is the factor's own, 0 to 3, and not that of the total. Text 3
    // begins at 4, one above the highest count, so it is the first value that cannot occur.
    const std::string path = Fixture("factor-band-never-reached.yaml");
    const ToolRun plain = Tool({"check", path});
    EXPECT_EQ(plain.code, 0) << plain.err;
    EXPECT_NE(plain.err.find(path +
                             ":24:7: warning: result text 3 (\"不可能\") of the factor \"计数\" is "
                             "never reached: its scores run 0 to 3"),
              std::string::npos)
        << plain.err;
    EXPECT_EQ(Tool({"check", "--strict", path}).code, 1);
}

TEST(Check, ReportsEveryBadFileOfATree) {
    // The directory and what was copied into it are removed when this object goes out of scope, so
    // nothing is left for other tests.
    QTemporaryDir dir;
    namespace fs = std::filesystem;
    const fs::path root = dir.path().toStdString();
    // One good file, two bad ones and one with the wrong extension: the walk has to go on past a
    // bad file to report the next.
    fs::copy_file(Fixture("good.yaml"), root / "10-good.yaml");
    fs::copy_file(Fixture("texts-one-short.yaml"), root / "20-short.yaml");
    fs::copy_file(Fixture("unknown-key.yaml"), root / "30-key.yaml");
    fs::copy_file(Fixture("good.yaml"), root / "40-typo.yml");
    const ToolRun run = Tool({"check", root.string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find((root / "20-short.yaml").string() + ":16:3: error:"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find((root / "30-key.yaml").string() + ":14:5: error:"), std::string::npos)
        << run.err;
    // A file without faults must not be mentioned on standard error at all, whatever is wrong with
    // its neighbours.
    EXPECT_EQ(run.err.find("10-good.yaml"), std::string::npos) << run.err;
    // A .yml file is left out with a warning and not silently, since its scale would otherwise go
    // missing without notice. The message has no line number, as the fault is the name.
    EXPECT_NE(run.err.find((root / "40-typo.yml").string() + ": warning: ignored"),
              std::string::npos)
        << run.err;
    // The file with the unknown key counts as 1 error and no scale, as the single run below shows.
    // That leaves 10-good and 20-short as the 2 scales, with 3 items each, and 2 of the 3 errors
    // for 20-short.
    EXPECT_EQ(run.out, "checked 0 folders, 2 scales, 6 items: 3 errors, 1 warning\n");

    // One is one, in the summary of the command and of build.
    const ToolRun single = Tool({"check", Fixture("unknown-key.yaml")});
    EXPECT_EQ(single.out, "checked 0 folders, 0 scales, 0 items: 1 error, 0 warnings\n");
    // The build is given an output folder inside the temporary directory, so a build that wrongly
    // went ahead would not write anywhere else.
    const ToolRun build =
        Tool({"build", Fixture("unknown-key.yaml"), "-o", (root / "out").string()});
    EXPECT_NE(build.err.find("build: 1 error in the sources; nothing written\n"), std::string::npos)
        << build.err;
}

// A stream names each scale's path; a hostile one nesting far too deep is refused before any
// tree is built from it, and the deepest allowed one still checks.
TEST(Check, StreamPathsNestAtMostTheCatalogueDepth) {
    QTemporaryDir dir;
    // As small as a scale gets here: one item with one option. The option is worth 0, so the text
    // "hi", from 1 up, is out of reach; the checks below therefore leave out --strict.
    const std::string scale =
        "name: x\nremarks: r\ncitation: c\nlicence: l\noptions:\n  - {value: 0, caption: a}\n"
        "items:\n  - text: q\nbands:\n  thresholds: [1]\n  texts: [lo, hi]\n";
    // Writes a stream with one scale and returns the file's path. The level count includes the
    // scale itself: 3 levels give "a/a/x.yaml", two folders and the file name.
    auto stream = [&](std::size_t levels) {
        std::string path;
        for (std::size_t i = 1; i < levels; ++i) {
            path += "a/";
        }
        // Named after the number of levels, so the two calls below write different files.
        const std::string file = dir.filePath(QString::number(levels)).toStdString() + ".yaml";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the tool opens it.
        std::ofstream(file) << "file: " << path << "x.yaml\n" << scale;
        return file;
    };
    const ToolRun deepest = Tool({"check", stream(store::schema::kMaxCatalogueDepth)});
    // Output is cut to 500 characters on failure, because a message may repeat a path of thousands
    // of characters.
    EXPECT_EQ(deepest.code, 0) << deepest.err.substr(0, 500);
    // Here the path has 49999 folders, about 100000 characters. It lives just in the text of the
    // stream, so no file system limit on path length applies.
    const ToolRun hostile = Tool({"check", stream(50000)});
    EXPECT_EQ(hostile.code, 1);
    // The limit is spelled out as 1000 here while the calls use kMaxCatalogueDepth, so a change of
    // the constant has to be carried into this text.
    EXPECT_NE(hostile.err.find(": error: 'file:' names a path 50000 levels deep; the catalogue "
                               "nests at most 1000"),
              std::string::npos)
        << hostile.err.substr(0, 500);
}

// A thousand nested folders pass Windows' 260-character paths, and its stack is fixed when the
// program is linked: this one stays with the Linux build.
#ifndef _WIN32
// A folder tree nests no deeper than the catalogue either: a scale one level below the limit
// is refused by check (as build reads it back), one at the limit checks and builds.
TEST(Check, FolderTreesNestAtMostTheCatalogueDepth) {
    QTemporaryDir dir;
    namespace fs = std::filesystem;
    const fs::path root = dir.path().toStdString();
    // Converted once so that both values in the loop's list below have the same type, which a
    // braced list needs.
    const auto limit = static_cast<std::size_t>(store::schema::kMaxCatalogueDepth);
    // With 999 folders the scale is at level 1000 and allowed; with 1000 folders it is at level
    // 1001 and refused. The numbered top folder is the source itself and does not count as a
    // level.
    for (const std::size_t folders : {limit - 1, limit}) {
        std::string path = (root / std::to_string(folders)).string();
        // A failed assertion ends the test at once; going on without a folder would make each
        // later step fail for a misleading reason.
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        for (std::size_t i = 0; i < folders; ++i) {
            // The path grows by one folder per step, because mkdir creates a single level and
            // needs its parent to exist.
            path += "/a";
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << std::strerror(errno);
        }
        fs::copy_file(Fixture("good.yaml"), path + "/x.yaml");
    }
    // A thousand levels of the recursive walk need more than the usual 8 MiB of stack in a
    // sanitized debug build, so the real program runs with room for that.
    auto run = [](const QStringList& args) {
        // The old limit is kept so that it can be put back: the setting belongs to the whole test
        // process, not to the child alone.
        struct rlimit old {};
        ::getrlimit(RLIMIT_STACK, &old);
        struct rlimit more = old;
        // Raises the soft limit to 256 MiB, or to the hard limit if that is lower, since an
        // ordinary process may not go beyond it. The template argument is needed because the two
        // operands may differ in type.
        more.rlim_cur = std::min<rlim_t>(old.rlim_max, 256ull << 20);
        ::setrlimit(RLIMIT_STACK, &more);
        // The child inherits the limit when it is started, so the limit has to be raised before
        // start() and can be put back once the child is done.
        QProcess tool;
        tool.start(QStringLiteral(LUCEN_CONTENT_TOOL), args);
        // Waits up to 60 seconds. The outcome is stored first and judged after the limit is
        // restored.
        const bool finished = tool.waitForFinished(60000);
        ::setrlimit(RLIMIT_STACK, &old);
        EXPECT_TRUE(finished);
        return std::pair{tool.exitCode(), tool.readAllStandardError().toStdString()};
    };
    const QString deepest = QString::fromStdString((root / std::to_string(limit - 1)).string());
    const auto [fits, fitsErr] = run({QStringLiteral("check"), deepest});
    EXPECT_EQ(fits, 0) << fitsErr.substr(0, 500);
    // Building the same tree shows that check and build agree on the limit: what check accepts at
    // 1000 levels, build must be able to write and read back.
    const auto [built, builtErr] = run({QStringLiteral("build"), deepest, QStringLiteral("-o"),
                                        QString::fromStdString((root / "out").string())});
    EXPECT_EQ(built, 0) << builtErr.substr(0, 500);

    const auto [deeper, deeperErr] = run(
        {QStringLiteral("check"), QString::fromStdString((root / std::to_string(limit)).string())});
    EXPECT_EQ(deeper, 1);
    // The error names the file without a line, because its place in the tree is at fault and not
    // its content.
    EXPECT_NE(deeperErr.find("/x.yaml: error: lies 1001 levels deep; the catalogue nests at "
                             "most 1000"),
              std::string::npos)
        << deeperErr.substr(0, 500);
    // Much quicker than the temporary folder's own removal, which walks by paths.
    ASSERT_EQ(std::system(("rm -rf " + root.string() + "/*").c_str()), 0);
}
#endif  // _WIN32

// A byte order mark before the first line is no part of the text, whatever the line holds, in
// a file given alone, in a folder tree and in a stream; a fault after it keeps its place.
TEST(Check, AByteOrderMarkIsAcceptedBeforeAnyFirstLine) {
    QTemporaryDir dir;
    namespace fs = std::filesystem;
    const fs::path root = dir.path().toStdString();
    // Read in binary, and written so below, so that no line ending is converted and the mark is
    // the one difference from the fixture.
    std::ifstream in(Fixture("good.yaml"), std::ios::binary);
    // The extra parentheses around the first argument keep the compiler from reading this as the
    // declaration of a function.
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The character U+FEFF in UTF-8: three bytes that editors show as nothing.
    const std::string bom = "\xEF\xBB\xBF";
    fs::create_directories(root / "tree" / "10-folder");
    std::ofstream(root / "alone.yaml", std::ios::binary) << bom << good;
    std::ofstream(root / "commented.yaml", std::ios::binary) << bom << "# a comment\n" << good;
    std::ofstream(root / "tree" / "10-folder" / "folder.yaml", std::ios::binary)
        << bom << "name: 目录\nremarks: r\n";
    std::ofstream(root / "tree" / "10-folder" / "10-x.yaml", std::ios::binary) << bom << good;
    // Two scales in one stream, divided by "---". The mark stands before the first "file:" key,
    // which must still be recognised; the second document has none.
    std::ofstream(root / "stream.yaml", std::ios::binary) << bom << "file: 10-x.yaml\n"
                                                          << good << "---\nfile: 20-y.yaml\n"
                                                          << good;
    // Under --strict, so that a mark which was merely tolerated with a warning would fail as well.
    for (const char* source : {"alone.yaml", "commented.yaml", "tree", "stream.yaml"}) {
        const ToolRun run = Tool({"check", "--strict", (root / source).string()});
        EXPECT_EQ(run.code, 0) << source << "\n" << run.err.substr(0, 500);
    }
    // The fault is on the second line and is expected there: the mark must not add a line. The
    // column is left open.
    std::ofstream(root / "bad.yaml", std::ios::binary) << bom << "name: x\n  : y\n";
    const ToolRun bad = Tool({"check", (root / "bad.yaml").string()});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find((root / "bad.yaml").string() + ":2:"), std::string::npos)
        << bad.err.substr(0, 500);
}

// Two links back up a tree made its walk exponential; a link into a folder that holds it is an
// error of its own.
TEST(Check, FolderLinkingBackUpIsAnError) {
    QTemporaryDir dir;
    namespace fs = std::filesystem;
    const fs::path root = dir.path().toStdString();
    // A relative link is resolved from the folder that holds it, so ".." inside 10-a leads to the
    // root, the very source being checked.
    fs::create_directories(root / "10-a");
    fs::copy_file(Fixture("good.yaml"), root / "10-a" / "10-good.yaml");
    fs::create_directory_symlink("..", root / "10-a" / "20-up");
    fs::create_directory_symlink("..", root / "10-a" / "30-up");
    // Followed blindly, two such links would double the paths at every turn, so this run also has
    // to end in reasonable time.
    const ToolRun run = Tool({"check", root.string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(
        run.err.find((root / "10-a" / "20-up").string() + ": error: links back to a folder that "
                                                          "holds it"),
        std::string::npos)
        << run.err;
    // Had a link been followed, 10-a and its scale would have been counted again. The rest of the
    // line, with the number of errors, is not compared.
    EXPECT_NE(run.out.find("checked 1 folder, 1 scale"), std::string::npos) << run.out;
}

TEST(Check, MissingSourceIsAnError) {
    // Exits 1 and not 2: the command line is well formed, and what fails is the source it names.
    const ToolRun run = Tool({"check", Fixture("no-such-file.yaml")});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("no-such-file.yaml: error: no such file or folder"), std::string::npos)
        << run.err;
}

TEST(CommandLine, HelpUsageAndExitStatus) {
    // One wrong command line. The arguments leave out the program's name, and inErr is a part of
    // the message, not the whole.
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string inErr;
    };
    // The fixtures named here are valid, so the command line alone is to blame for the failure.
    // The cases cover a missing command, an unknown one, a missing or unknown option, a wrong
    // number of arguments and two options that exclude each other.
    const std::vector<Case> cases{
        {{}, 2, "no command given"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{"build", Fixture("good.yaml")}, 2, "build needs -o DIR"},
        {{"build", "-o"}, 2, "-o needs a value"},
        {{"check"}, 2, "check needs the SOURCES"},
        {{"check", "--force", Fixture("good.yaml")}, 2, "unknown option '--force' for check"},
        {{"dump"}, 2, "dump needs exactly one DIR"},
        {{"dump", "a", "b"}, 2, "dump needs exactly one DIR"},
        {{"help", "frobnicate"}, 2, "no help for 'frobnicate', which is no command"},
        {{"build", "s", "-o", "d", "--keys", "k", "--new-key"},
         2,
         "--new-key and --keys exclude each other"},
        {{"help", "build", "check"}, 2, "help takes one COMMAND at most"},
        // After "--" it is a source, not a request for help.
        {{"build", "--", "--help"}, 2, "build needs -o DIR"},
    };
    for (const Case& c : cases) {
        const ToolRun run = Tool(c.args);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_NE(run.err.find(c.inErr), std::string::npos) << run.err;
        // Whatever the mistake, the output has to point the user to the help.
        EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
    }
    // The first element names its type so that the element type of the list can be deduced; the
    // bare braces after it are converted to it.
    for (const std::vector<std::string>& help :
         {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
        const ToolRun run = Tool(help);
        EXPECT_EQ(run.code, 0);
        // rfind with position 0 tests for a beginning: it can match at the first character or not
        // at all.
        EXPECT_EQ(run.out.rfind("Usage: lucen-content COMMAND", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("lucen-content help COMMAND"), std::string::npos) << run.out;
    }
}

// Each command's help is its own, however it is asked for, and names that command's options.
TEST(CommandLine, EachCommandHasItsOwnHelp) {
    // For each command, options its help has to mention. A new command belongs here too, or its
    // help goes untested.
    const std::map<std::string, std::vector<std::string>> options{
        {"build",
         {"--keys FILE", "--new-key", "--force", "--website URL", "--update-page URL",
          "-o, --output"}},
        {"check", {"--strict"}},
        {"dump", {"-o, --output OUTDIR"}},
    };
    // Collects the distinct help texts, for the comparison after the loop.
    std::set<std::string> texts;
    for (const auto& [command, names] : options) {
        const ToolRun asked = Tool({"help", command});
        EXPECT_EQ(asked.code, 0);
        // The space after the name makes sure the whole command name is matched and not the start
        // of a longer one.
        EXPECT_EQ(asked.out.rfind("Usage: lucen-content " + command + " ", 0), 0u) << asked.out;
        for (const std::string& name : names) {
            EXPECT_NE(asked.out.find(name), std::string::npos) << command << ": " << name;
        }
        // --help wins over the rest of the line, even a wrong option before it.
        for (const std::vector<std::string>& other :
             {std::vector<std::string>{command, "--help"},
              {command, "-h"},
              {command, "--no-such-option", "x", "--help"}}) {
            const ToolRun run = Tool(other);
            EXPECT_EQ(run.code, 0) << run.err;
            // Compared in full with the text of "help COMMAND", so the ways of asking cannot drift
            // apart.
            EXPECT_EQ(run.out, asked.out);
        }
        texts.insert(asked.out);
    }
    // A set drops duplicates: if two commands printed the same help, 3 commands would leave 2
    // texts.
    EXPECT_EQ(texts.size(), options.size());
}

TEST(CommandLine, VersionIsTheProjects) {
    const ToolRun run = Tool({"--version"});
    EXPECT_EQ(run.code, 0);
    // The whole output is compared, so nothing may be printed beside the name, the version from
    // the project's header and a line end.
    EXPECT_EQ(run.out, std::string("lucen-content ") + kVersion + "\n");
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace lucen::testing
