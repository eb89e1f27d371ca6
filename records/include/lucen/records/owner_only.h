#pragma once

#include <lucen/records/error.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <string>

namespace lucen::records {

// Refuses a file of sittings (and its SQLite companions) that someone else could have planted or
// redirected: a symbolic link (SQLite would follow it, even a dangling one, and create its
// target), something that is not a plain file, a file another user owns, or one that others
// may write. A missing file passes. `what` names it in the error.
inline void CheckPrivateFile(const QString& fileName, const std::string& what) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString name = fileName + QLatin1String(suffix);
        const QByteArray native = QFile::encodeName(name);
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0) {
            if (errno == ENOENT) {
                continue;
            }
            throw RecordsError(what + ": " + name.toStdString() + ": " + std::strerror(errno));
        }
        const std::string file = name.toStdString();
        if (S_ISLNK(st.st_mode)) {
            throw RecordsError(what + ": " + file +
                               " is a symbolic link; sittings are not written through links "
                               "(remove the link, or name the real file in the settings)");
        }
        if (!S_ISREG(st.st_mode)) {
            throw RecordsError(what + ": " + file + " is not a plain file");
        }
        if (st.st_uid != ::geteuid()) {
            throw RecordsError(what + ": " + file +
                               " belongs to another user; it is not used (it may hold another "
                               "key to seal to)");
        }
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            throw RecordsError(what + ": " + file +
                               " may be written by others; it is not used (chmod go-w it after "
                               "checking where it came from)");
        }
    }
}

// Makes the file empty and readable by its owner only when it does not exist yet, so that SQLite
// never creates it readable by others, not even briefly; a link in its place is refused rather
// than followed. `what` names it in the error.
inline void CreateOwnerOnly(const QString& fileName, const std::string& what) {
    CheckPrivateFile(fileName, what);
    const QByteArray native = QFile::encodeName(fileName);
    const int fd =
        ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
        throw RecordsError(what + " cannot be created: " + std::strerror(errno));
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

}  // namespace lucen::records
