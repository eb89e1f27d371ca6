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

// An existing file taken up as records (or as their -wal and -shm): made readable by its owner
// only, as a new one is. When the file belongs to another user it is refused if mustOwn (a
// writer would fill someone else's file, readable as they set it) and left as it is otherwise.
// A missing file is no error. `what` names it in the error.
inline void AdoptOwnerOnly(const QString& fileName, const std::string& what, bool mustOwn) {
    const QByteArray native = QFile::encodeName(fileName);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) {
            return;
        }
        throw RecordsError(what + " cannot be opened: " + std::strerror(errno));
    }
    struct stat info {};
    std::string problem;
    if (::fstat(fd, &info) != 0) {
        problem = std::string(" cannot be examined: ") + std::strerror(errno);
    } else if (info.st_uid != ::geteuid()) {
        if (mustOwn) {
            problem =
                " belongs to another user; sittings are written only to a file of this "
                "user's, readable by its owner alone";
        }
    } else if ((info.st_mode & 077) != 0 && ::fchmod(fd, info.st_mode & 0700) != 0) {
        problem =
            std::string(" cannot be made readable by its owner only: ") + std::strerror(errno);
    }
    ::close(fd);
    if (!problem.empty()) {
        throw RecordsError(what + problem);
    }
}

}  // namespace lucen::records
