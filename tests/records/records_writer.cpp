// Records sittings into one records.db as a program finishing tests does, for tests that run
// several writers at once: records_writer FILE COUNT GO_FILE waits until GO_FILE exists, then
// records COUNT sittings through the program's own sink, each as soon as the last is kept, and
// prints one line per sitting that was not kept and then "recorded N".
#include <lucen/records/sink.h>
#include <lucen/records/sitting.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTextStream>
#include <chrono>
#include <exception>
#include <thread>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        QTextStream(stderr) << "usage: records_writer FILE COUNT GO_FILE\n";
        return 2;
    }
    const int count = args[2].toInt();
    while (!QFile::exists(args[3])) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QTextStream out(stdout);
    lucen::records::DatabaseSink sink(args[1]);
    int recorded = 0;
    for (int i = 0; i < count; ++i) {
        lucen::records::Sitting s;
        s.id = lucen::records::NewSittingId();
        s.finishedUtc = QDateTime::currentDateTimeUtc();
        s.startedUtc = s.finishedUtc.addSecs(-60);
        s.seat = QStringLiteral("writer %1").arg(QCoreApplication::applicationPid());
        s.scaleId = 1;
        s.scaleName = QStringLiteral("量表");
        s.fingerprint = QStringLiteral("sha256:00");
        s.respondent = QStringLiteral("受测者%1").arg(i);
        s.answers.push_back({1, 1001, QStringLiteral("问题"), QStringLiteral("选项"), i % 4});
        s.score = i % 4;
        s.scoreText = QString::number(s.score);
        try {
            sink.Record(s);
            ++recorded;
        } catch (const std::exception& e) {
            out << "not kept: " << QString::fromUtf8(e.what()) << "\n";
        }
    }
    out << "recorded " << recorded << "\n";
    return 0;
}
