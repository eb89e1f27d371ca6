/*
 * Takes the program from its command line to the running main window. The language is settled
 * first, because later messages and widgets take their text from it, then the data location. From
 * there one of two paths supplies the database: the located file, once it is found and its keys
 * are checked, or a seat session when a server is configured. A bad command line exits with 2, a
 * failed or abandoned start with 1.
 */
#include <lucen/app/administration_view.h>
#include <lucen/app/data_location.h>
#include <lucen/app/error_display.h>
#include <lucen/app/fonts.h>
#include <lucen/app/main_window.h>
#include <lucen/app/seat_mode.h>
#include <lucen/app/start_checks.h>
#include <lucen/app/translations.h>
#include <lucen/store/error.h>

#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QStatusBar>

#include <cstdio>

namespace {

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("lucen"));

    // --help and --version are answered before anything needs a display.
    QStringList arguments;
    // Collected by hand because QCoreApplication::arguments() needs an application object, and
    // none exists yet.
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    lucen::app::CommandLine commandLine;
    commandLine.Parse(arguments);
    if (commandLine.HelpRequested()) {
        // Gone when this branch returns, so it never coexists with the Application made below; Qt
        // allows one application object at a time.
        QCoreApplication core(argc, argv);
        Print(stdout, commandLine.HelpText());
        return 0;
    }
    if (commandLine.VersionRequested()) {
        Print(stdout, lucen::app::CommandLine::VersionText());
        return 0;
    }

    lucen::app::Application application(argc, argv);
    // Again, now that QApplication has taken its own options off the line.
    commandLine.Parse(QCoreApplication::arguments());
    // Checked only after the second parse: during the first, Qt's own options, such as -platform,
    // were still on the line.
    if (!commandLine.Error().isEmpty()) {
        Print(stderr, QStringLiteral("lucen: %1\nTry 'lucen --help'.\n").arg(commandLine.Error()));
        return 2;
    }
    lucen::app::InstallTranslations(commandLine.Language().isEmpty()
                                        ? lucen::app::SystemInterfaceLanguage()
                                        : commandLine.Language());
    lucen::app::UseSimplifiedChineseForms();
    lucen::app::SetApplicationTitle(
        QCoreApplication::translate(lucen::app::kTitleContext, lucen::app::kApplicationTitleText));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/lucen.xpm")));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.lucen"));

    lucen::app::DataLocation location;
    try {
        location =
            lucen::app::LocateData(commandLine.Data(), QCoreApplication::applicationDirPath());
    } catch (const lucen::app::DataLocationError& e) {
        Print(stderr, QStringLiteral("lucen: %1\n").arg(QString::fromUtf8(e.what())));
        lucen::app::ShowError(e);
        return 1;
    }

    // A server on the command line or in lucen.ini makes this computer a seat of group testing.
    std::optional<lucen::seat::ServerSettings> server;
    try {
        server =
            lucen::app::SeatServerSettings(commandLine.ServerConnInfo(), location.settingsPath);
    } catch (const lucen::store::StoreError& e) {
        Print(stderr, QStringLiteral("lucen: %1\n").arg(QString::fromUtf8(e.what())));
        lucen::app::ShowError(e);
        return 1;
    }
    // A seat skips this block, but still uses location for its settings path and spool folder.
    if (!server) {
        // Said once, with a way on, instead of one failure per dataset in an empty window.
        std::optional<lucen::app::DataLocation> found;
        try {
            found = lucen::app::ResolveMissingDatabase(
                location, QCoreApplication::applicationDirPath(), &lucen::app::ChooseDataFolder);
        } catch (const lucen::app::DataLocationError& e) {
            lucen::app::ShowError(e);
            return 1;
        }
        if (!found) {
            return 1;
        }
        location = *found;
        lucen::app::CheckContentKeys(location.settingsPath);
    }
    // Declared before the window so that it is destroyed after it: locals go in reverse order, and
    // the window works on the path the session gave.
    std::unique_ptr<lucen::app::SeatSession> seat;
    QString databasePath = location.databasePath;
    if (server) {
        seat = lucen::app::SeatSession::Start(
            *server, QDir(location.folder).filePath(QStringLiteral("seat-spool.db")),
            lucen::app::WindowPrompts());
        if (!seat) {
            return 1;
        }
        databasePath = seat->ContentPath();
    }

    lucen::app::MainWindow window(databasePath, location.settingsPath);
    // Keeps a reference to the window and its datasets, so it must come after the window and be
    // destroyed before it.
    lucen::app::AdministrationView flow(window);
    if (seat) {
        seat->Attach(window);
    }
    if (location.copiedSample) {
        // Shown without a timeout, so it stays until something replaces or clears it, as starting
        // a test does.
        window.statusBar()->showMessage(lucen::app::SampleCopiedNotice(location));
    }
    window.show();
    return application.exec();
}
