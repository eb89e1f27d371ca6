/*
 * Turns a roster, an .xlsx or a CSV file, into either a list of people or a list of problems.
 * ReadRosterFile picks the reader by the ending of the path; both readers deliver the same grid of
 * text cells, and RosterFromCells interprets it without knowing the source. CSV bytes are first
 * decoded as UTF-8 or GBK, then split into rows. Mistakes in the content are gathered as problems
 * and hold back the whole roster, while a CSV file that cannot be opened, decoded or split throws
 * RecordsError.
 */
#include <lucen/content/gbk.h>
#include <lucen/records/error.h>
#include <lucen/records/roster.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <map>

namespace lucen::records {

namespace {

const QString kNumber = QStringLiteral("编号");
const QString kName = QStringLiteral("姓名");
const QString kSex = QStringLiteral("性别");
const QString kBirthDate = QStringLiteral("出生日期");
const QString kGroup = QStringLiteral("分组");

// What the cells are, once decoded.
QString Decoded(const QByteArray& bytes) {
    // A leading mark settles the encoding: what follows has to be UTF-8, and GBK is not tried.
    const bool marked = bytes.startsWith("\xEF\xBB\xBF");
    // Stateless makes a character cut off at the end of the bytes an error instead of holding it
    // back for a next call, so hasError() covers the whole input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(marked ? bytes.mid(3) : bytes);
    if (!utf8.hasError()) {
        return text;
    }
    if (marked) {
        throw RecordsError(
            "is not the UTF-8 text its byte order mark says; save the roster as "
            "CSV UTF-8 again");
    }
    // Not UTF-8: what Chinese spreadsheets save as "CSV" without saying which encoding.
    text = content::FromGbk(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // Bytes GBK does not define either (Latin-1, say) would put U+FFFD into names and numbers.
    if (const qsizetype bad = text.indexOf(QChar::ReplacementCharacter); bad >= 0) {
        throw RecordsError("is neither UTF-8 nor GBK text (line " +
                           std::to_string(text.left(bad).count(u'\n') + 1) +
                           "); save the roster as CSV UTF-8");
    }
    return text;
}

// Dates as people type them, and as a spreadsheet stores them (days since 1899-12-30).
QDate DateOf(const QString& text) {
    // Each separator is matched by itself, so 2015年3月7日, 2015-3-7 and 2015/03.07 all give 7 March
    // 2015.
    static const QRegularExpression separated(
        QStringLiteral("^(\\d{4})\\s*[-/.年]\\s*(\\d{1,2})\\s*[-/.月]\\s*(\\d{1,2})\\s*日?$"));
    static const QRegularExpression compact(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})$"));
    // At most five digits, so an eight-digit compact date cannot pass for a serial. A fraction is
    // accepted only if it is zero: 42070.0 matches, 42070.5 does not.
    static const QRegularExpression serial(QStringLiteral("^(\\d{1,5})(\\.0+)?$"));
    QRegularExpressionMatch m = separated.match(text);
    if (!m.hasMatch()) {
        m = compact.match(text);
    }
    if (m.hasMatch()) {
        // Numbers that form no date, such as month 13, give an invalid QDate, which
        // RosterFromCells reports as BadDate.
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    }
    m = serial.match(text);
    if (m.hasMatch()) {
        const int days = m.captured(1).toInt();
        // Serial 60 is the 29 February 1900 that never was; a birth date is never that early.
        if (days > 60) {
            // 42070 days lead to 7 March 2015.
            return QDate(1899, 12, 30).addDays(days);
        }
    }
    return {};
}

// Brings a group to one spelling by trimming each level and dropping empty ones: " A / /B/"
// becomes "A/B". InGroup compares character by character, so stray blanks would otherwise split a
// group in two.
QString GroupPath(const QString& text) {
    QStringList levels;
    for (const QString& level : text.split(u'/')) {
        const QString trimmed = level.trimmed();
        if (!trimmed.isEmpty()) {
            levels << trimmed;
        }
    }
    return levels.join(u'/');
}

}  // namespace

// Takes a zero-based column. The letters have no zero digit, hence the n - 1 in each step: column
// 27 starts with n = 28, gives B, goes on with n = 1 and gives A, so the result is "AB".
QString ColumnLetters(int column) {
    QString letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26) {
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    }
    return letters;
}

// True for the prefix itself and for the levels below it. Requiring a slash right after the prefix
// keeps "A/10" out of "A/1", and the size test comes first so that the index stays in range.
bool InGroup(const QString& group, const QString& prefix) {
    if (prefix.isEmpty()) {
        return true;
    }
    return group == prefix || (group.size() > prefix.size() && group.startsWith(prefix) &&
                               group[prefix.size()] == u'/');
}

// The first row that is not blank is the header. Blank rows are skipped but still counted, so
// reported row numbers are positions in the grid, starting at 1. A missing header or number column
// ends the reading at once; mistakes in the rows are collected, so one pass shows them all.
RosterRead RosterFromCells(const std::vector<std::vector<QString>>& cells, const QDate& today) {
    RosterRead read;
    std::size_t first = 0;
    auto blank = [](const std::vector<QString>& row) {
        for (const QString& cell : row) {
            if (!cell.trimmed().isEmpty()) {
                return false;
            }
        }
        return true;
    };
    while (first < cells.size() && blank(cells[first])) {
        ++first;
    }
    if (first == cells.size()) {
        read.problems.push_back({RosterProblem::Kind::Empty, 1});
        return read;
    }
    const std::vector<QString>& header = cells[first];
    const int headerRow = static_cast<int>(first) + 1;
    std::map<QString, int> columns;
    for (int c = 0; c < static_cast<int>(header.size()); ++c) {
        const QString name = header[static_cast<std::size_t>(c)].trimmed();
        // Of several columns with the same heading, the leftmost is used.
        if (!columns.contains(name)) {
            columns.emplace(name, c);
        }
    }
    if (!columns.contains(kNumber)) {
        read.problems.push_back({RosterProblem::Kind::NoNumberColumn, headerRow});
        return read;
    }
    auto cell = [&columns](const std::vector<QString>& row, const QString& name) -> QString {
        const auto it = columns.find(name);
        // A column the header lacks and a row that ends early both read as an empty cell, so the
        // optional columns need no handling of their own.
        if (it == columns.end() || it->second >= static_cast<int>(row.size())) {
            return {};
        }
        return row[static_cast<std::size_t>(it->second)].trimmed();
    };
    auto problem = [&](RosterProblem::Kind kind, int row, const QString& name, const QString& value,
                       int earlier = 0) {
        // columns.at() throws for a heading that is not there. The calls below keep to present
        // columns: the number column was checked above, and a sex or date problem needs a cell
        // that is not empty.
        read.problems.push_back({kind, row, columns.at(name),
                                 header[static_cast<std::size_t>(columns.at(name))].trimmed(),
                                 value, earlier});
    };
    std::map<QString, int> seen;  // 编号 -> its row
    for (std::size_t r = first + 1; r < cells.size(); ++r) {
        const std::vector<QString>& row = cells[r];
        if (blank(row)) {
            continue;
        }
        const int rowNumber = static_cast<int>(r) + 1;
        RosterPerson person;
        person.number = cell(row, kNumber);
        person.name = cell(row, kName);
        person.group = GroupPath(cell(row, kGroup));
        bool good = true;
        if (person.number.isEmpty()) {
            problem(RosterProblem::Kind::MissingNumber, rowNumber, kNumber, {});
            good = false;
        } else if (auto [it, fresh] = seen.emplace(person.number, rowNumber); !fresh) {
            // A failed emplace keeps the first entry, so with one number in rows 2, 5 and 9, both
            // 5 and 9 are reported against row 2.
            problem(RosterProblem::Kind::DuplicateNumber, rowNumber, kNumber, person.number,
                    it->second);
            good = false;
        }
        const QString sex = cell(row, kSex);
        if (sex == QStringLiteral("男") || sex == QStringLiteral("女")) {
            person.sex = sex;
        } else if (!sex.isEmpty() && sex != QStringLiteral("未填")) {
            // Reached only by other text: an empty cell and 未填 both leave the person's sex unset
            // without a problem.
            problem(RosterProblem::Kind::BadSex, rowNumber, kSex, sex);
            good = false;
        }
        const QString birth = cell(row, kBirthDate);
        if (!birth.isEmpty()) {
            person.birthDate = DateOf(birth);
            // Today itself is accepted as a birth date, the day after is not.
            if (!person.birthDate.isValid() || person.birthDate > today) {
                problem(RosterProblem::Kind::BadDate, rowNumber, kBirthDate, birth);
                good = false;
            }
        }
        if (good) {
            read.people.push_back(std::move(person));
        }
    }
    if (!read.problems.empty()) {
        read.people.clear();
    }
    return read;
}

// The first pass over the text settles the separator, the second splits it. Rows keep the lengths
// they have in the file, and an empty line becomes a row with one empty cell, so later rows keep
// their numbers.
std::vector<std::vector<QString>> CellsOfCsv(const QByteArray& bytes) {
    const QString text = Decoded(bytes);
    // A spreadsheet saving CSV where the comma is the decimal mark separates with semicolons.
    // Only the header row's separators count: those outside quotes, up to its end (a quoted
    // heading may hold either mark, or a line break).
    bool headComma = false;
    bool headSemicolon = false;
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A doubled quote flips the state twice and leaves it as it was, so no look ahead is
        // needed here.
        if (c == u'"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && (c == u'\n' || c == u'\r')) {
            break;
        } else if (!inQuotes) {
            headComma = headComma || c == u',';
            headSemicolon = headSemicolon || c == u';';
        }
    }
    // A comma in the header wins over a semicolon; a single heading with neither also means
    // commas.
    const QChar separator = !headComma && headSemicolon ? u';' : u',';
    std::vector<std::vector<QString>> rows;
    std::vector<QString> row;
    QString field;
    bool quoted = false;
    bool any = false;  // anything on the current row
    int quoteLine = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                // Inside quotes a doubled quote stands for one: "a""b" in quotes is read as a"b.
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        // Quotes may also open in the middle of a cell, and text after the closing one joins the
        // same cell: ab"c,d"e becomes abc,de.
        if (c == u'"') {
            quoted = true;
            quoteLine = static_cast<int>(rows.size()) + 1;
            any = true;
        } else if (c == separator) {
            row.push_back(field);
            field.clear();
            any = true;
        } else if (c == u'\r' || c == u'\n') {
            // CR LF ends one row, not two; a lone CR ends a row as well.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
            row.push_back(field);
            field.clear();
            rows.push_back(std::move(row));
            // The move leaves the vector's content unspecified, so it is emptied before it is used
            // again.
            row.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    // Every row after a quote left open would be one cell of it, and those people not imported.
    if (quoted) {
        throw RecordsError("a quoted cell opened on line " + std::to_string(quoteLine) +
                           " is never closed");
    }
    // The last row may lack a line break. The flag also catches a row whose last cell is empty
    // after a separator, while text that ends in a line break adds no extra row.
    if (any || !field.isEmpty()) {
        row.push_back(field);
        rows.push_back(std::move(row));
    }
    return rows;
}

RosterRead ReadRosterFile(const QString& path, const QDate& today) {
    if (path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)) {
        return RosterFromCells(CellsOfXlsx(path), today);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw RecordsError(path.toStdString() +
                           ": cannot be read: " + file.errorString().toStdString());
    }
    std::vector<std::vector<QString>> cells;
    try {
        cells = CellsOfCsv(file.readAll());
    } catch (const RecordsError& e) {
        // The CSV functions see only bytes, so the path is put in front of their messages here.
        throw RecordsError(path.toStdString() + ": " + e.what());
    }
    return RosterFromCells(cells, today);
}

}  // namespace lucen::records
