/*
 * Drives the main window, the question flow and the records window by clicks and calls, then
 * checks what appears on screen, in records.db, in exported files and in the audit trail. Most
 * tests build a fixture holding a date.db, a recorder that stands in for message boxes, and a
 * Session that joins a window and its flow; helpers then read records.db over connections of their
 * own, so a check does not lean on the window's state. The save-file chooser is set through a free
 * function and outlives the call that set it, so tests put it back to nullptr when done. Started
 * with --run-one, the same program instead plays the process that the kill test ends by signal.
 */
#include <lucen/app/administration_view.h>
#include <lucen/app/choice_group.h>
#include <lucen/app/error_display.h>
#include <lucen/app/main_window.h>
#include <lucen/app/message_boxes.h>
#include <lucen/app/records_feature.h>
#include <lucen/app/records_window.h>
#include <lucen/app/respondent_dialog.h>
#include <lucen/records/fingerprint.h>
#include <lucen/records/new_sitting.h>
#include <lucen/records/records_database.h>
#include <lucen/records/sitting_model.h>
#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QSysInfo>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QUuid>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "test_flow_fixture.h"

using lucen::app::AdministrationView;
using lucen::app::ChoiceGroup;
using lucen::app::MainWindow;
using lucen::app::RecordingMessageBoxes;
using lucen::testing::FlowFixture;
using lucen::testing::kFour;
using lucen::testing::kFourValues;
using lucen::testing::PlainScale;
namespace records = lucen::records;
namespace schema = lucen::store::schema;

namespace {

// The text ahead of the score on the result screen. It ends with the score's own label, so a test
// appends just the score, a line break and the band, as in "6\n高" for a total of 6.
const QString kDisclaimerShown = QStringLiteral(
    "声明：本程序所提供的量表、测试结果及建议等仅供参考,不作为诊断及医疗依据!\n\n得分：");

// Keeps the order in which the boxes were shown, so a test can compare the whole list or take
// texts by position.
QStringList Texts(const std::vector<RecordingMessageBoxes::Shown>& shown) {
    QStringList texts;
    for (const auto& box : shown) {
        texts << box.text;
    }
    return texts;
}

// records.db of a fixture, beside its date.db.
// One sitting as a program of this version records it.
records::Sitting StoredSittingForTest() {
    // Used where a test needs a stored row without running a scale. The seat, scale name and
    // fingerprint are made up and match no fixture, so this sitting suits counting and listing but
    // not comparison with a date.db.
    records::Sitting s;
    s.id = records::NewSittingId();
    s.finishedUtc = QDateTime::currentDateTimeUtc();
    // The start is set a minute before the finish, which keeps the order startedUtc <= finishedUtc
    // that real sittings are checked for.
    s.startedUtc = s.finishedUtc.addSecs(-60);
    s.seat = QStringLiteral("机房");
    s.scaleId = 1;
    s.scaleName = QStringLiteral("量表");
    s.fingerprint = QStringLiteral("sha256:00");
    // The fields follow the order of the expected lists further down: ordinal, item id, question,
    // option text, value. Here that is question 1, item 2, value 1.
    s.answers.push_back({1, 2, QStringLiteral("问题"), QStringLiteral("选项"), 1});
    return s;
}

// The records file is looked for in the folder of date.db, whatever settings file the window was
// given; the seat test, whose settings lie in another folder, relies on this too.
QString RecordsPathOf(const FlowFixture& fixture) {
    return QFileInfo(fixture.DatabasePath()).dir().filePath(QStringLiteral("records.db"));
}

// One running program on a fixture: the window, the flow that puts questions into it, and
// shorthands for what a user does. A test that needs a second start of the program builds a second
// Session on the same fixture.
struct Session {
    explicit Session(const FlowFixture& fixture) : window(fixture.DatabasePath()), flow(window) {
        window.show();
    }
    // Moves the catalogue to the record with this id, and the next click on the main button acts
    // on that record. An id that is not there fails the running test.
    void Select(int id) { QVERIFY(window.Catalogue().Locate(schema::kId, id)); }
    // The main button has several roles: it starts the selected scale, confirms the pick and goes
    // to the next question, and on the result screen it leaves the result. Tests therefore call
    // this once more after a result before they start anything else.
    void Click() { window.MainButton()->click(); }
    // Null whenever no question is on show, which is how tests recognise that a run has stopped or
    // reached its result.
    ChoiceGroup* Panel() const { return flow.CurrentChoiceGroup(); }
    // Picks by option index and then confirms with the main button. On the plain scale's items the
    // index is also the value: index 0 scores 0 and index 3 scores 3.
    void Answer(int index) {
        QVERIFY(Panel() != nullptr);
        Panel()->OptionButton(index)->click();
        Click();
    }
    // Starts the selected scale and answers its questions with these option indexes.
    void Run(int scale, const QList<int>& picks) {
        // A scale with categories needs one pick more than it has items, since the category is
        // asked like a question. With too few picks the run stays at the next question, which some
        // tests could use to stop midway.
        Select(scale);
        Click();
        for (int pick : picks) {
            Answer(pick);
        }
    }
    // Gives an empty string when no result is shown, so a comparison with the expected text fails
    // with a readable message instead of following a null pointer.
    QString Result() const {
        return flow.ResultView() != nullptr ? flow.ResultView()->toPlainText() : QString();
    }
    // Looks the label up by name at each call, because the label need not exist before a result is
    // shown. Without it the text is empty and comparisons with a note fail.
    QString Note() const {
        auto* note = window.findChild<QLabel*>(QStringLiteral("recordNote"));
        return note != nullptr ? note->text() : QString();
    }
    // Both buttons must be there. They belong to a recorded sitting: the tests expect them after a
    // successful save and expect them gone when saving failed.
    bool HasReportButtons() const {
        return window.findChild<QPushButton*>(QStringLiteral("printButton")) != nullptr &&
               window.findChild<QPushButton*>(QStringLiteral("pdfButton")) != nullptr;
    }
    // Declared before flow because members are built in declaration order and destroyed in
    // reverse. The flow thus receives a finished window and is gone before that window is.
    MainWindow window;
    AdministrationView flow;
};

// Reads every sitting through a fresh connection, oldest first. Callers count on that order:
// stored[0] is the first run and stored[1] the second. With no sittings the list is empty, so
// check its size before taking an element.
std::vector<records::Sitting> StoredSittings(const QString& path) {
    records::RecordsDatabase db(path);
    // The tests pass true where records.db is still to be made and false where it should already
    // exist. False does not mean read-only: another test inserts after opening this way.
    db.Open(false);
    db.Unlock(nullptr);  // no password set in these tests
    return db.Page({}, records::SittingSort{records::SortColumn::Time, false}, 0, -1);
}

// Counts rows and checks integrity with a connection of its own.
struct RawCheck {
    // Stays at -1 when the file cannot be opened or has no such table, so a file that could not be
    // counted is told apart from one that holds 0 rows.
    int rows = -1;
    QString integrity;
};
RawCheck CheckRaw(const QString& path) {
    RawCheck check;
    // Connection names are shared by the whole process, and adding one under a name in use
    // replaces that connection. A fresh UUID keeps this one apart from the program's own
    // connections and from the lock held by another test.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            // SQLite answers a sound file with a single row reading "ok"; for a damaged one the
            // first row describes a problem, which then shows in the failed comparison.
            if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next()) {
                check.integrity = q.value(0).toString();
            }
            if (q.exec(QStringLiteral("SELECT count(*) FROM sittings")) && q.next()) {
                check.rows = q.value(0).toInt();
            }
        }
        db.close();
    }
    // Must come after the block above has ended. While a QSqlDatabase or QSqlQuery still refers to
    // the connection, Qt warns that it is in use and the query stops working.
    QSqlDatabase::removeDatabase(name);
    return check;
}

// The audit trail's (action, count) entries in order, and runs statements on the file first,
// with a connection of its own, as someone editing the file by hand would.
std::vector<std::pair<QString, int>> AuditEntries(const QString& path,
                                                  const QStringList& byHand = {}) {
    // Stays empty when the file cannot be opened or has no audit_log table, so a comparison with
    // expected entries fails. The hand-made changes run before the read, and the returned list
    // already reflects them.
    std::vector<std::pair<QString, int>> entries;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            for (const QString& sql : byHand) {
                if (!q.exec(sql)) {
                    // A statement that fails is reported and the rest still run; it does not fail
                    // the test here. The check that follows the change is what shows whether it
                    // took effect.
                    qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
                }
            }
            if (q.exec(
                    QStringLiteral("SELECT action, sitting_count FROM audit_log ORDER BY seq"))) {
                while (q.next()) {
                    entries.emplace_back(q.value(0).toString(), q.value(1).toInt());
                }
            }
        }
        db.close();
    }
    // As in CheckRaw, the query and the database handle have to be out of scope before the
    // connection is dropped.
    QSqlDatabase::removeDatabase(name);
    return entries;
}

// Child mode of the kill test: runs one test and says so once the result is on screen.
int RunChild(int argc, char** argv) {
    // Expects argv as main has checked it: the flag, then the path of date.db, then the scale's id
    // as a number. It builds its own application object and title because initTestCase does not
    // run in this process.
    QApplication app(argc, argv);
    lucen::app::SetApplicationTitle(lucen::app::kApplicationTitle);
    RecordingMessageBoxes boxes;
    MainWindow window(QString::fromLocal8Bit(argv[2]));
    AdministrationView flow(window);
    window.show();
    window.Records().SetRespondent(QStringLiteral("被杀死的进程"));
    // Leaves with status 2 before printing anything, so the parent, which waits for a line of
    // output, gets none and fails.
    if (!window.Catalogue().Locate(schema::kId, QString::fromLatin1(argv[3]).toInt())) {
        return 2;
    }
    window.MainButton()->click();
    // Answers with option 2 until no question is left, whatever the length of the scale. On the
    // plain scale that makes 2 + 2 + 2 = 6, the score the parent looks for.
    while (flow.CurrentChoiceGroup() != nullptr) {
        flow.CurrentChoiceGroup()->OptionButton(2)->click();
        window.MainButton()->click();
    }
    // Runs once the event loop below has started, when the clicks above have been fully handled.
    // An error box counts as no result, since it would mean the sitting was not stored.
    QTimer::singleShot(0, [&flow, &boxes] {
        const bool shown = flow.ResultView() != nullptr && boxes.ShownBoxes().empty();
        std::printf("%s\n", shown ? "RESULT SHOWN" : "NO RESULT");
        // Output to a pipe is buffered in blocks, and a process ended by SIGKILL does not flush
        // it. Without this the parent would wait for a line that never arrives.
        std::fflush(stdout);
    });
    // Keeps the process alive with its window and database open until the parent kills it, so no
    // destructor or closing step gets a chance to finish a late write.
    return app.exec();
}

}  // namespace

// Qt Test runs each private slot as a test, apart from initTestCase, which runs once before them,
// and slots ending in _data, which fill the rows for the test of the same name. Tests share no
// fixture: each makes its own, so they can be run one at a time.
class RecordsFlowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { lucen::app::SetApplicationTitle(lucen::app::kApplicationTitle); }

    // Alt and a letter reaches one control: two with the same letter would take turns.
    void everyShortcutOfTheRecordsWindowIsItsOwn() {
        PlainScale plain;
        RecordingMessageBoxes boxes;
        Session s(plain.fixture);
        s.Run(plain.scale, {1, 3, 2});
        s.window.Records().RecordsAction()->trigger();
        lucen::app::RecordsWindow* window = s.window.Records().Window();
        QVERIFY(window != nullptr && window->isVisible());
        QMap<QKeySequence, QString> taken;
        // Takes the Alt shortcut that Qt would derive from a text, so "&Save" would claim Alt+S.
        // Texts without one and widgets hidden inside the window are passed over, as they cannot
        // compete for a key.
        const auto claim = [&](const QWidget* widget, const QString& text) {
            const QKeySequence key = QKeySequence::mnemonic(text);
            if (key.isEmpty() || !widget->isVisibleTo(window)) {
                return;
            }
            // The failure message pairs both texts that want the same key, the earlier one first,
            // so the clash can be found without a debugger.
            QVERIFY2(!taken.contains(key),
                     qPrintable(taken.value(key) + QStringLiteral(" / ") + text));
            taken.insert(key, text);
        };
        for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            claim(button, button->text());
        }
        // A label's shortcut does nothing of its own; it moves the focus to the label's buddy.
        // Labels without a buddy therefore claim no key.
        for (const QLabel* label : window->findChildren<QLabel*>()) {
            if (label->buddy() != nullptr) {
                claim(label, label->text());
            }
        }
        // Guards against an empty pass: if the texts lost their shortcuts or the searches found
        // nothing, there would be no clash to report.
        QVERIFY(taken.size() >= 5);
        window->close();
    }

    void wholeRunRecordsOneSittingThenASecond() {
        PlainScale plain;
        RecordingMessageBoxes boxes;
        Session s(plain.fixture);
        s.window.Records().SetRespondent(QStringLiteral("张三"));
        // Building the window and naming a respondent must not create the file; the first finished
        // sitting does.
        QVERIFY(!QFile::exists(RecordsPathOf(plain.fixture)));
        // The picks score 1 + 3 + 2 = 6, which falls in the third band, 高. Bands are counted from
        // 0, hence first.band is 2 below.
        s.Run(plain.scale, {1, 3, 2});
        QCOMPARE(s.Result(), kDisclaimerShown + QStringLiteral("6\n高"));
        QVERIFY(boxes.ShownBoxes().empty());
        QCOMPARE(s.Note(), QStringLiteral("本次测试已记录。"));
        QVERIFY(s.HasReportButtons());
        struct stat info {};
        // Reads the raw mode with stat so that all permission bits are compared, the set-id and
        // sticky ones included. 0600 leaves reading and writing to the owner alone.
        QCOMPARE(::stat(QFile::encodeName(RecordsPathOf(plain.fixture)).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, static_cast<mode_t>(0600));

        std::vector<records::Sitting> stored = StoredSittings(RecordsPathOf(plain.fixture));
        QCOMPARE(stored.size(), std::size_t{1});
        const records::Sitting& first = stored[0];
        QCOMPARE(first.respondent, QStringLiteral("张三"));
        QCOMPARE(first.scaleId, qint64{plain.scale});
        QCOMPARE(first.scaleName, QStringLiteral("情绪量表"));
        // Without a seat number in the settings, the host name stands for the seat; the seat test
        // covers the other case.
        QCOMPARE(first.seat, QSysInfo::machineHostName());
        QCOMPARE(first.score, 6.0);
        QCOMPARE(first.scoreText, QStringLiteral("6"));
        QCOMPARE(first.band, 2);
        QCOMPARE(first.bandText, QStringLiteral("高"));
        QVERIFY(!first.categoryCode);
        QVERIFY(!first.hasAlert);
        QVERIFY(first.startedUtc.isValid() && first.startedUtc <= first.finishedUtc);
        // Allows a minute for a slow machine. The times are compared in UTC, so the machine's time
        // zone plays no part.
        QVERIFY(first.finishedUtc.secsTo(QDateTime::currentDateTimeUtc()) < 60);
        // Each answer keeps the question and option as texts beside the value, so the stored
        // sitting can be read without looking up date.db.
        const std::vector<records::Answer> expected{
            {1, plain.items[0], QStringLiteral("问题一"), QStringLiteral("有时"), 1},
            {2, plain.items[1], QStringLiteral("问题二"), QStringLiteral("总是"), 3},
            {3, plain.items[2], QStringLiteral("问题三"), QStringLiteral("经常"), 2}};
        QVERIFY(first.answers == expected);
        // The fingerprint is worked out anew from date.db for this scale and must equal the stored
        // one. It also has to stay the same after the answers were written and cleared, since the
        // file has been through both by now.
        QCOMPARE(first.fingerprint,
                 records::ContentFingerprint(plain.fixture.DatabasePath(), plain.scale));

        // The result screen's "导出 PDF…" writes the report of this sitting.
        const QString pdf =
            QFileInfo(RecordsPathOf(plain.fixture)).dir().filePath(QStringLiteral("r.pdf"));
        // Takes the place of the system's save dialog, which would otherwise wait for a person.
        // The lambda holds a reference to a local variable, so it must be removed before that
        // variable is gone.
        lucen::app::SetSaveFileChooser(
            [&](QWidget*, const QString&, const QString&, const QString&) { return pdf; });
        s.window.findChild<QPushButton*>(QStringLiteral("pdfButton"))->click();
        lucen::app::SetSaveFileChooser(nullptr);
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        // The pdftotext program has to be installed. If it cannot be started, waitForFinished
        // returns false and the test fails here rather than at the text checks.
        QVERIFY(text.waitForFinished());
        // Text taken from a PDF can hold compatibility forms of characters that look the same but
        // compare as different. NFKC turns them into the ordinary ones, so the searches below
        // match.
        const QString shown = QString::fromUtf8(text.readAllStandardOutput())
                                  .normalized(QString::NormalizationForm_KC);
        for (const QString& wanted : {QStringLiteral("情绪量表"), QStringLiteral("张三"),
                                      QStringLiteral("问题三"), QStringLiteral("总是")}) {
            QVERIFY2(shown.contains(wanted), qPrintable(wanted));
        }
        // One box: where the report went.
        QCOMPARE(boxes.ShownBoxes().size(), std::size_t{1});
        QCOMPARE(boxes.ShownBoxes()[0].kind, RecordingMessageBoxes::Kind::Inform);
        QVERIFY(boxes.ShownBoxes()[0].text.contains(pdf));
        // On Unix Qt reports the current user's rights beside the owner's. The user flags are
        // masked out so the comparison is about owner, group and others: any right for the last
        // two would remain and fail.
        QCOMPARE(QFileInfo(pdf).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        boxes.Clear();

        // Recorded, the answers are gone from date.db; the same person again starts with nothing
        // chosen, and the second run is a second sitting.
        for (int item : plain.items) {
            QVERIFY(plain.fixture.StoredValue(item, schema::kScore).isNull());
        }
        // Leaves the result screen; until then the same button would not start a new run.
        s.Click();
        s.Select(plain.scale);
        s.Click();
        QCOMPARE(s.Panel()->ItemIndex(), -1);
        for (int pick : {1, 3, 2}) {
            s.Answer(pick);
        }
        QCOMPARE(s.Result(), kDisclaimerShown + QStringLiteral("6\n高"));
        stored = StoredSittings(RecordsPathOf(plain.fixture));
        // Even with the same person, scale and answers the second run must be a row of its own,
        // with an id of its own, and must not replace the first.
        QCOMPARE(stored.size(), std::size_t{2});
        QVERIFY(stored[0].id != stored[1].id);
        QVERIFY(stored[1].answers == expected);
        QCOMPARE(CheckRaw(RecordsPathOf(plain.fixture)).integrity, QStringLiteral("ok"));
    }

    // A catalogue entry below a scale is no question: the sitting holds the scale's own items.
    // A seat number in the [seat] section of the settings the window was given (a seat's are not
    // beside its test database) names the seat instead of the host name.
    void seatNumberFromTheSettingsNamesTheSeat() {
        PlainScale plain;
        RecordingMessageBoxes boxes;
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString settings = elsewhere.filePath(QStringLiteral("lucen.ini"));
        QVERIFY(QFile::copy(plain.fixture.SettingsPath(), settings));
        {
            // The inner block closes the file, and so writes it out, before the window below reads
            // the settings.
            QFile ini(settings);
            QVERIFY(ini.open(QIODevice::Append));
            // The leading line break puts the section header on a line of its own even if the
            // copied file does not end with one.
            ini.write("\n[seat]\nnumber=07\n");
        }
        // Built by hand because Session passes just the database path, and here the settings path
        // matters. Records still go beside date.db, which is where they are read back.
        MainWindow window(plain.fixture.DatabasePath(), settings);
        AdministrationView flow(window);
        window.show();
        QVERIFY(window.Catalogue().Locate(schema::kId, plain.scale));
        window.MainButton()->click();
        for (int pick : {1, 3, 2}) {
            QVERIFY(flow.CurrentChoiceGroup() != nullptr);
            flow.CurrentChoiceGroup()->OptionButton(pick)->click();
            window.MainButton()->click();
        }
        QVERIFY(boxes.ShownBoxes().empty());
        const std::vector<records::Sitting> stored = StoredSittings(RecordsPathOf(plain.fixture));
        QCOMPARE(stored.size(), std::size_t{1});
        // The seat is kept as text: a conversion to a number would lose the leading zero of "07".
        QCOMPARE(stored[0].seat, QStringLiteral("07"));
    }

    void entriesBelowAScaleAreNoAnswers() {
        RecordingMessageBoxes boxes;
        FlowFixture fixture;
        const int scale = fixture.AddScale(QStringLiteral("混合量表"), std::nullopt);
        const int item = fixture.AddItem(scale, QStringLiteral("问题一"), kFourValues, kFour);
        // Given the first scale as its parent, this entry sits among that scale's own children,
        // beside the question. The run must neither ask it nor go down to the question below it.
        const int inner = fixture.AddScale(QStringLiteral("下层量表"), scale);
        fixture.AddItem(inner, QStringLiteral("下层的问题"), kFourValues, kFour);
        // Two bounds make three bands. A single answer of 1 stays below the first bound, 2, and so
        // lands in 低; a stray extra question would leave the run unfinished instead.
        fixture.AddBand(scale, 0, QStringLiteral("2|4"),
                        {QStringLiteral("低"), QStringLiteral("中"), QStringLiteral("高")});
        Session s(fixture);
        s.Run(scale, {1});
        QCOMPARE(s.Result(), kDisclaimerShown + QStringLiteral("1\n低"));
        const std::vector<records::Sitting> stored = StoredSittings(RecordsPathOf(fixture));
        QCOMPARE(stored.size(), std::size_t{1});
        const std::vector<records::Answer> expected{
            {1, item, QStringLiteral("问题一"), QStringLiteral("有时"), 1}};
        QVERIFY(stored[0].answers == expected);
        QVERIFY(boxes.ShownBoxes().empty());
    }

    void categoryIsRecorded() {
        FlowFixture fixture;
        // The scale has a multiplier of 0.5 and two categories, with codes 1 and 2. Each code has
        // its own bands, so a result depends on the category as well as on the score.
        const int scale =
            fixture.AddScale(QStringLiteral("分类量表"), std::nullopt, 0.5, QStringLiteral("1|2"),
                             {QStringLiteral("男"), QStringLiteral("女")});
        fixture.AddItem(scale, QStringLiteral("唯一的问题"), kFourValues, kFour);
        fixture.AddBand(scale, 1, QStringLiteral("1"),
                        {QStringLiteral("男低"), QStringLiteral("男高")});
        fixture.AddBand(scale, 2, QStringLiteral("1"),
                        {QStringLiteral("女低"), QStringLiteral("女高")});
        RecordingMessageBoxes boxes;
        Session s(fixture);
        s.Run(scale, {3, 1});  // value 3, then the category "女"
        // The value 3 times 0.5 gives 1.5. Option index 1 is the second category, code 2, whose
        // single bound is 1; as 1.5 lies above it, the upper band 女高 applies.
        QCOMPARE(s.Result(), kDisclaimerShown + QStringLiteral("1.5\n女高"));
        const auto stored = StoredSittings(RecordsPathOf(fixture));
        QCOMPARE(stored.size(), std::size_t{1});
        QCOMPARE(stored[0].categoryCode, std::optional<int>(2));
        QCOMPARE(stored[0].categoryCaption, QStringLiteral("女"));
        QCOMPARE(stored[0].multiplier, 0.5);
        QCOMPARE(stored[0].scoreText, QStringLiteral("1.5"));
        QCOMPARE(stored[0].respondent, QString());
        // The category was answered like a question but is stored in fields of its own, so the
        // list holds just the one item.
        QCOMPARE(stored[0].answers.size(), std::size_t{1});
    }

    void respondentChangeClearsStoredAnswers() {
        PlainScale plain;
        RecordingMessageBoxes boxes;
        Session s(plain.fixture);
        auto* label = s.window.statusBar()->findChild<QLabel*>(QStringLiteral("respondentLabel"));
        QVERIFY(label != nullptr);
        QCOMPARE(label->text(), QStringLiteral("受测者：匿名"));
        // Between tests the respondent can be set whatever is selected: nothing can start on a
        // folder, which is what the tree shows at start.
        s.window.StartAction()->setEnabled(false);
        QVERIFY(s.window.Records().RespondentAction()->isEnabled());

        // Left midway with 退出测试 by a named person, the answers wait for them ...
        s.window.Records().SetRespondent(QStringLiteral("王五"));
        s.Select(plain.scale);
        s.Click();
        s.Answer(1);
        s.Answer(3);
        s.window.QuitButton()->click();
        QVERIFY(s.window.Records().RespondentAction()->isEnabled());
        // Answers go into date.db as the test proceeds, not just at its end, which is why they
        // survive leaving the test midway and have to be cleared later.
        QCOMPARE(plain.fixture.StoredValue(plain.items[1], schema::kScore).toInt(), 3);
        // ... until 受测者… is confirmed, even with the same name: that is a new person.

        // Through the dialog, as the user does it.
        QTimer::singleShot(0, [] {
            // The timer is set before the action is triggered, because the dialog is modal and the
            // trigger does not return until it closes. The timer then fires inside the dialog's
            // event loop, where the dialog is the active modal widget.
            auto* dialog =
                qobject_cast<lucen::app::RespondentDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            // The blanks around the name must be trimmed: the name read back below has none. What
            // remains is the same name as before, which still counts as a new person.
            dialog->NameEdit()->setText(QStringLiteral(" 王五 "));
            dialog->accept();
        });
        s.window.Records().RespondentAction()->trigger();
        QCOMPARE(s.window.Records().Respondent(), QStringLiteral("王五"));
        QCOMPARE(label->text(), QStringLiteral("受测者：王五"));
        for (int item : plain.items) {
            QVERIFY(plain.fixture.StoredValue(item, schema::kScore).isNull());
        }
        // The next person finds nothing chosen.
        s.Select(plain.scale);
        s.Click();
        QCOMPARE(s.Panel()->ItemIndex(), -1);
        QVERIFY(boxes.ShownBoxes().empty());
    }

    void contentChangedUnderTheTestIsNotRecorded_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("said");
        // Each row pairs a way of disturbing date.db with words that the message must contain. The
        // words differ by case, so a general message for all three would fail.
        QTest::newRow("a question changed in place")
            << QStringLiteral("changed") << QStringLiteral("另一个程序改动了");
        QTest::newRow("other content renamed over it")
            << QStringLiteral("renamed") << QStringLiteral("内容不同的文件");
        QTest::newRow("deleted") << QStringLiteral("deleted") << QStringLiteral("被删除");
    }

    // Content changed or replaced after the first answer: the next step says so in one box,
    // the test stops and nothing is recorded; the next test runs on what the file holds now.
    void contentChangedUnderTheTestIsNotRecorded() {
        QFETCH(QString, how);
        QFETCH(QString, said);
        PlainScale plain;
        PlainScale other;
        // Gives the second file a different third question, so it has other content when it is
        // renamed over the first. The other two rows do not use this file.
        other.fixture.SetStoredValue(other.items[2], schema::kName,
                                     other.fixture.Enciphered(QStringLiteral("新的问题三")));
        const QString path = plain.fixture.DatabasePath();
        RecordingMessageBoxes boxes;
        Session s(plain.fixture);
        s.Select(plain.scale);
        s.Click();
        s.Answer(1);
        if (how == QStringLiteral("changed")) {
            plain.fixture.SetStoredValue(plain.items[2], schema::kName,
                                         plain.fixture.Enciphered(QStringLiteral("新的问题三")));
        } else if (how == QStringLiteral("renamed")) {
            // std::rename replaces an existing target in one step, while QFile::rename refuses to
            // overwrite. The window's open connection stays with the old file, so the program has
            // to notice for itself that the path now leads elsewhere.
            QCOMPARE(std::rename(QFile::encodeName(other.fixture.DatabasePath()).constData(),
                                 QFile::encodeName(path).constData()),
                     0);
        } else {
            QVERIFY(QFile::remove(path));
        }
        // The change was made without a sign to the window; it has to come to light when this
        // answer is confirmed, before another question is shown.
        s.Answer(2);

        const QStringList shown = Texts(boxes.ShownBoxes());
        QCOMPARE(shown.size(), 1);
        QCOMPARE(boxes.ShownBoxes()[0].kind, RecordingMessageBoxes::Kind::Error);
        // The message must give three things: what happened, the file concerned in the platform's
        // own path style, and that nothing was recorded.
        QVERIFY2(shown[0].contains(said) && shown[0].contains(QDir::toNativeSeparators(path)) &&
                     shown[0].contains(QStringLiteral("没有记录")),
                 qPrintable(shown[0]));
        // Neither a question nor a result may remain, and the button and tree must be ready for
        // another start.
        QVERIFY(s.flow.CurrentChoiceGroup() == nullptr && s.flow.ResultView() == nullptr);
        QCOMPARE(s.window.MainButton()->text(), QStringLiteral("开始测试"));
        QVERIFY(s.window.CatalogueTree()->isEnabled());
        QVERIFY(!QFile::exists(RecordsPathOf(plain.fixture)));
        if (how == QStringLiteral("deleted")) {
            return;
        }

        // The window reads the file as it is now: the new question, and a sitting of it.
        boxes.Clear();
        s.Select(plain.scale);
        s.Click();
        QVERIFY(boxes.ShownBoxes().empty());
        // The run starts over at question 1, whatever was answered before the stop. Its picks 3, 0
        // and 0 give the score 3 checked below.
        s.Answer(3);
        // Captions begin with the number of questions and the ordinal, so "3-2." is the second of
        // three.
        QCOMPARE(s.Panel()->Caption(), QStringLiteral("3-2.问题二    "));
        s.Answer(0);
        QCOMPARE(s.Panel()->Caption(), QStringLiteral("3-3.新的问题三    "));
        s.Answer(0);
        QVERIFY(boxes.ShownBoxes().empty());
        QCOMPARE(s.Note(), QStringLiteral("本次测试已记录。"));
        const std::vector<records::Sitting> stored = StoredSittings(RecordsPathOf(plain.fixture));
        QCOMPARE(stored.size(), std::size_t{1});
        QCOMPARE(stored[0].score, 3.0);
        QCOMPARE(stored[0].answers.size(), std::size_t{3});
        QCOMPARE(stored[0].answers[2].question, QStringLiteral("新的问题三"));
        QCOMPARE(stored[0].fingerprint, records::ContentFingerprint(path, plain.scale));
    }

    // A rebuild of the same content put in place mid-test: one question, and on 确定 the test
    // goes on in the new file with the answers given so far; its sitting holds them all.
    void rebuildOfTheSameContentGoesOnWithTheAnswers() {
        // Two fixtures built the same way have the same content and the same item ids. That lets
        // the expected answers below use the ids of the first one after the second has taken its
        // place.
        PlainScale plain;
        PlainScale rebuilt;
        const QString path = plain.fixture.DatabasePath();
        RecordingMessageBoxes boxes;
        Session s(plain.fixture);
        s.window.Records().SetRespondent(QStringLiteral("李四"));
        s.Select(plain.scale);
        s.Click();
        s.Answer(3);
        QCOMPARE(std::rename(QFile::encodeName(rebuilt.fixture.DatabasePath()).constData(),
                             QFile::encodeName(path).constData()),
                 0);
        // The recorder answers a question with no unless told otherwise, so agreement has to be
        // set before the click that brings the question up.
        boxes.SetNextAnswer(true);
        s.Answer(1);
        QCOMPARE(boxes.ShownBoxes().size(), std::size_t{1});
        QCOMPARE(boxes.ShownBoxes()[0].kind, RecordingMessageBoxes::Kind::Confirm);
        QVERIFY(boxes.ShownBoxes()[0].text.contains(QDir::toNativeSeparators(path)));
        // The question on show again, with its pick, under its own ordinal.
        QVERIFY(s.Panel() != nullptr);
        QCOMPARE(s.Panel()->Caption(), QStringLiteral("3-2.问题二    "));
        QCOMPARE(s.Panel()->ItemIndex(), 1);
        // Confirms the pick that was carried over, without choosing again. A lost pick would keep
        // the run from reaching the last question.
        s.Click();
        s.Answer(2);
        QCOMPARE(boxes.ShownBoxes().size(), std::size_t{1});
        // The first answer was given in the old file and the others confirmed in the new one: 3 +
        // 1 + 2 = 6. One box in all shows that the question is not asked again for the later
        // steps.
        QCOMPARE(s.Result(), kDisclaimerShown + QStringLiteral("6\n高"));
        QCOMPARE(s.Note(), QStringLiteral("本次测试已记录。"));
        const std::vector<records::Sitting> stored = StoredSittings(RecordsPathOf(plain.fixture));
        QCOMPARE(stored.size(), std::size_t{1});
        const std::vector<records::Answer> expected{
            {1, plain.items[0], QStringLiteral("问题一"), QStringLiteral("总是"), 3},
            {2, plain.items[1], QStringLiteral("问题二"), QStringLiteral("有时"), 1},
            {3, plain.items[2], QStringLiteral("问题三"), QStringLiteral("经常"), 2}};
        QVERIFY(stored[0].answers == expected);
        QCOMPARE(stored[0].fingerprint, records::ContentFingerprint(path, plain.scale));
    }

    // Declined, the question after a rebuild ends the test unrecorded; the next start reads the
    // new file instead of failing to write to the one that was replaced.
    void declinedRebuildEndsTheTestAndTheNextStartReadsTheNewFile() {
        PlainScale plain;
        PlainScale rebuilt;
        // Outside the scale's own content: the same content for its test.
        rebuilt.fixture.SetStoredValue(rebuilt.folder, schema::kRemarks,
                                       QStringLiteral("新的说明"));
        const QString path = plain.fixture.DatabasePath();
        RecordingMessageBoxes boxes;
        Session s(plain.fixture);
        s.Select(plain.scale);
        s.Click();
        s.Answer(3);
        QCOMPARE(std::rename(QFile::encodeName(rebuilt.fixture.DatabasePath()).constData(),
                             QFile::encodeName(path).constData()),
                 0);
        // Says no explicitly, the counterpart of the test above: the same exchange of files, but
        // the user declines to go on.
        boxes.SetNextAnswer(false);
        s.Answer(1);
        QCOMPARE(boxes.ShownBoxes().size(), std::size_t{1});
        QCOMPARE(boxes.ShownBoxes()[0].kind, RecordingMessageBoxes::Kind::Confirm);
        QCOMPARE(s.window.MainButton()->text(), QStringLiteral("开始测试"));
        QVERIFY(s.Panel() == nullptr);
        QVERIFY(!QFile::exists(RecordsPathOf(plain.fixture)));

        boxes.Clear();
        s.Select(plain.scale);
        s.Click();
        QVERIFY(boxes.ShownBoxes().empty());
        // After the new start the database handle must belong to the file now at the path;
        // otherwise the next answer would bring up the same question again.
        QVERIFY(!s.window.TestDatabase().FileReplaced());
        // The answer given before the exchange was written to the file that is gone, so the new
        // one has nothing chosen.
        QCOMPARE(s.Panel()->ItemIndex(), -1);
        for (int pick : {0, 1, 2}) {
            s.Answer(pick);
        }
        QVERIFY(boxes.ShownBoxes().empty());
        QCOMPARE(s.Note(), QStringLiteral("本次测试已记录。"));
        const std::vector<records::Sitting> stored = StoredSittings(RecordsPathOf(plain.fixture));
        QCOMPARE(stored.size(), std::size_t{1});
        QCOMPARE(stored[0].score, 3.0);
        QCOMPARE(stored[0].fingerprint, records::ContentFingerprint(path, plain.scale));
        // The remark on the folder is the one difference between the two files, so reading the new
        // text shows that the catalogue comes from the new file too.
        QVERIFY(s.window.Catalogue().Locate(schema::kId, plain.folder));
        QCOMPARE(s.window.Catalogue().FieldByName(schema::kRemarks).AsString(),
                 QStringLiteral("新的说明"));
    }

    void rebuiltByTheToolUnderARunningTest_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("goesOn");
        // The second column says whether the test may continue: true for the same source file,
        // false for one that describes another scale.
        QTest::newRow("from the same source") << QStringLiteral("10-phq9.yaml") << true;
        QTest::newRow("from another source") << QStringLiteral("20-gad7.yaml") << false;
    }

    // The documented rebuild, `lucen-content build --force`, run after three answers: from the
    // same source the test goes on to a sitting of all nine answers; from another it stops with
    // one message and records nothing.
    void rebuiltByTheToolUnderARunningTest() {
        QFETCH(QString, source);
        QFETCH(bool, goesOn);
        const QString mood = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../scales/10-mood/");
        QTemporaryDir dir;
        // Runs the authoring tool on one source file and returns true only when it ended with
        // status 0. The output goes into the folder the window reads from, so a second build
        // replaces date.db while the test is running.
        auto build = [&](const QString& file, bool force) {
            QProcess tool;
            QStringList arguments{QStringLiteral("build"), mood + file, QStringLiteral("-o"),
                                  dir.path()};
            // Left out for the first build into the empty folder and given for the second, where a
            // date.db is already in place.
            if (force) {
                arguments << QStringLiteral("--force");
            }
            tool.start(QStringLiteral(LUCEN_CONTENT_TOOL), arguments);
            return tool.waitForFinished() && tool.exitCode() == 0;
        };
        QVERIFY(build(QStringLiteral("10-phq9.yaml"), false));
        const QString path = dir.filePath(QStringLiteral("date.db"));
        const QString recordsPath = dir.filePath(QStringLiteral("records.db"));
        RecordingMessageBoxes boxes;
        MainWindow window(path);
        AdministrationView flow(window);
        window.show();
        window.Catalogue().First();
        // The id is read while the catalogue is on the first record and kept for the fingerprint
        // at the end, when the catalogue may stand elsewhere.
        const qint64 scale = window.Catalogue().FieldByName(schema::kId).AsVariant().toLongLong();
        window.MainButton()->click();
        auto answer = [&](int pick) {
            QVERIFY(flow.CurrentChoiceGroup() != nullptr);
            flow.CurrentChoiceGroup()->OptionButton(pick)->click();
            window.MainButton()->click();
        };
        for (int i = 0; i < 3; ++i) {
            answer(1);
        }
        QVERIFY(build(source, true));
        boxes.SetNextAnswer(true);
        // The fourth answer is the first step after the rebuild, so this is where the exchange is
        // noticed and the single box appears.
        answer(2);
        QCOMPARE(boxes.ShownBoxes().size(), std::size_t{1});
        if (!goesOn) {
            QCOMPARE(boxes.ShownBoxes()[0].kind, RecordingMessageBoxes::Kind::Error);
            QVERIFY(flow.CurrentChoiceGroup() == nullptr && flow.ResultView() == nullptr);
            QCOMPARE(window.MainButton()->text(), QStringLiteral("开始测试"));
            QVERIFY(!QFile::exists(recordsPath));
            return;
        }
        QCOMPARE(boxes.ShownBoxes()[0].kind, RecordingMessageBoxes::Kind::Confirm);
        QVERIFY(flow.CurrentChoiceGroup() != nullptr);
        // The test stays at question 4 of 9 with its pick kept, so the next click confirms it
        // without choosing again.
        QCOMPARE(flow.CurrentChoiceGroup()->ItemIndex(), 2);
        QVERIFY(flow.CurrentChoiceGroup()->Caption().startsWith(QStringLiteral("9-4.")));
        window.MainButton()->click();
        // Three answers before the rebuild and the fourth confirmed above leave five to give: i
        // runs from 4 to 8.
        for (int i = 4; i < 9; ++i) {
            answer(0);
        }
        QCOMPARE(boxes.ShownBoxes().size(), std::size_t{1});
        QVERIFY(flow.ResultView() != nullptr);
        const std::vector<records::Sitting> stored = StoredSittings(recordsPath);
        QCOMPARE(stored.size(), std::size_t{1});
        QCOMPARE(stored[0].answers.size(), std::size_t{9});
        QList<int> values;
        for (const records::Answer& a : stored[0].answers) {
            // A missing value becomes -1, which no option here has, so it would stand out in the
            // comparison.
            values << a.value.value_or(-1);
        }
        QCOMPARE(values, (QList<int>{1, 1, 1, 2, 0, 0, 0, 0, 0}));
        // Three ones from before the rebuild and the 2 confirmed after it make 5; the remaining
        // answers add 0.
        QCOMPARE(stored[0].score, 5.0);
        QCOMPARE(stored[0].fingerprint, records::ContentFingerprint(path, scale));
    }

    void unwritableRecordsStillShowResult_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("locked by another program") << QStringLiteral("locked");
        QTest::newRow("read-only file") << QStringLiteral("read-only");
        QTest::newRow("not a database") << QStringLiteral("garbage");
        QTest::newRow("a folder in its place") << QStringLiteral("folder");
    }
    void unwritableRecordsStillShowResult() {
        QFETCH(QString, kind);
        PlainScale plain;
        const QString path = RecordsPathOf(plain.fixture);
        // Names the connection that holds the lock. The name is kept in a variable because the
        // connection is made in a nested block and must be found again, and released, after the
        // run.
        const QString lockName = QUuid::createUuid().toString();
        int rowsBefore = 0;
        if (kind == QStringLiteral("locked") || kind == QStringLiteral("read-only")) {
            records::RecordsDatabase db(path);
            // Makes a valid file with no sittings, so that the lock or the read-only mode is the
            // one obstacle. It also fixes the expected row count at 0.
            db.Open(true);
        }
        if (kind == QStringLiteral("read-only")) {
            if (::geteuid() == 0) {
                QSKIP("file permissions do not bind root");
            }
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
        } else if (kind == QStringLiteral("garbage")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        } else if (kind == QStringLiteral("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), lockName);
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            // An exclusive transaction keeps other connections from writing. It outlasts this
            // block because the named connection stays registered and open until it is closed
            // further down.
            QVERIFY2(q.exec(QStringLiteral("BEGIN EXCLUSIVE")), qPrintable(q.lastError().text()));
        }
        {
            // The inner block ends the window and its connection before the obstacle is removed,
            // so a later attempt by the program cannot succeed and change the row count checked
            // afterwards.
            RecordingMessageBoxes boxes;
            Session s(plain.fixture);
            s.Run(plain.scale, {1, 3, 2});
            // The person must see the result whether or not it could be stored; the failure shows
            // in one box and in the note beneath, not in place of the score.
            QCOMPARE(s.Result(), kDisclaimerShown + QStringLiteral("6\n高"));
            QCOMPARE(s.window.MainButton()->text(), QStringLiteral("完成"));
            const auto errors = boxes.ShownOf(RecordingMessageBoxes::Kind::Error);
            QCOMPARE(errors.size(), std::size_t{1});
            QVERIFY2(errors[0].text.contains(QStringLiteral("没有保存")),
                     qPrintable(errors[0].text));
            QVERIFY2(errors[0].text.contains(path), qPrintable(errors[0].text));
            QVERIFY(s.Note().startsWith(QStringLiteral("本次测试未能记录：")));
            QVERIFY(!s.Note().contains(QStringLiteral("已记录")));
            QVERIFY(!s.HasReportButtons());
        }
        // True only for the locked case. Closing the connection ends its open transaction, without
        // which the count below could not read the file.
        if (QSqlDatabase::contains(lockName)) {
            QSqlDatabase::database(lockName).close();
            QSqlDatabase::removeDatabase(lockName);
        }
        if (kind == QStringLiteral("locked") || kind == QStringLiteral("read-only")) {
            // Gives back the write permission taken away above, so that the file can be opened
            // normally and the temporary files can be handled again.
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QCOMPARE(CheckRaw(path).rows, rowsBefore);
        }
    }

    // A records file that is not one, or is of a newer version, says what it is with the file
    // and what to do, on the result screen and in the records window; the driver's words are
    // detail at the end, never the message.
    void recordsThatAreNoRecordsSayWhatTheyAre_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("says");
        QTest::newRow("not an SQLite file")
            << QStringLiteral("garbage") << QStringLiteral("不是测试记录文件");
        QTest::newRow("another program's database")
            << QStringLiteral("other") << QStringLiteral("不是测试记录文件");
        QTest::newRow("of a newer version")
            << QStringLiteral("newer") << QStringLiteral("是更新版本的本程序写的");
    }
    void recordsThatAreNoRecordsSayWhatTheyAre() {
        QFETCH(QString, kind);
        QFETCH(QString, says);
        PlainScale plain;
        const QString path = RecordsPathOf(plain.fixture);
        if (kind == QStringLiteral("garbage")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        } else if (kind == QStringLiteral("other")) {
            // A real SQLite database with other tables. It opens without an error, so the program
            // has to look at the content to see that it holds no records.
            QVERIFY(QFile::copy(plain.fixture.DatabasePath(), path));
        } else {
            {
                records::RecordsDatabase db(path);
                db.Open(true);
                // Puts one sitting into the file before its version is raised, so the records
                // window has something to list in the newer case.
                db.Insert(StoredSittingForTest());
            }
            const QString name = QUuid::createUuid().toString();
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(path);
                QVERIFY(db.open());
                // user_version is a number that SQLite keeps in the file for the application.
                // Setting it by hand turns a file of the current layout into one the program takes
                // for a newer version.
                QVERIFY(QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = 2")));
            }
            QSqlDatabase::removeDatabase(name);
        }
        // The file's bytes before the program touches it. They are compared after the run, as a
        // file that is not the program's own must be left exactly as it was.
        const QByteArray before = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        RecordingMessageBoxes boxes;
        Session s(plain.fixture);
        s.Run(plain.scale, {1, 3, 2});
        QCOMPARE(s.Result(), kDisclaimerShown + QStringLiteral("6\n高"));
        const QString note = s.Note();
        QVERIFY2(note.startsWith(QStringLiteral("本次测试未能记录：")), qPrintable(note));
        // Cuts the note at the start of the detail part. If there is no such part, indexOf gives
        // -1 and left(-1) returns the whole text, so everything is then checked for driver
        // wording.
        const QString main = note.left(note.indexOf(QStringLiteral("（详细信息")));
        QVERIFY2(main.contains(says) && main.contains(QDir::toNativeSeparators(path)),
                 qPrintable(note));
        for (const char* driver : {"Unable to", "database", "not a", "Parameter", "Driver"}) {
            QVERIFY2(!main.contains(QLatin1String(driver)), qPrintable(note));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll() == before, "the file was changed");
        s.Click();

        // The records window: no box of driver text, the same words, and for the newer file the
        // sitting it can read.
        s.window.Records().RecordsAction()->trigger();
        lucen::app::RecordsWindow* window = s.window.Records().Window();
        QVERIFY(window != nullptr && window->isVisible());
        auto* status = window->findChild<QLabel*>(QStringLiteral("recordsStatus"));
        QVERIFY(status != nullptr);
        if (kind == QStringLiteral("newer")) {
            // The newer file can still be read, so its one sitting is listed. The check retries
            // for a while, since the text need not be there as soon as the window opens.
            QTRY_COMPARE(status->text(), QStringLiteral("共 1 条记录"));
        } else {
            QVERIFY2(status->text().contains(says) && status->text().contains(path),
                     qPrintable(status->text()));
        }
        // Opening the records window must not add a second error box to the one the failed save
        // may have shown.
        QVERIFY(boxes.ShownOf(RecordingMessageBoxes::Kind::Error).size() <= 1);
        for (const auto& box : boxes.ShownOf(RecordingMessageBoxes::Kind::Error)) {
            QVERIFY2(box.text.contains(says), qPrintable(box.text));
        }
        window->close();
    }

    // A sitting that cannot be recorded stays in memory: the result says so and offers to try
    // again; a click, the program's own retry and the next sitting each record it once there is
    // a way, and closing the window asks before it would be lost.
    void heldSittingIsRecordedOnceItCanBe() {
        PlainScale plain;
        const QString path = RecordsPathOf(plain.fixture);
        const QString kept = path + QStringLiteral(".kept");
        RecordingMessageBoxes boxes;
        // A folder where the file belongs, in a new session, whose sink has not opened the file.
        auto blocked = [&] {
            // A records file from an earlier part of the test is moved aside rather than deleted,
            // so the sittings saved so far can be counted at the end.
            if (QFile::exists(path)) {
                QVERIFY(QFile::rename(path, kept));
            }
            QVERIFY(QDir().mkdir(path));
        };
        auto unblocked = [&] {
            // rmdir removes an empty folder only, so this also shows that the program left nothing
            // inside it. The file kept aside then goes back to its place.
            QVERIFY(QDir().rmdir(path));
            if (QFile::exists(kept)) {
                QVERIFY(QFile::rename(kept, path));
            }
        };
        // Runs a scale for a named person while the path is blocked, and checks the state that the
        // following parts start from: result shown, note saying the sitting is held in memory,
        // retry button visible.
        auto heldRun = [&](Session& s, const QString& who) {
            s.window.Records().SetRespondent(who);
            s.Run(plain.scale, {1, 3, 2});
            QCOMPARE(s.Result(), kDisclaimerShown + QStringLiteral("6\n高"));
            QVERIFY2(s.Note().startsWith(QStringLiteral("本次测试未能记录：")) &&
                         s.Note().contains(QStringLiteral("暂存在内存中")),
                     qPrintable(s.Note()));
            auto* retry = s.window.findChild<QPushButton*>(QStringLiteral("retrySaveButton"));
            QVERIFY(retry != nullptr && retry->isVisible());
        };
        {
            // By a click.
            blocked();
            Session s(plain.fixture);
            heldRun(s, QStringLiteral("甲"));
            auto* retry = s.window.findChild<QPushButton*>(QStringLiteral("retrySaveButton"));
            // The first click comes while the folder is still in the way. The sitting must stay
            // held after a failed retry, so that the second click can still save it.
            retry->click();
            QVERIFY2(s.Note().contains(QStringLiteral("暂存在内存中")), qPrintable(s.Note()));
            unblocked();
            retry->click();
            QCOMPARE(s.Note(), QStringLiteral("本次测试已记录（重试后保存）。"));
            QVERIFY(!retry->isVisible());
        }
        {
            // By the program itself, a little later.
            blocked();
            Session s(plain.fixture);
            heldRun(s, QStringLiteral("乙"));
            unblocked();
            // Nothing is clicked here; the save has to come from the program's own timer, and the
            // check gives it up to ten seconds.
            QTRY_COMPARE_WITH_TIMEOUT(s.Note(), QStringLiteral("本次测试已记录（重试后保存）。"),
                                      10000);
        }
        {
            // By the next sitting, which is recorded after it.
            blocked();
            Session s(plain.fixture);
            heldRun(s, QStringLiteral("丙"));
            s.Click();
            // Opened up after the result screen was left and before the next run, so the held
            // sitting has to be carried along with the new one, or saved by the program's own
            // retry before it.
            unblocked();
            s.window.Records().SetRespondent(QStringLiteral("丁"));
            s.Run(plain.scale, {0, 0, 0});
            QCOMPARE(s.Note(), QStringLiteral("本次测试已记录。"));
        }
        std::vector<QString> respondents;
        for (const records::Sitting& sitting : StoredSittings(path)) {
            respondents.push_back(sitting.respondent);
        }
        // Sorted by code point, not by meaning or by time, which gives the order 丁, 丙, 乙, 甲.
        // Comparing the whole list also shows that no sitting was stored twice by overlapping
        // retries.
        std::sort(respondents.begin(), respondents.end());
        QCOMPARE(respondents, (std::vector<QString>{QStringLiteral("丁"), QStringLiteral("丙"),
                                                    QStringLiteral("乙"), QStringLiteral("甲")}));
        {
            // Closing with one still held asks first; Cancel keeps the window and the sitting.
            blocked();
            Session s(plain.fixture);
            heldRun(s, QStringLiteral("戊"));
            // Clears the boxes from the failed save, so that the question asked on closing can be
            // counted by itself.
            boxes.Clear();
            // The recorder answers no by default, which stands for Cancel: the close is refused
            // and the window stays.
            QVERIFY(!s.window.close());
            QVERIFY(s.window.isVisible());
            const auto asked = boxes.ShownOf(RecordingMessageBoxes::Kind::Confirm);
            QCOMPARE(asked.size(), std::size_t{1});
            QVERIFY2(asked[0].text.contains(QStringLiteral("1 次测试没有保存")),
                     qPrintable(asked[0].text));
            unblocked();
            // The recorder would still answer no, so a close that goes through means nothing was
            // left to ask about. The last check then finds the sitting of 戊 among the five.
            QVERIFY(s.window.close());
        }
        QCOMPARE(StoredSittings(path).size(), std::size_t{5});
    }

    void killedRightAfterResultKeepsSitting() {
        PlainScale plain;
        QProcess child;
        // Warnings from the child go straight to this process's error output and do not mix with
        // the line read from its standard output.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--run-one"), plain.fixture.DatabasePath(),
                     QString::number(plain.scale)});
        QVERIFY(child.waitForStarted());
        QByteArray out;
        // The macro evaluates the expression again and again, and each time it appends what has
        // arrived since. A line delivered in pieces is therefore put together correctly.
        QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput()).contains('\n'), 20000);
        QCOMPARE(out.trimmed(), QByteArray("RESULT SHOWN"));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());
        // CrashExit is what Qt reports for a process ended by a signal. It confirms that the child
        // did not leave by itself and tidy up first.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const RawCheck check = CheckRaw(RecordsPathOf(plain.fixture));
        QCOMPARE(check.integrity, QStringLiteral("ok"));
        // The sitting has to be in the file by the time the result is visible, since nothing after
        // that point could still have written it.
        QCOMPARE(check.rows, 1);
        const auto stored = StoredSittings(RecordsPathOf(plain.fixture));
        QCOMPARE(stored[0].respondent, QStringLiteral("被杀死的进程"));
        QCOMPARE(stored[0].score, 6.0);
    }

    void alertShowsFromItsThreshold_data() {
        QTest::addColumn<int>("pick");
        QTest::addColumn<bool>("alerted");
        QTest::newRow("one below the threshold") << 1 << false;
        QTest::newRow("at the threshold") << 2 << true;
        QTest::newRow("above it") << 3 << true;
    }
    void alertShowsFromItsThreshold() {
        QFETCH(int, pick);
        QFETCH(bool, alerted);
        PlainScale plain;
        // The fixture's table has no alert column, so the test adds it before storing a value
        // there. The window is opened afterwards and so finds the column in place.
        plain.fixture.Exec(QStringLiteral("ALTER TABLE \"量表\" ADD COLUMN \"警示\" TEXT"), {});
        const QString alert = QStringLiteral("请及时关注|自伤风险");
        // The stored form is the threshold, a bar and the text. The text has a bar of its own, so
        // just the first one may be taken as the separator.
        plain.fixture.SetStoredValue(plain.items[2], schema::kAlert,
                                     plain.fixture.Enciphered(QStringLiteral("2|") + alert));
        RecordingMessageBoxes boxes;
        Session s(plain.fixture);
        // The alert sits on the third item, and the other two score 0, so the pick is both that
        // item's value and the total. Pick 3 is the first to reach the band 中, while the alert
        // starts at 2.
        s.Run(plain.scale, {0, 0, pick});
        const QString band = pick >= 3 ? QStringLiteral("中") : QStringLiteral("低");
        // The alert is under the result text, in a label of its own.
        QCOMPARE(s.Result(), kDisclaimerShown + QString::number(pick) + QLatin1Char('\n') + band);
        const QList<QLabel*> labels = s.window.findChildren<QLabel*>(QStringLiteral("alertLabel"));
        // Below the threshold the label must be absent altogether, not merely empty or hidden.
        QCOMPARE(labels.size(), alerted ? 1 : 0);
        if (alerted) {
            QVERIFY(labels[0]->isVisible());
            QVERIFY2(labels[0]->text().endsWith(alert), qPrintable(labels[0]->text()));
        }
        const auto stored = StoredSittings(RecordsPathOf(plain.fixture));
        QCOMPARE(stored.size(), std::size_t{1});
        QCOMPARE(stored[0].hasAlert, alerted);
        QCOMPARE(stored[0].alerts, alerted ? QStringList{alert} : QStringList{});
    }

    // The level and next step the source stores after the alert's text: the label is in the
    // level's colour, bold, and names the level in words; the next step is the source's text.
    void alertShowsItsLevelInColourWeightAndWords_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("nextStep");
        // The unit separator divides the alert's text, its level and its next step. It can hardly
        // occur in ordinary text, unlike the bar that ends the threshold.
        const QChar us(0x1F);
        QTest::newRow("stored before levels: red")
            << QStringLiteral("1|请关注") << QStringLiteral("请关注") << QStringLiteral("红")
            << QString();
        QTest::newRow("red with a next step")
            << QStringLiteral("1|请关注") + us + QStringLiteral("红") + us +
                   QStringLiteral("请告诉老师")
            << QStringLiteral("请关注") << QStringLiteral("红") << QStringLiteral("请告诉老师");
        QTest::newRow("orange, a bar in its text")
            << QStringLiteral("1|甲|乙") + us + QStringLiteral("橙") + us +
                   QStringLiteral("一周内复查")
            << QStringLiteral("甲|乙") << QStringLiteral("橙") << QStringLiteral("一周内复查");
        // The value ends with a separator and nothing after it. An empty next step must be treated
        // as none, and so no label is made for it.
        QTest::newRow("yellow without a next step")
            << QStringLiteral("1|留意") + us + QStringLiteral("黄") + us << QStringLiteral("留意")
            << QStringLiteral("黄") << QString();
    }
    void alertShowsItsLevelInColourWeightAndWords() {
        QFETCH(QString, stored);
        QFETCH(QString, text);
        QFETCH(QString, level);
        QFETCH(QString, nextStep);
        PlainScale plain;
        plain.fixture.Exec(QStringLiteral("ALTER TABLE \"量表\" ADD COLUMN \"警示\" TEXT"), {});
        plain.fixture.SetStoredValue(plain.items[0], schema::kAlert,
                                     plain.fixture.Enciphered(stored));
        RecordingMessageBoxes boxes;
        Session s(plain.fixture);
        // Answers the first item with 3, well over the threshold of 1 that each row uses.
        s.Run(plain.scale, {3, 0, 0});
        const QList<QLabel*> labels = s.window.findChildren<QLabel*>(QStringLiteral("alertLabel"));
        QCOMPARE(labels.size(), 1);
        QLabel* label = labels[0];
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), QStringLiteral("【%1色警示】%2").arg(level, text));
        QVERIFY(label->font().bold());
        // A screen reader gets the same words as the eye, and the level is repeated in the
        // description, so nothing depends on seeing the colour.
        QCOMPARE(label->accessibleName(), label->text());
        QCOMPARE(label->accessibleDescription(), level + QStringLiteral("色警示"));
        // The colour as drawn: the label's own pixels, not only its palette.
        const QColor colour = label->palette().color(QPalette::WindowText);
        const QImage image = label->grab().toImage();
        // Letter edges are blended with the background, so most pixels differ from the pure
        // colour. One pixel of exactly that colour is enough, and the search stops there.
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y) {
            for (int x = 0; x < image.width() && !drawn; ++x) {
                drawn = image.pixelColor(x, y) == colour;
            }
        }
        QVERIFY(drawn);
        // Readable hues apart: red near 0°, orange about 25°, yellow (dark amber) about 45°.
        const int hue = colour.hsvHue();
        if (level == QStringLiteral("红")) {
            // Hue is a circle of 360 degrees with red at its start, so a red may lie just above 0
            // or just below 360, and both ends are accepted.
            QVERIFY2(hue <= 10 || hue >= 350, qPrintable(QString::number(hue)));
        } else if (level == QStringLiteral("橙")) {
            QVERIFY2(hue >= 15 && hue <= 35, qPrintable(QString::number(hue)));
        } else {
            QVERIFY2(hue >= 40 && hue <= 60, qPrintable(QString::number(hue)));
        }
        QVERIFY(colour.valueF() < 0.75);  // dark enough on white
        auto* next = s.window.findChild<QLabel*>(QStringLiteral("alertNextStep"));
        // The label for the next step exists only when the source gives one, so its absence is
        // checked as well as its text.
        QCOMPARE(next != nullptr, !nextStep.isEmpty());
        if (next != nullptr) {
            QCOMPARE(next->text(), QStringLiteral("下一步：") + nextStep);
        }
        // What is recorded stays the alert's text alone.
        QCOMPARE(StoredSittings(RecordsPathOf(plain.fixture)).front().alerts, QStringList{text});
    }

    // A refused password or recovery key leaves the dialog open with everything typed in it;
    // the recovery key is read as a person types it from paper, and a slip is placed.
    void passwordDialogsKeepWhatWasTyped() {
        PlainScale plain;
        RecordingMessageBoxes boxes;
        Session s(plain.fixture);
        s.Run(plain.scale, {0, 0, 0});
        s.Click();
        s.window.Records().RecordsAction()->trigger();
        lucen::app::RecordsWindow* window = s.window.Records().Window();
        QVERIFY(window != nullptr && !window->IsProtected());

        // Fills the open dialog's fields in order and presses OK; returns the dialog's fields'
        // texts afterwards, or nothing once it has closed.
        auto submit = [](const char* dialogName, const QStringList& texts) {
            // Searches by object name among the visible top-level windows and not by pointer,
            // because each refused attempt leaves the dialog open and the next call has to find it
            // again.
            QDialog* dialog = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() == QLatin1String(dialogName) && w->isVisible()) {
                    dialog = qobject_cast<QDialog*>(w);
                }
            }
            if (dialog == nullptr) {
                // A marker that is neither the typed texts nor the empty list of a closed dialog,
                // so a dialog that did not appear cannot be taken for a successful one.
                return QStringList{QStringLiteral("<no dialog>")};
            }
            const QList<QLineEdit*> edits = dialog->findChildren<QLineEdit*>();
            for (int i = 0; i < edits.size() && i < texts.size(); ++i) {
                edits[i]->setText(texts[i]);
            }
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            QStringList after;
            // If the dialog is still open, its input was refused and the texts show whether they
            // were kept. Once accepted it is hidden, and the list stays empty.
            if (dialog->isVisible()) {
                for (QLineEdit* e : dialog->findChildren<QLineEdit*>()) {
                    after << e->text();
                }
            }
            return after;
        };

        QList<QStringList> seen;
        QTimer::singleShot(0, window, [&] {
            // All three attempts run in one timer call inside the modal dialog's event loop. The
            // first is one character short of eight, the second differs in its last character, and
            // the third is accepted, which lets the click below return.
            seen << submit("passwordDialog",
                           {QStringLiteral("1234567"), QStringLiteral("1234567")});
            seen << submit("passwordDialog",
                           {QStringLiteral("12345678"), QStringLiteral("12345679")});
            seen << submit("passwordDialog",
                           {QStringLiteral("记录的密码12345"), QStringLiteral("记录的密码12345")});
        });
        window->findChild<QPushButton*>(QStringLiteral("setPasswordButton"))->click();
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen[0], (QStringList{QStringLiteral("1234567"), QStringLiteral("1234567")}));
        QCOMPARE(seen[1], (QStringList{QStringLiteral("12345678"), QStringLiteral("12345679")}));
        QCOMPARE(seen[2], QStringList{});
        QCOMPARE(Texts(boxes.ShownOf(RecordingMessageBoxes::Kind::Error)),
                 (QStringList{QStringLiteral("密码至少要有 8 个字符。"),
                              QStringLiteral("两次输入的密码不一样。")}));
        QVERIFY(window->IsProtected());
        auto* keyText = window->findChild<QPlainTextEdit*>(QStringLiteral("recoveryKeyText"));
        QVERIFY(keyText != nullptr);
        const QString key = keyText->toPlainText();
        // Closes the window that shows the recovery key, not just the text field. The key was read
        // before this, as it is shown only now.
        keyText->window()->close();
        boxes.Clear();

        // As typed from paper: lower case, blanks for dashes, 0 and 1 for O and I.
        QString typed = key.toLower().replace(u'-', u' ');
        typed.replace(u'o', u'0').replace(u'i', u'1');
        QString slip = key;
        // A group and its dash take five places, so the third group covers the indexes 10 to 13
        // and index 11 falls inside it. Choosing A or B by what is there makes sure the character
        // really changes.
        slip[11] = slip[11] == u'A' ? u'B' : u'A';  // the third group's last character
        window->Lock();
        QVERIFY(window->IsLocked());
        const QString password = QStringLiteral("新的密码abcdef");
        seen.clear();
        QTimer::singleShot(0, window, [&] {
            // A key with too few groups, a key with one wrong character, and the correct key in
            // its typed form. The first two must be told apart in the messages, and the second
            // must name the group with the slip.
            seen << submit("recoveryDialog", {QStringLiteral("ABCD-EFGH"), password, password});
            seen << submit("recoveryDialog", {slip, password, password});
            seen << submit("recoveryDialog", {typed, password, password});
        });
        window->findChild<QPushButton*>(QStringLiteral("recoveryButton"))->click();
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen[0], (QStringList{QStringLiteral("ABCD-EFGH"), password, password}));
        QCOMPARE(seen[1], (QStringList{slip, password, password}));
        QCOMPARE(seen[2], QStringList{});
        const QStringList errors = Texts(boxes.ShownOf(RecordingMessageBoxes::Kind::Error));
        QCOMPARE(errors.size(), 2);
        QVERIFY2(errors[0].contains(QStringLiteral("14 组")), qPrintable(errors[0]));
        QVERIFY2(errors[1].contains(QStringLiteral("第 3 组")), qPrintable(errors[1]));
        QVERIFY(!window->IsLocked());
    }

    void recordsWindowFiltersDeletesAndExports() {
        PlainScale plain;
        RecordingMessageBoxes boxes;
        Session s(plain.fixture);
        for (const QString& who :
             {QStringLiteral("Alice, A"), QStringLiteral("Bob"), QStringLiteral("alice b")}) {
            s.window.Records().SetRespondent(who);
            s.Run(plain.scale, {who == QStringLiteral("Bob") ? 3 : 0, 0, 0});
            s.Click();
        }
        QString csvFile;
        QString offered;
        lucen::app::SetSaveFileChooser(
            [&](QWidget*, const QString&, const QString& name, const QString&) {
                // Offered in a folder of the user's; written beside the fixture.
                offered = name;
                // Keeps just the file name that was offered and puts it in the fixture's folder,
                // so the test does not write into the user's own folders. The full offer is saved
                // for a check of its own.
                return QDir(QFileInfo(RecordsPathOf(plain.fixture)).dir())
                    .filePath(QFileInfo(name).fileName());
            });
        s.window.Records().RecordsAction()->trigger();
        lucen::app::RecordsWindow* window = s.window.Records().Window();
        QVERIFY(window != nullptr && window->isVisible());
        auto* model = window->Model();
        QCOMPARE(model->rowCount(), 3);
        // Every control a screen reader meets here says what it is.
        for (QWidget* w : window->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                 qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w);
            // Combo boxes and spin boxes hold a line edit inside. A reader meets the outer
            // control, so the inner one needs no name and is passed over.
            const bool inner = qobject_cast<QAbstractSpinBox*>(w->parentWidget()) ||
                               qobject_cast<QComboBox*>(w->parentWidget());
            if (!control || inner || !w->isVisibleTo(window)) {
                continue;
            }
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
            QVERIFY2(face != nullptr && !face->text(QAccessible::Name).isEmpty(),
                     qPrintable(w->objectName()));
        }
        // Newest first.
        QCOMPARE(model->At(0).respondent, QStringLiteral("alice b"));

        auto* filter = window->findChild<QLineEdit*>(QStringLiteral("respondentFilter"));
        filter->setText(QStringLiteral("ALICE"));
        // Waits for the list to follow the typed text instead of expecting it at once. The two
        // spellings of alice stay, and Bob is filtered out.
        QTRY_COMPARE(model->rowCount(), 2);

        // Deleting asks first; Cancel keeps the sitting.
        window->Table()->selectRow(0);
        auto* remove = window->findChild<QPushButton*>(QStringLiteral("deleteButton"));
        remove->click();
        QCOMPARE(boxes.ShownOf(RecordingMessageBoxes::Kind::ConfirmDestructive).size(),
                 std::size_t{1});
        QCOMPARE(model->rowCount(), 2);
        // Selected again so the second attempt does not depend on what the cancelled one did to
        // the selection. Row 0 is alice b, the newest, so Alice, A is what remains.
        window->Table()->selectRow(0);
        boxes.SetNextAnswer(true);
        remove->click();
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->At(0).respondent, QStringLiteral("Alice, A"));
        // Counts in the file itself: three sittings less one. The filtered list shows one row, as
        // Bob is hidden and not deleted.
        QCOMPARE(CheckRaw(RecordsPathOf(plain.fixture)).rows, 2);

        // With nothing selected, CSV export takes every shown sitting.
        filter->clear();
        QTRY_COMPARE(model->rowCount(), 2);
        window->Table()->clearSelection();
        csvFile = window->ExportCsv();
        lucen::app::SetSaveFileChooser(nullptr);
        QFile csv(csvFile);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        // The three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise
        // the encoding of the Chinese text.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // One line for the header and one for each of the two sittings, each ended by CR LF.
        QCOMPARE(bytes.count("\r\n"), 3);
        QVERIFY(bytes.contains("\"Alice, A\""));
        QVERIFY(bytes.contains(",Bob,"));
        QVERIFY(boxes.ShownOf(RecordingMessageBoxes::Kind::Error).empty());
        // The suggested name must not carry a respondent's name, since file names show up in
        // places where the content does not.
        QVERIFY2(QFileInfo(offered).isAbsolute() && !offered.contains(QStringLiteral("Alice")),
                 qPrintable(offered));
        // Owner-only, and the counsellor is told where it went.
        QCOMPARE(
            QFileInfo(csvFile).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const auto informed = boxes.ShownOf(RecordingMessageBoxes::Kind::Inform);
        QVERIFY(!informed.empty() && informed.back().text.contains(csvFile));

        // A sitting recorded while the window is open shows at once.
        s.window.Records().SetRespondent(QStringLiteral("Carol"));
        s.Run(plain.scale, {0, 0, 0});
        // The window was left open during the run and nothing refreshed it by hand, so the new row
        // must come from the program itself; newest first puts it at row 0.
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->At(0).respondent, QStringLiteral("Carol"));
        s.Click();

        window->Table()->selectRow(0);
        window->OpenReport();
        auto* report = window->findChild<QWidget*>(QStringLiteral("reportWindow"));
        QVERIFY(report != nullptr && report->isVisible());
    }

    // Each view, export and delete leaves one entry; a cancelled one none. Printing goes
    // through the platform's print dialog, which the offscreen platform cannot answer.
    void everyRecordsActionLeavesOneAuditEntry() {
        PlainScale plain;
        RecordingMessageBoxes boxes;
        Session s(plain.fixture);
        const QString path = RecordsPathOf(plain.fixture);
        const QDir folder = QFileInfo(path).dir();
        // The chooser below returns the value this variable has at that moment. Assigning to it
        // before an export therefore decides where that export goes, and an empty value means the
        // user cancelled.
        QString chosen = folder.filePath(QStringLiteral("r.pdf"));
        lucen::app::SetSaveFileChooser(
            [&](QWidget*, const QString&, const QString&, const QString&) { return chosen; });
        for (const QString& who : {QStringLiteral("甲某"), QStringLiteral("乙某")}) {
            s.window.Records().SetRespondent(who);
            s.Run(plain.scale, {0, 0, 0});
            // The first person finishes without an export, and the second exports from the result
            // screen. The single entry below shows that taking and recording a test leaves no
            // entry.
            if (who == QStringLiteral("乙某")) {
                s.window.findChild<QPushButton*>(QStringLiteral("pdfButton"))->click();
            }
            s.Click();
        }
        using Entries = std::vector<std::pair<QString, int>>;
        QCOMPARE(AuditEntries(path), (Entries{{QStringLiteral("export-pdf"), 1}}));

        s.window.Records().RecordsAction()->trigger();
        lucen::app::RecordsWindow* window = s.window.Records().Window();
        QVERIFY(window != nullptr && window->isVisible());
        QCOMPARE(window->Model()->rowCount(), 2);
        window->Table()->selectRow(0);
        window->OpenReport();
        auto* report = window->findChild<QWidget*>(QStringLiteral("reportWindow"));
        QVERIFY(report != nullptr);
        report->findChild<QPushButton*>(QStringLiteral("pdfButton"))->click();
        report->close();
        // With no row selected, exports take all shown sittings, which is why the CSV and the
        // second PDF are entered with a count of 2.
        window->Table()->clearSelection();
        chosen = folder.filePath(QStringLiteral("r.csv"));
        QVERIFY(!window->ExportCsv().isEmpty());
        chosen = folder.filePath(QStringLiteral("all.pdf"));
        QVERIFY(!window->ExportPdf().isEmpty());
        chosen.clear();  // cancelled in the file chooser
        QVERIFY(window->ExportCsv().isEmpty());
        QVERIFY(window->ExportPdf().isEmpty());
        window->Table()->selectRow(0);
        window->DeleteSelected();  // Cancel
        window->Table()->selectRow(0);
        boxes.SetNextAnswer(true);
        window->DeleteSelected();
        lucen::app::SetSaveFileChooser(nullptr);
        QCOMPARE(window->Model()->rowCount(), 1);
        // The entries in order: the PDF from the result screen, opening the report, the PDF from
        // the report, CSV and PDF of both sittings, and the confirmed delete. The two cancelled
        // exports and the cancelled delete are absent.
        QCOMPARE(AuditEntries(path), (Entries{{QStringLiteral("export-pdf"), 1},
                                              {QStringLiteral("view-report"), 1},
                                              {QStringLiteral("export-pdf"), 1},
                                              {QStringLiteral("export-csv"), 2},
                                              {QStringLiteral("export-pdf"), 2},
                                              {QStringLiteral("delete"), 1}}));
        QVERIFY(boxes.ShownOf(RecordingMessageBoxes::Kind::Error).empty());

        // The window's check: whole, then broken once an entry is changed by hand.
        boxes.Clear();
        window->findChild<QPushButton*>(QStringLiteral("auditCheckButton"))->click();
        auto informed = boxes.ShownOf(RecordingMessageBoxes::Kind::Inform);
        QCOMPARE(informed.size(), std::size_t{1});
        QVERIFY2(informed[0].text.contains(QStringLiteral("完整：6 条")),
                 qPrintable(informed[0].text));
        // The statements run in list order, so the trigger is gone before the update is tried.
        // Entry 4 is the CSV export; its count goes from 2 to 9, and the check must name exactly
        // that entry.
        AuditEntries(path,
                     {QStringLiteral("DROP TRIGGER audit_log_no_update"),
                      QStringLiteral("UPDATE audit_log SET sitting_count = 9 WHERE seq = 4")});
        QVERIFY(!window->CheckAuditLog());
        const auto errors = boxes.ShownOf(RecordingMessageBoxes::Kind::Error);
        QCOMPARE(errors.size(), std::size_t{1});
        QVERIFY2(errors[0].text.contains(QStringLiteral("第 4 条")), qPrintable(errors[0].text));
        window->close();

        // And the authoring tool says the same, with a failing exit status.
        QProcess tool;
        tool.start(QStringLiteral(LUCEN_CONTENT_TOOL),
                   {QStringLiteral("audit-check"), folder.path()});
        QVERIFY(tool.waitForFinished());
        // The tool works on the folder and not through the window, so it has to come to the same
        // verdict from the file alone.
        QCOMPARE(tool.exitCode(), 1);
        QVERIFY(tool.readAllStandardError().contains("entry 4 was changed"));
    }

    // Sittings another program adds show on 刷新 or F5; the alert count follows them in the
    // window and the main window's status bar while the records are open, and goes when closed.
    void refreshShowsNewSittingsAndTheAlertCount() {
        PlainScale plain;
        RecordingMessageBoxes boxes;
        Session s(plain.fixture);
        s.Run(plain.scale, {0, 0, 0});
        s.Click();
        s.window.Records().RecordsAction()->trigger();
        lucen::app::RecordsWindow* window = s.window.Records().Window();
        QVERIFY(window != nullptr && window->isVisible());
        QCOMPARE(window->Model()->rowCount(), 1);
        auto* label = window->findChild<QLabel*>(QStringLiteral("alertCountLabel"));
        auto* status = s.window.statusBar()->findChild<QLabel*>(QStringLiteral("alertStatusLabel"));
        QVERIFY(label != nullptr && status != nullptr);
        QVERIFY(label->isVisible() && status->isVisible());
        QCOMPARE(window->AlertCount(), 0);
        QCOMPARE(status->text(), QStringLiteral("未处理的预警：0 条"));

        // Acts as another program would: a connection of its own that inserts a copy of an
        // existing sitting. The copy needs a new id to be a separate row, and the flag and the
        // alert texts are set together so they agree.
        auto addElsewhere = [&](bool alert) {
            records::RecordsDatabase other(RecordsPathOf(plain.fixture));
            other.Open(false);
            records::Sitting sitting = StoredSittings(RecordsPathOf(plain.fixture)).front();
            sitting.id = records::NewSittingId();
            sitting.hasAlert = alert;
            sitting.alerts = alert ? QStringList{QStringLiteral("请及时关注")} : QStringList{};
            other.Insert(sitting);
        };
        addElsewhere(true);
        // Gives the window time in which it could wrongly refresh by itself, before the count is
        // checked as unchanged.
        QTest::qWait(50);
        QCOMPARE(window->Model()->rowCount(), 1);  // nothing reads by itself on a local station
        window->findChild<QPushButton*>(QStringLiteral("refreshButton"))->click();
        QCOMPARE(window->Model()->rowCount(), 2);
        QCOMPARE(window->AlertCount(), 1);
        QCOMPARE(label->text(), QStringLiteral("未处理的预警：1 条"));
        QCOMPARE(status->text(), QStringLiteral("未处理的预警：1 条"));

        addElsewhere(true);
        addElsewhere(false);
        // Key events reach a shortcut only in the active window, so the window is made active and
        // waited for before F5 is sent to the table.
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window->Table(), Qt::Key_F5);
        // One sitting from the run, one added before and two now make 4. Two of the three added
        // ones carry an alert, which gives the count of 2.
        QCOMPARE(window->Model()->rowCount(), 4);
        QCOMPARE(window->AlertCount(), 2);
        QCOMPARE(status->text(), QStringLiteral("未处理的预警：2 条"));

        window->close();
        // With the records closed there is no count at all. -1 says so, while 0 would mean that
        // they were read and hold no alert.
        QCOMPARE(window->AlertCount(), -1);
        QVERIFY(!status->isVisible());
        QVERIFY(boxes.ShownBoxes().empty());
    }

    // The whole life of a password, as the counsellor meets it: unprotected and said so in
    // red, set (the recovery key shown once), asked for on every opening, a wrong one turned
    // away, exports only while unlocked, locked when left idle, and a forgotten one replaced
    // through the recovery key.
    void recordsWindowAsksForThePasswordAndLocks() {
        PlainScale plain;
        RecordingMessageBoxes boxes;
        Session s(plain.fixture);
        const QString name = QStringLiteral("甄秘密Zxqv");
        s.window.Records().SetRespondent(name);
        s.Run(plain.scale, {1, 3, 2});
        s.Click();

        // The folder a person could copy: records.db, its log and lucen.ini.
        auto folderBytes = [&] {
            QByteArray bytes;
            for (const QString& file : {RecordsPathOf(plain.fixture),
                                        RecordsPathOf(plain.fixture) + QStringLiteral("-wal"),
                                        QFileInfo(RecordsPathOf(plain.fixture))
                                            .dir()
                                            .filePath(QStringLiteral("lucen.ini"))}) {
                QFile f(file);
                if (f.open(QIODevice::ReadOnly)) {
                    bytes += f.readAll();
                }
            }
            return bytes;
        };
        // Checked before a password is set: the respondent, the questions, the options and the
        // band must not be readable in the bytes even then.
        for (const char* text : {"甄秘密Zxqv", "问题一", "问题三", "有时", "总是", "高"}) {
            QVERIFY2(!folderBytes().contains(QByteArray(text)), text);
        }

        s.window.Records().RecordsAction()->trigger();
        lucen::app::RecordsWindow* window = s.window.Records().Window();
        QVERIFY(window != nullptr);
        auto* banner = window->findChild<QWidget*>(QStringLiteral("unprotectedBanner"));
        QVERIFY(!window->IsLocked() && !window->IsProtected());
        QVERIFY(banner->isVisible());
        QCOMPARE(window->Model()->rowCount(), 1);
        QCOMPARE(window->Model()->At(0).respondent, name);

        auto secret = [](const char* text) {
            return records::SecretBytes::FromBytes(text, std::strlen(text));
        };
        // Three refusals with different causes: 7 characters, two entries that differ, and eight
        // blanks, which are long enough but too easily guessed. Their messages are compared in the
        // same order.
        QVERIFY(!window->SetPassword(secret("1234567"), secret("1234567")));
        QVERIFY(!window->SetPassword(secret("12345678"), secret("12345679")));
        QVERIFY(!window->SetPassword(secret("        "), secret("        ")));
        const auto errors = boxes.ShownOf(RecordingMessageBoxes::Kind::Error);
        QCOMPARE(errors.size(), std::size_t{3});
        QCOMPARE(errors[0].text, QStringLiteral("密码至少要有 8 个字符。"));
        QCOMPARE(errors[1].text, QStringLiteral("两次输入的密码不一样。"));
        QVERIFY2(errors[2].text.startsWith(QStringLiteral("这个密码太容易猜到")),
                 qPrintable(errors[2].text));
        QVERIFY(!window->IsProtected());
        boxes.Clear();

        QVERIFY(window->SetPassword(secret("记录的密码12345"), secret("记录的密码12345")));
        QVERIFY(window->IsProtected() && !banner->isVisible());
        auto* keyText = window->findChild<QPlainTextEdit*>(QStringLiteral("recoveryKeyText"));
        QVERIFY(keyText != nullptr);
        const QString recovery = keyText->toPlainText();
        // Fourteen groups of four are 56 characters, and the 13 dashes between them make 69.
        QCOMPARE(recovery.size(), 69);  // 14 groups of 4 and their dashes
        keyText->window()->close();

        // Closed, then opened again: locked, and nothing can be exported.
        window->close();
        // Closing drops the list along with the access, so there is no model left from which rows
        // could be read.
        QVERIFY(window->IsLocked() && window->Model() == nullptr);
        s.window.Records().RecordsAction()->trigger();
        QVERIFY(window->IsLocked());
        const QString csv =
            QFileInfo(RecordsPathOf(plain.fixture)).dir().filePath(QStringLiteral("r.csv"));
        const QString pdf =
            QFileInfo(RecordsPathOf(plain.fixture)).dir().filePath(QStringLiteral("r.pdf"));
        lucen::app::SetSaveFileChooser(
            [&](QWidget*, const QString&, const QString&, const QString& filter) {
                // One chooser serves both exports and tells them apart by the file filter it is
                // given.
                return filter.contains(QStringLiteral("csv")) ? csv : pdf;
            });
        // The chooser would give a path, so an empty result comes from the lock and not from a
        // cancelled dialog. No file may be left behind either.
        QCOMPARE(window->ExportCsv(), QString());
        QCOMPARE(window->ExportPdf(), QString());
        QVERIFY(!QFile::exists(csv) && !QFile::exists(pdf));

        // A wrong password: a clear message on the lock page, and nothing else.
        auto* edit = window->findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
        auto* unlock = window->findChild<QPushButton*>(QStringLiteral("unlockButton"));
        auto* message = window->findChild<QLabel*>(QStringLiteral("lockMessage"));
        // The right password without its last character. The attempt is answered on the lock page
        // alone, with the field emptied and no box shown.
        edit->setText(QStringLiteral("记录的密码1234"));
        unlock->click();
        QVERIFY(window->IsLocked());
        QCOMPARE(message->text(), QStringLiteral("密码不对，测试记录没有打开。"));
        QVERIFY(edit->text().isEmpty());
        QVERIFY(boxes.ShownBoxes().empty());

        // Made at run time, as typing makes it; `typed` shares the edit's buffer.
        const QString typed = QStringLiteral("记录的密码") + QString::number(12345);
        edit->setText(typed);
        unlock->click();
        QVERIFY(!window->IsLocked());
        // Strings in Qt share their characters until one of them is changed. Setting the text let
        // the field use the same buffer as typed, so zeros seen here prove that the password was
        // overwritten in place and not just released. The length stays the same.
        QCOMPARE(typed, QString(typed.size(), QChar(0)));  // overwritten where the edit kept it
        QVERIFY(edit->text().isEmpty());
        QCOMPARE(window->Model()->rowCount(), 1);
        QCOMPARE(window->Model()->At(0).respondent, name);
        QCOMPARE(window->ExportCsv(), csv);
        QCOMPARE(window->ExportPdf(), pdf);
        QFile written(csv);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The file the user asked for holds the name in readable form, unlike the records folder
        // checked above.
        QVERIFY(written.readAll().contains(name.toUtf8()));
        lucen::app::SetSaveFileChooser(nullptr);

        // Left alone, it locks itself, and an open report goes with it.
        window->Table()->selectRow(0);
        window->OpenReport();
        QVERIFY(window->findChild<QWidget*>(QStringLiteral("reportWindow")) != nullptr);
        // Shortens the idle time to 300 ms so the lock can be watched. The check allows five
        // seconds, as a busy machine may run the timer late.
        window->SetIdleTimeout(300);
        QTRY_VERIFY_WITH_TIMEOUT(window->IsLocked(), 5000);
        QVERIFY(window->Model() == nullptr);
        // Retried because a window that is closed may be deleted only once the event loop comes
        // round to it.
        QTRY_VERIFY(window->findChild<QWidget*>(QStringLiteral("reportWindow")) == nullptr);

        // Forgotten: the recovery key sets a new one; a wrong key is turned away.
        QVERIFY(!window->UseRecoveryKey(QStringLiteral("AAAA-BBBB"), secret("新的密码abcdef"),
                                        secret("新的密码abcdef")));
        QCOMPARE(boxes.ShownOf(RecordingMessageBoxes::Kind::Error).size(), std::size_t{1});
        QVERIFY(window->IsLocked());
        // The recovery dialog hides what is typed unless asked to show it.
        QTimer::singleShot(0, window, [window] {
            // Runs inside the recovery dialog opened by the click below. The dialog is rejected at
            // the end so that the click returns, and the records stay locked for the next step.
            auto* dialog = window->findChild<QDialog*>(QStringLiteral("recoveryDialog"));
            QVERIFY(dialog != nullptr);
            auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("recoveryKeyEdit"));
            QCOMPARE(field->echoMode(), QLineEdit::Password);
            dialog->findChild<QCheckBox*>(QStringLiteral("showRecoveryKey"))->setChecked(true);
            QCOMPARE(field->echoMode(), QLineEdit::Normal);
            dialog->reject();
        });
        window->findChild<QPushButton*>(QStringLiteral("recoveryButton"))->click();
        // The key as it was shown, in lower case; the reader must accept it all the same. Success
        // both sets the new password and unlocks the window.
        QVERIFY(window->UseRecoveryKey(recovery.toLower(), secret("新的密码abcdef"),
                                       secret("新的密码abcdef")));
        QVERIFY(!window->IsLocked());
        // A new key pair came with the new password, and so a new recovery key.
        auto* newKey = window->findChild<QPlainTextEdit*>(QStringLiteral("recoveryKeyText"));
        QVERIFY(newKey != nullptr);
        QVERIFY(newKey->toPlainText().size() == 69 && newKey->toPlainText() != recovery);
        newKey->window()->close();
        QCOMPARE(window->Model()->rowCount(), 1);
        window->close();
        records::RecordsDatabase db(RecordsPathOf(plain.fixture));
        db.Open(false);
        const records::SecretBytes replaced = secret("新的密码abcdef");
        // Opens the file without the window and with the replaced password, to show that the
        // change is in the file itself. The tests without a password pass a null pointer here
        // instead.
        db.Unlock(&replaced);
        QCOMPARE(db.Count({}), 1);
        // The same search as at the start, now that the password has been set and replaced:
        // neither step may leave readable text in the folder.
        for (const char* text : {"甄秘密Zxqv", "问题一", "总是"}) {
            QVERIFY2(!folderBytes().contains(QByteArray(text)), text);
        }
    }

#ifdef LUCEN_SAMPLE_DIR
    // The sample PHQ-9 as built by the authoring tool: item 9 alerts from its first positive
    // answer on.
    void sampleItemNineAlerts() {
        RecordingMessageBoxes boxes;
        QTemporaryDir dir;
        for (const QString& name : {QStringLiteral("date.db"), QStringLiteral("lucen.ini")}) {
            // The sample is copied because a run writes answers into date.db and puts records.db
            // beside it; the sample itself has to stay as it was built.
            QVERIFY(QFile::copy(QStringLiteral(LUCEN_SAMPLE_DIR "/") + name, dir.filePath(name)));
        }
        MainWindow window(dir.filePath(QStringLiteral("date.db")));
        AdministrationView flow(window);
        window.show();
        lucen::store::Dataset& catalogue = window.Catalogue();
        catalogue.First();
        // Stops at the first scale whose name contains the text. Reaching the end means there is
        // none, which the check after the loop turns into a failure.
        while (!catalogue.Eof() &&
               !catalogue.FieldByName(schema::kName).AsString().contains(QStringLiteral("PHQ-9"))) {
            catalogue.Next();
        }
        QVERIFY(!catalogue.Eof());
        // The id is kept so that the second pass can find the scale again, wherever the first run
        // left the catalogue.
        const QVariant phq = window.Catalogue().FieldByName(schema::kId).AsVariant();
        // Two full runs that differ in the ninth answer alone. The other eight items get option 0,
        // so an alert in the second run can come from item 9 only.
        for (int ninth : {0, 1}) {
            QVERIFY(window.Catalogue().Locate(schema::kId, phq));
            window.MainButton()->click();
            for (int i = 1; i <= 9; ++i) {
                QVERIFY(flow.CurrentChoiceGroup() != nullptr);
                flow.CurrentChoiceGroup()->OptionButton(i == 9 ? ninth : 0)->click();
                window.MainButton()->click();
            }
            auto* label = window.findChild<QLabel*>(QStringLiteral("alertLabel"));
            QCOMPARE(label != nullptr, ninth == 1);
            if (label != nullptr) {
                QVERIFY2(label->text().startsWith(QStringLiteral("【红色警示】警示：第 9 题")),
                         qPrintable(label->text()));
                QVERIFY(label->font().bold());
                auto* next = window.findChild<QLabel*>(QStringLiteral("alertNextStep"));
                QVERIFY(next != nullptr);
                QVERIFY(next->text().startsWith(QStringLiteral("下一步：请现在就告诉")));
                // Saves a picture of the window only when the environment names a folder for it;
                // an ordinary run writes none.
                if (const QByteArray shots = qgetenv("LUCEN_SCREENSHOT_DIR"); !shots.isEmpty()) {
                    window.grab().save(QDir(QString::fromLocal8Bit(shots))
                                           .filePath(QStringLiteral("phq9-item9-alert.png")));
                }
            }
            // Leaves the result screen, so that an alert label or a result of this pass is not
            // found during the next.
            window.MainButton()->click();
        }
        const auto stored = StoredSittings(dir.filePath(QStringLiteral("records.db")));
        QCOMPARE(stored.size(), std::size_t{2});
        QVERIFY(!stored[0].hasAlert);
        QVERIFY(stored[1].hasAlert);
        QVERIFY(stored[1].alerts.value(0).startsWith(QStringLiteral("警示：第 9 题")));
        QVERIFY(boxes.ShownBoxes().empty());
    }

    // DASS-21 of the sample: its three factors on screen, in the sitting, the PDF and the CSV.
    void sampleDass21ShowsItsFactors() {
        RecordingMessageBoxes boxes;
        QTemporaryDir dir;
        for (const QString& name : {QStringLiteral("date.db"), QStringLiteral("lucen.ini")}) {
            QVERIFY(QFile::copy(QStringLiteral(LUCEN_SAMPLE_DIR "/") + name, dir.filePath(name)));
        }
        MainWindow window(dir.filePath(QStringLiteral("date.db")));
        AdministrationView flow(window);
        window.show();
        window.Records().SetRespondent(QStringLiteral("李四"));
        lucen::store::Dataset& catalogue = window.Catalogue();
        catalogue.First();
        while (
            !catalogue.Eof() &&
            !catalogue.FieldByName(schema::kName).AsString().contains(QStringLiteral("DASS-21"))) {
            catalogue.Next();
        }
        QVERIFY(!catalogue.Eof());
        window.MainButton()->click();
        // Depression items 3, 5, 10, 13 give 3+3+3+2 = 11, x 2 = 22 (severe); anxiety items 2
        // and 4 give 3+1 = 4, x 2 = 8 (mild, at its edge); stress nothing.
        const QList<int> values{0, 3, 3, 1, 3, 0, 0, 0, 0, 3, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
        for (int value : values) {
            QVERIFY(flow.CurrentChoiceGroup() != nullptr);
            flow.CurrentChoiceGroup()->OptionButton(value)->click();
            window.MainButton()->click();
        }
        QVERIFY(flow.ResultView() != nullptr);
        // The total is not shown, but the factor's own line must be: score and band together, 22
        // and 重度.
        QVERIFY(flow.ResultView()->toPlainText().contains(QStringLiteral("抑郁：22，重度")));
        // Its total means nothing alone: the source hides it, on screen, in the PDF and CSV.
        QVERIFY2(!flow.ResultView()->toPlainText().contains(QStringLiteral("得分：")),
                 qPrintable(flow.ResultView()->toPlainText()));
        QTableWidget* table = flow.FactorTable();
        QVERIFY(table != nullptr && table->isVisible());
        QVERIFY(!table->accessibleName().isEmpty());
        QCOMPARE(table->rowCount(), 3);
        const QStringList names{QStringLiteral("抑郁"), QStringLiteral("焦虑"),
                                QStringLiteral("压力")};
        const QStringList scores{QStringLiteral("22"), QStringLiteral("8"), QStringLiteral("0")};
        const QStringList bands{QStringLiteral("重度"), QStringLiteral("轻度"),
                                QStringLiteral("正常")};
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(table->item(row, 0)->text(), names[row]);
            QCOMPARE(table->item(row, 1)->text(), scores[row]);
            QVERIFY2(table->item(row, 2)->text().startsWith(bands[row]),
                     qPrintable(table->item(row, 2)->text()));
        }

        const QString recordsPath = dir.filePath(QStringLiteral("records.db"));
        const auto stored = StoredSittings(recordsPath);
        QCOMPARE(stored.size(), std::size_t{1});
        // The total, 22 + 8 + 0 = 30, is still recorded. The flag beside it tells the screen, the
        // report and the export to leave it out.
        QCOMPARE(stored[0].scoreText, QStringLiteral("30"));
        QVERIFY(!stored[0].totalShown);
        QCOMPARE(stored[0].factors.size(), std::size_t{3});
        for (int row = 0; row < 3; ++row) {
            const records::SittingFactor& f = stored[0].factors[static_cast<std::size_t>(row)];
            QCOMPARE(f.name, names[row]);
            QCOMPARE(f.scoreText, scores[row]);
            QVERIFY(f.bandText.startsWith(bands[row]));
        }

        const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
        lucen::app::SetSaveFileChooser(
            [&](QWidget*, const QString&, const QString&, const QString&) { return pdf; });
        window.findChild<QPushButton*>(QStringLiteral("pdfButton"))->click();
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished());
        const QString shown = QString::fromUtf8(text.readAllStandardOutput())
                                  .normalized(QString::NormalizationForm_KC);
        for (int row = 0; row < 3; ++row) {
            // Extracted text may put the cells of a table row on one line or on several, so any
            // white space is allowed between name, score and band, but not another text.
            const QRegularExpression line(names[row] + QStringLiteral("\\s*") + scores[row] +
                                          QStringLiteral("\\s*") + bands[row]);
            QVERIFY2(shown.contains(line), qPrintable(names[row] + QLatin1Char('\n') + shown));
        }
        QVERIFY2(!shown.contains(QRegularExpression(QStringLiteral("得分\\s*30"))),
                 qPrintable(shown));

        window.MainButton()->click();
        // A new chooser replaces the one for the PDF: it keeps the offered file name and puts it
        // in the temporary folder.
        lucen::app::SetSaveFileChooser(
            [&](QWidget*, const QString&, const QString& name, const QString&) {
                return dir.filePath(QFileInfo(name).fileName());
            });
        window.Records().RecordsAction()->trigger();
        lucen::app::RecordsWindow* records = window.Records().Window();
        QVERIFY(records != nullptr);
        records->Table()->clearSelection();
        const QString csvFile = records->ExportCsv();
        lucen::app::SetSaveFileChooser(nullptr);
        QFile csv(csvFile);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"));
        const QStringList header = lines.value(0).split(QLatin1Char(','));
        const QStringList row = lines.value(1).split(QLatin1Char(','));
        // The score column stays in the header, so the columns keep their places, but its field is
        // empty for a scale whose total is hidden.
        QCOMPARE(header.value(10), QStringLiteral("得分"));
        QCOMPARE(row.value(10), QString());
        for (int f = 0; f < 3; ++f) {
            // The factor columns are found by name and not by a fixed position. Each factor has
            // its score and, straight after it, its result, which is why at + 1 is read.
            const auto at = header.indexOf(names[f] + QStringLiteral("得分"));
            QVERIFY2(at >= 0, qPrintable(lines.value(0)));
            QCOMPARE(header.value(at + 1), names[f] + QStringLiteral("结果"));
            QCOMPARE(row.value(at), scores[f]);
            QVERIFY(row.value(at + 1).startsWith(bands[f]));
        }
        // The list shows the factors beside the band text.
        const QString listed = records->Table()
                                   ->model()
                                   ->index(0, records::SittingModel::BandColumn)
                                   .data()
                                   .toString();
        QVERIFY2(listed.contains(QStringLiteral("抑郁 22 重度")), qPrintable(listed));
        QCOMPARE(records->Table()
                     ->model()
                     ->index(0, records::SittingModel::ScoreColumn)
                     .data()
                     .toString(),
                 QString());
        // Nothing went wrong: the only boxes are the two exports' notes naming their files.
        const auto informed = boxes.ShownOf(RecordingMessageBoxes::Kind::Inform);
        // If each box shown is an informing one, there was neither an error nor a question. The
        // two are the PDF's and the CSV's, in the order of the exports.
        QCOMPARE(boxes.ShownBoxes().size(), informed.size());
        QCOMPARE(informed.size(), std::size_t{2});
        QVERIFY(informed[0].text.contains(pdf));
        QVERIFY(informed[1].text.contains(csvFile));
    }

    // PHQ-15 of the sample: item 4 is asked of a woman and of a person whose sex is not given,
    // never of a man, whose sitting records it as skipped and scores it nothing.
    void samplePhq15AsksItemFourOfWomenOnly() {
        RecordingMessageBoxes boxes;
        QTemporaryDir dir;
        for (const QString& name : {QStringLiteral("date.db"), QStringLiteral("lucen.ini")}) {
            QVERIFY(QFile::copy(QStringLiteral(LUCEN_SAMPLE_DIR "/") + name, dir.filePath(name)));
        }
        MainWindow window(dir.filePath(QStringLiteral("date.db")));
        AdministrationView flow(window);
        window.show();
        lucen::store::Dataset& catalogue = window.Catalogue();
        catalogue.First();
        while (
            !catalogue.Eof() &&
            !catalogue.FieldByName(schema::kName).AsString().contains(QStringLiteral("PHQ-15"))) {
            catalogue.Next();
        }
        QVERIFY(!catalogue.Eof());
        const QVariant phq = catalogue.FieldByName(schema::kId).AsVariant();
        // What a run is expected to give for one sex: the number of questions asked and the score
        // shown. The array further down is also compared with the stored sittings by index, so its
        // order is the order of the runs.
        struct Case {
            QString sex;
            int asked;
            QString score;
        };
        // Each question is answered with option 2, worth 2 points. For a man 14 questions give 28;
        // with item 4 asked as well, 15 give 30. An empty sex is treated like a woman's, so the
        // item is asked.
        const Case cases[] = {{QStringLiteral("男"), 14, QStringLiteral("28")},
                              {QStringLiteral("女"), 15, QStringLiteral("30")},
                              {QString(), 15, QStringLiteral("30")}};
        for (const Case& c : cases) {
            records::Person person;
            person.name = QStringLiteral("受测者") + c.sex;
            person.sex = c.sex;
            window.Records().SetPerson(person);
            QVERIFY(window.Catalogue().Locate(schema::kId, phq));
            window.MainButton()->click();
            QStringList captions;
            // The number of questions differs by case, so the loop runs until a result is there.
            // The bound of 20 captions lies above the 15 possible and ends a run that would go on
            // for ever.
            while (flow.ResultView() == nullptr) {
                QVERIFY(flow.CurrentChoiceGroup() != nullptr);
                QVERIFY(captions.size() < 20);
                captions << flow.CurrentChoiceGroup()->Caption();
                flow.CurrentChoiceGroup()->OptionButton(2)->click();
                window.MainButton()->click();
            }
            QCOMPARE(captions.size(), c.asked);
            // The first number in a caption is the count for this person, 14 or 15. The ordinals
            // must run on without a gap, so a man sees 14-4 for the item after the one left out.
            const QString prefix = QString::number(c.asked) + QLatin1Char('-');
            for (int i = 0; i < captions.size(); ++i) {
                QVERIFY2(captions[i].startsWith(prefix + QString::number(i + 1) + u'.'),
                         qPrintable(captions[i]));
            }
            // Finds the item by a word of its question, so the check does not depend on its place
            // in the captions.
            QCOMPARE(captions.filter(QStringLiteral("月经")).size(), c.asked == 15 ? 1 : 0);
            QVERIFY2(flow.ResultView()->toPlainText().contains(QStringLiteral("得分：") + c.score),
                     qPrintable(flow.ResultView()->toPlainText()));
            window.MainButton()->click();
        }
        const auto stored = StoredSittings(dir.filePath(QStringLiteral("records.db")));
        QCOMPARE(stored.size(), std::size_t{3});
        for (std::size_t i = 0; i < 3; ++i) {
            QCOMPARE(stored[i].scoreText, cases[i].score);
            // The stored list keeps all 15 items whoever was asked. The fourth is marked as
            // skipped and has no value for a man, which keeps it apart from an answer worth 0.
            QCOMPARE(stored[i].answers.size(), std::size_t{15});
            const records::Answer& fourth = stored[i].answers[3];
            QCOMPARE(fourth.skipped, cases[i].asked == 14);
            QCOMPARE(fourth.value, cases[i].asked == 14 ? std::optional<int>() : std::optional(2));
        }
        QVERIFY(boxes.ShownBoxes().empty());
    }
#endif
};

int main(int argc, char** argv) {
    // Checked before Qt Test sees the arguments, which it would refuse as unknown. The count of 4
    // is also what allows RunChild to read argv[2] and argv[3].
    if (argc == 4 && std::strcmp(argv[1], "--run-one") == 0) {
        return RunChild(argc, argv);
    }
    QApplication app(argc, argv);
    RecordsFlowTest test;
    // Passes the arguments on, so single tests and output formats can be chosen on the command
    // line. The result is the number of failed tests, and 0 means that all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "test_records_flow.moc"
