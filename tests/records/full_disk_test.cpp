#include <lucen/records/held_file.h>
#include <lucen/records/holding_sink.h>
#include <lucen/records/records_database.h>
#include <lucen/records/sink.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "sittings.h"

namespace lucen::records {
namespace {

using testing::MakeSitting;

const QDateTime kNoon = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

// A small file system of the test's own, so filling it harms nothing else.
class SmallFileSystem {
public:
    SmallFileSystem() {
        if (!m_dir.isValid()) {
            return;
        }
        const QByteArray path = QFile::encodeName(m_dir.path());
        m_mounted = ::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                            "size=4m,mode=0700") == 0;
        m_error = m_mounted ? 0 : errno;
    }
    ~SmallFileSystem() {
        if (m_mounted) {
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
        }
    }
    bool Mounted() const { return m_mounted; }
    int Error() const { return m_error; }
    QString File(const QString& name) const { return m_dir.filePath(name); }
    long long Free() const {
        struct statvfs info {};
        ::statvfs(QFile::encodeName(m_dir.path()).constData(), &info);
        return static_cast<long long>(info.f_bavail) * static_cast<long long>(info.f_frsize);
    }
    // Fills the file system until `left` bytes are free.
    void FillTo(long long left) {
        std::ofstream filler(File(QStringLiteral("filler")).toStdString(),
                             std::ios::binary | std::ios::app);
        const std::string block(4096, 'f');
        while (Free() > left) {
            filler.write(block.data(), static_cast<std::streamsize>(block.size()));
            filler.flush();
            if (!filler) {
                break;
            }
        }
    }
    void Free(bool) { QFile::remove(File(QStringLiteral("filler"))); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    int m_error = 0;
};

// With 16 to 64 KiB left on the records' file system a sitting cannot be written; it is held,
// as is every one after it, and once there is room again every sitting arrives, exactly once
// and in the order taken.
TEST(FullDisk, EverySittingShownArrivesOnceThereIsRoom) {
    for (const long long left : {16 * 1024, 32 * 1024, 64 * 1024}) {
        SCOPED_TRACE(std::to_string(left / 1024) + " KiB left");
        SmallFileSystem fs;
        if (!fs.Mounted()) {
            if (::geteuid() != 0) {
                GTEST_SKIP() << "mounting a small file system needs root";
            }
            FAIL() << "cannot mount a tmpfs: " << std::strerror(fs.Error());
        }
        const QString path = fs.File(QStringLiteral("records.db"));
        HoldingSink sink(std::make_unique<DatabaseSink>(path));
        std::vector<QString> taken;
        auto take = [&](int n) {
            const Sitting s = MakeSitting(QStringLiteral("受测者%1").arg(n), 1,
                                          QStringLiteral("量表"), kNoon.addSecs(n), 20);
            taken.push_back(s.id);
            try {
                sink.Record(s);
                return true;
            } catch (const HeldError& e) {
                EXPECT_EQ(e.Held(), sink.Held().size());
                return false;
            }
        };
        for (int n = 0; n < 3; ++n) {
            ASSERT_TRUE(take(n));
        }
        fs.FillTo(left);
        int held = 0;
        for (int n = 3; n < 40; ++n) {
            held += take(n) ? 0 : 1;
        }
        ASSERT_GT(held, 0) << "the full disk refused nothing";
        EXPECT_EQ(sink.Retry(), sink.Held().size());
        EXPECT_FALSE(sink.Held().empty());

        fs.Free(true);
        EXPECT_EQ(sink.Retry(), 0u);
        EXPECT_TRUE(take(40));
        RecordsDatabase db(path);
        db.Open(false);
        db.Unlock(nullptr);
        std::vector<QString> stored;
        for (const Sitting& s : db.Page({}, {SortColumn::Time, false}, 0, -1, false)) {
            stored.push_back(s.id);
        }
        EXPECT_EQ(stored, taken);
    }
}

// Closing while the records cannot take the held sittings (here: the file belongs to another
// user, so this one may not write it): they go, sealed and owner-only, into the small file
// beside the records, and the next program to record there takes them in, once. (On a disk
// with no room at all that file cannot be written either; the window then asks.)
TEST(HeldFile, ClosingLeavesTheHeldSittingsSealedForTheNextStart) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the records to another user";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.db"));
    const QByteArray native = QFile::encodeName(path);
    std::vector<QString> taken;
    QStringList respondents;
    auto take = [&](HoldingSink& sink, int n) {
        const Sitting s = MakeSitting(QStringLiteral("受测者Held%1").arg(n), 1,
                                      QStringLiteral("量表"), kNoon.addSecs(n), 20);
        taken.push_back(s.id);
        respondents << s.respondent;
        try {
            sink.Record(s);
        } catch (const HeldError&) {
        }
    };
    {
        HoldingSink first(std::make_unique<DatabaseSink>(path), path);
        take(first, 0);
        ASSERT_TRUE(first.Held().empty());
    }
    ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
    {
        HoldingSink sink(std::make_unique<DatabaseSink>(path), path);
        for (int n = 1; n <= 3; ++n) {
            take(sink, n);
        }
        ASSERT_EQ(sink.Held().size(), 3u);
        ASSERT_TRUE(sink.SaveHeldToFile());
        EXPECT_TRUE(sink.Held().empty());
    }
    const QString held = HeldFileBeside(path);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(held).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QFile file(held);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    for (const QString& who : respondents) {
        EXPECT_FALSE(bytes.contains(who.toUtf8())) << "a respondent in the clear";
    }

    // SQLite, run as root, gives the log and its index the file's owner too.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QByteArray name = native + suffix;
        if (::access(name.constData(), F_OK) == 0) {
            ASSERT_EQ(::chown(name.constData(), 0, 0), 0) << suffix;
        }
    }
    {
        HoldingSink next(std::make_unique<DatabaseSink>(path), path);
        EXPECT_EQ(next.Retry(), 0u);
    }
    EXPECT_FALSE(QFile::exists(held));
    // The same file back (a copy restored): nothing is recorded twice.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    EXPECT_EQ(PickUpHeld(path), 3u);
    RecordsDatabase db(path);
    db.Open(false);
    db.Unlock(nullptr);
    std::vector<QString> stored;
    for (const Sitting& s : db.Page({}, {SortColumn::Time, false}, 0, -1, false)) {
        stored.push_back(s.id);
    }
    EXPECT_EQ(stored, taken);
}

}  // namespace
}  // namespace lucen::records
