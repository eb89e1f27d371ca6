// Rosters and screening plans, driven with the keyboard alone: a roster imported, a bad one
// refused with its rows named, a plan made, its completion and the list of who is missing.
#include <lucen/app/message_boxes.h>
#include <lucen/app/plan_window.h>
#include <lucen/app/records_window.h>
#include <lucen/records/audit_log.h>
#include <lucen/records/plan_store.h>
#include <lucen/records/records_database.h>
#include <lucen/records/sitting_model.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "test_flow_fixture.h"

using lucen::app::PlanWindow;
using lucen::app::RecordingMessageBoxes;
namespace records = lucen::records;

namespace {

// The scale id put into each sitting these tests insert, so that the rows from init() and the ones
// a test adds later count towards the same scale.
constexpr qint64 kPhq9 = 7;

// The QVERIFY leaves only this helper when the file can't be opened: the failure is recorded, but
// the caller runs on. The bytes go out unchanged, whatever their encoding, and the file is flushed
// and closed when the QFile goes out of scope.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Types text as a keyboard with an input method would: one key event per character.
void TypeText(QWidget* widget, const QString& text) {
    // A null widget fails the test here but returns only from this helper, so the steps after the
    // call still run.
    QVERIFY(widget != nullptr);
    for (const QChar c : text) {
        // The key code names no key; the character travels as the event's text, which is what a
        // line edit inserts. That is how Chinese text can be typed without a key for it.
        // sendEvent() delivers at once, so the whole text is in the widget on return.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// A cell without an item and a cell with an empty text both read as an empty string, so a
// comparison with QString() accepts either. The same goes for a row or column outside the table.
QString CellText(QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

}  // namespace

// Qt Test runs each private slot as a test, with init() before it and cleanup() after it. Every
// test thus starts from its own directory with the same roster of thirty, the same faulty roster
// and the same twenty sittings, and the figures expected below all follow from those. Some tests
// go through shortcuts and file choosers, others call the window's methods directly. The private
// helper at the end is called by the tests and is not a test itself.
class PlanTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // Replacing the pointer deletes the directory of the test before, with all its files. The
        // last one goes with the PlanTest object.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_records = m_dir->filePath(QStringLiteral("records.db"));
        QByteArray roster = "编号,姓名,性别,出生日期,分组\r\n";
        // Ten people to a class, the last column being the path of the group. For i = 7 the row
        // reads S07, 学生07 and class (7 - 1) / 10 + 1 = 1; i = 10 is still class 1, i = 11 is class
        // 2 and i = 30 class 3. The sex is left empty on purpose of the row's format, between its
        // two commas.
        for (int i = 1; i <= 30; ++i) {
            roster += QStringLiteral("S%1,学生%1,,2008-01-01,初中/2026级/%2班\r\n")
                          .arg(i, 2, 10, QLatin1Char('0'))
                          .arg((i - 1) / 10 + 1)
                          .toUtf8();
        }
        // The file name matters: the imported roster takes its name from it.
        WriteFile(m_dir->filePath(QStringLiteral("初二名单.csv")), roster);
        // GBK, as older spreadsheets save it, with three bad rows.
        WriteFile(
            m_dir->filePath(QStringLiteral("bad.csv")),
            "\xb1\xe0\xba\xc5,\xd0\xd5\xc3\xfb,\xb3\xf6\xc9\xfa\xc8\xd5\xc6\xda\r\n"  // 编号,姓名,出生日期
            "A1,x,2008-01-01\r\n"
            ",y,2008-01-01\r\n"
            "A1,z,2008-01-01\r\n"
            "A4,w,2008-02-30\r\n");
        // Open(true) is used on a path where there is no file yet; the tests open the same file
        // with Open(false) and then Unlock(). This object ends with init(), before a test opens
        // its own.
        records::RecordsDatabase db(m_records);
        db.Open(true);
        std::vector<records::Sitting> sittings;
        // Sittings for S01 to S20 with scores 1 to 20. Class 1 therefore has the scores 1 to 10,
        // class 2 has 11 to 20, and S21 to S30 have none, which is what the completion and the
        // means are checked against.
        for (int i = 1; i <= 20; ++i) {
            records::Sitting s;
            s.id = records::NewSittingId();
            // One to twenty minutes ago, each sitting lasting five minutes, so no two end at the
            // same moment.
            s.finishedUtc = QDateTime::currentDateTimeUtc().addSecs(-60 * i);
            s.startedUtc = s.finishedUtc.addSecs(-300);
            s.seat = QStringLiteral("station");
            s.scaleId = kPhq9;
            s.scaleName = QStringLiteral("PHQ-9");
            // The number is all that ties a sitting to a person of the roster, so it must be
            // padded the same way as in the CSV: S01, not S1. No name is stored with the sitting.
            s.person.number = QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0'));
            s.score = i;
            s.scoreText = QString::number(i);
            // One band for all twenty, so the band chart has a single entry to report.
            s.bandText = QStringLiteral("轻度");
            sittings.push_back(s);
        }
        db.InsertAll(sittings);
    }

    // The choosers outlive a test, and the ones set below capture local strings of the test by
    // reference. They have to be dropped here, which Qt Test does after a failed test too, or the
    // next test could call into variables that are gone.
    void cleanup() {
        lucen::app::SetOpenFileChooser(nullptr);
        lucen::app::SetSaveFileChooser(nullptr);
    }

    void rosterPlanAndCompletionByKeyboard() {
        records::RecordsDatabase db(m_records);
        db.Open(false);
        db.Unlock(nullptr);
        // It is not handed to the window: while it exists, the application's messages are recorded
        // here instead of waiting for somebody to close them. The records add up over the whole
        // test.
        RecordingMessageBoxes boxes;
        QString nextFile;
        // The string is captured by reference and read when the chooser is called, so assigning
        // nextFile before a shortcut decides which file that import gets.
        lucen::app::SetOpenFileChooser(
            [&nextFile](QWidget*, const QString&, const QString&) { return nextFile; });
        // On the heap because this window deletes itself when closed; the guard turns null when it
        // has. The windows that other tests keep on the stack switch that off first.
        auto* window = new PlanWindow(db);
        QPointer<PlanWindow> guard(window);
        window->show();
        window->activateWindow();
        // Shortcuts and focus need an active window, so no key is sent before this holds.
        QVERIFY(QTest::qWaitForWindowActive(window));

        // A bad roster is refused whole, every bad row named with its column.
        nextFile = m_dir->filePath(QStringLiteral("bad.csv"));
        QTest::keyClick(window, Qt::Key_I, Qt::AltModifier);
        QTRY_COMPARE(boxes.ShownOf(RecordingMessageBoxes::Kind::Error).size(), std::size_t(1));
        const auto refused = boxes.ShownOf(RecordingMessageBoxes::Kind::Error).front();
        QVERIFY2(refused.text.contains(QStringLiteral("3 处错误")), qPrintable(refused.text));
        // Rows are counted with the header as row 1. The first A1 is row 2 and valid, row 3 has no
        // number, row 4 repeats A1, and row 5 has a 30 February. Columns have spreadsheet letters,
        // the date being the third, C. That the headings are recognised at all also shows that the
        // GBK bytes were decoded.
        for (const char* line :
             {"第 3 行 A 列（编号）：缺少编号", "第 4 行 A 列（编号）：编号“A1”与第 2 行重复",
              "第 5 行 C 列（出生日期）：“2008-02-30”不是有效的出生日期"}) {
            QVERIFY2(refused.detail.contains(QString::fromUtf8(line)), qPrintable(refused.detail));
        }
        // The valid row 2 is not kept either.
        QVERIFY(window->Rosters().empty());

        nextFile = m_dir->filePath(QStringLiteral("初二名单.csv"));
        QTest::keyClick(window, Qt::Key_I, Qt::AltModifier);
        QTRY_COMPARE(window->Rosters().size(), std::size_t(1));
        QCOMPARE(window->Rosters()[0].people.size(), std::size_t(30));
        // The file name without its extension.
        QCOMPARE(window->Rosters()[0].name, QStringLiteral("初二名单"));

        // A new plan: its name, the scale ticked with the space bar, saved.
        QTest::keyClick(window, Qt::Key_N, Qt::AltModifier);
        auto* name = window->findChild<QLineEdit*>(QStringLiteral("planNameEdit"));
        // The text may be typed only after the shortcut has moved the focus.
        QTRY_VERIFY(name->hasFocus());
        TypeText(name, QStringLiteral("秋季筛查"));
        QTest::keyClick(window, Qt::Key_G, Qt::AltModifier);
        // The next line types into whatever has the focus, so this check comes first and keeps the
        // group from landing in another field.
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("planGroupsEdit"));
        // A path above the classes: it takes in all three classes under it, as the completion rows
        // below show.
        TypeText(QApplication::focusWidget(), QStringLiteral("初中/2026级"));
        QTest::keyClick(window, Qt::Key_C, Qt::AltModifier);
        auto* scales = window->findChild<QListWidget*>(QStringLiteral("planScalesList"));
        QTRY_VERIFY(scales->hasFocus());
        // The space bar acts on the current item, so it must be known which one that is before the
        // key is sent.
        QCOMPARE(scales->currentItem()->text(), QStringLiteral("PHQ-9"));
        QTest::keyClick(scales, Qt::Key_Space);
        QCOMPARE(scales->currentItem()->checkState(), Qt::Checked);
        QTest::keyClick(window, Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(window->Plans().size(), std::size_t(1));
        QCOMPARE(window->Plans()[0].groups, QStringList{QStringLiteral("初中/2026级")});
        // Still the one error of the refused roster: saving the plan has added none.
        QCOMPARE(boxes.ShownOf(RecordingMessageBoxes::Kind::Error).size(), std::size_t(1));

        // 20 of 30 took it: two classes whole, the third not at all; the 10 are named.
        QTableWidget* completion = window->CompletionTable();
        // A row for each class and the total in the last row. Column 0 holds the group, column 2
        // the number done out of those expected.
        QCOMPARE(completion->rowCount(), 4);
        QCOMPARE(CellText(completion, 0, 0), QStringLiteral("初中/2026级/1班"));
        QCOMPARE(CellText(completion, 0, 2), QStringLiteral("10/10"));
        QCOMPARE(CellText(completion, 2, 0), QStringLiteral("初中/2026级/3班"));
        QCOMPARE(CellText(completion, 2, 2), QStringLiteral("0/10"));
        QCOMPARE(CellText(completion, 3, 2), QStringLiteral("20/30"));
        QTableWidget* missing = window->MissingTable();
        QCOMPARE(missing->rowCount(), 10);
        QStringList named;
        for (int r = 0; r < missing->rowCount(); ++r) {
            named << CellText(missing, r, 0);
        }
        QStringList expected;
        // No padding needed, as these numbers all have two digits. The order is compared as well,
        // so the missing must be listed as in the roster.
        for (int i = 21; i <= 30; ++i) {
            expected << QStringLiteral("S%1").arg(i);
        }
        QCOMPARE(named, expected);

        // Person by person: done or not yet.
        QTableWidget* people = window->PeopleTable();
        // Everybody the plan covers, in the order of the roster: row 0 is S01, and row 24 is S25,
        // the fifth of those without a sitting.
        QCOMPARE(people->rowCount(), 30);
        QCOMPARE(CellText(people, 0, 0), QStringLiteral("S01"));
        QCOMPARE(CellText(people, 0, 3), QStringLiteral("已测"));
        QCOMPARE(CellText(people, 24, 0), QStringLiteral("S25"));
        QCOMPARE(CellText(people, 24, 3), QStringLiteral("未测"));

        const QString exported = m_dir->filePath(QStringLiteral("未测.csv"));
        lucen::app::SetSaveFileChooser([&exported](QWidget*, const QString&, const QString&,
                                                   const QString&) { return exported; });
        QTest::keyClick(window, Qt::Key_X, Qt::AltModifier);
        QTRY_VERIFY(QFile::exists(exported));
        QFile file(exported);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString csv = QString::fromUtf8(file.readAll());
        // The scale stands once in each row of a missing person, so counting it counts the rows:
        // ten people, one scale.
        QCOMPARE(csv.count(QStringLiteral("PHQ-9")), 10);
        QVERIFY(csv.contains(QStringLiteral("S25,学生25,,2008-01-01,初中/2026级/3班,PHQ-9")));

        // The statistics of the grade, its classes compared: 1班 scored 1..10, 2班 11..20, 3班
        // nothing yet.
        QTest::keyClick(window, Qt::Key_K, Qt::AltModifier);
        QTest::keyClick(window, Qt::Key_O, Qt::AltModifier);
        auto* group = window->findChild<QComboBox*>(QStringLiteral("statisticsGroupCombo"));
        QTRY_VERIFY(group->hasFocus());
        QCOMPARE(group->currentText(), QStringLiteral("全部"));
        // Goes down one entry per key press. The second condition ends the walk at the last entry,
        // so a group that isn't offered fails the comparison after the loop.
        while (group->currentText() != QStringLiteral("初中/2026级") &&
               group->currentIndex() + 1 < group->count()) {
            QTest::keyClick(group, Qt::Key_Down);
        }
        QCOMPARE(window->Statistics().group, QStringLiteral("初中/2026级"));
        QTableWidget* stats = window->StatisticsTable();
        // Two classes and the total. A class without sittings has no row here, while the
        // completion table does list it with 0/10.
        QCOMPARE(stats->rowCount(), 3);
        // Group, number of sittings and mean with two decimals. Scores 1 to 10 give 55 / 10 =
        // 5.50, 11 to 20 give 155 / 10 = 15.50, and together 210 / 20 = 10.50. The total is taken
        // over the sittings.
        const QStringList expectedRows[] = {
            {QStringLiteral("初中/2026级/1班"), QStringLiteral("10"), QStringLiteral("5.50")},
            {QStringLiteral("初中/2026级/2班"), QStringLiteral("10"), QStringLiteral("15.50")},
            {QStringLiteral("合计"), QStringLiteral("20"), QStringLiteral("10.50")}};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                QCOMPARE(CellText(stats, r, c), expectedRows[r][c]);
            }
        }
        auto* bands = window->findChild<QLabel*>(QStringLiteral("bandChart"));
        QVERIFY(bands->isVisible());
        // The chart is a picture in a label; its accessible name says the same in words, and a
        // test can read that.
        QCOMPARE(bands->accessibleName(), QStringLiteral("各结果段人次：轻度 20 人次"));

        const QString pdf = m_dir->filePath(QStringLiteral("统计.pdf"));
        lucen::app::SetSaveFileChooser(
            [&pdf](QWidget*, const QString&, const QString&, const QString&) { return pdf; });
        QTest::keyClick(window, Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(QFile::exists(pdf));
        QProcess pdftotext;
        // The last argument makes the tool write to its standard output, in UTF-8 as the decoding
        // below expects. It has to be installed: when it can't be started, waitForFinished()
        // returns false and the test fails.
        pdftotext.start(
            QStringLiteral("pdftotext"),
            {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
        QVERIFY(pdftotext.waitForFinished(60000));
        const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
        for (const char* wanted :
             {"秋季筛查 PHQ-9 团体统计", "初中/2026级/2班", "15.50", "10.50", "轻度"}) {
            QVERIFY2(text.contains(QString::fromUtf8(wanted)), qPrintable(text));
        }

        // The roster removed after asking: the plan stays, without its completion.
        boxes.SetNextAnswer(true);
        // The question is asked while the shortcut is handled, so the answer had to be set before
        // this key.
        QTest::keyClick(window, Qt::Key_R, Qt::AltModifier);
        QTRY_VERIFY(window->Rosters().empty());
        QCOMPARE(boxes.ShownOf(RecordingMessageBoxes::Kind::ConfirmDestructive).size(),
                 std::size_t(1));
        // The question says how many plans would lose their roster; here it is the one saved
        // above.
        QVERIFY(boxes.ShownOf(RecordingMessageBoxes::Kind::ConfirmDestructive)
                    .front()
                    .text.contains(QStringLiteral("有 1 个计划用它")));
        // Not even a row for the total is left.
        QCOMPARE(window->CompletionTable()->rowCount(), 0);
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("completionSummary"))->text(),
                 QStringLiteral("此计划的名单已不在。"));

        // Kept in the records: another window of the same records reads the plan back.
        window->close();
        // The window is deleted by the event loop some time after close(), hence the wait. It was
        // built on db, a local of this test, and must be gone before db is.
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(records::LoadPlans(db).size(), std::size_t(1));
        QCOMPARE(records::LoadPlans(db)[0].name, QStringLiteral("秋季筛查"));
    }

    // A scale that hides its total: the statistics count its bands but show no means, and no
    // chart of them.
    void hiddenTotalShowsNoMeans() {
        // A file of its own, as the sittings from init() do show their totals and would bring a
        // mean with them.
        const QString file = m_dir->filePath(QStringLiteral("hidden.db"));
        {
            // The inner scope ends this object before the file is opened again below, the way the
            // other tests open theirs.
            records::RecordsDatabase db(file);
            db.Open(true);
            std::vector<records::Sitting> sittings;
            for (int i = 1; i <= 4; ++i) {
                records::Sitting s;
                s.id = records::NewSittingId();
                s.finishedUtc = QDateTime::currentDateTimeUtc().addSecs(-60 * i);
                s.startedUtc = s.finishedUtc.addSecs(-300);
                s.seat = QStringLiteral("station");
                s.scaleId = kPhq9;
                s.scaleName = QStringLiteral("PHQ-9");
                s.person.number = QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0'));
                // The scores 31 to 34 are stored all the same and would give a mean of 32.5. A
                // missing mean can therefore only come from totalShown, not from missing scores.
                s.score = 30 + i;
                s.scoreText = QString::number(s.score);
                s.bandText = QStringLiteral("轻度");
                s.totalShown = false;
                sittings.push_back(s);
            }
            db.InsertAll(sittings);
        }
        records::RecordsDatabase db(file);
        db.Open(false);
        db.Unlock(nullptr);
        RecordingMessageBoxes boxes;
        PlanWindow window(db);
        // The window is on the stack, and closing it must not delete it. Declared after db and
        // boxes, it is destroyed before them.
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.ImportRoster(m_dir->filePath(QStringLiteral("初二名单.csv"))));
        window.findChild<QLineEdit*>(QStringLiteral("planNameEdit"))
            ->setText(QStringLiteral("计划"));
        auto* scales = window.findChild<QListWidget*>(QStringLiteral("planScalesList"));
        // No catalogue is given to this window, so the list has just the scale found in the
        // sittings.
        QCOMPARE(scales->count(), 1);
        scales->item(0)->setCheckState(Qt::Checked);
        QVERIFY(window.SavePlan());
        QCOMPARE(window.Statistics().overall.sittings, 4);
        // The mean is an optional value: absent, which is not the same as zero.
        QVERIFY(!window.Statistics().overall.mean);
        QTableWidget* stats = window.StatisticsTable();
        QCOMPARE(CellText(stats, stats->rowCount() - 1, 0), QStringLiteral("合计"));
        // The last row is the total. Its cell for the mean stays empty and doesn't show 0.00.
        QCOMPARE(CellText(stats, stats->rowCount() - 1, 2), QString());
        // On a tab not shown: hidden or not, as the window left them.
        QVERIFY(!window.findChild<QLabel*>(QStringLiteral("bandChart"))->isHidden());
        QVERIFY(window.findChild<QLabel*>(QStringLiteral("meanChart"))->isHidden());
    }

    void incompletePlanIsNotSaved() {
        records::RecordsDatabase db(m_records);
        db.Open(false);
        db.Unlock(nullptr);
        RecordingMessageBoxes boxes;
        PlanWindow window(db);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        // Without a name (before and after a roster is there), then without a scale.
        QVERIFY(!window.SavePlan());
        QVERIFY(window.ImportRoster(m_dir->filePath(QStringLiteral("初二名单.csv"))));
        QVERIFY(!window.SavePlan());
        window.findChild<QLineEdit*>(QStringLiteral("planNameEdit"))
            ->setText(QStringLiteral("计划"));
        QVERIFY(!window.SavePlan());
        // One error for each SavePlan(), so the import between them raised none. The first call
        // had no name, roster or scale, yet only the name is named: it is checked first, and one
        // message is shown at a time.
        const auto errors = boxes.ShownOf(RecordingMessageBoxes::Kind::Error);
        QCOMPARE(errors.size(), std::size_t(3));
        QCOMPARE(errors[0].text, QStringLiteral("请填写计划名称。"));
        QCOMPARE(errors[1].text, QStringLiteral("请填写计划名称。"));
        QCOMPARE(errors[2].text, QStringLiteral("请至少选中一个量表（空格键选中）。"));
        QVERIFY(records::LoadPlans(db).empty());
    }

    // Opened from the records window, and gone with what it showed when the records lock.
    void closedWhenTheRecordsLock() {
        // This window takes paths and opens the records itself, so the test holds no
        // RecordsDatabase of its own.
        lucen::app::RecordsWindow records(m_records, m_dir->filePath(QStringLiteral("date.db")));
        records.show();
        QVERIFY(QTest::qWaitForWindowExposed(&records));
        // No password was set, so the window unlocks without being asked; the wait gives it time
        // to.
        QTRY_VERIFY(!records.IsLocked());
        auto* button = records.findChild<QPushButton*>(QStringLiteral("plansButton"));
        QVERIFY(button != nullptr && button->isVisible());
        button->click();
        // Found as a child of the records window, which is how the two belong together.
        QPointer<PlanWindow> plans = records.findChild<PlanWindow*>();
        QVERIFY(plans != nullptr);
        QTRY_VERIFY(plans->isVisible());
        records.Lock();
        // A null pointer means the window was destroyed. One that was merely hidden would still
        // hold the names and figures.
        QTRY_VERIFY(plans.isNull());
    }

    // A plan may name any scale of the catalogue, not only those somebody already took.
    void everyScaleOfTheCatalogueCanBePlanned() {
        lucen::testing::FlowFixture content;
        const int folder = content.AddFolder(QStringLiteral("情绪"));
        const int gad7 = content.AddScale(QStringLiteral("GAD-7"), folder);
        content.AddItem(gad7, QStringLiteral("感到紧张"), lucen::testing::kFourValues,
                        lucen::testing::kFour);
        // A scale without a single item. It must not turn up in the list compared below, and its
        // id isn't needed.
        const int empty = content.AddScale(QStringLiteral("未完成的量表"), folder);
        static_cast<void>(empty);
        records::RecordsDatabase db(m_records);
        db.Open(false);
        db.Unlock(nullptr);
        RecordingMessageBoxes boxes;
        // The second argument is the catalogue to take scales from, beside those found in the
        // sittings.
        PlanWindow window(db, content.DatabasePath());
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        QVERIFY(window.ImportRoster(m_dir->filePath(QStringLiteral("初二名单.csv"))));
        auto* scales = window.findChild<QListWidget*>(QStringLiteral("planScalesList"));
        QStringList offered;
        for (int i = 0; i < scales->count(); ++i) {
            offered << scales->item(i)->text();
        }
        // The catalogue's, then the one with sittings that the catalogue does not have.
        QCOMPARE(offered, (QStringList{QStringLiteral("GAD-7"), QStringLiteral("PHQ-9")}));
        window.findChild<QLineEdit*>(QStringLiteral("planNameEdit"))
            ->setText(QStringLiteral("焦虑筛查"));
        scales->item(0)->setCheckState(Qt::Checked);
        QVERIFY(window.SavePlan());
        // The plan keeps both the id and the name of the scale.
        QCOMPARE(window.Plans().at(0).scales,
                 (std::vector<records::Plan::Scale>{{gad7, QStringLiteral("GAD-7")}}));
        // Nobody took GAD-7, and the twenty PHQ-9 sittings don't count for it. No group was
        // entered, so the whole roster of thirty is expected.
        QCOMPARE(CellText(window.CompletionTable(), window.CompletionTable()->rowCount() - 1, 2),
                 QStringLiteral("0/30"));
        QCOMPARE(window.MissingTable()->rowCount(), 30);
    }

    // The statistics look at the plan's people over any days: the plan's by default, earlier
    // ones read for the asking; completion keeps to the plan's days.
    void statisticsOverDaysOtherThanThePlans() {
        records::RecordsDatabase db(m_records);
        db.Open(false);
        db.Unlock(nullptr);
        std::vector<records::Sitting> earlier;
        // S21 to S25, five people of class 3 who have no sitting from init(), so each adds to the
        // figures without replacing anything.
        for (int i = 21; i <= 25; ++i) {
            records::Sitting s;
            s.id = records::NewSittingId();
            s.finishedUtc = QDateTime::currentDateTimeUtc().addDays(-60);
            s.startedUtc = s.finishedUtc.addSecs(-300);
            s.seat = QStringLiteral("station");
            s.scaleId = kPhq9;
            s.scaleName = QStringLiteral("PHQ-9");
            s.person.number = QStringLiteral("S%1").arg(i);
            s.score = 22;
            s.scoreText = QStringLiteral("22");
            s.bandText = QStringLiteral("重度");
            // init() leaves this field at its default. The 3 goes with 重度, which is expected as
            // the last of the bands below.
            s.band = 3;
            earlier.push_back(s);
        }
        // Stored before the window is built, so the default figures are checked with the earlier
        // sittings already there.
        db.InsertAll(earlier);
        RecordingMessageBoxes boxes;
        PlanWindow window(db);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        QVERIFY(SaveAutumnPlan(window));
        const QDate today = QDate::currentDate();
        QCOMPARE(window.StatisticsFrom()->date(), today);
        // The five from sixty days ago are in the records but outside the plan's days, so 20 and
        // not 25.
        QCOMPARE(window.Statistics().overall.sittings, 20);
        QCOMPARE(window.Statistics().from, today);

        // Widened back past the plan's start, by keyboard: the earlier five join.
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_K, Qt::AltModifier);
        QTest::keyClick(&window, Qt::Key_Q, Qt::AltModifier);
        QTRY_VERIFY(window.StatisticsFrom()->hasFocus());
        // Ninety days back reaches the sittings of sixty days ago: 20 + 5 = 25. The figures follow
        // as soon as the date is set, without a further step.
        window.StatisticsFrom()->setDate(today.addDays(-90));
        QCOMPARE(window.Statistics().overall.sittings, 25);
        QCOMPARE(window.Statistics().from, today.addDays(-90));
        QCOMPARE(window.Statistics().bands.back().text, QStringLiteral("重度"));
        QCOMPARE(window.Statistics().overall.bandCounts.back(), 5);
        // Only the earlier days: the five alone.
        window.StatisticsTo()->setDate(today.addDays(-1));
        // With the end at yesterday the twenty of today drop out. The five left all scored 22, so
        // their mean is exactly 22.0.
        QCOMPARE(window.Statistics().overall.sittings, 5);
        QCOMPARE(*window.Statistics().overall.mean, 22.0);
        // S21 to S25 did take the scale, but before the plan began, so completion stays at 20/30
        // and doesn't become 25/30.
        QCOMPARE(CellText(window.CompletionTable(), window.CompletionTable()->rowCount() - 1, 2),
                 QStringLiteral("20/30"));
        // Runs only when the variable names a directory. The pictures are a by-product, and an
        // ordinary run goes on at the end of this block.
        if (const QString shots = qEnvironmentVariable("LUCEN_SCREENSHOT_DIR"); !shots.isEmpty()) {
            // The grade's three classes compared over both terms, for the README.
            window.StatisticsTo()->setDate(today.addDays(30));
            auto* group = window.findChild<QComboBox*>(QStringLiteral("statisticsGroupCombo"));
            group->setCurrentIndex(group->findData(QStringLiteral("初中/2026级")));
            // All three classes now, since the five earlier sittings belong to class 3.
            QCOMPARE(window.Statistics().byGroup.size(), std::size_t(3));
            window.resize(1100, 860);
            // Lets the event loop lay out and paint the new size before the window is grabbed.
            QTest::qWait(200);
            window.grab().save(QDir(shots).filePath(QStringLiteral("group-statistics.png")));
            const QString pdf = QDir(shots).filePath(QStringLiteral("group-report.pdf"));
            lucen::app::SetSaveFileChooser(
                [&pdf](QWidget*, const QString&, const QString&, const QString&) { return pdf; });
            QCOMPARE(window.ExportStatisticsPdf(), pdf);
            // Back to the range from before the block, so what follows starts the same with or
            // without pictures.
            window.StatisticsTo()->setDate(today.addDays(-1));
        }
        // An end before the start: nothing, and nothing to export.
        window.StatisticsTo()->setDate(today.addDays(-100));
        // The start is still 90 days back and the end now 100, so no day lies between them.
        QCOMPARE(window.Statistics().overall.sittings, 0);
        QVERIFY(
            !window.findChild<QPushButton*>(QStringLiteral("statisticsCsvButton"))->isEnabled());
    }

    // From the records window the plan counts the open list when it shows everything, and
    // reads for itself when the list is filtered: the same figures either way.
    void fromTheRecordsWindowFilteredOrNot() {
        {
            // Only the plan is needed from this block. Its window and database are closed at the
            // end of it, before the records window opens the same file.
            records::RecordsDatabase db(m_records);
            db.Open(false);
            db.Unlock(nullptr);
            RecordingMessageBoxes boxes;
            PlanWindow window(db);
            window.setAttribute(Qt::WA_DeleteOnClose, false);
            QVERIFY(SaveAutumnPlan(window));
        }
        lucen::app::RecordsWindow records(m_records, m_dir->filePath(QStringLiteral("date.db")));
        records.show();
        QTRY_VERIFY(!records.IsLocked());
        QPointer<PlanWindow> plans = records.OpenPlans();
        QVERIFY(plans != nullptr);
        // The saved plan is shown as soon as the window opens, with nothing selected first.
        QCOMPARE(plans->Statistics().overall.sittings, 20);
        QCOMPARE(*plans->Statistics().overall.mean, 10.5);
        plans->close();
        // Waits until the first window is really gone, so that the next OpenPlans() gives one
        // built with the filter in place.
        QTRY_VERIFY(plans.isNull());
        records.findChild<QLineEdit*>(QStringLiteral("respondentFilter"))
            ->setText(QStringLiteral("没有这个人"));
        // The list is now empty, so figures taken from it would be 0. The 20 below can only have
        // been read from the records.
        QTRY_COMPARE(records.Model()->rowCount(), 0);
        plans = records.OpenPlans();
        QCOMPARE(plans->Statistics().overall.sittings, 20);
        QCOMPARE(CellText(plans->CompletionTable(), plans->CompletionTable()->rowCount() - 1, 2),
                 QStringLiteral("20/30"));
    }

    // Rosters coming and going and whatever leaves with a plan's names or figures are logged
    // as the records' exports are: the roster's or plan's id, nobody's name.
    void rosterAndPlanActionsAreAudited() {
        records::RecordsDatabase db(m_records);
        db.Open(false);
        db.Unlock(nullptr);
        RecordingMessageBoxes boxes;
        PlanWindow window(db);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        // A refused import must leave no entry: the expected log starts with the good one.
        QVERIFY(!window.ImportRoster(m_dir->filePath(QStringLiteral("bad.csv"))));
        QVERIFY(window.ImportRoster(m_dir->filePath(QStringLiteral("初二名单.csv"))));
        // Kept now because the roster is removed further down, while the log goes on naming it by
        // this id.
        const QString roster = window.Rosters().at(0).id;
        window.findChild<QLineEdit*>(QStringLiteral("planNameEdit"))
            ->setText(QStringLiteral("秋季筛查"));
        window.findChild<QListWidget*>(QStringLiteral("planScalesList"))
            ->item(0)
            ->setCheckState(Qt::Checked);
        QVERIFY(window.SavePlan());
        const QString plan = window.Plans().at(0).id;
        QString next;
        lucen::app::SetSaveFileChooser(
            [&next](QWidget*, const QString&, const QString&, const QString&) { return next; });
        // Each export returns the path it wrote, so the loop can compare that with what the
        // chooser gave. The order here is the order expected in the log.
        const std::pair<const char*, std::function<QString()>> exports[] = {
            {"missing.csv", [&] { return window.ExportMissing(); }},
            {"stats.csv", [&] { return window.ExportStatisticsCsv(); }},
            {"stats.pdf", [&] { return window.ExportStatisticsPdf(); }}};
        // The chooser reads next when it is called, so the path has to be set before run().
        for (const auto& [name, run] : exports) {
            next = m_dir->filePath(QString::fromLatin1(name));
            QCOMPARE(run(), next);
        }
        next.clear();  // cancelled: nothing written, nothing logged
        QVERIFY(window.ExportMissing().isEmpty());
        // Set again before each of the two removals, as one answer serves for one question.
        boxes.SetNextAnswer(true);
        QVERIFY(window.RemoveRoster());
        boxes.SetNextAnswer(true);
        window.findChild<QPushButton*>(QStringLiteral("deletePlanButton"))->click();
        QVERIFY(window.Plans().empty());

        QSqlQuery query(db.Connection());
        // Ordered by seq, so the entries come in the order they were written and the comparison
        // below checks that too.
        QVERIFY(query.exec(QStringLiteral(
            "SELECT action, sitting_ids, sitting_count FROM audit_log ORDER BY seq")));
        QStringList entries;
        while (query.next()) {
            entries << QStringLiteral("%1 %2 %3")
                           .arg(query.value(0).toString(), query.value(1).toString(),
                                query.value(2).toString());
        }
        // One entry per action, its id being the roster's or the plan's. The count is 1 even for a
        // roster of thirty, as it counts that id and not the people. Saving the plan, the refused
        // import and the cancelled export have no entry.
        QCOMPARE(entries, (QStringList{QStringLiteral("import-roster %1 1").arg(roster),
                                       QStringLiteral("export-missing %1 1").arg(plan),
                                       QStringLiteral("export-statistics-csv %1 1").arg(plan),
                                       QStringLiteral("export-statistics-pdf %1 1").arg(plan),
                                       QStringLiteral("remove-roster %1 1").arg(roster),
                                       QStringLiteral("remove-plan %1 1").arg(plan)}));
        // Every name in the roster begins with these characters, so this one search covers all
        // thirty.
        QVERIFY(!entries.join(u' ').contains(QStringLiteral("学生")));
        QVERIFY(records::CheckAudit(db).intact);
    }

private:
    // The roster of thirty imported and the plan 秋季筛查 saved over the first scale listed.
    bool SaveAutumnPlan(PlanWindow& window) {
        // Returns false instead of using QVERIFY, which would leave only this helper. The tests
        // wrap the call in QVERIFY and so stop themselves.
        if (!window.ImportRoster(m_dir->filePath(QStringLiteral("初二名单.csv")))) {
            return false;
        }
        window.findChild<QLineEdit*>(QStringLiteral("planNameEdit"))
            ->setText(QStringLiteral("秋季筛查"));
        // Needs the roster's window to list at least one scale. The groups are left empty, so the
        // plan covers all thirty people.
        window.findChild<QListWidget*>(QStringLiteral("planScalesList"))
            ->item(0)
            ->setCheckState(Qt::Checked);
        return window.SavePlan();
    }

    // Owns the directory of the running test, with the records, the rosters and whatever the test
    // exports.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Path of the records inside m_dir, set anew by init() and good only for the running test.
    QString m_records;
};

QTEST_MAIN(PlanTest)
#include "test_plan.moc"
