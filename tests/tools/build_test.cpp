/*
 * Runs the build command on fixture sources in a temporary folder and checks what lands on disk:
 * catalogue rows, enciphered texts, result bands, keys, links and file mode. Build supplies the
 * target path and the usual arguments. Replacing derives from it and first makes an old pair from
 * good.yaml, so that a later build from tree can be told apart by its content.
 * LUCEN_CONTENT_TEST_STEP carries a step name with :fail or :stop, which ends or halts a build at
 * that step. Bytes saved before a run are compared with those after it to show whether the pair
 * was left alone.
 */
#include "oracle.h"
#include "tool_test_util.h"

#include <lucen/content/content_reader.h>
#include <lucen/content/gbk.h>
#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>
#include <lucen/tools/database.h>
#include <lucen/tools/sources.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace lucen::testing {
namespace {

namespace fs = std::filesystem;

// Googletest makes a new object for each test, so every test starts with its own temporary folder
// and no build in it.
class Build : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        // Only the path is set; the folder itself is not created. BadSourcesWriteNothing relies on
        // this when it checks that a refused build leaves no out folder.
        out = fs::path(temp.path().toStdString()) / "out";
    }
    // The extra arguments go after the fixed ones, so a test can add --force, --keys or link
    // options without repeating the source and target.
    ToolRun BuildTree(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"build", Fixture("tree"), "-o", out.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return Tool(args);
    }
    std::string Db() const { return (out / "date.db").string(); }
    std::string Ini() const { return (out / "lucen.ini").string(); }

    // Owns everything the tests write below it: its destructor removes the folder, with out and
    // any sibling folders a test made.
    QTemporaryDir temp;
    fs::path out;
};

TEST_F(Build, WritesTheCatalogueInWalkOrder) {
    const ToolRun run = BuildTree();
    ASSERT_EQ(run.code, 0) << run.err;
    // The counts add up to the twelve rows expected below: ids 1 and 9 are folders, 2, 6 and 10
    // are scales, and the other seven are items.
    EXPECT_EQ(run.out, "wrote " + Db() + " (2 folders, 3 scales, 7 items) and " + Ini() + "\n");
    EXPECT_EQ(Names(out), (std::vector<std::string>{"date.db", "lucen.ini"}));

    // Name is asked for only where 目录 is 1, because folders and scales keep it in the clear while
    // the name of an item is enciphered. Items give Null in that column.
    const Rows rows = Query(Db(),
                            "SELECT id, Parent, 目录, 参数, 分值, "
                            "CASE WHEN 目录 = 1 THEN Name END FROM 量表 ORDER BY id");
    // The QVariant members can tell Null from 0, which plain numbers could not: a folder has a
    // Null score, a scale the score 0.
    struct Expected {
        int id;
        QVariant parent;
        int catalogue;
        QVariant multiplier;
        QVariant score;
        QVariant name;
    };
    const QVariant null;
    // Ids follow a depth-first walk, so a parent has a lower id than its children and a scale's
    // items come straight after it: scale 2 is followed by items 3 to 5, and only then comes its
    // sibling, scale 6.
    const std::vector<Expected> expected{
        {1, null, 1, null, null, QString("第一类")},
        {2, 1, 1, 1.0, 0, QString("甲量表")},
        {3, 2, 0, null, null, null},
        {4, 2, 0, null, null, null},
        {5, 2, 0, null, null, null},
        {6, 1, 1, 1.0, 0, QString("乙量表")},
        {7, 6, 0, null, null, null},
        {8, 6, 0, null, null, null},
        {9, null, 1, null, null, QString("20-empty")},
        {10, null, 1, 1.25, 0, QString("丙量表")},
        {11, 10, 0, null, null, null},
        {12, 10, 0, null, null, null},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE("row id " + std::to_string(e.id));
        EXPECT_EQ(rows[i][0].toInt(), e.id);
        // Null is checked apart from the number, since toInt() turns Null into 0 and the next line
        // alone would take a parent of 0 for no parent.
        EXPECT_EQ(rows[i][1].isNull(), e.parent.isNull());
        EXPECT_EQ(rows[i][1].toInt(), e.parent.toInt());
        EXPECT_EQ(rows[i][2].toInt(), e.catalogue);
        EXPECT_EQ(rows[i][3].isNull(), e.multiplier.isNull());
        EXPECT_DOUBLE_EQ(rows[i][3].toDouble(), e.multiplier.toDouble());
        EXPECT_EQ(rows[i][4].isNull(), e.score.isNull());
        EXPECT_EQ(rows[i][5].toString(), e.name.toString());
    }
    EXPECT_TRUE(Query(Db(), "SELECT * FROM 说明").empty());

    // Result rows are found by scale through an index.
    const Rows indexed = Query(Db(),
                               "SELECT i.name FROM pragma_index_list('结果') AS l, "
                               "pragma_index_info(l.name) AS i");
    // One row means one index over one column; a second index, or a second column in the same one,
    // would add rows.
    ASSERT_EQ(indexed.size(), 1u);
    EXPECT_EQ(indexed[0][0].toString(), "lbid");
}

// Only libcrypto and the settings file: what the build wrote is readable without our ciphers.
TEST_F(Build, StoredTextsAreReadableWithLibcrypto) {
    ASSERT_EQ(BuildTree().code, 0);
    const std::string key = OracleContentKey(ReadSettings(Ini()));
    // Gives the deciphered bytes, not Unicode text. Chinese texts are therefore compared with
    // Gbk(...), while plain digits and bars are the same bytes in both encodings.
    auto plain = [&](const QVariant& stored) {
        return OracleDecipher(stored.toString().toStdString(), key);
    };

    // Rows 3 and 4 are the first two items of scale 2, one without and one with instructions; row
    // 7 is the first item of scale 6.
    const Rows items = Query(Db(),
                             "SELECT id, Name, 分值范围, 结果, 填写说明 FROM 量表 "
                             "WHERE id IN (3, 4, 7) ORDER BY id");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(plain(items[0][1]), Gbk("第一题"));
    EXPECT_EQ(plain(items[0][2]), "0|1|2");
    EXPECT_EQ(plain(items[0][3]), Gbk("没有{9234856}有时{9234856}经常"));
    // Instructions are compared as stored, without plain(): they are not enciphered, and an item
    // without any has an empty text here.
    EXPECT_EQ(items[0][4].toString(), "");
    EXPECT_EQ(plain(items[1][1]), Gbk("第二题"));
    EXPECT_EQ(items[1][4].toString(), QString("请回答下面的问题。\n第二行说明。"));
    EXPECT_EQ(plain(items[2][2]), "0|1");

    const Rows scales =
        Query(Db(),
              "SELECT id, 分值范围, typeof(分值范围), 结果, 备注, 填写说明 FROM 量表 "
              "WHERE id IN (2, 6) ORDER BY id");
    ASSERT_EQ(scales.size(), 2u);
    // No categories: empty text, not enciphered and not Null.
    EXPECT_EQ(scales[0][1].toString(), "");
    // typeof is needed because toString() gives an empty string for Null as well, so the check
    // before it cannot tell the two apart.
    EXPECT_EQ(scales[0][2].toString(), "text");
    EXPECT_EQ(scales[0][3].toString(), "");
    EXPECT_EQ(scales[0][4].toString(),
              QString("用于测试。\n\n出处：Test A. (2020)\n使用许可：免费使用"));
    EXPECT_EQ(plain(scales[1][1]), "1|2");
    EXPECT_EQ(plain(scales[1][3]), Gbk("男{9234856}女"));
    // The question of the category choice, in the clear like an item's instructions; a scale
    // without categories asks none.
    EXPECT_TRUE(scales[0][5].isNull());
    EXPECT_EQ(scales[1][5].toString(), QString("受测者的性别"));

    // Rows are taken in the order they were inserted. Scale 6 has one row for each of its
    // categories, 1 and 2; scales without categories have a single row with category 0.
    const Rows bands = Query(Db(), "SELECT lbid, 类别, 分值范围, 结果 FROM 结果 ORDER BY rowid");
    ASSERT_EQ(bands.size(), 4u);
    // The bounds separate the captions, so there is one fewer of them: "2|4" parts three captions,
    // and "1" parts two.
    const std::vector<std::tuple<int, int, std::string, std::string>> expected{
        {2, 0, "2|4", Gbk("低{9234856}中{9234856}高")},
        {6, 1, "1", Gbk("男低{9234856}男高")},
        {6, 2, "2", Gbk("女低{9234856}女高")},
        {10, 0, "9|10", Gbk("低{9234856}中{9234856}高")},
    };
    for (std::size_t i = 0; i < bands.size(); ++i) {
        EXPECT_EQ(bands[i][0].toInt(), std::get<0>(expected[i]));
        EXPECT_EQ(bands[i][1].toInt(), std::get<1>(expected[i]));
        EXPECT_EQ(plain(bands[i][2]), std::get<2>(expected[i]));
        EXPECT_EQ(plain(bands[i][3]), std::get<3>(expected[i]));
    }
}

// The way the program reads it: settings file, unwrapped key, fields through the store.
TEST_F(Build, TheProgramsReadPathReadsIt) {
    ASSERT_EQ(BuildTree().code, 0);
    content::ContentReader reader;
    // The content key has to be unwrapped before the first ReadEnciphered below, which needs it to
    // decipher a field.
    reader.UnwrapContentKey(content::ContentSettings::Load(QString::fromStdString(Ini())));
    store::Database database(QString::fromStdString(Db()));
    store::Dataset items(QStringLiteral("items"), database, store::schema::kCatalogueTable,
                         store::RowSelection::All);
    items.Open();
    // Scale 6 has the items 7 and 8, hence the two records expected. The filter takes effect with
    // the SetFiltered call after it.
    items.SetFilter(QStringLiteral("Parent=6"));
    items.SetFiltered(true);
    ASSERT_EQ(items.RecordCount(), 2);
    EXPECT_EQ(content::FromGbk(reader.ReadEnciphered(items.FieldByName(store::schema::kName))),
              QString("第一题"));
    EXPECT_EQ(reader.ReadEnciphered(items.FieldByName(store::schema::kValues)), "0|1");
    // Moves from item 7 to item 8; the field is then looked up again, and its captions differ from
    // those of the first scale's items.
    items.Next();
    EXPECT_EQ(content::FromGbk(reader.ReadEnciphered(items.FieldByName(store::schema::kCaptions))),
              QString("没有{9234856}有"));
}

TEST_F(Build, SettingsAreOwnerOnlyFreshAndNeverPrinted) {
    const ToolRun first = BuildTree();
    ASSERT_EQ(first.code, 0) << first.err;
    struct stat info {};
    ASSERT_EQ(::stat(Ini().c_str(), &info), 0);
    // st_mode also holds the file type, so the mask keeps just the permission bits: 0600 is read
    // and write for the owner and nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const Settings a = ReadSettings(Ini());
    // Sixty-four lower-case hex digits stand for 32 bytes. The next line finds no character
    // outside that alphabet.
    EXPECT_EQ(a.wrapPassphrase.size(), 64u);
    EXPECT_EQ(a.wrapPassphrase.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_FALSE(a.wrappedContentKey.empty());
    EXPECT_EQ(OracleContentKey(a).size(), 66u);  // 64 hex digits and CR LF

    // A new folder, new keys.
    const fs::path elsewhere = fs::path(temp.path().toStdString()) / "elsewhere";
    const ToolRun second = Tool({"build", Fixture("tree"), "-o", elsewhere.string()});
    ASSERT_EQ(second.code, 0) << second.err;
    const Settings b = ReadSettings((elsewhere / "lucen.ini").string());
    // Comparing inside EXPECT_TRUE keeps the secrets out of a failure message; EXPECT_NE would
    // print both values.
    EXPECT_TRUE(a.wrapPassphrase != b.wrapPassphrase);
    EXPECT_TRUE(OracleContentKey(a) != OracleContentKey(b));

    // Replacing keeps the keys in place, and the file owner-only.
    const ToolRun third = BuildTree({"--force", "--website", "https://example.org/"});
    ASSERT_EQ(third.code, 0) << third.err;
    const Settings c = ReadSettings(Ini());
    EXPECT_TRUE(c.wrapPassphrase == a.wrapPassphrase);
    EXPECT_TRUE(c.wrappedContentKey == a.wrappedContentKey);
    EXPECT_EQ(c.links.at("WebSite"), "https://example.org/");
    ASSERT_EQ(::stat(Ini().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Every run is searched for the secrets of both key sets. The third run needs no set of its
    // own, because the checks above show that c has the keys of a.
    for (const ToolRun* run : {&first, &second, &third}) {
        for (const Settings* s : {&a, &b}) {
            const std::string printed = run->out + run->err;
            EXPECT_TRUE(printed.find(s->wrapPassphrase) == std::string::npos);
            EXPECT_TRUE(printed.find(s->wrappedContentKey) == std::string::npos);
        }
    }
}

TEST_F(Build, RefusesToReplaceADatabaseWithoutForce) {
    ASSERT_EQ(BuildTree().code, 0);
    // The saved bytes show that the refused run changed nothing at all, which a check of the rows
    // alone would not.
    const std::string database = Slurp(Db());
    const std::string settings = Slurp(Ini());

    const ToolRun refused = BuildTree();
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find(Db() + " exists; use --force"), std::string::npos) << refused.err;
    EXPECT_TRUE(Slurp(Db()) == database);
    EXPECT_TRUE(Slurp(Ini()) == settings);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"date.db", "lucen.ini"}));

    const ToolRun forced = Tool({"build", Fixture("good.yaml"), "-o", out.string(), "--force"});
    EXPECT_EQ(forced.code, 0) << forced.err;
    // Other sources give another database, while the settings stay the same byte for byte: the
    // keys are kept and neither build was given a link.
    EXPECT_FALSE(Slurp(Db()) == database);
    EXPECT_TRUE(Slurp(Ini()) == settings);
}

TEST_F(Build, BadSourcesWriteNothing) {
    const ToolRun run = Tool({"build", Fixture("texts-one-short.yaml"), "-o", out.string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("nothing written"), std::string::npos) << run.err;
    // The sources are checked before the target is touched, so not even the empty folder is left
    // behind.
    EXPECT_FALSE(fs::exists(out));

    // Over an existing build too, even with --force.
    ASSERT_EQ(BuildTree().code, 0);
    const std::string database = Slurp(Db());
    EXPECT_EQ(Tool({"build", Fixture("bad-yaml.yaml"), "-o", out.string(), "--force"}).code, 1);
    EXPECT_TRUE(Slurp(Db()) == database);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"date.db", "lucen.ini"}));
}

TEST_F(Build, ReusesKeysAndKeepsLinks) {
    // The address contains =, ; and a comma, characters with a meaning in some settings formats.
    // It has to come back whole, not cut at one of them.
    ASSERT_EQ(
        BuildTree({"--website", "https://example.org/a?b=c;d,e", "--contact", "help@example.org"})
            .code,
        0);
    const Settings first = ReadSettings(Ini());
    EXPECT_EQ(first.links.at("WebSite"), "https://example.org/a?b=c;d,e");
    EXPECT_EQ(first.links.at("ContactEmail"), "help@example.org");
    const Rows content = AllContent(Db());

    const fs::path again = fs::path(temp.path().toStdString()) / "again";
    // The file given with --keys supplies the links as well as the keys. The two links of the
    // first build are carried over and --update-page adds the third.
    const ToolRun run = Tool({"build", Fixture("tree"), "-o", again.string(), "--keys", Ini(),
                              "--update-page", "https://example.org/RUANJIANGONGJU/"});
    ASSERT_EQ(run.code, 0) << run.err;
    const Settings second = ReadSettings((again / "lucen.ini").string());
    EXPECT_TRUE(second.wrapPassphrase == first.wrapPassphrase);
    EXPECT_TRUE(second.wrappedContentKey == first.wrappedContentKey);
    EXPECT_EQ(second.links, (std::map<std::string, std::string>{
                                {"ContactEmail", "help@example.org"},
                                {"UpdatePage", "https://example.org/RUANJIANGONGJU/"},
                                {"WebSite", "https://example.org/a?b=c;d,e"}}));
    // Same key, same chains: the same stored texts.
    EXPECT_TRUE(AllContent((again / "date.db").string()) == content);

    // Keys from the file being replaced.
    ASSERT_EQ(BuildTree({"--force", "--keys", Ini()}).code, 0);
    EXPECT_TRUE(ReadSettings(Ini()).wrappedContentKey == first.wrappedContentKey);
}

TEST_F(Build, KeysFileWithoutASettingFails) {
    // The folder is made beforehand so that Names can list it at the end and show that the failed
    // build put nothing in it.
    fs::create_directories(out);
    const fs::path keys = fs::path(temp.path().toStdString()) / "keys.ini";
    // Has the pass phrase but no WrappedContentKey. The error must name the setting that is absent
    // without quoting the one that is present.
    std::ofstream(keys) << "[content]\nWrapPassphrase=not-a-real-pass-phrase-7513\n";
    const ToolRun run =
        Tool({"build", Fixture("good.yaml"), "-o", out.string(), "--keys", keys.string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("WrappedContentKey"), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.find("not-a-real-pass-phrase-7513") == std::string::npos);
    EXPECT_TRUE(Names(out).empty());
}

// The steps of a build that replaces a pair, in their order.
const std::vector<std::string> kSteps{"write-database", "read-back", "write-settings",
                                      "replace-database", "replace-settings"};

// Starts each test with a finished build of good.yaml, the old pair. The new build uses tree and
// another web site, so both the database and the settings show which side of the replacement they
// are from.
class Replacing : public Build {
protected:
    void SetUp() override {
        // Has to come first, since it sets the out path that the build below writes to.
        Build::SetUp();
        const ToolRun first = Tool({"build", Fixture("good.yaml"), "-o", out.string(), "--website",
                                    "https://old.example.org/"});
        ASSERT_EQ(first.code, 0) << first.err;
        oldDatabase = Slurp(Db());
        oldSettings = Slurp(Ini());
    }
    // Without --keys or --new-key the build keeps the content key in place and replaces the files
    // one by one. Tests that want the folder swapped add one of these options.
    std::vector<std::string> Args() const {
        return {"build",     Fixture("tree"),           "-o", out.string(), "--force",
                "--website", "https://new.example.org/"};
    }
    std::string PairHolds() const { return lucen::testing::PairHolds(out); }

    // Runs the real program until it stops itself at step, then kills it with SIGKILL.
    static void KillAt(std::vector<std::string> args, const std::string& step) {
        // The step comes ahead of the inherited variables, so a search from the front finds it
        // before any entry of the same name from outside.
        std::vector<std::string> env{"LUCEN_CONTENT_TEST_STEP=" + step + ":stop"};
        for (char** e = ::environ; *e != nullptr; ++e) {
            env.emplace_back(*e);
        }
        args.insert(args.begin(), LUCEN_CONTENT_TOOL);
        // argv and envp hold bare pointers into the strings of args and env, so neither vector may
        // change once the pointers are taken. All of this is built before the fork, which leaves
        // the child with nothing but plain system calls.
        std::vector<char*> argv;
        std::vector<char*> envp;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        argv.push_back(nullptr);
        envp.push_back(nullptr);

        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child's output is discarded. If execve fails, the child exits with 127 instead
            // of running on as a second copy of the test, and the WIFSTOPPED check in the parent
            // then reports it.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        int status = 0;
        // WUNTRACED makes waitpid return for a child that has stopped; without it the call would
        // wait for an exit that a stopped child does not reach.
        ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the build did not stop at " << step;
        // SIGKILL ends a stopped process too, so it is not continued first and runs no further
        // code of its own, cleanup included.
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        // The second wait collects the dead child, so no zombie stays behind, and its status
        // proves that the signal ended it and not an ordinary exit.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }

    // The bytes of the pair now in place. They are not constant: the kill test takes them anew
    // after each round, because its clearing build writes another pair.
    std::string oldDatabase;
    std::string oldSettings;
};

TEST_F(Replacing, AFailureAtAnyStepLeavesTheOldPair) {
    for (const std::string& step : kSteps) {
        SCOPED_TRACE(step);
        ::setenv("LUCEN_CONTENT_TEST_STEP", (step + ":fail").c_str(), 1);
        // The variable is set for this one run and removed right after it; left in place, it would
        // reach the later builds as well.
        const ToolRun run = Tool(Args());
        ::unsetenv("LUCEN_CONTENT_TEST_STEP");
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find("build stopped before " + step), std::string::npos) << run.err;
        EXPECT_TRUE(Slurp(Db()) == oldDatabase);
        EXPECT_TRUE(Slurp(Ini()) == oldSettings);
        // Exactly these two names: a failed build, unlike a killed one, has to remove its own
        // temporary files.
        EXPECT_EQ(Names(out), (std::vector<std::string>{"date.db", "lucen.ini"}));
    }
    // The same arguments without a failing step go through, so the failures above came from the
    // step and not from the command line.
    ASSERT_EQ(Tool(Args()).code, 0);
    EXPECT_EQ(PairHolds(), "tree");
    EXPECT_EQ(ReadSettings(Ini()).links.at("WebSite"), "https://new.example.org/");
}

// kill -9 of the real program, stopped at each step: the pair on disk still reads together,
// and the next build clears what the killed one left.
TEST_F(Replacing, AKilledBuildLeavesAReadablePair) {
    for (const std::string& step : kSteps) {
        SCOPED_TRACE(step);
        KillAt(Args(), step);

        // Until the database is renamed the old one is in place, byte for byte.
        const bool replaced = step == "replace-settings";
        EXPECT_EQ(PairHolds(), replaced ? "tree" : "good.yaml");
        if (!replaced) {
            EXPECT_TRUE(Slurp(Db()) == oldDatabase);
        }
        // Holds at every step, the last one included, since the program is halted before it
        // replaces the settings.
        EXPECT_TRUE(Slurp(Ini()) == oldSettings);
        // At write-database the build halts before its first write, so no leftover is demanded
        // there. From read-back on, a file besides the pair must be present.
        if (step != "write-database") {
            EXPECT_GT(Names(out).size(), 2u) << "the killed build left nothing to clear";
        }

        // Builds from good.yaml again, so the next round starts from the same content and
        // PairHolds can tell old from new once more.
        const ToolRun next = Tool({"build", Fixture("good.yaml"), "-o", out.string(), "--force"});
        ASSERT_EQ(next.code, 0) << next.err;
        EXPECT_EQ(Names(out), (std::vector<std::string>{"date.db", "lucen.ini"}));
        EXPECT_EQ(PairHolds(), "good.yaml");
        oldDatabase = Slurp(Db());
        oldSettings = Slurp(Ini());
    }
}

// Under another content key the folder is swapped whole: no moment with a mixed pair.
TEST_F(Replacing, AnotherContentKeySwapsTheFolder) {
    const fs::path other = fs::path(temp.path().toStdString()) / "other";
    ASSERT_EQ(Tool({"build", Fixture("good.yaml"), "-o", other.string()}).code, 0);
    std::vector<std::string> args = Args();
    // The settings of the other build hold a different content key. Replacing the files singly
    // would for a moment put a database beside settings that cannot read it.
    args.insert(args.end(), {"--keys", (other / "lucen.ini").string()});
    const ToolRun run = Tool(args);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("under a new content key"), std::string::npos) << run.out;
    EXPECT_EQ(PairHolds(), "tree");
    EXPECT_TRUE(ReadSettings(Ini()).wrappedContentKey ==
                ReadSettings((other / "lucen.ini").string()).wrappedContentKey);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"date.db", "lucen.ini"}));
    // The parent folder is listed as well, because a swap works beside out; anything besides the
    // two known folders would be a leftover.
    EXPECT_EQ(Names(out.parent_path()), (std::vector<std::string>{"other", "out"}));

    // A new random key the same way, links kept.
    const Settings before = ReadSettings(Ini());
    const ToolRun fresh =
        Tool({"build", Fixture("good.yaml"), "-o", out.string(), "--force", "--new-key"});
    ASSERT_EQ(fresh.code, 0) << fresh.err;
    const Settings after = ReadSettings(Ini());
    EXPECT_TRUE(OracleContentKey(after) != OracleContentKey(before));
    // A new key changes only the key settings: the web site set by the build before is still
    // there, though this run names no link.
    EXPECT_EQ(after.links, before.links);
    EXPECT_EQ(PairHolds(), "good.yaml");
    struct stat info {};
    ASSERT_EQ(::stat(Ini().c_str(), &info), 0);
    // The swap brings in a newly written settings file, so its owner-only mode is checked again.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Replacing, AFailedOrKilledSwapLeavesTheOldPair) {
    std::vector<std::string> args = Args();
    args.push_back("--new-key");
    const std::vector<std::string> steps{"write-database", "read-back", "write-settings",
                                         "swap-folders"};
    // The failures come before the kills because they leave the pair and the parent folder as they
    // were, so the second loop starts from the same state.
    for (const std::string& step : steps) {
        SCOPED_TRACE(step);
        ::setenv("LUCEN_CONTENT_TEST_STEP", (step + ":fail").c_str(), 1);
        const ToolRun run = Tool(args);
        ::unsetenv("LUCEN_CONTENT_TEST_STEP");
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(Slurp(Db()) == oldDatabase);
        EXPECT_TRUE(Slurp(Ini()) == oldSettings);
        EXPECT_EQ(Names(out.parent_path()), (std::vector<std::string>{"out"}));
    }
    for (const std::string& step : steps) {
        SCOPED_TRACE(step);
        KillAt(args, step);
        // True at swap-folders too: database and settings change places in one step, so there is
        // no halt with a new database beside old settings, as there is at replace-settings.
        EXPECT_TRUE(Slurp(Db()) == oldDatabase);
        EXPECT_TRUE(Slurp(Ini()) == oldSettings);
        EXPECT_EQ(PairHolds(), "good.yaml");
    }
    // No build clears up between the kills, so what they left is still beside out at this point.
    EXPECT_GT(Names(out.parent_path()).size(), 1u) << "the killed swaps left nothing to clear";
    // Args() has no --new-key, so this also shows that a build replacing single files clears the
    // folders left by killed swaps.
    ASSERT_EQ(Tool(Args()).code, 0);
    EXPECT_EQ(Names(out.parent_path()), (std::vector<std::string>{"out"}));
}

// Swapping the folder would take anything else in it along.
TEST_F(Replacing, AnotherContentKeyWithOtherFilesBesideIsRefused) {
    // A file that belongs to neither half of the pair. It must survive, and the build has to
    // refuse before it creates anything beside out.
    std::ofstream(out / "answers.txt") << "kept\n";
    std::vector<std::string> args = Args();
    args.push_back("--new-key");
    const ToolRun run = Tool(args);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("holds other files than date.db and lucen.ini"), std::string::npos)
        << run.err;
    EXPECT_TRUE(Slurp(Db()) == oldDatabase);
    EXPECT_TRUE(Slurp(Ini()) == oldSettings);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"answers.txt", "date.db", "lucen.ini"}));
    EXPECT_EQ(Names(out.parent_path()), (std::vector<std::string>{"out"}));
}

TEST_F(Replacing, ABrokenSettingsFileInPlaceIsNamed) {
    // Opening the stream empties the file, so the wrapped key is gone and the build cannot keep
    // the keys in place.
    std::ofstream(Ini()) << "[content]\nWrapPassphrase=x\n";
    const std::string broken = Slurp(Ini());
    const ToolRun run = Tool(Args());
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("build keeps the keys of the lucen.ini in place, but: "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("give --keys FILE, or remove it for new keys"), std::string::npos)
        << run.err;
    EXPECT_TRUE(Slurp(Db()) == oldDatabase);
    // The broken file is left as it is too, and not replaced by one with new keys, which could not
    // read the old database.
    EXPECT_TRUE(Slurp(Ini()) == broken);
}

// The settings file is the seat's too: what build does not write (the lines before the first
// section, a [server] section, its comments) stays as it was, under the same key and another.
TEST_F(Replacing, SectionsItDoesNotOwnAreKept) {
    const std::string head = "; written by hand\n";
    const std::string server =
        "[server]\nhost=db.example.org\nport=5432\n; the seats' login\nuser=room1\n";
    // Puts the foreign text on both sides of the build's own settings. The unnamed stream closes
    // at the end of the statement, so the file is complete before the tool reads it.
    std::ofstream(Ini(), std::ios::trunc) << head << oldSettings << "\n" << server;
    // The second round works on the file the first one wrote, so the foreign parts have to survive
    // two replacements in a row, first of single files and then of the folder.
    for (const bool newKey : {false, true}) {
        SCOPED_TRACE(newKey ? "another key" : "the same key");
        std::vector<std::string> args = Args();
        if (newKey) {
            args.push_back("--new-key");
        }
        const ToolRun run = Tool(args);
        ASSERT_EQ(run.code, 0) << run.err;
        const std::string written = Slurp(Ini());
        // rfind with position 0 can match only at the very start, so this checks that the file
        // begins with the hand-written line.
        EXPECT_EQ(written.rfind(head, 0), 0u) << written.substr(0, 200);
        EXPECT_NE(written.find(server), std::string::npos);
        // The first and the last place found are the same, so the section is there once and was
        // not added again.
        EXPECT_EQ(written.find(server), written.rfind(server));
        EXPECT_EQ(ReadSettings(Ini()).links.at("WebSite"), "https://new.example.org/");
        EXPECT_EQ(PairHolds(), "tree");
    }
}

// Keys kept from the settings in place must be the ones the database in place was built with:
// build refuses them, naming both files, instead of building new content under a wrong key.
TEST_F(Replacing, KeptKeysThatDoNotFitAreRefused) {
    const fs::path other = fs::path(temp.path().toStdString()) / "other";
    ASSERT_EQ(Tool({"build", Fixture("good.yaml"), "-o", other.string()}).code, 0);
    // Alters one character of a setting's value. For WrapPassphrase and from 9 the index is the
    // place found plus 14 for the name, 1 for the equals sign and 9, which is the tenth character
    // of the value.
    auto change = [&](const std::string& key, std::size_t from) {
        std::string text = oldSettings;
        const std::size_t at = text.find(key + "=") + key.size() + 1 + from;
        // The new character always differs from the old: A and 0 become B, B becomes A, anything
        // else becomes 0. All three are valid in hex and in Base64, so the value stays well formed
        // and only its meaning is wrong.
        text[at] = text[at] == 'A' || text[at] == '0' ? 'B' : (text[at] == 'B' ? 'A' : '0');
        return text;
    };
    struct Case {
        const char* what;
        std::string settings;
        const char* says;
    };
    // The list is built while the original settings are still in place, which the last case needs:
    // it takes the right pass phrase from there, so only the wrapped key is at fault.
    const std::vector<Case> cases{
        {"another build's lucen.ini", Slurp(other / "lucen.ini"), "does not fit this database"},
        {"one hex digit of the pass phrase", change("WrapPassphrase", 9),
         "does not fit this database"},
        {"one Base64 character of the wrapped key", change("WrappedContentKey", 20),
         "does not fit this database"},
        {"a wrapped key that is no Base64",
         "[content]\nWrapPassphrase=" + ReadSettings(Ini()).wrapPassphrase +
             "\nWrappedContentKey=no*base64*at*all\n",
         "is no Base64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the settings of the one before. The database stays the old one
        // because the builds are refused, so the cases do not affect each other.
        std::ofstream(Ini(), std::ios::trunc) << c.settings;
        const ToolRun run = Tool(Args());
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(Ini()), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("(nothing written)"), std::string::npos) << run.err;
        EXPECT_TRUE(Slurp(Db()) == oldDatabase);
        EXPECT_TRUE(Slurp(Ini()) == c.settings);
    }
    // A new key is still the way out.
    std::vector<std::string> args = Args();
    // The settings of the last case are still in place here, so the new key has to work without a
    // usable old one.
    args.push_back("--new-key");
    ASSERT_EQ(Tool(args).code, 0);
    EXPECT_EQ(PairHolds(), "tree");
}

// A settings file saved as UTF-16 is named as such, not as one missing its settings.
TEST_F(Replacing, UnicodeSixteenSettingsAreNamed) {
    const QString text = QString::fromStdString(oldSettings);
    // FF FE is the byte order mark of little-endian UTF-16. Each unit follows with its low byte
    // first: the letter W, 0x57, becomes 57 00.
    std::string utf16 = "\xff\xfe";
    for (const QChar c : text) {
        utf16 += static_cast<char>(c.unicode() & 0xff);
        utf16 += static_cast<char>(c.unicode() >> 8);
    }
    std::ofstream(Ini(), std::ios::trunc | std::ios::binary) << utf16;
    // Both commands read the settings, build to keep the keys and dump to read the content, and
    // both have to give the same message.
    for (const std::vector<std::string>& args :
         {Args(), std::vector<std::string>{"dump", out.string()}}) {
        const ToolRun run = Tool(args);
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(
            run.err.find("The settings file " + Ini() + " is UTF-16 text; save it as UTF-8 text"),
            std::string::npos)
            << run.err;
    }
}

}  // namespace
}  // namespace lucen::testing
