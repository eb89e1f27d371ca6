/*
 * Carries out build, check and dump, and passes the server, audit and records commands on to their
 * own runners. RunCommand parses the words into an Arguments value and runs the command under
 * ReportingErrors, which turns exceptions into messages and exit statuses. Build and check read
 * their sources the same way. Build then settles the keys, writes database and settings as pending
 * files and puts them in place by two renames or by swapping a whole folder. Dump goes the other
 * way, from the pair back to a source tree. In Build the order matters: the new database is read
 * back before anything replaces the old pair.
 */
#include <lucen/content/content_reader.h>
#include <lucen/content/encipher.h>
#include <lucen/content/key_fit.h>
#include <lucen/content/lists.h>
#include <lucen/content/wipe.h>
#include <lucen/store/error.h>
#include <lucen/tools/audit_commands.h>
#include <lucen/tools/checks.h>
#include <lucen/tools/commands.h>
#include <lucen/tools/database.h>
#include <lucen/tools/files.h>
#include <lucen/tools/records_commands.h>
#include <lucen/tools/server_commands.h>
#include <lucen/tools/sources.h>
#include <lucen/tools/yaml_writer.h>
#include <lucen/version.h>

#include "command_line.h"
#include "sqlite_connection.h"

#include <QSettings>
#include <QSqlDatabase>

#include <lucen/store/platform.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

namespace fs = std::filesystem;

namespace lucen::tools {

namespace {

// These names are also the stem of the temporary ones: a dot, the file name and another dot mark a
// build's own leftovers, which RemoveLeftovers deletes and HoldsOnlyThePair tolerates.
constexpr const char* kDatabaseFile = "date.db";
constexpr const char* kSettingsFile = "lucen.ini";
constexpr std::size_t kRandomBytes = 32;

// RunCommand compares this pointer, not the text, to decide whether the usage of the other command
// groups follows, so Parse must hand on this very pointer for the general help.
const char* const kUsageText =
    "Usage: lucen-content COMMAND ...\n"
    "Makes and inspects the enciphered test database of Lucen.\n"
    "\n"
    "  build SOURCES... -o DIR   check the sources, then write DIR/date.db and DIR/lucen.ini\n"
    "  check SOURCES...          check the sources without writing anything\n"
    "  dump DIR                  print DIR/date.db as sources again\n"
    "\n"
    "SOURCES are source folders (a folder per catalogue folder, a .yaml file per scale,\n"
    "folder.yaml for a folder's name and remarks), single scale files, or streams printed by\n"
    "dump. 'lucen-content help COMMAND' or 'lucen-content COMMAND --help' tells a command's\n"
    "options; 'lucen-content --version' the version. Exit status: 0 success, 1 failure,\n"
    "2 wrong command line.\n";

const char* const kBuildHelp =
    "Usage: lucen-content build SOURCES... -o DIR [--keys FILE | --new-key] [--force]\n"
    "                           [--website URL] [--update-page URL] [--contact EMAIL]\n"
    "Checks the scale sources, then writes DIR/date.db and DIR/lucen.ini (owner-only).\n"
    "\n"
    "  -o, --output DIR     the folder to write to; made if missing\n"
    "  --keys FILE          take content key and wrap pass phrase from this lucen.ini;\n"
    "                       without it those of DIR/lucen.ini are kept, and a folder without\n"
    "                       one gets new random ones\n"
    "  --new-key            new random keys even where DIR/lucen.ini has some\n"
    "  --force              replace an existing DIR/date.db; the old pair stays in place until\n"
    "                       the new one is complete, and a failed build leaves it as it was.\n"
    "                       Under another content key the whole folder is swapped for a new\n"
    "                       one, so DIR must hold nothing but the pair\n"
    "  --website URL, --update-page URL, --contact EMAIL\n"
    "                       the links in [links] of lucen.ini; those not given are kept from\n"
    "                       the lucen.ini the keys come from\n";

const char* const kCheckHelp =
    "Usage: lucen-content check SOURCES... [--strict]\n"
    "Checks the scale sources without writing anything and prints every error and warning\n"
    "with its file and line.\n"
    "\n"
    "  --strict   warnings fail the check too\n";

const char* const kDumpHelp =
    "Usage: lucen-content dump DIR [-o OUTDIR]\n"
    "Prints the content of DIR/date.db, deciphered with DIR/lucen.ini, as one YAML stream that\n"
    "build reads again. Every entry the program shows in its catalogue is in the dump, or a\n"
    "warning names it.\n"
    "\n"
    "  -o, --output OUTDIR   write a new source folder OUTDIR instead\n";

// Doubles as the list of commands Parse accepts, since nullptr means an unknown command. A new
// command needs an entry here and a branch in RunCommand, where whatever is not build or check
// runs as dump.
const char* HelpOf(const std::string& command) {
    if (command == "build") {
        return kBuildHelp;
    }
    if (command == "check") {
        return kCheckHelp;
    }
    if (command == "dump") {
        return kDumpHelp;
    }
    return nullptr;
}

// The outcome of Parse: a version request, a help text or a command with its options. The
// optionals tell an option not given from one given empty, so "--website=" sets an empty link
// while leaving it out keeps the old one.
struct Arguments {
    std::string command;
    std::vector<fs::path> positional;
    std::optional<fs::path> output;
    std::optional<fs::path> keys;
    std::optional<std::string> website;
    std::optional<std::string> updatePage;
    std::optional<std::string> contact;
    bool force = false;
    bool newKey = false;
    bool strict = false;
    const char* help = nullptr;  // the text to print instead of running a command
    bool version = false;
};

// Settles the requests that need no command first, then the command name, then its options. It
// touches no file, and a line it cannot accept ends in a UsageError, so a wrong command line is
// refused before any source is read.
Arguments Parse(const std::vector<std::string>& args) {
    Arguments a;
    std::size_t i = 0;
    if (i == args.size()) {
        throw UsageError("no command given");
    }
    // Recognised as the first word only, and whatever follows it is ignored.
    if (args[i] == "--version") {
        a.version = true;
        return a;
    }
    if (args[i] == "--help" || args[i] == "-h") {
        a.help = kUsageText;
        return a;
    }
    if (args[i] == "help") {
        if (args.size() > 2) {
            throw UsageError("help takes one COMMAND at most");
        }
        // HelpOf is asked only when a second word exists, so a nullptr here implies that args[1]
        // is there for the message.
        a.help = args.size() == 1 ? kUsageText : HelpOf(args[1]);
        if (a.help == nullptr) {
            throw UsageError("no help for '" + args[1] + "', which is no command");
        }
        return a;
    }
    a.command = args[i++];
    if (HelpOf(a.command) == nullptr) {
        throw UsageError("unknown command '" + a.command + "'");
    }
    // A command's help wins over whatever else the line holds, as a person asking for it expects.
    for (std::size_t j = i; j < args.size() && args[j] != "--"; ++j) {
        // This runs before options are paired with their values, so in "build -o --help" the word
        // is a request for help, not the name of a folder. The search ends at "--", after which
        // words are sources.
        if (args[j] == "--help" || args[j] == "-h") {
            a.help = HelpOf(a.command);
            return a;
        }
    }
    const bool build = a.command == "build";
    ScanArguments(
        args, i, [&](const std::string& word) { a.positional.emplace_back(word); },
        [&](OptionWord& option) {
            const std::string& arg = option.Name();
            // A switch written with a value fails this test and ends in the last branch:
            // "--force=yes" is reported as an unknown option, with the word as typed.
            const bool flag = !option.HasInlineValue();
            // Only words starting with "--" are split at '=', so "-o=DIR" keeps its whole text as
            // its name and is refused. Build and dump share this option, each with its own
            // meaning.
            if ((arg == "-o" || arg == "--output") && a.command != "check") {
                // Value() moves the scan past the word it takes, so in "-o out src" only "src"
                // reaches the positional list. A repeated option overwrites the earlier value.
                a.output = option.Value();
            } else if (arg == "--keys" && build) {
                a.keys = option.Value();
            } else if (arg == "--website" && build) {
                a.website = option.Value();
            } else if (arg == "--update-page" && build) {
                a.updatePage = option.Value();
            } else if (arg == "--contact" && build) {
                a.contact = option.Value();
            } else if (arg == "--force" && build && flag) {
                a.force = true;
            } else if (arg == "--new-key" && build && flag) {
                a.newKey = true;
            } else if (arg == "--strict" && a.command == "check" && flag) {
                a.strict = true;
            } else {
                throw UsageError("unknown option '" + option.Word() + "' for " + a.command);
            }
        });
    // Build tests newKey first when it chooses the keys, so with both options given the file would
    // be passed over silently.
    if (a.newKey && a.keys) {
        throw UsageError("--new-key and --keys exclude each other");
    }
    for (const std::optional<std::string>* link : {&a.website, &a.updatePage, &a.contact}) {
        // Each link becomes one key=value line of lucen.ini, so a value with a carriage return or
        // line feed is turned down here.
        if (*link && link->value().find_first_of("\r\n") != std::string::npos) {
            throw UsageError("a link cannot hold a line break");
        }
    }
    return a;
}

// Returns the number of scales but adds to *folders and *items without clearing them, so the
// caller must pass valid pointers to counters that start at zero.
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
    return Counted(folders, "folder") + ", " + Counted(scales, "scale") + ", " +
           Counted(items, "item");
}

// Reading and checking report into the same Diagnostics, so one run shows the findings of both.
// The tree comes back even when there are errors, and the caller must ask HasErrors before relying
// on it.
SourceTree ReadAndCheck(const std::vector<fs::path>& sources, Diagnostics& diagnostics) {
    SourceTree tree = ReadSources(sources, diagnostics);
    CheckTree(tree, diagnostics);
    return tree;
}

// Findings go to err and the closing count to out. With no errors and two warnings the status is
// success, or failure under --strict.
int Check(const Arguments& a, std::ostream& out, std::ostream& err) {
    if (a.positional.empty()) {
        throw UsageError("check needs the SOURCES to check");
    }
    Diagnostics diagnostics;
    const SourceTree tree = ReadAndCheck(a.positional, diagnostics);
    diagnostics.Print(err);
    out << "checked " << Summary(tree) << ": " << Counted(diagnostics.ErrorCount(), "error") << ", "
        << Counted(diagnostics.WarningCount(), "warning") << "\n";
    if (diagnostics.HasErrors() || (a.strict && diagnostics.WarningCount() > 0)) {
        return kFailure;
    }
    return kSuccess;
}

// Copies of key material that must not outlive the command.
struct Secrets {
    // Filled only when Build makes a new key. Empty means the key came from a settings file, and
    // the comparison after unwrapping is then skipped.
    std::string contentKey;
    // The unwrapped key in the form WriteDatabase enciphers with, and the form compared with the
    // key in place to decide on a swap.
    std::string contentKeyBytes;
    // The complete text of the new lucen.ini, wiped as well because it contains the wrap pass
    // phrase.
    std::string settingsText;
    content::ContentSettings settings;
    // Build holds this struct as a local, so the wiping also happens on its early returns and
    // while an exception unwinds.
    ~Secrets() {
        content::WipeString(contentKey);
        content::WipeString(contentKeyBytes);
        content::WipeString(settingsText);
        content::WipeString(settings.wrapPassphrase);
        content::WipeString(settings.wrappedContentKey);
    }
};

// Reads the links to carry over into the new settings. The map orders them by key, so they are
// written in the same order from one build to the next.
std::map<std::string, std::string> ReadLinks(const fs::path& ini) {
    std::map<std::string, std::string> links;
    QSettings settings(QString::fromStdString(ini.string()), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("links"));
    for (const QString& key : settings.childKeys()) {
        // QSettings reads an unquoted value with a comma as a list, and toString() on a list of
        // two gives an empty string. Joining turns the parts of "a,b" back into "a,b".
        const QVariant value = settings.value(key);
        links[key.toStdString()] =
            (value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',')
                                                      : value.toString())
                .toStdString();
    }
    return links;
}

// Lets the tests fail or stop a build between two of its steps, on the build's own path:
// LUCEN_CONTENT_TEST_STEP=<step>:fail throws there, <step>:stop stops the process there (for a
// kill -9 from outside).
void Step(const char* name) {
    const char* hook = std::getenv("LUCEN_CONTENT_TEST_STEP");
    if (hook == nullptr) {
        return;
    }
    // The whole value must match: "swap-folders:fail" throws just before the folders are
    // exchanged, and a value naming another step does nothing here.
    const std::string wanted = hook;
    if (wanted == std::string(name) + ":fail") {
        throw ToolError(std::string("build stopped before ") + name + " (test hook)");
    }
    if (wanted == std::string(name) + ":stop") {
        platform::StopHere();
    }
}

// Half-written files of a build that was killed: the pending database (with its journal) and
// settings, and the copy of the old database kept while the pair is replaced.
void RemoveLeftovers(const fs::path& dir) {
    // Clearing up is best effort: a folder that cannot be opened yields no entries, and a file
    // that cannot be removed does not stop the build.
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        for (const char* file : {kDatabaseFile, kSettingsFile}) {
            const std::string prefix = "." + std::string(file) + ".";
            // The name must go on after the prefix, so ".date.db.x" matches while "date.db" itself
            // does not. The names KeepOld gives match too. Such a copy is a hard link, and
            // removing it leaves the file under its other name alone.
            if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
                entry.is_regular_file(error)) {
                fs::remove(entry.path(), error);
            }
        }
    }
}

// A folder staged beside dir for a swap, named so that a later build knows it for its own.
std::string StagedPrefix(const fs::path& folder) {
    // For a folder "/work/data" this gives ".data.build-". Build and RemoveStagedFolders must
    // agree on it, and the path must not end in a slash, which would leave the file name empty.
    return "." + folder.filename().string() + ".build-";
}

// Whether dir holds nothing but the pair (and a killed build's leftovers).
bool HoldsOnlyThePair(const fs::path& dir) {
    // Uses the throwing iterator, so a folder that cannot be opened raises an error instead of
    // passing for one that holds only the pair. An empty folder gives true.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        bool ours = name == kDatabaseFile || name == kSettingsFile;
        for (const char* file : {kDatabaseFile, kSettingsFile}) {
            // Leftovers are accepted by prefix because RemoveLeftovers may have failed to delete
            // some, and because a staged folder of a killed build can still contain pending files.
            ours = ours || name.rfind("." + std::string(file) + ".", 0) == 0;
        }
        if (!ours) {
            return false;
        }
    }
    return true;
}

// Staged folders a killed swap left beside folder: before the swap the new pair, after it the
// old one. Only a folder that holds nothing but a pair is taken for one.
void RemoveStagedFolders(const fs::path& folder) {
    std::error_code error;
    const std::string prefix = StagedPrefix(folder);
    // folder must be absolute: a bare name such as "data" has an empty parent path, and no staged
    // folders would be found.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        // The six extra characters are those that replace XXXXXX in the name Build makes. For
        // "data" the prefix has 12 characters, so ".data.build-Ab3xYz" with 18 fits and
        // ".data.build-old" with 15 is left alone. is_directory follows links, hence the separate
        // test that keeps a symbolic link from being taken for a staged folder.
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
            entry.is_directory(error) && !entry.is_symlink(error) &&
            HoldsOnlyThePair(entry.path())) {
            fs::remove_all(entry.path(), error);
        }
    }
}

// A second name for the old database, so it can be put back when the settings cannot be.
std::optional<fs::path> KeepOld(const fs::path& database) {
    // On a first build there is nothing to put back, and the caller goes on without a second name.
    if (!fs::is_regular_file(database)) {
        return std::nullopt;
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The name starts like a pending file's, so the next build clears it away if this one is
        // killed. As a hard link it needs no copying, and it still leads to the old content after
        // the rename has given date.db to the new file.
        const fs::path name = database.parent_path() /
                              ("." + database.filename().string() + "." + RandomHex(6) + "-old");
        if (platform::HardLink(database, name) == 0) {
            return name;
        }
        // Only a name already taken is worth another try. Other errors, such as a file system
        // without hard links, would come back each time.
        if (errno != EEXIST) {
            break;
        }
    }
    return std::nullopt;  // no hard links here: the pair is still readable, see Build
}

// Makes the names in a folder durable, as a rename is only once its folder is.
void SyncFolder(const fs::path& folder) {
    platform::SyncFolder(folder);
}

// What a settings file holds besides the [content] and [links] build writes, as it is written:
// the lines before its first section (they belong to no section, so they must stay first) and
// every other section (a seat's [server], say).
struct ForeignSettings {
    std::string head;
    std::string sections;
};
// Copies the text line by line into head or sections and drops [content] and [links], which Build
// writes anew. From a comment line, [server] with its keys and then [links], the comment goes to
// head, [server] and its keys to sections, and the links are left out.
ForeignSettings ForeignSections(const std::string& text) {
    ForeignSettings kept;
    // Where the current line goes: head until the first section line, then sections, or nowhere
    // (nullptr) inside a section that Build writes itself.
    std::string* into = &kept.head;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // end lies just past the line break, so each line keeps its own ending and holds at least
        // one character, which line.back() below needs.
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, end - at);
        at = end;
        const std::size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] == '[') {
            const std::size_t close = line.find(']', first);
            const std::string name =
                close == std::string::npos ? "" : line.substr(first + 1, close - first - 1);
            into = name == "content" || name == "links" ? nullptr : &kept.sections;
        }
        if (into != nullptr) {
            // Only the last line can lack its line break. Without one, the text Build puts after
            // it would run on in the same line.
            if (line.back() != '\n') {
                line += '\n';
            }
            *into += line;
        }
    }
    // A head of nothing but blank lines carries no settings and would only push [content] down the
    // file.
    if (kept.head.find_first_not_of(" \t\r\n") == std::string::npos) {
        kept.head.clear();
    }
    return kept;
}

// Strict Base64 (RFC 4648 section 4) over the lines of a wrapped key: the key's own reader
// skips what is no Base64, so a damaged value would otherwise pass as some other key.
bool IsBase64Lines(const QString& value) {
    // Counts the characters other than line breaks, with '=' allowed only at the end. "QUJD" and
    // "QUI=" pass, "QUJ" fails for its length of three, "Q===" for three padding signs and "QQ=A"
    // at the letter after the padding. Blanks are refused as well.
    std::size_t count = 0;
    std::size_t padding = 0;
    for (const QChar c : value) {
        if (c == u'\r' || c == u'\n') {
            continue;
        }
        const bool alphabet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                              (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
        if (c == u'=') {
            ++padding;
        } else if (!alphabet || padding > 0) {
            return false;
        }
        ++count;
    }
    return count > 0 && count % 4 == 0 && padding <= 2;
}

// Whether the key the reader holds deciphers the database in place. A database that cannot be
// read tells nothing against it (it is being replaced).
bool FitsDatabaseInPlace(content::ContentReader& reader, const fs::path& database) {
    const QString path = QString::fromStdString(database.string());
    // Opened read-only, as this is only a question put to the old database, which must stay as it
    // is until the new one is complete.
    const SqliteConnection connection(path, QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!connection.Open()) {
        return true;
    }
    try {
        return content::KeyFits(reader, content::StoredValueLists(connection.Db(), path));
    } catch (const store::StoreError&) {
        return true;
    }
}

// Unwraps in a reader of its own, so the reader Build enciphers with keeps its key. The result is
// plain key material that the caller has to wipe, and settings that do not unwrap raise an error.
std::string ContentKeyOf(const content::ContentSettings& settings) {
    content::ContentReader reader;
    reader.UnwrapContentKey(settings);
    return reader.ContentKey().PassphraseBytes();
}

// Goes from checked sources to settled keys, then to pending files and at last to the replacement.
// Since both files are written under pending names first, a refusal or exception before the first
// Commit leaves the pair in place as it was. Refusals the user can resolve print to err and return
// kFailure, other failures are thrown.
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
        err << "build: " << Counted(diagnostics.ErrorCount(), "error")
            << " in the sources; nothing written\n";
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
    // Only an existing database calls for --force. A folder holding just lucen.ini is built into
    // without it.
    const bool replacing = fs::exists(database);
    if (replacing && !a.force) {
        err << "build: " << database.string()
            << " exists; use --force to replace it (nothing written)\n";
        return kFailure;
    }
    // The swap needs the folder's own name and its parent. "out/" becomes an absolute path with an
    // empty file name, and taking parent_path then drops the final slash. "." ends as the current
    // folder's full path in the same way.
    fs::path folder = fs::absolute(dir).lexically_normal();
    if (folder.filename().empty()) {
        folder = folder.parent_path();
    }
    // Comes after the --force test, so a refused build deletes nothing, and before
    // HoldsOnlyThePair looks at the folder.
    RemoveLeftovers(dir);
    RemoveStagedFolders(folder);

    // The pair is replaced by two renames. Under one content key each database reads with
    // each settings file, so the key in place is kept and the pair on disk is readable at
    // every instant. Under another key the two files are staged in a new folder, which is
    // swapped for the old one in one step.
    Secrets secrets;
    std::map<std::string, std::string> links;
    const bool iniInPlace = fs::exists(ini);
    // The keys come from --keys FILE if given, else from the lucen.ini in place, else they are
    // made new. --new-key goes straight to new ones.
    if (!a.newKey && (a.keys || iniInPlace)) {
        const fs::path from = a.keys ? *a.keys : ini;
        try {
            secrets.settings =
                content::ContentSettings::Load(QString::fromStdString(from.string()));
        } catch (const content::ContentError& e) {
            // An error in a file the user named is passed on as it is. For the settings in place
            // the message must first explain why they were read at all.
            if (a.keys) {
                throw;
            }
            throw ToolError(std::string("build keeps the keys of the lucen.ini in place, but: ") +
                            e.what() + "; give --keys FILE, or remove it for new keys");
        }
        if (!IsBase64Lines(secrets.settings.wrappedContentKey)) {
            throw ToolError("the WrappedContentKey in " + from.string() +
                            " is no Base64, so it is no key this tool wrote; give --keys FILE "
                            "with the right one, or --new-key (nothing written)");
        }
        links = ReadLinks(from);
    } else {
        // New keys do not mean new links: those in place are still carried over.
        if (iniInPlace) {
            links = ReadLinks(ini);
        }
        secrets.contentKey = RandomHex(kRandomBytes);
        std::string wrapLine = RandomHex(kRandomBytes);
        // The settings store the line itself, while the wrapping uses the pass phrase bytes
        // LineList derives from it. The unwrapping further down confirms that the two belong
        // together.
        const content::LineList wrapLines(wrapLine);
        std::string wrapBytes = wrapLines.PassphraseBytes();
        secrets.settings.wrapPassphrase = QString::fromLatin1(wrapLine);
        secrets.settings.wrappedContentKey =
            QString::fromLatin1(content::WrapContentKey(secrets.contentKey, wrapBytes));
        // These locals lie outside Secrets, whose destructor would not reach them.
        content::WipeString(wrapLine);
        content::WipeString(wrapBytes);
    }
    // Applied after ReadLinks so that the options win. Other links, including keys no option sets,
    // stay as they were read.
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
    // Applies to a key made in this run. Had wrapping and unwrapping disagreed, the database would
    // be enciphered under a key other than the one generated.
    if (!secrets.contentKey.empty() &&
        !(secrets.contentKeyBytes == content::LineList(secrets.contentKey).PassphraseBytes())) {
        throw ToolError("the new content key does not unwrap to itself");
    }
    // Asked only when the key in place is kept without being named. The two renames count on the
    // old database reading under that key, while --keys and --new-key may bring another key and
    // have the swap for it.
    if (replacing && iniInPlace && !a.newKey && !a.keys && !FitsDatabaseInPlace(reader, database)) {
        err << "build: the settings file's key does not fit this database: " << ini.string()
            << " does not decipher " << database.string()
            << ", so it is not the key this content was built with; give --keys FILE with the "
               "right one, or --new-key (nothing written)\n";
        return kFailure;
    }
    bool swap = false;  // the pair is replaced under another content key
    // Without both old files there is no readable pair to preserve between two renames, so the
    // swap is not needed.
    if (replacing && iniInPlace && (a.newKey || a.keys)) {
        std::string inPlace;
        try {
            inPlace =
                ContentKeyOf(content::ContentSettings::Load(QString::fromStdString(ini.string())));
        } catch (const content::ContentError&) {
            // Settings without a key: the old pair does not read as it is.
        }
        // Compares the unwrapped keys, not the settings text: a file with the same content key
        // under another wrap pass phrase still takes the two renames.
        swap = inPlace != secrets.contentKeyBytes;
        content::WipeString(inPlace);
    }
    // Removes whatever the staged path holds at the end: the unfinished new pair after a failure,
    // the old pair after the exchange. So path must stay set once the folders are swapped. Being
    // declared before the pending files, it is destroyed after them.
    struct StagedFolder {
        fs::path path;
        ~StagedFolder() {
            std::error_code ignored;
            if (!path.empty()) {
                fs::remove_all(path, ignored);
            }
        }
    } staged;
    if (swap) {
        if (fs::is_symlink(folder)) {
            err << "build: " << dir.string()
                << " is a symbolic link; under another content key the pair is replaced by "
                   "swapping the whole folder, so give the folder itself (nothing written)\n";
            return kFailure;
        }
        if (!HoldsOnlyThePair(dir)) {
            err << "build: " << dir.string()
                << " holds other files than date.db and lucen.ini; under another content key "
                   "the pair is replaced by swapping the whole folder, which would take them "
                   "along, so build into a new folder (nothing written)\n";
            return kFailure;
        }
        // The staged folder lies beside the target because a rename cannot cross file systems.
        // MakeTempFolder fills in the X's in place, so name is the real path only after the call.
        std::string name = (folder.parent_path() / (StagedPrefix(folder) + "XXXXXX")).string();
        if (platform::MakeTempFolder(name.data()) == nullptr) {
            throw ToolError("cannot create a folder beside " + folder.string() + ": " +
                            std::strerror(errno));
        }
        staged.path = name;
        // The staged folder takes the place of the old one, so it must take over its permissions
        // too.
        fs::permissions(staged.path, fs::status(folder).permissions());
    }
    const fs::path target = swap ? staged.path : dir;

    Step("write-database");
    PendingFile pendingDatabase(target / kDatabaseFile);
    const QString pendingPath = QString::fromStdString(pendingDatabase.Path().string());
    WriteDatabase(tree, pendingPath, secrets.contentKeyBytes);
    Step("read-back");
    // Kept apart from the diagnostics of the sources, which are already printed.
    Diagnostics readBack;
    // Reads through the reader that unwrapped the key from the new settings, so this tests the key
    // as well as the content, while the old pair is still untouched.
    if (!ReadsBackAs(pendingPath, reader, tree, readBack)) {
        throw ToolError("the new database does not read back as its sources (nothing written)");
    }

    Step("write-settings");
    secrets.settingsText =
        "[content]\nWrapPassphrase=" + IniValue(secrets.settings.wrapPassphrase.toStdString()) +
        "\nWrappedContentKey=" + IniValue(secrets.settings.wrappedContentKey.toStdString()) + "\n";
    if (!links.empty()) {
        secrets.settingsText += "\n[links]\n";
        for (const auto& [key, value] : links) {
            secrets.settingsText += key + "=" + IniValue(value) + "\n";
        }
    }
    // Foreign sections come from the settings in place even when keys and links were taken from
    // --keys FILE. They must be read now, before the file is replaced.
    if (iniInPlace) {
        std::ifstream in(ini, std::ios::binary);
        const ForeignSettings foreign = ForeignSections(
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        // Lines that belong to no section have to come before [content], or they would become part
        // of it.
        secrets.settingsText = foreign.head + secrets.settingsText;
        if (!foreign.sections.empty()) {
            // The blank line does not pile up: on the next build it counts as the end of [content]
            // or [links] and is dropped with that section.
            secrets.settingsText += "\n" + foreign.sections;
        }
    }
    PendingFile pendingSettings(target / kSettingsFile);
    pendingSettings.Write(secrets.settingsText);

    if (swap) {
        // These commits land in the staged folder, so the pair in use does not change until the
        // exchange.
        pendingDatabase.Commit();
        pendingSettings.Commit();
        // The new names must be durable before the folder goes into service, or a crash could
        // leave it in place without its files.
        SyncFolder(staged.path);
        Step("swap-folders");
        // One step for both files; the staged folder then holds the old pair, removed below.
        if (platform::ExchangeFolders(staged.path, folder) != 0) {
            throw ToolError("cannot swap " + folder.string() +
                            " for the new folder: " + std::strerror(errno) + " (nothing replaced)");
        }
        // The exchange changed names in the parent, so that is the folder to sync, and this
        // happens before the old pair is deleted on return.
        SyncFolder(folder.parent_path());
        out << "wrote " << database.string() << " (" << Summary(tree) << ") and " << ini.string()
            << " under a new content key\n";
        return kSuccess;
    }

    // Database first: with the settings in place it reads under the key kept. Should the
    // settings then fail, the old database goes back, so a failure leaves the old pair.
    struct OldDatabase {
        // Empty when there was no old database or no hard link could be made. Otherwise the
        // destructor drops the second name, and after a rename back it finds nothing to remove.
        std::optional<fs::path> path;
        ~OldDatabase() {
            std::error_code ignored;
            if (path) {
                fs::remove(*path, ignored);
            }
        }
    } old{KeepOld(database)};
    Step("replace-database");
    // Stands outside the try block because a failure here has replaced nothing yet, so there is
    // nothing to put back.
    pendingDatabase.Commit();
    try {
        Step("replace-settings");
        pendingSettings.Commit();
    } catch (...) {
        if (old.path) {
            // Uses the error code form so that a failure to restore does not displace the
            // exception rethrown below.
            fs::rename(*old.path, database, error);
        }
        throw;
    }
    out << "wrote " << database.string() << " (" << Summary(tree) << ") and " << ini.string()
        << "\n";
    return kSuccess;
}

// Fills a temporary folder beside target and renames it into place, so target never appears half
// written. Dump has already refused a target that exists.
void WriteFolder(const SourceTree& tree, const fs::path& target) {
    // A plain name such as "out" has no parent path, and its sibling then belongs in the current
    // folder.
    const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string name = target.filename().string();
    std::string temp = (parent / ("." + name + ".XXXXXX")).string();
    if (platform::MakeTempFolder(temp.data()) == nullptr) {
        throw ToolError("cannot create a folder beside " + target.string() + ": " +
                        std::strerror(errno));
    }
    struct Cleanup {
        fs::path path;
        bool keep = false;
        // Deletes the temporary folder on an exception. keep is set only after the rename, when
        // the folder has its final name.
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
        // Tested after close() because buffered text may only be written then, so a full disk can
        // show up this late. A file that could not be opened fails here too.
        if (!stream) {
            throw ToolError("cannot write " + file.string());
        }
    }
    // mkdtemp made the folder owner-only; sources are no secret.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The process's mask can only be read by setting it, hence the two umask calls above. A mask
    // of 022 gives the folder 0755.
    fs::permissions(cleanup.path, static_cast<fs::perms>(0777 & ~mask));
    std::error_code error;
    fs::rename(cleanup.path, target, error);
    if (error) {
        throw ToolError("cannot put the folder in place at " + target.string() + ": " +
                        error.message());
    }
    cleanup.keep = true;
}

// Diagnostics go to err, so out carries nothing but the YAML stream and can be redirected into a
// file for build. Warnings are printed without stopping the dump, errors end it before any output.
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
    // The reader has the content key by now, so the settings' copies are wiped before the database
    // is read.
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

// The first word alone decides who handles the line. The three other command groups get all the
// words and run outside the ReportingErrors call below, which covers only the commands parsed
// here.
int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (!args.empty() && IsServerCommand(args.front())) {
        return RunServerCommand(args, out, err);
    }
    if (!args.empty() && IsAuditCommand(args.front())) {
        return RunAuditCommand(args, out, err);
    }
    if (!args.empty() && IsRecordsCommand(args.front())) {
        return RunRecordsCommand(args, out, err);
    }
    return ReportingErrors(err, "--help", "", [&] {
        const Arguments a = Parse(args);
        // Version and help are tested first because Parse may return them without a checked
        // command.
        if (a.version) {
            out << "lucen-content " << kVersion << "\n";
            return kSuccess;
        }
        if (a.help != nullptr) {
            out << a.help;
            // A command's own help is printed alone. Only the general text is followed by the
            // usage of the other groups.
            if (a.help == kUsageText) {
                out << kServerUsageText << kRecordsUsageText << kAuditUsageText;
            }
            return kSuccess;
        }
        if (a.command == "build") {
            return Build(a, out, err);
        }
        if (a.command == "check") {
            return Check(a, out, err);
        }
        // Parse lets only build, check and dump through, so what remains here is dump.
        return Dump(a, out, err);
    });
}

}  // namespace lucen::tools
