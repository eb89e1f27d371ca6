#include <lucen/tools/diagnostics.h>

namespace lucen::tools {

void Diagnostics::Add(Kind kind, const Where& where, std::string message) {
    // Default options are copied into every item, and so would be their faults. A set keeps
    // the look-up cheap when a damaged file gives thousands of them.
    std::string key = std::to_string(static_cast<int>(kind)) + '\0' + where.file.str() + '\0' +
                      std::to_string(where.line) + ':' + std::to_string(where.column) + '\0' +
                      message;
    if (!m_seen.insert(std::move(key)).second) {
        return;
    }
    m_entries.push_back({kind, where, std::move(message)});
    m_errors += kind == Kind::Error ? 1 : 0;
}

void Diagnostics::Error(const Where& where, std::string message) {
    Add(Kind::Error, where, std::move(message));
}

void Diagnostics::Warning(const Where& where, std::string message) {
    Add(Kind::Warning, where, std::move(message));
}

void Diagnostics::Print(std::ostream& out) const {
    for (const Entry& entry : m_entries) {
        out << Format(entry) << '\n';
    }
}

std::string Format(const Diagnostics::Entry& entry) {
    std::string text = entry.where.file;
    if (entry.where.line > 0) {
        text += ':' + std::to_string(entry.where.line);
        if (entry.where.column > 0) {
            text += ':' + std::to_string(entry.where.column);
        }
    }
    text += entry.kind == Diagnostics::Kind::Error ? ": error: " : ": warning: ";
    text += entry.message;
    return text;
}

}  // namespace lucen::tools
