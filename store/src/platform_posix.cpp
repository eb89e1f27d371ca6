/*
 * Carries out the platform calls on Linux, mostly as thin wrappers that pass on the system's own
 * result, so a caller reads errno straight after a failure. No state is kept here between calls,
 * apart from what the system holds, such as the error text that LibraryError fetches. The longer
 * functions add what a single call cannot give: an aligned block for a huge page, a check of owner
 * and mode on one descriptor, or a fallback when the system has no answer.
 */
#include <lucen/store/platform.h>

#include <dlfcn.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <thread>

namespace lucen::platform {

int Open(const std::filesystem::path& path, int flags) {
    // The mode counts only when flags create the file, and the process's umask then takes bits
    // away: with umask 022 the file gets 0644.
    return ::open(path.c_str(), flags, 0666);
}

int OpenNoFollow(const std::filesystem::path& path, int flags) {
    // Only the last part of the path is checked: a link there fails with ELOOP, while links among
    // the folders above are followed. No mode is passed, so flags must not include O_CREAT.
    return ::open(path.c_str(), flags | O_NOFOLLOW);
}

int OpenTerminal() {
    return ::open("/dev/tty", O_RDWR | O_CLOEXEC);
}

int TerminalEcho(int fd, bool on) {
    termios mode{};
    if (::tcgetattr(fd, &mode) != 0) {
        return -1;
    }
    if (on) {
        mode.c_lflag |= static_cast<tcflag_t>(ECHO);
    } else {
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    }
    // TCSAFLUSH also drops input typed but not yet read, so keys pressed before the change are not
    // taken for the answer.
    return ::tcsetattr(fd, TCSAFLUSH, &mode);
}

void SetBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
}

std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    // pread leaves the descriptor's position alone. It may return fewer bytes than asked, and 0 at
    // the end of the file.
    return ::pread(fd, buffer, size, static_cast<off_t>(offset));
}

int SyncFile(int fd) {
    return ::fsync(fd);
}

void SyncFolder(const std::filesystem::path& folder) {
    // A new or renamed entry survives a power cut only once its folder is synced too. This is best
    // effort: no failure is reported.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

int RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str());
}

int HardLink(const std::filesystem::path& existing, const std::filesystem::path& name) {
    return ::link(existing.c_str(), name.c_str());
}

int ExchangeFolders(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Both paths must exist on one file system. The swap is atomic, so neither name is missing at
    // any moment.
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

char* MakeTempFolder(char* nameTemplate) {
    return ::mkdtemp(nameTemplate);
}

int MakeTempFile(char* nameTemplate) {
    return ::mkstemp(nameTemplate);
}

int CreateOwnerOnlyFile(const std::filesystem::path& path) {
    // O_EXCL makes an existing entry, even a dangling link, fail with EEXIST instead of being
    // reused.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    ::close(fd);
    return 0;
}

int MakePrivateFolder(const std::filesystem::path& path) {
    return ::mkdir(path.c_str(), 0700);
}

bool OthersMayWrite(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

int InspectEntry(const std::filesystem::path& path, Entry& entry) {
    entry = Entry{};
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // A missing entry is an answer, not an error: the result is 0 and entry stays as reset
        // above.
        return errno == ENOENT ? 0 : -1;
    }
    entry.kind = S_ISLNK(st.st_mode)   ? EntryKind::Link
                 : S_ISREG(st.st_mode) ? EntryKind::Plain
                                       : EntryKind::NotPlain;
    entry.ownedByMe = st.st_uid == ::geteuid();
    entry.othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return 0;
}

int AdoptOwnerOnly(const std::filesystem::path& path, bool& owned) {
    owned = false;
    // Owner and mode are read and changed through this one descriptor, so both concern the same
    // file even if the path is renamed meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    int result = 0;
    if (::fstat(fd, &info) != 0) {
        result = -1;
    } else if (info.st_uid == ::geteuid()) {
        owned = true;
        // Only the rights of group and others go: 0644 has 044 set and becomes 0600, while 0700 is
        // left untouched.
        if ((info.st_mode & 077) != 0 && ::fchmod(fd, info.st_mode & 0700) != 0) {
            result = -1;
        }
    }
    // close may overwrite errno, which must still tell why fstat or fchmod failed.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return result;
}

void* MapHugePage(std::size_t size) {
    void* mapped =
        ::mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    // Twice the size surely contains one aligned block. With size 2 MiB and start at 5 MiB,
    // aligned is 6 MiB; the 1 MiB before it and the 1 MiB from 8 to 9 MiB are given back.
    const std::uintptr_t aligned = (start + size - 1) / size * size;
    if (aligned > start) {
        ::munmap(mapped, aligned - start);
    }
    if (const std::uintptr_t end = start + 2 * size; end > aligned + size) {
        ::munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
    }
    void* chunk = reinterpret_cast<void*>(aligned);
    (void)::madvise(chunk, size, MADV_HUGEPAGE);  // only advice: small pages work too
    return chunk;
}

void UnmapHugePage(void* chunk, std::size_t size) {
    ::munmap(chunk, size);
}

void* OpenLibrary(const char* name) {
    return ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* FindSymbol(void* library, const char* name) {
    return ::dlsym(library, name);
}

std::string LibraryError() {
    // dlerror clears its message when read, so a second call in a row gives the fallback text.
    const char* why = ::dlerror();
    return why != nullptr ? why : "unknown error";
}

int IdentifyFile(const std::filesystem::path& path, FileIdentity& identity) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return -1;
    }
    // An inode number is unique only within its device, so both are needed to tell files apart.
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.file = static_cast<std::uint64_t>(info.st_ino);
    return 0;
}

int WaitSocket(std::int64_t socket, bool forWriting, int timeoutMs) {
    pollfd fd{static_cast<int>(socket), static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    return ::poll(&fd, 1, timeoutMs);
}

std::string UserName() {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr) {
        return pw->pw_name;
    }
    return std::to_string(::geteuid());
}

std::int64_t GetRandom(void* buffer, std::size_t size) {
    return ::getrandom(buffer, size, 0);
}

unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        // Counts the cores this process may run on: bound to 2 of 16, it gets 2.
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

bool ProcessAlive(std::int64_t pid) {
    // Signal 0 only tests for the process. EPERM means it exists under another user, so only ESRCH
    // counts as gone.
    return !(::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
}

void StopHere() {
    ::raise(SIGSTOP);
}

}  // namespace lucen::platform
