#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lucen::tools {

// A new, empty, owner-only (0600) file beside target, with a name of its own; removed again on
// destruction unless Commit() renamed it over target. So a failure never leaves a half-written
// target behind.
class PendingFile {
public:
    explicit PendingFile(const std::filesystem::path& target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // Replaces the file's content with bytes and flushes it to disk. Throws ToolError.
    void Write(std::string_view bytes);
    // Renames the file over the target. Throws ToolError.
    void Commit();

private:
    std::filesystem::path m_target;
    std::filesystem::path m_path;
    bool m_committed = false;
};

// count bytes from the system's random source, as lower-case hex. Throws ToolError.
std::string RandomHex(std::size_t count);

// One value of an INI file, quoted the way QSettings reads it back unchanged.
std::string IniValue(std::string_view value);

}  // namespace lucen::tools
