#pragma once

#include <QString>

namespace lucen::content {

// "sha256:" and the hex SHA-256 of a scale's stored content in the test database: its own row
// and its item rows (every column but 分值, which holds answers), its band rows and its factor
// and rule rows, exactly as stored, enciphered. It changes when anything the test shows or
// scores by changes. Read through a connection of its own on the file the name names now. The
// hash only detects change and protects nothing, so a standard one from QtCore serves.
// Throws ContentError naming the file when it cannot be read.
QString ScaleFingerprint(const QString& contentDatabasePath, qint64 scaleId);

}  // namespace lucen::content
