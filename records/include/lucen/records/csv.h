#pragma once

#include <lucen/records/sitting.h>

#include <QByteArray>
#include <vector>

namespace lucen::records {

// Sittings as CSV for spreadsheets and statistics programs: UTF-8 with a byte order mark (so
// spreadsheets read the Chinese), RFC 4180 (CR LF line ends; a field holding a comma, a quote
// or a line break is quoted, its quotes doubled), a header row, then one row per sitting with
// one column per answer position ("第1题", ...) as wide as the longest sitting. Times are local.
QByteArray SittingsCsv(const std::vector<Sitting>& sittings);

}  // namespace lucen::records
