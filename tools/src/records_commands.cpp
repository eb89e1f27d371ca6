/*
 * Carries out the backup and restore commands on a folder's records.db. RunRecordsCommand parses
 * the words and hands them to Backup, which lets SQLite write a consistent copy, or to Restore,
 * which stages and checks the copy inside the folder before it moves the old files aside and
 * renames the new one into place. Both rely on CheckRecords to tell a whole records file from
 * anything else. Failures travel as exceptions up to ReportingErrors, and each command removes its
 * own unfinished file on the way out.
 */
#include <lucen/tools/commands.h>
#include <lucen/tools/database.h>
#include <lucen/tools/files.h>
#include <lucen/tools/records_commands.h>

#include "command_line.h"
#include "sqlite_connection.h"

#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <lucen/store/platform.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace lucen::tools {

const char* const kRecordsUsageText =
    "\n"
    "The sittings of a folder (DIR/records.db):\n"
    "\n"
    "  lucen-content backup DIR COPY\n"
    "      Writes a consistent copy of DIR/records.db to the new file COPY (owner-only), also\n"
    "      while the program runs, and checks it.\n"
    "\n"
    "  lucen-content restore COPY DIR\n"
    "      Checks COPY, then puts it in place as DIR/records.db while the program is closed.\n"
    "      The records in place, with their -wal and -shm, are kept beside it as\n"
    "      records.db.before-restore-TIME, so no log of theirs is ever read into the copy.\n";

namespace {

constexpr const char* kRecordsFile = "records.db";
// The files SQLite keeps beside a database: the log of WAL mode, its index, a rollback journal.
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

const char* const kBackupHelp =
    "Usage: lucen-content backup DIR COPY\n"
    "Writes a consistent copy of DIR/records.db to COPY, which must not exist yet: one file,\n"
    "readable by its owner only, that needs nothing beside it. The program may run meanwhile.\n"
    "The copy is checked (a records file, SQLite's integrity check) before it is reported.\n";

const char* const kRestoreHelp =
    "Usage: lucen-content restore COPY DIR\n"
    "Puts the copy COPY in place as DIR/records.db; the program must be closed. COPY is\n"
    "checked first (a records file, SQLite's integrity check, no log of its own beside it) and\n"
    "nothing changes when it fails. The records in place are not deleted: records.db with its\n"
    "-wal and -shm (a log left by a crash belongs to them, not to the copy) are renamed to\n"
    "records.db.before-restore-TIME, and so is a log left without its records.db. The file\n"
    "put in place is checked again.\n";

// One connection to a records file, waiting up to busyMilliseconds for another writer's lock.
class Connection : public SqliteConnection {
public:
    // The wait goes in as a driver option: 5000 gives QSQLITE_BUSY_TIMEOUT=5000.
    Connection(const fs::path& file, int busyMilliseconds)
        : SqliteConnection(QString::fromStdString(file.string()),
                           QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyMilliseconds)) {}
};

// SQLite's primary result code of a driver error.
int PrimaryCode(const QSqlError& error) {
    // The driver may report an extended code, which keeps the primary one in its low byte: 517 &
    // 0xff is 5, kBusy. Without a number the result is -1, which matches none of the constants
    // below.
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : -1;
}

// SQLite's own numbers for its primary result codes, to be compared with what PrimaryCode returns,
// not with a raw driver code.
constexpr int kBusy = 5;
constexpr int kLocked = 6;
constexpr int kCorrupt = 11;
constexpr int kNotADatabase = 26;

// Gives the rest of a sentence; callers put the file's name and a space in front of it.
std::string Why(const QSqlError& error) {
    switch (PrimaryCode(error)) {
        case kNotADatabase:
            return "is not a records file (not an SQLite database at all)";
        case kCorrupt:
            return "is damaged (" + error.text().toStdString() + ")";
        default:
            return "cannot be read: " + error.text().toStdString();
    }
}

// Checks that file is a whole records file and returns how many sittings it holds; throws
// ToolError saying what it is instead. full: SQLite's whole integrity check, else the quick one.
long long CheckRecords(const fs::path& file, bool full) {
    const std::string name = file.string();
    Connection connection(file, 5000);
    if (!connection.Open()) {
        throw ToolError(name + " " + Why(connection.OpenError()));
    }
    QSqlQuery query(connection.Db());
    // SQLite can open a file without reading it, so a file that is no database may get past Open
    // and fail only here, at the first statement.
    if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                   "name IN ('sittings', 'record_key')")) ||
        !query.next()) {
        throw ToolError(name + " " + Why(query.lastError()));
    }
    // Table names are unique in a database, so 2 means that both tables are there; with 0 or 1 it
    // is some other SQLite file.
    if (query.value(0).toInt() != 2) {
        throw ToolError(name + " is not a records file (it has no table of sittings and key)");
    }
    if (!query.exec(full ? QStringLiteral("PRAGMA integrity_check")
                         : QStringLiteral("PRAGMA quick_check")) ||
        !query.next()) {
        throw ToolError(name + " " + Why(query.lastError()));
    }
    // A sound file gives the single row "ok". Otherwise each row describes a problem, and the
    // first one is enough for the message.
    const QString verdict = query.value(0).toString();
    if (verdict != QStringLiteral("ok")) {
        throw ToolError(name + " is damaged (SQLite's integrity check: " + verdict.toStdString() +
                        ")");
    }
    if (!query.exec(QStringLiteral("SELECT count(*) FROM sittings")) || !query.next()) {
        throw ToolError(name + " " + Why(query.lastError()));
    }
    return query.value(0).toLongLong();
}

void SyncFolder(const fs::path& folder) {
    platform::SyncFolder(folder);
}

// A new empty file readable by its owner only; ToolError when it exists or cannot be made.
void CreateEmpty(const fs::path& file) {
    if (platform::CreateOwnerOnlyFile(file) != 0) {
        throw ToolError(file.string() + " cannot be created: " + std::strerror(errno));
    }
}

void CopyBytes(const fs::path& from, const fs::path& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    // Inserting a buffer that yields no characters sets the stream's fail bit, so an empty source
    // is reported as a failed copy too. The target is truncated, not recreated, and so keeps the
    // owner-only mode CreateEmpty gave it.
    out << in.rdbuf();
    out.flush();
    if (!in || !out) {
        throw ToolError("cannot copy " + from.string() + " to " + to.string());
    }
    out.close();
    // An ofstream offers no descriptor to sync, so the finished file is opened once more for that.
    const int fd = platform::Open(to, O_RDWR | O_CLOEXEC);
    if (fd < 0 || platform::SyncFile(fd) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        throw ToolError("cannot write " + to.string() + ": " + std::strerror(errno));
    }
    ::close(fd);
}

std::string Counted(long long n) {
    return std::to_string(n) + (n == 1 ? " sitting" : " sittings");
}

int Backup(const fs::path& dir, const fs::path& copy, std::ostream& out) {
    const fs::path records = dir / kRecordsFile;
    if (!fs::is_regular_file(records)) {
        throw ToolError(records.string() + " does not exist: no sittings have been recorded there");
    }
    // VACUUM INTO accepts a target that exists if it is empty, so the file can be made owner-only
    // before any record is in it. This stands outside the try on purpose: when COPY exists
    // already, the throw must not reach the handler below, which would delete the user's file.
    CreateEmpty(copy);
    try {
        Connection connection(records, 5000);
        if (!connection.Open()) {
            throw ToolError(records.string() + " " + Why(connection.OpenError()));
        }
        // One read transaction: the copy is the records as they were at one moment.
        QSqlQuery query(connection.Db());
        query.prepare(QStringLiteral("VACUUM INTO ?"));
        // Bound as a value, so a quote in the path needs no escaping.
        query.addBindValue(QString::fromStdString(copy.string()));
        if (!query.exec()) {
            throw ToolError(records.string() + " " + Why(query.lastError()));
        }
        // Still inside the try, so a copy that fails its check is removed as well.
        const long long sittings = CheckRecords(copy, true);
        out << "copied " << records.string() << " to " << copy.string() << " (" << Counted(sittings)
            << ", integrity ok)\n";
    } catch (...) {
        // A failed removal is ignored so that the first error is the one reported.
        std::error_code ignored;
        fs::remove(copy, ignored);
        throw;
    }
    return kSuccess;
}

// Whether another program has the records open: WAL mode can be left only by the last
// connection. Leaving it also copies the log back, so the file is whole by itself afterwards.
// A file too damaged to say is not in use by the program, which cannot read it either.
bool InUse(const fs::path& records) {
    // A short wait is enough here: a lock that outlasts it is itself the sign of another program.
    Connection connection(records, 200);
    if (!connection.Open()) {
        return false;
    }
    QSqlQuery query(connection.Db());
    if (query.exec(QStringLiteral("PRAGMA journal_mode = DELETE")) && query.next()) {
        return query.value(0).toString().compare(QStringLiteral("delete"), Qt::CaseInsensitive) !=
               0;
    }
    const int code = PrimaryCode(query.lastError());
    return code == kBusy || code == kLocked;
}

// The order matters: everything that can be refused is tested before the first file is moved, and
// the old log is out of the way before the new records.db appears, since SQLite would take a -wal
// of that name for its own.
int Restore(const fs::path& copy, const fs::path& dir, std::ostream& out) {
    if (!fs::is_regular_file(copy)) {
        throw ToolError(copy.string() + " is no file to restore from");
    }
    // A -shm is not looked for: it only indexes the log and holds no records itself.
    for (const char* companion : {"-wal", "-journal"}) {
        const fs::path log = copy.string() + companion;
        if (fs::exists(log)) {
            throw ToolError(copy.string() + " has " + log.filename().string() +
                            " beside it, so it is no copy on its own; make copies with "
                            "'lucen-content backup' (nothing changed)");
        }
    }
    if (!fs::is_directory(dir)) {
        throw ToolError(dir.string() + " is no folder");
    }
    const fs::path records = dir / kRecordsFile;
    // Compares the files themselves, not their names, so a link or another spelling of the path is
    // caught too. equivalent needs existing files, hence the tests before it.
    if (fs::exists(copy) && fs::exists(records) && fs::equivalent(copy, records)) {
        throw ToolError(copy.string() + " is the records in place itself (nothing changed)");
    }

    // The copy is checked as a file of its own in the folder, before anything there changes.
    const fs::path staged = dir / ("." + std::string(kRecordsFile) + ".restore-" + RandomHex(6));
    // Removes the staged file, and what SQLite may have put beside it, on every way out,
    // exceptions included. An empty path means the file has been moved into place and nothing is
    // left to remove.
    struct Staged {
        fs::path path;
        ~Staged() {
            std::error_code ignored;
            if (!path.empty()) {
                fs::remove(path, ignored);
                for (const char* companion : kCompanions) {
                    fs::remove(path.string() + companion, ignored);
                }
            }
        }
    } cleanup{staged};
    // Created before the bytes arrive, so the records are at no time readable by others under this
    // name.
    CreateEmpty(staged);
    CopyBytes(copy, staged);
    long long sittings = 0;
    try {
        sittings = CheckRecords(staged, true);
    } catch (const ToolError& e) {
        std::string message = e.what();
        // Relies on CheckRecords starting each of its messages with the file's name: the staged
        // path, which the user never typed, is cut off and COPY put in its place.
        message.replace(0, staged.string().size(), copy.string());
        throw ToolError(message + " (nothing changed)");
    }
    {
        // In rollback mode it needs nothing beside it until the program opens it.
        Connection connection(staged, 5000);
        QSqlQuery query(connection.Db());
        // WAL mode is noted in the database file itself, so a copy carrying that mark would get a
        // new -wal and -shm as soon as it is opened under its final name.
        if (!connection.Open() || !query.exec(QStringLiteral("PRAGMA journal_mode = DELETE"))) {
            throw ToolError(copy.string() + " cannot be prepared (nothing changed)");
        }
    }

    if (fs::exists(records) && InUse(records)) {
        throw ToolError(records.string() +
                        " is open in a running program; close it (and every window on this "
                        "folder), then restore again (nothing changed)");
    }
    // UTC with the year first, so the names sort by age whatever the local clock does.
    const std::string aside =
        std::string(kRecordsFile) + ".before-restore-" +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    std::vector<std::string> kept;
    // The suffix goes after the new name, so records.db-wal becomes
    // records.db.before-restore-TIME-wal. SQLite finds a log by exactly this pattern, and the set
    // moved aside can still be opened together with its log.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const fs::path from = records.string() + suffix;
        // symlink_status does not follow links, so a link whose target is gone is moved aside as
        // well.
        if (!fs::exists(fs::symlink_status(from))) {
            continue;
        }
        const fs::path to = dir / (aside + suffix);
        std::error_code error;
        fs::rename(from, to, error);
        if (error) {
            throw ToolError("cannot move " + from.string() + " aside: " + error.message());
        }
        kept.push_back(to.filename().string());
    }
    // Both names are in the same folder, so this is a plain rename with no copying. The cleanup is
    // disarmed only after it, because a rename that throws must still have the staged file
    // removed.
    fs::rename(staged, records);
    cleanup.path.clear();
    // Syncs the folder because the renames are changes to it and not to the files.
    SyncFolder(dir);
    // The full check has passed on this content already; the quick one shows that it also opens
    // under its final name.
    CheckRecords(records, false);

    out << "restored " << records.string() << " from " << copy.string() << " (" << Counted(sittings)
        << ", integrity ok)\n";
    // Empty when the folder had no records and no stray log before.
    if (!kept.empty()) {
        out << "kept what was there as";
        for (const std::string& name : kept) {
            out << " " << (dir / name).string();
        }
        out << "\n";
    }
    return kSuccess;
}

}  // namespace

bool IsRecordsCommand(const std::string& command) {
    return command == "backup" || command == "restore";
}

int RunRecordsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // args must not be empty. Whatever is not "backup" is treated as restore from here on, so
    // callers ask IsRecordsCommand first.
    const std::string& command = args.front();
    const char* help = command == "backup" ? kBackupHelp : kRestoreHelp;
    return ReportingErrors(err, command + " --help", command + ": ", [&] {
        std::vector<std::string> words;
        bool asked = false;
        // Starts at 1 to skip the command itself. Plain words are collected in order and counted
        // later.
        ScanArguments(
            args, 1, [&](const std::string& word) { words.push_back(word); },
            [&](OptionWord& option) {
                if ((option.Name() == "--help" || option.Name() == "-h") &&
                    !option.HasInlineValue()) {
                    // Only noted here, so an unknown option after --help is still an error. A form
                    // with a value, such as --help=x, counts as unknown.
                    asked = true;
                } else {
                    throw UsageError("unknown option '" + option.Word() + "' for " + command);
                }
            });
        // Comes before the count of words, since --help is usually given without any.
        if (asked) {
            out << help;
            return kSuccess;
        }
        if (words.size() != 2) {
            throw UsageError(command == "backup" ? "backup needs DIR and COPY"
                                                 : "restore needs COPY and DIR");
        }
        // The words are taken in the order of each usage line: DIR comes first for backup, COPY
        // for restore.
        return command == "backup" ? Backup(words[0], words[1], out)
                                   : Restore(words[0], words[1], out);
    });
}

}  // namespace lucen::tools
