#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <stdexcept>

// Where the program's database and settings live, and the command line that says so. Needs no
// window, so --help and --version work without a display.
namespace lucen::app {

class DataLocationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline const QString kDatabaseFileName = QStringLiteral("date.db");
inline const QString kSettingsFileName = QStringLiteral("lucen.ini");

enum class DataSource {
    CurrentFolder,  // date.db in the current directory
    Folder,         // a folder named on the command line
    User,           // the per-user data folder, filled from the sample on first use
};

struct DataRequest {
    DataSource source = DataSource::CurrentFolder;
    QString folder;  // DataSource::Folder only
};

class CommandLine {
public:
    CommandLine();

    // arguments starts with the program name. Needs no application object; parse again after
    // QApplication has removed its own options (-platform, -style, ...) before trusting Error().
    void Parse(const QStringList& arguments);

    bool HelpRequested() const { return m_help; }
    bool VersionRequested() const { return m_version; }
    // Empty when the arguments are sound.
    QString Error() const { return m_error; }
    DataRequest Data() const { return m_request; }
    // --server: the group-testing server's connection string; empty when not given.
    QString ServerConnInfo() const { return m_serverConnInfo; }
    // --lang: the interface language (zh_CN or en); empty when not given.
    QString Language() const { return m_language; }

    // Needs a QCoreApplication: the usage line names the program from it.
    QString HelpText() const;
    static QString VersionText();

private:
    QCommandLineParser m_parser;
    QCommandLineOption m_helpOption;
    QCommandLineOption m_versionOption;
    QCommandLineOption m_dataOption;
    QCommandLineOption m_userOption;
    QCommandLineOption m_serverOption;
    QCommandLineOption m_langOption;
    bool m_help = false;
    bool m_version = false;
    QString m_error;
    DataRequest m_request;
    QString m_serverConnInfo;
    QString m_language;
};

struct DataLocation {
    QString folder;
    QString databasePath;
    QString settingsPath;
    // The folder was filled from the sample by this start.
    bool copiedSample = false;
};

// $XDG_DATA_HOME/lucen; ~/.local/share/lucen when XDG_DATA_HOME is unset, empty or relative,
// which the XDG base directory rules say to ignore.
QString UserDataFolder();

// Where a sample (date.db and lucen.ini) is looked for, best first: the installed data folder
// relative to the program's folder, then the sample folder of a build tree.
QStringList SampleFolderCandidates(const QString& programFolder);
// The first candidate that holds both files; empty when none does.
QString FindSampleFolder(const QString& programFolder);

// When folder holds no date.db, copies the sample's date.db and lucen.ini into it (creating
// the folder owner-only). Both copies are owner-only; each is written under a temporary name,
// synced and renamed, and date.db comes last, so an interrupted copy never leaves a partial
// date.db behind. Returns whether it copied. Throws DataLocationError.
bool FillFromSample(const QString& folder, const QString& sampleFolder);

// Resolves the request. For DataSource::User it fills the folder first, from the sample found
// beside programFolder; never creates a database any other way. Throws DataLocationError.
DataLocation LocateData(const DataRequest& request, const QString& programFolder);

// What the user is told once after a copy.
QString SampleCopiedNotice(const DataLocation& location);

}  // namespace lucen::app
