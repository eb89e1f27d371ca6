/*
 * Builds a database from a source, dumps it, and checks that the dump reads back as the same
 * content and rebuilds the same rows. The Dump fixture keeps both builds in one temporary
 * directory: "first" is the original, "second" the rebuild under the first one's keys, so
 * BuildAndDump() has to run before the helpers that read "first". Change() alters the first
 * database between build and dump, to imitate damaged or foreign files; two parameterised suites
 * use it, one for damage that dump must survive and one for missing tables and columns that it
 * must refuse. Some tests also search the raw file for plain texts.
 */
#include "tool_test_util.h"

#include <lucen/app/catalogue_model.h>
#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>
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
#include <set>

namespace lucen::testing {
namespace {

namespace fs = std::filesystem;

// GoogleTest makes a new object for each test, so every test starts with an empty directory and
// builds its own database. The helpers agree on fixed names under root: first, second and
// dump.yaml.
class Dump : public ::testing::Test {
protected:
    // The check is made here and not in a constructor because a failed assertion returns from the
    // function; a fatal failure in SetUp also keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        root = temp.path().toStdString();
    }
    // build SOURCE -o root/first, then dump it.
    ToolRun BuildAndDump(const std::string& source) {
        // Uses EXPECT because ASSERT needs a function returning void. A failed build is recorded
        // and the dump still runs, so callers check the code of the ToolRun they get.
        const ToolRun build = Tool({"build", source, "-o", (root / "first").string()});
        EXPECT_EQ(build.code, 0) << build.err;
        // Without -o the dump goes to standard output as one stream, which is what the callers
        // take from out.
        return Tool({"dump", (root / "first").string()});
    }
    // Builds from what dump gave, under the first build's keys, and compares every row.
    void ExpectSameDatabase(const fs::path& dumped) {
        // Handing over the first lucen.ini puts both databases under the same content key, so that
        // a difference found below comes from the content.
        const ToolRun rebuild = Tool({"build", dumped.string(), "-o", (root / "second").string(),
                                      "--keys", (root / "first" / "lucen.ini").string()});
        // Ends this helper but not the test that called it; the failure is still recorded.
        ASSERT_EQ(rebuild.code, 0) << rebuild.err;
        // Wrapped in EXPECT_TRUE, a difference is reported as such without printing the rows of
        // both databases.
        EXPECT_TRUE(AllContent((root / "second" / "date.db").string()) ==
                    AllContent((root / "first" / "date.db").string()));
    }
    // The same for the stream dump printed, saved as root/dump.yaml.
    void ExpectStreamRebuildsTheDatabase(const ToolRun& dump) {
        const fs::path stream = root / "dump.yaml";
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before build reads it.
        std::ofstream(stream) << dump.out;
        ExpectSameDatabase(stream);
    }
    // The stream dump printed reads back without errors as the content of sources, and builds
    // the same database; returns what it read.
    tools::SourceTree ExpectStreamRoundTrip(const ToolRun& dump, const std::string& sources) {
        // Both readings report into the same object, so one look at HasErrors() covers the source
        // and the dump.
        tools::Diagnostics d;
        const tools::SourceTree built = tools::ReadSources({sources}, d);
        tools::SourceTree dumped = tools::ReadStream(dump.out, "dump", d);
        EXPECT_FALSE(d.HasErrors());
        // Compares the parsed trees first and the databases after: a failure here points to what
        // dump wrote or how it was read, a failure in the rebuild alone to what build made of it.
        EXPECT_TRUE(tools::SameContent(built, dumped));
        ExpectStreamRebuildsTheDatabase(dump);
        return dumped;
    }

    // Changes the first build's database as another tool might have written it.
    void Change(const std::vector<QString>& statements) {
        const QString name = QStringLiteral("dump-test-change");
        {
            // Opened under a name of its own, so the default connection and others in the process
            // stay untouched.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(QString::fromStdString((root / "first" / "date.db").string()));
            ASSERT_TRUE(db.open());
            for (const QString& statement : statements) {
                // One query per statement, run in the order given, since later ones may rest on
                // earlier ones: a table is copied, dropped and its copy renamed. No transaction is
                // opened, so SQLite commits each by itself and the tool sees the changes.
                QSqlQuery q(db);
                ASSERT_TRUE(q.exec(statement))
                    << statement.toStdString() << ": " << q.lastError().text().toStdString();
            }
        }
        // Has to come after the inner block: Qt requires that no QSqlDatabase or QSqlQuery still
        // uses a connection when it is removed.
        QSqlDatabase::removeDatabase(name);
    }

    // Deletes the directory with both databases when the test object is destroyed.
    QTemporaryDir temp;
    fs::path root;
};

// Id and name of every entry the program's own catalogue tree shows.
std::vector<std::pair<qlonglong, std::string>> ProgramTree(const fs::path& db) {
    // The data set is built on the database and the model on the data set, so they are declared in
    // this order and destroyed in the reverse one.
    store::Database database(QString::fromStdString(db.string()));
    store::Dataset catalogue(QStringLiteral("catalogue"), database, store::schema::kCatalogueTable,
                             store::RowSelection::CatalogueOnly);
    catalogue.Open();
    app::CatalogueModel model(catalogue);
    std::vector<std::pair<qlonglong, std::string>> shown;
    // A stack of entries still to be opened up. The invalid index it starts with stands for the
    // root, as is usual in Qt models.
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty()) {
        // Taking the last entry walks depth first with no recursion. The resulting order is not
        // that of the tree, so callers may not rely on it.
        const QModelIndex parent = pending.back();
        pending.pop_back();
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            // Entries are listed one by one, so two with the same name both appear, unlike in the
            // set that DumpedNames() returns.
            shown.emplace_back(*model.IdAt(index), model.data(index).toString().toStdString());
            pending.push_back(index);
        }
    }
    return shown;
}

// Names of all folders and scales in a dumped stream. Items are not among them, and equal names
// fall together.
std::set<std::string> DumpedNames(const std::string& stream) {
    tools::Diagnostics d;
    const tools::SourceTree tree = tools::ReadStream(stream, "dump", d);
    std::set<std::string> names;
    // Walk() takes one function for folders and another for scales; the number it passes along is
    // not needed for a set of names.
    tools::Walk(
        tree.roots, [&](const tools::Folder& f, int) { names.insert(f.name); },
        [&](const tools::Scale& s, int) { names.insert(s.name); });
    return names;
}

// The tree fixture: 1 第一类 { 2 甲量表 (items 3-5), 6 乙量表 (7, 8) }, 9 20-empty, 10 丙量表.
struct Damage {
    // Shown by SCOPED_TRACE when a case fails, so it should say what was done to the database.
    const char* what;
    // Run by Change() on the first build, in this order.
    std::vector<QString> statements;
    // Parts of the output, not whole lines. An empty list is a claim too: the dump must then print
    // nothing on standard error.
    std::vector<std::string> warnings;  // each must be printed
    // In the loop case row 6 lies below row 1, and making 6 the parent of 1 closes the circle 1,
    // 6, 1. Row 2 hangs below 1 and is cut off with it, hence three warnings. A row that is its
    // own parent is no loop but a root.
    bool loop;                          // whether a loop warning is right
};

// Uses WithParamInterface because Dump already derives from ::testing::Test; TestWithParam would
// bring in that base a second time.
class DumpOfAChangedDatabase : public Dump, public ::testing::WithParamInterface<Damage> {};

// What the program shows is what the dump holds, or a warning names it.
TEST_P(DumpOfAChangedDatabase, HoldsOrNamesEveryEntryTheProgramShows) {
    const Damage& damage = GetParam();
    SCOPED_TRACE(damage.what);
    // Dumps the undamaged tree first, so that a failure later can be put down to the statements.
    ASSERT_EQ(BuildAndDump(Fixture("tree")).code, 0);
    Change(damage.statements);
    const ToolRun dump = Tool({"dump", (root / "first").string()});
    // Damage of this kind must not stop the dump: it succeeds, and what it could not keep is named
    // in warnings.
    ASSERT_EQ(dump.code, 0) << dump.err;
    for (const std::string& warning : damage.warnings) {
        EXPECT_NE(dump.err.find(warning), std::string::npos) << dump.err;
    }
    // Compares both ways: a loop warning has to come when expected and must stay away otherwise.
    EXPECT_EQ(dump.err.find("loop") != std::string::npos, damage.loop) << dump.err;
    EXPECT_EQ(dump.err.find("error"), std::string::npos) << dump.err;

    const std::set<std::string> dumped = DumpedNames(dump.out);
    // Read from the changed database through the program's own model, so the expectation follows
    // the program and is not written down here.
    const auto shown = ProgramTree(root / "first" / "date.db");
    for (const auto& [id, name] : shown) {
        // The space after the number matters: without it "row id 1" would also be found in a
        // warning about row id 10.
        const bool named = dump.err.find("row id " + std::to_string(id) + " ") != std::string::npos;
        EXPECT_TRUE(dumped.count(name) == 1 || named)
            << "row id " << id << " (" << name << ") is neither dumped nor named";
    }
    if (damage.warnings.empty()) {
        EXPECT_EQ(dump.err, "");
        // With nothing to warn of, the numbers must agree as well. This works because the names in
        // the tree fixture differ; equal ones would count once in the set.
        EXPECT_EQ(dumped.size(), shown.size());
    }
}

// Sets 参数 to 1 in each row that has 目录 = 1 and no 分值. Three cases below start with it, so that a
// multiplier alone cannot make dump take a row for a scale.
const QString kFolderMultiplier =
    QStringLiteral("UPDATE 量表 SET 参数 = 1 WHERE 目录 = 1 AND 分值 IS NULL");

// In the case without a key the row number can be traced: the fixture has the rows 1 to 10 and the
// 2 items of scale 10, 12 in all, so the inserted duplicate of id 6 is row 13. The copy is sorted
// by descending id, so the order of rows cannot carry the tree, and the flag ' TRUE' must still
// mark row 9 as a catalogue entry. When the items of scale 10 move to row 1, both ends are warned
// about: 10 has none left, and 1 now has 2 beside its entries.
INSTANTIATE_TEST_SUITE_P(
    Cases, DumpOfAChangedDatabase,
    ::testing::Values(
        Damage{"folder rows carry a multiplier", {kFolderMultiplier}, {}, false},
        Damage{"a folder with a multiplier also holds an item",
               {kFolderMultiplier, QStringLiteral("UPDATE 量表 SET Parent = 1 WHERE id = 3")},
               {"row id 1 has catalogue entries below it and also 1 item; it is kept as a "
                "folder, without its items"},
               false},
        Damage{"a folder's parent is its own child",
               {kFolderMultiplier, QStringLiteral("UPDATE 量表 SET Parent = 6 WHERE id = 1")},
               {"row id 1 is in no tree (its parents form a loop)",
                "row id 2 is in no tree (its parents form a loop)",
                "row id 6 is in no tree (its parents form a loop)"},
               true},
        Damage{"parents that make roots: own id, unknown id, an item's id",
               {QStringLiteral("UPDATE 量表 SET Parent = 9 WHERE id = 9"),
                QStringLiteral("UPDATE 量表 SET Parent = 999 WHERE id = 6"),
                QStringLiteral("UPDATE 量表 SET Parent = 3 WHERE id = 10")},
               {},
               false},
        Damage{"a scale's items moved to a folder",
               {QStringLiteral("UPDATE 量表 SET Parent = 1 WHERE Parent = 10")},
               {"row id 10 has no items; it is kept as a folder, without its categories and "
                "result rows",
                "row id 1 has catalogue entries below it and also 2 items"},
               false},
        // As other tools write it: no key on id, so an id twice, a text flag, any row order.
        Damage{
            "a table without its key",
            {QStringLiteral("CREATE TABLE copy AS SELECT * FROM 量表 ORDER BY id DESC"),
             QStringLiteral("DROP TABLE 量表"), QStringLiteral("ALTER TABLE copy RENAME TO 量表"),
             QStringLiteral("INSERT INTO 量表 (id, Parent, Name, 目录) VALUES (6, 1, '又一个', 1)"),
             QStringLiteral("UPDATE 量表 SET 目录 = ' TRUE' WHERE id = 9")},
            {"row id 6 appears twice in the catalogue; the second row (row 13) is left out"},
            false},
        Damage{"a scale without a multiplier",
               {QStringLiteral("UPDATE 量表 SET 参数 = NULL WHERE id = 10")},
               {"row id 10 has no multiplier (参数 is empty), so the program scores it 0"},
               false}));

TEST_F(Dump, StreamRoundTripReproducesTheContent) {
    const ToolRun dump = BuildAndDump(Fixture("tree"));
    ASSERT_EQ(dump.code, 0) << dump.err;
    // A database straight from build has nothing to warn of, so a message here would be a false
    // alarm.
    EXPECT_TRUE(dump.err.empty()) << dump.err;
    EXPECT_NE(dump.out.find("第二题"), std::string::npos);  // deciphered, plain
    EXPECT_NE(dump.out.find("category_question: 受测者的性别\n"), std::string::npos) << dump.out;
    // Also rebuilds the database, so this test covers the way from source to rows and back twice.
    ExpectStreamRoundTrip(dump, Fixture("tree"));
}

TEST_F(Dump, FactorsRoundTrip) {
    const ToolRun dump = BuildAndDump(Fixture("factors-with-categories.yaml"));
    ASSERT_EQ(dump.code, 0) << dump.err;
    EXPECT_NE(dump.out.find("combine: count"), std::string::npos) << dump.out;
    const tools::SourceTree dumped =
        ExpectStreamRoundTrip(dump, Fixture("factors-with-categories.yaml"));
    ASSERT_EQ(dumped.roots.size(), 1u);
    // std::get throws if the entry is a folder, which fails the test, and the size check before it
    // guards the index.
    const tools::Scale& scale = std::get<tools::Scale>(dumped.roots[0].entry);
    ASSERT_EQ(scale.factors.size(), 2u);
    // The items keep the order they were written in, 2 before 1: sorting them would change the
    // content.
    EXPECT_EQ(scale.factors[1].items, (std::vector<std::int32_t>{2, 1}));
    // Index 1 twice: the bands of the second category, and in them the second text.
    EXPECT_EQ(scale.factors[0].bands.at(1).texts.at(1), "女因子");
    ASSERT_EQ(scale.rules.size(), 4u);
    EXPECT_EQ(scale.rules[1].factor, "均值");
    EXPECT_EQ(scale.rules[3].value, 1);
}

// `category: sex` without a list of its own builds the categories 1 男 and 2 女, which the program
// takes from the person form; the dump writes them out as a list, the same content.
TEST_F(Dump, SexCategoryMarkerBuildsTheTwoSexes) {
    const ToolRun dump = BuildAndDump(Fixture("sex-category.yaml"));
    ASSERT_EQ(dump.code, 0) << dump.err;
    tools::Diagnostics d;
    // Read from the fixture itself, so the comparison below sets the bare marker on one side
    // against the list written by dump on the other. SameContent() must find them equal.
    const tools::SourceTree sources = tools::ReadSources({Fixture("sex-category.yaml")}, d);
    const tools::SourceTree dumped = tools::ReadStream(dump.out, "dump", d);
    EXPECT_FALSE(d.HasErrors());
    ASSERT_EQ(dumped.roots.size(), 1u);
    const tools::Scale& scale = std::get<tools::Scale>(dumped.roots[0].entry);
    // The size is asserted before the elements are used, as an index beyond the end would be
    // undefined behaviour.
    ASSERT_EQ(scale.categories.size(), 2u);
    EXPECT_EQ(scale.categories[0].code, 1);
    EXPECT_EQ(scale.categories[0].caption, "男");
    EXPECT_EQ(scale.categories[1].code, 2);
    EXPECT_EQ(scale.categories[1].caption, "女");
    EXPECT_TRUE(tools::SameContent(sources, dumped));
}

// Nothing of a factor is in the clear: no name, item list or threshold.
TEST_F(Dump, FactorTextsAreEnciphered) {
    ASSERT_EQ(BuildAndDump(Fixture("factors-with-categories.yaml")).code, 0);
    std::ifstream file(root / "first" / "date.db", std::ios::binary);
    // Takes in the whole file byte by byte; the empty braces make the iterator that marks the end.
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    // Covers factor names, texts, a way of combining, a rule and an item list. "2|1" is the list
    // of items 2 and 1 that the round trip above reads back.
    for (const char* plain : {"均值", "男均低", "mean", "2|1", "总分警示", "any_factor"}) {
        EXPECT_EQ(bytes.find(plain), std::string::npos) << plain;
    }
}

TEST_F(Dump, ConditionsAndAHiddenTotalRoundTripEnciphered) {
    const ToolRun dump = BuildAndDump(Fixture("conditions.yaml"));
    ASSERT_EQ(dump.code, 0) << dump.err;
    // Exact spellings, so the dump has to write a condition in the short form on one line. Between
    // them they cover a condition on the sex, one on a minimum with a value for a skipped item,
    // and one on equality.
    for (const char* written : {"show_total: false", "shown_when: {sex: 女}",
                                "shown_when: {item: 1, at_least: 1, skipped_value: 0}",
                                "shown_when: {item: 3, equals: 2}"}) {
        EXPECT_NE(dump.out.find(written), std::string::npos) << written << "\n" << dump.out;
    }
    ExpectStreamRoundTrip(dump, Fixture("conditions.yaml"));

    std::ifstream file(root / "first" / "date.db", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    // These needles carry a bar, unlike the YAML spellings above: they are for the database file
    // and not for the dump.
    for (const char* plain : {"sex|", "at_least|", "equals|", "total|hidden"}) {
        EXPECT_EQ(bytes.find(plain), std::string::npos) << plain;
    }
}

TEST_F(Dump, NormsRoundTripEnciphered) {
    const ToolRun dump = BuildAndDump(Fixture("norms.yaml"));
    ASSERT_EQ(dump.code, 0) << dump.err;
    // The pieces include indentation and line ends, so they pin the layout too. A range of raw
    // scores is written as a pair and a single one as a plain number, and a group for both sexes
    // says "any".
    for (const char* written :
         {"norms:\n  - kind: T\n", "  - kind: percentile\n    factor: 前两题\n",
          "      - sex: 女\n        age: [18, 29]\n", "      - sex: any\n        table:\n",
          "          - {raw: [0, 2], standard: 40}\n", "          - {raw: 4, standard: 97.5}\n",
          "    citation: 虚构. 测试用百分位. 2020.\n"}) {
        EXPECT_NE(dump.out.find(written), std::string::npos) << written << "\n" << dump.out;
    }
    tools::Diagnostics d;
    const tools::SourceTree sources = tools::ReadSources({Fixture("norms.yaml")}, d);
    // Not const, because a value in it is altered further down. That has to stay after the
    // comparison that expects equality.
    tools::SourceTree dumped = tools::ReadStream(dump.out, "dump", d);
    EXPECT_FALSE(d.HasErrors());
    EXPECT_TRUE(tools::SameContent(sources, dumped));
    const fs::path stream = root / "dump.yaml";
    std::ofstream(stream) << dump.out;
    ExpectSameDatabase(stream);

    // The comparison sees a norm that differs.
    tools::Scale& scale = std::get<tools::Scale>(dumped.roots.at(0).entry);
    ASSERT_EQ(scale.norms.size(), 2u);
    // Guards the indexes used next; group 2 is the third and last.
    ASSERT_EQ(scale.norms[0].groups.size(), 3u);
    // Changes one standard score in one row. If SameContent() overlooked norms, the equality found
    // above would mean nothing; this shows that it looks as deep as a single row.
    scale.norms[0].groups[2].rows.at(0).standard = 51;
    EXPECT_FALSE(tools::SameContent(sources, dumped));

    std::ifstream file(root / "first" / "date.db", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    // "0,2,40" holds the numbers of the row dumped above as raw 0 to 2 with the standard score 40.
    for (const char* plain : {"测试用百分位", "percentile", "0,2,40", "前两题", "female"}) {
        EXPECT_EQ(bytes.find(plain), std::string::npos) << plain;
    }
}

// A file made before conditions and alerts, without their columns, dumps as it always did.
TEST_F(Dump, AFileWithoutTheNewerColumnsDumpsAsBefore) {
    // Dumped before the columns are dropped, to have the output that the reduced file must
    // reproduce.
    const ToolRun before = BuildAndDump(Fixture("tree"));
    ASSERT_EQ(before.code, 0) << before.err;
    Change({QStringLiteral("ALTER TABLE 量表 DROP COLUMN 显示"),
            QStringLiteral("ALTER TABLE 量表 DROP COLUMN 警示")});
    const ToolRun after = Tool({"dump", (root / "first").string()});
    ASSERT_EQ(after.code, 0) << after.err;
    EXPECT_TRUE(after.err.empty()) << after.err;
    // Equal to the last byte, which requires that the tree fixture uses neither conditions nor
    // alerts; adding one to it would break this test.
    EXPECT_EQ(after.out, before.out);
}

TEST_F(Dump, FolderRoundTripReproducesTheContent) {
    ASSERT_EQ(BuildAndDump(Fixture("tree")).code, 0);
    const fs::path tree = root / "tree";
    const ToolRun dump = Tool({"dump", (root / "first").string(), "-o", tree.string()});
    ASSERT_EQ(dump.code, 0) << dump.err;
    // The names are numbers by position within a folder, not row ids. The top level holds the rows
    // 1, 9 and 10, so row 10 becomes 003.yaml; inside 001 the scales 2 and 6 become 001.yaml and
    // 002.yaml.
    EXPECT_TRUE(fs::is_regular_file(tree / "001" / "folder.yaml"));
    EXPECT_TRUE(fs::is_regular_file(tree / "001" / "002.yaml"));
    EXPECT_TRUE(fs::is_regular_file(tree / "003.yaml"));
    ExpectSameDatabase(tree);

    // A second dump into the same folder has to be refused, so that files edited since the first
    // are not overwritten.
    const ToolRun again = Tool({"dump", (root / "first").string(), "-o", tree.string()});
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find("exists"), std::string::npos) << again.err;
}

TEST_F(Dump, SampleScalesRoundTrip) {
    const fs::path scales = LUCEN_SCALES_DIR;
    bool any = false;
    for (const auto& entry : fs::recursive_directory_iterator(scales)) {
        // Looks for at least one source; with none, the round trip would have nothing to show and
        // the test is skipped.
        any = any || entry.path().extension() == ".yaml";
    }
    if (!any) {
        GTEST_SKIP() << "no sample scales in " << scales;
    }
    const ToolRun dump = BuildAndDump(scales.string());
    ASSERT_EQ(dump.code, 0) << dump.err;
    // Goes through build and the database and does not compare the parsed trees, so it finds what
    // changes the stored rows.
    ExpectStreamRebuildsTheDatabase(dump);
}

TEST_F(Dump, WrongKeyGivesGarbageNotACrash) {
    ASSERT_EQ(BuildAndDump(Fixture("good.yaml")).code, 0);
    const fs::path ini = root / "first" / "lucen.ini";
    // Read before the file is opened for writing below, which empties it.
    const Settings settings = ReadSettings(ini.string());
    // The wrapped key stays the same and the pass phrase alone changes, so the settings are
    // complete and well formed but do not fit the database.
    std::ofstream(ini) << "[content]\nWrapPassphrase=\"some other pass phrase\"\n"
                       << "WrappedContentKey=\"" << settings.wrappedContentKey << "\"\n";
    const ToolRun dump = Tool({"dump", (root / "first").string()});
    EXPECT_EQ(dump.code, 1);
    EXPECT_NE(dump.err.find("is lucen.ini the one this database was built with?"),
              std::string::npos)
        << dump.err;
    // Nothing may reach standard output, where unreadable texts could be taken for a dump.
    EXPECT_TRUE(dump.out.empty());
}

// A damaged catalogue whose folders nest tens of thousands deep is refused, not a stack overflow.
TEST_F(Dump, ImplausiblyDeepCatalogueIsAnError) {
    ASSERT_EQ(BuildAndDump(Fixture("good.yaml")).code, 0);
    // Adds a chain of 50000 folders with the ids 1001 to 51000, each the child of the one before:
    // i = 1 is a root, and i = 1000 is row 2000 with the parent 1999. The ids start far above
    // those of the small fixture, so none collides.
    Change({QStringLiteral(
        "INSERT INTO \"量表\" (id, Parent, Name, \"目录\") "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) "
        "SELECT 1000 + i, CASE WHEN i = 1 THEN NULL ELSE 999 + i END, 'f', 1 FROM n")});

    const ToolRun dump = Tool({"dump", (root / "first").string()});
    EXPECT_EQ(dump.code, 1);
    // Row 2000 is the 1000th folder of the chain, the first in which a scale would lie at level
    // 1001, beyond the catalogue's limit.
    EXPECT_NE(dump.err.find("row id 2000: lies 1000 folders deep"), std::string::npos) << dump.err;
    // A long chain without a circle must not be mistaken for a loop of parents.
    EXPECT_EQ(dump.err.find("loop"), std::string::npos);
    EXPECT_TRUE(dump.out.empty());
}

TEST_F(Dump, MissingSettingsOrDatabaseAreNamed) {
    ASSERT_EQ(BuildAndDump(Fixture("good.yaml")).code, 0);
    const fs::path dir = root / "first";
    const Settings settings = ReadSettings((dir / "lucen.ini").string());

    // The file is there but lacks one of its two settings, so the message has to name the setting
    // and its section and not just the file.
    std::ofstream(dir / "lucen.ini")
        << "[content]\nWrappedContentKey=\"" << settings.wrappedContentKey << "\"\n";
    ToolRun dump = Tool({"dump", dir.string()});
    EXPECT_EQ(dump.code, 1);
    // The output is left out of the failure text, because it could contain the key that the next
    // check looks for.
    EXPECT_NE(dump.err.find("The setting WrapPassphrase is missing from [content] in " +
                            (dir / "lucen.ini").string()),
              std::string::npos)
        << "unexpected message";
    // An error about the settings must not print the wrapped key. EXPECT_TRUE keeps it out of the
    // test's own log as well.
    EXPECT_TRUE(dump.err.find(settings.wrappedContentKey) == std::string::npos);

    fs::remove(dir / "lucen.ini");
    dump = Tool({"dump", dir.string()});
    EXPECT_EQ(dump.code, 1);
    EXPECT_NE(dump.err.find((dir / "lucen.ini").string() + " is missing"), std::string::npos)
        << dump.err;

    // The last of three steps: settings without one value, no settings file, and here settings
    // without a database. A source file in the folder does not stand in for date.db.
    const fs::path empty = root / "empty";
    fs::create_directories(empty);
    fs::copy_file(Fixture("../fixtures/good.yaml"), empty / "good.yaml");
    std::ofstream(empty / "lucen.ini") << "[content]\nWrapPassphrase=x\nWrappedContentKey=eA==\n";
    dump = Tool({"dump", empty.string()});
    EXPECT_EQ(dump.code, 1);
    EXPECT_NE(dump.err.find((empty / "date.db").string() + " is missing"), std::string::npos)
        << dump.err;
}

// SQLite reads a double-quoted name it does not know as a text: without a schema check a missing
// column gives every row its name as value and the dump still succeeds.
struct MissingPart {
    const char* fixture;  // what is wrong with the database
    // Applied to a build of the tree fixture, so that apart from these changes the database is
    // complete.
    std::vector<QString> statements;
    // Whole messages without the database's path, which the test puts in front.
    std::vector<std::string> errors;
};

class DumpOfAnIncompleteDatabase : public Dump,
                                   public ::testing::WithParamInterface<MissingPart> {};

TEST_P(DumpOfAnIncompleteDatabase, FailsNamingEveryMissingPart) {
    const MissingPart& part = GetParam();
    SCOPED_TRACE(part.fixture);
    // The dump made here succeeds, so the failure expected below is due to the missing parts.
    ASSERT_EQ(BuildAndDump(Fixture("tree")).code, 0);
    Change(part.statements);
    const ToolRun dump = Tool({"dump", (root / "first").string()});
    EXPECT_EQ(dump.code, 1);
    const std::string db = (root / "first" / "date.db").string();
    for (const std::string& error : part.errors) {
        // From the path to the line end, so that the message ends after the name and each missing
        // part has a line of its own.
        EXPECT_NE(dump.err.find(db + ": error: " + error + "\n"), std::string::npos) << dump.err;
    }
    // The schema must be checked before anything is written: half a dump followed by an error
    // could be mistaken for a full one.
    EXPECT_EQ(dump.out, "");
}

// The rows with two errors require that both are reported in one run. A renamed column counts as
// missing under its old name, with no guess at the new one, and a missing table is reported as
// such and not column by column.
INSTANTIATE_TEST_SUITE_P(
    Cases, DumpOfAnIncompleteDatabase,
    ::testing::Values(
        MissingPart{"name-column-missing",
                    {QStringLiteral("ALTER TABLE 量表 DROP COLUMN Name")},
                    {"the table 量表 has no column Name"}},
        MissingPart{"multiplier-and-remarks-columns-missing",
                    {QStringLiteral("ALTER TABLE 量表 DROP COLUMN 参数"),
                     QStringLiteral("ALTER TABLE 量表 DROP COLUMN 备注")},
                    {"the table 量表 has no column 备注", "the table 量表 has no column 参数"}},
        MissingPart{"catalogue-flag-renamed",
                    {QStringLiteral("ALTER TABLE 量表 RENAME COLUMN 目录 TO 目录2")},
                    {"the table 量表 has no column 目录"}},
        MissingPart{"scale-id-of-results-missing",
                    {QStringLiteral("ALTER TABLE 结果 RENAME COLUMN lbid TO scale")},
                    {"the table 结果 has no column lbid"}},
        MissingPart{"result-and-notes-tables-missing",
                    {QStringLiteral("DROP TABLE 结果"), QStringLiteral("DROP TABLE 说明")},
                    {"the table 结果 is missing", "the table 说明 is missing"}},
        MissingPart{"catalogue-table-missing",
                    {QStringLiteral("DROP TABLE 量表")},
                    {"the table 量表 is missing"}}));

TEST_F(Dump, NamesAreMatchedWithoutRegardToCase) {
    const ToolRun before = BuildAndDump(Fixture("tree"));
    ASSERT_EQ(before.code, 0);
    // SQLite compares identifiers without regard to the case of ASCII letters, so these renames
    // change the spelling in the schema but not what a query finds. A schema check that compares
    // exactly would refuse the file.
    Change({QStringLiteral("ALTER TABLE 量表 RENAME COLUMN Name TO NAME"),
            QStringLiteral("ALTER TABLE 结果 RENAME COLUMN lbid TO LBID")});
    const ToolRun after = Tool({"dump", (root / "first").string()});
    ASSERT_EQ(after.code, 0) << after.err;
    EXPECT_EQ(after.out, before.out);
}

TEST_F(Dump, AMultiplierThatIsNoNumberIsAnError) {
    ASSERT_EQ(BuildAndDump(Fixture("tree")).code, 0);
    Change({QStringLiteral("UPDATE 量表 SET 参数 = 'x' WHERE id = 10")});
    const ToolRun dump = Tool({"dump", (root / "first").string()});
    EXPECT_EQ(dump.code, 1);
    EXPECT_NE(dump.err.find("row id 10: the multiplier (参数) is 'x', which is no number"),
              std::string::npos)
        << dump.err;
    // The value must not fall back to 0, which would be a valid-looking multiplier that scores
    // everything 0.
    EXPECT_EQ(dump.out.find("multiplier: 0"), std::string::npos);

    // A number written as text is what the program reads it as.
    Change({QStringLiteral("UPDATE 量表 SET 参数 = ' 1.25' WHERE id = 10")});
    const ToolRun text = Tool({"dump", (root / "first").string()});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("multiplier: 1.25"), std::string::npos);
}

// The program finds a scale's items by their Parent as a whole number, exactly, also when a
// file of another tool holds it as text too large for a double to hold: so must dump.
TEST_F(Dump, ItemsOfALargeIdStoredAsTextStayWithTheirScale) {
    const ToolRun before = BuildAndDump(Fixture("good.yaml"));
    ASSERT_EQ(before.code, 0) << before.err;
    // Parent is replaced by a new column of type TEXT, because an existing column could turn the
    // digits back into a number. The old one stays under another name, so the last statement can
    // still find the items by their former parent 1. The id is 2 to the power 53 plus 1: a double
    // would round it to 9007199254740992, and the items would lose their scale.
    Change({QStringLiteral("ALTER TABLE 量表 RENAME COLUMN Parent TO OldParent"),
            QStringLiteral("ALTER TABLE 量表 ADD COLUMN Parent TEXT"),
            QStringLiteral("UPDATE 量表 SET id = 9007199254740993 WHERE id = 1"),
            QStringLiteral("UPDATE 结果 SET lbid = 9007199254740993 WHERE lbid = 1"),
            QStringLiteral("UPDATE 量表 SET Parent = '9007199254740993' WHERE OldParent = 1")});
    const ToolRun after = Tool({"dump", (root / "first").string()});
    ASSERT_EQ(after.code, 0) << after.err;
    // Ids do not appear in a dump, so the output must match although every link was rewritten.
    EXPECT_EQ(after.out, before.out);
}

}  // namespace
}  // namespace lucen::testing
