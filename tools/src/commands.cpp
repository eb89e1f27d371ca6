#include <lucen/content/content_reader.h>
#include <lucen/content/encipher.h>
#include <lucen/content/lists.h>
#include <lucen/content/wipe.h>
#include <lucen/store/error.h>
#include <lucen/tools/checks.h>
#include <lucen/tools/commands.h>
#include <lucen/tools/database.h>
#include <lucen/tools/files.h>
#include <lucen/tools/server_commands.h>
#include <lucen/tools/sources.h>
#include <lucen/tools/yaml_writer.h>

#include <QSettings>

#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

namespace fs = std::filesystem;

namespace lucen::tools {

namespace {

constexpr const char* kDatabaseFile = "date.db";
constexpr const char* kSettingsFile = "lucen.ini";
constexpr std::size_t kRandomBytes = 32;

const char* const kUsageText =
    "Usage: lucen-content COMMAND ...\n"
    "Makes and inspects the enciphered test database of Lucen.\n"
    "\n"
    "  lucen-content build SOURCES... -o DIR [--keys FILE] [--force]\n"
    "                [--website URL] [--update-page URL] [--contact EMAIL]\n"
    "      Checks the scale sources, then writes DIR/date.db and DIR/lucen.ini (owner-only).\n"
    "      Content key and wrap pass phrase are new random ones, or those of the lucen.ini\n"
    "      named by --keys. An existing DIR/date.db is only replaced with --force. The links\n"
    "      go to [links] of lucen.ini; those not given are kept from --keys FILE.\n"
    "\n"
    "  lucen-content check SOURCES... [--strict]\n"
    "      Checks the sources without writing anything; with --strict warnings fail too.\n"
    "\n"
    "  lucen-content dump DIR [-o OUTDIR]\n"
    "      Prints the content of DIR/date.db, deciphered with DIR/lucen.ini, as one YAML\n"
    "      stream that build reads again; with -o, writes it as a new source folder OUTDIR.\n"
    "\n"
    "SOURCES are source folders (a folder per catalogue folder, a .yaml file per scale,\n"
    "folder.yaml for a folder's name and remarks), single scale files, or streams printed by\n"
    "dump. Exit status: 0 success, 1 failure, 2 wrong command line.\n";

struct Arguments {
    std::string command;
    std::vector<fs::path> positional;
    std::optional<fs::path> output;
    std::optional<fs::path> keys;
    std::optional<std::string> website;
    std::optional<std::string> updatePage;
    std::optional<std::string> contact;
    bool force = false;
    bool strict = false;
    bool help = false;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Arguments Parse(const std::vector<std::string>& args) {
    Arguments a;
    std::size_t i = 0;
    if (i < args.size() && (args[i] == "--help" || args[i] == "-h" || args[i] == "help")) {
        a.help = true;
        return a;
    }
    if (i == args.size()) {
        throw UsageError("no command given");
    }
    a.command = args[i++];
    if (a.command != "build" && a.command != "check" && a.command != "dump") {
        throw UsageError("unknown command '" + a.command + "'");
    }
    bool optionsEnded = false;
    for (; i < args.size(); ++i) {
        std::string arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            a.positional.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        if (const std::size_t eq = arg.find('=');
            arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg.resize(eq);
        }
        auto value = [&]() -> std::string {
            if (inlineValue) {
                return *inlineValue;
            }
            if (i + 1 >= args.size()) {
                throw UsageError(arg + " needs a value");
            }
            return args[++i];
        };
        const bool build = a.command == "build";
        if (arg == "--help" || arg == "-h") {
            a.help = true;
        } else if ((arg == "-o" || arg == "--output") && a.command != "check") {
            a.output = value();
        } else if (arg == "--keys" && build) {
            a.keys = value();
        } else if (arg == "--website" && build) {
            a.website = value();
        } else if (arg == "--update-page" && build) {
            a.updatePage = value();
        } else if (arg == "--contact" && build) {
            a.contact = value();
        } else if (arg == "--force" && build && !inlineValue) {
            a.force = true;
        } else if (arg == "--strict" && a.command == "check" && !inlineValue) {
            a.strict = true;
        } else {
            throw UsageError("unknown option '" + args[i] + "' for " + a.command);
        }
    }
    for (const std::optional<std::string>* link : {&a.website, &a.updatePage, &a.contact}) {
        if (*link && link->value().find_first_of("\r\n") != std::string::npos) {
            throw UsageError("a link cannot hold a line break");
        }
    }
    return a;
}

std::size_t CountScales(const SourceTree& tree, std::size_t* folders, std::size_t* items) {
    std::size_t scales = 0;
    Walk(
        tree.roots, [&](const Folder&, int) { ++*folders; },
        [&](const Scale& scale, int) {
            ++scales;
            *items += scale.items.size();
        });
    return scales;
}

std::string Summary(const SourceTree& tree) {
    std::size_t folders = 0;
    std::size_t items = 0;
    const std::size_t scales = CountScales(tree, &folders, &items);
    return std::to_string(folders) + " folders, " + std::to_string(scales) + " scales, " +
           std::to_string(items) + " items";
}

SourceTree ReadAndCheck(const std::vector<fs::path>& sources, Diagnostics& diagnostics) {
    SourceTree tree = ReadSources(sources, diagnostics);
    CheckTree(tree, diagnostics);
    return tree;
}

int Check(const Arguments& a, std::ostream& out, std::ostream& err) {
    if (a.positional.empty()) {
        throw UsageError("check needs the SOURCES to check");
    }
    Diagnostics diagnostics;
    const SourceTree tree = ReadAndCheck(a.positional, diagnostics);
    diagnostics.Print(err);
    out << "checked " << Summary(tree) << ": " << diagnostics.ErrorCount() << " errors, "
        << diagnostics.WarningCount() << " warnings\n";
    if (diagnostics.HasErrors() || (a.strict && diagnostics.WarningCount() > 0)) {
        return kFailure;
    }
    return kSuccess;
}

// Copies of key material that must not outlive the command.
struct Secrets {
    std::string contentKey;
    std::string contentKeyBytes;
    std::string settingsText;
    content::ContentSettings settings;
    ~Secrets() {
        content::WipeString(contentKey);
        content::WipeString(contentKeyBytes);
        content::WipeString(settingsText);
        content::WipeString(settings.wrapPassphrase);
        content::WipeString(settings.wrappedContentKey);
    }
};

std::map<std::string, std::string> ReadLinks(const fs::path& ini) {
    std::map<std::string, std::string> links;
    QSettings settings(QString::fromStdString(ini.string()), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("links"));
    for (const QString& key : settings.childKeys()) {
        const QVariant value = settings.value(key);
        links[key.toStdString()] =
            (value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',')
                                                      : value.toString())
                .toStdString();
    }
    return links;
}

int Build(const Arguments& a, std::ostream& out, std::ostream& err) {
    if (a.positional.empty()) {
        throw UsageError("build needs the SOURCES to build from");
    }
    if (!a.output) {
        throw UsageError("build needs -o DIR, the folder to write date.db and lucen.ini to");
    }
    Diagnostics diagnostics;
    const SourceTree tree = ReadAndCheck(a.positional, diagnostics);
    diagnostics.Print(err);
    if (diagnostics.HasErrors()) {
        err << "build: " << diagnostics.ErrorCount() << " errors in the sources; nothing written\n";
        return kFailure;
    }

    const fs::path dir = *a.output;
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) {
        err << "build: cannot create " << dir.string() << ": " << error.message() << "\n";
        return kFailure;
    }
    const fs::path database = dir / kDatabaseFile;
    const fs::path ini = dir / kSettingsFile;
    if (fs::exists(database) && !a.force) {
        err << "build: " << database.string()
            << " exists; use --force to replace it (nothing written)\n";
        return kFailure;
    }

    Secrets secrets;
    std::map<std::string, std::string> links;
    if (a.keys) {
        secrets.settings = content::ContentSettings::Load(QString::fromStdString(a.keys->string()));
        links = ReadLinks(*a.keys);
    } else {
        secrets.contentKey = RandomHex(kRandomBytes);
        std::string wrapLine = RandomHex(kRandomBytes);
        const content::LineList wrapLines(wrapLine);
        std::string wrapBytes = wrapLines.PassphraseBytes();
        secrets.settings.wrapPassphrase = QString::fromLatin1(wrapLine);
        secrets.settings.wrappedContentKey =
            QString::fromLatin1(content::WrapContentKey(secrets.contentKey, wrapBytes));
        content::WipeString(wrapLine);
        content::WipeString(wrapBytes);
    }
    if (a.website) {
        links["WebSite"] = *a.website;
    }
    if (a.updatePage) {
        links["UpdatePage"] = *a.updatePage;
    }
    if (a.contact) {
        links["ContactEmail"] = *a.contact;
    }

    // The content is enciphered under the key exactly as the program will unwrap it.
    content::ContentReader reader;
    reader.UnwrapContentKey(secrets.settings);
    secrets.contentKeyBytes = reader.ContentKey().PassphraseBytes();
    if (!a.keys &&
        !(secrets.contentKeyBytes == content::LineList(secrets.contentKey).PassphraseBytes())) {
        throw ToolError("the new content key does not unwrap to itself");
    }

    PendingFile pendingDatabase(database);
    const QString pendingPath = QString::fromStdString(pendingDatabase.Path().string());
    WriteDatabase(tree, pendingPath, secrets.contentKeyBytes);
    Diagnostics readBack;
    const SourceTree written = ReadDatabase(pendingPath, reader, readBack);
    if (readBack.HasErrors() || !SameContent(tree, written)) {
        throw ToolError("the new database does not read back as its sources (nothing written)");
    }

    secrets.settingsText =
        "[content]\nWrapPassphrase=" + IniValue(secrets.settings.wrapPassphrase.toStdString()) +
        "\nWrappedContentKey=" + IniValue(secrets.settings.wrappedContentKey.toStdString()) + "\n";
    if (!links.empty()) {
        secrets.settingsText += "\n[links]\n";
        for (const auto& [key, value] : links) {
            secrets.settingsText += key + "=" + IniValue(value) + "\n";
        }
    }
    PendingFile pendingSettings(ini);
    pendingSettings.Write(secrets.settingsText);

    pendingDatabase.Commit();
    pendingSettings.Commit();
    out << "wrote " << database.string() << " (" << Summary(tree) << ") and " << ini.string()
        << "\n";
    return kSuccess;
}

void WriteFolder(const SourceTree& tree, const fs::path& target) {
    const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string temp = (parent / ("." + target.filename().string() + ".XXXXXX")).string();
    if (::mkdtemp(temp.data()) == nullptr) {
        throw ToolError("cannot create a folder beside " + target.string() + ": " +
                        std::strerror(errno));
    }
    struct Cleanup {
        fs::path path;
        bool keep = false;
        ~Cleanup() {
            if (!keep) {
                std::error_code ignored;
                fs::remove_all(path, ignored);
            }
        }
    } cleanup{temp};
    for (const auto& [path, text] : SourceFiles(tree)) {
        const fs::path file = cleanup.path / path;
        fs::create_directories(file.parent_path());
        std::ofstream stream(file, std::ios::binary);
        stream << text;
        stream.close();
        if (!stream) {
            throw ToolError("cannot write " + file.string());
        }
    }
    // mkdtemp made the folder owner-only; sources are no secret.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    fs::permissions(cleanup.path, static_cast<fs::perms>(0777 & ~mask));
    std::error_code error;
    fs::rename(cleanup.path, target, error);
    if (error) {
        throw ToolError("cannot put the folder in place at " + target.string() + ": " +
                        error.message());
    }
    cleanup.keep = true;
}

int Dump(const Arguments& a, std::ostream& out, std::ostream& err) {
    if (a.positional.size() != 1) {
        throw UsageError("dump needs exactly one DIR holding date.db and lucen.ini");
    }
    const fs::path dir = a.positional.front();
    if (a.output && fs::exists(*a.output)) {
        err << "dump: " << a.output->string() << " exists; give a new folder\n";
        return kFailure;
    }
    content::ContentSettings settings =
        content::ContentSettings::Load(QString::fromStdString((dir / kSettingsFile).string()));
    content::ContentReader reader;
    reader.UnwrapContentKey(settings);
    content::WipeString(settings.wrapPassphrase);
    content::WipeString(settings.wrappedContentKey);

    Diagnostics diagnostics;
    const SourceTree tree =
        ReadDatabase(QString::fromStdString((dir / kDatabaseFile).string()), reader, diagnostics);
    diagnostics.Print(err);
    if (diagnostics.HasErrors()) {
        err << "dump: the database does not read as content; nothing written\n";
        return kFailure;
    }
    if (a.output) {
        WriteFolder(tree, *a.output);
        out << "wrote " << a.output->string() << " (" << Summary(tree) << ")\n";
    } else {
        out << SourceStream(tree);
    }
    return kSuccess;
}

}  // namespace

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (!args.empty() && IsServerCommand(args.front())) {
        return RunServerCommand(args, out, err);
    }
    try {
        const Arguments a = Parse(args);
        if (a.help) {
            out << kUsageText;
            return kSuccess;
        }
        if (a.command == "build") {
            return Build(a, out, err);
        }
        if (a.command == "check") {
            return Check(a, out, err);
        }
        return Dump(a, out, err);
    } catch (const UsageError& e) {
        err << "lucen-content: " << e.what() << "\n"
            << "Try 'lucen-content --help'.\n";
        return kUsage;
    } catch (const std::exception& e) {
        // Content, store and tool errors carry no secret in their messages.
        err << "lucen-content: " << e.what() << "\n";
        return kFailure;
    }
}

}  // namespace lucen::tools
