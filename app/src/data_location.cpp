/*
 * Turns the command line into a choice of data folder, and that choice into the paths of the
 * database and the settings file. Parse leaves either an error text or a request; LocateData takes
 * the request and throws DataLocationError when it cannot give a usable location. Only the
 * per-user choice writes to disk: when its folder has no database yet, an installed sample is
 * looked for near the program and copied in. Each copy gets its final name only once it is
 * complete, and the database comes last, so its presence means the folder is ready.
 */
#include <lucen/app/data_location.h>

#include <lucen/version.h>

#include <sys/stat.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>

#include <unistd.h>

#ifndef LUCEN_RELATIVE_DATA_DIR
#error "LUCEN_RELATIVE_DATA_DIR: the data folder relative to the program's folder"
#endif

namespace lucen::app {

namespace {

// Being [[noreturn]], it can end LocateData, which has no value to return there.
[[noreturn]] void Fail(const QString& message) {
    throw DataLocationError(message.toStdString());
}

// Only builds paths: neither the folder nor the files need exist. A relative folder is resolved
// against the current directory now, so the result stays right if that directory changes later.
// The closing false is copiedSample, which LocateData sets after a copy.
DataLocation In(const QString& folder) {
    const QDir dir(folder);
    return {dir.absolutePath(), dir.absoluteFilePath(kDatabaseFileName),
            dir.absoluteFilePath(kSettingsFileName), false};
}

// Copies source to target through an owner-only temporary file in the target's folder, synced
// before it takes the target's name; an existing target is left alone and false returned.
bool CopyOwnerOnly(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        Fail(QStringLiteral("Cannot read '%1': %2").arg(source, in.errorString()));
    }
    // The rename below can only be a plain change of name within one file system, hence the
    // target's own folder. When a Fail below throws, the destructor of this object removes the
    // unfinished file.
    QTemporaryFile out(QFileInfo(target).absolutePath() + QStringLiteral("/.copy-XXXXXX"));
    if (!out.open()) {
        Fail(QStringLiteral("Cannot write in '%1': %2")
                 .arg(QFileInfo(target).absolutePath(), out.errorString()));
    }
    // QTemporaryFile makes the file owner-only; the copy keeps that.
    char buffer[64 * 1024];
    // A negative count is a read error and zero the end of the file; a short write counts as a
    // failure too, so a full disk cannot pass for a finished copy.
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            Fail(QStringLiteral("Cannot read '%1': %2").arg(source, in.errorString()));
        }
        if (n == 0) {
            break;
        }
        if (out.write(buffer, n) != n) {
            Fail(QStringLiteral("Cannot write '%1': %2").arg(target, out.errorString()));
        }
    }
    // The order matters: fsync covers only what the system already has, so Qt's own buffer must be
    // flushed first.
    if (!out.flush() || ::fsync(out.handle()) != 0) {
        Fail(QStringLiteral("Cannot write '%1': %2").arg(target, out.errorString()));
    }
    // This rename refuses an existing target instead of replacing it, so two starts at once cannot
    // overwrite each other's file. The exists test then tells a lost race from a real failure.
    if (!out.rename(target)) {
        if (QFileInfo::exists(target)) {
            return false;  // another start got there first
        }
        Fail(QStringLiteral("Cannot write '%1': %2").arg(target, out.errorString()));
    }
    // The object follows its file to the new name, so with auto-remove still on, its destructor
    // would delete the finished target.
    out.setAutoRemove(false);
    return true;
}

}  // namespace

CommandLine::CommandLine()
    : m_helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                   QStringLiteral("Show this help and exit.")),
      m_versionOption(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                      QStringLiteral("Show the version and exit.")),
      m_dataOption(QStringLiteral("data"),
                   QStringLiteral("Open DIR/date.db with the settings DIR/lucen.ini."),
                   QStringLiteral("DIR")),
      m_userOption(QStringLiteral("user"),
                   QStringLiteral("Open the per-user data folder ($XDG_DATA_HOME/lucen, by "
                                  "default ~/.local/share/lucen); the first time, copy the "
                                  "installed sample scales into it.")),
      m_serverOption(QStringLiteral("server"),
                     QStringLiteral("Be a seat of group testing: take the scales the PostgreSQL "
                                    "server CONNINFO publishes and deliver every sitting there. "
                                    "CONNINFO is libpq's key=value pairs or a postgresql:// URI, "
                                    "without a password (use ~/.pgpass, or type it when asked). "
                                    "The same as a [server] section in lucen.ini."),
                     QStringLiteral("CONNINFO")) {
    m_parser.setApplicationDescription(
        QStringLiteral("Administers psychological test scales.\n"
                       "With no DIR and no --user, opens date.db in the current directory."));
    // Single-dash words are Qt's own options (-platform, -reverse), not clusters of letters.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.addOption(m_helpOption);
    m_parser.addOption(m_versionOption);
    m_parser.addOption(m_dataOption);
    m_parser.addOption(m_userOption);
    m_parser.addOption(m_serverOption);
    m_parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("The same as --data DIR."),
                                   QStringLiteral("[DIR]"));
}

// Everything kept from an earlier call is reset or set anew. After a mistake the request stays at
// its default, so the error has to be looked at before the request is used. The request also stays
// at its default when neither a folder nor --user is given.
void CommandLine::Parse(const QStringList& arguments) {
    m_error.clear();
    m_request = {};
    m_serverConnInfo.clear();
    // Unlike process(), parse() neither prints nor exits; a mistake comes back as false and the
    // caller decides what to show.
    const bool parsed = m_parser.parse(arguments);
    // Help and version win over any other mistake on the line, as they do in most tools.
    m_help = m_parser.isSet(m_helpOption);
    m_version = m_parser.isSet(m_versionOption);
    if (!parsed) {
        m_error = m_parser.errorText();
        return;
    }
    const QStringList positional = m_parser.positionalArguments();
    const bool user = m_parser.isSet(m_userOption);
    const bool data = m_parser.isSet(m_dataOption);
    // The first test that matches gives the message. For example, "--data a b" has one positional
    // argument, so it passes this test and stops at the next one.
    if (positional.size() > 1) {
        m_error = QStringLiteral("Too many arguments: give at most one data folder.");
    } else if (data && !positional.isEmpty()) {
        m_error = QStringLiteral("Give the data folder once: as DIR or with --data.");
    } else if (user && (data || !positional.isEmpty())) {
        // A repeated --data has to be refused here, since value() would quietly take the last one.
        m_error = QStringLiteral("--user cannot be combined with a data folder.");
    } else if (data && m_parser.values(m_dataOption).size() > 1) {
        m_error = QStringLiteral("Give --data once.");
    } else if (m_parser.values(m_serverOption).size() > 1) {
        m_error = QStringLiteral("Give --server once.");
    } else if (m_parser.isSet(m_serverOption) &&
               m_parser.value(m_serverOption).trimmed().isEmpty()) {
        m_error = QStringLiteral("The server connection string must not be empty.");
    }
    if (!m_error.isEmpty()) {
        return;
    }
    // The value is empty when --server was not given, and a blank one was refused above. Trimming
    // served that test alone; the string is kept as typed.
    m_serverConnInfo = m_parser.value(m_serverOption);
    if (user) {
        m_request.source = DataSource::User;
    } else if (data || !positional.isEmpty()) {
        const QString folder = data ? m_parser.value(m_dataOption) : positional.front();
        // An empty argument, as in --data "", still counts as given. Without this test LocateData
        // would report a missing folder with no name.
        if (folder.isEmpty()) {
            m_error = QStringLiteral("The data folder must not be empty.");
        } else {
            m_request = {DataSource::Folder, folder};
        }
    }
}

QString CommandLine::HelpText() const {
    return m_parser.helpText();
}

QString CommandLine::VersionText() {
    return QStringLiteral("lucen %1\n").arg(QLatin1String(kVersion));
}

// The XDG rules ask for a relative XDG_DATA_HOME to be ignored. So "/srv/d" gives "/srv/d/lucen",
// while "d" or an unset variable gives "~/.local/share/lucen".
QString UserDataFolder() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(base + QStringLiteral("/lucen"));
}

// The order is the order of preference. From a program in "/opt/x/bin" the second candidate is
// "/opt/x/sample". LocateData prints the same list when the search fails, so the message names
// exactly the places that were tried.
QStringList SampleFolderCandidates(const QString& programFolder) {
    return {QDir::cleanPath(programFolder + QStringLiteral("/" LUCEN_RELATIVE_DATA_DIR)),
            QDir::cleanPath(programFolder + QStringLiteral("/../sample"))};
}

// A folder with only one of the two files is passed over, because FillFromSample needs both. The
// result is empty when no candidate fits.
QString FindSampleFolder(const QString& programFolder) {
    for (const QString& candidate : SampleFolderCandidates(programFolder)) {
        const QDir dir(candidate);
        if (QFileInfo(dir.filePath(kDatabaseFileName)).isFile() &&
            QFileInfo(dir.filePath(kSettingsFileName)).isFile()) {
            return candidate;
        }
    }
    return {};
}

namespace {

// Like mkpath, but every folder it makes is its owner's alone whatever the umask (XDG asks this of
// ~/.local/share): ::mkdir's mode is only ever narrowed by the umask, and 0700 is narrow already.
bool MakePrivatePath(const QString& path) {
    // Cleaning the path first removes any "..", so each prefix built below is a folder on the way
    // to the goal.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    QString sofar;
    // For "/home/u/.local" this tries "/home", "/home/u" and "/home/u/.local" in turn. Folders
    // that already exist keep their mode.
    for (const QString& part : parts) {
        sofar += u'/' + part;
        const QByteArray native = QFile::encodeName(sofar);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    // EEXIST is also what mkdir gives for a plain file of that name, so the end result is checked
    // once more.
    return QFileInfo(absolute).isDir();
}

}  // namespace

// Returns true only if this call put the database in place; false means it was there already or
// another start won the race. Other failures throw.
bool FillFromSample(const QString& folder, const QString& sampleFolder) {
    const DataLocation target = In(folder);
    if (QFileInfo::exists(target.databasePath)) {
        return false;
    }
    const QFileInfo folderInfo(target.folder);
    if (!folderInfo.exists()) {
        // The parents come first, because the mkdir below makes a single level.
        const QString parent = folderInfo.absolutePath();
        if (!MakePrivatePath(parent)) {
            Fail(QStringLiteral("Cannot create the folder '%1'").arg(parent));
        }
        // Answers are personal: the folder is the user's alone, as XDG asks for what it makes.
        if (!QDir().mkdir(target.folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
            !QFileInfo(target.folder).isDir()) {
            Fail(QStringLiteral("Cannot create the data folder '%1'").arg(target.folder));
        }
    } else if (!folderInfo.isDir()) {
        Fail(QStringLiteral("'%1' is not a folder").arg(target.folder));
    }

    const DataLocation sample = In(sampleFolder);
    // Settings without a database are never used, so one left by an interrupted copy is
    // replaced; date.db goes last and marks the folder as filled.
    if (QFileInfo::exists(target.settingsPath) && !QFile::remove(target.settingsPath)) {
        Fail(QStringLiteral("Cannot replace '%1'").arg(target.settingsPath));
    }
    // The result is not needed: false means another start has just put the settings there, and the
    // database alone decides what is returned.
    CopyOwnerOnly(sample.settingsPath, target.settingsPath);
    return CopyOwnerOnly(sample.databasePath, target.databasePath);
}

// Only the User case creates anything. A given folder must exist, but its files are not checked
// here, and the current folder is taken as it is.
DataLocation LocateData(const DataRequest& request, const QString& programFolder) {
    switch (request.source) {
        case DataSource::CurrentFolder:
            return In(QDir::currentPath());
        case DataSource::Folder: {
            const QFileInfo info(request.folder);
            if (!info.isDir()) {
                Fail(info.exists() ? QStringLiteral("'%1' is not a folder").arg(request.folder)
                                   : QStringLiteral("The data folder '%1' does not exist")
                                         .arg(request.folder));
            }
            return In(request.folder);
        }
        case DataSource::User: {
            DataLocation location = In(UserDataFolder());
            // A filled folder is used at once, so the installed sample is needed only the first
            // time.
            if (QFileInfo::exists(location.databasePath)) {
                return location;
            }
            const QString sample = FindSampleFolder(programFolder);
            if (sample.isEmpty()) {
                Fail(QStringLiteral("'%1' holds no date.db, and no sample to copy into it was "
                                    "found in %2")
                         .arg(location.folder,
                              SampleFolderCandidates(programFolder).join(QStringLiteral(" or "))));
            }
            // Stays false when another start filled the folder in the meantime.
            location.copiedSample = FillFromSample(location.folder, sample);
            return location;
        }
    }
    // Reached only with a source value that none of the cases covers.
    Fail(QStringLiteral("Unknown data source"));
}

QString SampleCopiedNotice(const DataLocation& location) {
    return QStringLiteral("已将示例量表复制到 %1，测试的答案保存在这里。").arg(location.folder);
}

}  // namespace lucen::app
