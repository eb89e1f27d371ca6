#pragma once

#include <lucen/records/error.h>

#include <lucen/store/platform.h>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <string>

namespace lucen::records {

// Makes the file empty and readable by its owner only when it does not exist yet, so that SQLite
// never creates it readable by others, not even briefly. `what` names it in the error.
inline void CreateOwnerOnly(const QString& fileName, const std::string& what) {
    const int made =
        platform::CreateOwnerOnlyFile(std::filesystem::path(fileName.toStdU16String()));
    if (made < 0 && errno != EEXIST) {
        throw RecordsError(what + " cannot be created: " + std::strerror(errno));
    }
}

}  // namespace lucen::records
