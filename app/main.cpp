#include <lucen/app/error_display.h>
#include <lucen/app/main_window.h>

#include <QDir>
#include <QIcon>

int main(int argc, char** argv) {
    lucen::app::Application application(argc, argv);
    lucen::app::SetApplicationTitle(lucen::app::kApplicationTitle);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/lucen.xpm")));

    lucen::app::MainWindow window(QDir::current().filePath(QStringLiteral("date.db")));
    window.show();
    return application.exec();
}
