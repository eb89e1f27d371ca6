/*
 * Sittings that could not go into the records database are kept here in a sealed file next to it,
 * and moved into the database later. SaveHeld reads only the public key from the records, merges
 * the new sittings with those an earlier call left in the file, and replaces the whole file by a
 * rename. PickUpHeld goes the other way: it loads the file, inserts the sittings still sealed, and
 * then deletes it. One file belongs to one public key, and Load must read the fields in exactly
 * the order in which SaveHeld writes them.
 */
#include <lucen/cipher/wipe.h>
#include <lucen/records/error.h>
#include <lucen/records/held_file.h>
#include <lucen/records/key_table.h>
#include <lucen/records/owner_only.h>
#include <lucen/records/records_database.h>
#include <lucen/records/seal.h>
#include <lucen/records/sitting_row.h>

#include "records_file.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace lucen::records {

namespace {

// Written and compared as raw bytes ahead of the stream, so it carries no length prefix.
const QByteArray kMagic = QByteArrayLiteral("lucen held sittings 1\n");

struct Held {
    // The one key that all of the sittings below are sealed to; it travels with them into
    // InsertSealed.
    PublicKey sealedTo{};
    std::vector<SealedSitting> sittings;
};

// The public key of the records, read without writing anything (the disk may be full).
std::optional<PublicKey> RecordsPublicKey(const QString& recordsPath) {
    if (!QFileInfo::exists(recordsPath)) {
        return std::nullopt;
    }
    // Qt connection names are shared by the whole process, and adding a name twice replaces the
    // first connection. A random name leaves the others alone.
    const QString name = QUuid::createUuid().toString();
    std::optional<PublicKey> key;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(recordsPath);
        db.setConnectOptions(RecordsConnectOptions(true));
        // A database that does not open, has no key row or has a damaged one ends the same way: no
        // key, and SaveHeld returns false.
        if (db.open()) {
            try {
                WrappedKey wrapped;
                if (LoadWrappedKey(db, wrapped)) {
                    // Only the public key is wanted, so the wrapped secret does not stay in
                    // memory.
                    cipher::WipeBytes(wrapped.box.data(), wrapped.box.size());
                    key = wrapped.publicKey;
                }
            } catch (const SealError&) {
            }
            db.close();
        }
    }
    // The handle has to be gone before its connection is removed, hence the inner block above.
    QSqlDatabase::removeDatabase(name);
    return key;
}

Held Load(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        throw RecordsError(file.toStdString() +
                           ": cannot be read: " + in.errorString().toStdString());
    }
    if (in.read(kMagic.size()) != kMagic) {
        throw RecordsError(file.toStdString() + ": is no file of held sittings");
    }
    QDataStream stream(&in);
    // Must equal the version set in SaveHeld, as the encoding of Qt types can differ between
    // versions.
    stream.setVersion(QDataStream::Qt_6_0);
    Held held;
    QByteArray key;
    quint32 count = 0;
    stream >> key >> count;
    // Checked before the key is copied into its fixed-size array and before the count drives the
    // loop. A count of 1000000 still passes, 1000001 does not.
    if (key.size() != static_cast<qsizetype>(kPublicKeySize) || count > 1000000) {
        throw RecordsError(file.toStdString() + ": is damaged");
    }
    std::copy(key.begin(), key.end(), held.sealedTo.begin());
    // A count larger than the file's content stops at the first failed read. The half-filled
    // sitting is still pushed, but the status check after the loop throws before it can be
    // returned.
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        SealedSitting s;
        stream >> s.id >> s.startedUtc >> s.finishedUtc >> s.seat >> s.scaleId >> s.scaleName >>
            s.hasAlert >> s.fingerprint >> s.format >> s.summary >> s.payload;
        held.sittings.push_back(std::move(s));
    }
    if (stream.status() != QDataStream::Ok) {
        throw RecordsError(file.toStdString() + ": is damaged");
    }
    return held;
}

}  // namespace

QString HeldFileBeside(const QString& recordsPath) {
    return recordsPath + QStringLiteral(".held");
}

// False means that no public key could be read and nothing was written, so the caller still has to
// keep its sittings. An exception leaves any earlier held file as it was.
bool SaveHeld(const QString& recordsPath, const std::vector<Sitting>& sittings) {
    const std::optional<PublicKey> key = RecordsPublicKey(recordsPath);
    if (!key) {
        return false;
    }
    const QString file = HeldFileBeside(recordsPath);
    Held held;
    held.sealedTo = *key;
    if (QFileInfo::exists(file)) {
        // The rename below replaces the whole file, so what it already holds must be carried over.
        held = Load(file);
        if (held.sealedTo != *key) {
            throw RecordsError(file.toStdString() +
                               ": holds sittings sealed to another key than the records'");
        }
    }
    // A sitting is held once per id, and the first copy wins: with A and B in the file, a call
    // with B, C, C leaves A, B, C.
    QSet<QString> ids;
    for (const SealedSitting& s : held.sittings) {
        ids.insert(s.id);
    }
    for (const Sitting& sitting : sittings) {
        if (!ids.contains(sitting.id)) {
            held.sittings.push_back(SealSitting(*key, sitting));
            ids.insert(sitting.id);
        }
    }
    QByteArray bytes = kMagic;
    {
        // Append puts the stream behind the magic; without it, writing would start at byte 0 and
        // overwrite it.
        QDataStream stream(&bytes, QIODevice::WriteOnly | QIODevice::Append);
        stream.setVersion(QDataStream::Qt_6_0);
        stream << QByteArray(reinterpret_cast<const char*>(held.sealedTo.data()),
                             static_cast<qsizetype>(held.sealedTo.size()))
               << static_cast<quint32>(held.sittings.size());
        for (const SealedSitting& s : held.sittings) {
            stream << s.id << s.startedUtc << s.finishedUtc << s.seat << s.scaleId << s.scaleName
                   << s.hasAlert << s.fingerprint << s.format << s.summary << s.payload;
        }
    }
    // Beside it, owner-only from the start, synced, then renamed over it in one step.
    const QString pending = file + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128);
    const QByteArray native = QFile::encodeName(pending);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw RecordsError(file.toStdString() + ": cannot be written: " + std::strerror(errno));
    }
    qsizetype written = 0;
    // One write may take only part of the bytes: if 600 of 1000 go out, the next round starts at
    // offset 600 with 400 left.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written,
                                  static_cast<std::size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += n;
    }
    // Synced before the rename, so that the final name does not come to stand for content that has
    // not reached the disk.
    const bool ok = written == bytes.size() && ::fsync(fd) == 0;
    // Saved at once, because close and unlink may change errno.
    const int error = errno;
    ::close(fd);
    if (!ok || ::rename(native.constData(), QFile::encodeName(file).constData()) != 0) {
        const int why = ok ? errno : error;
        ::unlink(native.constData());
        throw RecordsError(file.toStdString() + ": cannot be written: " + std::strerror(why));
    }
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    // Syncing the folder makes the rename itself last through a power cut. The new file is already
    // in place, so a failure here is not reported.
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

std::size_t PickUpHeld(const QString& recordsPath) {
    const QString file = HeldFileBeside(recordsPath);
    if (!QFileInfo::exists(file)) {
        return 0;
    }
    AdoptOwnerOnly(file, file.toStdString() + ":", true);
    const Held held = Load(file);
    RecordsDatabase records(recordsPath);
    records.Open(true);
    records.InsertSealed(held.sittings, held.sealedTo);
    records.Close();
    // The file goes only after the insert and the close have returned. If either throws, it stays
    // and the next call reads it again.
    if (!QFile::remove(file)) {
        throw RecordsError(file.toStdString() + ": recorded, but cannot be removed");
    }
    return held.sittings.size();
}

}  // namespace lucen::records
