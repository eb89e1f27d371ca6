#include <cstddef>
#include <cstdint>

#include <lucen/records/error.h>
#include <lucen/records/roster.h>

#include <QByteArray>
#include <QString>
#include <vector>

#include "fuzz_support.h"

using lucen::fuzz::Check;
using namespace lucen::records;

namespace {

using Cells = std::vector<std::vector<QString>>;

// The cells as RFC 4180 writes them, every field quoted and separated by commas: the reader
// takes a comma whenever the header row has no semicolon outside quotes.
QByteArray Written(const Cells& cells) {
    const QChar separator = u',';
    QString out;
    for (const std::vector<QString>& row : cells) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) {
                out += separator;
            }
            QString field = row[i];
            field.replace(u'"', QStringLiteral("\"\""));
            out += u'"' + field + u'"';
        }
        out += QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Cells cells;
    try {
        cells = CellsOfCsv(bytes);
    } catch (const RecordsError&) {
        return 0;  // refused whole: a quote left open, or neither UTF-8 nor GBK
    }
    for (const std::vector<QString>& row : cells) {
        Check(!row.empty());
    }
    // Whatever was read, written out again and read back, is the same table.
    Check(CellsOfCsv(Written(cells)) == cells);

    const QDate today(2026, 9, 1);
    const RosterRead read = RosterFromCells(cells, today);
    Check(read.people.empty() || read.problems.empty());
    for (const RosterProblem& p : read.problems) {
        Check(p.row >= 1 && p.row <= static_cast<int>(std::max<std::size_t>(cells.size(), 1)));
        if (p.column >= 0) {
            Check(!p.header.isEmpty());
        }
    }
    QStringList numbers;
    for (const RosterPerson& person : read.people) {
        Check(!person.number.isEmpty());
        Check(person.sex.isEmpty() || person.sex == QStringLiteral("男") ||
              person.sex == QStringLiteral("女"));
        Check(!person.birthDate.isValid() || person.birthDate <= today);
        numbers << person.number;
    }
    numbers.removeDuplicates();
    Check(numbers.size() == static_cast<qsizetype>(read.people.size()));
    return 0;
}
