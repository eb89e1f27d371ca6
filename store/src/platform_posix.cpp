#include <lucen/store/platform.h>

#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <thread>

namespace lucen::platform {

int Open(const std::filesystem::path& path, int flags) {
    return ::open(path.c_str(), flags, 0666);
}

void SetBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
}

std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    return ::pread(fd, buffer, size, static_cast<off_t>(offset));
}

int SyncFile(int fd) {
    return ::fsync(fd);
}

void SyncFolder(const std::filesystem::path& folder) {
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
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

char* MakeTempFolder(char* nameTemplate) {
    return ::mkdtemp(nameTemplate);
}

int MakeTempFile(char* nameTemplate) {
    return ::mkstemp(nameTemplate);
}

int CreateOwnerOnlyFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    ::close(fd);
    return 0;
}

bool OthersMayWrite(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

std::int64_t GetRandom(void* buffer, std::size_t size) {
    return ::getrandom(buffer, size, 0);
}

unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

bool ProcessAlive(std::int64_t pid) {
    return !(::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
}

void StopHere() {
    ::raise(SIGSTOP);
}

}  // namespace lucen::platform
