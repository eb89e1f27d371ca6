#pragma once

#include <lucen/tools/source.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

namespace lucen::tools {

// Errors and warnings about sources, each with its file, line and column, printed as
// "file:line:column: error: message" so editors can jump to them. A repeated entry is kept once.
class Diagnostics {
public:
    enum class Kind { Error, Warning };
    struct Entry {
        Kind kind;
        Where where;
        std::string message;
    };

    void Error(const Where& where, std::string message);
    void Warning(const Where& where, std::string message);

    std::size_t ErrorCount() const { return m_errors; }
    std::size_t WarningCount() const { return m_entries.size() - m_errors; }
    bool HasErrors() const { return m_errors > 0; }
    const std::vector<Entry>& Entries() const { return m_entries; }

    void Print(std::ostream& out) const;

private:
    void Add(Kind kind, const Where& where, std::string message);

    std::vector<Entry> m_entries;
    std::unordered_set<std::string> m_seen;
    std::size_t m_errors = 0;
};

std::string Format(const Diagnostics::Entry& entry);

}  // namespace lucen::tools
