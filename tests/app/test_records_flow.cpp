#include <lucen/app/administration_view.h>
#include <lucen/app/choice_group.h>
#include <lucen/app/error_display.h>
#include <lucen/app/main_window.h>
#include <lucen/app/message_boxes.h>
#include <lucen/app/records_feature.h>
#include <lucen/app/records_window.h>
#include <lucen/app/respondent_dialog.h>
#include <lucen/records/fingerprint.h>
#include <lucen/records/records_database.h>
#include <lucen/records/sitting_model.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QSysInfo>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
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

const QString kDisclaimerShown = QStringLiteral(
    "声明：本程序所提供的量表、测试结果及建议等仅供参考,不作为诊断及医疗依据!\n\n得分：");

// records.db of a fixture, beside its date.db.
// One sitting as a program of this version records it.
records::Sitting StoredSittingForTest() {
    records::Sitting s;
    s.id = records::NewSittingId();
    s.finishedUtc = QDateTime::currentDateTimeUtc();
    s.startedUtc = s.finishedUtc.addSecs(-60);
    s.seat = QStringLiteral("机房");
    s.scaleId = 1;
    s.scaleName = QStringLiteral("量表");
    s.fingerprint = QStringLiteral("sha256:00");
    s.answers.push_back({1, 2, QStringLiteral("问题"), QStringLiteral("选项"), 1});
    return s;
}

QString RecordsPathOf(const FlowFixture& fixture) {
    return QFileInfo(fixture.DatabasePath()).dir().filePath(QStringLiteral("records.db"));
}

struct Session {
    explicit Session(const FlowFixture& fixture) : window(fixture.DatabasePath()), flow(window) {
        window.show();
    }
    void Select(int id) { QVERIFY(window.Catalogue().Locate(schema::kId, id)); }
    void Click() { window.MainButton()->click(); }
    ChoiceGroup* Panel() const { return flow.CurrentChoiceGroup(); }
    void Answer(int index) {
        QVERIFY(Panel() != nullptr);
        Panel()->OptionButton(index)->click();
        Click();
    }
    // Starts the selected scale and answers its questions with these option indexes.
    void Run(int scale, const QList<int>& picks) {
        Select(scale);
        Click();
        for (int pick : picks) {
            Answer(pick);
        }
    }
    QString Result() const {
        return flow.ResultView() != nullptr ? flow.ResultView()->toPlainText() : QString();
    }
    QString Note() const {
        auto* note = window.findChild<QLabel*>(QStringLiteral("recordNote"));
        return note != nullptr ? note->text() : QString();
    }
    bool HasReportButtons() const {
        return window.findChild<QPushButton*>(QStringLiteral("printButton")) != nullptr &&
               window.findChild<QPushButton*>(QStringLiteral("pdfButton")) != nullptr;
    }
    MainWindow window;
    AdministrationView flow;
};

std::vector<records::Sitting> StoredSittings(const QString& path) {
    records::RecordsDatabase db(path);
    db.Open(false);
    db.Unlock(nullptr);  // no password set in these tests
    return db.Page({}, records::SittingSort{records::SortColumn::Time, false}, 0, -1);
}

// Counts rows and checks integrity with a connection of its own.
struct RawCheck {
    int rows = -1;
    QString integrity;
};
RawCheck CheckRaw(const QString& path) {
    RawCheck check;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next()) {
                check.integrity = q.value(0).toString();
            }
            if (q.exec(QStringLiteral("SELECT count(*) FROM sittings")) && q.next()) {
                check.rows = q.value(0).toInt();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return check;
}

// Child mode of the kill test: runs one test and says so once the result is on screen.
int RunChild(int argc, char** argv) {
    QApplication app(argc, argv);
    lucen::app::SetApplicationTitle(lucen::app::kApplicationTitle);
    RecordingMessageBoxes boxes;
    MainWindow window(QString::fromLocal8Bit(argv[2]));
    AdministrationView flow(window);
    window.show();
    window.Records().SetRespondent(QStringLiteral("被杀死的进程"));
    if (!window.Catalogue().Locate(schema::kId, QString::fromLatin1(argv[3]).toInt())) {
        return 2;
    }
    window.MainButton()->click();
    while (flow.CurrentChoiceGroup() != nullptr) {
        flow.CurrentChoiceGroup()->OptionButton(2)->click();
        window.MainButton()->click();
    }
    QTimer::singleShot(0, [&flow, &boxes] {
        const bool shown = flow.ResultView() != nullptr && boxes.ShownBoxes().empty();
        std::printf("%s\n", shown ? "RESULT SHOWN" : "NO RESULT");
        std::fflush(stdout);
    });
    return app.exec();
}

}  // namespace

class RecordsFlowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { lucen::app::SetApplicationTitle(lucen::app::kApplicationTitle); }

    void wholeRunRecordsOneSittingThenASecond() {
        PlainScale plain;
        RecordingMessageBoxes boxes;
        Session s(plain.fixture);
        s.window.Records().SetRespondent(QStringLiteral("张三"));
        QVERIFY(!QFile::exists(RecordsPathOf(plain.fixture)));
        s.Run(plain.scale, {1, 3, 2});
        QCOMPARE(s.Result(), kDisclaimerShown + QStringLiteral("6\n高"));
        QVERIFY(boxes.ShownBoxes().empty());
        QCOMPARE(s.Note(), QStringLiteral("本次测试已记录。"));
        QVERIFY(s.HasReportButtons());
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(RecordsPathOf(plain.fixture)).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, static_cast<mode_t>(0600));

        std::vector<records::Sitting> stored = StoredSittings(RecordsPathOf(plain.fixture));
        QCOMPARE(stored.size(), std::size_t{1});
        const records::Sitting& first = stored[0];
        QCOMPARE(first.respondent, QStringLiteral("张三"));
        QCOMPARE(first.scaleId, qint64{plain.scale});
        QCOMPARE(first.scaleName, QStringLiteral("情绪量表"));
        QCOMPARE(first.seat, QSysInfo::machineHostName());
        QCOMPARE(first.score, 6.0);
        QCOMPARE(first.scoreText, QStringLiteral("6"));
        QCOMPARE(first.band, 2);
        QCOMPARE(first.bandText, QStringLiteral("高"));
        QVERIFY(!first.categoryCode);
        QVERIFY(!first.hasAlert);
        QVERIFY(first.startedUtc.isValid() && first.startedUtc <= first.finishedUtc);
        QVERIFY(first.finishedUtc.secsTo(QDateTime::currentDateTimeUtc()) < 60);
        const std::vector<records::Answer> expected{
            {1, plain.items[0], QStringLiteral("问题一"), QStringLiteral("有时"), 1},
            {2, plain.items[1], QStringLiteral("问题二"), QStringLiteral("总是"), 3},
            {3, plain.items[2], QStringLiteral("问题三"), QStringLiteral("经常"), 2}};
        QVERIFY(first.answers == expected);
        QCOMPARE(first.fingerprint,
                 records::ContentFingerprint(plain.fixture.DatabasePath(), plain.scale));

        // The result screen's "导出 PDF…" writes the report of this sitting.
        const QString pdf =
            QFileInfo(RecordsPathOf(plain.fixture)).dir().filePath(QStringLiteral("r.pdf"));
        lucen::app::SetSaveFileChooser(
            [&](QWidget*, const QString&, const QString&, const QString&) { return pdf; });
        s.window.findChild<QPushButton*>(QStringLiteral("pdfButton"))->click();
        lucen::app::SetSaveFileChooser(nullptr);
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished());
        const QString shown = QString::fromUtf8(text.readAllStandardOutput())
                                  .normalized(QString::NormalizationForm_KC);
        for (const QString& wanted : {QStringLiteral("情绪量表"), QStringLiteral("张三"),
                                      QStringLiteral("问题三"), QStringLiteral("总是")}) {
            QVERIFY2(shown.contains(wanted), qPrintable(wanted));
        }
        QVERIFY(boxes.ShownBoxes().empty());

        // Recorded, the answers are gone from date.db; the same person again starts with nothing
        // chosen, and the second run is a second sitting.
        for (int item : plain.items) {
            QVERIFY(plain.fixture.StoredValue(item, schema::kScore).isNull());
        }
        s.Click();
        s.Select(plain.scale);
        s.Click();
        QCOMPARE(s.Panel()->ItemIndex(), -1);
        for (int pick : {1, 3, 2}) {
            s.Answer(pick);
        }
        QCOMPARE(s.Result(), kDisclaimerShown + QStringLiteral("6\n高"));
        stored = StoredSittings(RecordsPathOf(plain.fixture));
        QCOMPARE(stored.size(), std::size_t{2});
        QVERIFY(stored[0].id != stored[1].id);
        QVERIFY(stored[1].answers == expected);
        QCOMPARE(CheckRaw(RecordsPathOf(plain.fixture)).integrity, QStringLiteral("ok"));
    }

    // A catalogue entry below a scale is no question: the sitting holds the scale's own items.
    void entriesBelowAScaleAreNoAnswers() {
        RecordingMessageBoxes boxes;
        FlowFixture fixture;
        const int scale = fixture.AddScale(QStringLiteral("混合量表"), std::nullopt);
        const int item = fixture.AddItem(scale, QStringLiteral("问题一"), kFourValues, kFour);
        const int inner = fixture.AddScale(QStringLiteral("下层量表"), scale);
        fixture.AddItem(inner, QStringLiteral("下层的问题"), kFourValues, kFour);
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
        QCOMPARE(s.Result(), kDisclaimerShown + QStringLiteral("1.5\n女高"));
        const auto stored = StoredSittings(RecordsPathOf(fixture));
        QCOMPARE(stored.size(), std::size_t{1});
        QCOMPARE(stored[0].categoryCode, std::optional<int>(2));
        QCOMPARE(stored[0].categoryCaption, QStringLiteral("女"));
        QCOMPARE(stored[0].multiplier, 0.5);
        QCOMPARE(stored[0].scoreText, QStringLiteral("1.5"));
        QCOMPARE(stored[0].respondent, QString());
        QCOMPARE(stored[0].answers.size(), std::size_t{1});
    }

    void respondentChangeClearsStoredAnswers() {
        PlainScale plain;
        RecordingMessageBoxes boxes;
        Session s(plain.fixture);
        auto* label = s.window.statusBar()->findChild<QLabel*>(QStringLiteral("respondentLabel"));
        QVERIFY(label != nullptr);
        QCOMPARE(label->text(), QStringLiteral("受测者：匿名"));

        // Left midway with 退出测试 by a named person, the answers wait for them ...
        s.window.Records().SetRespondent(QStringLiteral("王五"));
        s.Select(plain.scale);
        s.Click();
        s.Answer(1);
        s.Answer(3);
        s.window.QuitButton()->click();
        QVERIFY(s.window.Records().RespondentAction()->isEnabled());
        QCOMPARE(plain.fixture.StoredValue(plain.items[1], schema::kScore).toInt(), 3);
        // ... until 受测者… is confirmed, even with the same name: that is a new person.

        // Through the dialog, as the user does it.
        QTimer::singleShot(0, [] {
            auto* dialog =
                qobject_cast<lucen::app::RespondentDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            dialog->Edit()->setText(QStringLiteral(" 王五 "));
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
        const QString lockName = QUuid::createUuid().toString();
        int rowsBefore = 0;
        if (kind == QStringLiteral("locked") || kind == QStringLiteral("read-only")) {
            records::RecordsDatabase db(path);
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
            QVERIFY2(q.exec(QStringLiteral("BEGIN EXCLUSIVE")), qPrintable(q.lastError().text()));
        }
        {
            RecordingMessageBoxes boxes;
            Session s(plain.fixture);
            s.Run(plain.scale, {1, 3, 2});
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
        if (QSqlDatabase::contains(lockName)) {
            QSqlDatabase::database(lockName).close();
            QSqlDatabase::removeDatabase(lockName);
        }
        if (kind == QStringLiteral("locked") || kind == QStringLiteral("read-only")) {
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
            QVERIFY(QFile::copy(plain.fixture.DatabasePath(), path));
        } else {
            {
                records::RecordsDatabase db(path);
                db.Open(true);
                db.Insert(StoredSittingForTest());
            }
            const QString name = QUuid::createUuid().toString();
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(path);
                QVERIFY(db.open());
                QVERIFY(QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = 2")));
            }
            QSqlDatabase::removeDatabase(name);
        }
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
            QTRY_COMPARE(status->text(), QStringLiteral("共 1 条记录"));
        } else {
            QVERIFY2(status->text().contains(says) && status->text().contains(path),
                     qPrintable(status->text()));
        }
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
            if (QFile::exists(path)) {
                QVERIFY(QFile::rename(path, kept));
            }
            QVERIFY(QDir().mkdir(path));
        };
        auto unblocked = [&] {
            QVERIFY(QDir().rmdir(path));
            if (QFile::exists(kept)) {
                QVERIFY(QFile::rename(kept, path));
            }
        };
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
            QTRY_COMPARE_WITH_TIMEOUT(s.Note(), QStringLiteral("本次测试已记录（重试后保存）。"),
                                      10000);
        }
        {
            // By the next sitting, which is recorded after it.
            blocked();
            Session s(plain.fixture);
            heldRun(s, QStringLiteral("丙"));
            s.Click();
            unblocked();
            s.window.Records().SetRespondent(QStringLiteral("丁"));
            s.Run(plain.scale, {0, 0, 0});
            QCOMPARE(s.Note(), QStringLiteral("本次测试已记录。"));
        }
        std::vector<QString> respondents;
        for (const records::Sitting& sitting : StoredSittings(path)) {
            respondents.push_back(sitting.respondent);
        }
        std::sort(respondents.begin(), respondents.end());
        QCOMPARE(respondents, (std::vector<QString>{QStringLiteral("丁"), QStringLiteral("丙"),
                                                    QStringLiteral("乙"), QStringLiteral("甲")}));
        {
            // Closing with one still held asks first; Cancel keeps the window and the sitting.
            blocked();
            Session s(plain.fixture);
            heldRun(s, QStringLiteral("戊"));
            boxes.Clear();
            QVERIFY(!s.window.close());
            QVERIFY(s.window.isVisible());
            const auto asked = boxes.ShownOf(RecordingMessageBoxes::Kind::Confirm);
            QCOMPARE(asked.size(), std::size_t{1});
            QVERIFY2(asked[0].text.contains(QStringLiteral("1 次测试没有保存")),
                     qPrintable(asked[0].text));
            unblocked();
            QVERIFY(s.window.close());
        }
        QCOMPARE(StoredSittings(path).size(), std::size_t{5});
    }

    void killedRightAfterResultKeepsSitting() {
        PlainScale plain;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--run-one"), plain.fixture.DatabasePath(),
                     QString::number(plain.scale)});
        QVERIFY(child.waitForStarted());
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput()).contains('\n'), 20000);
        QCOMPARE(out.trimmed(), QByteArray("RESULT SHOWN"));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const RawCheck check = CheckRaw(RecordsPathOf(plain.fixture));
        QCOMPARE(check.integrity, QStringLiteral("ok"));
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
        plain.fixture.Exec(QStringLiteral("ALTER TABLE \"量表\" ADD COLUMN \"警示\" TEXT"), {});
        const QString alert = QStringLiteral("请及时关注|自伤风险");
        plain.fixture.SetStoredValue(plain.items[2], schema::kAlert,
                                     plain.fixture.Enciphered(QStringLiteral("2|") + alert));
        RecordingMessageBoxes boxes;
        Session s(plain.fixture);
        s.Run(plain.scale, {0, 0, pick});
        const QString band = pick >= 3 ? QStringLiteral("中") : QStringLiteral("低");
        QCOMPARE(s.Result(), kDisclaimerShown + QString::number(pick) + QLatin1Char('\n') + band +
                                 (alerted ? QLatin1Char('\n') + alert : QString()));
        const auto stored = StoredSittings(RecordsPathOf(plain.fixture));
        QCOMPARE(stored.size(), std::size_t{1});
        QCOMPARE(stored[0].hasAlert, alerted);
        QCOMPARE(stored[0].alerts, alerted ? QStringList{alert} : QStringList{});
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
        lucen::app::SetSaveFileChooser(
            [&](QWidget*, const QString&, const QString& name, const QString&) {
                return QDir(QFileInfo(RecordsPathOf(plain.fixture)).dir()).filePath(name);
            });
        s.window.Records().RecordsAction()->trigger();
        lucen::app::RecordsWindow* window = s.window.Records().Window();
        QVERIFY(window != nullptr && window->isVisible());
        auto* model = window->Model();
        QCOMPARE(model->rowCount(), 3);
        // Newest first.
        QCOMPARE(model->At(0).respondent, QStringLiteral("alice b"));

        auto* filter = window->findChild<QLineEdit*>(QStringLiteral("respondentFilter"));
        filter->setText(QStringLiteral("ALICE"));
        QTRY_COMPARE(model->rowCount(), 2);

        // Deleting asks first; Cancel keeps the sitting.
        window->Table()->selectRow(0);
        auto* remove = window->findChild<QPushButton*>(QStringLiteral("deleteButton"));
        remove->click();
        QCOMPARE(boxes.ShownOf(RecordingMessageBoxes::Kind::Confirm).size(), std::size_t{1});
        QCOMPARE(model->rowCount(), 2);
        window->Table()->selectRow(0);
        boxes.SetNextAnswer(true);
        remove->click();
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->At(0).respondent, QStringLiteral("Alice, A"));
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
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(bytes.count("\r\n"), 3);
        QVERIFY(bytes.contains("\"Alice, A\""));
        QVERIFY(bytes.contains(",Bob,"));
        QVERIFY(boxes.ShownOf(RecordingMessageBoxes::Kind::Error).empty());

        // A sitting recorded while the window is open shows at once.
        s.window.Records().SetRespondent(QStringLiteral("Carol"));
        s.Run(plain.scale, {0, 0, 0});
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->At(0).respondent, QStringLiteral("Carol"));
        s.Click();

        window->Table()->selectRow(0);
        window->OpenReport();
        auto* report = window->findChild<QWidget*>(QStringLiteral("reportWindow"));
        QVERIFY(report != nullptr && report->isVisible());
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
        QCOMPARE(recovery.size(), 69);  // 14 groups of 4 and their dashes
        keyText->window()->close();

        // Closed, then opened again: locked, and nothing can be exported.
        window->close();
        QVERIFY(window->IsLocked() && window->Model() == nullptr);
        s.window.Records().RecordsAction()->trigger();
        QVERIFY(window->IsLocked());
        const QString csv =
            QFileInfo(RecordsPathOf(plain.fixture)).dir().filePath(QStringLiteral("r.csv"));
        const QString pdf =
            QFileInfo(RecordsPathOf(plain.fixture)).dir().filePath(QStringLiteral("r.pdf"));
        lucen::app::SetSaveFileChooser(
            [&](QWidget*, const QString&, const QString&, const QString& filter) {
                return filter.contains(QStringLiteral("csv")) ? csv : pdf;
            });
        QCOMPARE(window->ExportCsv(), QString());
        QCOMPARE(window->ExportPdf(), QString());
        QVERIFY(!QFile::exists(csv) && !QFile::exists(pdf));

        // A wrong password: a clear message on the lock page, and nothing else.
        auto* edit = window->findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
        auto* unlock = window->findChild<QPushButton*>(QStringLiteral("unlockButton"));
        auto* message = window->findChild<QLabel*>(QStringLiteral("lockMessage"));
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
        QCOMPARE(typed, QString(typed.size(), QChar(0)));  // overwritten where the edit kept it
        QVERIFY(edit->text().isEmpty());
        QCOMPARE(window->Model()->rowCount(), 1);
        QCOMPARE(window->Model()->At(0).respondent, name);
        QCOMPARE(window->ExportCsv(), csv);
        QCOMPARE(window->ExportPdf(), pdf);
        QFile written(csv);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll().contains(name.toUtf8()));
        lucen::app::SetSaveFileChooser(nullptr);

        // Left alone, it locks itself, and an open report goes with it.
        window->Table()->selectRow(0);
        window->OpenReport();
        QVERIFY(window->findChild<QWidget*>(QStringLiteral("reportWindow")) != nullptr);
        window->SetIdleTimeout(300);
        QTRY_VERIFY_WITH_TIMEOUT(window->IsLocked(), 5000);
        QVERIFY(window->Model() == nullptr);
        QTRY_VERIFY(window->findChild<QWidget*>(QStringLiteral("reportWindow")) == nullptr);

        // Forgotten: the recovery key sets a new one; a wrong key is turned away.
        QVERIFY(!window->UseRecoveryKey(QStringLiteral("AAAA-BBBB"), secret("新的密码abcdef"),
                                        secret("新的密码abcdef")));
        QCOMPARE(boxes.ShownOf(RecordingMessageBoxes::Kind::Error).size(), std::size_t{1});
        QVERIFY(window->IsLocked());
        // The recovery dialog hides what is typed unless asked to show it.
        QTimer::singleShot(0, window, [window] {
            auto* dialog = window->findChild<QDialog*>(QStringLiteral("recoveryDialog"));
            QVERIFY(dialog != nullptr);
            auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("recoveryKeyEdit"));
            QCOMPARE(field->echoMode(), QLineEdit::Password);
            dialog->findChild<QCheckBox*>(QStringLiteral("showRecoveryKey"))->setChecked(true);
            QCOMPARE(field->echoMode(), QLineEdit::Normal);
            dialog->reject();
        });
        window->findChild<QPushButton*>(QStringLiteral("recoveryButton"))->click();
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
        db.Unlock(&replaced);
        QCOMPARE(db.Count({}), 1);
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
            QVERIFY(QFile::copy(QStringLiteral(LUCEN_SAMPLE_DIR "/") + name, dir.filePath(name)));
        }
        MainWindow window(dir.filePath(QStringLiteral("date.db")));
        AdministrationView flow(window);
        window.show();
        lucen::store::Dataset& catalogue = window.Catalogue();
        catalogue.First();
        while (!catalogue.Eof() &&
               !catalogue.FieldByName(schema::kName).AsString().contains(QStringLiteral("PHQ-9"))) {
            catalogue.Next();
        }
        QVERIFY(!catalogue.Eof());
        const QVariant phq = window.Catalogue().FieldByName(schema::kId).AsVariant();
        for (int ninth : {0, 1}) {
            QVERIFY(window.Catalogue().Locate(schema::kId, phq));
            window.MainButton()->click();
            for (int i = 1; i <= 9; ++i) {
                QVERIFY(flow.CurrentChoiceGroup() != nullptr);
                flow.CurrentChoiceGroup()->OptionButton(i == 9 ? ninth : 0)->click();
                window.MainButton()->click();
            }
            const QString result = flow.ResultView()->toPlainText();
            QCOMPARE(result.contains(QStringLiteral("第 9 题")), ninth == 1);
            window.MainButton()->click();
        }
        const auto stored = StoredSittings(dir.filePath(QStringLiteral("records.db")));
        QCOMPARE(stored.size(), std::size_t{2});
        QVERIFY(!stored[0].hasAlert);
        QVERIFY(stored[1].hasAlert);
        QVERIFY(stored[1].alerts.value(0).startsWith(QStringLiteral("警示：第 9 题")));
        QVERIFY(boxes.ShownBoxes().empty());
    }
#endif
};

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--run-one") == 0) {
        return RunChild(argc, argv);
    }
    QApplication app(argc, argv);
    RecordsFlowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_records_flow.moc"
