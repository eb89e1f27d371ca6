/*
 * Checks how the program settles on its data at start: the source chosen by the command line, the
 * per-user folder and its one-time filling from the sample, the server settings, and the removal
 * of copies left by ended seats. The tests work in temporary folders, with Layout imitating an
 * installed program and its sample places. ScopedEnv has to be in force before UserDataFolder or
 * LocateData is called, since both take the per-user location from the environment. Results are
 * judged by file contents, permission bits and thrown errors, and in one case by opening the main
 * window on the copied database.
 */
#include <lucen/app/data_location.h>
#include <lucen/app/main_window.h>
#include <lucen/app/message_boxes.h>
#include <lucen/app/seat_mode.h>
#include <lucen/store/dataset.h>
#include <lucen/store/error.h>
#include <lucen/store/schema.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <optional>

#include <sys/stat.h>

#include "app_fixture.h"

using lucen::app::CommandLine;
using lucen::app::DataLocation;
using lucen::app::DataLocationError;
using lucen::app::DataRequest;
using lucen::app::DataSource;
using lucen::app::MainWindow;
using lucen::app::RecordingMessageBoxes;
namespace schema = lucen::store::schema;

namespace {

// Sets an environment variable (nullopt: unsets it) for one scope.
class ScopedEnv {
public:
    // The old state is read in the initialisers, before the body changes the variable. Whether it
    // was set is kept apart from its value, since qgetenv gives an empty array both for an unset
    // and for an empty variable.
    ScopedEnv(const char* name, std::optional<QByteArray> value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        value ? qputenv(name, *value) : qunsetenv(name);
    }
    // Puts back the old value, or removes the variable if it was not set before, so one test's
    // environment does not leak into the next.
    ~ScopedEnv() { m_had ? qputenv(m_name, m_old) : qunsetenv(m_name); }
    // A copy would restore the variable a second time, possibly in the middle of another scope.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // object. The string literals passed here do.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// Returns the permission bits, or -1 if the path cannot be examined. The mask 07777 includes the
// set-id and sticky bits, so a comparison with 0700 also demands that those are clear.
int Mode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QByteArray Bytes(const QString& path) {
    QFile f(path);
    // The marker keeps an unreadable or absent file distinct from an empty one, so a comparison
    // with real content fails visibly.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // Opening for writing alone truncates an existing file. A short write counts as failure.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

const QString kSample = QStringLiteral(LUCEN_SAMPLE_DIR);

// An installed layout in a temporary folder: a program folder, and the sample at the place the
// program looks for the installed one.
struct Layout {
    // Has to stay declared before programFolder, whose initialiser calls it. The folder and
    // everything put in it are deleted with the Layout.
    QTemporaryDir root;
    // Only a path; the folder itself is never created here. The sample candidates are computed
    // from it.
    QString programFolder = root.filePath(QStringLiteral("prefix/bin"));

    // The index is the place in the program's own search order: 0 is looked at first. It must lie
    // within the candidate list.
    QString Candidate(int index) const {
        return lucen::app::SampleFolderCandidates(programFolder).at(index);
    }
    // Copies the sample to one candidate place and tells whether every step worked. QFile::copy
    // does not overwrite, so a second call for the same index returns false.
    bool PutSample(int index, bool withSettings = true) const {
        const QDir dir(Candidate(index));
        if (!QDir().mkpath(dir.path())) {
            return false;
        }
        bool ok = QFile::copy(kSample + QStringLiteral("/date.db"), dir.filePath("date.db"));
        // Leaving out the settings builds an incomplete sample, which the search is expected to
        // pass over.
        if (withSettings) {
            ok = ok &&
                 QFile::copy(kSample + QStringLiteral("/lucen.ini"), dir.filePath("lucen.ini"));
        }
        return ok;
    }
};

}  // namespace

class DataLocationTest : public QObject {
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void userFolderFollowsXdgDataHome_data();
    void userFolderFollowsXdgDataHome();
    void sampleIsFoundInstalledFirstThenInTheBuildTree();
    void userStartCopiesTheSampleOnceAndKeepsAnswers();
    void foldersMadeForTheUserAreTheirsAloneWhateverTheUmask();
    void fillingReplacesSettingsLeftByAnInterruptedCopy();
    void fillingLeavesAnExistingDatabaseAlone();
    void failuresAreClearAndCreateNoDatabase();
    void seatModeComesFromTheCommandLineOrTheServerSection();
    void aKilledSeatsContentCopyIsRemovedByTheNextStart();
};

void DataLocationTest::aKilledSeatsContentCopyIsRemovedByTheNextStart() {
    // A real process that has been started and has ended supplies an id that was valid and now
    // belongs to nobody, which is better than guessing an unused number.
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    QVERIFY(ended.waitForStarted());
    // The id has to be read while the process runs, because QProcess reports 0 once it has
    // finished.
    const qint64 gone = ended.processId();
    // Waiting also collects the ended child. Until then its id would still exist in the process
    // table.
    QVERIFY(ended.waitForFinished());
    QTemporaryDir runtime;
    const QDir dir(runtime.path());
    const QString dead = QStringLiteral("lucen-seat-%1-aB3dE6").arg(gone);
    const QString mine =
        QStringLiteral("lucen-seat-%1-Gh7jK9").arg(QCoreApplication::applicationPid());
    // Four names that must survive: one with this running program's id, one with process 1, which
    // runs as long as the system does, one with no id where the number belongs, and one with a
    // different prefix.
    const QStringList kept{mine, QStringLiteral("lucen-seat-1-zZ1zZ2"),
                           QStringLiteral("lucen-seat-copy"), QStringLiteral("other-123-abcdef")};
    for (const QString& name : kept + QStringList{dead}) {
        QVERIFY(dir.mkdir(name));
        // Each folder gets a file, so the removal has to cope with folders that are not empty.
        QFile file(dir.filePath(name + QStringLiteral("/date.db")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    lucen::app::RemoveCopiesOfEndedSeats(dir);
    QStringList left = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QStringList expected = kept;
    // Both lists are sorted, so the comparison depends on which folders are left and not on the
    // order they are listed in.
    left.sort();
    expected.sort();
    QCOMPARE(left, expected);
}

void DataLocationTest::seatModeComesFromTheCommandLineOrTheServerSection() {
    using lucen::app::SeatServerSettings;
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("lucen.ini"));
    // Rewrites the same file from scratch for each stage, so nothing from an earlier section can
    // linger.
    const auto write = [&](const QByteArray& text) {
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    write("[content]\nWrapPassphrase=x\n");
    // An empty result means that no server is used. A file without a server section and a missing
    // file both lead there without an error.
    QVERIFY(!SeatServerSettings(QString(), ini));
    QVERIFY(!SeatServerSettings(QString(), dir.filePath(QStringLiteral("missing.ini"))));

    write(
        "[content]\nWrapPassphrase=x\n[server]\nhost=db.school.example\nuser=room1\n"
        "database=lucen\n");
    const auto fromIni = SeatServerSettings(QString(), ini);
    QVERIFY(fromIni);
    QCOMPARE(fromIni->Value(QStringLiteral("host")), QStringLiteral("db.school.example"));
    // The file calls the entry "database", but it is read back as "dbname", the keyword that a
    // connection string uses.
    QCOMPARE(fromIni->Value(QStringLiteral("dbname")), QStringLiteral("lucen"));
    // The command line wins over the file.
    const auto fromLine = SeatServerSettings(QStringLiteral("host=other user=room2"), ini);
    QVERIFY(fromLine);
    QCOMPARE(fromLine->Value(QStringLiteral("host")), QStringLiteral("other"));
    // The command line replaces the section as a whole. It gives no dbname, and the "lucen" from
    // the file is not merged in, so the value is empty.
    QCOMPARE(fromLine->Value(QStringLiteral("dbname")), QString());

    // A section that is not sound stops the start rather than testing without a server.
    write("[server]\nhost=db\nsslmod=require\n");
    // The first call takes its settings from the file and the second from the command line, and
    // each must throw instead of returning an empty result, which would mean no server.
    QVERIFY_THROWS_EXCEPTION(lucen::store::StoreError, SeatServerSettings(QString(), ini));
    QVERIFY_THROWS_EXCEPTION(lucen::store::StoreError,
                             SeatServerSettings(QStringLiteral("host=db password=x"), QString()));
}

// Each row holds the arguments after the program name and what should come out of them. In error
// rows the folder and server columns are fillers, because the test stops before it compares them.
void DataLocationTest::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("source");  // a DataSource, or -1 for an error
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("version");
    QTest::addColumn<QString>("server");
    constexpr int kError = -1;
    // The sources are stored as plain int so that the same column can also hold -1 for an error.
    const int current = int(DataSource::CurrentFolder);
    const int folder = int(DataSource::Folder);
    const int user = int(DataSource::User);

    QTest::newRow("nothing") << QStringList{} << current << "" << false << false << QString();
    QTest::newRow("DIR") << QStringList{"d"} << folder << "d" << false << false << QString();
    QTest::newRow("--data DIR") << QStringList{"--data", "d"} << folder << "d" << false << false
                                << QString();
    QTest::newRow("--data=DIR") << QStringList{"--data=d"} << folder << "d" << false << false
                                << QString();
    QTest::newRow("--user") << QStringList{"--user"} << user << "" << false << false << QString();
    QTest::newRow("--help") << QStringList{"--help"} << current << "" << true << false << QString();
    QTest::newRow("-h") << QStringList{"-h"} << current << "" << true << false << QString();
    QTest::newRow("--version") << QStringList{"--version"} << current << "" << false << true
                               << QString();
    QTest::newRow("-v") << QStringList{"-v"} << current << "" << false << true << QString();
    // A wrong option makes the line an error, yet the request for help must still be recognised,
    // so both are expected together.
    QTest::newRow("help despite a bad option")
        << QStringList{"--bogus", "--help"} << kError << "" << true << false << QString();
    // Qt's own single-dash words must not read as clusters: -reverse holds a "v".
    QTest::newRow("-reverse") << QStringList{"-reverse"} << kError << "" << false << false
                              << QString();
    QTest::newRow("unknown") << QStringList{"--bogus"} << kError << "" << false << false
                             << QString();
    QTest::newRow("two folders") << QStringList{"a", "b"} << kError << "" << false << false
                                 << QString();
    // A folder may be named once in all. The plain argument and --data are two ways to say the
    // same thing, so using both is an error even though each is valid alone.
    QTest::newRow("DIR and --data")
        << QStringList{"a", "--data", "b"} << kError << "" << false << false << QString();
    QTest::newRow("--data twice") << QStringList{"--data", "a", "--data", "b"} << kError << ""
                                  << false << false << QString();
    QTest::newRow("--user and DIR")
        << QStringList{"--user", "a"} << kError << "" << false << false << QString();
    QTest::newRow("--user and --data")
        << QStringList{"--user", "--data", "a"} << kError << "" << false << false << QString();
    QTest::newRow("--data without DIR")
        << QStringList{"--data"} << kError << "" << false << false << QString();
    QTest::newRow("empty DIR") << QStringList{""} << kError << "" << false << false << QString();
    // The value contains blanks and further equals signs, so the form "--server=" plus this text
    // works only if the argument is split at its first equals sign.
    const QString conn = QStringLiteral("host=db.example dbname=lucen user=seat7");
    QTest::newRow("--server") << QStringList{"--server", conn} << current << "" << false << false
                              << conn;
    QTest::newRow("--server with DIR")
        << QStringList{"--server=" + conn, "d"} << folder << "d" << false << false << conn;
    QTest::newRow("--server twice") << QStringList{"--server", conn, "--server", conn} << kError
                                    << "" << false << false << QString();
    // A value of nothing but blanks is refused like an empty one.
    QTest::newRow("--server empty")
        << QStringList{"--server", " "} << kError << "" << false << false << QString();
    QTest::newRow("--server without CONNINFO")
        << QStringList{"--server"} << kError << "" << false << false << QString();
}

void DataLocationTest::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, source);
    QFETCH(QString, folder);
    QFETCH(bool, help);
    QFETCH(bool, version);
    QFETCH(QString, server);

    CommandLine line;
    // Parse expects the full argument list with the program name in front, as the application
    // receives it.
    line.Parse(QStringList{QStringLiteral("lucen")} + arguments);
    // Help and version are compared before the error branch, so they are checked in the error rows
    // as well.
    QCOMPARE(line.HelpRequested(), help);
    QCOMPARE(line.VersionRequested(), version);
    if (source < 0) {
        QVERIFY(!line.Error().isEmpty());
        return;
    }
    // On failure the parser's own message is printed, which tells more than a bare false.
    QVERIFY2(line.Error().isEmpty(), qPrintable(line.Error()));
    QCOMPARE(int(line.Data().source), source);
    QCOMPARE(line.Data().folder, folder);
    QCOMPARE(line.ServerConnInfo(), server);
}

void DataLocationTest::userFolderFollowsXdgDataHome_data() {
    // The optional keeps an unset variable (no value) apart from one that is set but empty,
    // although both must end at the default folder.
    QTest::addColumn<std::optional<QByteArray>>("xdgDataHome");
    QTest::addColumn<bool>("usesXdg");
    QTest::newRow("set") << std::optional<QByteArray>("/srv/people/ann/data") << true;
    QTest::newRow("unset") << std::optional<QByteArray>() << false;
    QTest::newRow("empty") << std::optional<QByteArray>("") << false;
    QTest::newRow("relative, so ignored") << std::optional<QByteArray>("data") << false;
}

void DataLocationTest::userFolderFollowsXdgDataHome() {
    QFETCH(std::optional<QByteArray>, xdgDataHome);
    QFETCH(bool, usesXdg);
    // A fixed HOME makes the fallback predictable: with XDG_DATA_HOME set to the relative "data",
    // the result is /home/ann/.local/share/lucen.
    ScopedEnv home("HOME", QByteArray("/home/ann"));
    ScopedEnv xdg("XDG_DATA_HOME", xdgDataHome);
    QCOMPARE(lucen::app::UserDataFolder(), usesXdg
                                               ? QStringLiteral("/srv/people/ann/data/lucen")
                                               : QStringLiteral("/home/ann/.local/share/lucen"));
}

void DataLocationTest::sampleIsFoundInstalledFirstThenInTheBuildTree() {
    Layout layout;
    // With nothing at either place the search returns an empty string and does not throw.
    QCOMPARE(lucen::app::FindSampleFolder(layout.programFolder), QString());
    // The second place is filled first and found on its own. Adding the first place afterwards
    // then shows that it wins while both exist.
    QVERIFY(layout.PutSample(1));
    QCOMPARE(lucen::app::FindSampleFolder(layout.programFolder), layout.Candidate(1));
    QVERIFY(layout.PutSample(0));
    QCOMPARE(lucen::app::FindSampleFolder(layout.programFolder), layout.Candidate(0));

    // A database without its settings cannot be read, so it is no sample.
    Layout half;
    QVERIFY(half.PutSample(0, /*withSettings=*/false));
    QCOMPARE(lucen::app::FindSampleFolder(half.programFolder), QString());
}

void DataLocationTest::foldersMadeForTheUserAreTheirsAloneWhateverTheUmask() {
    Layout layout;
    QVERIFY(layout.PutSample(0));
    QTemporaryDir home;
    // As for a new account: neither .local nor .local/share exists yet.
    const QString share = home.filePath(QStringLiteral(".local/share"));
    ScopedEnv xdg("XDG_DATA_HOME", QFile::encodeName(share));
    // With a umask of 0 the system removes no permission bits, so 0700 and 0600 can only come from
    // the code asking for them. The umask belongs to the whole process, so it is put back right
    // after the call.
    const mode_t saved = ::umask(0);
    // The second member of the request is a folder name. It is left empty because the User source
    // works its folder out from the environment.
    const DataLocation made = lucen::app::LocateData({DataSource::User, {}}, layout.programFolder);
    ::umask(saved);
    QVERIFY(made.copiedSample);
    // The parent folders are checked too, since they are also created by this call and would
    // otherwise be open to other accounts.
    for (const QString& folder : {home.filePath(QStringLiteral(".local")), share, made.folder}) {
        QCOMPARE(Mode(folder), 0700);
    }
    QCOMPARE(Mode(made.databasePath), 0600);
}

void DataLocationTest::userStartCopiesTheSampleOnceAndKeepsAnswers() {
    Layout layout;
    QVERIFY(layout.PutSample(0));
    QTemporaryDir xdgDir;
    ScopedEnv xdg("XDG_DATA_HOME", QFile::encodeName(xdgDir.path()));
    const QString folder = xdgDir.filePath(QStringLiteral("lucen"));
    // Taken before the first start, so that the end of the test can show the sample itself was not
    // written to.
    const QByteArray sampleDatabase = Bytes(layout.Candidate(0) + QStringLiteral("/date.db"));

    const DataLocation first = lucen::app::LocateData({DataSource::User, {}}, layout.programFolder);
    QVERIFY(first.copiedSample);
    QCOMPARE(first.folder, folder);
    QCOMPARE(first.databasePath, folder + QStringLiteral("/date.db"));
    QCOMPARE(first.settingsPath, folder + QStringLiteral("/lucen.ini"));
    QCOMPARE(Mode(folder), 0700);
    QCOMPARE(Mode(first.settingsPath), 0600);
    QCOMPARE(Mode(first.databasePath), 0600);
    QCOMPARE(Bytes(first.databasePath), sampleDatabase);
    QCOMPARE(Bytes(first.settingsPath), Bytes(kSample + QStringLiteral("/lucen.ini")));
    // The listing includes hidden entries, so a temporary or partial file left by the copy would
    // make it fail.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"date.db", "lucen.ini"}));

    // Created before either window, so it records any box from both of them.
    RecordingMessageBoxes boxes;
    qlonglong answeredId = 0;
    {
        MainWindow window(first.databasePath);
        window.show();
        QVERIFY(window.Catalogue().Active());
        QVERIFY(window.CatalogueTree()->model()->rowCount() > 0);
        lucen::store::Dataset& items = window.Items();
        // Looks for the first row that is not a catalogue entry, since a score is to be stored on
        // an item. Eof after the loop means the sample has none.
        for (items.First(); !items.Eof(); items.Next()) {
            if (items.FieldByName(schema::kIsCatalogue).AsInteger() == 0) {
                break;
            }
        }
        QVERIFY(!items.Eof());
        // The id is kept to find the same row again in a new window, whose cursor starts
        // elsewhere.
        answeredId = items.FieldByName(schema::kId).AsInteger();
        items.Edit();
        items.FieldByName(schema::kScore).SetAsInteger(3);
        items.Post();
    }

    const DataLocation second =
        lucen::app::LocateData({DataSource::User, {}}, layout.programFolder);
    // The database already exists on the second start, so nothing is copied. A second copy would
    // overwrite the score just stored.
    QVERIFY(!second.copiedSample);
    QCOMPARE(second.databasePath, first.databasePath);
    {
        MainWindow window(second.databasePath);
        // A fresh window reads from the file, so the 3 found here was really saved and survived
        // the second start.
        QVERIFY(window.Items().Locate(schema::kId, answeredId));
        QCOMPARE(window.Items().FieldByName(schema::kScore).AsInteger(), 3);
    }
    QCOMPARE(Bytes(layout.Candidate(0) + QStringLiteral("/date.db")), sampleDatabase);
    // No box is expected in the whole test. If there is one, its text goes into the failure
    // message.
    for (const auto& shown : boxes.ShownBoxes()) {
        QFAIL(qPrintable(QStringLiteral("unexpected box: ") + shown.text));
    }
}

void DataLocationTest::fillingReplacesSettingsLeftByAnInterruptedCopy() {
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("lucen.ini"));
    // Settings without a database are what an interrupted copy leaves. The folder does not count
    // as filled until date.db is there, so these half-written settings must be replaced.
    QVERIFY(Write(settings, "[content]\nWrapPassphrase=half\n"));
    // Makes the old file readable by others (0644), so that the 0600 checked below shows that its
    // permissions were not simply carried over.
    QVERIFY(QFile::setPermissions(
        settings, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

    // True means that the sample was copied; the next test expects false where a database is
    // already present.
    QVERIFY(lucen::app::FillFromSample(dir.path(), kSample));
    QCOMPARE(Bytes(settings), Bytes(kSample + QStringLiteral("/lucen.ini")));
    QCOMPARE(Mode(settings), 0600);
    QCOMPARE(Bytes(dir.filePath(QStringLiteral("date.db"))),
             Bytes(kSample + QStringLiteral("/date.db")));
}

void DataLocationTest::fillingLeavesAnExistingDatabaseAlone() {
    QTemporaryDir dir;
    QVERIFY(Write(dir.filePath(QStringLiteral("date.db")), "answers"));
    // The settings differ from the sample's too. They belong to the existing database, so
    // replacing them alone could make it unreadable.
    QVERIFY(Write(dir.filePath(QStringLiteral("lucen.ini")), "keys"));
    QVERIFY(!lucen::app::FillFromSample(dir.path(), kSample));
    QCOMPARE(Bytes(dir.filePath(QStringLiteral("date.db"))), QByteArray("answers"));
    QCOMPARE(Bytes(dir.filePath(QStringLiteral("lucen.ini"))), QByteArray("keys"));
}

void DataLocationTest::failuresAreClearAndCreateNoDatabase() {
    QTemporaryDir dir;
    const QString programFolder = dir.filePath(QStringLiteral("prefix/bin"));

    {  // --user with no sample anywhere
        ScopedEnv xdg("XDG_DATA_HOME", QFile::encodeName(dir.path()));
        // Caught by hand instead of with the macro because the message matters: it has to name the
        // folder that could not be filled. QFAIL covers the case where nothing is thrown.
        try {
            lucen::app::LocateData({DataSource::User, {}}, programFolder);
            QFAIL("no error");
        } catch (const DataLocationError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(dir.filePath(QStringLiteral("lucen"))),
                     e.what());
        }
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("lucen/date.db"))));
    }
    {  // the per-user folder's name is taken by a file
        QTemporaryDir xdgDir;
        QVERIFY(Write(xdgDir.filePath(QStringLiteral("lucen")), "not a folder"));
        ScopedEnv xdg("XDG_DATA_HOME", QFile::encodeName(xdgDir.path()));
        Layout layout;
        QVERIFY(layout.PutSample(0));
        // The sample is present here, so the error can only come from the file that stands where
        // the folder should be.
        QVERIFY_THROWS_EXCEPTION(DataLocationError, lucen::app::LocateData({DataSource::User, {}},
                                                                           layout.programFolder));
        // The file in the way must keep its content; it is neither removed nor replaced.
        QCOMPARE(Bytes(xdgDir.filePath(QStringLiteral("lucen"))), QByteArray("not a folder"));
    }

    const QString missing = dir.filePath(QStringLiteral("missing"));
    QVERIFY_THROWS_EXCEPTION(DataLocationError,
                             lucen::app::LocateData({DataSource::Folder, missing}, programFolder));
    // A folder named by the user is never created for them, so a mistyped name leads to an error
    // and not to a new empty folder.
    QVERIFY(!QFile::exists(missing));

    const QString file = dir.filePath(QStringLiteral("file"));
    QVERIFY(Write(file, "x"));
    // The path exists, but as a file, so a check for existence alone would not be enough.
    QVERIFY_THROWS_EXCEPTION(DataLocationError,
                             lucen::app::LocateData({DataSource::Folder, file}, programFolder));
}

LUCEN_APP_TEST_MAIN(DataLocationTest)
#include "test_data_location.moc"
