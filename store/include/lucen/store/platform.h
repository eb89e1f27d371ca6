#pragma once

// The few operating-system calls Lucen makes beyond Qt and the C++ library, each with one meaning
// on every system. The POSIX versions are the calls they name; the Windows ones are documented
// at each function. On failure a function sets errno, so callers report it as before.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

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
// open(2) with O_NOFOLLOW: a symbolic link in the last place fails with ELOOP (Windows: a reparse
// point there does).
int OpenNoFollow(const std::filesystem::path& path, int flags);
// The controlling terminal for reading and writing (/dev/tty). Windows gives none: -1 (ENOTTY),
// so callers ask for a file instead.
int OpenTerminal();
// Turns the terminal's echo off or on again (tcsetattr of ECHO). -1 when fd is no terminal.
int TerminalEcho(int fd, bool on);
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
// mkdir(2) with mode 0700 (Windows: CreateDirectoryW with an owner-only protected DACL). 0 or -1
// (EEXIST when it is there).
int MakePrivateFolder(const std::filesystem::path& path);
// Whether anyone but the file's owner (and the system's administrators) may write it.
bool OthersMayWrite(const std::filesystem::path& path);

// What a name itself is (a link is not followed) and who may have put it there.
enum class EntryKind { Missing, Link, NotPlain, Plain };
struct Entry {
    EntryKind kind = EntryKind::Missing;
    bool ownedByMe = false;       // by this process's user (Windows: or SYSTEM, Administrators)
    bool othersMayWrite = false;  // group or others (Windows: anyone else in the DACL)
};
// lstat(2) of the name (Windows: a reparse point counts as a link; a file system that keeps no
// owners, such as FAT, reads as this user's). A missing name is no error. 0, or -1 with errno.
int InspectEntry(const std::filesystem::path& path, Entry& entry);
// An existing file taken up as this user's: when this user owns it, it is made readable by its
// owner only (fchmod of the group and other bits; Windows: an owner-only protected DACL).
// `owned` says whether it was this user's. 0, or -1 with errno (ENOENT when it is missing).
int AdoptOwnerOnly(const std::filesystem::path& path, bool& owned);

// `size` bytes (a power of two) at a `size` boundary, which the kernel is asked to back with one
// huge page (mmap and madvise(MADV_HUGEPAGE)). Null when none can be had: always on Windows,
// whose large pages need a privilege ordinary users lack.
void* MapHugePage(std::size_t size);
// Returns what MapHugePage gave.
void UnmapHugePage(void* chunk, std::size_t size);

// dlopen(3) with RTLD_NOW | RTLD_LOCAL (Windows: LoadLibraryW, the name in UTF-8). Null on
// failure; LibraryError then says why.
void* OpenLibrary(const char* name);
// dlsym(3) (Windows: GetProcAddress). Null when the library has no such name.
void* FindSymbol(void* library, const char* name);
// Why the last OpenLibrary failed, as the system puts it.
std::string LibraryError();

// What tells two names of one file or folder apart: stat(2)'s device and inode (Windows: the
// volume's serial number and the file index, a folder opened with backup semantics). 0 or -1.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};
int IdentifyFile(const std::filesystem::path& path, FileIdentity& identity);

// poll(2) of one socket for reading or for writing, at most timeoutMs milliseconds (Windows:
// WSAPoll). Above 0 when ready, 0 at the time-out, -1 with errno.
int WaitSocket(std::int64_t socket, bool forWriting, int timeoutMs);

// The name of the user this process runs as, in the system's local 8-bit encoding (getpwuid of
// geteuid, its number when it has no name; Windows: GetUserNameA, in the ANSI code page).
std::string UserName();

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
