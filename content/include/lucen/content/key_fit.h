#pragma once

#include <QString>
#include <vector>

class QSqlDatabase;

namespace lucen::store {
class Database;
}

namespace lucen::content {

class ContentReader;

// Whether the reader's content key is the one the content was enciphered under. Option values,
// category codes and thresholds are stored enciphered and are whole numbers when deciphered with
// the right key; under any other key they come out as bytes GBK does not define and control
// characters. So no non-empty list given may decipher to such bytes, and at least one must be
// numbers StrToInt reads (a single damaged value that is still text does not make the key
// wrong). Needs no change to the stored format and shows nothing it deciphered.
bool KeyFits(ContentReader& reader, const std::vector<QString>& storedValueLists);

// The stored value lists of an open test database: 分值范围 of every catalogue row and of
// every result row, at most `limit` non-empty ones (enough to tell a wrong key for certain).
// Throws StoreError when the tables cannot be read.
std::vector<QString> StoredValueLists(store::Database& database, int limit = 200);
// The same over any open connection to a test database (one opened read-only, say).
std::vector<QString> StoredValueLists(const QSqlDatabase& connection, const QString& label,
                                      int limit = 200);

}  // namespace lucen::content
