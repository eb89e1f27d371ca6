#include "tool_test_util.h"

#include <lucen/tools/checks.h>
#include <lucen/tools/database.h>
#include <lucen/tools/sources.h>

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

namespace lucen::testing {
namespace {

namespace fs = std::filesystem;

class Dump : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        root = temp.path().toStdString();
    }
    // build SOURCE -o root/first, then dump it.
    ToolRun BuildAndDump(const std::string& source) {
        const ToolRun build = Tool({"build", source, "-o", (root / "first").string()});
        EXPECT_EQ(build.code, 0) << build.err;
        return Tool({"dump", (root / "first").string()});
    }
    // Builds from what dump gave, under the first build's keys, and compares every row.
    void ExpectSameDatabase(const fs::path& dumped) {
        const ToolRun rebuild = Tool({"build", dumped.string(), "-o", (root / "second").string(),
                                      "--keys", (root / "first" / "lucen.ini").string()});
        ASSERT_EQ(rebuild.code, 0) << rebuild.err;
        EXPECT_TRUE(AllContent((root / "second" / "date.db").string()) ==
                    AllContent((root / "first" / "date.db").string()));
    }

    QTemporaryDir temp;
    fs::path root;
};

TEST_F(Dump, StreamRoundTripReproducesTheContent) {
    const ToolRun dump = BuildAndDump(Fixture("tree"));
    ASSERT_EQ(dump.code, 0) << dump.err;
    EXPECT_TRUE(dump.err.empty()) << dump.err;
    EXPECT_NE(dump.out.find("第二题"), std::string::npos);  // deciphered, plain

    tools::Diagnostics d;
    const tools::SourceTree sources = tools::ReadSources({Fixture("tree")}, d);
    const tools::SourceTree dumped = tools::ReadStream(dump.out, "dump", d);
    EXPECT_FALSE(d.HasErrors());
    EXPECT_TRUE(tools::SameContent(sources, dumped));

    const fs::path stream = root / "dump.yaml";
    std::ofstream(stream) << dump.out;
    ExpectSameDatabase(stream);
}

TEST_F(Dump, FolderRoundTripReproducesTheContent) {
    ASSERT_EQ(BuildAndDump(Fixture("tree")).code, 0);
    const fs::path tree = root / "tree";
    const ToolRun dump = Tool({"dump", (root / "first").string(), "-o", tree.string()});
    ASSERT_EQ(dump.code, 0) << dump.err;
    EXPECT_TRUE(fs::is_regular_file(tree / "001" / "folder.yaml"));
    EXPECT_TRUE(fs::is_regular_file(tree / "001" / "002.yaml"));
    EXPECT_TRUE(fs::is_regular_file(tree / "003.yaml"));
    ExpectSameDatabase(tree);

    const ToolRun again = Tool({"dump", (root / "first").string(), "-o", tree.string()});
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find("exists"), std::string::npos) << again.err;
}

TEST_F(Dump, SampleScalesRoundTrip) {
    const fs::path scales = LUCEN_SCALES_DIR;
    bool any = false;
    for (const auto& entry : fs::recursive_directory_iterator(scales)) {
        any = any || entry.path().extension() == ".yaml";
    }
    if (!any) {
        GTEST_SKIP() << "no sample scales in " << scales;
    }
    const ToolRun dump = BuildAndDump(scales.string());
    ASSERT_EQ(dump.code, 0) << dump.err;
    const fs::path stream = root / "dump.yaml";
    std::ofstream(stream) << dump.out;
    ExpectSameDatabase(stream);
}

TEST_F(Dump, WrongKeyGivesGarbageNotACrash) {
    ASSERT_EQ(BuildAndDump(Fixture("good.yaml")).code, 0);
    const fs::path ini = root / "first" / "lucen.ini";
    const Settings settings = ReadSettings(ini.string());
    std::ofstream(ini) << "[content]\nWrapPassphrase=\"some other pass phrase\"\n"
                       << "WrappedContentKey=\"" << settings.wrappedContentKey << "\"\n";
    const ToolRun dump = Tool({"dump", (root / "first").string()});
    EXPECT_EQ(dump.code, 1);
    EXPECT_NE(dump.err.find("is lucen.ini the one this database was built with?"),
              std::string::npos)
        << dump.err;
    EXPECT_TRUE(dump.out.empty());
}

// A damaged catalogue whose folders nest tens of thousands deep is refused, not a stack overflow.
TEST_F(Dump, ImplausiblyDeepCatalogueIsAnError) {
    ASSERT_EQ(BuildAndDump(Fixture("good.yaml")).code, 0);
    const fs::path dir = root / "first";
    const QString name = QStringLiteral("deep-catalogue");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QString::fromStdString((dir / "date.db").string()));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral(
            "INSERT INTO \"量表\" (id, Parent, Name, \"目录\") "
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) "
            "SELECT 1000 + i, CASE WHEN i = 1 THEN NULL ELSE 999 + i END, 'f', 1 FROM n")))
            << q.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(name);

    const ToolRun dump = Tool({"dump", dir.string()});
    EXPECT_EQ(dump.code, 1);
    EXPECT_NE(dump.err.find("row id 2000: lies 1000 folders deep"), std::string::npos) << dump.err;
    EXPECT_EQ(dump.err.find("loop"), std::string::npos);
    EXPECT_TRUE(dump.out.empty());
}

TEST_F(Dump, MissingSettingsOrDatabaseAreNamed) {
    ASSERT_EQ(BuildAndDump(Fixture("good.yaml")).code, 0);
    const fs::path dir = root / "first";
    const Settings settings = ReadSettings((dir / "lucen.ini").string());

    std::ofstream(dir / "lucen.ini")
        << "[content]\nWrappedContentKey=\"" << settings.wrappedContentKey << "\"\n";
    ToolRun dump = Tool({"dump", dir.string()});
    EXPECT_EQ(dump.code, 1);
    EXPECT_NE(dump.err.find("The setting WrapPassphrase is missing from [content] in " +
                            (dir / "lucen.ini").string()),
              std::string::npos)
        << "unexpected message";
    EXPECT_TRUE(dump.err.find(settings.wrappedContentKey) == std::string::npos);

    fs::remove(dir / "lucen.ini");
    dump = Tool({"dump", dir.string()});
    EXPECT_EQ(dump.code, 1);
    EXPECT_NE(dump.err.find((dir / "lucen.ini").string() + " is missing"), std::string::npos)
        << dump.err;

    const fs::path empty = root / "empty";
    fs::create_directories(empty);
    fs::copy_file(Fixture("../fixtures/good.yaml"), empty / "good.yaml");
    std::ofstream(empty / "lucen.ini") << "[content]\nWrapPassphrase=x\nWrappedContentKey=eA==\n";
    dump = Tool({"dump", empty.string()});
    EXPECT_EQ(dump.code, 1);
    EXPECT_NE(dump.err.find((empty / "date.db").string() + " is missing"), std::string::npos)
        << dump.err;
}

}  // namespace
}  // namespace lucen::testing
