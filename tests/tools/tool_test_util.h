#pragma once

#include <QString>
#include <QVariant>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace lucen::testing {

struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

// lucen-content with these arguments, its output captured.
ToolRun Tool(const std::vector<std::string>& args);

// A file's bytes; empty when it cannot be read.
std::string Slurp(const std::filesystem::path& path);

// A file or folder under tests/tools/fixtures.
std::string Fixture(const std::string& name);

// The names in a folder, sorted.
std::vector<std::string> Names(const std::filesystem::path& dir);

// What dump reads from the content pair in the folder out: "good.yaml" or "tree" when it is the
// content of that fixture, otherwise what it is instead.
std::string PairHolds(const std::filesystem::path& out);

struct Settings {
    std::string wrapPassphrase;
    std::string wrappedContentKey;
    std::map<std::string, std::string> links;
};
Settings ReadSettings(const std::string& iniPath);

// The content key's pass phrase bytes, unwrapped with libcrypto alone.
std::string OracleContentKey(const Settings& settings);

// Every row of a query, all columns.
using Rows = std::vector<std::vector<QVariant>>;
Rows Query(const std::string& dbPath, const QString& sql);

// Both tables, for comparing two databases.
Rows AllContent(const std::string& dbPath);

std::string Gbk(const char* utf8);

}  // namespace lucen::testing
