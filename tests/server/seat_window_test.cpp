// The program's window as a seat of group testing, on a real throw-away server.

#include <lucen/app/administration_view.h>
#include <lucen/app/catalogue_model.h>
#include <lucen/app/catalogue_tree.h>
#include <lucen/app/choice_group.h>
#include <lucen/app/error_display.h>
#include <lucen/app/main_window.h>
#include <lucen/app/message_boxes.h>
#include <lucen/app/records_feature.h>
#include <lucen/app/records_window.h>
#include <lucen/app/seat_mode.h>
#include <lucen/records/key_table.h>
#include <lucen/records/seal.h>
#include <lucen/records/sitting.h>
#include <lucen/records/sitting_model.h>
#include <lucen/records/sitting_row.h>
#include <lucen/seat/server.h>
#include <lucen/seat/server_records.h>
#include <lucen/store/dataset.h>
#include <lucen/store/error.h>
#include <lucen/store/schema.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QtTest>
#include <cstdlib>
#include <memory>

#include "pg_cluster.h"
#include "test_flow_fixture.h"

using lucen::app::AdministrationView;
using lucen::app::MainWindow;
using lucen::app::SeatPrompts;
using lucen::app::SeatSession;
using lucen::testing::PgCluster;
using lucen::testing::PlainScale;
namespace records = lucen::records;
namespace schema = lucen::store::schema;
namespace seat = lucen::seat;
namespace server = lucen::seat::server;
namespace store = lucen::store;

namespace {

// True only when the CI variable holds exactly "true"; unset, empty or "True" all give false.
// initTestCase uses it to turn a missing PostgreSQL from a skip into a failure.
bool Required() {
    const char* ci = std::getenv("CI");
    // Wrapping in QByteArray compares the characters; a bare == on ci would compare pointers.
    return ci != nullptr && QByteArray(ci) == "true";
}

// One window on a seat's content, driven as a person would.
struct SeatWindow {
    // The session is attached before the window is shown. Tests declare the session ahead of the
    // SeatWindow, so the window is destroyed first.
    SeatWindow(SeatSession& session, const QString& settingsPath)
        : window(session.ContentPath(), settingsPath), flow(window) {
        session.Attach(window);
        window.show();
    }
    // Each pick is a zero-based option index for one item, in the order shown: the first click
    // starts the scale, then every pick is followed by a click to move on. A failing QVERIFY here
    // leaves Run, not the calling test, which goes on to its own checks.
    void Run(int scale, const QList<int>& picks) {
        QVERIFY(window.Catalogue().Locate(schema::kId, scale));
        window.MainButton()->click();
        for (int pick : picks) {
            QVERIFY(flow.CurrentChoiceGroup() != nullptr);
            flow.CurrentChoiceGroup()->OptionButton(pick)->click();
            window.MainButton()->click();
        }
        QVERIFY(flow.ResultView() != nullptr);
    }
    // With no result view this gives an empty string, so a caller's endsWith check fails instead
    // of following a null pointer.
    QString Result() const {
        return flow.ResultView() != nullptr ? flow.ResultView()->toPlainText() : QString();
    }
    // A missing label, a hidden one and one without text all read as empty, so callers can use
    // isEmpty() to mean that nothing is being shown. isVisibleTo asks about visibility relative to
    // the window, not whether the window itself is on screen.
    QString Label(const char* name) const {
        auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
        return label != nullptr && label->isVisibleTo(&window) ? label->text() : QString();
    }
    // Declared before flow because members are built in this order, and flow is constructed from
    // the window.
    MainWindow window;
    AdministrationView flow;
};

// Prompts of a person who gives up at once: no password and no second try. The messages land in
// the caller's list, which is captured by reference and so must outlive the returned prompts.
SeatPrompts Refusing(QStringList& told) {
    SeatPrompts prompts;
    prompts.askPassword = [](const QString&, bool) { return std::optional<QString>(); };
    prompts.offerRetry = [&told](const QString& message) {
        told << message;
        return false;
    };
    return prompts;
}

}  // namespace

// One cluster, one published scale and one spool folder serve all the tests; only the sittings
// table is emptied in between. A test that stops the server or changes its access rules puts that
// back at its end, since the next init() already needs a running server.
class SeatWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        lucen::app::SetApplicationTitle(lucen::app::kApplicationTitle);
        if (!PgCluster::Available()) {
            if (Required()) {
                QFAIL("PostgreSQL 15 is not installed");
            }
            QSKIP("PostgreSQL 15 is not installed");
        }
        m_cluster = std::make_unique<PgCluster>();
        m_cluster->Psql(QStringLiteral("CREATE DATABASE lucen"));
        // The schema, the key and the content go in through a superuser connection; the tests then
        // connect as roles with narrower membership.
        seat::ServerConnection admin(Settings(PgCluster::SuperUser()));
        admin.Open();
        QSqlDatabase db = admin.Connection();
        server::Setup(db);
        // 14 is the length of the text in bytes, without the closing NUL. Scores() unwraps the key
        // with the same text, so the two must change together.
        seat::EnsureServerKey(db, records::SecretBytes::FromBytes("server records", 14));
        server::Publish(m_plain.fixture.DatabasePath(), db);
        // IN ROLE fails unless the group role exists, so the logins are created after Setup has
        // run.
        m_cluster->Psql(QStringLiteral("CREATE ROLE seat1 LOGIN IN ROLE lucen_seat; CREATE ROLE "
                                       "counsellor1 LOGIN IN ROLE lucen_counsellor"),
                        QStringLiteral("lucen"));
    }

    // Runs before each test, so that Count() and Scores() see just the sittings of that test.
    // Roles, key and published content stay.
    void init() { m_cluster->Psql(QStringLiteral("DELETE FROM lucen.sittings"), "lucen"); }

    void seatTestsFromTheServerAndDeliversItsSittings() {
        lucen::app::RecordingMessageBoxes boxes;
        QStringList told;
        auto session =
            SeatSession::Start(Settings(QStringLiteral("seat1")), Spool(), Refusing(told));
        QVERIFY2(session != nullptr, qPrintable(told.join(u'\n')));
        // The content is the seat's own copy, in a folder of the user's alone.
        QVERIFY(session->ContentPath() != m_plain.fixture.DatabasePath());
        QCOMPARE(QFileInfo(QFileInfo(session->ContentPath()).path()).permissions() &
                     (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());

        SeatWindow seat(*session, m_plain.fixture.SettingsPath());
        QVERIFY(seat.Label("serverLabel").startsWith(QStringLiteral("服务器：seat1@")));
        QCOMPARE(seat.window.windowTitle(), lucen::app::kWindowCaption);

        seat.window.Records().SetRespondent(QStringLiteral("李四"));
        // The picks add up to the score: 1 + 3 + 2 = 6.
        seat.Run(m_plain.scale, {1, 3, 2});
        QVERIFY(seat.Result().endsWith(QStringLiteral("得分：6\n高")));
        // Delivery runs apart from the window, so the row count means something only after this
        // wait.
        QVERIFY(session->Seat().WaitDelivered(std::chrono::seconds(20)));
        QCOMPARE(Count(), 1);
        // Also the baseline for the Delete check below, where exactly one box is expected and
        // front() must be that one.
        QVERIFY(boxes.ShownBoxes().empty());

        // Back at the catalogue, Delete says why and deletes nothing, here or on the server.
        seat.window.MainButton()->click();
        auto* tree = qobject_cast<lucen::app::CatalogueTree*>(seat.window.CatalogueTree());
        QVERIFY(tree != nullptr);
        tree->setCurrentIndex(tree->Model()->IndexOfId(m_plain.folder));
        QVERIFY(tree->currentIndex().isValid());
        QTest::keyClick(tree, Qt::Key_Delete);
        QCOMPARE(boxes.ShownBoxes().size(), std::size_t{1});
        QCOMPARE(boxes.ShownBoxes().front().text, lucen::app::kSeatContentReadOnly);
        QVERIFY(seat.window.Catalogue().Locate(schema::kId, m_plain.scale));
        QCOMPARE(m_cluster->Psql(QStringLiteral("SELECT count(*) FROM lucen.\"量表\""), "lucen")
                     .trimmed(),
                 QStringLiteral("5"));
        // The answers stayed on the seat: none reached the shared item rows.
        QCOMPARE(m_cluster
                     ->Psql(QStringLiteral("SELECT count(*) FROM lucen.\"量表\" WHERE \"分值\" IS "
                                           "NOT NULL AND \"分值\" <> 0"),
                            "lucen")
                     .trimmed(),
                 QStringLiteral("0"));
        // ...nor in the seat's own copy: recorded, they left it in the same step.
        {
            // A named connection of its own, leaving the default one alone. The inner braces end
            // the lives of copy and q before removeDatabase, which Qt requires to be called with
            // no connection object or query still open on that name.
            QSqlDatabase copy = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "copy");
            copy.setDatabaseName(session->ContentPath());
            QVERIFY(copy.open());
            QSqlQuery q(copy);
            // All three picks were above zero, so an answer still stored would show up here as a
            // number instead of NULL.
            QVERIFY(q.exec(QStringLiteral("SELECT \"分值\" FROM \"量表\" WHERE id = %1")
                               .arg(m_plain.items[1])));
            QVERIFY(q.next());
            QVERIFY(q.value(0).isNull());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("copy"));
    }

    void sittingsWaitOnTheSeatWhileTheServerIsAway() {
        lucen::app::RecordingMessageBoxes boxes;
        QStringList told;
        auto session =
            SeatSession::Start(Settings(QStringLiteral("seat1")), Spool(), Refusing(told));
        QVERIFY(session != nullptr);
        SeatWindow seat(*session, m_plain.fixture.SettingsPath());

        // Stopped only after Start has succeeded: the scale is then run from the seat's local
        // content, and just the delivery has to wait.
        m_cluster->Stop();
        seat.Run(m_plain.scale, {0, 0, 1});
        QVERIFY(seat.Result().endsWith(QStringLiteral("得分：1\n低")));
        // The person is told where the result is while the server is away.
        QTRY_VERIFY_WITH_TIMEOUT(seat.Label("deliveryLabel").contains(QStringLiteral("暂存在本机")),
                                 20000);
        // A server that is away is reported in the label alone, with no box interrupting the
        // person.
        QVERIFY(boxes.ShownBoxes().empty());
        m_cluster->Start();
        QVERIFY(session->Seat().WaitDelivered(std::chrono::seconds(30)));
        // The label is polled because WaitDelivered returning does not mean the window has already
        // handled the change; the macro keeps the event loop running meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(seat.Label("deliveryLabel").isEmpty(), 5000);
        QCOMPARE(Count(), 1);
    }

    void aSeatStartedWhileTheServerIsDownSaysSoAndRetries() {
        m_cluster->Stop();
        QStringList told;
        SeatPrompts prompts;
        prompts.askPassword = [](const QString&, bool) { return std::optional<QString>(); };
        // The server comes back inside the prompt, so answering true makes the second attempt
        // succeed and leaves exactly one message in told.
        prompts.offerRetry = [&](const QString& message) {
            told << message;
            m_cluster->Start();
            return true;
        };
        auto session = SeatSession::Start(Settings(QStringLiteral("seat1")), Spool(), prompts);
        QVERIFY(session != nullptr);
        QCOMPARE(told.size(), 1);
        QVERIFY(told.front().contains(QStringLiteral("无法从测试服务器 seat1@")));
        QVERIFY(told.front().contains(QStringLiteral("重试")));

        // Given up: no session, nothing left behind.
        m_cluster->Stop();
        // Emptied so that the count below covers the second start alone.
        told.clear();
        QVERIFY(SeatSession::Start(Settings(QStringLiteral("seat1")), Spool(), Refusing(told)) ==
                nullptr);
        QCOMPARE(told.size(), 1);
        // The next test's init() runs SQL, so the server must be up again.
        m_cluster->Start();
    }

    void twoSeatsOnTheSameScaleEachKeepTheirOwnScore() {
        QStringList told;
        // Both sessions log in as the same role; what separates them is the spool file, "a" here
        // and "b" for the second.
        auto first = SeatSession::Start(Settings(QStringLiteral("seat1")), Spool(), Refusing(told));
        auto second = SeatSession::Start(Settings(QStringLiteral("seat1")),
                                         Spool(QStringLiteral("b")), Refusing(told));
        QVERIFY(first != nullptr && second != nullptr);
        SeatWindow a(*first, m_plain.fixture.SettingsPath());
        SeatWindow b(*second, m_plain.fixture.SettingsPath());
        a.window.Records().SetRespondent(QStringLiteral("甲"));
        b.window.Records().SetRespondent(QStringLiteral("乙"));
        // Interleaved answer by answer, as two rooms at the same moment.
        QVERIFY(a.window.Catalogue().Locate(schema::kId, m_plain.scale));
        QVERIFY(b.window.Catalogue().Locate(schema::kId, m_plain.scale));
        a.window.MainButton()->click();
        b.window.MainButton()->click();
        // Three rounds for three items: a takes option 3 each time and gets 9, b takes option 0
        // and gets 0. Any mixing of the two would show as a total in between.
        for (int i = 0; i < 3; ++i) {
            a.flow.CurrentChoiceGroup()->OptionButton(3)->click();
            b.flow.CurrentChoiceGroup()->OptionButton(0)->click();
            a.window.MainButton()->click();
            b.window.MainButton()->click();
        }
        QVERIFY(a.Result().endsWith(QStringLiteral("得分：9\n高")));
        QVERIFY(b.Result().endsWith(QStringLiteral("得分：0\n低")));
        QVERIFY(first->Seat().WaitDelivered(std::chrono::seconds(20)));
        QVERIFY(second->Seat().WaitDelivered(std::chrono::seconds(20)));
        QCOMPARE(Count(), 2);
        QCOMPARE(Scores(),
                 (QMap<QString, double>{{QStringLiteral("甲"), 9.0}, {QStringLiteral("乙"), 0.0}}));
    }

    void aPasswordTheServerWantsIsAskedForAndKept() {
        m_cluster->Psql(QStringLiteral("CREATE ROLE pwseat LOGIN PASSWORD 'Seat-Pw-5521' IN ROLE "
                                       "lucen_seat"),
                        QStringLiteral("lucen"));
        const QString hbaFile = m_cluster->Psql(QStringLiteral("SHOW hba_file")).trimmed();
        // Replaces the whole access file and asks the server to reload it. The reload is only
        // signalled, so new rules may take effect a little after this returns.
        const auto setHba = [&](const QByteArray& rules) {
            QFile hba(hbaFile);
            QVERIFY(hba.open(QIODevice::WriteOnly | QIODevice::Truncate));
            hba.write(rules);
            hba.close();
            m_cluster->Psql(QStringLiteral("SELECT pg_reload_conf()"));
        };
        // PostgreSQL uses the first matching line, so the pwseat rule must stand before the
        // general one. Everybody else still connects without a password.
        setHba("local all pwseat scram-sha-256\nlocal all all trust\n");
        seat::ServerSettings settings = Settings(QStringLiteral("pwseat"));
        // Not the password file of whoever runs the tests.
        settings.keywords[QStringLiteral("passfile")] = m_spools.filePath(QStringLiteral("none"));
        // The server rereads its rules when it gets round to the signal.
        for (int i = 0; i < 100; ++i) {
            // Rules are applied at connection time, hence a new connection on each pass. While the
            // old rules hold, Open succeeds and the loop sleeps 20 ms; the first demand for a
            // password ends it. After 100 passes it goes on regardless.
            seat::ServerConnection probe(settings);
            try {
                probe.Open();
                QThread::msleep(20);
            } catch (const seat::PasswordNeededError&) {
                break;
            }
        }

        QStringList asked;
        QStringList told;
        SeatPrompts prompts = Refusing(told);
        prompts.askPassword = [&](const QString& label, bool refused) -> std::optional<QString> {
            asked << label + (refused ? QStringLiteral(" again") : QString());
            // The first answer is wrong on purpose, to bring about the second question with
            // refused set.
            if (asked.size() == 1) {
                return QStringLiteral("Wrong-Pw-1");
            }
            return QStringLiteral("Seat-Pw-5521");
        };
        auto session = SeatSession::Start(settings, Spool(QStringLiteral("pw")), prompts);
        QVERIFY(session != nullptr);
        // A refused password is asked for again, saying so; no retry box in between.
        QCOMPARE(asked.size(), 2);
        QVERIFY(asked[0].startsWith(QStringLiteral("pwseat@")) && !asked[0].endsWith("again"));
        QVERIFY(asked[1].endsWith(QStringLiteral(" again")));
        QVERIFY(told.isEmpty());
        QCOMPARE(session->Password(), QStringLiteral("Seat-Pw-5521"));

        // The seat's worker delivers with the password typed at the start.
        SeatWindow seat(*session, m_plain.fixture.SettingsPath());
        seat.Run(m_plain.scale, {2, 2, 2});
        QVERIFY(session->Seat().WaitDelivered(std::chrono::seconds(20)));
        QCOMPARE(Count(), 1);

        // Giving up at the prompt gives up the start.
        prompts.askPassword = [](const QString&, bool) { return std::optional<QString>(); };
        // Uses another spool name because the first session is still alive on "pw".
        QVERIFY(SeatSession::Start(settings, Spool(QStringLiteral("pw2")), prompts) == nullptr);
        // Restores password-free access for all roles.
        setHba("local all all trust\n");
    }

    // Ends the cluster while the other members still exist. After a skipped set-up the pointer is
    // empty and reset does nothing.
    void cleanupTestCase() { m_cluster.reset(); }

private:
    seat::ServerSettings Settings(const QString& user) const {
        return seat::ServerSettings::FromConnInfo(
            m_cluster->ConnInfo(QStringLiteral("lucen"), user));
    }
    // Gives a path only and creates no file. Tests that use the default name share one spool in
    // turn, whereas sessions alive together need different names.
    QString Spool(const QString& name = QStringLiteral("a")) const {
        return QDir(m_spools.path()).filePath(name + QStringLiteral("-spool.db"));
    }
    // Text that is not a number, such as empty output, becomes 0.
    int Count() const {
        return m_cluster->Psql(QStringLiteral("SELECT count(*) FROM lucen.sittings"), "lucen")
            .trimmed()
            .toInt();
    }
    // Respondent and score of every sitting on the server, opened with the records' key.
    QMap<QString, double> Scores() const {
        seat::ServerConnection counsellor(Settings(PgCluster::SuperUser()));
        counsellor.Open();
        QSqlDatabase db = counsellor.Connection();
        QSqlQuery query(db);
        // Lets the query on sittings below leave out the schema name.
        query.exec(QStringLiteral("SET search_path TO lucen"));
        records::WrappedKey wrapped;
        if (!records::LoadWrappedKey(db, wrapped)) {
            // An empty map makes the caller's comparison fail.
            return {};
        }
        const records::SecretBytes password = records::SecretBytes::FromBytes("server records", 14);
        const records::SecretBytes secret = records::UnwrapSecretKey(wrapped, &password);
        QMap<QString, double> scores;
        // Kept outside the loop so that one cache serves all rows.
        records::BatchKeyCache batches;
        query.exec(QStringLiteral("SELECT id, payload FROM sittings"));
        while (query.next()) {
            const QByteArray sealed = query.value(1).toByteArray();
            // The row's id is part of what opens the payload, so the query has to fetch both from
            // the same row.
            const std::string text = batches.Open(
                wrapped.publicKey, secret, reinterpret_cast<const unsigned char*>(sealed.data()),
                static_cast<std::size_t>(sealed.size()),
                records::PayloadContext(query.value(0).toString()));
            records::Sitting sitting;
            records::ReadPersonalPayload(QByteArray::fromStdString(text), sitting);
            // Keyed by respondent: two sittings under one name would leave only the one read last,
            // so tests give each person a different name.
            scores[sitting.respondent] = sitting.score;
        }
        return scores;
    }

    std::unique_ptr<PgCluster> m_cluster;
    PlainScale m_plain;
    QTemporaryDir m_spools;
};

// Supplies main() with an application object, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(SeatWindowTest)
#include "seat_window_test.moc"
