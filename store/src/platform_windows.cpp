/*
 * Gives Windows the same calls as the POSIX build with the same kind of results: -1 or null for
 * failure, with the reason mostly in errno, translated by SetErrnoFromLastError. Calls without a
 * counterpart here fail with ENOTTY, return null or do nothing. Private files and folders are
 * created with the security attributes of an OwnerOnly, built beforehand so that the rights hold
 * from the first moment. InspectEntry and OthersMayWrite read the owner and DACL back and compare
 * them through IsTrusted. A failed OpenLibrary leaves its code in g_libraryError, from which
 * LibraryError makes a text.
 */
#include <lucen/store/platform.h>

#include <winsock2.h>

#include <windows.h>

#include <aclapi.h>
#include <bcrypt.h>
#include <io.h>
#include <sddl.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lucen::platform {

namespace {

// The errno the POSIX call would have set, so messages read the same.
void SetErrnoFromLastError() {
    // Must run straight after the failed call, since another system call may replace the last
    // error. Several codes fold into one errno, and a code not listed becomes EIO.
    switch (::GetLastError()) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            errno = EEXIST;
            break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            errno = EACCES;
            break;
        case ERROR_DIR_NOT_EMPTY:
            errno = ENOTEMPTY;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errno = ENOSPC;
            break;
        case ERROR_NOT_SAME_DEVICE:
            errno = EXDEV;
            break;
        default:
            errno = EIO;
            break;
    }
}

// The user this process runs as, as the token reports it.
std::vector<unsigned char> CurrentUser() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    // The first call has no buffer and is expected to fail; it is made for the size it reports.
    // Should size stay 0, the second call is skipped and the result is empty.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> info(size);
    const bool ok = size > 0 && ::GetTokenInformation(token, TokenUser, info.data(), size, &size);
    ::CloseHandle(token);
    if (!ok) {
        return {};
    }
    // This SID points into info, which is freed on return, so its bytes are copied into a vector
    // of their own.
    const PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
    std::vector<unsigned char> copy(::GetLengthSid(sid));
    ::CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid);
    return copy;
}

// A protected DACL granting the current user alone full access: what mode 0600/0700 means.
class OwnerOnly {
public:
    // Without a user there is no one to grant rights to: m_ok stays false and Attributes() returns
    // null.
    OwnerOnly() : m_user(CurrentUser()) {
        if (m_user.empty()) {
            return;
        }
        // ACCESS_ALLOWED_ACE already contains the first four bytes of the SID, so the sum is four
        // more than needed. For a SID of 28 bytes it is 8 + 12 + 28 = 48, where 44 would do.
        const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(Sid());
        m_acl.resize(aclSize);
        PACL acl = reinterpret_cast<PACL>(m_acl.data());
        // Each step needs the one before, and && stops at the first failure. The descriptor keeps
        // a pointer to the ACL in m_acl, and m_attributes one to the descriptor, so the object
        // must stay where it is and outlive the call that uses it. The inherit flags pass the
        // grant on to what is later created inside a folder; SE_DACL_PROTECTED keeps out the
        // entries of the parent folder.
        m_ok =
            ::InitializeAcl(acl, aclSize, ACL_REVISION) &&
            ::AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                    GENERIC_ALL, Sid()) &&
            ::InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) &&
            ::SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE) &&
            ::SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        m_attributes.nLength = sizeof m_attributes;
        m_attributes.lpSecurityDescriptor = &m_descriptor;
        m_attributes.bInheritHandle = FALSE;
    }
    // Null when the DACL could not be made: the caller then fails rather than create the file
    // with the folder's inherited rights.
    SECURITY_ATTRIBUTES* Attributes() { return m_ok ? &m_attributes : nullptr; }
    PSID Sid() { return m_user.data(); }

private:
    std::vector<unsigned char> m_user;
    std::vector<unsigned char> m_acl;
    SECURITY_DESCRIPTOR m_descriptor{};
    SECURITY_ATTRIBUTES m_attributes{};
    bool m_ok = false;
};

bool Move(const std::wstring& from, const std::wstring& to, DWORD flags) {
    // Write-through makes the call return only once the move is on disk. Copying is not allowed by
    // the flags, so a move to another volume fails, with EXDEV.
    if (::MoveFileExW(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    SetErrnoFromLastError();
    return false;
}

// Replaces the trailing XXXXXX of a template with random letters and digits; false if it has
// none.
bool FillTemplate(std::wstring& name) {
    static const wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    if (name.size() < 6 || name.compare(name.size() - 6, 6, L"XXXXXX") != 0) {
        errno = EINVAL;
        return false;
    }
    unsigned char random[6];
    if (GetRandom(random, sizeof random) != static_cast<std::int64_t>(sizeof random)) {
        return false;
    }
    for (std::size_t i = 0; i < 6; ++i) {
        // Maps each random byte to one of 36 characters: 40 % 36 = 4 gives 'e'.
        name[name.size() - 6 + i] = letters[random[i] % 36];
    }
    return true;
}

// Writes the letters chosen back into the caller's template (they are ASCII).
void CopyBack(const std::wstring& name, char* nameTemplate) {
    // Call only after FillTemplate has accepted a name made from the same template, which proves
    // the six letters are there. Both positions count from the end, because the wide and the
    // narrow string differ in length when the path has characters beyond ASCII.
    const std::size_t length = std::char_traits<char>::length(nameTemplate);
    for (std::size_t i = 0; i < 6; ++i) {
        nameTemplate[length - 6 + i] = static_cast<char>(name[name.size() - 6 + i]);
    }
}

// True when sid is the given owner, the given user, the SYSTEM account or the Administrators
// group. A null owner or user is simply not compared.
bool IsTrusted(PSID sid, PSID owner, PSID user) {
    if ((owner != nullptr && ::EqualSid(sid, owner)) ||
        (user != nullptr && ::EqualSid(sid, user))) {
        return true;
    }
    for (const WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinBuiltinAdministratorsSid}) {
        BYTE known[SECURITY_MAX_SID_SIZE];
        // CreateWellKnownSid overwrites size with the length it used, so it is set to the full
        // buffer again for each type.
        DWORD size = sizeof known;
        if (::CreateWellKnownSid(type, nullptr, known, &size) && ::EqualSid(sid, known)) {
            return true;
        }
    }
    return false;
}

}  // namespace

int Open(const std::filesystem::path& path, int flags) {
    // _O_BINARY stops the runtime from translating line ends and from taking Ctrl-Z for the end of
    // the file; _O_NOINHERIT keeps the descriptor from child processes. The mode matters only when
    // flags create the file.
    return ::_wopen(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

int OpenNoFollow(const std::filesystem::path& path, int flags) {
    // These are the attributes of the link itself, not of its target. A path without attributes
    // goes on to Open, which creates the file or sets errno.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        errno = ELOOP;
        return -1;
    }
    return Open(path, flags);
}

int OpenTerminal() {
    errno = ENOTTY;
    return -1;
}

int TerminalEcho(int, bool) {
    errno = ENOTTY;
    return -1;
}

void SetBlocking(int) {}

std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    // Reading here moves the descriptor's position, unlike pread, so it is noted first and put
    // back afterwards. No other thread may use the same descriptor meanwhile.
    const __int64 was = ::_lseeki64(fd, 0, SEEK_CUR);
    if (was < 0 || ::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) {
        return -1;
    }
    // _read takes a 32-bit count, so one call reads at most 1 GiB: asked for 3 GiB it returns 1
    // GiB or less, and the caller has to go on from there.
    const int n = ::_read(fd, buffer, static_cast<unsigned>(size > 1u << 30 ? 1u << 30 : size));
    // Putting the position back may change errno, which must still describe the read.
    const int saved = errno;
    ::_lseeki64(fd, was, SEEK_SET);
    errno = saved;
    return n;
}

int SyncFile(int fd) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    // The handle must be open for writing; on one opened for reading only the flush is refused,
    // which becomes EACCES.
    if (!::FlushFileBuffers(handle)) {
        SetErrnoFromLastError();
        return -1;
    }
    return 0;
}

void SyncFolder(const std::filesystem::path&) {}

int RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    return Move(from.native(), to.native(), MOVEFILE_REPLACE_EXISTING) ? 0 : -1;
}

int HardLink(const std::filesystem::path& existing, const std::filesystem::path& name) {
    // The system call takes the new name first and the existing file second, the reverse of this
    // function's order.
    if (!::CreateHardLinkW(name.c_str(), existing.c_str(), nullptr)) {
        SetErrnoFromLastError();
        return -1;
    }
    return 0;
}

int ExchangeFolders(const std::filesystem::path& a, const std::filesystem::path& b) {
    // There is no atomic swap here, so three moves do it: b goes aside, a becomes b, and the old b
    // becomes a. The name aside lies next to b, as in "data.swapk3x9qa" for "data", and so on the
    // same volume. Between the first two moves b does not exist.
    std::wstring aside = b.native() + L".swapXXXXXX";
    if (!FillTemplate(aside)) {
        return -1;
    }
    if (!Move(b.native(), aside, 0)) {
        return -1;
    }
    if (!Move(a.native(), b.native(), 0)) {
        // Move sets errno when it fails, so the reason of the failed step is kept while the old b
        // is put back.
        const int saved = errno;
        Move(aside, b.native(), 0);
        errno = saved;
        return -1;
    }
    // b is the new folder now; should this last step fail, the old one stays beside it.
    if (!Move(aside, a.native(), 0)) {
        return 0;
    }
    return 0;
}

char* MakeTempFolder(char* nameTemplate) {
    OwnerOnly owner;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Each attempt starts again from the caller's template, since FillTemplate has overwritten
        // the X's in its copy. The template itself changes only on success.
        std::wstring name = std::filesystem::path(nameTemplate).native();
        if (!FillTemplate(name)) {
            return nullptr;
        }
        if (owner.Attributes() == nullptr) {
            errno = EACCES;
            return nullptr;
        }
        if (::CreateDirectoryW(name.c_str(), owner.Attributes())) {
            CopyBack(name, nameTemplate);
            return nameTemplate;
        }
        // Only a name already taken is worth another try; an error such as a missing parent folder
        // would come back every time.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            SetErrnoFromLastError();
            return nullptr;
        }
    }
    errno = EEXIST;
    return nullptr;
}

int MakeTempFile(char* nameTemplate) {
    OwnerOnly owner;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = std::filesystem::path(nameTemplate).native();
        if (!FillTemplate(name)) {
            return -1;
        }
        if (owner.Attributes() == nullptr) {
            errno = EACCES;
            return -1;
        }
        // CREATE_NEW tests for the name and creates the file in one step, so an existing file is
        // never opened. Deletion is not shared: while the file is open, nobody can delete or
        // rename it.
        const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, owner.Attributes(),
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            // On success the descriptor owns the handle, and closing the descriptor closes both.
            // Only when this fails must the handle be closed here.
            const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
            if (fd < 0) {
                ::CloseHandle(file);
                return -1;
            }
            CopyBack(name, nameTemplate);
            return fd;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS) {
            SetErrnoFromLastError();
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

int CreateOwnerOnlyFile(const std::filesystem::path& path) {
    OwnerOnly owner;
    if (owner.Attributes() == nullptr) {
        errno = EACCES;
        return -1;
    }
    // The rights are given with the creation, so at no moment does the file carry those inherited
    // from its folder. An existing file fails with EEXIST and keeps its content.
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      owner.Attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return -1;
    }
    ::CloseHandle(file);
    return 0;
}

int MakePrivateFolder(const std::filesystem::path& path) {
    OwnerOnly owner;
    if (owner.Attributes() == nullptr) {
        errno = EACCES;
        return -1;
    }
    // Makes one level only: the parent must exist, and a folder already there gives EEXIST.
    if (!::CreateDirectoryW(path.c_str(), owner.Attributes())) {
        SetErrnoFromLastError();
        return -1;
    }
    return 0;
}

bool OthersMayWrite(const std::filesystem::path& path) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    // owner and dacl point into the descriptor, so it may be freed only when the function returns.
    std::unique_ptr<void, decltype(&::LocalFree)> release(descriptor, &::LocalFree);
    if (dacl == nullptr) {
        return true;  // no DACL: everyone has every right
    }
    std::vector<unsigned char> user = CurrentUser();
    // Beyond writing itself this includes the right to delete and the rights to change the DACL or
    // the owner, with which a user could grant himself the rest.
    const DWORD writes = FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL |
                         WRITE_DAC | WRITE_OWNER | DELETE;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) {
            continue;
        }
        const auto* header = static_cast<ACE_HEADER*>(ace);
        // Inherit-only entries apply to what is created inside the folder, not to the folder
        // itself. Entries that deny are skipped too, so a grant counts even if a denial would
        // cancel it.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
            continue;
        }
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // The SID is stored within the entry, beginning at SidStart, and has no fixed length.
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        // Read and execute, 0x1200A9, shares no bit with writes and passes for anyone. Modify,
        // 0x1301BF, does share bits, so when granted to a group such as Users it makes the answer
        // true.
        if ((allowed->Mask & writes) != 0 &&
            !IsTrusted(sid, owner, user.empty() ? nullptr : user.data())) {
            return true;
        }
    }
    return false;
}

int InspectEntry(const std::filesystem::path& path, Entry& entry) {
    entry = Entry{};
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        SetErrnoFromLastError();
        // As in the POSIX build, a missing entry gives 0 with entry as reset, so callers must look
        // at kind as well.
        return errno == ENOENT ? 0 : -1;
    }
    // The link test comes first because a junction or a link to a folder has the directory
    // attribute as well.
    entry.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::Link
                 : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? EntryKind::NotPlain
                                                             : EntryKind::Plain;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        entry.ownedByMe = true;  // no owners kept here
        return 0;
    }
    std::unique_ptr<void, decltype(&::LocalFree)> release(descriptor, &::LocalFree);
    std::vector<unsigned char> user = CurrentUser();
    // SYSTEM and Administrators count as this user too, since files made by an elevated process
    // may belong to the Administrators group. That comparison still works when the user cannot be
    // read and null is passed.
    entry.ownedByMe =
        owner == nullptr || IsTrusted(owner, nullptr, user.empty() ? nullptr : user.data());
    entry.othersMayWrite = OthersMayWrite(path);
    return 0;
}

int AdoptOwnerOnly(const std::filesystem::path& path, bool& owned) {
    owned = false;
    Entry entry;
    if (InspectEntry(path, entry) != 0) {
        return -1;
    }
    // InspectEntry reports a missing file as success, while here it has to be an error, as a
    // failed open is in the POSIX build.
    if (entry.kind == EntryKind::Missing) {
        errno = ENOENT;
        return -1;
    }
    owned = entry.ownedByMe;
    // A file of someone else is left as it is; the result is 0, and only owned tells the caller.
    if (!owned) {
        return 0;
    }
    OwnerOnly only;
    if (only.Attributes() == nullptr) {
        errno = EACCES;
        return -1;
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    // Will point into the buffer held by only, which therefore has to live until the new DACL is
    // set.
    PACL acl = nullptr;
    ::GetSecurityDescriptorDacl(only.Attributes()->lpSecurityDescriptor, &present, &acl,
                                &defaulted);
    std::wstring name = path.wstring();
    // The protected flag drops the entries inherited from the folder, so the one grant to the
    // current user is all that remains. Owner and group are passed as null and stay unchanged. The
    // call returns its error code directly instead of setting the last error, so
    // SetErrnoFromLastError would not see it.
    if (::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, acl, nullptr) != ERROR_SUCCESS) {
        errno = EACCES;
        return -1;
    }
    return 0;
}

void* MapHugePage(std::size_t) {
    // Null is also what a failed mapping gives in the POSIX build, so the caller needs another
    // source of memory in any case.
    return nullptr;
}

void UnmapHugePage(void*, std::size_t) {}

namespace {
// Keeps the code of the failed load, because other system calls may replace the last error before
// LibraryError is called.
DWORD g_libraryError = 0;
}  // namespace

void* OpenLibrary(const char* name) {
    // name is taken as UTF-8. A path made from plain char would be read in the system's code page
    // and garble characters beyond ASCII.
    const std::wstring wide =
        std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(name))).wstring();
    HMODULE library = ::LoadLibraryW(wide.c_str());
    if (library == nullptr) {
        g_libraryError = ::GetLastError();
    }
    return reinterpret_cast<void*>(library);
}

void* FindSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

std::string LibraryError() {
    char text[512] = {};
    // No arguments are passed for placeholders such as %1, so the flag tells the system to leave
    // them in the text. On failure length is 0 and why is empty.
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                         g_libraryError, 0, text, sizeof text, nullptr);
    std::string why(text, length);
    // System messages end in a line break, which would split the message they are put into.
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ')) {
        why.pop_back();
    }
    // A code the system has no text for is shown by number, for example "error 126".
    return why.empty() ? "error " + std::to_string(g_libraryError) : why;
}

int IdentifyFile(const std::filesystem::path& path, FileIdentity& identity) {
    // Asking only for attributes and sharing everything lets this work while others have the file
    // open. FILE_FLAG_BACKUP_SEMANTICS is what allows a folder to be opened.
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(file, &info);
    // errno is set before CloseHandle, which could replace the last error.
    if (!ok) {
        SetErrnoFromLastError();
    }
    ::CloseHandle(file);
    if (!ok) {
        return -1;
    }
    identity.device = info.dwVolumeSerialNumber;
    // The cast must come before the shift, as shifting a 32-bit value by 32 is undefined. High 1
    // and low 2 give 0x100000002. The number is unique only within its volume, hence the serial
    // number beside it.
    identity.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return 0;
}

int WaitSocket(std::int64_t socket, bool forWriting, int timeoutMs) {
    WSAPOLLFD fd{};
    fd.fd = static_cast<SOCKET>(socket);
    fd.events = forWriting ? POLLWRNORM : POLLRDNORM;
    const int ready = ::WSAPoll(&fd, 1, timeoutMs);
    if (ready == SOCKET_ERROR) {
        errno = EIO;
        return -1;
    }
    // As with poll, this is 1 when the socket is ready and 0 when the time ran out. An error or
    // hang-up on the socket also counts as ready, so the next read or write has to report it.
    return ready;
}

std::string UserName() {
    char name[257] = {};
    DWORD size = sizeof name;
    if (!::GetUserNameA(name, &size) || size == 0) {
        return {};
    }
    return std::string(name, size - 1);  // size counts the terminating null
}

std::int64_t GetRandom(void* buffer, std::size_t size) {
    // The flag for the system's preferred generator requires a null algorithm handle. The buffer
    // is filled completely or the call fails, so there is no partial count.
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer),
                                          static_cast<ULONG>(size),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        errno = EIO;
        return -1;
    }
    return static_cast<std::int64_t>(size);
}

unsigned UsableCores() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
        // Each set bit is a core this process may use: a mask of binary 1011 gives 3. A mask of 0,
        // reported when the threads span several processor groups, goes to the fallback below.
        return static_cast<unsigned>(__builtin_popcountll(process));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

bool ProcessAlive(std::int64_t pid) {
    const HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        // No such process; any other refusal means one is there.
        return ::GetLastError() != ERROR_INVALID_PARAMETER;
    }
    DWORD code = 0;
    // A process that has ended can still be opened as long as someone holds a handle to it, so
    // opening alone proves nothing and the exit code decides.
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

void StopHere() {
    // Nothing like SIGSTOP here: the test waiting to kill the process is told by this line.
    std::fputs("stopped\n", stderr);
    // The line has to be out before the endless sleep: a killed process does not flush its
    // streams.
    std::fflush(stderr);
    for (;;) {
        ::Sleep(INFINITE);
    }
}

}  // namespace lucen::platform
