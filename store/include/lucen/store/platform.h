#pragma once

// The few operating-system calls Lucen makes beyond Qt and the C++ library, each with one meaning
// on every system. The POSIX versions are the calls they name; the Windows ones are documented
// at each function. On failure a function sets errno, so callers report it as before.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include <fcntl.h>
#ifdef _WIN32
// Windows' C library has none of these: handles are not inherited unless asked for, and there are
// no terminals or non-blocking opens of files.
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#endif

namespace lucen::platform {

// open(2) on a path; on Windows the file is opened in binary mode and not inherited.
int Open(const std::filesystem::path& path, int flags);
// Clears O_NONBLOCK again after an open that set it (nothing to do on Windows).
void SetBlocking(int fd);
// pread(2): reads at an offset without moving the file position's meaning for other reads.
std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset);

// fsync(2) of an open file descriptor (Windows: FlushFileBuffers on its handle). 0 or -1.
int SyncFile(int fd);
// Makes the names in a folder durable, as a rename is only once its folder is. Windows has no
// such call for folders; its renames below are written through instead.
void SyncFolder(const std::filesystem::path& folder);

// rename(2): moves from over to, replacing a file there (Windows: MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH). 0 or -1.
int RenameOver(const std::filesystem::path& from, const std::filesystem::path& to);
// link(2): a second name for a file (Windows: CreateHardLinkW). 0 or -1.
int HardLink(const std::filesystem::path& existing, const std::filesystem::path& name);
// Exchanges two folders. Linux: renameat2(RENAME_EXCHANGE), one atomic step. Windows has no
// exchange; three renames written through, the first undone if the second fails, so a failure
// leaves both folders as they were (a power cut between the two leaves a's old contents under a
// name beside it, not lost). 0 or -1.
int ExchangeFolders(const std::filesystem::path& a, const std::filesystem::path& b);

// mkdtemp(3) and mkstemp(3): the template's trailing XXXXXX become a new, unused name; the folder
// or the file is its owner's only (Windows: an owner-only protected DACL).
char* MakeTempFolder(char* nameTemplate);
int MakeTempFile(char* nameTemplate);
// Creates an empty file its owner alone may read and write; fails with EEXIST if it exists.
// 0 or -1.
int CreateOwnerOnlyFile(const std::filesystem::path& path);
// Whether anyone but the file's owner (and the system's administrators) may write it.
bool OthersMayWrite(const std::filesystem::path& path);

// getrandom(2) from the system's random source (Windows: BCryptGenRandom). Bytes or -1.
std::int64_t GetRandom(void* buffer, std::size_t size);
// The cores this process may run on (taskset, a container's cpuset; Windows: the affinity mask).
unsigned UsableCores();
// Whether a process of this id is running (kill(pid, 0) != ESRCH; Windows: OpenProcess and its
// exit code).
bool ProcessAlive(std::int64_t pid);
// Stops the calling process until it is killed from outside (SIGSTOP; Windows: says "stopped"
// on stderr and waits forever).
void StopHere();

}  // namespace lucen::platform
