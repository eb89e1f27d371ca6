#include <lucen/records/records_database.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "sittings.h"

namespace lucen::records {
namespace {

constexpr int kEach = 60;

// Two programs finishing their tests at the same moments on one records.db, as two windows on
// one computer or two stations on a shared folder do: every sitting is kept, whether the file
// is made by them (both at once) or was there before.
TEST(SeveralWriters, TwoProgramsAtOnceKeepEverySitting) {
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing file" : "no file yet");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("records.db"));
        const QString go = dir.filePath(QStringLiteral("go"));
        if (existing) {
            RecordsDatabase first(path);
            first.Open(true);
            first.Insert(testing::MakeSitting(QStringLiteral("甲"), 1, QStringLiteral("量表"),
                                              QDateTime::currentDateTimeUtc()));
        }
        QProcess writers[2];
        for (QProcess& writer : writers) {
            writer.start(QStringLiteral(LUCEN_RECORDS_WRITER), {path, QString::number(kEach), go});
            ASSERT_TRUE(writer.waitForStarted());
        }
        {
            QFile start(go);
            ASSERT_TRUE(start.open(QIODevice::WriteOnly));
        }
        QString said;
        for (QProcess& writer : writers) {
            ASSERT_TRUE(writer.waitForFinished(60000));
            EXPECT_EQ(writer.exitCode(), 0);
            const QString out = QString::fromUtf8(writer.readAllStandardOutput());
            said += out;
            EXPECT_TRUE(out.endsWith(QStringLiteral("recorded %1\n").arg(kEach)))
                << out.toStdString();
        }
        RecordsDatabase db(path);
        db.Open(false);
        db.Unlock(nullptr);
        EXPECT_EQ(db.Count({}), 2 * kEach + (existing ? 1 : 0)) << said.toStdString();
    }
}

}  // namespace
}  // namespace lucen::records
