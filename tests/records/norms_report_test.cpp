// Standard scores from norms: carried from a finished administration into its sitting, kept in
// the sealed payload, and shown with the raw score and the norm group in the report (read back
// from the PDF) and the CSV; a sitting whose person no group is for says so.
#include <lucen/content/administration.h>
#include <lucen/records/csv.h>
#include <lucen/records/new_sitting.h>
#include <lucen/records/report.h>

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>

#include "sittings.h"

namespace lucen::records {
namespace {

using content::NormKind;
using content::NormResult;
using testing::MakeSitting;
using testing::RunProgram;

const QDateTime kNoon = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

// QString::number turns 63.0 into "63", the form the expected texts below use. The group and
// citation must be UTF-8.
NormResult Found(NormKind kind, double standard, const char* group, const char* citation) {
    NormResult r;
    r.status = NormResult::Status::Found;
    r.kind = kind;
    r.standard = standard;
    r.standardText = QString::number(standard);
    r.group = QString::fromUtf8(group);
    r.citation = QString::fromUtf8(citation);
    return r;
}

// A total of 14 at T 63 for women of 18-29; factor 甲 at the 84th percentile of everyone; factor
// 乙 without a group for this person.
Sitting NormedSitting() {
    content::FinishedAdministration done;
    done.startedUtc = kNoon;
    done.scaleId = 7;
    done.scaleName = QStringLiteral("常模测试量表");
    done.score = 14;
    done.scoreText = QStringLiteral("14");
    done.bandText = QStringLiteral("中等");
    done.totalNorm = Found(NormKind::TScore, 63, "女，18～29 岁", "作者甲. 总分常模研究. 2001.");
    content::FactorResult a;
    a.name = QStringLiteral("甲");
    a.score = 9;
    a.scoreText = QStringLiteral("9");
    a.bandText = QStringLiteral("甲偏高");
    a.norm = Found(NormKind::Percentile, 84, "全体", "作者乙. 百分位常模. 2003.");
    content::FactorResult b;
    b.name = QStringLiteral("乙");
    b.score = 5;
    b.scoreText = QStringLiteral("5");
    b.bandText = QStringLiteral("乙正常");
    // The result is present but not Found: the tests expect it to arrive as status "no-group"
    // without a standard score, with the group text telling whom no norm fits.
    b.norm = NormResult{};
    b.norm->group = QStringLiteral("女，年龄未填");
    done.factors = {a, b};
    Taker taker;
    taker.seat = QStringLiteral("seat-1");
    taker.person.sex = QStringLiteral("女");
    // Going through SittingOf instead of filling a Sitting by hand makes the tests cover the step
    // from administration to record as well.
    return SittingOf(done, taker);
}

TEST(NormsTest, SittingKeepsEachStandardScoreAndItsGroupThroughThePayload) {
    const Sitting s = NormedSitting();
    // The total comes first, under an empty factor name, then the factors in the order of
    // done.factors.
    ASSERT_EQ(s.norms.size(), 3u);
    EXPECT_EQ(s.norms[0].factor, QString());
    EXPECT_EQ(s.norms[0].standard, std::optional<double>(63));
    EXPECT_EQ(s.norms[1].factor, QStringLiteral("甲"));
    EXPECT_EQ(s.norms[1].kind, QStringLiteral("percentile"));
    EXPECT_EQ(s.norms[2].status, QStringLiteral("no-group"));
    EXPECT_EQ(s.norms[2].standard, std::nullopt);
    EXPECT_EQ(NormLineOf(s.norms[0]), QStringLiteral("T 分：63（常模：女，18～29 岁）"));
    EXPECT_EQ(NormLineOf(s.norms[1]), QStringLiteral("百分位：84（常模：全体）"));
    EXPECT_EQ(NormLineOf(s.norms[2]),
              QStringLiteral("无适用的常模组（女，年龄未填），只给出原始分"));

    // Only the id is set beforehand, so equal norms can have come from the payload alone.
    Sitting back;
    back.id = s.id;
    ReadPersonalPayload(PersonalPayload(s), back);
    EXPECT_EQ(back.norms, s.norms);
    // A sitting without norms keeps the payload it always had.
    const Sitting plain = MakeSitting(QStringLiteral("丙"), 3, QStringLiteral("PHQ-9"), kNoon, 2);
    // The entry is left out altogether, not written as an empty list.
    EXPECT_FALSE(PersonalPayload(plain).contains("norms"));
}

TEST(NormsTest, CsvHasTheStandardScoreAndGroupBesideEachScore) {
    const Sitting s = NormedSitting();
    const Sitting plain = MakeSitting(QStringLiteral("丙"), 3, QStringLiteral("PHQ-9"), kNoon, 2);
    // Splitting at the ASCII comma is enough for these rows: the comma in a group such as 女，18～29
    // 岁 is the full-width one and stays inside its cell.
    const QStringList lines =
        QString::fromUtf8(SittingsCsv({s, plain}).mid(3)).split(QStringLiteral("\r\n"));
    const QStringList header = lines[0].split(u',');
    const qsizetype at = header.indexOf(QStringLiteral("标准分"));
    ASSERT_GE(at, 0) << lines[0].toStdString();
    // Ten columns: two for the total, then four for each of the two factors (score, result,
    // standard score, group). The index matches whole cells, so 甲标准分 is not taken for 标准分.
    EXPECT_EQ(
        header.mid(at, 10),
        (QStringList{QStringLiteral("标准分"), QStringLiteral("常模组"), QStringLiteral("甲得分"),
                     QStringLiteral("甲结果"), QStringLiteral("甲标准分"),
                     QStringLiteral("甲常模组"), QStringLiteral("乙得分"), QStringLiteral("乙结果"),
                     QStringLiteral("乙标准分"), QStringLiteral("乙常模组")}));
    // 乙 has no standard score, so that cell is empty and the group cell carries the explanation.
    EXPECT_EQ(
        lines[1].split(u',').mid(at, 10),
        (QStringList{QStringLiteral("63"), QStringLiteral("女，18～29 岁"), QStringLiteral("9"),
                     QStringLiteral("甲偏高"), QStringLiteral("84"), QStringLiteral("全体"),
                     QStringLiteral("5"), QStringLiteral("乙正常"), QString(),
                     QStringLiteral("无适用的常模组（女，年龄未填），只给出原始分")}));
    // Parentheses make a list of ten empty strings: the sitting without norms is padded to the
    // same columns instead of getting a shorter row.
    EXPECT_EQ(lines[2].split(u',').mid(at, 10), QStringList(10));
    // Without norms anywhere, no norm columns.
    EXPECT_FALSE(QString::fromUtf8(SittingsCsv({plain})).contains(QStringLiteral("标准分")));
}

TEST(NormsTest, PdfShowsRawAndStandardScoreAndTheGroupOrThatThereIsNone) {
    const Sitting s = NormedSitting();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.pdf"));
    WriteReportPdf(*ReportDocument({{s, false}}, QStringLiteral("声明：仅供参考!\r\r得分：")),
                   file);
    // As the other report tests read it: the text layer without blanks, radicals mapped back.
    const QString text =
        QString::fromUtf8(RunProgram(QStringLiteral("pdftotext"),
                                     {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file,
                                      QStringLiteral("-")}))
            .normalized(QString::NormalizationForm_KC)
            .remove(QRegularExpression(QStringLiteral("\\s")));
    // Expected strings get the same treatment as the extracted text, since NFKC also folds
    // full-width signs: T分：63（常模：女，18～29岁） becomes T分:63(常模:女,18~29岁). Without it, strings with
    // such signs would not match.
    auto squeezed = [](QString t) {
        return t.normalized(QString::NormalizationForm_KC)
            .remove(QRegularExpression(QStringLiteral("\\s")));
    };
    // With blanks gone, neighbouring cells run together, so 甲9甲偏高百分位：84 also fixes their order:
    // name, score, result, standard score. The sources follow as the total's, then 甲's; 乙 has
    // none.
    for (const QString& expected :
         {QStringLiteral("得分14"), QStringLiteral("标准分T分：63（常模：女，18～29岁）"),
          QStringLiteral("甲9甲偏高百分位：84（常模：全体）"),
          QStringLiteral("乙5乙正常无适用的常模组（女，年龄未填），只给出原始分"),
          QStringLiteral("常模出处作者甲.总分常模研究.2001.作者乙.百分位常模.2003.")}) {
        EXPECT_TRUE(text.contains(squeezed(expected)))
            << expected.toStdString() << "\nin: " << text.toStdString();
    }
}

}  // namespace
}  // namespace lucen::records
