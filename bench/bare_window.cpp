// A bare Qt main window, ending once it has painted itself: the floor the program's start-up is
// measured against (startup.sh).

#include <QApplication>
#include <QMainWindow>

#include "first_paint.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(696, 480);
    window.setWindowState(Qt::WindowMaximized);
    QuitAfterFirstPaint quit(window);
    window.show();
    return application.exec();
}
