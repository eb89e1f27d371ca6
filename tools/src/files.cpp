/*
 * Replaces files as a whole by way of a temporary sibling, and makes random hex text and quoted
 * INI values. A PendingFile is constructed for its target, filled with Write and put in place with
 * Commit; until the rename in Commit succeeds the target keeps its old content, and the destructor
 * removes the temporary. Failed system calls end in a ToolError carrying the errno text.
 */
#include <lucen/content/wipe.h>
#include <lucen/tools/database.h>
#include <lucen/tools/files.h>

#include <lucen/store/platform.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace lucen::tools {

namespace {

[[noreturn]] void SystemFail(const std::string& what, const fs::path& path) {
    throw ToolError(what + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

PendingFile::PendingFile(const fs::path& target) : m_target(target) {
    const std::string base = target.filename().string();
    // The temporary sits in the target's own folder because a rename can replace a file in one
    // step only within one file system. The X's are overwritten in place, so name holds the real
    // path afterwards.
    std::string name = (target.parent_path() / ("." + base + ".XXXXXX")).string();
    // mkstemp creates the file 0600, before anything is in it.
    const int fd = platform::MakeTempFile(name.data());
    if (fd < 0) {
        SystemFail("cannot create a file beside", target);
    }
    ::close(fd);
    m_path = name;
}

PendingFile::~PendingFile() {
    if (!m_committed) {
        std::error_code ignored;
        fs::remove(m_path, ignored);
    }
}

// Truncates on opening, so a second call replaces what the first one wrote.
void PendingFile::Write(std::string_view bytes) {
    const int fd = platform::Open(m_path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        SystemFail("cannot write", m_path);
    }
    // write may take fewer bytes than offered; done marks where the next round resumes.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // close may change errno, so the cause of the failure is kept across it.
            const int saved = errno;
            ::close(fd);
            errno = saved;
            SystemFail("cannot write", m_path);
        }
        done += static_cast<std::size_t>(n);
    }
    if (platform::SyncFile(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        SystemFail("cannot write", m_path);
    }
    if (::close(fd) != 0) {
        SystemFail("cannot write", m_path);
    }
}

void PendingFile::Commit() {
    const int fd = platform::Open(m_path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        platform::SyncFile(fd);
        ::close(fd);
    }
    if (platform::RenameOver(m_path, m_target) != 0) {
        SystemFail("cannot put the new file in place at", m_target);
    }
    m_committed = true;
}

std::string RandomHex(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = platform::GetRandom(bytes.data() + done, count - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            content::WipeString(bytes);
            throw ToolError(std::string("cannot read the system's random source: ") +
                            std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    static const char* const hex = "0123456789abcdef";
    std::string text;
    text.reserve(2 * count);
    for (unsigned char c : bytes) {
        // High half first: the byte 0x3f becomes "3f", so count bytes give 2 * count digits.
        text += hex[c >> 4];
        text += hex[c & 15];
    }
    content::WipeString(bytes);
    return text;
}

// Quotes and backslashes get a backslash in front: a"b becomes "a\"b".
std::string IniValue(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace lucen::tools
