#pragma once

#include <lucen/records/error.h>

#include <fcntl.h>
#include <unistd.h>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <string>

namespace lucen::records {

// Makes the file empty and readable by its owner only when it does not exist yet, so that SQLite
// never creates it readable by others, not even briefly. `what` names it in the error.
inline void CreateOwnerOnly(const QString& fileName, const std::string& what) {
    const QByteArray native = QFile::encodeName(fileName);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
        throw RecordsError(what + " cannot be created: " + std::strerror(errno));
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

}  // namespace lucen::records
