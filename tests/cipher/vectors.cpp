/*
 * Turns vector files into records of text fields and converts between hex and raw bytes. Both
 * parsers load the whole file through ReadFile and trim each line, so CR LF and LF files read
 * alike. ReadRsp closes a record at a blank line, a section header or the end of the file, while
 * ReadCtrExamples adds to the latest titled example. Field values stay as text, and the caller
 * decodes them.
 */
#include "vectors.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lucen::cipher::test {
namespace {

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) {
        return {};
    }
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// An empty line does not count as hex; spaces between digit groups are allowed.
bool IsHexLine(const std::string& s) {
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ' ') {
            return false;
        }
    }
    return true;
}

std::string StripSpaces(const std::string& s) {
    std::string r;
    for (char c : s) {
        if (c != ' ') {
            r += c;
        }
    }
    return r;
}

}  // namespace

// Throws with the field's name, so a test that asks for an absent field says which one.
const std::string& Record::at(const std::string& name) const {
    const auto it = fields.find(name);
    if (it == fields.end()) {
        throw std::runtime_error("vector record has no field " + name);
    }
    return it->second;
}

std::filesystem::path VectorsDir() {
    std::filesystem::path dir;
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("LUCEN_VECTORS_DIR"); env != nullptr && *env != '\0') {
        dir = env;
    } else {
        dir = LUCEN_VECTORS_DIR;
    }
    // With the error code a path that cannot be examined gives false instead of an exception.
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        return {};
    }
    return dir;
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<Record> ReadRsp(const std::filesystem::path& file) {
    std::istringstream in(ReadFile(file));
    std::vector<Record> records;
    std::string section;
    Record current;
    // Skips empty records, so several blank lines in a row add nothing. The section is stamped
    // here, when the record closes.
    auto flush = [&] {
        if (!current.fields.empty()) {
            current.section = section;
            records.push_back(std::move(current));
        }
        current = Record{};
    };
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty()) {
            flush();
        } else if (line[0] == '#') {
            continue;
        } else if (line.front() == '[' && line.back() == ']') {
            // The open record must close before section changes, or it would carry the new
            // section's name.
            flush();
            section = line.substr(1, line.size() - 2);
        } else if (const auto eq = line.find('='); eq != std::string::npos) {
            // Only the first equals sign divides, so a value may contain more of them. A repeated
            // name overwrites the earlier value.
            current.fields[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
        }
    }
    // The last record may have no blank line after it.
    flush();
    if (records.empty()) {
        throw std::runtime_error("no records in " + file.string());
    }
    return records;
}

std::string FromHex(const std::string& hex) {
    if (hex.size() % 2 != 0) {
        throw std::runtime_error("odd hex length");
    }
    std::string out(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
    return out;
}

std::string ToHex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // With a signed char, bytes from 0x80 up would give negative indexes. 0xbb gives 11 and 11, so
    // "bb".
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::vector<CtrExample> ReadCtrExamples(const std::filesystem::path& file) {
    std::istringstream in(ReadFile(file));
    std::vector<CtrExample> examples;
    std::string line;
    bool inKey = false;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.rfind("CTR-AES", 0) == 0) {
            examples.push_back(CtrExample{line, {}, {}, {}});
            inKey = false;
        } else if (examples.empty()) {
            // Skips text before the first title, and so keeps back() below from being called on an
            // empty vector.
            continue;
        } else if (line == "Key is") {
            inKey = true;
        } else if (inKey && IsHexLine(line)) {
            // A long key may span several lines, so each is appended until another kind of line
            // ends the key.
            examples.back().key += StripSpaces(line);
        } else if (line.rfind("Text-In ", 0) == 0) {
            inKey = false;
            examples.back().in.push_back(StripSpaces(line.substr(8)));
        } else if (line.rfind("Text-Out ", 0) == 0) {
            examples.back().out.push_back(StripSpaces(line.substr(9)));
        } else if (!line.empty()) {
            inKey = false;
        }
    }
    return examples;
}

}  // namespace lucen::cipher::test
