#include <lucen/app/error_display.h>
#include <lucen/app/main_window.h>
#include <lucen/app/test_flow.h>

#include <QDir>
#include <QIcon>

int main(int argc, char** argv) {
    lucen::app::Application application(argc, argv);
    lucen::app::SetApplicationTitle(lucen::app::kApplicationTitle);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/lucen.xpm")));

    lucen::app::MainWindow window(QDir::current().filePath(QStringLiteral("date.db")));
    lucen::app::TestFlow flow(window);
    window.show();
    return application.exec();
}
