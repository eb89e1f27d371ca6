#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <vector>

namespace lucen::records {

// One person on a roster, as the school or clinic lists them. The number is what matches them to
// their sittings.
struct RosterPerson {
    QString number;
    QString name;
    QString sex;      // "男", "女" or empty
    QDate birthDate;  // invalid when not given
    QString group;    // a path such as 学院/年级/班级

    bool operator==(const RosterPerson&) const = default;
};

// A list of people imported from a spreadsheet, kept sealed with the records.
struct Roster {
    QString id;    // a UUID made at import
    QString name;  // what the lists show; the file's name unless renamed
    QDateTime importedUtc;
    std::vector<RosterPerson> people;

    bool operator==(const Roster&) const = default;
};

// What is wrong with one cell (or row) of a roster file. Rows are counted as a spreadsheet
// shows them, the header being row 1; columns from 0, as the file has them.
struct RosterProblem {
    enum class Kind {
        NoNumberColumn,   // the header has no 编号
        MissingNumber,    // a row without 编号
        DuplicateNumber,  // 编号 already on an earlier row (`earlierRow`)
        BadDate,          // 出生日期 is no date, or one in the future
        BadSex,           // 性别 is none of 男, 女, 未填
        Empty,            // no header at all
    };
    Kind kind;
    int row = 0;
    int column = -1;   // -1 when the problem is the whole row or the header
    QString header{};  // the column's header as the file has it
    QString value{};   // what the cell holds
    int earlierRow = 0;

    bool operator==(const RosterProblem&) const = default;
};

struct RosterRead {
    std::vector<RosterPerson> people;
    std::vector<RosterProblem> problems;  // nothing is imported unless this is empty
};

// The column letters a spreadsheet shows for a column counted from 0: A, B, ..., Z, AA, ...
QString ColumnLetters(int column);

// A roster from a table of cells whose first row is the header. The header names the columns
// (编号, 姓名, 性别, 出生日期, 分组, in any order; others are ignored); only 编号 is required.
// Blank rows are skipped. Every problem is reported, not only the first.
RosterRead RosterFromCells(const std::vector<std::vector<QString>>& cells,
                           const QDate& today = QDate::currentDate());

// The cells of a CSV file (RFC 4180; comma, or semicolon when the header has no comma but a
// semicolon), in UTF-8 with or without a byte order mark, or else in GBK as older spreadsheets
// save it. Throws RecordsError when a quoted cell is never closed or the bytes are neither.
std::vector<std::vector<QString>> CellsOfCsv(const QByteArray& bytes);

// The cells of the first worksheet of an XLSX workbook (shared and inline strings, numbers as
// written; a date cell is its serial number, which RosterFromCells reads as a date). Throws
// RecordsError naming the file when it is no workbook. Not in a build without the zip reader
// (the Windows one): kCanReadXlsx says which.
std::vector<std::vector<QString>> CellsOfXlsx(const QString& path);
constexpr bool kCanReadXlsx = LUCEN_HAVE_XLSX_READER;

// Reads a roster file by its ending (.xlsx, else CSV); throws RecordsError when the file cannot
// be read at all.
RosterRead ReadRosterFile(const QString& path, const QDate& today = QDate::currentDate());

// Whether `group` is `prefix` or lies under it, level by level: 学院/年级 holds 学院/年级/一班
// but not 学院/年级二. An empty prefix holds every group.
bool InGroup(const QString& group, const QString& prefix);

}  // namespace lucen::records
