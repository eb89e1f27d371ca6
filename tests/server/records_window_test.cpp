/*
 * Drives the counsellor's records window inside the real main window, over sittings in a
 * PostgreSQL cluster started for the run. Seats deliver to it either from this process or from a
 * second copy of this program, which main turns into a delivering seat when given --deliver-alert.
 * The slots share one server and run in the order they are declared, so sittings and the key's
 * password carry over: the first slot ends by setting the password that later ones unlock with. A
 * slot added or moved has to respect that chain.
 */
#include <lucen/app/main_window.h>
#include <lucen/app/message_boxes.h>
#include <lucen/app/people_window.h>
#include <lucen/app/plan_window.h>
#include <lucen/app/records_feature.h>
#include <lucen/app/records_window.h>
#include <lucen/records/records_database.h>
#include <lucen/records/sitting_model.h>
#include <lucen/seat/server.h>
#include <lucen/seat/server_records.h>

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "pg_cluster.h"
#include "test_flow_fixture.h"

using lucen::app::RecordingMessageBoxes;
using lucen::testing::PgCluster;
namespace records = lucen::records;
namespace seat = lucen::seat;
namespace store = lucen::store;

namespace {

const QDateTime kNoon = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

// Has the same name as the type, so the type is always written records::Sitting here. Each call
// takes a new id and sets the start 300 seconds before the end. The result has a score of 1 and no
// person details or alert; tests that need those fill them in afterwards.
records::Sitting Sitting(const QString& respondent, const QDateTime& finished) {
    records::Sitting s;
    s.id = records::NewSittingId();
    s.startedUtc = finished.addSecs(-300);
    s.finishedUtc = finished;
    s.seat = QStringLiteral("机房-07");
    s.scaleId = 1;
    s.scaleName = QStringLiteral("情绪量表");
    s.respondent = respondent;
    s.answers.push_back({1, 2, QStringLiteral("问题一"), QStringLiteral("有时"), 1});
    s.score = 1;
    s.scoreText = QStringLiteral("1");
    s.bandText = QStringLiteral("低");
    return s;
}

// strlen counts bytes, not characters: with UTF-8 text "服务器上的密码1" is 7 × 3 + 1 = 22 bytes. The
// same password typed into the window has to come out as the same bytes to open the key.
records::SecretBytes Secret(const char* text) {
    return records::SecretBytes::FromBytes(text, std::strlen(text));
}

}  // namespace

// The counsellor's station: the records window of a program in seat mode, over the sittings
// the seats delivered to a real server.
class ServerRecordsWindowTest : public QObject {
    Q_OBJECT

private:
    // Made in initTestCase and shared by the slots. It stays null when PostgreSQL is not
    // installed, in which case the slots that use it do not run.
    std::unique_ptr<PgCluster> m_cluster;

    // The same database under a chosen login: the user decides whether the server treats the
    // connection as a seat, a counsellor or the superuser.
    seat::ServerSettings Settings(const QString& user) const {
        return seat::ServerSettings::FromConnInfo(
            m_cluster->ConnInfo(QStringLiteral("lucen"), user));
    }

    // Goes through a connection of its own that closes when the call ends, as a seat apart from
    // the window would. QCOMPARE returns only from this helper: on a mismatch the test is marked
    // failed, but the calling slot carries on.
    void Deliver(const std::vector<records::Sitting>& sittings) {
        seat::ServerConnection seat(Settings(QStringLiteral("seat1")));
        seat.Open();
        QSqlDatabase db = seat.Connection();
        const records::PublicKey key = seat::LoadServerPublicKey(db);
        std::vector<records::SealedSitting> sealed;
        for (const records::Sitting& s : sittings) {
            sealed.push_back(records::SealSitting(key, s));
        }
        QCOMPARE(seat::DeliverSittings(db, sealed), static_cast<int>(sittings.size()));
    }

    // Counts in the table itself, so a deletion can be told from a row that merely vanished from
    // the window's model.
    int ServerCount() const {
        return m_cluster
            ->Psql(QStringLiteral("SELECT count(*) FROM lucen.sittings"), QStringLiteral("lucen"))
            .trimmed()
            .toInt();
    }

private slots:
    // A missing PostgreSQL is a failure when the environment variable CI is exactly "true", and a
    // skip elsewhere. Both macros return at once, and a failed or skipped initTestCase keeps the
    // test slots from running.
    void initTestCase() {
        if (!PgCluster::Available()) {
            const char* ci = std::getenv("CI");
            if (ci != nullptr && std::strcmp(ci, "true") == 0) {
                QFAIL("PostgreSQL 15 is not installed");
            }
            QSKIP("PostgreSQL 15 is not installed");
        }
        m_cluster = std::make_unique<PgCluster>();
        // On its own, since PostgreSQL refuses CREATE DATABASE inside a transaction block.
        m_cluster->Psql(QStringLiteral("CREATE DATABASE lucen"));
        seat::ServerConnection admin(Settings(PgCluster::SuperUser()));
        admin.Open();
        QSqlDatabase db = admin.Connection();
        // The order matters: Setup has to prepare the database before EnsureServerKey can store a
        // key in it.
        seat::server::Setup(db);
        QVERIFY(seat::EnsureServerKey(db, Secret("服务器上的密码1")));
        // IN ROLE needs the group roles lucen_seat and lucen_counsellor to exist already, so the
        // two logins are created after Setup.
        m_cluster->Psql(QStringLiteral("CREATE ROLE seat1 LOGIN IN ROLE lucen_seat; "
                                       "CREATE ROLE counsellor1 LOGIN IN ROLE lucen_counsellor"),
                        QStringLiteral("lucen"));
    }

    // Lets go of the cluster while the test object still lives. Resetting an empty pointer does
    // nothing, so this also holds when initTestCase returned early.
    void cleanupTestCase() { m_cluster.reset(); }

    // One long session at the counsellor's station, where each step builds on the one before. It
    // leaves Alice and Bob on the server and the key under its last password, and the slots below
    // start from that.
    void counsellorReadsLocksAndDeletesTheServersRecords() {
        const records::Sitting alice = Sitting(QStringLiteral("Alice 甄秘密"), kNoon);
        const records::Sitting bob = Sitting(QStringLiteral("Bob"), kNoon.addDays(1));
        Deliver({alice, bob});

        lucen::testing::PlainScale plain;
        // Declared before the window, so it is destroyed after it and still records whatever the
        // window shows while closing.
        RecordingMessageBoxes boxes;
        lucen::app::MainWindow window(plain.fixture.DatabasePath());
        window.show();
        // Chosen before the records action is triggered, so the window opens on the server's
        // records from the start.
        window.Records().UseServerRecords(Settings(QStringLiteral("counsellor1")), QString());
        QVERIFY(window.Records().UsesServerRecords());
        window.Records().RecordsAction()->trigger();
        lucen::app::RecordsWindow* records = window.Records().Window();
        QVERIFY(records != nullptr && records->isVisible());
        // The host part depends on the cluster, so only the login in front of it and the database
        // name at the end are checked.
        QVERIFY2(
            records->windowTitle().startsWith(QStringLiteral("测试记录 — 服务器 counsellor1@")),
            qPrintable(records->windowTitle()));
        QVERIFY(records->windowTitle().endsWith(QStringLiteral("/lucen")));
        const QString source = records->findChild<QLabel*>(QStringLiteral("sourceLabel"))->text();
        QVERIFY2(source.startsWith(QStringLiteral("服务器上的测试记录：counsellor1@")),
                 qPrintable(source));
        // server-setup wrapped the key under a password: the window opens locked, never
        // unprotected; a wrong password is turned away, the right one opens.
        QVERIFY(records->IsLocked() && records->IsProtected());
        QVERIFY(!records->findChild<QWidget*>(QStringLiteral("unprotectedBanner"))->isVisible());
        auto* edit = records->findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
        auto* unlock = records->findChild<QPushButton*>(QStringLiteral("unlockButton"));
        auto* message = records->findChild<QLabel*>(QStringLiteral("lockMessage"));
        // Differs from the right password in the last digit only.
        edit->setText(QStringLiteral("服务器上的密码2"));
        unlock->click();
        QVERIFY(records->IsLocked());
        QCOMPARE(message->text(), QStringLiteral("密码不对，测试记录没有打开。"));
        edit->setText(QStringLiteral("服务器上的密码1"));
        unlock->click();
        QVERIFY(!records->IsLocked());
        QCOMPARE(records->Model()->rowCount(), 2);
        // Newest first: Bob finished a day after Alice.
        QCOMPARE(records->Model()->At(0).respondent, QStringLiteral("Bob"));

        auto* filter = records->findChild<QLineEdit*>(QStringLiteral("respondentFilter"));
        // Lower case finds "Alice 甄秘密", so the search ignores case. QTRY_COMPARE keeps the event
        // loop running until the count fits, because the filter need not have taken effect when
        // setText returns.
        filter->setText(QStringLiteral("alice"));
        QTRY_COMPARE(records->Model()->rowCount(), 1);
        filter->clear();
        QTRY_COMPARE(records->Model()->rowCount(), 2);

        // A change wraps the same key again (the seats are pinned to its public key): no new
        // recovery key to show.
        QVERIFY(records->SetPassword(Secret("服务器上的密码3"), Secret("服务器上的密码3")));
        QVERIFY(records->IsProtected());
        QVERIFY(records->findChild<QPlainTextEdit*>(QStringLiteral("recoveryKeyText")) == nullptr);
        QCOMPARE(m_cluster
                     ->Psql(QStringLiteral("SELECT protected FROM lucen.record_key"),
                            QStringLiteral("lucen"))
                     .trimmed(),
                 QStringLiteral("1"));
        QString recovery;
        {
            // The window shows no recovery key after this change, so the test takes it over a
            // second connection under the new password. The braces end that connection before the
            // window is used again.
            records::RecordsDatabase db(
                seat::ServerRecords(Settings(QStringLiteral("counsellor1")), QString()));
            db.Open(false);
            const records::SecretBytes third = Secret("服务器上的密码3");
            db.Unlock(&third);
            recovery = QString::fromStdString(db.RecoveryKey());
        }

        // Closed and opened again: locked; the old password no longer opens.
        records->close();
        // Closing locks the records; opening the window again does not ask less than the first
        // time did.
        QVERIFY(records->IsLocked());
        window.Records().RecordsAction()->trigger();
        QVERIFY(records->IsLocked());
        // The edit and button found earlier are used again, which works because the action shows
        // the same window again instead of building a new one.
        edit->setText(QStringLiteral("服务器上的密码1"));
        unlock->click();
        QVERIFY(records->IsLocked());
        edit->setText(QStringLiteral("服务器上的密码3"));
        unlock->click();
        QVERIFY(!records->IsLocked());
        QCOMPARE(records->Model()->rowCount(), 2);

        // A sitting a seat delivers meanwhile shows on reloading.
        const records::Sitting carol = Sitting(QStringLiteral("Carol"), kNoon.addDays(2));
        Deliver({carol});
        // Plain QCOMPARE follows, so Reload has to have the new row in the model by the time it
        // returns.
        records->Reload();
        QCOMPARE(records->Model()->rowCount(), 3);
        QCOMPARE(records->Model()->At(0).respondent, QStringLiteral("Carol"));

        QTemporaryDir out;
        const QString csv = out.filePath(QStringLiteral("r.csv"));
        // Stands in for the save dialog, which would otherwise wait for a person. The lambda holds
        // csv by reference, so the chooser is set back to null before that string goes out of
        // scope.
        lucen::app::SetSaveFileChooser(
            [&](QWidget*, const QString&, const QString&, const QString&) { return csv; });
        QCOMPARE(records->ExportCsv(), csv);
        lucen::app::SetSaveFileChooser(nullptr);
        QFile written(csv);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        // Compared as UTF-8 bytes. The commas around Carol show that the name is a field of its
        // own and written without quotes.
        QVERIFY(bytes.contains(QStringLiteral("Alice 甄秘密").toUtf8()));
        QVERIFY(bytes.contains(",Carol,"));

        // Deleting removes the sitting from the server.
        records->Table()->selectRow(0);
        // The answer has to be set before the click, because the confirmation is asked while the
        // click is being handled. Row 0 is Carol, the newest, so Alice and Bob remain.
        boxes.SetNextAnswer(true);
        records->findChild<QPushButton*>(QStringLiteral("deleteButton"))->click();
        QCOMPARE(records->Model()->rowCount(), 2);
        QCOMPARE(ServerCount(), 2);

        // Idle: locked; the recovery key sets a new password.
        records->SetIdleTimeout(300);
        // The macro runs the event loop, which the idle timer needs in order to fire.
        QTRY_VERIFY_WITH_TIMEOUT(records->IsLocked(), 5000);
        // The recovery key was read under an earlier password and still fits, since a new password
        // wraps the same key. The password set here is the one the later slots use.
        QVERIFY(records->UseRecoveryKey(recovery, Secret("新的服务器密码ab"),
                                        Secret("新的服务器密码ab")));
        QVERIFY(!records->IsLocked());
        QCOMPARE(records->Model()->rowCount(), 2);
        records->close();
        // Read over a fresh connection once the window is closed, so this shows the new password
        // as stored on the server.
        records::RecordsDatabase db(
            seat::ServerRecords(Settings(QStringLiteral("counsellor1")), QString()));
        db.Open(false);
        const records::SecretBytes fresh = Secret("新的服务器密码ab");
        db.Unlock(&fresh);
        QCOMPARE(db.Count({}), 2);
        QVERIFY(boxes.ShownOf(RecordingMessageBoxes::Kind::Error).empty());
    }

    // A seat's login opens the window to the server's refusal, said in words, and nothing else.
    // A seat in another process delivers a sitting with an alert; the open, unlocked window of
    // the counsellor's station shows it, the notice and the count within 5 s, untouched.
    void aDeliveryShowsOnTheCounsellorsStationWithinFiveSeconds() {
        // Depends on the slot above for the password and for the sittings already there, which is
        // why the checks below compare with counts taken first and not with fixed numbers.
        lucen::testing::PlainScale plain;
        RecordingMessageBoxes boxes;
        lucen::app::MainWindow window(plain.fixture.DatabasePath());
        window.show();
        window.Records().UseServerRecords(Settings(QStringLiteral("counsellor1")), QString());
        window.Records().RecordsAction()->trigger();
        lucen::app::RecordsWindow* records = window.Records().Window();
        QVERIFY(records != nullptr && records->isVisible());
        if (records->IsLocked()) {  // the password an earlier test set
            QVERIFY(records->Unlock(Secret("新的服务器密码ab")));
        }
        const int before = records->Model()->rowCount();
        const int alertsBefore = records->AlertCount();
        // A negative count could not serve as the base for the comparison with alertsBefore + 1,
        // so it is ruled out first.
        QVERIFY(alertsBefore >= 0);
        auto* notice = records->findChild<QLabel*>(QStringLiteral("arrivalNotice"));
        QVERIFY(notice != nullptr && !notice->isVisible());

        QProcess seatProcess;
        // Passes the child's output through, so the error text it prints shows up in this test's
        // log.
        seatProcess.setProcessChannelMode(QProcess::ForwardedChannels);
        QElapsedTimer clock;
        // Starts this same program again; main sees the option and delivers one alert sitting with
        // the connection string given as the last argument.
        seatProcess.start(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--deliver-alert"),
                           m_cluster->ConnInfo(QStringLiteral("lucen"), QStringLiteral("seat1"))});
        // Blocks until the child is gone. Exit code 0 means that exactly one sitting was
        // delivered.
        QVERIFY(seatProcess.waitForFinished(20000));
        QCOMPARE(seatProcess.exitCode(), 0);
        // Started only after the child has exited, so its start-up and connecting do not count
        // against the five seconds.
        clock.start();
        // Reload is not called: the row has to arrive through the window's own watching while the
        // macro runs the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(records->Model()->rowCount(), before + 1, 5000);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(records->Model()->At(0).respondent, QStringLiteral("座位上的人"));
        QVERIFY(records->Model()->At(0).hasAlert);
        // Waited for separately, since the notice may become visible a little after the row
        // appears.
        QTRY_VERIFY(notice->isVisible());
        QVERIFY2(notice->text().contains(QStringLiteral("新到 1 条测试记录")),
                 qPrintable(notice->text()));
        QCOMPARE(records->AlertCount(), alertsBefore + 1);
        QVERIFY(boxes.ShownBoxes().empty());

        // Closed (and so locked): a delivery now is told to no one, and nothing fails.
        records->close();
        // The same delivery again, this time with the window closed and its model gone.
        QProcess again;
        again.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--deliver-alert"),
                     m_cluster->ConnInfo(QStringLiteral("lucen"), QStringLiteral("seat1"))});
        QVERIFY(again.waitForFinished(20000));
        QCOMPARE(again.exitCode(), 0);
        // Gives the event loop time to handle anything the delivery may have set off, so that the
        // checks below would catch a late reaction.
        QTest::qWait(300);
        QVERIFY(records->IsLocked() && records->Model() == nullptr);
        QVERIFY(boxes.ShownBoxes().empty());
    }

    void aSeatsLoginIsToldItMayNotReadTheRecords() {
        lucen::testing::PlainScale plain;
        RecordingMessageBoxes boxes;
        lucen::app::MainWindow window(plain.fixture.DatabasePath());
        window.show();
        // The seat's login on a counsellor's window: the window itself still opens, and the
        // refusal has to show inside it.
        window.Records().UseServerRecords(Settings(QStringLiteral("seat1")), QString());
        window.Records().RecordsAction()->trigger();
        lucen::app::RecordsWindow* records = window.Records().Window();
        QVERIFY(records != nullptr && records->isVisible());
        // Without a model there are no rows to show, so the refusal leaves the window in the same
        // state as a locked one.
        QVERIFY(records->IsLocked() && records->Model() == nullptr);
        const QString status = records->findChild<QLabel*>(QStringLiteral("recordsStatus"))->text();
        QVERIFY2(status.startsWith(QStringLiteral("服务器上的测试记录打不开：")),
                 qPrintable(status));
        // In the interface's words, naming the login; the server's own message is the detail.
        QVERIFY2(
            status.contains(QStringLiteral("seat1")) && !status.contains(QStringLiteral("may not")),
            qPrintable(status));
        QVERIFY(records->findChild<QLabel*>(QStringLiteral("recordsStatus"))
                    ->toolTip()
                    .contains(QStringLiteral("the login 'seat1' may not read the records")));
        // These buttons work on the records, and none may be enabled while nothing is open. The
        // name is passed along so that a failure tells which one it was.
        for (const char* name : {"reportButton", "deleteButton", "csvButton", "recordsPdfButton"}) {
            QVERIFY2(!records->findChild<QPushButton*>(QString::fromLatin1(name))->isEnabled(),
                     name);
        }
        // The banner speaks about records kept without a password; it must not appear just because
        // the records could not be opened.
        QVERIFY(!records->findChild<QWidget*>(QStringLiteral("unprotectedBanner"))->isVisible());
    }
    // The counsellor's station works on the server's records as on a file's: the people view and
    // a person's page, a roster, a plan's completion and statistics and their exports, audited
    // in the server's log. Nothing of the people is in the clear in the server's tables, and the
    // seats' role is granted nothing more by any of it.
    void peopleRostersAndPlansOnTheServersRecords() {
        // Joins the rights on whole tables with those on single columns. The table rows get an
        // empty column name so that both halves have three columns, and the ordering makes two
        // calls comparable as plain strings.
        const auto seatGrants = [this] {
            return m_cluster->Psql(
                QStringLiteral("SELECT table_name, privilege_type, '' FROM "
                               "information_schema.role_table_grants WHERE grantee = "
                               "'lucen_seat' UNION SELECT table_name, privilege_type, column_name "
                               "FROM information_schema.role_column_grants WHERE grantee = "
                               "'lucen_seat' ORDER BY 1, 2, 3"),
                QStringLiteral("lucen"));
        };
        const QString grantsBefore = seatGrants();
        const records::Person pupil{QStringLiteral("K2026001"),
                                    QStringLiteral("赵小明"),
                                    QStringLiteral("男"),
                                    QDate(2008, 5, 6),
                                    std::nullopt,
                                    QStringLiteral("附中/初一/三班")};
        const QDateTime now = QDateTime::currentDateTimeUtc();
        std::vector<records::Sitting> delivered;
        // Gives one pupil three sittings with scores 0, 10 and 20, for 20, 10 and 0 days ago. The
        // hour taken off keeps the latest of them in the past. It is delivered[2], which the audit
        // check further down relies on.
        for (const int daysAgo : {20, 10, 0}) {
            records::Sitting s = Sitting(QString(), now.addDays(-daysAgo).addSecs(-3600));
            s.person = pupil;
            s.respondent = records::PersonShown(pupil);
            s.score = 20 - daysAgo;
            s.scoreText = QString::number(s.score);
            delivered.push_back(s);
        }
        // A second person in another class, with the score of 1 that Sitting() sets.
        records::Sitting other = Sitting(QString(), now.addSecs(-7200));
        other.person = {QStringLiteral("K2026002"),
                        QStringLiteral("钱小红"),
                        QStringLiteral("女"),
                        QDate(2008, 7, 8),
                        std::nullopt,
                        QStringLiteral("附中/初一/四班")};
        other.respondent = records::PersonShown(other.person);
        delivered.push_back(other);
        Deliver(delivered);

        lucen::testing::PlainScale plain;
        RecordingMessageBoxes boxes;
        lucen::app::MainWindow window(plain.fixture.DatabasePath());
        window.show();
        window.Records().UseServerRecords(Settings(QStringLiteral("counsellor1")), QString());
        window.Records().RecordsAction()->trigger();
        lucen::app::RecordsWindow* records = window.Records().Window();
        QVERIFY(records != nullptr && records->isVisible());
        if (records->IsLocked()) {  // the password an earlier test set
            QVERIFY(records->Unlock(Secret("新的服务器密码ab")));
        }
        // Waits for the whole list, so that what follows does not work on the first rows alone.
        records->Model()->WaitUntilLoaded();

#if LUCEN_TEST_PEOPLE_VIEW
        lucen::app::PeopleWindow* people = records->OpenPeople();
        QVERIFY(people != nullptr);
        int found = -1;
        for (std::size_t i = 0; i < people->People().size(); ++i) {
            // A person with a number is found under that number, so the key does not depend on the
            // name.
            if (people->People()[i].key == QStringLiteral("编号:K2026001")) {
                found = static_cast<int>(i);
            }
        }
        QVERIFY(found >= 0);
        // The three deliveries are gathered under one person by their shared details.
        QCOMPARE(people->People()[static_cast<std::size_t>(found)].sittings.size(), std::size_t(3));
        people->ShowPerson(found);
        QCOMPARE(people->SittingsTable()->rowCount(), 3);
        // One chart, because the pupil's three sittings are all of the same scale.
        QCOMPARE(people->findChildren<QWidget*>(QStringLiteral("trendChart")).size(), 1);
        QTemporaryDir pdfDir;
        const QString personPdf = pdfDir.filePath(QStringLiteral("person.pdf"));
        lucen::app::SetSaveFileChooser(
            [&](QWidget*, const QString&, const QString&, const QString&) { return personPdf; });
        QCOMPARE(people->ExportPersonPdf(), personPdf);
        lucen::app::SetSaveFileChooser(nullptr);
        people->close();
#endif

        // A roster and a plan, kept in the server's records.
        QTemporaryDir dir;
        const QString rosterFile = dir.filePath(QStringLiteral("初一名单.csv"));
        {
            // The inner block closes the file, and so flushes it, before ImportRoster reads it.
            QFile roster(rosterFile);
            QVERIFY(roster.open(QIODevice::WriteOnly));
            // The third pupil has no sitting on the server and is the one the plan must report as
            // missing.
            roster.write(QStringLiteral("编号,姓名,性别,出生日期,分组\r\n"
                                        "K2026001,赵小明,男,2008-05-06,附中/初一/三班\r\n"
                                        "K2026002,钱小红,女,2008-07-08,附中/初一/四班\r\n"
                                        "K2026003,孙小刚,男,2008-09-10,附中/初一/四班\r\n")
                             .toUtf8());
        }
        lucen::app::PlanWindow* plans = records->OpenPlans();
        QVERIFY(plans != nullptr);
        QVERIFY(plans->ImportRoster(rosterFile));
        plans->findChild<QLineEdit*>(QStringLiteral("planNameEdit"))
            ->setText(QStringLiteral("秋季筛查"));
        // Thirty days back takes in the oldest of the pupil's sittings, which is twenty days old.
        plans->findChild<QDateEdit*>(QStringLiteral("planFromDate"))
            ->setDate(QDate::currentDate().addDays(-30));
        auto* scales = plans->findChild<QListWidget*>(QStringLiteral("planScalesList"));
        // The sittings' scale (id 1), beside the catalogue's own of the same name.
        QListWidgetItem* scale = nullptr;
        for (int i = 0; i < scales->count(); ++i) {
            // The item carries the scale's id under the role after Qt::UserRole. The search goes
            // by id because the shown name fits more than one item.
            if (scales->item(i)->data(Qt::UserRole + 1).toLongLong() == 1) {
                scale = scales->item(i);
            }
        }
        QVERIFY(scale != nullptr);
        QCOMPARE(scale->text(), QStringLiteral("情绪量表"));
        scale->setCheckState(Qt::Checked);
        QVERIFY(plans->SavePlan());
        // The last row covers the whole roster: two of the three people have a sitting.
        QCOMPARE(
            plans->CompletionTable()->item(plans->CompletionTable()->rowCount() - 1, 2)->text(),
            QStringLiteral("2/3"));
        QCOMPARE(plans->MissingTable()->rowCount(), 1);
        QCOMPARE(plans->MissingTable()->item(0, 0)->text(), QStringLiteral("K2026003"));
        // The pupil's three sittings and the other person's one. Sittings from the earlier slots
        // carry no person details and are not part of it.
        QCOMPARE(plans->Statistics().overall.sittings, 4);
        // The scores 0, 10, 20 and 1 add up to 31, and 31 / 4 is 7.75. The mean is an optional,
        // read only after the count above has shown that there are sittings.
        QCOMPARE(*plans->Statistics().overall.mean, (0.0 + 10 + 20 + 1) / 4);
        const QString statsCsv = dir.filePath(QStringLiteral("stats.csv"));
        lucen::app::SetSaveFileChooser(
            [&](QWidget*, const QString&, const QString&, const QString&) { return statsCsv; });
        QCOMPARE(plans->ExportStatisticsCsv(), statsCsv);
        lucen::app::SetSaveFileChooser(nullptr);
        // Taken while the plan window is open, for the audit check after it has been closed.
        const QString planId = plans->Plans().at(0).id;
        plans->close();
        // Opened again: read back from the server.
        plans = records->OpenPlans();
        // One roster with three people and one plan: reopening neither loses nor doubles what was
        // saved.
        QCOMPARE(plans->Rosters().size(), std::size_t(1));
        QCOMPARE(plans->Rosters()[0].people.size(), std::size_t(3));
        QCOMPARE(plans->Plans().size(), std::size_t(1));
        plans->close();
        QVERIFY(boxes.ShownOf(RecordingMessageBoxes::Kind::Error).empty());

        // Audited in the server's log, by id.
        const QString audit = m_cluster->Psql(
            QStringLiteral("SELECT action || ' ' || sitting_ids FROM lucen.audit_log ORDER BY seq"),
            QStringLiteral("lucen"));
        QVERIFY2(audit.contains(QStringLiteral("export-statistics-csv ") + planId),
                 qPrintable(audit));
        QVERIFY2(audit.contains(QStringLiteral("import-roster ")), qPrintable(audit));
#if LUCEN_TEST_PEOPLE_VIEW
        // The id directly after the action is the pupil's latest sitting, so the export lists the
        // newest first.
        QVERIFY2(audit.contains(QStringLiteral("export-pdf ") + delivered[2].id),
                 qPrintable(audit));
#endif

        // The server's tables, every column as text (bytea as hex): no name, 编号, 分组 or birth
        // date, plain or as the hex of its UTF-8.
        QString tables;
        for (const char* table : {"sittings", "kept_documents", "audit_log", "record_key"}) {
            tables += m_cluster->Psql(
                QStringLiteral("SELECT t::text FROM lucen.%1 t").arg(QString::fromLatin1(table)),
                QStringLiteral("lucen"));
        }
        // An empty or failed dump would contain none of the names either, and the loop below would
        // pass without having checked anything.
        QVERIFY(tables.size() > 1000);
        for (const QString& secret :
             {QStringLiteral("K2026001"), QStringLiteral("K2026003"), QStringLiteral("赵小明"),
              QStringLiteral("孙小刚"), QStringLiteral("附中"), QStringLiteral("初一"),
              QStringLiteral("2008-05-06"), QStringLiteral("2008-09-10")}) {
            QVERIFY2(!tables.contains(secret), qPrintable(secret));
            // toHex writes lower-case digits, as PostgreSQL does when it prints bytea, so the two
            // can be compared directly.
            QVERIFY2(!tables.contains(QString::fromLatin1(secret.toUtf8().toHex())),
                     qPrintable(secret));
        }

        // The seats' login reads none of it, and no right was added for it.
        seat::ServerConnection seat(Settings(QStringLiteral("seat1")));
        seat.Open();
        for (const char* sql :
             {"SELECT count(*) FROM lucen.kept_documents", "SELECT count(*) FROM lucen.audit_log",
              "SELECT summary, payload FROM lucen.sittings"}) {
            // A new query for each statement; exec returning false is the refusal expected for
            // each of the three.
            QSqlQuery query(seat.Connection());
            QVERIFY2(!query.exec(QString::fromLatin1(sql)), sql);
        }
        // Compared with the state before the people, rosters and plans were used, so a grant added
        // along the way would show.
        QCOMPARE(seatGrants(), grantsBefore);
    }
};

// Child mode: a seat that delivers one sitting with an alert, as a seat process does, then exits.
int DeliverAlert(const QString& connInfo) {
    // An exception must not escape, since main returns this value as the exit code: 0 for exactly
    // one sitting delivered, 1 for another count, 2 for an error, whose text goes to stderr.
    try {
        seat::ServerConnection server(seat::ServerSettings::FromConnInfo(connInfo));
        server.Open();
        QSqlDatabase db = server.Connection();
        // Finished just now, which makes it the newest sitting, so the waiting window shows it in
        // row 0.
        records::Sitting s = Sitting(QStringLiteral("座位上的人"), QDateTime::currentDateTimeUtc());
        s.hasAlert = true;
        s.alerts = {QStringLiteral("请及时关注")};
        return seat::DeliverSittings(db,
                                     {records::SealSitting(seat::LoadServerPublicKey(db), s)}) == 1
                   ? 0
                   : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
}

int main(int argc, char** argv) {
    // Decided before any application object exists, because a process may have only one. The child
    // mode needs no windows and so takes the core application; the tests need QApplication for
    // their widgets.
    if (argc == 3 && std::strcmp(argv[1], "--deliver-alert") == 0) {
        QCoreApplication app(argc, argv);
        return DeliverAlert(QString::fromUtf8(argv[2]));
    }
    QApplication app(argc, argv);
    ServerRecordsWindowTest test;
    // Runs the slots in order and returns the number of failures, so the process exits with 0 only
    // when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "records_window_test.moc"
