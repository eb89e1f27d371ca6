// Who takes the test: the person form, what it checks, the sex it gives a scale whose
// categories are sexes, and that the person is kept sealed with the sitting only.
#include <lucen/app/administration_view.h>
#include <lucen/app/choice_group.h>
#include <lucen/app/error_display.h>
#include <lucen/app/main_window.h>
#include <lucen/app/message_boxes.h>
#include <lucen/app/people_window.h>
#include <lucen/app/records_feature.h>
#include <lucen/app/records_window.h>
#include <lucen/app/respondent_dialog.h>
#include <lucen/records/records_database.h>
#include <lucen/records/sitting_model.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include <QAction>
#include <QApplication>
#include <QAreaSeries>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScatterSeries>
#include <QSpinBox>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

using lucen::app::AdministrationView;
using lucen::app::MainWindow;
using lucen::app::RecordingMessageBoxes;
using lucen::app::RespondentDialog;
namespace records = lucen::records;
namespace schema = lucen::store::schema;

namespace {

// Reads the sittings through a connection of its own, so it sees what reached the file and not
// what a window holds. They come oldest first, which the callers' indexes rely on.
std::vector<records::Sitting> StoredSittings(const QString& path) {
    records::RecordsDatabase db(path);
    db.Open(false);
    db.Unlock(nullptr);  // no password set in these tests
    return db.Page({}, records::SittingSort{records::SortColumn::Time, false}, 0, -1);
}

// A file that cannot be opened gives an empty array, the same as an empty file. A caller looking
// for the absence of something must therefore check the size as well.
QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs fn on the modal dialog the next exec() opens, once it has the focus; a dialog fn leaves
// open is cancelled, so a failed check cannot hang the test.
template <typename Fn>
void OnDialog(Fn fn) {
    // Must be queued before the call that opens the dialog: exec() blocks the caller, and the
    // timer fires inside its event loop. The checks in here return only from this lambda, so the
    // test goes on after a failure.
    QTimer::singleShot(0, [fn] {
        auto* dialog = qobject_cast<RespondentDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        dialog->activateWindow();
        if (QTest::qWaitForWindowActive(dialog)) {
            fn(*dialog);
        } else {
            QFAIL("the person form never became active");
        }
        // After fn accepts the form it is hidden, and nothing is left to do. The pointer still
        // holds, because exec() returns only once this callback has ended.
        if (dialog->isVisible()) {
            dialog->reject();
        }
    });
}

}  // namespace

// The form tests need no data. The slots under LUCEN_SAMPLE_DIR work on copies of the sample
// database and are left out of the build when the macro is not defined.
class PersonTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { lucen::app::SetApplicationTitle(lucen::app::kApplicationTitle); }

    // Each row gives the typed birth date and age, a part of the expected message, and the object
    // name of the field that must get the focus. Dates are judged against the today set in the
    // test, 2026-03-10.
    void formChecksWhatIsTyped_data() {
        QTest::addColumn<QString>("birth");
        QTest::addColumn<int>("age");          // -1: 未填
        QTest::addColumn<QString>("problem");  // empty: accepted
        QTest::addColumn<QString>("wrongField");
        QTest::newRow("nothing typed is anonymous") << "" << -1 << ""
                                                    << "";
        QTest::newRow("a date") << "2005-09-01" << -1 << ""
                                << "";
        QTest::newRow("slashes, no zeros") << "2005/9/1" << -1 << ""
                                           << "";
        QTest::newRow("an age alone") << "" << 19 << ""
                                      << "";
        QTest::newRow("no such day") << "2005-02-30" << -1 << "不是有效的日期"
                                     << "birthEdit";
        QTest::newRow("not a date") << "去年" << -1 << "不是有效的日期"
                                    << "birthEdit";
        // One day after the test's today, the nearest date that must be refused.
        QTest::newRow("after today") << "2026-03-11" << -1 << "晚于今天"
                                     << "birthEdit";
        QTest::newRow("too long ago") << "1890-01-01" << -1 << "早于 130 年前"
                                      << "birthEdit";
        // Someone born on 2005-09-01 is 20 on 2026-03-10, so the two agree and are still refused:
        // one of them has to be left blank, whatever their values.
        QTest::newRow("both date and age") << "2005-09-01" << 20 << "只需填一项"
                                           << "ageBox";
    }

    void formChecksWhatIsTyped() {
        QFETCH(QString, birth);
        QFETCH(int, age);
        QFETCH(QString, problem);
        QFETCH(QString, wrongField);
        RespondentDialog dialog(records::Person{});
        // Fixes the form's idea of today; with the real date, the row for a date after today would
        // in time be accepted.
        dialog.SetToday(QDate(2026, 3, 10));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The spaces here and the empty level in the group are put in on purpose: an accepted form
        // must give them back tidied.
        dialog.NumberEdit()->setText(QStringLiteral(" 2024001 "));
        dialog.NameEdit()->setText(QStringLiteral(" 张  三 "));
        dialog.BirthEdit()->setText(birth);
        dialog.AgeBox()->setValue(age);
        dialog.GroupEdit()->setText(QStringLiteral(" 心理学院/ /2024级/ 一班/"));
        // Called directly, in place of a button press; accept() does the checking and closes the
        // form only when it finds nothing wrong.
        dialog.accept();
        if (problem.isEmpty()) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QVERIFY(dialog.ProblemLabel()->isHidden());
            const records::Person p = dialog.Person();
            QCOMPARE(p.number, QStringLiteral("2024001"));
            // Outer spaces go and inner runs shrink to one space.
            QCOMPARE(p.name, QStringLiteral("张 三"));
            // Each level is trimmed, and empty ones are dropped, both the one between two slashes
            // and the one after the last.
            QCOMPARE(p.group, QStringLiteral("心理学院/2024级/一班"));
            QCOMPARE(p.birthDate.isValid(), !birth.isEmpty());
            if (!birth.isEmpty()) {
                // Both accepted spellings, 2005-09-01 and 2005/9/1, must give the same day.
                QCOMPARE(p.birthDate, QDate(2005, 9, 1));
            }
            // The box's -1 must come out as no age at all and not as a number.
            QCOMPARE(p.age, age < 0 ? std::nullopt : std::optional<int>(age));
        } else {
            QVERIFY(dialog.isVisible());
            // Rejected is also the value a dialog has before it is closed, so the check above that
            // it is still visible is what shows it was kept open.
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QVERIFY2(dialog.ProblemLabel()->isVisible() &&
                         dialog.ProblemLabel()->text().contains(problem),
                     qPrintable(dialog.ProblemLabel()->text()));
            // The focus must land on the field at fault, and its accessible description must carry
            // the message, so that a screen reader speaks it there.
            QCOMPARE(QApplication::focusWidget()->objectName(), wrongField);
            QVERIFY(QApplication::focusWidget()->accessibleDescription().contains(problem));
        }
    }

    void everyControlIsNamedForAssistiveTechnology() {
        RespondentDialog dialog(records::Person{});
        for (QWidget* w : std::initializer_list<QWidget*>{dialog.NumberEdit(), dialog.NameEdit(),
                                                          dialog.SexBox(), dialog.BirthEdit(),
                                                          dialog.AgeBox(), dialog.GroupEdit()}) {
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
            // Keeps the whole form reachable with the Tab key, which the keyboard-only test below
            // relies on.
            QVERIFY2(w->focusPolicy() & Qt::TabFocus, qPrintable(w->objectName()));
        }
    }

#ifdef LUCEN_SAMPLE_DIR
    // The sample AUDIT-C, whose categories are 男 and 女: a form with 性别 answers them, a blank
    // one leaves them to be asked. The form is filled with the keyboard alone.
    void auditTakesTheFormsSexBlankAsks() {
        // Records the message boxes, so that the test can check at two points that none was shown.
        RecordingMessageBoxes boxes;
        QTemporaryDir dir;
        for (const QString& name : {QStringLiteral("date.db"), QStringLiteral("lucen.ini")}) {
            QVERIFY(QFile::copy(QStringLiteral(LUCEN_SAMPLE_DIR "/") + name, dir.filePath(name)));
            // QFile::copy also copies the permissions, and a read-only sample would give a
            // database that cannot be written.
            QFile::setPermissions(dir.filePath(name), QFile::ReadOwner | QFile::WriteOwner);
        }
        MainWindow window(dir.filePath(QStringLiteral("date.db")));
        AdministrationView flow(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        lucen::store::Dataset& catalogue = window.Catalogue();
        catalogue.First();
        // Eof is tested first, so no field is read past the last row. The check after the loop
        // tells a scale that was found from a catalogue that ran out.
        while (
            !catalogue.Eof() &&
            !catalogue.FieldByName(schema::kName).AsString().contains(QStringLiteral("AUDIT-C"))) {
            catalogue.Next();
        }
        QVERIFY(!catalogue.Eof());
        // Kept because each later sitting moves the catalogue back to this scale by its id.
        const QVariant audit = catalogue.FieldByName(schema::kId).AsVariant();

        // Keys go to whichever widget has the focus, so this also fixes the tab order: number,
        // name, sex, birth date, age, group. It has to be queued before the action is triggered
        // below.
        OnDialog([](RespondentDialog& d) {
            QCOMPARE(d.focusWidget(), d.NumberEdit());
            QTest::keyClicks(d.focusWidget(), QStringLiteral("S20240917"));
            QTest::keyClick(d.focusWidget(), Qt::Key_Tab);
            QTest::keyClicks(d.focusWidget(), QStringLiteral("ZhouMiMi"));
            QTest::keyClick(d.focusWidget(), Qt::Key_Tab);
            QCOMPARE(d.focusWidget(), d.SexBox());
            QTest::keyClick(d.focusWidget(), Qt::Key_Down);  // 未填 -> 男
            QTest::keyClick(d.focusWidget(), Qt::Key_Tab);
            QCOMPARE(d.focusWidget(), d.BirthEdit());
            QTest::keyClicks(d.focusWidget(), QStringLiteral("1999-12-31"));
            QTest::keyClick(d.focusWidget(), Qt::Key_Tab);
            QCOMPARE(d.focusWidget(), d.AgeBox());
            // The age is passed over empty, because a form with both a birth date and an age is
            // refused.
            QTest::keyClick(d.focusWidget(), Qt::Key_Tab);
            QTest::keyClicks(d.focusWidget(), QStringLiteral("MIMIXUEYUAN/QIBAN"));
            if (const QString shots = qEnvironmentVariable("LUCEN_SCREENSHOT_DIR");
                !shots.isEmpty()) {
                d.grab().save(QDir(shots).filePath(QStringLiteral("person-form.png")));
            }
            // Return must accept the form from within the group field, without a button being
            // reached first.
            QTest::keyClick(d.focusWidget(), Qt::Key_Return);
        });
        // Blocks until the lambda above has closed the form; the person read next is what the form
        // left behind.
        window.Records().RespondentAction()->trigger();
        const records::Person person = window.Records().Person();
        QCOMPARE(person.number, QStringLiteral("S20240917"));
        QCOMPARE(person.name, QStringLiteral("ZhouMiMi"));
        QCOMPARE(person.sex, QStringLiteral("男"));
        QCOMPARE(person.birthDate, QDate(1999, 12, 31));
        QCOMPARE(person.group, QStringLiteral("MIMIXUEYUAN/QIBAN"));
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("respondentLabel"))->text(),
                 QStringLiteral("受测者：ZhouMiMi（S20240917）"));

        // Answers the scale's three questions with the same option. Its checks return only from
        // the lambda, so callers look at the screen afterwards to see how far it came.
        auto run = [&](int pick) {
            QVERIFY(window.Catalogue().Locate(schema::kId, audit));
            window.MainButton()->click();
            for (int i = 0; i < 3; ++i) {
                QVERIFY(flow.CurrentChoiceGroup() != nullptr);
                flow.CurrentChoiceGroup()->OptionButton(pick)->click();
                window.MainButton()->click();
            }
        };
        run(1);
        // With the sex known, the third answer must lead straight to the result, with no category
        // question in between.
        QVERIFY2(flow.ResultView() != nullptr, "a category was asked although 性别 is set");
        QVERIFY(flow.ResultView()->toPlainText().contains(QStringLiteral("男性")));
        window.MainButton()->click();

        // The same person with 性别 left blank: the category is asked as before.
        records::Person blank = person;
        // Only the sex differs from the first person, so any other course of the sitting comes
        // from that field.
        blank.sex.clear();
        window.Records().SetPerson(blank);
        run(1);
        // After the same three answers there is no result yet but one more choice with two
        // options, the categories.
        QVERIFY(flow.ResultView() == nullptr);
        QVERIFY(flow.CurrentChoiceGroup() != nullptr);
        QCOMPARE(flow.CurrentChoiceGroup()->Count(), 2);
        flow.CurrentChoiceGroup()->OptionButton(1)->click();  // 女
        window.MainButton()->click();
        QVERIFY(flow.ResultView() != nullptr);
        QVERIFY(flow.ResultView()->toPlainText().contains(QStringLiteral("女性")));
        window.MainButton()->click();

        const QString recordsPath = dir.filePath(QStringLiteral("records.db"));
        const auto stored = StoredSittings(recordsPath);
        QCOMPARE(stored.size(), std::size_t{2});
        QCOMPARE(stored[0].person, person);
        QCOMPARE(stored[0].categoryCaption, QStringLiteral("男"));
        // The category picked in the sitting is stored as its caption alone; it must not be
        // written back as the person's sex.
        QCOMPARE(stored[1].person, blank);
        QCOMPARE(stored[1].categoryCaption, QStringLiteral("女"));

        // Nothing of the person in the clear: not in the records, their log, nor the settings.
        const QByteArray bytes = Bytes(recordsPath) + Bytes(recordsPath + QStringLiteral("-wal")) +
                                 Bytes(dir.filePath(QStringLiteral("lucen.ini")));
        // Bytes() gives nothing for a file it cannot read, and a search for absent text would then
        // pass without having looked at anything.
        QVERIFY(bytes.size() > 4096);
        // Typed as plain ASCII, so the bytes to look for are the same in UTF-8 and GBK.
        for (const char* text : {"S20240917", "ZhouMiMi", "MIMIXUEYUAN", "1999-12-31"}) {
            QVERIFY2(!bytes.contains(text), text);
        }
        QVERIFY(boxes.ShownBoxes().empty());

        // The records window's data menu writes the shown sittings and the codebook beside.
        lucen::app::SetSaveFileChooser([&dir](QWidget*, const QString&, const QString& name,
                                              const QString&) { return dir.filePath(name); });
        window.Records().RecordsAction()->trigger();
        lucen::app::RecordsWindow* records = window.Records().Window();
        QVERIFY(records != nullptr);
        auto* data = records->findChild<QPushButton*>(QStringLiteral("dataButton"));
        QVERIFY(data != nullptr && data->isEnabled() && data->menu() != nullptr);
        for (const char* name : {"savAction", "xlsxAction"}) {
            // Looked up below the menu, so the actions must stay its children and keep their
            // object names.
            QAction* action = data->menu()->findChild<QAction*>(QLatin1String(name));
            QVERIFY(action != nullptr);
            action->trigger();
        }
        lucen::app::SetSaveFileChooser(nullptr);
        const QStringList written = QDir(dir.path()).entryList({QStringLiteral("测试数据-*")});
        QCOMPARE(written.size(), 3);  // .sav, .xlsx and one codebook, written twice
        for (const QString& name : written) {
            // Files written here may be opened by their owner only: unlike the records they hold
            // the person in the clear, as the check of the .sav for the number shows.
            const QFile::Permissions others =
                QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
            QVERIFY2(!(QFile::permissions(dir.filePath(name)) & others), qPrintable(name));
            const QByteArray file = Bytes(dir.filePath(name));
            if (name.endsWith(QStringLiteral(".sav"))) {
                // The opening bytes tell the formats apart: $FL2 starts an SPSS system file, and
                // PK the ZIP container an .xlsx is.
                QVERIFY(file.startsWith("$FL2"));
                QVERIFY(file.contains("S20240917"));
            } else if (name.endsWith(QStringLiteral(".xlsx"))) {
                QVERIFY(file.startsWith("PK"));
            } else {
                QVERIFY2(name.endsWith(QStringLiteral("-编码本.csv")), qPrintable(name));
                QVERIFY(QString::fromUtf8(file).contains(QStringLiteral("pid,编号,文本")));
            }
        }
        QVERIFY(boxes.ShownBoxes().empty());
    }

    // One person takes PHQ-9 on three days: the people view finds one person with three
    // sittings, newest first, and one chart of three points over the scale's bands.
    void onePersonsHistoryAndTrend() {
        // Four sittings of the same scale, three by one person and one by another, are taken
        // through the window and then read back in the people view.
        RecordingMessageBoxes boxes;
        QTemporaryDir dir;
        for (const QString& name : {QStringLiteral("date.db"), QStringLiteral("lucen.ini")}) {
            QVERIFY(QFile::copy(QStringLiteral(LUCEN_SAMPLE_DIR "/") + name, dir.filePath(name)));
            QFile::setPermissions(dir.filePath(name), QFile::ReadOwner | QFile::WriteOwner);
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
        const QVariant phq = catalogue.FieldByName(schema::kId).AsVariant();

        // 09:00 UTC is the same calendar day in zones from UTC-9 to UTC+14, so the dates checked
        // below hold there even when shown in local time.
        QDateTime now(QDate(2026, 1, 10), QTime(9, 0), Qt::UTC);
        // The clock reads now by reference, so adding a month to the variable dates the next
        // sitting.
        window.Records().SetClock([&now] { return now; });
        records::Person person;
        person.number = QStringLiteral("P-2026-003");
        person.name = QStringLiteral("赵六");
        person.group = QStringLiteral("心理学院/2026级/三班");
        // The same option for all nine items gives totals of 0, 9 and 18, on 10 January, 10
        // February and 10 March.
        for (int pick : {0, 1, 2}) {
            window.Records().SetPerson(person);  // a new form each time, as at a station
            QVERIFY(window.Catalogue().Locate(schema::kId, phq));
            window.MainButton()->click();
            for (int i = 0; i < 9; ++i) {
                QVERIFY(flow.CurrentChoiceGroup() != nullptr);
                flow.CurrentChoiceGroup()->OptionButton(pick)->click();
                window.MainButton()->click();
            }
            QVERIFY(flow.ResultView() != nullptr);
            window.MainButton()->click();
            now = now.addMonths(1);
        }
        // Someone else, and someone unidentified, in the same records.
        records::Person other;
        other.number = QStringLiteral("P-2026-004");
        // Needed for the sitting to count for someone else. All answers are 0, which adds a fourth
        // sitting without a score of note.
        window.Records().SetPerson(other);
        QVERIFY(window.Catalogue().Locate(schema::kId, phq));
        window.MainButton()->click();
        for (int i = 0; i < 9; ++i) {
            flow.CurrentChoiceGroup()->OptionButton(0)->click();
            window.MainButton()->click();
        }
        window.MainButton()->click();

        window.Records().RecordsAction()->trigger();
        lucen::app::RecordsWindow* recordsWindow = window.Records().Window();
        QVERIFY(recordsWindow != nullptr);
        auto* peopleButton = recordsWindow->findChild<QPushButton*>(QStringLiteral("peopleButton"));
        QVERIFY(peopleButton != nullptr && peopleButton->isEnabled());
        peopleButton->click();
        // Searched for among the records window's children, which is where the people view must be
        // created.
        auto* people = recordsWindow->findChild<lucen::app::PeopleWindow*>();
        QVERIFY(people != nullptr && people->isVisible());
        // Four sittings make two people, so sittings with the same number are joined into one.
        QCOMPARE(people->People().size(), std::size_t{2});

        // Found by typing part of the number.
        QTest::keyClicks(people->Filter(), QStringLiteral("003"));
        QCOMPARE(people->List()->count(), 1);
        QVERIFY(people->List()->item(0)->text().contains(QStringLiteral("赵六（P-2026-003）")));
        QVERIFY(people->List()->item(0)->text().contains(QStringLiteral("3 次")));
        QTableWidget* table = people->SittingsTable();
        QCOMPARE(table->rowCount(), 3);
        // Row 0 is the newest sitting, with 18, and row 2 the oldest, with 0.
        QVERIFY(table->item(0, 0)->text().startsWith(QStringLiteral("2026-03-10")));
        QVERIFY(table->item(2, 0)->text().startsWith(QStringLiteral("2026-01-10")));
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("18"));
        QCOMPARE(table->item(2, 2)->text(), QStringLiteral("0"));

        const auto charts = people->findChildren<QChartView*>(QStringLiteral("trendChart"));
        QCOMPARE(charts.size(), 1);
        QLineSeries* scores = nullptr;
        QScatterSeries* alerts = nullptr;
        int bands = 0;
        // Sorts the chart's series by type: the scatter holds the alerts, each area is one band,
        // and the plain line is the scores. None of these three classes derives from another, so
        // the order of the casts does not matter.
        for (QAbstractSeries* series : charts[0]->chart()->series()) {
            if (auto* scatter = qobject_cast<QScatterSeries*>(series)) {
                alerts = scatter;
            } else if (auto* area = qobject_cast<QAreaSeries*>(series)) {
                ++bands;
                // A band must carry a name, so that it is told by more than its colour.
                QVERIFY(!area->name().isEmpty());
            } else if (auto* line = qobject_cast<QLineSeries*>(series)) {
                scores = line;
            }
        }
        QVERIFY(scores != nullptr && alerts != nullptr);
        QCOMPARE(scores->count(), 3);
        // The chart runs oldest first, the reverse of the table: point 0 is the total of 0 and
        // point 2 the total of 18.
        QCOMPARE(scores->at(0).y(), 0.0);
        QCOMPARE(scores->at(2).y(), 18.0);
        // Item 9 answered above 0 alerts: the second and third sittings, marked as squares.
        QCOMPARE(alerts->count(), 2);
        QCOMPARE(alerts->markerShape(), QScatterSeries::MarkerShapeRectangle);
        // The sample's PHQ-9 has four limits (5, 10, 15, 20): five bands behind the line.
        QCOMPARE(bands, 5);

        // Pictures are saved only when the variable names a folder; the short wait lets the
        // resized window lay itself out and paint first.
        if (const QString shots = qEnvironmentVariable("LUCEN_SCREENSHOT_DIR"); !shots.isEmpty()) {
            people->resize(1000, 760);
            QTest::qWait(200);
            people->grab().save(QDir(shots).filePath(QStringLiteral("person-page.png")));
        }

        // Locking the records closes the view of people with them.
        QPointer<lucen::app::PeopleWindow> open(people);
        recordsWindow->Lock();
        QTRY_VERIFY(open.isNull());
        QVERIFY(boxes.ShownBoxes().empty());
    }
    // The person report of one person's three PHQ-9 sittings, a correction of their group and
    // the merge with the same student entered without 编号: the PDF holds the number, the scores
    // and the bands; the sittings are stored with the new details; each step is in the log.
    void personReportCorrectionAndMerge() {
        // Export, correction and merge run in this order on the same records, and each relies on
        // the state the one before left; the log at the end must list them in that order.
        RecordingMessageBoxes boxes;
        QTemporaryDir dir;
        for (const QString& name : {QStringLiteral("date.db"), QStringLiteral("lucen.ini")}) {
            QVERIFY(QFile::copy(QStringLiteral(LUCEN_SAMPLE_DIR "/") + name, dir.filePath(name)));
            QFile::setPermissions(dir.filePath(name), QFile::ReadOwner | QFile::WriteOwner);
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
        const QVariant phq = catalogue.FieldByName(schema::kId).AsVariant();
        QDateTime now(QDate(2026, 1, 10), QTime(9, 0), Qt::UTC);
        window.Records().SetClock([&now] { return now; });
        // Takes one whole PHQ-9 sitting with the same option for all nine items, then moves the
        // clock on a month. A failed check leaves only this lambda.
        auto take = [&](const records::Person& person, int pick) {
            window.Records().SetPerson(person);
            QVERIFY(window.Catalogue().Locate(schema::kId, phq));
            window.MainButton()->click();
            for (int i = 0; i < 9; ++i) {
                QVERIFY(flow.CurrentChoiceGroup() != nullptr);
                flow.CurrentChoiceGroup()->OptionButton(pick)->click();
                window.MainButton()->click();
            }
            QVERIFY(flow.ResultView() != nullptr);
            window.MainButton()->click();
            now = now.addMonths(1);
        };
        records::Person numbered;
        numbered.number = QStringLiteral("P-2026-003");
        numbered.name = QStringLiteral("赵六");
        numbered.group = QStringLiteral("心理学院/2026级/三班");
        for (int pick : {0, 1, 2}) {
            take(numbered, pick);
        }
        records::Person unnumbered;
        unnumbered.name = QStringLiteral("赵六");
        unnumbered.birthDate = QDate(2008, 2, 3);
        unnumbered.group = QStringLiteral("心理学院/2026级/三班");
        // Comes last, dated 10 April, with a total of 27. Name and group match the numbered
        // person, and the number is missing.
        take(unnumbered, 3);

        window.Records().RecordsAction()->trigger();
        lucen::app::RecordsWindow* recordsWindow = window.Records().Window();
        QVERIFY(recordsWindow != nullptr);
        recordsWindow->findChild<QPushButton*>(QStringLiteral("peopleButton"))->click();
        auto* people = recordsWindow->findChild<lucen::app::PeopleWindow*>();
        QVERIFY(people != nullptr && people->isVisible());
        // The same name and group do not join the two: without a number the sitting stays a person
        // of its own until it is merged by hand.
        QCOMPARE(people->People().size(), std::size_t{2});
        const QString shots = qEnvironmentVariable("LUCEN_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            people->resize(1000, 760);
            QTest::qWait(200);
            people->grab().save(QDir(shots).filePath(QStringLiteral("people.png")));
        }
        QTest::keyClicks(people->Filter(), QStringLiteral("003"));
        QCOMPARE(people->List()->count(), 1);
        QTableWidget* table = people->SittingsTable();
        QCOMPARE(table->rowCount(), 3);
        // All four must be enabled once a person is shown; the actions themselves are called as
        // methods below, without clicking.
        for (const char* name :
             {"personPrintButton", "personPdfButton", "personEditButton", "personMergeButton"}) {
            auto* button = people->findChild<QPushButton*>(QLatin1String(name));
            QVERIFY2(button != nullptr && button->isEnabled(), name);
        }

        // The report, as a PDF read back.
        const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
        lucen::app::SetSaveFileChooser(
            [&pdf](QWidget*, const QString&, const QString&, const QString&) { return pdf; });
        // Returns the path it wrote, here the one the chooser gave.
        QCOMPARE(people->ExportPersonPdf(), pdf);
        lucen::app::SetSaveFileChooser(nullptr);
        if (!shots.isEmpty()) {
            // QFile::copy does not overwrite, so the report of an earlier run has to go first.
            QFile::remove(QDir(shots).filePath(QStringLiteral("person-report.pdf")));
            QFile::copy(pdf, QDir(shots).filePath(QStringLiteral("person-report.pdf")));
        }
        QProcess pdftotext;
        // In drawing order: a table row's cells one after the other.
        pdftotext.start(QStringLiteral("pdftotext"),
                        {QStringLiteral("-raw"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                         pdf, QStringLiteral("-")});
        QVERIFY(pdftotext.waitForFinished(60000));
        // White space is dropped because the PDF breaks lines where the layout wants; texts looked
        // for must then be free of it as well.
        const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput())
                                 .remove(QRegularExpression(QStringLiteral("\\s")));
        QVERIFY(text.contains(QStringLiteral("P-2026-003")));
        // In raw order a row's score and band stand side by side, so the joined pair is looked
        // for. That is stricter than finding each somewhere, as a score like 0 occurs in many
        // places.
        for (int row = 0; row < 3; ++row) {
            const QString score = table->item(row, 2)->text();
            const QString band = table->item(row, 3)->text().remove(u' ');
            QVERIFY2(text.contains(score + band), qPrintable(score + band));
        }
        QVERIFY(text.contains(QStringLiteral("分段界值：5、10、15、20")));

        // A correction of the group, through the person form.
        OnDialog([](RespondentDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("修改受测者资料"));
            QCOMPARE(dialog.NumberEdit()->text(), QStringLiteral("P-2026-003"));
            dialog.GroupEdit()->setText(QStringLiteral("心理学院/2026级/四班"));
            dialog.accept();
        });
        QVERIFY(people->EditShown());
        const QString path = dir.filePath(QStringLiteral("records.db"));
        int regrouped = 0;
        for (const records::Sitting& s : StoredSittings(path)) {
            // The unnumbered sitting is passed over. Counting to 3 shows that the correction
            // reached every sitting of the person and not just the latest.
            if (s.person.number == QStringLiteral("P-2026-003")) {
                QCOMPARE(s.person.group, QStringLiteral("心理学院/2026级/四班"));
                ++regrouped;
            }
        }
        QCOMPARE(regrouped, 3);

        // The merge with the same student typed without 编号.
        people->Filter()->clear();
        QCOMPARE(people->People().size(), std::size_t{2});
        int numberedIndex = -1;
        int otherIndex = -1;
        // The position of each person in the list is not assumed: the numbered one is told by the
        // 编号: prefix of its key, and the other index takes whoever is left.
        for (std::size_t i = 0; i < people->People().size(); ++i) {
            (people->People()[i].key.startsWith(QStringLiteral("编号:")) ? numberedIndex
                                                                         : otherIndex) =
                static_cast<int>(i);
        }
        QVERIFY(numberedIndex >= 0 && otherIndex >= 0);
        // The person shown is the one the other is merged into.
        people->ShowPerson(numberedIndex);
        // Has to be set before MergeWith(), which asks for confirmation; the recorded box then
        // answers yes.
        boxes.SetNextAnswer(true);
        QVERIFY(people->MergeWith(otherIndex));
        QCOMPARE(people->People().size(), std::size_t{1});
        QCOMPARE(people->SittingsTable()->rowCount(), 4);
        const std::vector<records::Sitting> stored = StoredSittings(path);
        QCOMPARE(stored.size(), std::size_t{4});
        // The number comes from one person and the birth date from the other, so blank details are
        // filled from either side, and all four sittings get the joined result.
        for (const records::Sitting& s : stored) {
            QCOMPARE(s.person.number, QStringLiteral("P-2026-003"));
            QCOMPARE(s.person.birthDate, QDate(2008, 2, 3));
        }
        // The list behind reads the file again.
        QTRY_COMPARE(recordsWindow->Model()->rowCount(), 4);

        // Opened again for the log, which is read with plain SQL. The query is declared after the
        // database, so it is destroyed before the connection it uses.
        records::RecordsDatabase db(path);
        db.Open(false);
        db.Unlock(nullptr);
        QSqlQuery log(db.Connection());
        QVERIFY(
            log.exec(QStringLiteral("SELECT action, sitting_count FROM audit_log ORDER BY seq")));
        QStringList actions;
        while (log.next()) {
            actions << log.value(0).toString() + u':' + log.value(1).toString();
        }
        // The merge counts 4, all sittings of the joined person, not just the one that changed
        // hands. Taking sittings and reading them back must leave no entry in this log.
        QCOMPARE(actions,
                 (QStringList{QStringLiteral("export-pdf:3"), QStringLiteral("edit-person:3"),
                              QStringLiteral("merge:4")}));
    }
#endif
};

// Written out in place of QTEST_MAIN. The application object has to exist before any widget and
// outlive the test, so it is declared first; the return value is nonzero when a test fails.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    PersonTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_person.moc"
