#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>

// Quits the event loop as soon as the window has finished its first paint. With
// LUCEN_PRINT_FIRST_PAINT set it prints "first-paint-ns N", N the system's monotonic clock then,
// so that a parent reading the same clock knows when the window was there, apart from the
// process's exit (which waits for work the seat does after its start, as any exit does).
class QuitAfterFirstPaint : public QObject {
public:
    explicit QuitAfterFirstPaint(QWidget& window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            if (std::getenv("LUCEN_PRINT_FIRST_PAINT") != nullptr) {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::printf("first-paint-ns %lld\n",
                            static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                std::fflush(stdout);
            }
            // Queued: the paint in progress completes first.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

private:
    bool m_done = false;
};
