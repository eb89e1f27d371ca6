#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace lucen::records {

// Every failure of this layer: the message is complete and names the file concerned.
class RecordsError : public std::runtime_error {
public:
    explicit RecordsError(const std::string& message) : std::runtime_error(message) {}
};

// A records file that cannot serve as one: what it is, which file, and the driver's own words
// apart, so a window can say the first two in the interface's language and keep the third as
// detail. The message is complete in English, as every RecordsError's.
class RecordsFileError : public RecordsError {
public:
    enum class Kind {
        NotRecords,  // no SQLite database, or one holding other tables
        Damaged,     // SQLite finds it malformed, or its integrity check fails
        Newer,       // written by a newer version, which this one must not write into
    };
    RecordsFileError(Kind kind, std::string file, std::string detail)
        : RecordsError(file + ": " + Describe(kind) + (detail.empty() ? "" : " (" + detail + ")")),
          m_kind(kind),
          m_file(std::move(file)),
          m_detail(std::move(detail)) {}
    Kind What() const { return m_kind; }
    const std::string& File() const { return m_file; }
    const std::string& Detail() const { return m_detail; }

private:
    static std::string Describe(Kind kind) {
        switch (kind) {
            case Kind::NotRecords:
                return "is not a records file";
            case Kind::Damaged:
                return "is damaged; restore it from a backup";
            case Kind::Newer:
                return "was written by a newer version of the program; update it";
        }
        return {};
    }
    Kind m_kind;
    std::string m_file;
    std::string m_detail;
};

}  // namespace lucen::records
