/*
 * Builds sittings with predictable contents for the record tests and runs external programs,
 * handing back what they print.
 */
#include "sittings.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace lucen::testing {

records::Sitting MakeSitting(const QString& respondent, qint64 scaleId, const QString& scaleName,
                             const QDateTime& finishedUtc, int answerCount) {
    records::Sitting s;
    // A new id on each call keeps two sittings with the same arguments apart.
    s.id = records::NewSittingId();
    s.startedUtc = finishedUtc.addSecs(-300);
    s.finishedUtc = finishedUtc;
    s.seat = QStringLiteral("机房-07");
    s.scaleId = scaleId;
    s.scaleName = scaleName;
    s.fingerprint = QStringLiteral("sha256:00");
    s.respondent = respondent;
    s.categoryCode = 2;
    s.categoryCaption = QStringLiteral("女");
    s.multiplier = 1.25;
    int sum = 0;
    // Values go round 1, 2, 3, 0. With three answers the sum is 6 and, at the multiplier 1.25, the
    // score is 7.5; with no answers it is 0.
    for (int i = 1; i <= answerCount; ++i) {
        const int value = i % 4;
        sum += value;
        s.answers.push_back({i, 1000 + i, QStringLiteral("第%1个问题：我感到“紧张”, 不安").arg(i),
                             QStringLiteral("选项%1").arg(value), value});
    }
    s.score = sum * 1.25;
    s.scoreText = QString::number(s.score);
    s.band = 1;
    s.bandText = QStringLiteral("轻度");
    return s;
}

QByteArray RunProgram(const QString& program, const QStringList& arguments,
                      const QByteArray& input) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        ADD_FAILURE() << program.toStdString() << " did not start";
        return {};
    }
    process.write(input);
    // Gives the program an end of file; one that reads its input to the end would otherwise wait
    // for more until the time limit.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

}  // namespace lucen::testing
