#include <lucen/tools/diagnostics.h>

namespace lucen::tools {

void Diagnostics::Error(const Where& where, std::string message) {
    m_entries.push_back({Kind::Error, where, std::move(message)});
    ++m_errors;
}

void Diagnostics::Warning(const Where& where, std::string message) {
    m_entries.push_back({Kind::Warning, where, std::move(message)});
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
    }
    text += entry.kind == Diagnostics::Kind::Error ? ": error: " : ": warning: ";
    text += entry.message;
    return text;
}

}  // namespace lucen::tools
