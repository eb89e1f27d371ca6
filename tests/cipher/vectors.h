#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// Reader for the published vector files (NIST CAVP .rsp, the SP 800-38A CTR text, RFC 4648).
namespace lucen::cipher::test {

struct Record {
    std::string section;  // "ENCRYPT", "DECRYPT", "L = 64", or empty
    std::map<std::string, std::string> fields;

    const std::string& at(const std::string& name) const;
    bool has(const std::string& name) const { return fields.count(name) != 0; }
};

// The vectors folder: $LUCEN_VECTORS_DIR, else the path compiled in. Empty when missing.
std::filesystem::path VectorsDir();

// Records of an .rsp file, in file order. Throws std::runtime_error when unreadable.
std::vector<Record> ReadRsp(const std::filesystem::path& file);
std::string ReadFile(const std::filesystem::path& file);

std::string FromHex(const std::string& hex);
std::string ToHex(const std::string& bytes);

struct CtrExample {
    std::string title;  // e.g. "CTR-AES128 (Encryption)"
    std::string key;
    std::vector<std::string> in, out;  // one entry per block
};
std::vector<CtrExample> ReadCtrExamples(const std::filesystem::path& file);

}  // namespace lucen::cipher::test

// Resolves the vectors folder or leaves the test: a loud failure under CI=true, else a skip.
#define LUCEN_REQUIRE_VECTORS(dir)                                                     \
    const std::filesystem::path dir = ::lucen::cipher::test::VectorsDir();             \
    if (dir.empty()) {                                                                 \
        const char* ci = std::getenv("CI");                                            \
        if (ci != nullptr && std::string(ci) == "true") {                              \
            FAIL() << "conformance vectors folder not found (LUCEN_VECTORS_DIR)";      \
        }                                                                              \
        GTEST_SKIP() << "conformance vectors folder not found; set LUCEN_VECTORS_DIR"; \
    }
