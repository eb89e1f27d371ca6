// The program's start as main.cpp does it, ending once the main window has painted itself:
// what the process-level start-up measure (startup.sh) times against a bare window.

#include <lucen/app/error_display.h>
#include <lucen/app/main_window.h>
#include <lucen/app/test_flow.h>

#include <QDir>
#include <QIcon>

#include "first_paint.h"

int main(int argc, char** argv) {
    lucen::app::Application application(argc, argv);
    lucen::app::SetApplicationTitle(lucen::app::kApplicationTitle);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/lucen.xpm")));

    lucen::app::MainWindow window(QDir::current().filePath(QStringLiteral("date.db")));
    lucen::app::TestFlow flow(window);
    QuitAfterFirstPaint quit(window);
    window.show();
    return application.exec();
}
