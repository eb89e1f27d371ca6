#include <lucen/tools/commands.h>

#include <QCoreApplication>

#include <iostream>

int main(int argc, char** argv) {
    // QtSql finds its SQLite driver through the application object.
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    return lucen::tools::RunCommand(args, std::cout, std::cerr);
}
