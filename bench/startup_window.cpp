// The program's start as main.cpp does it, ending once the main window has painted itself:
// what the process-level start-up measures (startup.sh, lucen-bench-seat-start) time. With
// --server CONNINFO it starts as a seat does: the content copied from the server first.

#include <lucen/app/administration_view.h>
#include <lucen/app/error_display.h>
#include <lucen/app/main_window.h>
#include <lucen/app/seat_mode.h>

#include <QDir>
#include <QIcon>
#include <cstdio>
#include <cstring>
#include <memory>

#include "first_paint.h"

int main(int argc, char** argv) {
    QString connInfo;
    if (argc == 3 && std::strcmp(argv[1], "--server") == 0) {
        connInfo = QString::fromLocal8Bit(argv[2]);
        argc = 1;
    }
    lucen::app::Application application(argc, argv);
    lucen::app::SetApplicationTitle(lucen::app::kApplicationTitle);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/lucen.xpm")));

    const QString settings = QDir::current().filePath(QStringLiteral("lucen.ini"));
    QString database = QDir::current().filePath(QStringLiteral("date.db"));
    std::unique_ptr<lucen::app::SeatSession> seat;
    if (!connInfo.isEmpty()) {
        lucen::app::SeatPrompts prompts;
        prompts.askPassword = [](const QString&, bool) { return std::optional<QString>(); };
        prompts.offerRetry = [](const QString& message) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
            return false;
        };
        seat = lucen::app::SeatSession::Start(
            *lucen::app::SeatServerSettings(connInfo, settings),
            QDir::current().filePath(QStringLiteral("seat-spool.db")), prompts);
        if (!seat) {
            return 1;
        }
        database = seat->ContentPath();
    }
    lucen::app::MainWindow window(database, settings);
    lucen::app::AdministrationView flow(window);
    if (seat) {
        seat->Attach(window);
    }
    QuitAfterFirstPaint quit(window);
    window.show();
    return application.exec();
}
