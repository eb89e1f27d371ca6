/*
 * Drives the alert worklist through the real windows against a records file in a temporary folder.
 * Before each test, init writes three sittings: a red alert, a newer yellow one and one with no
 * alert. The tests then open the records window, reach the worklist from it and change statuses,
 * while extra database connections to the same file play another station or check the counts
 * independently. Window counts arrive after loading, so a test waits for them before going on.
 */
#include <lucen/app/alert_worklist_window.h>
#include <lucen/app/message_boxes.h>
#if LUCEN_HAVE_PEOPLE_VIEW
#include <lucen/app/people_window.h>
#endif
#include <lucen/app/records_window.h>
#include <lucen/records/alert_worklist.h>
#include <lucen/records/records_database.h>
#include <lucen/records/sitting_model.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using lucen::app::AlertWorklistWindow;
using lucen::app::RecordingMessageBoxes;
using lucen::app::RecordsWindow;
using lucen::app::WorklistModel;
namespace records = lucen::records;

namespace {

// A fixed UTC moment, so the order of the sittings doesn't depend on the clock or time zone of the
// machine.
const QDateTime kNoon = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

// Builds a finished five-minute sitting: one finished at 12:00 started at 11:55. Each call takes a
// new id, so many can be stored together. Whether it counts as an alert follows from alerts alone;
// levels without alerts leave hasAlert false.
records::Sitting MakeSitting(const QString& respondent, const QDateTime& finished,
                             const QStringList& alerts, const QStringList& levels) {
    records::Sitting s;
    s.id = records::NewSittingId();
    s.startedUtc = finished.addSecs(-300);
    s.finishedUtc = finished;
    s.seat = QStringLiteral("seat-3");
    s.scaleId = 1;
    s.scaleName = QStringLiteral("PHQ-9");
    s.fingerprint = QStringLiteral("sha256:00");
    s.respondent = respondent;
    s.person.name = respondent;
    s.person.number = QStringLiteral("S-") + respondent;
    s.score = 12;
    s.scoreText = QStringLiteral("12");
    s.bandText = QStringLiteral("中度");
    s.alerts = alerts;
    s.alertLevels = levels;
    s.hasAlert = !alerts.isEmpty();
    return s;
}

QString Cell(WorklistModel* model, int row, int column) {
    return model->index(row, column).data().toString();
}

}  // namespace

class AlertWorklistTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_path;
    records::Sitting m_red;
    records::Sitting m_yellow;

    // The window has no parent, so the caller deletes it. It is returned before its alerts are
    // necessarily counted, hence the QTRY_COMPARE on AlertCount() that follows in each test.
    RecordsWindow* OpenRecords() {
        auto* window = new RecordsWindow(m_path, m_dir.filePath(QStringLiteral("date.db")));
        window->show();
        return window;
    }

private slots:
    // Qt Test runs this before every test function. The folder is shared by all of them, so the
    // records file is removed and written afresh.
    void init() {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("records.db"));
        QFile::remove(m_path);
        m_red = MakeSitting(QStringLiteral("张三"), kNoon.addDays(-1), {QStringLiteral("第9题")},
                            {QStringLiteral("红")});
        m_yellow = MakeSitting(QStringLiteral("李四"), kNoon, {QStringLiteral("请留意")},
                               {QStringLiteral("黄")});
        // The yellow sitting goes in ahead of the red one, so the order expected later has to come
        // from the worklist's sorting and not from insertion.
        records::RecordsDatabase db(m_path);
        db.Open(true);
        db.InsertAll(
            {m_yellow, m_red, MakeSitting(QStringLiteral("王五"), kNoon.addSecs(60), {}, {})});
    }

    // The counsellor opens 预警处理 from the records window, moves the red alert on to 已联系
    // with a note using the keyboard alone, filters 未处理, and finds it all again after a
    // restart; the count of unhandled alerts follows.
    void statusChangeFilterAndKeyboard() {
        RecordingMessageBoxes boxes;
        RecordsWindow* records = OpenRecords();
        // Two, for the red and the yellow sitting; the third has no alert.
        QTRY_COMPARE(records->AlertCount(), 2);
        auto* button = records->findChild<QPushButton*>(QStringLiteral("worklistButton"));
        QVERIFY(button != nullptr && button->isVisible());
        button->click();
        // The worklist is looked up as a child of the records window, so it has to be parented
        // there.
        auto* list = records->findChild<AlertWorklistWindow*>();
        QVERIFY(list != nullptr && list->isVisible());
        WorklistModel* model = list->Model();
        // Most urgent first: the red one, though older; the sitting without an alert is not here.
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(Cell(model, 0, WorklistModel::RespondentColumn), QStringLiteral("张三"));
        QCOMPARE(Cell(model, 0, WorklistModel::LevelColumn), QStringLiteral("红"));
        QCOMPARE(Cell(model, 0, WorklistModel::AlertColumn), QStringLiteral("第9题"));
        QCOMPARE(Cell(model, 0, WorklistModel::ScaleColumn), QStringLiteral("PHQ-9"));
        QCOMPARE(Cell(model, 0, WorklistModel::StatusColumn), QStringLiteral("新"));
        QCOMPARE(Cell(model, 1, WorklistModel::LevelColumn), QStringLiteral("黄"));
        QVERIFY(
            model->index(0, WorklistModel::LevelColumn).data(Qt::FontRole).value<QFont>().bold());
        QCOMPARE(
            model->index(0, WorklistModel::LevelColumn).data(Qt::ForegroundRole).value<QColor>(),
            QColor(0xb0, 0x00, 0x00));

        // Keyboard only: the table has the focus on the first row; Tab to the status, to the
        // note, type, Ctrl+Enter.
        QApplication::setActiveWindow(list);
        // Without an active window there is no focus widget, and the key events below would have
        // no target.
        QVERIFY(QTest::qWaitForWindowActive(list));
        QTRY_VERIFY(list->Table()->hasFocus());
        QCOMPARE(list->Table()->currentIndex().row(), 0);
        auto* next = list->findChild<QComboBox*>(QStringLiteral("nextStatusCombo"));
        auto* note = list->findChild<QPlainTextEdit*>(QStringLiteral("statusNote"));
        auto* history = list->findChild<QPlainTextEdit*>(QStringLiteral("worklistHistory"));
        // A new alert has a single next status and it is already selected, so the keyboard path
        // can pass the combo box without changing it.
        QCOMPARE(next->count(), 1);
        QCOMPARE(next->currentText(), QStringLiteral("已联系"));
        QCOMPARE(history->toPlainText(), QStringLiteral("尚未处理。"));
        // Keys go to whichever widget has the focus at that moment, so these steps follow the
        // window's real tab order, and a changed order fails the focus checks below.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // the history
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // the status
        QCOMPARE(QApplication::focusWidget(), next);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), note);
        QTest::keyClicks(note, QStringLiteral("met note-5521"));
        QTest::keyClick(note, Qt::Key_Return, Qt::ControlModifier);
        // Still row 0: a contacted red alert keeps its place above the unhandled yellow one while
        // the filter is off.
        QTRY_COMPARE(Cell(model, 0, WorklistModel::StatusColumn), QStringLiteral("已联系"));
        QVERIFY(boxes.ShownBoxes().empty());
        QVERIFY(note->toPlainText().isEmpty());
        QVERIFY2(history->toPlainText().contains(QStringLiteral("已联系")),
                 qPrintable(history->toPlainText()));
        QVERIFY(history->toPlainText().contains(QStringLiteral("note-5521")));
        // Next: 已转介 or 已关闭.
        QCOMPARE(next->count(), 2);
        // The yellow alert is the one left. There is no wait here, so the records window must have
        // its new count by the time the worklist shows the new status.
        QCOMPARE(records->AlertCount(), 1);
        auto* label = records->findChild<QLabel*>(QStringLiteral("alertCountLabel"));
        QCOMPARE(label->text(), QStringLiteral("未处理的预警：1 条"));

        // 未处理 leaves the contacted one out; Space on the box toggles it.
        auto* unhandled = list->findChild<QCheckBox*>(QStringLiteral("unhandledOnly"));
        unhandled->setFocus();
        QTest::keyClick(unhandled, Qt::Key_Space);
        QVERIFY(unhandled->isChecked());
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(Cell(model, 0, WorklistModel::RespondentColumn), QStringLiteral("李四"));
        QTest::keyClick(unhandled, Qt::Key_Space);
        QCOMPARE(model->rowCount(), 2);

        // Locking closes the list with the records.
        QPointer<AlertWorklistWindow> guard(list);
        records->Lock();
        QTRY_VERIFY(guard.isNull() || !guard->isVisible());
        // Destroying the window drops its state, so what the next one shows has to come from the
        // file.
        delete records;

        // After a restart: the status, note and who are read back from the sealed records.
        RecordsWindow* again = OpenRecords();
        QTRY_COMPARE(again->AlertCount(), 1);
        // Given the red sitting's id, the worklist holds that one entry although the yellow alert
        // is in the records too.
        AlertWorklistWindow* reopened = again->OpenWorklist({m_red.id}, QStringLiteral("张三"));
        QVERIFY(reopened != nullptr);
        QCOMPARE(reopened->Model()->rowCount(), 1);
        QCOMPARE(Cell(reopened->Model(), 0, WorklistModel::StatusColumn), QStringLiteral("已联系"));
        // This refers to an entry held by the model, so it must not be used once the window is
        // deleted.
        const records::WorklistEntry& entry = reopened->Model()->At(0);
        QCOMPARE(entry.sitting.id, m_red.id);
        QCOMPARE(entry.history.size(), std::size_t{1});
        QCOMPARE(entry.history[0].note, QStringLiteral("met note-5521"));
        // The user depends on the machine running the test, so it is only required to be present.
        QVERIFY(!entry.history[0].user.isEmpty());
        delete again;

        QByteArray raw;
        // With SQLite's write-ahead log, recent changes may still be in the -wal file and not in
        // the main one, so both are searched. A file that isn't there is skipped.
        for (const char* suffix : {"", "-wal"}) {
            QFile file(m_path + QLatin1String(suffix));
            if (file.open(QIODevice::ReadOnly)) {
                raw += file.readAll();
            }
        }
        QVERIFY(!raw.contains("note-5521"));
        // The literal is in the source's UTF-8 bytes, the form the status would have if it were
        // stored as plain text.
        QVERIFY(!raw.contains(QByteArray("已联系")));
    }

    // A person's page in 档案 opens the worklist on that person's alerts alone; a person without
    // one has the button disabled.
    void personPageOpensTheirAlerts() {
#if LUCEN_HAVE_PEOPLE_VIEW
        RecordingMessageBoxes boxes;
        RecordsWindow* records = OpenRecords();
        QTRY_COMPARE(records->AlertCount(), 2);
        lucen::app::PeopleWindow* people = records->OpenPeople();
        QVERIFY(people != nullptr);
        auto* button = people->findChild<QPushButton*>(QStringLiteral("personAlertsButton"));
        QVERIFY(button != nullptr);
        // The order of the people list is not assumed: both indexes are searched for by the name
        // shown, and -1 means not found.
        int zhang = -1;
        int wang = -1;
        for (std::size_t i = 0; i < people->People().size(); ++i) {
            const QString& shown = people->People()[i].shown;
            zhang = shown.contains(QStringLiteral("张三")) ? static_cast<int>(i) : zhang;
            wang = shown.contains(QStringLiteral("王五")) ? static_cast<int>(i) : wang;
        }
        QVERIFY(zhang >= 0 && wang >= 0);
        // The person without alerts comes first, so the button has to be seen disabled and then
        // enabled as the selection moves.
        people->ShowPerson(wang);
        QVERIFY(!button->isEnabled());
        people->ShowPerson(zhang);
        QVERIFY(button->isEnabled());
        button->click();
        auto* list = records->findChild<AlertWorklistWindow*>();
        QVERIFY(list != nullptr && list->isVisible());
        // One row, though the records window counts two alerts.
        QCOMPARE(list->Model()->rowCount(), 1);
        QCOMPARE(list->Model()->At(0).sitting.id, m_red.id);
        QVERIFY(list->findChild<QLabel*>(QStringLiteral("worklistPerson"))->isVisible());
        QVERIFY(boxes.ShownBoxes().empty());
        delete records;
#else
        QSKIP("no people view in this build");
#endif
    }

    // The window's count (and the one it signals) is the worklist's 未处理 count: once loaded,
    // after a status change made in the worklist, and after a refresh that brings a new alert
    // and another station's change, also with a scale chosen that leaves sittings out. More
    // sittings than the list opens at once, so the rest come from the model's worker.
    void theCountIsTheWorklistsAfterLoadingAChangeAndARefresh() {
        RecordingMessageBoxes boxes;
        {
            // The inner scope closes this connection before the window opens the file.
            records::RecordsDatabase db(m_path);
            db.Open(false);
            std::vector<records::Sitting> more;
            for (int i = 0; i < records::SittingModel::kFirstRows + 50; ++i) {
                more.push_back(
                    MakeSitting(QStringLiteral("人%1").arg(i), kNoon.addSecs(-90 * i),
                                i % 40 == 7 ? QStringList{QStringLiteral("第9题")} : QStringList{},
                                {QStringLiteral("橙")}));
            }
            db.InsertAll(more);  // 7 of them with an alert
        }
        // Counts from the file over a connection of its own, so the window's number is compared
        // with one that the window had no part in.
        auto worklistCount = [this] {
            records::RecordsDatabase db(m_path);
            db.Open(false);
            db.Unlock(nullptr);
            return records::UnhandledAlertCount(records::ReadWorklist(db));
        };
        RecordsWindow* window = OpenRecords();
        // Attached after the window is shown, so last() below relies on a signal sent while the
        // test waits for loading.
        QSignalSpy signalled(window, &RecordsWindow::AlertCountChanged);
        // Two alerts from init and seven from the loop.
        QTRY_COMPARE(window->AlertCount(), 9);
        QCOMPARE(worklistCount(), 9);
        QCOMPARE(signalled.last().at(0).toInt(), 9);

        AlertWorklistWindow* list = window->OpenWorklist();
        QVERIFY(list != nullptr);
        // Counts through the open list's own model, which shows whether the list keeps up with the
        // records window.
        auto shownUnhandled = [list] {
            int unhandled = 0;
            for (int row = 0; row < list->Model()->rowCount(); ++row) {
                unhandled += records::IsUnhandled(list->Model()->At(row).status) ? 1 : 0;
            }
            return unhandled;
        };
        QCOMPARE(shownUnhandled(), 9);
        // ChangeSelected works on the current row. Any unhandled row would do, since one change
        // takes the count from 9 to 8.
        list->Table()->setCurrentIndex(list->Model()->index(1, 0));
        QVERIFY(list->ChangeSelected());
        QCOMPARE(shownUnhandled(), 8);
        QCOMPARE(window->AlertCount(), 8);
        QCOMPARE(worklistCount(), 8);
        QCOMPARE(signalled.last().at(0).toInt(), 8);

        // Only the other scale shown: the count stays that of every sitting, and the worklist
        // left open follows the refresh.
        auto* scales = window->findChild<QComboBox*>(QStringLiteral("scaleFilter"));
        QVERIFY(scales != nullptr);
        {
            records::RecordsDatabase other(m_path);
            other.Open(false);
            other.Unlock(nullptr);
            // This sitting has no alert, so it adds a scale to filter by without moving the count.
            records::Sitting gad = MakeSitting(QStringLiteral("赵六"), kNoon.addDays(-40), {}, {});
            gad.scaleId = 2;
            gad.scaleName = QStringLiteral("GAD-7");
            other.InsertAll({gad,
                             MakeSitting(QStringLiteral("钱七"), kNoon.addDays(-41),
                                         {QStringLiteral("新的")}, {QStringLiteral("红")}),
                             MakeSitting(QStringLiteral("孙八"), kNoon.addDays(-42),
                                         {QStringLiteral("新的")}, {QStringLiteral("黄")})});
            // The entry is read just before the change over the same connection, so its status is
            // current and the change is accepted, unlike the stale one in the last test.
            records::ChangeAlertStatus(other, records::ReadWorklist(other).front(),
                                       records::AlertStatus::Contacted, QStringLiteral("elsewhere"),
                                       {QStringLiteral("other"), QStringLiteral("station-2")});
        }
        // The reload comes before the search because the new scale is in the file but was not
        // there when the window filled its filter.
        window->Reload();
        const int gadIndex = scales->findText(QStringLiteral("GAD-7"));
        QVERIFY(gadIndex > 0);
        scales->setCurrentIndex(gadIndex);
        window->ApplyFilter();
        // One sitting matches the filter while the alert count below stays at 9, so the count
        // cannot be coming from the filtered rows.
        QCOMPARE(window->Model()->Total(), 1);
        // The remaining rows come from a worker, so the counts are compared once it has finished.
        window->Model()->WaitUntilLoaded();
        // 8 + 2 - 1 = 9.
        QCOMPARE(worklistCount(), 9);  // two new, one more handled
        QCOMPARE(window->AlertCount(), 9);
        QCOMPARE(signalled.last().at(0).toInt(), 9);
        // 2 + 7 + 2 = 11: handled alerts stay in the list, so it has two rows more than the
        // unhandled count.
        QCOMPARE(list->Model()->rowCount(), 11);
        QCOMPARE(shownUnhandled(), 9);
        // A second reload with nothing changed must leave the numbers alone, which would fail if a
        // refresh added to the old count.
        window->Reload();
        window->Model()->WaitUntilLoaded();
        QCOMPARE(window->AlertCount(), 9);
        QCOMPARE(shownUnhandled(), 9);
        QVERIFY(window->findChild<QLabel*>(QStringLiteral("alertCountLabel"))->isVisible());
        QVERIFY(boxes.ShownBoxes().empty());
        delete window;
    }

    // A change another station made meanwhile is refused with a message, and the list then
    // shows what the records hold.
    void aStaleStatusIsRefusedAndTheListReadAgain() {
        RecordingMessageBoxes boxes;
        RecordsWindow* records = OpenRecords();
        QTRY_COMPARE(records->AlertCount(), 2);
        AlertWorklistWindow* list = records->OpenWorklist();
        QVERIFY(list != nullptr);
        {
            // The list has already been read, so this change leaves its first row out of date.
            records::RecordsDatabase other(m_path);
            other.Open(false);
            other.Unlock(nullptr);
            records::ChangeAlertStatus(other, records::ReadWorklist(other).front(),
                                       records::AlertStatus::Contacted, QStringLiteral("elsewhere"),
                                       {QStringLiteral("other"), QStringLiteral("station-2")});
        }
        // Makes sure the list is still stale; had it refreshed by itself, the refusal below would
        // not be tested.
        QCOMPARE(Cell(list->Model(), 0, WorklistModel::StatusColumn), QStringLiteral("新"));
        QVERIFY(!list->ChangeSelected());
        QCOMPARE(boxes.ShownOf(RecordingMessageBoxes::Kind::Error).size(), std::size_t{1});
        // No reload is called here: the refused change itself brings in the other station's
        // status.
        QCOMPARE(Cell(list->Model(), 0, WorklistModel::StatusColumn), QStringLiteral("已联系"));
        // The history names the station that made the change, which shows the entry was read again
        // and not just relabelled.
        QVERIFY(list->findChild<QPlainTextEdit*>(QStringLiteral("worklistHistory"))
                    ->toPlainText()
                    .contains(QStringLiteral("station-2")));
        delete records;
    }
};

// Supplies a main with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(AlertWorklistTest)
#include "test_alert_worklist.moc"
