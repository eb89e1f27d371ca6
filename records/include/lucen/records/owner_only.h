#pragma once

#include <lucen/records/error.h>

#include <lucen/store/platform.h>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace lucen::records {

// Refuses a file of sittings (and its SQLite companions) that someone else could have planted or
// redirected: a symbolic link (SQLite would follow it, even a dangling one, and create its
// target), something that is not a plain file, a file another user owns, or one that others
// may write. A missing file passes. `what` names it in the error.
inline void CheckPrivateFile(const QString& fileName, const std::string& what) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString name = fileName + QLatin1String(suffix);
        platform::Entry entry;
        if (platform::InspectEntry(std::filesystem::path(name.toStdU16String()), entry) != 0) {
            throw RecordsError(what + ": " + name.toStdString() + ": " + std::strerror(errno));
        }
        if (entry.kind == platform::EntryKind::Missing) {
            continue;
        }
        const std::string file = name.toStdString();
        if (entry.kind == platform::EntryKind::Link) {
            throw RecordsError(what + ": " + file +
                               " is a symbolic link; sittings are not written through links "
                               "(remove the link, or name the real file in the settings)");
        }
        if (entry.kind != platform::EntryKind::Plain) {
            throw RecordsError(what + ": " + file + " is not a plain file");
        }
        if (!entry.ownedByMe) {
            throw RecordsError(what + ": " + file +
                               " belongs to another user; it is not used (it may hold another "
                               "key to seal to)");
        }
        if (entry.othersMayWrite) {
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
    if (platform::CreateOwnerOnlyFile(std::filesystem::path(fileName.toStdU16String())) != 0 &&
        errno != EEXIST) {
        throw RecordsError(what + " cannot be created: " + std::strerror(errno));
    }
}

// An existing file taken up as records (or as their -wal and -shm): made readable by its owner
// only, as a new one is. When the file belongs to another user it is refused if mustOwn (a
// writer would fill someone else's file, readable as they set it) and left as it is otherwise.
// A missing file is no error. `what` names it in the error.
inline void AdoptOwnerOnly(const QString& fileName, const std::string& what, bool mustOwn) {
    bool owned = false;
    if (platform::AdoptOwnerOnly(std::filesystem::path(fileName.toStdU16String()), owned) != 0) {
        if (errno == ENOENT) {
            return;
        }
        throw RecordsError(
            what +
            (owned ? " cannot be made readable by its owner only: " : " cannot be opened: ") +
            std::strerror(errno));
    }
    if (!owned && mustOwn) {
        throw RecordsError(what +
                           " belongs to another user; sittings are written only to a file of "
                           "this user's, readable by its owner alone");
    }
}

}  // namespace lucen::records
