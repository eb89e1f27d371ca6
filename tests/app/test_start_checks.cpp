/*
 * Runs the start-up checks of lucen::app against temporary folders and a sample data folder, and
 * inspects the message boxes they raise. RecordingMessageBoxes stands in for the user: a test
 * queues the answers, runs the check, then reads back which boxes were shown. The interface
 * language is global state, so the table-driven tests install their row's language before anything
 * can produce text. A shared helper then decides whether the text is in that language.
 */
#include <lucen/app/data_location.h>
#include <lucen/app/error_display.h>
#include <lucen/app/message_boxes.h>
#include <lucen/app/start_checks.h>
#include <lucen/app/translations.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using lucen::app::RecordingMessageBoxes;
using Kind = RecordingMessageBoxes::Kind;

// What the program says at start when its data is not there: once, in the interface's
// language, with a way on.
namespace {

// LUCEN_SAMPLE_DIR has to be a string literal supplied by the build, since QStringLiteral works at
// compile time.
const QString kSample = QStringLiteral(LUCEN_SAMPLE_DIR);

// One Han character anywhere is enough, so a Chinese sentence containing a Latin path still counts
// as Chinese.
bool HasHan(const QString& text) {
    return text.contains(QRegularExpression(QStringLiteral("\\p{Han}")));
}

// No internal prefix or developer's English in a text meant for people.
void VerifyForPeople(const QString& text, bool chinese) {
    // Compared both ways: Chinese text must contain Han, and English text must contain none. A
    // failure here returns only from this helper, so the calling test carries on but is still
    // marked failed.
    QVERIFY2(HasHan(text) == chinese, qPrintable(text));
    for (const char* internal : {"items:", "catalogue:", "Cannot", "settings file", "is missing"}) {
        QVERIFY2(!text.contains(QLatin1String(internal)), qPrintable(text));
    }
}

}  // namespace

class StartChecksTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { lucen::app::SetApplicationTitle(lucen::app::kApplicationTitle); }
    // Runs after each data row, so an English row doesn't leave its language behind for the next
    // test.
    void cleanup() { lucen::app::InstallTranslations(lucen::app::kChinese); }

    // Each entry in choices answers one box: -1 gives up, 0 takes the per-user data, 1 asks for a
    // folder. Every 1 needs an entry in folders, because the callback takes one per call.
    void missingDatabase_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QList<int>>("choices");
        QTest::addColumn<QStringList>("folders");  // what the folder dialog gives, in turn
        QTest::addColumn<QString>("opened");       // "user", "sample" or "" for none
        QTest::addColumn<int>("boxes");
        QTest::newRow("cancel") << lucen::app::kChinese << QList<int>{-1} << QStringList{}
                                << QString() << 1;
        QTest::newRow("per-user data") << lucen::app::kChinese << QList<int>{0} << QStringList{}
                                       << QStringLiteral("user") << 1;
        QTest::newRow("per-user data, English") << lucen::app::kEnglish << QList<int>{0}
                                                << QStringList{} << QStringLiteral("user") << 1;
        QTest::newRow("a folder with date.db")
            << lucen::app::kChinese << QList<int>{1} << QStringList{kSample}
            << QStringLiteral("sample") << 1;
        // The first box gets 1 and the picked folder has no date.db, so a second box appears and
        // gets -1: two boxes, nothing opened.
        QTest::newRow("an empty folder, then gives up")
            << lucen::app::kChinese << QList<int>{1, -1} << QStringList{QStringLiteral("empty")}
            << QString() << 2;
        // A null folder name ends the search without asking again, hence one box and no result.
        QTest::newRow("folder dialog cancelled")
            << lucen::app::kEnglish << QList<int>{1} << QStringList{QString()} << QString() << 1;
    }
    void missingDatabase() {
        QFETCH(QString, language);
        QFETCH(QList<int>, choices);
        QFETCH(QStringList, folders);
        QFETCH(QString, opened);
        QFETCH(int, boxes);
        QVERIFY(lucen::app::InstallTranslations(language));
        QTemporaryDir home;
        QTemporaryDir empty;
        // Set before any data lookup and kept until UserDataFolder() has been compared below, so
        // both see the same environment.
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        // Never handed to the code under test, so it must exist, with its answers queued, before
        // the call that shows boxes.
        RecordingMessageBoxes shown;
        for (int choice : choices) {
            shown.SetNextChoice(choice);
        }
        // The folder exists but is empty, so LocateData returns a location instead of throwing as
        // it does for a folder that isn't there.
        const lucen::app::DataLocation start =
            lucen::app::LocateData({lucen::app::DataSource::Folder, empty.path()}, {});
        const auto result =
            lucen::app::ResolveMissingDatabase(start, kSample + QStringLiteral("/../app"), [&] {
                const QString folder = folders.takeFirst();
                // The rows are built before the temporary directory exists, so "empty" is a marker
                // swapped for its real path here.
                return folder == QLatin1String("empty") ? empty.path() : folder;
            });

        QCOMPARE(shown.ShownBoxes().size(), std::size_t(boxes));
        for (const auto& box : shown.ShownBoxes()) {
            QCOMPARE(box.kind, Kind::Choose);
            QCOMPARE(box.caption, lucen::app::kApplicationTitle);
            // Holds for the second box too, because the folder picked in that row is the same
            // empty directory the search started from.
            QVERIFY(box.text.contains(empty.path()) &&
                    box.text.contains(QStringLiteral("date.db")));
            QVERIFY(box.detail.contains(QStringLiteral("--user")));
            VerifyForPeople(box.text, language == lucen::app::kChinese);
            QCOMPARE(box.choices.size(), 2);
        }
        if (opened.isEmpty()) {
            QVERIFY(!result);
        } else {
            QVERIFY(result);
            QVERIFY(QFile::exists(result->databasePath));
            QCOMPARE(result->folder, opened == QLatin1String("user")
                                         ? lucen::app::UserDataFolder()
                                         : QDir(kSample).absolutePath());
        }
        qunsetenv("XDG_DATA_HOME");
    }

    void missingContentKeys_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("ini");  // empty: no file at all
        QTest::newRow("no lucen.ini") << lucen::app::kChinese << QByteArray();
        QTest::newRow("no keys") << lucen::app::kChinese << QByteArray("[links]\nWebSite=x\n");
        QTest::newRow("no keys, English") << lucen::app::kEnglish << QByteArray("[other]\na=1\n");
    }
    void missingContentKeys() {
        QFETCH(QString, language);
        QFETCH(QByteArray, ini);
        QVERIFY(lucen::app::InstallTranslations(language));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lucen.ini"));
        // With an empty ini the path is left uncreated, which gives the "no lucen.ini" case.
        // Otherwise the QFile closes at the end of this block, so the content is on disk before
        // CheckContentKeys reads it.
        if (!ini.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(ini);
        }
        RecordingMessageBoxes shown;
        QVERIFY(!lucen::app::CheckContentKeys(path));
        const auto errors = shown.ShownOf(Kind::Error);
        // Together the two counts show that the error is the only box of any kind.
        QCOMPARE(shown.ShownBoxes().size(), std::size_t{1});
        QCOMPARE(errors.size(), std::size_t{1});
        VerifyForPeople(errors[0].text, language == lucen::app::kChinese);
        // The detail may carry the technical wording that VerifyForPeople bars from the main text.
        QVERIFY2(errors[0].detail.contains(QStringLiteral("missing")),
                 qPrintable(errors[0].detail));
    }

    // A data folder that cannot be used is said in the interface's language, naming it.
    void dataFolderFailuresSpeakTheLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("Chinese") << lucen::app::kChinese;
        QTest::newRow("English") << lucen::app::kEnglish;
    }
    void dataFolderFailuresSpeakTheLanguage() {
        QFETCH(QString, language);
        QVERIFY(lucen::app::InstallTranslations(language));
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("nowhere"));
        try {
            lucen::app::LocateData({lucen::app::DataSource::Folder, missing}, {});
            // Reached only if LocateData accepts the nonexistent folder; without it the test would
            // pass with nothing checked.
            QFAIL("located");
        } catch (const lucen::app::DataLocationError& e) {
            RecordingMessageBoxes shown;
            lucen::app::ShowError(e);
            QCOMPARE(shown.ShownBoxes().size(), std::size_t{1});
            const QString text = shown.ShownBoxes()[0].text;
            // The second condition catches an ASCII full stop appended to a sentence that already
            // ends in a Chinese one.
            QVERIFY2(text.contains(missing) && !text.endsWith(QStringLiteral("。.")),
                     qPrintable(text));
            QCOMPARE(HasHan(text), language == lucen::app::kChinese);
        }
    }

    // The counterpart to the failing cases: with the sample lucen.ini the check succeeds and shows
    // no box at all.
    void sampleKeysPassQuietly() {
        RecordingMessageBoxes shown;
        QVERIFY(lucen::app::CheckContentKeys(kSample + QStringLiteral("/lucen.ini")));
        QVERIFY(shown.ShownBoxes().empty());
    }
};

QTEST_MAIN(StartChecksTest)
#include "test_start_checks.moc"
