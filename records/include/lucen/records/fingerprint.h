#pragma once

#include <QString>

namespace lucen::records {

// The fingerprint a sitting keeps of its scale's content: content::ScaleFingerprint, the one
// the administration compares before its sitting is made. Throws RecordsError naming the file
// when it cannot be read.
QString ContentFingerprint(const QString& contentDatabasePath, qint64 scaleId);

}  // namespace lucen::records
