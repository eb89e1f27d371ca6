#include "tool_test_util.h"

#include <lucen/tools/checks.h>
#include <lucen/tools/sources.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define LUCEN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUCEN_ASAN 1
#endif
#endif

namespace lucen::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kMemoryCapMb = 1024;
constexpr int kSecondsCap = 60;

struct CappedRun {
    int code = -1;   // exit status; -1 when killed
    int signal = 0;  // what killed it
    bool timedOut = false;
    std::string err;
};

// lucen-content in a child process that may use at most kMemoryCapMb and kSecondsCap, so a
// source that makes the reader allocate without bound or hang fails the test instead of taking
// the machine or the suite down with it.
CappedRun RunCapped(const std::vector<std::string>& args) {
    QTemporaryDir scratch;
    const fs::path errPath = fs::path(scratch.path().toStdString()) / "err";
    // Everything the child needs is made before the fork: the test process has threads, and
    // the child may only make async-signal-safe calls until it runs the tool.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        environment.emplace_back(*e);
    }
#ifdef LUCEN_ASAN
    // The sanitizer reserves far more address space than any cap; it watches RSS instead.
    std::string options = "ASAN_OPTIONS=hard_rss_limit_mb=" + std::to_string(kMemoryCapMb);
    for (std::string& e : environment) {
        if (e.rfind("ASAN_OPTIONS=", 0) == 0) {
            options = e + ":hard_rss_limit_mb=" + std::to_string(kMemoryCapMb);
            e.clear();
        }
    }
    environment.push_back(options);
#endif
    std::vector<char*> envp;
    for (std::string& e : environment) {
        if (!e.empty()) {
            envp.push_back(e.data());
        }
    }
    envp.push_back(nullptr);
    std::vector<std::string> owned{LUCEN_CONTENT_TOOL};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : owned) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err, 2);
#ifndef LUCEN_ASAN
        const rlim_t bytes = static_cast<rlim_t>(kMemoryCapMb) << 20;
        const rlimit memory{bytes, bytes};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        const rlimit cpu{kSecondsCap, kSecondsCap};
        ::setrlimit(RLIMIT_CPU, &cpu);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    CappedRun run;
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSecondsCap);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // A blocked open or read uses no CPU time, so the CPU cap alone would not end it.
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            run.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) {
        run.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    run.err = Slurp(errPath);
    return run;
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A scale with an extra key whose value nests `levels` deep, the scale's own mapping counted.
std::string Nested(std::size_t levels) {
    std::string value(levels - 1, '[');
    value += std::string(levels - 1, ']');
    return "name: x\nremarks: r\ncitation: c\nlicence: l\noptions:\n  - {value: 0, caption: a}\n"
           "items:\n  - text: q\nbands:\n  thresholds: [1]\n  texts: [lo, hi]\nextra: " +
           value + "\n";
}

std::string Repeat(const std::string& text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

struct Hostile {
    std::string what;
    std::string text;
    std::string expected;  // after the file's path
};

void PrintTo(const Hostile& h, std::ostream* os) {
    *os << h.what;
}

class HostileSource : public ::testing::TestWithParam<Hostile> {};

// Each is an ordinary error of the file, reported where the parser stops, in bounded memory.
TEST_P(HostileSource, IsAnErrorWithItsPlace) {
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "hostile.yaml";
    WriteFile(file, GetParam().text);
    const CappedRun run = RunCapped({"check", file.string()});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.signal, 0) << run.err.substr(0, 2000);
    EXPECT_EQ(run.code, 1) << run.err.substr(0, 2000);
    const std::string expected = file.string() + GetParam().expected;
    EXPECT_NE(run.err.find(expected), std::string::npos) << "wanted: " << expected << "\ngot:\n"
                                                         << run.err.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HostileSource,
    ::testing::Values(
        Hostile{"single comma", ",", ":1:1: error: YAML: did not find expected node content"},
        Hostile{"one level too deep", Nested(tools::kMaxYamlNesting + 1),
                ":12:507: error: YAML: lists and mappings nest deeper than 500 levels"},
        Hostile{"a million brackets", "a: " + std::string(1000000, '['),
                ":1:503: error: YAML: lists and mappings nest deeper than 500 levels"},
        Hostile{"a million braces", std::string(1000000, '{'),
                ":1:501: error: YAML: lists and mappings nest deeper than 500 levels"},
        Hostile{"a million and one values", "[" + Repeat("a,", 1000000) + "]",
                ":1:2000000: error: YAML: the document holds more than 1000000 values"}));

// Default options and aliases are copied into every item that uses them: a file of about a
// megabyte asking for many gigabytes that way is refused once the read passes its limit.
TEST(ReadSources, CopiesBeyondTheMemoryLimitAreRefused) {
    const std::string head = "name: x\nremarks: r\ncitation: c\nlicence: l\n";
    const std::string tail = "bands:\n  thresholds: [1]\n  texts: [lo, hi]\n";
    // Long captions reach the limit in few allocations, which keeps the test quick under ASan.
    const std::string caption(1000, 'c');
    std::string options = "options: &o\n";
    for (int i = 0; i < 300; ++i) {
        options += "  - {value: " + std::to_string(i) + ", caption: " + caption + "}\n";
    }
    std::string defaults = head + options + "items:\n";
    std::string aliases = head + options + "items:\n  - &i {text: q, options: *o}\n";
    for (int i = 0; i < 50000; ++i) {
        defaults += "  - text: q\n";
        aliases += "  - *i\n";
    }
    QTemporaryDir dir;
    for (const auto& [name, text] :
         {std::pair{"defaults.yaml", defaults + tail}, std::pair{"aliases.yaml", aliases + tail}}) {
        const fs::path file = fs::path(dir.path().toStdString()) / name;
        WriteFile(file, text);
        const CappedRun run = RunCapped({"check", file.string()});
        EXPECT_EQ(run.signal, 0) << name << "\n" << run.err.substr(0, 2000);
        EXPECT_EQ(run.code, 1) << name;
        EXPECT_NE(run.err.find(": error: the sources need more than 256 MiB in memory here"),
                  std::string::npos)
            << name << "\n"
            << run.err.substr(0, 2000);
    }
}

// The deepest nesting allowed reads on to the shape check, which names the odd key.
TEST(ReadSources, NestingUpToTheLimitReads) {
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "deep.yaml";
    WriteFile(file, Nested(tools::kMaxYamlNesting));
    const ToolRun run = Tool({"check", file.string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(file.string() + ":12:1: error: unknown key 'extra' in the scale"),
              std::string::npos)
        << run.err.substr(0, 2000);
    EXPECT_EQ(run.err.find("nest deeper"), std::string::npos) << run.err.substr(0, 2000);
}

// What sits in a source tree that is no folder and no regular file is named, never read and
// never passed over in silence; the good scale beside it is still read.
TEST(ReadSources, OddEntriesOfATreeAreReported) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    fs::copy_file(Fixture("good.yaml"), root / "10-good.yaml");
    fs::create_symlink(root / "missing.yaml", root / "20-dangling.yaml");
    fs::create_symlink(root / "missing.txt", root / "21-dangling.txt");
    ASSERT_EQ(::mkfifo((root / "30-fifo.yaml").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", root / "40-zero.yaml");
    fs::create_directory(root / "50-folder.yaml");
    fs::copy_file(Fixture("good.yaml"), root / "50-folder.yaml" / "10-inner.yaml");
    fs::create_symlink("60-loop.yaml", root / "60-loop.yaml");

    const CappedRun run = RunCapped({"check", root.string()});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.code, 1) << run.err;
    for (const std::string& expected : {
             (root / "20-dangling.yaml").string() + ": error: is a link to nothing",
             (root / "21-dangling.txt").string() + ": warning: ignored: a link to nothing",
             (root / "30-fifo.yaml").string() +
                 ": error: is a FIFO; a scale source must be a regular file",
             (root / "40-zero.yaml").string() +
                 ": error: is a character device; a scale source must be a regular file",
             (root / "50-folder.yaml").string() + ": error: is a folder; a name ending in .yaml",
             (root / "60-loop.yaml").string() + ": error: cannot be read: " +
                 std::make_error_code(std::errc::too_many_symbolic_link_levels).message(),
         }) {
        EXPECT_NE(run.err.find(expected), std::string::npos) << expected << "\n" << run.err;
    }
    EXPECT_EQ(run.err.find("10-good.yaml"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("10-inner.yaml"), std::string::npos) << run.err;

    // A FIFO given by itself is refused the same way, without waiting for a writer.
    const CappedRun fifo = RunCapped({"check", (root / "30-fifo.yaml").string()});
    EXPECT_FALSE(fifo.timedOut);
    EXPECT_EQ(fifo.code, 1);
    EXPECT_NE(fifo.err.find("30-fifo.yaml: error: is neither a folder nor a regular file"),
              std::string::npos)
        << fifo.err;
}

TEST(ReadSources, GoodScaleBesideOddEntriesIsStillRead) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    fs::copy_file(Fixture("good.yaml"), root / "10-good.yaml");
    fs::create_symlink(root / "missing.txt", root / "20-notes.txt");
    tools::Diagnostics d;
    const tools::SourceTree tree = tools::ReadSources({root}, d);
    ASSERT_EQ(tree.roots.size(), 1u);
    EXPECT_EQ(std::get<tools::Scale>(tree.roots[0].entry).name, "测试量表");
    EXPECT_FALSE(d.HasErrors());
    EXPECT_EQ(d.WarningCount(), 1u);
}

// Positions of every node: a repeated default option list keeps the place where it is written,
// and a stream's documents count lines in the stream.
TEST(ReadSources, NodesCarryLineAndColumn) {
    const std::string stream =
        "file: 10-a/folder.yaml\nname: A\n---\n"
        "file: 10-a/10-s.yaml\nname: s\nremarks: r\ncitation: c\nlicence: l\n"
        "options: &o\n  - {value: 0, caption: a}\n  -   value: 1\n      caption: b\n"
        "items:\n  - text: q1\n  - {text: q2, options: *o}\n"
        "bands:\n  thresholds: [1]\n  texts: [lo, hi]\n";
    tools::Diagnostics d;
    const tools::SourceTree tree = tools::ReadStream(stream, "s", d);
    ASSERT_FALSE(d.HasErrors());
    ASSERT_EQ(tree.roots.size(), 1u);
    const auto& folder = std::get<tools::Folder>(tree.roots[0].entry);
    EXPECT_EQ(folder.where.line, 1);
    ASSERT_EQ(folder.children.size(), 1u);
    const auto& scale = std::get<tools::Scale>(folder.children[0].entry);
    EXPECT_EQ(scale.where.line, 4);
    EXPECT_EQ(scale.where.column, 1);
    ASSERT_EQ(scale.items.size(), 2u);
    EXPECT_EQ(scale.items[1].where.line, 15);
    EXPECT_EQ(scale.items[1].where.column, 5);
    for (const tools::Item& item : scale.items) {
        ASSERT_EQ(item.options.size(), 2u);
        EXPECT_EQ(item.options[0].where.line, 10);
        EXPECT_EQ(item.options[0].where.column, 5);
        EXPECT_EQ(item.options[1].where.line, 11);
        EXPECT_EQ(item.options[1].where.column, 7);
        EXPECT_EQ(item.options[1].caption, "b");
    }
}

// The stream reader takes its documents one at a time: what the documents before a fault hold
// is still checked, and the fault is placed by the stream's own lines.
TEST(ReadSources, StreamFaultIsPlacedInTheStream) {
    const std::string stream =
        "file: 10-s.yaml\nname: s\n---\nfile: 20-t.yaml\nname: \"t\nremarks: r\n";
    tools::Diagnostics d;
    tools::ReadStream(stream, "s", d);
    ASSERT_GE(d.ErrorCount(), 2u);
    EXPECT_EQ(tools::Format(d.Entries().front()), "s:1:1: error: the scale has no 'remarks'");
    EXPECT_EQ(tools::Format(d.Entries().back()),
              "s:5:7: error: YAML: while scanning a quoted scalar that starts here, found "
              "unexpected end of stream at line 7");
}

// A fault of a default option is copied into every item with the option, and reported once.
TEST(ReadSources, FaultOfACopiedOptionIsReportedOnce) {
    const std::string text =
        "name: x\nremarks: r\ncitation: c\nlicence: l\noptions:\n  - {value: 0, caption: 😀}\n"
        "items:\n  - text: q1\n  - text: q2\n  - text: q3\n"
        "bands:\n  thresholds: [1]\n  texts: [lo, hi]\n";
    tools::Diagnostics d;
    const tools::SourceTree tree = tools::ReadSourceText(text, "s.yaml", d);
    ASSERT_FALSE(d.HasErrors());
    tools::CheckTree(tree, d);
    ASSERT_EQ(d.ErrorCount(), 1u);
    EXPECT_EQ(tools::Format(d.Entries()[0]).rfind("s.yaml:6:5: error: the option caption", 0), 0u)
        << tools::Format(d.Entries()[0]);
}

}  // namespace
}  // namespace lucen::testing
