// Rosters read from the files schools and clinics keep them in, refused whole when a row is
// wrong, and kept sealed beside the sittings.
#include <lucen/records/error.h>
#include <lucen/records/plan_store.h>
#include <lucen/records/records_database.h>
#include <lucen/records/roster.h>

#include <gtest/gtest.h>

#if LUCEN_TEST_XLSX
#include <xlsxwriter.h>
#endif

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include "sittings.h"

namespace lucen::records {
namespace {

// Stands in for the current date in the reader calls here, so the check for birth dates in the
// future gives the same result whatever day the tests run. Moving it past 2027-01-01 would make
// the row with that birth date valid and break
// BadRowsAreAllNamedByRowAndColumnAndNothingIsImported.
const QDate kToday(2026, 9, 1);

// The expected people for the CSV and the Excel tests alike, and the source WriteWorkbook fills
// its sheet from, so a change here must be carried into the CSV texts and the GBK fixture too. The
// third student has neither sex nor birth date, which keeps blank optional fields covered.
std::vector<RosterPerson> ThreeStudents() {
    return {
        {QStringLiteral("G001"), QStringLiteral("张三"), QStringLiteral("男"), QDate(2005, 3, 4),
         QStringLiteral("信息学院/2024级/一班")},
        {QStringLiteral("G002"), QStringLiteral("李四"), QStringLiteral("女"), QDate(2005, 11, 30),
         QStringLiteral("信息学院/2024级/二班")},
        {QStringLiteral("G003"), QStringLiteral("欧阳娜娜"), {}, {}, QStringLiteral("外语学院")},
    };
}

// Writes the bytes exactly as given, without text mode, so line ends and encodings reach the
// reader unaltered. The file is closed when the QFile goes out of scope on return, before a caller
// reads the path. A failed open is an EXPECT because ASSERT cannot be used in a function that
// returns a value.
QString Write(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromUtf8(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

TEST(RosterFiles, CsvInEveryEncodingSpreadsheetsSaveReadsTheSame) {
    QTemporaryDir dir;
    // Each row strains the reader differently: a date with slashes, a quoted group with spaces
    // around its slashes, a blank line between people, and 未填 for a sex not filled in. To equal
    // ThreeStudents, the spaces must be trimmed from each level, the blank line skipped and 未填
    // read as an empty sex.
    const QByteArray utf8 =
        "编号,姓名,性别,出生日期,分组\r\n"
        "G001,张三,男,2005-03-04,信息学院/2024级/一班\r\n"
        "G002,李四,女,2005/11/30,\"信息学院/ 2024级 /二班\"\r\n"
        "\r\n"
        "G003,欧阳娜娜,未填,,外语学院\r\n";
    struct Case {
        const char* what;
        QString path;
    };
    // The files are written while this array is being built, so they exist before the loop starts.
    // The semicolon case also spells its dates 20050304 and 2005年11月30日, and its 备注 column must be
    // passed over without a problem being reported.
    const Case cases[] = {
        {"UTF-8", Write(dir, "utf8.csv", utf8)},
        {"UTF-8 with a byte order mark", Write(dir, "bom.csv", "\xEF\xBB\xBF" + utf8)},
        {"GBK", QStringLiteral(LUCEN_RECORDS_FIXTURES "/roster-in-gbk.csv")},
        // Columns in another order, an extra one, semicolons and LF line ends.
        {"reordered, semicolons", Write(dir, "semi.csv",
                                        "分组;备注;编号;出生日期;姓名;性别\n"
                                        "信息学院/2024级/一班;x;G001;20050304;张三;男\n"
                                        "信息学院/2024级/二班;;G002;2005年11月30日;李四;女\n"
                                        "外语学院;;G003;;欧阳娜娜;\n")},
    };
    for (const Case& c : cases) {
        const RosterRead read = ReadRosterFile(c.path, kToday);
        EXPECT_TRUE(read.problems.empty()) << c.what;
        EXPECT_EQ(read.people, ThreeStudents()) << c.what;
    }
}

TEST(RosterFiles, QuotedFieldsKeepCommasQuotesAndLineBreaks) {
    // Inside quotes a comma is text, a doubled quote stands for one quote, and a line feed stays
    // in the cell. The input therefore gives two rows although it has three line breaks.
    const auto cells = CellsOfCsv("编号,姓名\r\n\"A,1\",\"说\"\"好\"\"\nの\"\r\n");
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[1],
              (std::vector<QString>{QStringLiteral("A,1"), QStringLiteral("说\"好\"\nの")}));
}

// A file that cannot be read whole is refused whole: a quote left open would swallow every row
// after it into one cell, and bytes neither UTF-8 nor GBK would put U+FFFD into names.
TEST(RosterFiles, CsvThatCannotBeReadWholeIsRefusedNamingTheFile) {
    QTemporaryDir dir;
    struct Case {
        const char* file;
        QByteArray bytes;
    };
    // The last name is written as two adjacent literals because a hex escape takes in every hex
    // digit that follows: without the split, the letter e would become part of the escape.
    const Case cases[] = {
        {"open-quote.csv", "编号,姓名\r\nA1,\"张三\r\nA2,李四\r\nA3,王五\r\n"},
        // GBK with a Latin-1 e-acute before a comma, which no GBK pair has as its second byte.
        {"stray-byte.csv", QByteArray("\xB1\xE0\xBA\xC5,\xD0\xD5\xC3\xFB\r\nA1,Ren\xE9,\r\n")},
        // Said to be UTF-8 by its byte order mark, with a Latin-1 byte in a name.
        {"bom-stray-byte.csv", "\xEF\xBB\xBF编号,姓名\r\nA1,Ren\xE9" "e\r\n"},
    };
    for (const Case& c : cases) {
        const QString path = Write(dir, c.file, c.bytes);
        // Damage to the file as a whole must come as a RecordsError, not as entries in problems,
        // which are for single rows. Reaching ADD_FAILURE means the reader returned something, and
        // the counts show what it made of the bytes.
        try {
            const RosterRead read = ReadRosterFile(path, kToday);
            ADD_FAILURE() << c.file << " was read: " << read.people.size() << " people, "
                          << read.problems.size() << " problems";
        } catch (const RecordsError& e) {
            // Whoever picked the file sees this message, so it has to say which file was refused.
            EXPECT_NE(std::string(e.what()).find(c.file), std::string::npos) << e.what();
        }
    }
    // A quote closed on a later line is a line break inside the cell, not an open quote.
    EXPECT_EQ(ReadRosterFile(Write(dir, "closed.csv", "编号,姓名\r\nA1,\"张\r\n三\"\r\n"), kToday)
                  .people.size(),
              1u);
}

TEST(RosterFiles, TheSeparatorIsTheHeaderRowsOutsideQuotes) {
    using Row = std::vector<QString>;
    struct Case {
        const char* what;
        QByteArray csv;
        Row second;
    };
    // Each heading hides the other separator, or a line break, inside quotes, and the data row
    // holds that other separator unquoted. In the first case a reader choosing the semicolon would
    // split A;1,张三 into A and 1,张三 instead of A;1 and 张三. In the last, the real separator comes
    // after the line break, so looking at the first physical line alone would miss it.
    const Case cases[] = {
        {"a semicolon inside a quoted heading", "\"编号;学号\",姓名\nA;1,张三\n",
         Row{QStringLiteral("A;1"), QStringLiteral("张三")}},
        {"a comma inside a quoted heading", "\"编号,学号\";姓名\nA,1;张三\n",
         Row{QStringLiteral("A,1"), QStringLiteral("张三")}},
        {"a heading broken over two lines", "\"编\n号\";姓名\nA,1;张三\n",
         Row{QStringLiteral("A,1"), QStringLiteral("张三")}},
    };
    for (const Case& c : cases) {
        const auto cells = CellsOfCsv(c.csv);
        ASSERT_EQ(cells.size(), 2u) << c.what;
        EXPECT_EQ(cells[1], c.second) << c.what;
    }
}

TEST(RosterFiles, BadRowsAreAllNamedByRowAndColumnAndNothingIsImported) {
    using Kind = RosterProblem::Kind;
    // The columns are out of the usual order, so the expected positions must come from the
    // headings. The first data row is faultless, yet people must stay empty: one bad row is enough
    // to withhold the good ones. The three bad dates are a day that does not exist, a word, and a
    // day after kToday.
    const std::vector<std::vector<QString>> cells{
        {QStringLiteral("姓名"), QStringLiteral("编号"), QStringLiteral("出生日期"),
         QStringLiteral("性别")},
        {QStringLiteral("甲"), QStringLiteral("A1"), QStringLiteral("2001-02-03"), {}},
        {QStringLiteral("乙"), {}, {}, {}},
        {QStringLiteral("丙"), QStringLiteral("A1"), {}, {}},
        {QStringLiteral("丁"), QStringLiteral("A4"), QStringLiteral("2001-02-30"), {}},
        {QStringLiteral("戊"), QStringLiteral("A5"), QStringLiteral("明天"), {}},
        {QStringLiteral("己"), QStringLiteral("A6"), QStringLiteral("2027-01-01"), {}},
        {QStringLiteral("庚"), QStringLiteral("A7"), {}, QStringLiteral("M")},
    };
    const RosterRead read = RosterFromCells(cells, kToday);
    EXPECT_TRUE(read.people.empty());
    // Rows count from 1 with the heading as row 1, so cells[2] is row 3, while columns count from
    // 0. Problems come in row order, and reading goes on after the first one. A duplicate is
    // reported at its second appearance and carries the row of the first, here 2, as its last
    // value.
    const std::vector<RosterProblem> expected{
        {Kind::MissingNumber, 3, 1, QStringLiteral("编号"), {}},
        {Kind::DuplicateNumber, 4, 1, QStringLiteral("编号"), QStringLiteral("A1"), 2},
        {Kind::BadDate, 5, 2, QStringLiteral("出生日期"), QStringLiteral("2001-02-30")},
        {Kind::BadDate, 6, 2, QStringLiteral("出生日期"), QStringLiteral("明天")},
        {Kind::BadDate, 7, 2, QStringLiteral("出生日期"), QStringLiteral("2027-01-01")},
        {Kind::BadSex, 8, 3, QStringLiteral("性别"), QStringLiteral("M")},
    };
    EXPECT_EQ(read.problems, expected);
    EXPECT_EQ(ColumnLetters(expected[2].column), QStringLiteral("C"));
    // Column indexes start at 0: A to Z take 0 to 25, 26 is AA, and so 27 is AB.
    EXPECT_EQ(ColumnLetters(27), QStringLiteral("AB"));

    // The empty first row is passed over in the search for headings but still counted, so the
    // problem is placed in row 2. 学号 is not accepted as the heading of the number column.
    const RosterRead noNumber =
        RosterFromCells({{}, {QStringLiteral("姓名"), QStringLiteral("学号")}}, kToday);
    ASSERT_EQ(noNumber.problems.size(), 1u);
    EXPECT_EQ(noNumber.problems[0].kind, Kind::NoNumberColumn);
    EXPECT_EQ(noNumber.problems[0].row, 2);
    // With no rows at all there is still one problem to show, so a caller cannot mistake an empty
    // file for a roster without faults.
    EXPECT_EQ(RosterFromCells({}, kToday).problems[0].kind, Kind::Empty);
}

TEST(RosterFiles, GroupsContainTheirSubgroupsLevelByLevel) {
    struct Case {
        const char* group;
        const char* prefix;
        bool in;
    };
    // A prefix has to end where a level ends: 学院/年级二 starts with the same characters as 学院/年级 but
    // is a different group. A group lies within itself, a parent does not lie within its child,
    // and the empty prefix takes in both the empty group and a named one.
    const Case cases[] = {
        {"学院/年级/一班", "学院/年级", true},
        {"学院/年级", "学院/年级", true},
        {"学院/年级二", "学院/年级", false},
        {"学院", "学院/年级", false},
        {"", "", true},
        {"学院", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InGroup(QString::fromUtf8(c.group), QString::fromUtf8(c.prefix)), c.in)
            << c.group << " in " << c.prefix;
    }
}

#if LUCEN_TEST_XLSX
// A workbook as Excel saves it (shared strings, a date as a styled serial number), or as
// writers in a hurry do (inline strings, rows streamed).
void WriteWorkbook(const QString& path, bool streamed) {
    lxw_workbook_options options{};
    // In constant memory mode the library writes a row out as soon as a later one is begun, so
    // cells must be added row by row from the top, as the loops below do. Going back to an earlier
    // row would lose its cells.
    options.constant_memory = streamed ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* book = workbook_new_opt(path.toUtf8().constData(), &options);
    // ASSERT leaves this function alone, not the test that called it, which goes on to read the
    // path.
    ASSERT_NE(book, nullptr);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "名单");
    lxw_format* dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "yyyy-mm-dd");
    const char* header[] = {"编号", "姓名", "性别", "出生日期", "分组"};
    for (lxw_col_t c = 0; c < 5; ++c) {
        worksheet_write_string(sheet, 0, c, header[c], nullptr);
    }
    const std::vector<RosterPerson> people = ThreeStudents();
    for (std::size_t i = 0; i < people.size(); ++i) {
        const RosterPerson& p = people[i];
        // Row 0 holds the headings, so person i goes into row i + 1.
        const auto row = static_cast<lxw_row_t>(i + 1);
        worksheet_write_string(sheet, row, 0, p.number.toUtf8().constData(), nullptr);
        worksheet_write_string(sheet, row, 1, p.name.toUtf8().constData(), nullptr);
        // A blank sex or birth date gets no cell at all, so the reader meets gaps in the third
        // student's row and must still put the group in its own column.
        if (!p.sex.isEmpty()) {
            worksheet_write_string(sheet, row, 2, p.sex.toUtf8().constData(), nullptr);
        }
        if (p.birthDate.isValid()) {
            // Excel has no date type: the cell holds a day count, and the number format alone
            // marks it as a date. The reader has to use that format to get back to the same QDate.
            lxw_datetime date{static_cast<int>(p.birthDate.year()),
                              static_cast<uint8_t>(p.birthDate.month()),
                              static_cast<uint8_t>(p.birthDate.day()),
                              0,
                              0,
                              0};
            worksheet_write_datetime(sheet, row, 3, &date, dateFormat);
        }
        worksheet_write_string(sheet, row, 4, p.group.toUtf8().constData(), nullptr);
    }
    // A second sheet, which a roster never comes from.
    lxw_worksheet* other = workbook_add_worksheet(book, "说明");
    worksheet_write_string(other, 0, 0, "编号", nullptr);
    // Closing is what writes the file and frees the book with its sheets and formats, so nothing
    // can be read from the path before this call and none of those pointers may be used after it.
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
}

TEST(RosterFiles, ExcelWorkbooksReadAsTheirFirstSheet) {
    QTemporaryDir dir;
    // Both ways of writing must give the same people. The file that is not streamed also has a
    // Chinese name, so opening a path outside ASCII is covered as well.
    for (const bool streamed : {false, true}) {
        const QString path =
            dir.filePath(streamed ? QStringLiteral("streamed.xlsx") : QStringLiteral("名单.xlsx"));
        WriteWorkbook(path, streamed);
        const RosterRead read = ReadRosterFile(path, kToday);
        EXPECT_TRUE(read.problems.empty()) << streamed;
        EXPECT_EQ(read.people, ThreeStudents()) << streamed;
    }
}

// Rows are named as the sheet numbers them, blank rows between included.
// A sheet is read into a table as wide as its widest row: a value in the last column on every
// row would make that table hundreds of megabytes a row (a kilobyte-sized file, and the program
// killed for its memory). Blank cells Excel keeps for their format make no row wider.
TEST(RosterFiles, ASheetTooLargeForARosterIsRefusedAndBlankFormattedCellsAreNot) {
    QTemporaryDir dir;
    const QString wide = dir.filePath(QStringLiteral("wide.xlsx"));
    {
        lxw_workbook* book = workbook_new(wide.toUtf8().constData());
        ASSERT_NE(book, nullptr);
        lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
        worksheet_write_string(sheet, 0, 0, "编号", nullptr);
        // 400 rows with a value in the first and the last column come to 400 × 16384, over 6.5
        // million cells as a full table, though the file stores about 800.
        for (lxw_row_t r = 1; r <= 400; ++r) {
            worksheet_write_number(sheet, r, 0, r, nullptr);
            worksheet_write_number(sheet, r, LXW_COL_MAX - 1, 1, nullptr);
        }
        ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
    }
    try {
        const RosterRead read = ReadRosterFile(wide, kToday);
        ADD_FAILURE() << "a sheet 16384 columns wide was read: " << read.people.size();
    } catch (const RecordsError& e) {
        EXPECT_NE(std::string(e.what()).find("wide.xlsx"), std::string::npos) << e.what();
    }

    const QString formatted = dir.filePath(QStringLiteral("formatted.xlsx"));
    {
        lxw_workbook* book = workbook_new(formatted.toUtf8().constData());
        ASSERT_NE(book, nullptr);
        lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
        // The format is what makes the blank cells exist: the library drops a blank written
        // without one, and the sheet would then be an ordinary narrow one that proves nothing.
        lxw_format* shaded = workbook_add_format(book);
        format_set_bg_color(shaded, LXW_COLOR_YELLOW);
        worksheet_write_string(sheet, 0, 0, "编号", nullptr);
        for (lxw_row_t r = 1; r <= 400; ++r) {
            worksheet_write_number(sheet, r, 0, r, nullptr);
            worksheet_write_blank(sheet, r, LXW_COL_MAX - 1, shaded);
        }
        ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
    }
    const std::vector<std::vector<QString>> cells = CellsOfXlsx(formatted);
    ASSERT_EQ(cells.size(), 401u);
    // The shaded blank at the far end must leave the row one cell wide, and the number 400 must
    // come out as the text 400 with no decimal part, since it serves as a person's number.
    EXPECT_EQ(cells[400], std::vector<QString>{QStringLiteral("400")});
    EXPECT_EQ(ReadRosterFile(formatted, kToday).people.size(), 400u);
}

TEST(RosterFiles, BadRowsOfAWorkbookAreNamedAsTheSheetNumbersThem) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.xlsx"));
    lxw_workbook* book = workbook_new(path.toUtf8().constData());
    ASSERT_NE(book, nullptr);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    worksheet_write_string(sheet, 0, 1, "编号", nullptr);
    worksheet_write_string(sheet, 0, 3, "出生日期", nullptr);
    // The library counts rows and columns from 0, so this is row 2, column B of the sheet. The
    // same number is written again at index 4, sheet row 5, and must be matched as a duplicate
    // although both cells are numeric.
    worksheet_write_number(sheet, 1, 1, 2024001, nullptr);
    worksheet_write_string(sheet, 1, 3, "2008-01-01", nullptr);
    // Rows 3 and 4 of the sheet are left empty.
    worksheet_write_number(sheet, 4, 1, 2024001, nullptr);
    worksheet_write_string(sheet, 5, 1, "A7", nullptr);
    worksheet_write_string(sheet, 5, 3, "去年", nullptr);
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);

    const RosterRead read = ReadRosterFile(path, kToday);
    EXPECT_TRUE(read.people.empty());
    using Kind = RosterProblem::Kind;
    // The two empty rows are not reported as lacking a number, but they still count: the duplicate
    // is in row 5, not row 3. Columns 1 and 3 are B and D, because the unused column A counts too.
    const std::vector<RosterProblem> expected{
        {Kind::DuplicateNumber, 5, 1, QStringLiteral("编号"), QStringLiteral("2024001"), 2},
        {Kind::BadDate, 6, 3, QStringLiteral("出生日期"), QStringLiteral("去年")},
    };
    EXPECT_EQ(read.problems, expected);
}
#endif

TEST(RosterFiles, WhatIsNoWorkbookIsRefusedNamingTheFile) {
    // This test needs only a build that reads workbooks, not the library that writes them, so it
    // stands outside the conditional block and asks at run time.
    if (!kCanReadXlsx) {
        GTEST_SKIP() << "this build reads no workbooks";
    }
    QTemporaryDir dir;
    // CSV text under an .xlsx name must be refused, not quietly read as CSV.
    const QString notZip = Write(dir, "plain.xlsx", "编号,姓名\r\n");
    EXPECT_THROW(ReadRosterFile(notZip, kToday), RecordsError);
    try {
        ReadRosterFile(dir.filePath(QStringLiteral("missing.xlsx")), kToday);
        ADD_FAILURE() << "a missing file was read";
    } catch (const RecordsError& e) {
        EXPECT_NE(std::string(e.what()).find("missing.xlsx"), std::string::npos) << e.what();
    }
}

// Gives each test a records file of its own that already has a key, which saving a roster
// requires. GoogleTest builds a new fixture for every test, so what one test saves or sets as
// password cannot reach another.
class KeptRosters : public ::testing::Test {
protected:
    QString Path() const { return m_dir.filePath(QStringLiteral("records.db")); }
    // Records with a key, as after their first sitting.
    void SetUp() override {
        // The handle lives only as long as SetUp, so the tests open the finished file afresh.
        // Inserting a sitting is what leaves a key behind: KeptRostersWithoutKey skips that step
        // and cannot save.
        RecordsDatabase db(Path());
        db.Open(true);
        db.Insert(testing::MakeSitting(QStringLiteral("甲"), 1, QStringLiteral("量表"),
                                       QDateTime::currentDateTimeUtc()));
    }
    // Takes in the write-ahead log as well, because SQLite in that mode keeps recent commits there
    // until a checkpoint, and text in the clear could sit in it unseen. A file that cannot be
    // opened adds nothing.
    static QByteArray FileBytes(const QString& path) {
        QByteArray bytes;
        for (const QString& name : {path, path + QStringLiteral("-wal")}) {
            QFile file(name);
            if (file.open(QIODevice::ReadOnly)) {
                bytes += file.readAll();
            }
        }
        return bytes;
    }
    static SecretBytes Text(const char* text) { return SecretBytes::FromBytes(text, strlen(text)); }

    QTemporaryDir m_dir;
};

TEST_F(KeptRosters, SealedOnDiskReadBackWholeAndAfterANewPassword) {
    Roster roster{QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("2024级名单"),
                  QDateTime(QDate(2026, 9, 1), QTime(8, 0), Qt::UTC), ThreeStudents()};
    Plan plan{QUuid::createUuid().toString(QUuid::WithoutBraces),
              QStringLiteral("秋季筛查"),
              {{1, QStringLiteral("量表")}},
              roster.id,
              {QStringLiteral("信息学院")},
              QDate(2026, 9, 1),
              QDate(2026, 9, 30)};
    {
        RecordsDatabase db(Path());
        db.Open(false);
        db.Unlock(nullptr);
        SaveRoster(db, roster);
        SavePlan(db, plan);
        EXPECT_EQ(LoadRosters(db), std::vector<Roster>{roster});
        EXPECT_EQ(LoadPlans(db), std::vector<Plan>{plan});
        // Read while the connection is still open, since closing the last one can fold the log
        // into the database and delete it.
        const QByteArray bytes = FileBytes(Path());
        // Number, name and group are filled in for all three students. A blank field could not be
        // checked this way, because an empty text counts as contained in any bytes.
        for (const RosterPerson& p : roster.people) {
            for (const QString& text : {p.number, p.name, p.group}) {
                EXPECT_FALSE(bytes.contains(text.toUtf8())) << text.toStdString();
            }
        }
        EXPECT_FALSE(bytes.contains(QByteArrayLiteral("2005-03-04")));
        EXPECT_FALSE(bytes.contains(QStringLiteral("秋季筛查").toUtf8()));
        // Saved again under its id, a roster is replaced, not doubled.
        roster.people.pop_back();
        SaveRoster(db, roster);
        EXPECT_EQ(LoadRosters(db), std::vector<Roster>{roster});
        // Set after the roster and the plan were saved, so the reads below show that documents
        // sealed earlier still open once the password is in place.
        EXPECT_TRUE(db.SetPassword(Text("correct horse")));
    }
    // The first connection has gone out of scope, so this one knows only what is in the file and
    // starts locked. Reading in that state must throw, as an empty list would look like lost
    // rosters.
    RecordsDatabase reader(Path());
    reader.Open(false);
    EXPECT_THROW(LoadRosters(reader), RecordsError) << "read while locked";
    const SecretBytes password = Text("correct horse");
    reader.Unlock(&password);
    EXPECT_EQ(LoadRosters(reader), std::vector<Roster>{roster});
    EXPECT_EQ(LoadPlans(reader), std::vector<Plan>{plan});
    // The result says whether something was there to remove, so the second call with the same id
    // returns false without throwing.
    EXPECT_TRUE(RemoveKept(reader, plan.id));
    EXPECT_FALSE(RemoveKept(reader, plan.id));
    EXPECT_TRUE(LoadPlans(reader).empty());
}

TEST_F(KeptRosters, ARosterMovedToAnotherIdDoesNotOpen) {
    RecordsDatabase db(Path());
    db.Open(false);
    db.Unlock(nullptr);
    const Roster roster{QStringLiteral("a"), QStringLiteral("名单"),
                        QDateTime::currentDateTimeUtc(), ThreeStudents()};
    SaveRoster(db, roster);
    QSqlQuery query(db.Connection());
    // Changes the id behind the library's back and leaves the sealed content alone. The content
    // must be bound to the id it was saved under, and loading must throw rather than skip the row
    // or return it under the wrong id. No WHERE is needed, as the roster is the one document in
    // this file.
    ASSERT_TRUE(query.exec(QStringLiteral("UPDATE kept_documents SET id = 'b'")));
    EXPECT_THROW(LoadRosters(db), RecordsError);
}

// Uses no fixture, because SetUp would insert a sitting and so create the key. Without one,
// unlocking and listing still work and give an empty list, while saving must throw rather than
// store the names unsealed.
TEST(KeptRostersWithoutKey, NeedAKeyFirst) {
    QTemporaryDir dir;
    RecordsDatabase db(dir.filePath(QStringLiteral("records.db")));
    db.Open(true);
    db.Unlock(nullptr);
    EXPECT_TRUE(LoadRosters(db).empty());
    EXPECT_THROW(SaveRoster(db, Roster{QStringLiteral("a"), QStringLiteral("名单"),
                                       QDateTime::currentDateTimeUtc(), ThreeStudents()}),
                 RecordsError);
}

}  // namespace
}  // namespace lucen::records
