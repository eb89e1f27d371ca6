#include <lucen/records/report.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>

#include "sittings.h"

// The text a reader copies out of a report, or a search finds in it, is the scale's own text:
// read back with pdftotext, compared without any Unicode normalisation. Run under LC_ALL=C and
// under zh_CN.UTF-8 (see CMakeLists.txt): the locale picks neither other glyph forms nor another
// font whose text layer loses characters.
namespace lucen::records {
namespace {

struct Scale {
    QString name;
    QStringList items;
    QStringList options;
    QStringList bands;
};

// The few plain fields of a sample scale file that a report shows.
Scale ReadScale(const QString& file) {
    QFile in(file);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
    Scale scale;
    bool inBands = false;
    for (const QString& line : QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("name: "))) {
            scale.name = line.mid(6).trimmed();
        } else if (line.startsWith(QLatin1String("  - text: "))) {
            scale.items << line.mid(10).trimmed();
        } else if (const auto m =
                       QRegularExpression(QStringLiteral("caption: ([^}]+)\\}")).match(line);
                   m.hasMatch() && !inBands) {
            scale.options << m.captured(1).trimmed();
        } else if (line.startsWith(QLatin1String("bands:"))) {
            inBands = true;
        } else if (inBands && line.startsWith(QLatin1String("    - "))) {
            scale.bands << line.mid(6).trimmed();
        } else if (inBands && !line.startsWith(QLatin1Char(' '))) {
            inBands = false;
        }
    }
    return scale;
}

Sitting SittingOf(const Scale& scale) {
    Sitting s = testing::MakeSitting(QStringLiteral("Wang Li 2024B"), 7, scale.name,
                                     QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC), 0);
    int position = 1;
    for (const QString& item : scale.items) {
        const int value = (position - 1) % scale.options.size();
        s.answers.push_back({position, 100 + position, item, scale.options[value], value});
        ++position;
    }
    s.bandText = scale.bands.back();
    s.scoreText = QStringLiteral("21");
    return s;
}

QString PdfText(const QString& file, const QByteArray& locale) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(locale));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Lines wrap inside table cells; only the breaks and blanks go, never a character.
QString WithoutBlanks(QString text) {
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

class ReportTextTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ReportTextTest, PdfTextIsTheScaleText) {
    const Scale scale =
        ReadScale(QStringLiteral(LUCEN_SCALES_DIR "/") + QString::fromLatin1(GetParam()));
    ASSERT_FALSE(scale.name.isEmpty());
    ASSERT_GE(scale.items.size(), 7);
    ASSERT_GE(scale.options.size(), 4);
    const Sitting s = SittingOf(scale);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.pdf"));
    auto document = ReportDocument({{s, false}}, QStringLiteral("声明：仅供参考!"));
    WriteReportPdf(*document, file);
    EXPECT_EQ(QFile(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                           QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());

    for (const QByteArray& locale : {QByteArray("C"), QByteArray("zh_CN.UTF-8")}) {
        const QString raw = PdfText(file, locale);
        const QString text = WithoutBlanks(raw);
        // No compatibility radical stands in for an ideograph.
        const QRegularExpression radical(QStringLiteral("[\\x{2E80}-\\x{2FDF}]"));
        EXPECT_FALSE(raw.contains(radical)) << locale.constData() << ": " << raw.toStdString();
        if (QByteArray(GetParam()).contains("gad7")) {
            EXPECT_TRUE(text.contains(QStringLiteral("广泛性"))) << locale.constData();
        }
        EXPECT_TRUE(text.contains(WithoutBlanks(scale.name))) << locale.constData();
        for (const QString& item : scale.items) {
            EXPECT_TRUE(text.contains(WithoutBlanks(item)))
                << locale.constData() << ": " << item.toStdString();
        }
        for (const QString& option : scale.options) {
            EXPECT_TRUE(text.contains(option))
                << locale.constData() << ": " << option.toStdString();
        }
        EXPECT_TRUE(text.contains(WithoutBlanks(s.bandText))) << locale.constData();
        // Latin letters beside digits: the name, the respondent and the record's id.
        EXPECT_TRUE(raw.contains(QStringLiteral("Wang Li 2024B"))) << locale.constData();
        EXPECT_TRUE(text.contains(s.id)) << locale.constData() << ": " << raw.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(SampleScales, ReportTextTest,
                         ::testing::Values("10-mood/10-phq9.yaml", "10-mood/20-gad7.yaml"));

}  // namespace
}  // namespace lucen::records
