// The replacement of a content pair on Windows, where the folder exchange is three renames and
// a killed program is ended by TerminateProcess: failed and killed at every step, the pair on
// disk is the old one, or (once the database is in place) the new one, never a mix.
#include "tool_test_util.h"

#include <lucen/tools/database.h>
#include <lucen/tools/sources.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>

namespace lucen::testing {
namespace {

namespace fs = std::filesystem;

// The steps of a build under the same key (the files replaced one by one) and under a new key
// (the folders exchanged).
const std::vector<std::pair<bool, std::vector<std::string>>> kStepsByKey{
    {false,
     {"write-database", "read-back", "write-settings", "replace-database", "replace-settings"}},
    {true, {"write-database", "read-back", "write-settings", "swap-folders"}},
};

class WindowsReplacing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        out = fs::path(temp.path().toStdU16String()) / "out";
        const ToolRun first = Tool({"build", Fixture("good.yaml"), "-o", out.string()});
        ASSERT_EQ(first.code, 0) << first.err;
        oldDatabase = Slurp(out / "date.db");
        oldSettings = Slurp(out / "lucen.ini");
    }
    std::vector<std::string> Args(bool newKey) const {
        std::vector<std::string> args{"build", Fixture("tree"), "-o", out.string(), "--force"};
        if (newKey) {
            args.push_back("--new-key");
        }
        return args;
    }
    std::string PairHolds() const { return lucen::testing::PairHolds(out); }
    bool OldPairInPlace() {
        return Slurp(out / "date.db") == oldDatabase && Slurp(out / "lucen.ini") == oldSettings;
    }
    // Runs the real program until it waits at step, then ends it as a kill from outside does.
    static void KillAt(const std::vector<std::string>& args, const std::string& step) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LUCEN_CONTENT_TEST_STEP", QString::fromStdString(step + ":stop"));
        child.setProcessEnvironment(env);
        QStringList arguments;
        for (const std::string& a : args) {
            arguments << QString::fromStdString(a);
        }
        child.start(QString::fromUtf8(LUCEN_CONTENT_TOOL), arguments);
        ASSERT_TRUE(child.waitForStarted());
        QByteArray err;
        while (!err.contains("stopped") && child.state() == QProcess::Running) {
            child.waitForReadyRead(10000);
            err += child.readAllStandardError();
        }
        ASSERT_TRUE(err.contains("stopped"))
            << "the build did not stop at " << step << ": " << err.toStdString();
        child.kill();
        ASSERT_TRUE(child.waitForFinished());
    }

    QTemporaryDir temp;
    fs::path out;
    std::string oldDatabase;
    std::string oldSettings;
};

TEST_F(WindowsReplacing, AFailureAtAnyStepLeavesTheOldPair) {
    for (const auto& [newKey, steps] : kStepsByKey) {
        for (const std::string& step : steps) {
            SCOPED_TRACE(step + (newKey ? " (new key)" : ""));
            qputenv("LUCEN_CONTENT_TEST_STEP", QByteArray::fromStdString(step + ":fail"));
            const ToolRun run = Tool(Args(newKey));
            qunsetenv("LUCEN_CONTENT_TEST_STEP");
            EXPECT_EQ(run.code, 1);
            EXPECT_NE(run.err.find("build stopped before " + step), std::string::npos) << run.err;
            EXPECT_TRUE(OldPairInPlace());
            EXPECT_EQ(Names(out), (std::vector<std::string>{"date.db", "lucen.ini"}));
            EXPECT_EQ(Names(out.parent_path()), (std::vector<std::string>{"out"}));
        }
    }
    // Both ways through to the end: the exchange of folders leaves nothing beside.
    for (const bool newKey : {true, false}) {
        const ToolRun run = Tool(Args(newKey));
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(PairHolds(), "tree");
        EXPECT_EQ(Names(out.parent_path()), (std::vector<std::string>{"out"}));
    }
}

TEST_F(WindowsReplacing, AKilledBuildLeavesAReadablePair) {
    for (const auto& [newKey, steps] : kStepsByKey) {
        for (const std::string& step : steps) {
            SCOPED_TRACE(step + (newKey ? " (new key)" : ""));
            KillAt(Args(newKey), step);
            const bool replaced = step == "replace-settings";
            EXPECT_EQ(PairHolds(), replaced ? "tree" : "good.yaml");
            if (!replaced) {
                EXPECT_TRUE(Slurp(out / "date.db") == oldDatabase);
            }
            EXPECT_TRUE(Slurp(out / "lucen.ini") == oldSettings);

            // The next build clears what the killed one left.
            const ToolRun next =
                Tool({"build", Fixture("good.yaml"), "-o", out.string(), "--force"});
            ASSERT_EQ(next.code, 0) << next.err;
            EXPECT_EQ(Names(out), (std::vector<std::string>{"date.db", "lucen.ini"}));
            EXPECT_EQ(PairHolds(), "good.yaml");
            oldDatabase = Slurp(out / "date.db");
            oldSettings = Slurp(out / "lucen.ini");
        }
    }
}

}  // namespace
}  // namespace lucen::testing
