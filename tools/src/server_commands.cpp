#include <lucen/seat/server.h>
#include <lucen/seat/server_records.h>
#include <lucen/store/error.h>
#include <lucen/tools/commands.h>
#include <lucen/tools/server_commands.h>

#include "command_line.h"

#include <QDir>
#include <QTemporaryDir>

#include <optional>
#include <sstream>

namespace lucen::tools {

const char* const kServerUsageText =
    "\n"
    "Group testing on a PostgreSQL server (CONNINFO: libpq key=value pairs or a\n"
    "postgresql:// URI, never with a password; libpq reads ~/.pgpass):\n"
    "\n"
    "  lucen-content server-setup --server CONNINFO [--new-key]\n"
    "      Creates the schema, the tables, the records' key pair and the roles lucen_seat\n"
    "      (reads content, adds sittings) and lucen_counsellor (reads and deletes sittings).\n"
    "      Safe to run again. It refuses to make a new key pair while the server holds\n"
    "      sittings but no key; --new-key makes one anyway, and those sittings stay\n"
    "      unreadable unless the old key row is restored.\n"
    "\n"
    "  lucen-content publish SOURCES... --server CONNINFO --keys FILE\n"
    "      Builds the sources under the content key of FILE (the lucen.ini the seats hold)\n"
    "      and replaces the server's content with it in one transaction.\n";

namespace {

struct ServerArguments {
    std::string command;
    std::vector<std::string> sources;
    std::optional<std::string> server;
    std::optional<std::string> keys;
    bool newKey = false;
    bool help = false;
};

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
            } else {
                // The option itself only: a value after '=' may be a connection string.
                throw UsageError("unknown option '" + arg + "' for " + a.command);
            }
        });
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

seat::ServerConnection Connect(const std::string& connInfo) {
    return seat::ServerConnection(
        seat::ServerSettings::FromConnInfo(QString::fromStdString(connInfo)));
}

int Setup(const ServerArguments& a, std::ostream& out) {
    seat::ServerConnection server = Connect(*a.server);
    server.Open();
    QSqlDatabase db = server.Connection();
    const QStringList repaired = seat::server::Setup(db);
    for (const QString& line : repaired) {
        out << "repaired: " << line.toStdString() << "\n";
    }
    const bool madeKey = seat::EnsureServerKey(db, a.newKey);
    if (madeKey && a.newKey) {
        out << "warning: a new records key was made; sittings sealed to the old key, on the server "
               "or still on seats, cannot be opened with it, and seats sealing to the old key "
               "keep their sittings until they are restarted\n";
    }
    out << "set up " << server.Label().toStdString() << ": schema "
        << seat::server::kSchema.toStdString() << ", roles "
        << seat::server::kSeatRole.toStdString() << " and "
        << seat::server::kCounsellorRole.toStdString() << "\n";
    if (madeKey) {
        out << "made the records key; its secret part stays unprotected until a password is set "
               "in the records window of the counsellor's station\n";
    }
    return kSuccess;
}

int Publish(const ServerArguments& a, std::ostream& out, std::ostream& err) {
    // Connect first: a wrong server string should not wait for a build.
    seat::ServerConnection server = Connect(*a.server);
    server.Open();

    QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("lucen-publish-XXXXXX")));
    if (!dir.isValid()) {
        err << "lucen-content: publish: cannot make a temporary folder\n";
        return kFailure;
    }
    std::vector<std::string> build{"build",  "-o",    dir.path().toStdString(),
                                   "--keys", *a.keys, "--"};
    build.insert(build.end(), a.sources.begin(), a.sources.end());
    std::ostringstream built;
    if (const int status = RunCommand(build, built, err); status != kSuccess) {
        err << "lucen-content: publish: nothing published\n";
        return status;
    }
    QSqlDatabase db = server.Connection();
    const seat::server::PublishCounts counts =
        seat::server::Publish(dir.filePath(QStringLiteral("date.db")), db);
    out << "published " << counts.catalogueRows << " entries and items, " << counts.resultRows
        << " bands to " << server.Label().toStdString() << "\n";
    return kSuccess;
}

}  // namespace

bool IsServerCommand(const std::string& command) {
    return command == "server-setup" || command == "publish";
}

int RunServerCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        const ServerArguments a = Parse(args);
        if (a.help) {
            out << kServerUsageText;
            return kSuccess;
        }
        return a.command == "publish" ? Publish(a, out, err) : Setup(a, out);
    } catch (const UsageError& e) {
        err << "lucen-content: " << e.what() << "\n"
            << "Try 'lucen-content --help'.\n";
        return kUsage;
    } catch (const std::exception& e) {
        // Store errors never carry a password.
        err << "lucen-content: " << e.what() << "\n";
        return kFailure;
    }
}

}  // namespace lucen::tools
