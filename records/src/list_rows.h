#pragma once

#include <lucen/records/records_database.h>

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <cstddef>
#include <functional>
#include <vector>

namespace lucen::records {

// Runs `select` (whose columns are the list columns, kListColumns' order) on a records.db
// connection through SQLite's own interface and hands the rows to take in chunks, as RowsFrom
// does through QSqlQuery. Returns false, having read nothing, when the connection is not
// SQLite's. Throws RecordsError naming `label` when the query fails or stops early.
bool ReadListRowsDirect(const QSqlDatabase& db, const QString& label, const QString& select,
                        const QVariantList& bound, std::size_t chunk,
                        const std::function<bool(std::vector<StoredRow>&)>& take);

}  // namespace lucen::records
