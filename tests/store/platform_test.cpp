/*
 * Checks the platform layer against the real operating system: return values, errno, file contents
 * and what is left on disk. Tests on the Platform fixture each get a fresh temporary folder and
 * build their paths from Dir(); the library, process and random tests need none. Slurp and Spit
 * handle raw bytes without going through the functions under test, so contents are verified
 * independently. LetEveryoneWrite widens permissions so that the checks for foreign write access
 * have something to find.
 */
#include <lucen/store/platform.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lucen::testing {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps "\r\n" and 0x1A as stored on Windows too. A file that cannot be opened gives
// an empty string, so a missing file looks like an empty one here.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Spit(const fs::path& path, const std::string& bytes) {
    // The unnamed stream is flushed and closed at the end of this statement, so the next line of a
    // test already sees the bytes. An existing file is truncated but keeps its permissions.
    std::ofstream(path, std::ios::binary) << bytes;
}

int CloseFd(int fd) {
#ifdef _WIN32
    return ::_close(fd);
#else
    return ::close(fd);
#endif
}

// What a careless copy or an administrator might do: let everyone write the file.
void LetEveryoneWrite(const fs::path& path) {
#ifdef _WIN32
    BYTE everyone[SECURITY_MAX_SID_SIZE];
    // In and out: the buffer's capacity on entry, the length of the SID on return.
    DWORD size = sizeof everyone;
    ASSERT_TRUE(::CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size));
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = GENERIC_WRITE;
    // GRANT_ACCESS adds to the rights already in the list, so the owner's own entry survives.
    access.grfAccessMode = GRANT_ACCESS;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    // With TRUSTEE_IS_SID this field carries a SID pointer, not text, hence the cast.
    access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(everyone);
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // `old` points into `descriptor`, so the descriptor must stay allocated until the widened list
    // has been built from it.
    ASSERT_EQ(::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, &old, nullptr, &descriptor),
              ERROR_SUCCESS);
    PACL widened = nullptr;
    ASSERT_EQ(::SetEntriesInAclW(1, &access, old, &widened), ERROR_SUCCESS);
    // The setter takes a non-const name, so it gets a writable copy of the path.
    std::wstring name = path.native();
    ASSERT_EQ(::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, widened, nullptr),
              ERROR_SUCCESS);
    ::LocalFree(widened);
    ::LocalFree(descriptor);
#else
    // chmod ignores the umask, unlike a mode given at creation, so group and others really do get
    // the write bit.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
#endif
}

class Platform : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs with an invalid
    // folder.
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }
    // Goes through UTF-16 so that a temporary path with non-ASCII characters does not depend on
    // the narrow code page on Windows.
    fs::path Dir() const { return fs::path(temp.path().toStdU16String()); }

    QTemporaryDir temp;
};

TEST_F(Platform, OwnerOnlyFileIsNewEmptyAndNotWritableByOthers) {
    const fs::path file = Dir() / "records.db";
    ASSERT_EQ(platform::CreateOwnerOnlyFile(file), 0) << std::strerror(errno);
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_FALSE(platform::OthersMayWrite(file));
    // The owner can still write it.
    Spit(file, "kept");
    EXPECT_EQ(Slurp(file), "kept");

    // Cleared first, so that a value left by an earlier call cannot satisfy the check below. The
    // other errno checks do the same.
    errno = 0;
    EXPECT_EQ(platform::CreateOwnerOnlyFile(file), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Slurp(file), "kept") << "an existing file must be left alone";

    LetEveryoneWrite(file);
    // The same file gave false above, so the answer has to follow the file's actual permissions.
    EXPECT_TRUE(platform::OthersMayWrite(file));

    errno = 0;
    // The parent folder does not exist; the call must report that rather than create it.
    EXPECT_EQ(platform::CreateOwnerOnlyFile(Dir() / "missing" / "records.db"), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Platform, TempNamesAreNewOwnerOnlyAndDistinct) {
    std::set<std::string> names;
    for (int i = 0; i < 3; ++i) {
        std::string folder = (Dir() / ".staged-XXXXXX").string();
        // The name is filled in inside the caller's buffer, so a writable string is passed and
        // `folder` holds the real name afterwards.
        ASSERT_NE(platform::MakeTempFolder(folder.data()), nullptr) << std::strerror(errno);
        EXPECT_EQ(folder.find("XXXXXX"), std::string::npos);
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_FALSE(platform::OthersMayWrite(folder));
        names.insert(folder);

        std::string file = (Dir() / ".pending-XXXXXX").string();
        const int fd = platform::MakeTempFile(file.data());
        ASSERT_GE(fd, 0) << std::strerror(errno);
        // The caller owns the returned descriptor. Left open, it would also keep Windows from
        // deleting the file with the temporary folder.
        EXPECT_EQ(CloseFd(fd), 0);
        EXPECT_TRUE(fs::is_regular_file(file));
        EXPECT_FALSE(platform::OthersMayWrite(file));
        names.insert(file);
    }
    // Three rounds add two names each. The set drops duplicates, so one repeated name would give
    // 5.
    EXPECT_EQ(names.size(), 6u);

    // A name without the XXXXXX part leaves nothing to fill in and must be refused.
    std::string noTemplate = (Dir() / "plain").string();
    EXPECT_EQ(platform::MakeTempFolder(noTemplate.data()), nullptr);
}

TEST_F(Platform, RenameOverTakesTheNewBytesInOneRename) {
    const fs::path target = Dir() / "lucen.ini";
    const fs::path pending = Dir() / ".lucen.ini.new";
    Spit(target, "old");
    Spit(pending, "new\r\nline\n");
    ASSERT_EQ(platform::RenameOver(pending, target), 0) << std::strerror(errno);
    EXPECT_EQ(Slurp(target), "new\r\nline\n");
    EXPECT_FALSE(fs::exists(pending));

    // The first rename used up `pending`, so this is the missing-source case, and the target must
    // survive it.
    errno = 0;
    EXPECT_EQ(platform::RenameOver(pending, target), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(Slurp(target), "new\r\nline\n");
}

TEST_F(Platform, HardLinkKeepsTheOldBytesUnderASecondName) {
    const fs::path database = Dir() / "date.db";
    const fs::path kept = Dir() / ".date.db.old";
    Spit(database, "old");
    ASSERT_EQ(platform::HardLink(database, kept), 0) << std::strerror(errno);
    // The new bytes arrive by rename, not by writing into date.db: both names share one file, so
    // an in-place write would change `kept` as well.
    Spit(Dir() / "new", "new");
    ASSERT_EQ(platform::RenameOver(Dir() / "new", database), 0);
    EXPECT_EQ(Slurp(kept), "old");
    errno = 0;
    // `kept` still exists, so the link must fail instead of replacing the saved copy.
    EXPECT_EQ(platform::HardLink(database, kept), -1);
    EXPECT_EQ(errno, EEXIST);
}

TEST_F(Platform, ExchangeFoldersSwapsBothOrNeither) {
    const fs::path a = Dir() / "staged";
    const fs::path b = Dir() / "content";
    fs::create_directories(a);
    fs::create_directories(b);
    Spit(a / "date.db", "new pair");
    Spit(b / "date.db", "old pair");
    ASSERT_EQ(platform::ExchangeFolders(a, b), 0) << std::strerror(errno);
    EXPECT_EQ(Slurp(b / "date.db"), "new pair");
    EXPECT_EQ(Slurp(a / "date.db"), "old pair");
    // Nothing is left beside them.
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(Dir())) {
        names.insert(entry.path().filename().string());
    }
    // A swap done through a third, temporary name would show up here if that name stayed behind.
    EXPECT_EQ(names, (std::set<std::string>{"content", "staged"}));

    // A missing partner: an error, and the folder there keeps its contents and its name.
    EXPECT_EQ(platform::ExchangeFolders(Dir() / "gone", b), -1);
    EXPECT_EQ(Slurp(b / "date.db"), "new pair");
    // The missing folder is tried in both positions, because a swap made in several steps could
    // already have moved the existing one when it fails.
    EXPECT_EQ(platform::ExchangeFolders(a, Dir() / "gone"), -1);
    EXPECT_EQ(Slurp(a / "date.db"), "old pair");
    EXPECT_FALSE(fs::exists(Dir() / "gone"));
}

TEST_F(Platform, OpenIsBinaryAndReadAtKeepsThePosition) {
    const fs::path file = Dir() / "source.yaml";
    const int out = platform::Open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(out, 0) << std::strerror(errno);
    // 0x1A ends a file in Windows text mode, and "\n" would grow to "\r\n" there, so these bytes
    // expose any translation.
    const std::string bytes = "line one\nline two\r\n\x1a tail";
#ifdef _WIN32
    ASSERT_EQ(::_write(out, bytes.data(), static_cast<unsigned>(bytes.size())),
              static_cast<int>(bytes.size()));
#else
    ASSERT_EQ(::write(out, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
#endif
    // SyncFile takes an open descriptor, so it has to come before the close.
    ASSERT_EQ(platform::SyncFile(out), 0) << std::strerror(errno);
    ASSERT_EQ(CloseFd(out), 0);
    EXPECT_EQ(Slurp(file), bytes) << "no newline or end-of-file translation";

    const int in = platform::Open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    ASSERT_GE(in, 0);
    // The file was opened with O_NONBLOCK; the reads below are meant to run in blocking mode.
    platform::SetBlocking(in);
    char head[4] = {};
    char at[8] = {};
#ifdef _WIN32
    ASSERT_EQ(::_read(in, head, 4), 4);
#else
    ASSERT_EQ(::read(in, head, 4), 4);
#endif
    // "line one\n" fills bytes 0 to 8, so offset 9 is the start of "line two", which is exactly 8
    // bytes long.
    ASSERT_EQ(platform::ReadAt(in, at, sizeof at, 9), 8);
    EXPECT_EQ(std::string(at, 8), "line two");
    // An offset equal to the file's size is the end of the file: 0 bytes, not an error.
    EXPECT_EQ(platform::ReadAt(in, at, sizeof at, bytes.size()), 0) << "end of file";
    // The next plain read goes on where the last one stopped.
#ifdef _WIN32
    ASSERT_EQ(::_read(in, head, 4), 4);
#else
    ASSERT_EQ(::read(in, head, 4), 4);
#endif
    // The first read took bytes 0 to 3, "line", so bytes 4 to 7 follow. Had ReadAt moved the
    // position, it would now stand at the end and the read would return 0.
    EXPECT_EQ(std::string(head, 4), " one");
    EXPECT_EQ(CloseFd(in), 0);

    EXPECT_EQ(platform::SyncFile(-1), -1);
    EXPECT_LT(platform::Open(Dir() / "missing", O_RDONLY), 0);
}

TEST_F(Platform, EntriesSayWhatTheNameIsAndWhoMayWriteIt) {
    platform::Entry entry;
    // Preset to another kind, so that Missing can only come from the call. A missing name is an
    // answer here, not a failure.
    entry.kind = platform::EntryKind::Plain;
    ASSERT_EQ(platform::InspectEntry(Dir() / "missing", entry), 0);
    EXPECT_EQ(entry.kind, platform::EntryKind::Missing);

    const fs::path file = Dir() / "records.db";
    ASSERT_EQ(platform::CreateOwnerOnlyFile(file), 0) << std::strerror(errno);
    ASSERT_EQ(platform::InspectEntry(file, entry), 0) << std::strerror(errno);
    EXPECT_EQ(entry.kind, platform::EntryKind::Plain);
    EXPECT_TRUE(entry.ownedByMe);
    EXPECT_FALSE(entry.othersMayWrite);

    ASSERT_EQ(platform::InspectEntry(Dir(), entry), 0);
    EXPECT_EQ(entry.kind, platform::EntryKind::NotPlain);

    // Taken up as records, a file others could write is made owner-only again.
    LetEveryoneWrite(file);
    ASSERT_EQ(platform::InspectEntry(file, entry), 0);
    EXPECT_TRUE(entry.othersMayWrite);
    // Starts false, so the true expected below must have been set by AdoptOwnerOnly.
    bool owned = false;
    ASSERT_EQ(platform::AdoptOwnerOnly(file, owned), 0) << std::strerror(errno);
    EXPECT_TRUE(owned);
    EXPECT_FALSE(platform::OthersMayWrite(file));

    errno = 0;
    EXPECT_EQ(platform::AdoptOwnerOnly(Dir() / "missing", owned), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Platform, IdentityTellsTwoNamesOfOneFileFromTwoFiles) {
    const fs::path a = Dir() / "a";
    const fs::path b = Dir() / "b";
    Spit(a, "a");
    // Both files hold the same bytes, so the identities cannot differ because of content.
    Spit(b, "a");
    ASSERT_EQ(platform::HardLink(a, Dir() / "a2"), 0) << std::strerror(errno);
    platform::FileIdentity ofA, ofA2, ofB, ofDir, ofDirAgain;
    ASSERT_EQ(platform::IdentifyFile(a, ofA), 0) << std::strerror(errno);
    ASSERT_EQ(platform::IdentifyFile(Dir() / "a2", ofA2), 0);
    ASSERT_EQ(platform::IdentifyFile(b, ofB), 0);
    ASSERT_EQ(platform::IdentifyFile(Dir(), ofDir), 0) << std::strerror(errno);
    // Another spelling of the same folder, which must give the same identity.
    ASSERT_EQ(platform::IdentifyFile(Dir() / "." / ".", ofDirAgain), 0);
    EXPECT_EQ(ofA, ofA2);
    EXPECT_FALSE(ofA == ofB);
    EXPECT_FALSE(ofA == ofDir);
    EXPECT_EQ(ofDir, ofDirAgain);
    EXPECT_EQ(platform::IdentifyFile(Dir() / "missing", ofA), -1);
}

TEST_F(Platform, PrivateFoldersAreNewAndTheirOwnersAlone) {
    const fs::path folder = Dir() / "Lucen";
    ASSERT_EQ(platform::MakePrivateFolder(folder), 0) << std::strerror(errno);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(platform::OthersMayWrite(folder));
    errno = 0;
    // Even an existing folder that would suit is an error, so success tells the caller that the
    // folder is new.
    EXPECT_EQ(platform::MakePrivateFolder(folder), -1);
    EXPECT_EQ(errno, EEXIST);
}

TEST(PlatformLibrary, AMissingLibraryIsNamedInTheErrorAndAPresentOneGivesItsFunctions) {
    EXPECT_EQ(platform::OpenLibrary("lucen-no-such-library-here"), nullptr);
    EXPECT_FALSE(platform::LibraryError().empty());
#ifdef _WIN32
    void* library = platform::OpenLibrary("kernel32.dll");
    const char* present = "GetCurrentProcessId";
#else
    void* library = platform::OpenLibrary("libc.so.6");
    const char* present = "getpid";
#endif
    ASSERT_NE(library, nullptr) << platform::LibraryError();
    EXPECT_NE(platform::FindSymbol(library, present), nullptr);
    // A missing function in a loaded library gives null, just as a missing library does.
    EXPECT_EQ(platform::FindSymbol(library, "lucen_no_such_function"), nullptr);
}

TEST(PlatformProcess, AliveWhileRunningGoneAfterwards) {
    EXPECT_TRUE(platform::ProcessAlive(QCoreApplication::applicationPid()));
    QProcess child;
    // The test program itself, asked to run no test: it ends at once on every system.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=-*"});
    ASSERT_TRUE(child.waitForStarted());
    // Read while the child is still known to QProcess, which reports 0 once the program has ended.
    const qint64 pid = child.processId();
    // Waiting also reaps the child on Unix; an unreaped zombie would keep its process id in use.
    ASSERT_TRUE(child.waitForFinished());
    EXPECT_FALSE(platform::ProcessAlive(pid));
}

TEST(PlatformRandom, FillsTheBufferWithFreshBytes) {
    unsigned char first[32] = {};
    unsigned char second[32] = {};
    ASSERT_EQ(platform::GetRandom(first, sizeof first), 32);
    ASSERT_EQ(platform::GetRandom(second, sizeof second), 32);
    // Two honest draws of 32 bytes match with a chance of 1 in 2^256, so equality means a repeated
    // or constant source.
    EXPECT_NE(std::string(first, first + 32), std::string(second, second + 32));
    // The buffers start zeroed, so a call that reports 32 but writes nothing is caught here.
    EXPECT_NE(std::string(first, first + 32), std::string(32, '\0'));
}

}  // namespace
}  // namespace lucen::testing
