#pragma once

#include <QString>

namespace lucen::records {

// "sha256:" and the hex SHA-256 of a scale's stored content in the test database: its own row
// and its item rows (every column but 分值, which holds answers) and its band rows, exactly as
// stored, enciphered. It changes when anything the test shows or scores by changes. The hash
// only detects change and protects nothing, so a standard one from QtCore serves.
// Throws RecordsError naming the file when it cannot be read.
QString ContentFingerprint(const QString& contentDatabasePath, qint64 scaleId);

}  // namespace lucen::records
