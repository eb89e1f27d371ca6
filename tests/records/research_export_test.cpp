// Exports for statistics programs, read back by programs that are not ours: PSPP for the .sav
// file, Python's openpyxl for the workbook.
#include <lucen/records/error.h>
#include <lucen/records/research_export.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "sittings.h"

namespace lucen::records {
namespace {

using testing::MakeSitting;
using testing::RunProgram;

// Exports three made-up sittings and compares what other programs read back with the ResearchTable
// the files were written from. ResearchTableOf turns the sittings into variables and rows, checked
// first by itself; WriteSav and WriteXlsx then write that table, PSPP turns the .sav into CSV for
// ParseCsv, and openpyxl turns the workbook into JSON. Variables and row cells share one column
// index, which the comparisons rely on. The last tests cover a folder that does not exist and
// codebook labels that begin like formulas. Where PSPP or openpyxl is not installed, its test is
// skipped, but under CI it fails.
const QDateTime kMorning = QDateTime(QDate(2026, 9, 15), QTime(1, 30), Qt::UTC);

// Two people and an anonymous sitting of one scale, with Chinese in every label.
std::vector<Sitting> Sittings() {
    Sitting a =
        MakeSitting(QStringLiteral("张三（S001）"), 7, QStringLiteral("抑郁量表甲"), kMorning, 3);
    // A birth date but no age: the table has to work out the age on the day of the sitting. The
    // next person has it the other way round.
    a.person = {QStringLiteral("S001"), QStringLiteral("张三"),
                QStringLiteral("男"),   QDate(2000, 9, 16),
                std::nullopt,           QStringLiteral("心理学院/2024级/一班")};
    Sitting b = MakeSitting(QStringLiteral("李四"), 7, QStringLiteral("抑郁量表甲"),
                            kMorning.addDays(1), 3);
    b.person = {QStringLiteral("S002"),
                QStringLiteral("李四"),
                QStringLiteral("女"),
                {},
                30,
                QStringLiteral("心理学院/2024级/二班")};
    b.answers[0].value = 3;
    b.answers[0].caption = QStringLiteral("选项3");
    // An unanswered question: q3 must become an empty cell, not 0.
    b.answers[2].value.reset();
    b.answers[2].caption.clear();
    b.score = 7.5;
    b.band = 2;
    // The comma is full-width, so it does not separate CSV fields and the codebook line can be
    // expected without quotes.
    b.bandText = QStringLiteral("中度，请关注");
    b.hasAlert = true;
    b.alerts = {QStringLiteral("警示：第 1 题")};
    Sitting c = MakeSitting(QString(), 7, QStringLiteral("抑郁量表甲"), kMorning.addDays(2), 3);
    c.categoryCode.reset();
    c.categoryCaption.clear();
    return {a, b, c};
}

// A small CSV reader for what PSPP writes: quoted fields, doubled quotes.
std::vector<QStringList> ParseCsv(const QString& text) {
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (quoted) {
            // The doubled quote is looked for before the closing one, and the extra step skips its
            // second half: "a""b" reads as a"b. Tested the other way round, the first of the pair
            // would end the quoted part.
            if (ch == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (ch == u'"') {
                quoted = false;
            } else {
                field += ch;
            }
        } else if (ch == u'"') {
            quoted = true;
        } else if (ch == u',') {
            row << field;
            field.clear();
        } else if (ch == u'\n') {
            row << field;
            field.clear();
            rows.push_back(row);
            row.clear();
        } else if (ch != u'\r') {
            field += ch;
        }
    }
    // Keeps a last line that has no line break. After a final line break both are empty, so no
    // blank row is added and the row count can be compared exactly.
    if (!field.isEmpty() || !row.isEmpty()) {
        row << field;
        rows.push_back(row);
    }
    return rows;
}

QString Read(const QString& path) {
    QFile file(path);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void; a file that cannot
    // be opened reads as empty text after the failure is recorded.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

// What a cell should read as: numbers compared as numbers, strings as they are.
void ExpectCell(const QVariant& expected, const QString& got, bool numeric,
                const std::string& where) {
    if (expected.isNull()) {
        // A missing value may come back blank or, for a number, as a lone dot.
        EXPECT_TRUE(got.trimmed().isEmpty() || got.trimmed() == QStringLiteral("."))
            << where << ": " << got.toStdString();
    } else if (numeric) {
        bool ok = false;
        EXPECT_DOUBLE_EQ(got.trimmed().toDouble(&ok), expected.toDouble()) << where;
        EXPECT_TRUE(ok) << where << ": " << got.toStdString();
    } else {
        // Only the text read back is trimmed, as .sav strings are padded with blanks to a fixed
        // width.
        EXPECT_EQ(got.trimmed(), expected.toString()) << where;
    }
}

class ResearchExportTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
};

TEST_F(ResearchExportTest, TableHoldsThePersonEveryAnswerAndLabelsThatAgree) {
    const ResearchTable t = ResearchTableOf(Sittings());
    // Looks a column up by name, so the checks do not depend on the order of the variables. An
    // unknown name records a failure and gives 0, which lets the test run on.
    auto column = [&t](const char* name) {
        for (std::size_t c = 0; c < t.variables.size(); ++c) {
            if (t.variables[c].name == QLatin1String(name)) {
                return c;
            }
        }
        ADD_FAILURE() << "no variable " << name;
        return std::size_t{0};
    };
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.rows[0][column("pid")], QStringLiteral("S001"));
    // Sex is stored as a code, 1 for 男 and 2 for 女; without a person the cell is null.
    EXPECT_EQ(t.rows[0][column("sex")].toDouble(), 1.0);
    EXPECT_EQ(t.rows[1][column("sex")].toDouble(), 2.0);
    EXPECT_TRUE(t.rows[2][column("sex")].isNull());
    // Born 2000-09-16, tested 2026-09-15: a day short of 26.
    EXPECT_EQ(t.rows[0][column("age")].toDouble(), 25.0);
    EXPECT_EQ(t.rows[1][column("age")].toDouble(), 30.0);
    EXPECT_EQ(t.rows[1][column("q1")].toDouble(), 3.0);
    EXPECT_TRUE(t.rows[1][column("q3")].isNull());
    EXPECT_TRUE(t.variables[column("q1")].label.startsWith(QStringLiteral("第1题：第1个问题")));
    // Values mean the same in every sitting here; band 1 and 2 have their own texts.
    const auto& bands = t.variables[column("band")].valueLabels;
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(bands[1], (std::pair<double, QString>(2, QStringLiteral("中度，请关注"))));
}

TEST_F(ResearchExportTest, SavReadByPsppGivesTheSameValuesAndChineseLabels) {
    if (QStandardPaths::findExecutable(QStringLiteral("pspp")).isEmpty()) {
        if (qEnvironmentVariable("CI") == QStringLiteral("true")) {
            FAIL() << "pspp is not installed (scripts/install-deps.sh installs it)";
        }
        GTEST_SKIP() << "pspp is not installed (scripts/install-deps.sh installs it)";
    }
    const ResearchTable t = ResearchTableOf(Sittings());
    const QString sav = Path("数据.sav");
    WriteSav(t, sav);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(sav).constData(), &st), 0);
    // Readable and writable by the owner alone, since the table holds personal data; the mask
    // drops the file type bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    QFile syntax(Path("read.sps"));
    ASSERT_TRUE(syntax.open(QIODevice::WriteOnly));
    // The same data goes out twice, once as raw values and once with labels in place of codes, so
    // that both can be compared with the table. DISPLAY DICTIONARY puts the variable labels into
    // the -o file.
    syntax.write(QStringLiteral("GET FILE='%1'.\n"
                                "SAVE TRANSLATE /OUTFILE='%2' /TYPE=CSV /FIELDNAMES /REPLACE.\n"
                                "SAVE TRANSLATE /OUTFILE='%3' /TYPE=CSV /FIELDNAMES /REPLACE "
                                "/CELLS=LABELS.\n"
                                "DISPLAY DICTIONARY.\n")
                     .arg(sav, Path("values.csv"), Path("labels.csv"))
                     .toUtf8());
    // Closing flushes the buffered text; PSPP could otherwise read an incomplete file.
    syntax.close();
    RunProgram(QStringLiteral("pspp"),
               {QStringLiteral("-o"), Path("dictionary.csv"), Path("read.sps")}, {});

    const auto values = ParseCsv(Read(Path("values.csv")));
    const auto labels = ParseCsv(Read(Path("labels.csv")));
    ASSERT_EQ(values.size(), t.rows.size() + 1);
    ASSERT_EQ(labels.size(), t.rows.size() + 1);
    ASSERT_EQ(values[0].size(), static_cast<qsizetype>(t.variables.size()));
    for (std::size_t c = 0; c < t.variables.size(); ++c) {
        const ResearchVariable& v = t.variables[c];
        // PSPP ignores case in variable names, so a difference in case is no error.
        EXPECT_EQ(values[0][c].toLower(), v.name.toLower());
        for (std::size_t r = 0; r < t.rows.size(); ++r) {
            const std::string where = v.name.toStdString() + " row " + std::to_string(r);
            ExpectCell(t.rows[r][c], values[r + 1][c], v.numeric, where);
            // A labelled value reads as its label.
            const QVariant& cell = t.rows[r][c];
            for (const auto& [value, text] : v.valueLabels) {
                if (!cell.isNull() && cell.toDouble() == value) {
                    EXPECT_EQ(labels[r + 1][c].trimmed(), text) << where;
                }
            }
        }
    }
    const QString dictionary = Read(Path("dictionary.csv"));
    for (const ResearchVariable& v : t.variables) {
        EXPECT_TRUE(dictionary.contains(v.label)) << v.label.toStdString();
    }

    const QString codebook = QString::fromUtf8(CodebookCsv(t));
    // A value line repeats the variable's name and leaves label and type blank; the value and its
    // label follow.
    EXPECT_TRUE(codebook.contains(QStringLiteral("sex,,,2,女")));
    EXPECT_TRUE(codebook.contains(QStringLiteral("band,,,2,中度，请关注")));
    EXPECT_EQ(CodebookPathBeside(sav).toStdString(), Path("数据-编码本.csv").toStdString());
}

TEST_F(ResearchExportTest, XlsxReadByOpenpyxlGivesTheSameCells) {
    // Debian's interpreter, where python3-openpyxl is, before any other on the path.
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
                               ? QStringLiteral("/usr/bin/python3")
                               : QStandardPaths::findExecutable(QStringLiteral("python3"));
    // Finding an interpreter is not enough: the import is tried as well, and execute returns
    // non-zero if it fails or cannot start.
    if (python.isEmpty() ||
        QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import openpyxl")}) != 0) {
        if (qEnvironmentVariable("CI") == QStringLiteral("true")) {
            FAIL() << "python3-openpyxl is not installed (scripts/install-deps.sh installs it)";
        }
        GTEST_SKIP() << "python3-openpyxl is not installed (scripts/install-deps.sh installs it)";
    }
    const ResearchTable t = ResearchTableOf(Sittings());
    const QString xlsx = Path("数据.xlsx");
    WriteXlsx(t, xlsx);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(xlsx).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Prints one JSON object from sheet name to rows. Empty cells become null and numbers stay
    // numbers, so the checks below can tell a number from text that looks like one.
    const QByteArray script =
        "import json, sys, openpyxl\n"
        "book = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
        "print(json.dumps({name: [list(r) for r in book[name].iter_rows(values_only=True)]\n"
        "                  for name in book.sheetnames}, ensure_ascii=False))\n";
    const QByteArray out =
        RunProgram(python, {QStringLiteral("-c"), QString::fromUtf8(script), xlsx}, {});
    const QJsonObject sheets = QJsonDocument::fromJson(out).object();
    // QJsonObject returns its keys sorted, so this checks which sheets exist, not their order in
    // the workbook.
    ASSERT_EQ(sheets.keys(), (QStringList{QStringLiteral("测试记录"), QStringLiteral("编码本")}))
        << out.toStdString();
    const QJsonArray data = sheets.value(QStringLiteral("测试记录")).toArray();
    ASSERT_EQ(data.size(), static_cast<qsizetype>(t.rows.size() + 1));
    for (std::size_t c = 0; c < t.variables.size(); ++c) {
        const ResearchVariable& v = t.variables[c];
        EXPECT_EQ(data[0].toArray()[c].toString(), v.label);
        for (std::size_t r = 0; r < t.rows.size(); ++r) {
            const QJsonValue cell = data[static_cast<qsizetype>(r + 1)].toArray()[c];
            const QVariant& expected = t.rows[r][c];
            const std::string where = v.name.toStdString() + " row " + std::to_string(r);
            if (expected.isNull()) {
                EXPECT_TRUE(cell.isNull()) << where;
            } else if (v.numeric) {
                EXPECT_DOUBLE_EQ(cell.toDouble(), expected.toDouble()) << where;
                EXPECT_TRUE(cell.isDouble()) << where;
            } else {
                EXPECT_EQ(cell.toString(), expected.toString()) << where;
            }
        }
    }
    const QJsonArray codes = sheets.value(QStringLiteral("编码本")).toArray();
    bool female = false;
    for (const QJsonValue& line : codes) {
        const QJsonArray l = line.toArray();
        // Column 0 is the variable, 3 the value and 4 its label, the same layout as the CSV
        // codebook.
        female = female || (l[0].toString() == QStringLiteral("sex") && l[3].toDouble() == 2 &&
                            l[4].toString() == QStringLiteral("女"));
    }
    EXPECT_TRUE(female);
}

TEST_F(ResearchExportTest, AnUnwritablePlaceIsAnErrorNamingTheFile) {
    const ResearchTable t = ResearchTableOf(Sittings());
    const QString nowhere = Path("no-such-folder/数据.sav");
    try {
        WriteSav(t, nowhere);
        FAIL() << "written into a missing folder";
    } catch (const RecordsError& e) {
        EXPECT_NE(std::string(e.what()).find(nowhere.toStdString()), std::string::npos);
    }
    EXPECT_THROW(WriteXlsx(t, Path("no-such-folder/数据.xlsx")), RecordsError);
}

TEST_F(ResearchExportTest, CodebookLabelsThatLookLikeFormulasAreGuarded) {
    // Labels come from the content, which anyone with the content editor can write.
    ResearchTable t;
    // This label needs two treatments: an apostrophe in front so that a spreadsheet takes it as
    // text, then CSV quoting for its comma and quotes. The apostrophe therefore ends up inside the
    // quotes.
    t.variables.push_back({QStringLiteral("q1"),
                           QStringLiteral("=HYPERLINK(\"http://x\",\"y\")"),
                           true,
                           {{1, QStringLiteral("+1 很少")}, {2, QStringLiteral("@经常")}}});
    t.variables.push_back({QStringLiteral("note"), QStringLiteral("-备注"), false, {}});
    t.variables.push_back(
        {QStringLiteral("band"), QStringLiteral("结果段"), true, {{1, QStringLiteral("正常 -")}}});
    const QByteArray bytes = CodebookCsv(t);
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    // Skips the three bytes of the byte order mark, which would otherwise stick to the first line.
    const QString codebook = QString::fromUtf8(bytes.mid(3));
    const QStringList lines = codebook.split(QStringLiteral("\r\n"));
    // The empty string at the end comes from the line break after the last line.
    const QStringList expected{
        QStringLiteral("变量名,变量标签,类型,值,值标签"),
        QStringLiteral("q1,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",数值,,"),
        QStringLiteral("q1,,,1,'+1 很少"), QStringLiteral("q1,,,2,'@经常"),
        QStringLiteral("note,'-备注,文本,,"),
        // Only a formula's first character counts.
        QStringLiteral("band,结果段,数值,,"), QStringLiteral("band,,,1,正常 -"), QString()};
    EXPECT_EQ(lines, expected) << codebook.toStdString();
}

}  // namespace
}  // namespace lucen::records
