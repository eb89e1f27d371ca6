#include <lucen/app/main_window.h>
#include <lucen/app/message_boxes.h>
#include <lucen/app/records_feature.h>
#include <lucen/app/records_window.h>
#include <lucen/records/records_database.h>
#include <lucen/records/sitting_model.h>
#include <lucen/seat/server.h>
#include <lucen/seat/server_records.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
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

records::SecretBytes Secret(const char* text) {
    return records::SecretBytes::FromBytes(text, std::strlen(text));
}

}  // namespace

// The counsellor's station: the records window of a program in seat mode, over the sittings
// the seats delivered to a real server.
class ServerRecordsWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PgCluster> m_cluster;

    seat::ServerSettings Settings(const QString& user) const {
        return seat::ServerSettings::FromConnInfo(
            m_cluster->ConnInfo(QStringLiteral("lucen"), user));
    }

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

    int ServerCount() const {
        return m_cluster
            ->Psql(QStringLiteral("SELECT count(*) FROM lucen.sittings"), QStringLiteral("lucen"))
            .trimmed()
            .toInt();
    }

private slots:
    void initTestCase() {
        if (!PgCluster::Available()) {
            const char* ci = std::getenv("CI");
            if (ci != nullptr && std::strcmp(ci, "true") == 0) {
                QFAIL("PostgreSQL 15 is not installed");
            }
            QSKIP("PostgreSQL 15 is not installed");
        }
        m_cluster = std::make_unique<PgCluster>();
        m_cluster->Psql(QStringLiteral("CREATE DATABASE lucen"));
        seat::ServerConnection admin(Settings(PgCluster::SuperUser()));
        admin.Open();
        QSqlDatabase db = admin.Connection();
        seat::server::Setup(db);
        QVERIFY(seat::EnsureServerKey(db, Secret("服务器上的密码1")));
        m_cluster->Psql(QStringLiteral("CREATE ROLE seat1 LOGIN IN ROLE lucen_seat; "
                                       "CREATE ROLE counsellor1 LOGIN IN ROLE lucen_counsellor"),
                        QStringLiteral("lucen"));
    }

    void cleanupTestCase() { m_cluster.reset(); }

    void counsellorReadsLocksAndDeletesTheServersRecords() {
        const records::Sitting alice = Sitting(QStringLiteral("Alice 甄秘密"), kNoon);
        const records::Sitting bob = Sitting(QStringLiteral("Bob"), kNoon.addDays(1));
        Deliver({alice, bob});

        lucen::testing::PlainScale plain;
        RecordingMessageBoxes boxes;
        lucen::app::MainWindow window(plain.fixture.DatabasePath());
        window.show();
        window.Records().UseServerRecords(Settings(QStringLiteral("counsellor1")), QString());
        QVERIFY(window.Records().UsesServerRecords());
        window.Records().RecordsAction()->trigger();
        lucen::app::RecordsWindow* records = window.Records().Window();
        QVERIFY(records != nullptr && records->isVisible());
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
        edit->setText(QStringLiteral("服务器上的密码2"));
        unlock->click();
        QVERIFY(records->IsLocked());
        QCOMPARE(message->text(), QStringLiteral("密码不对，测试记录没有打开。"));
        edit->setText(QStringLiteral("服务器上的密码1"));
        unlock->click();
        QVERIFY(!records->IsLocked());
        QCOMPARE(records->Model()->rowCount(), 2);
        QCOMPARE(records->Model()->At(0).respondent, QStringLiteral("Bob"));

        auto* filter = records->findChild<QLineEdit*>(QStringLiteral("respondentFilter"));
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
            records::RecordsDatabase db(
                seat::ServerRecords(Settings(QStringLiteral("counsellor1")), QString()));
            db.Open(false);
            const records::SecretBytes third = Secret("服务器上的密码3");
            db.Unlock(&third);
            recovery = QString::fromStdString(db.RecoveryKey());
        }

        // Closed and opened again: locked; the old password no longer opens.
        records->close();
        QVERIFY(records->IsLocked());
        window.Records().RecordsAction()->trigger();
        QVERIFY(records->IsLocked());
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
        records->Reload();
        QCOMPARE(records->Model()->rowCount(), 3);
        QCOMPARE(records->Model()->At(0).respondent, QStringLiteral("Carol"));

        QTemporaryDir out;
        const QString csv = out.filePath(QStringLiteral("r.csv"));
        lucen::app::SetSaveFileChooser(
            [&](QWidget*, const QString&, const QString&, const QString&) { return csv; });
        QCOMPARE(records->ExportCsv(), csv);
        lucen::app::SetSaveFileChooser(nullptr);
        QFile written(csv);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        QVERIFY(bytes.contains(QStringLiteral("Alice 甄秘密").toUtf8()));
        QVERIFY(bytes.contains(",Carol,"));

        // Deleting removes the sitting from the server.
        records->Table()->selectRow(0);
        boxes.SetNextAnswer(true);
        records->findChild<QPushButton*>(QStringLiteral("deleteButton"))->click();
        QCOMPARE(records->Model()->rowCount(), 2);
        QCOMPARE(ServerCount(), 2);

        // Idle: locked; the recovery key sets a new password.
        records->SetIdleTimeout(300);
        QTRY_VERIFY_WITH_TIMEOUT(records->IsLocked(), 5000);
        QVERIFY(records->UseRecoveryKey(recovery, Secret("新的服务器密码ab"),
                                        Secret("新的服务器密码ab")));
        QVERIFY(!records->IsLocked());
        QCOMPARE(records->Model()->rowCount(), 2);
        records->close();
        records::RecordsDatabase db(
            seat::ServerRecords(Settings(QStringLiteral("counsellor1")), QString()));
        db.Open(false);
        const records::SecretBytes fresh = Secret("新的服务器密码ab");
        db.Unlock(&fresh);
        QCOMPARE(db.Count({}), 2);
        QVERIFY(boxes.ShownOf(RecordingMessageBoxes::Kind::Error).empty());
    }

    // A seat's login opens the window to the server's refusal, said in words, and nothing else.
    void aSeatsLoginIsToldItMayNotReadTheRecords() {
        lucen::testing::PlainScale plain;
        RecordingMessageBoxes boxes;
        lucen::app::MainWindow window(plain.fixture.DatabasePath());
        window.show();
        window.Records().UseServerRecords(Settings(QStringLiteral("seat1")), QString());
        window.Records().RecordsAction()->trigger();
        lucen::app::RecordsWindow* records = window.Records().Window();
        QVERIFY(records != nullptr && records->isVisible());
        QVERIFY(records->IsLocked() && records->Model() == nullptr);
        const QString status = records->findChild<QLabel*>(QStringLiteral("recordsStatus"))->text();
        QVERIFY2(status.startsWith(QStringLiteral("服务器上的测试记录打不开：")),
                 qPrintable(status));
        QVERIFY2(status.contains(QStringLiteral("the login 'seat1' may not read the records")),
                 qPrintable(status));
        for (const char* name : {"reportButton", "deleteButton", "csvButton", "recordsPdfButton"}) {
            QVERIFY2(!records->findChild<QPushButton*>(QString::fromLatin1(name))->isEnabled(),
                     name);
        }
        QVERIFY(!records->findChild<QWidget*>(QStringLiteral("unprotectedBanner"))->isVisible());
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ServerRecordsWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "records_window_test.moc"
