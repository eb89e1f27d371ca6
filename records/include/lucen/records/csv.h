#pragma once

#include <lucen/records/sitting.h>

#include <QByteArray>
#include <vector>

namespace lucen::records {

// Sittings as CSV for spreadsheets and statistics programs: UTF-8 with a byte order mark (so
// spreadsheets read the Chinese), RFC 4180 (CR LF line ends; a field holding a comma, a quote
// or a line break is quoted, its quotes doubled), a header row, then one row per sitting with
// one column per answer position ("第1题", ...) as wide as the longest sitting. Times are local.
// Where any sitting has a person, the person's fields follow the alerts (受测者编号, 姓名, 性别,
// 出生日期, 年龄, 分组), then the factors' columns.
//
// A spreadsheet takes a cell that begins with = + - @, a tab or a carriage return for a formula
// and evaluates it, so a respondent typed as =HYPERLINK(...) would run in whoever opens the
// file. Guarded, such a text cell gets a leading ' (which spreadsheets show as text, and which
// is itself not shown); the numbers this file writes never need it. Raw writes every value as
// it is, for programs that read CSV as data.
enum class CsvCells { Guarded, Raw };
QByteArray SittingsCsv(const std::vector<Sitting>& sittings, CsvCells cells = CsvCells::Guarded);
// A text cell as Guarded writes it: with the leading ' when it would be read as a formula.
QString GuardedCell(const QString& text);

}  // namespace lucen::records
