/*
 * Runs the two command-line commands that work on a PostgreSQL server, server-setup and publish.
 * RunServerCommand has Parse turn the words into a ServerArguments, prints the usage when help was
 * asked for, and otherwise hands that struct to Setup or Publish. Parse has checked by then what
 * the command needs, so both read the optional fields without testing them. Both also open the
 * connection before the slow or interactive part, a build or a password prompt. Setup prepares the
 * schema before it looks for the key, and Publish fills a temporary folder through the ordinary
 * build command before it sends anything.
 */
#include <lucen/seat/server.h>
#include <lucen/seat/server_records.h>
#include <lucen/store/error.h>
#include <lucen/tools/commands.h>
#include <lucen/tools/server_commands.h>

#include "command_line.h"

#include <lucen/records/seal.h>

#include <lucen/store/platform.h>

#include <fcntl.h>
#include <unistd.h>
#include <QDir>
#include <QTemporaryDir>

#include <cstring>
#include <optional>
#include <sstream>

namespace lucen::tools {

const char* const kServerUsageText =
    "\n"
    "Group testing on a PostgreSQL server (CONNINFO: libpq key=value pairs or a\n"
    "postgresql:// URI, never with a password; libpq reads ~/.pgpass):\n"
    "\n"
    "  lucen-content server-setup --server CONNINFO [--records-password-file FILE]\n"
    "                             [--new-key]\n"
    "      Creates the schema, the tables, the records' key pair and the roles lucen_seat\n"
    "      (reads content, adds sittings) and lucen_counsellor (reads and deletes sittings).\n"
    "      The key pair is made here and its secret key wrapped under the records password\n"
    "      (asked twice on the terminal, or the first line of FILE) before it is sent.\n"
    "      Prints the records key's fingerprint, for records_key in the seats' [server]\n"
    "      settings. Safe to run again. It refuses to make a new key pair while the server holds\n"
    "      sittings but no key; --new-key makes one anyway, and those sittings stay\n"
    "      unreadable unless the old key row is restored.\n"
    "\n"
    "  lucen-content publish SOURCES... --server CONNINFO --keys FILE\n"
    "      Builds the sources under the content key of FILE (the lucen.ini the seats hold)\n"
    "      and replaces the server's content with it in one transaction.\n";

namespace {

// One parsed command line. Once Parse has returned with help unset, server holds a value, and for
// publish so do keys and at least one entry of sources.
struct ServerArguments {
    std::string command;
    std::vector<std::string> sources;
    std::optional<std::string> server;
    std::optional<std::string> keys;
    std::optional<std::string> passwordFile;
    bool newKey = false;
    bool help = false;
};

// Needs at least one word in args: the first is the command and scanning starts at index 1. An
// option that belongs to one command is matched together with the command's name, so --keys given
// to server-setup ends in the unknown-option error.
ServerArguments Parse(const std::vector<std::string>& args) {
    ServerArguments a;
    a.command = args.front();
    ScanArguments(
        args, 1, [&](const std::string& word) { a.sources.push_back(word); },
        [&](OptionWord& option) {
            const std::string& arg = option.Name();
            if ((arg == "--help" || arg == "-h") && !option.HasInlineValue()) {
                a.help = true;
            } else if (arg == "--server") {
                a.server = option.Value();
            } else if (arg == "--new-key" && a.command == "server-setup" &&
                       !option.HasInlineValue()) {
                a.newKey = true;
            } else if (arg == "--keys" && a.command == "publish") {
                a.keys = option.Value();
            } else if (arg == "--records-password-file" && a.command == "server-setup") {
                a.passwordFile = option.Value();
            } else {
                // The option itself only: a value after '=' may be a connection string.
                throw UsageError("unknown option '" + arg + "' for " + a.command);
            }
        });
    // Help comes before the checks below, so that "publish --help" works without a server, a key
    // file or sources.
    if (a.help) {
        return a;
    }
    if (!a.server) {
        throw UsageError(a.command + " needs --server CONNINFO");
    }
    if (a.command == "server-setup" && !a.sources.empty()) {
        throw UsageError("server-setup takes no SOURCES");
    }
    if (a.command == "publish") {
        if (a.sources.empty()) {
            throw UsageError("publish needs the SOURCES to publish");
        }
        // A new random key would leave the published content readable by no seat.
        if (!a.keys) {
            throw UsageError(
                "publish needs --keys FILE, the lucen.ini whose content key the seats hold");
        }
    }
    return a;
}

// Only builds the connection from the string; the caller still has to call Open().
seat::ServerConnection Connect(const std::string& connInfo) {
    return seat::ServerConnection(
        seat::ServerSettings::FromConnInfo(QString::fromStdString(connInfo)));
}

// One line typed without echo on the terminal, in locked memory.
records::SecretBytes ReadHidden(int tty, const char* prompt) {
    (void)!::write(tty, prompt, std::strlen(prompt));
    // Remembers whether switching echo off worked, since only then is it switched on again below.
    // RecordsPassword also passes the descriptor of a plain file here.
    const bool terminal = platform::TerminalEcho(tty, false) == 0;
    records::SecretBytes line(1024);
    std::size_t length = 0;
    char c = 0;
    // Reads byte by byte so that nothing after the newline is taken: the next call on the same
    // descriptor starts at the next line. Also stops at the end of input, at a read error or when
    // the 1024 bytes are full.
    while (length < line.Size() && ::read(tty, &c, 1) == 1 && c != '\n') {
        line.Data()[length++] = static_cast<unsigned char>(c);
    }
    c = 0;
    if (terminal) {
        platform::TerminalEcho(tty, true);
    }
    (void)!::write(tty, "\n", 1);
    // Copies just the bytes read, so the result is as long as the password and not as long as the
    // buffer.
    records::SecretBytes typed = records::SecretBytes::FromBytes(line.Data(), length);
    return typed;
}

// The records password for a new key pair: the first line of the file, or typed twice.
records::SecretBytes RecordsPassword(const ServerArguments& a) {
    if (a.passwordFile) {
        const int fd = platform::OpenNoFollow(*a.passwordFile, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            throw UsageError("cannot read the records password file '" + *a.passwordFile + "'");
        }
        records::SecretBytes password = ReadHidden(fd, "");
        ::close(fd);
        // A file is read once and has no second entry to compare, so the password stands as its
        // own repetition.
        records::CheckNewPassword(password, password);
        return password;
    }
    const int tty = platform::OpenTerminal();
    if (tty < 0) {
        throw UsageError(
            "server-setup makes the records key and needs its password: run it in a terminal "
            "or give --records-password-file FILE");
    }
    records::SecretBytes password = ReadHidden(tty, "Records password: ");
    const records::SecretBytes repeated = ReadHidden(tty, "Records password again: ");
    ::close(tty);
    // Checked after the terminal is closed, so that a password refused by an exception leaves no
    // descriptor open.
    records::CheckNewPassword(password, repeated);
    return password;
}

int Setup(const ServerArguments& a, std::ostream& out) {
    seat::ServerConnection server = Connect(*a.server);
    server.Open();
    QSqlDatabase db = server.Connection();
    const QStringList repaired = seat::server::Setup(db);
    for (const QString& line : repaired) {
        out << "repaired: " << line.toStdString() << "\n";
    }
    bool madeKey = false;
    std::string recovery;
    // The password is asked for only when the server holds no key. On a later run nothing is
    // prompted, and --new-key changes nothing, because newKey is passed on only from here.
    if (!seat::HasServerKey(db)) {
        madeKey = seat::EnsureServerKey(db, RecordsPassword(a), &recovery, a.newKey);
    }
    if (madeKey && a.newKey) {
        out << "warning: a new records key was made; sittings sealed to the old key, on the server "
               "or still on seats, cannot be opened with it, and seats sealing to the old key "
               "keep their sittings until they are restarted\n";
    }
    // What a seat's [server] settings may pin, so that no one can put another key in its place.
    out << "records key fingerprint (records_key in the seats' [server] settings): "
        << seat::RecordsKeyFingerprint(seat::LoadServerPublicKey(db)).toStdString() << "\n";
    out << "set up " << server.Label().toStdString() << ": schema "
        << seat::server::kSchema.toStdString() << ", roles "
        << seat::server::kSeatRole.toStdString() << " and "
        << seat::server::kCounsellorRole.toStdString() << "\n";
    // The recovery key exists only on the run that made the key pair, so this is the one place
    // that can show it.
    if (madeKey) {
        out << "made the records key, its secret part wrapped under the records password\n"
            << "recovery key (shown only now; print it and lock it away, it opens the records "
               "like the password): "
            << recovery << "\n";
        std::fill(recovery.begin(), recovery.end(), '\0');
    }
    return kSuccess;
}

// The QTemporaryDir removes the built database on every way out, including a failed build.
int Publish(const ServerArguments& a, std::ostream& out, std::ostream& err) {
    // Connect first: a wrong server string should not wait for a build.
    seat::ServerConnection server = Connect(*a.server);
    server.Open();

    QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("lucen-publish-XXXXXX")));
    if (!dir.isValid()) {
        err << "lucen-content: publish: cannot make a temporary folder\n";
        return kFailure;
    }
    // The same words as "build -o DIR --keys FILE -- SOURCES" on the command line. The "--" keeps
    // a source whose name starts with '-' from being taken as an option.
    std::vector<std::string> build{"build",  "-o",    dir.path().toStdString(),
                                   "--keys", *a.keys, "--"};
    build.insert(build.end(), a.sources.begin(), a.sources.end());
    // Takes the build's normal output, which is dropped; its errors still go to err.
    std::ostringstream built;
    if (const int status = RunCommand(build, built, err); status != kSuccess) {
        err << "lucen-content: publish: nothing published\n";
        return status;
    }
    QSqlDatabase db = server.Connection();
    // The file name must stay the one that the build command writes into its output folder.
    const seat::server::PublishCounts counts =
        seat::server::Publish(dir.filePath(QStringLiteral("date.db")), db);
    out << "published " << counts.catalogueRows << " entries and items, " << counts.resultRows
        << " bands to " << server.Label().toStdString() << "\n";
    return kSuccess;
}

}  // namespace

// To be asked before RunServerCommand, which runs server-setup for any command other than publish.
bool IsServerCommand(const std::string& command) {
    return command == "server-setup" || command == "publish";
}

int RunServerCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Parsing happens inside the callback too, so a UsageError from Parse is handled like one
    // thrown by Setup.
    return ReportingErrors(err, "--help", "", [&] {
        const ServerArguments a = Parse(args);
        if (a.help) {
            out << kServerUsageText;
            return kSuccess;
        }
        return a.command == "publish" ? Publish(a, out, err) : Setup(a, out);
    });
}

}  // namespace lucen::tools
