#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

// Set-up and measuring shared by the benchmarks of the records, people and group windows.
namespace window_bench {

// Kept on the build's disk, not in a RAM-backed /tmp, so fsync costs what it costs.
inline QString BenchFolder(const QString& name) {
    const QString dir = QDir::current().filePath(name);
    QDir().mkpath(dir);
    return dir;
}

// The process's resident memory now, 0 where /proc cannot tell.
inline long ResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').front().toLong();
        }
    }
    return 0;
}

// Runs the registered benchmarks with a QApplication, offscreen unless a platform is chosen.
inline int RunWithWindows(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace window_bench
