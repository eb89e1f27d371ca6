#pragma once

#include <lucen/records/sitting.h>

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

namespace lucen::records {

// One column of a data set for statistics programs: an ASCII name, a Chinese label and, for a
// coded number, what its values mean.
struct ResearchVariable {
    QString name;
    QString label;
    bool numeric = true;
    std::vector<std::pair<double, QString>> valueLabels;  // in value order

    bool operator==(const ResearchVariable&) const = default;
};

// Sittings as cases: the person's fields, the scale, every answer's value, the score and the
// band. A cell is a double, a string, or null for missing.
struct ResearchTable {
    std::vector<ResearchVariable> variables;
    std::vector<std::vector<QVariant>> rows;
};

ResearchTable ResearchTableOf(const std::vector<Sitting>& sittings);

// Writers; each makes the file readable by its owner only and throws RecordsError naming the
// file when it cannot be written. Value labels are cut to the 120 bytes the format holds.
// A build without a writer's library (the Windows one) has the writer throw RecordsError; the
// window does not offer it.
void WriteSav(const ResearchTable& table, const QString& path);
void WriteXlsx(const ResearchTable& table, const QString& path);
constexpr bool kCanWriteSav = LUCEN_HAVE_SAV;
constexpr bool kCanWriteXlsx = LUCEN_HAVE_XLSX;
// The codebook as UTF-8 CSV: one line per variable (name, label, type), then one per value
// label; formula-like texts get the leading ' the sittings' CSV gives them.
QByteArray CodebookCsv(const ResearchTable& table);
// Where the codebook goes beside an export: "数据.sav" -> "数据-编码本.csv".
QString CodebookPathBeside(const QString& exportPath);

}  // namespace lucen::records
