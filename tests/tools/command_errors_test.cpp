// What every family of commands prints and returns when it cannot run: a wrong command line
// exits 2 and points at the help that fits, a failure exits 1 and names the command where the
// family does.
#include "tool_test_util.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>

namespace lucen::testing {
namespace {

TEST(CommandErrors, EachFamilySaysWhatWentWrongAndWhereTheHelpIs) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string missing =
        (std::filesystem::path(temp.path().toStdString()) / "none").string();
    // The error text begins with head and ends with tail; the paths between are the system's.
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string head;
        std::string tail;
    };
    const std::vector<Case> cases{
        {{"check", "--bogus"},
         2,
         "lucen-content: unknown option '--bogus' for check\nTry 'lucen-content --help'.\n",
         ""},
        {{"dump", missing}, 1, "lucen-content: The settings file ", "lucen.ini is missing\n"},
        {{"publish", "--bogus"},
         2,
         "lucen-content: unknown option '--bogus' for publish\nTry 'lucen-content --help'.\n",
         ""},
        {{"backup", "one"},
         2,
         "lucen-content: backup needs DIR and COPY\nTry 'lucen-content backup --help'.\n",
         ""},
        {{"restore", "one"},
         2,
         "lucen-content: restore needs COPY and DIR\nTry 'lucen-content restore --help'.\n",
         ""},
        {{"backup", missing, missing + ".db"},
         1,
         "lucen-content: backup: ",
         "records.db does not exist: no sittings have been recorded there\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const ToolRun run = Tool(c.args);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.err.rfind(c.head, 0), 0u) << run.err;
        EXPECT_GE(run.err.size(), c.head.size() + c.tail.size()) << run.err;
        EXPECT_EQ(run.err.compare(run.err.size() - std::min(run.err.size(), c.tail.size()),
                                  std::string::npos, c.tail),
                  0)
            << run.err;
        if (c.tail.empty()) {
            EXPECT_EQ(run.err, c.head);
        }
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
}  // namespace lucen::testing
