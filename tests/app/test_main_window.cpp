/*
 * Runs Qt Test cases against a real main window opened on a database file, and checks what the
 * user would see: captions, menus, views, message boxes, links and the about window. A typical
 * test fills a FixtureDatabase, opens MainWindow on its path, drives it through its actions or
 * datasets, and then reads widgets or the table back. Message boxes and web addresses are caught
 * by recorders, which have to exist before the step that triggers them. Steps that depend on the
 * event loop are awaited with the QTRY macros instead of being checked at once.
 */
#include <lucen/app/about_window.h>
#include <lucen/app/catalogue_model.h>
#include <lucen/app/error_display.h>
#include <lucen/app/links.h>
#include <lucen/app/main_window.h>
#include <lucen/app/message_boxes.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>
#include <lucen/version.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <stdexcept>

#include "app_fixture.h"

using lucen::app::AboutWindow;
using lucen::app::MainWindow;
using lucen::app::RecordingMessageBoxes;
using lucen::app::testing::FixtureDatabase;
using lucen::app::testing::Row;
using Kind = RecordingMessageBoxes::Kind;
namespace schema = lucen::store::schema;

namespace {

// Keeps the texts in the order the boxes appeared, so one comparison covers number, order and
// wording together.
QStringList Texts(const std::vector<RecordingMessageBoxes::Shown>& shown) {
    QStringList texts;
    for (const auto& s : shown) {
        texts << s.text;
    }
    return texts;
}

// A separator has no useful text of its own, so it becomes "-". A comparison then also fails when
// a separator is missing or stands in the wrong place.
QStringList ActionTexts(const QList<QAction*>& actions) {
    QStringList texts;
    for (const QAction* a : actions) {
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    return texts;
}

// Tries a label first, then a text view. A missing widget gives a text such as "<no titleLabel>"
// and not an empty string, so the tests that expect an empty title or empty remarks still fail
// when the widget itself is gone.
QString TextOf(MainWindow& window, const char* name) {
    const QString objectName = QString::fromLatin1(name);
    if (auto* label = window.findChild<QLabel*>(objectName)) {
        return label->text();
    }
    if (auto* edit = window.findChild<QTextEdit*>(objectName)) {
        return edit->toPlainText();
    }
    return QStringLiteral("<no %1>").arg(objectName);
}

// Records the addresses handed to the desktop instead of opening a browser.
class AddressRecorder {
public:
    AddressRecorder() {
        // The opener holds a pointer to this recorder, so the recorder has to outlive any link
        // triggered through it.
        lucen::app::SetAddressOpener([this](const QString& a) { opened << a; });
    }
    // Replaces the lambda before the object it points to goes away; a link triggered in a later
    // test would otherwise write into a dead list.
    ~AddressRecorder() { lucen::app::SetAddressOpener({}); }
    QStringList opened;
};

// Throws out of event() itself, so the exception leaves through Qt's event delivery and not
// through a handler that could guard it. Only QEvent::User throws; other events a QObject receives
// go to the base class as usual.
class Thrower : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) {
            throw std::runtime_error("数据出错");
        }
        return QObject::event(e);
    }
};

}  // namespace

// Qt Test finds the tests through the meta-object, so a function has to stand under private slots
// to be run. A slot named with _data fills the table for the test of the same name, which then
// runs once per row and reads its columns with QFETCH. As the class is declared in a .cpp file,
// its moc output has to be included at the end of that file.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void layoutCaptionsAndActions();
    void titlesDifferByOneBlank();
    void emptyCatalogue();
    void missingDatabaseShowsOneErrorPerComponent();
    void missingTableFailsOnlyItsDataset();
    void clearQuestionAreaAndShowRemarks();
    void instructionsViewIsReadOnly();
    void closingPostsPendingEdit();
    void closingReportsAFailedPost();
    void aboutWindowIsModelessAndReusable();
    void aboutLabelsFitTheirTextAndEscCloses();
    void webLinks_data();
    void webLinks();
    void failedLinkSaysSo_data();
    void failedLinkSaysSo();
    void userGuideOpensFromHelp();
    void fullStopRule_data();
    void fullStopRule();
    void errorsEscapingHandlersAreShown();
    void closingTheMainWindowEndsTheLoop();
};

void MainWindowTest::layoutCaptionsAndActions() {
    FixtureDatabase db;
    db.Add({1, QVariant(), QStringLiteral("量表")});
    MainWindow window(db.Path());
    window.show();

    QVERIFY(window.windowState() & Qt::WindowMaximized);
    QCOMPARE(window.MainButton()->text(), QStringLiteral("开始测试"));
    QVERIFY(window.MainButton()->isVisible());
    QCOMPARE(window.QuitButton()->text(), QStringLiteral("退出测试"));
    QVERIFY(window.QuitButton()->isHidden());
    // The instructions panel takes no room at the start; a test that wants to use its view has to
    // give it a height first.
    QCOMPARE(window.InstructionsPanel()->height(), 0);
    // The one direct child is the remarks view, which the window puts there itself. Tests that add
    // panels count from 1, not from 0.
    QCOMPARE(window.QuestionArea()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1);

    auto* title = window.findChild<QLabel*>(QStringLiteral("titleLabel"));
    QVERIFY(title);
    QVERIFY(title->font().bold());
    // 16 pixels on a 96 dpi screen with the desktop's default text size.
    QCOMPARE(QFontInfo(title->font()).pixelSize(), 16);
    QCOMPARE(title->palette().color(QPalette::WindowText), QColor(Qt::red));
    // Position and pixel size are compared exactly, so a change of font, margin or layout above
    // the title shows up here.
    QCOMPARE(title->pos(), QPoint(301, 9));

    const QList<QAction*> menus = window.menuBar()->actions();
    QCOMPARE(ActionTexts(menus), (QStringList{QStringLiteral("操作"), QStringLiteral("帮助")}));
    QCOMPARE(ActionTexts(menus[0]->menu()->actions()),
             (QStringList{QStringLiteral("开始测试"), QStringLiteral("受测者…"),
                          QStringLiteral("测试记录…")}));
    QCOMPARE(
        ActionTexts(menus[1]->menu()->actions()),
        (QStringList{QStringLiteral("使用说明"), QStringLiteral("网站"), QStringLiteral("查看更新"),
                     QStringLiteral("-"), QStringLiteral("关于鹭岑心理测试程序1.0")}));

    // One action per command: the menu item and the tool button are the same action.
    auto* tools = window.findChild<QToolBar*>(QStringLiteral("toolBar"));
    QVERIFY(tools);
    const QList<QAction*> buttons = tools->actions();
    QCOMPARE(ActionTexts(buttons), (QStringList{QStringLiteral("开始测试"), QStringLiteral("网站"),
                                                QStringLiteral("查看更新")}));
    // These comparisons are between pointers, not captions. Two separate actions with equal texts
    // would pass the text lists above and still fail here, and enabling one would then leave the
    // other off.
    QCOMPARE(buttons[0], window.StartAction());
    QCOMPARE(buttons[0], menus[0]->menu()->actions()[0]);
    QCOMPARE(buttons[1], menus[1]->menu()->actions()[1]);
    QCOMPARE(buttons[2], menus[1]->menu()->actions()[2]);
    QCOMPARE(tools->toolButtonStyle(), Qt::ToolButtonIconOnly);
    for (QAction* action : buttons) {
        // Built-in images: a missing resource gives a null pixmap.
        QVERIFY2(!action->icon().pixmap(16, 16).isNull(), qPrintable(action->text()));
        // The tool bar makes its own button for an action, and widgetForAction is the way to reach
        // it. The size is that of the button, not of the 16 by 16 image.
        QCOMPARE(tools->widgetForAction(action)->size(), QSize(25, 23));
    }
    QVERIFY(!window.windowIcon().isNull());

    // Until the test flow takes it over the start action is off, on the menu and the tool bar.
    QVERIFY(!window.StartAction()->isEnabled());
    QVERIFY(!tools->widgetForAction(window.StartAction())->isEnabled());
}

// The window title has one blank before V1.0 and the application title has two. Turning the double
// blank into a single one must give the window title exactly, so a change to one wording has to be
// made to the other as well.
void MainWindowTest::titlesDifferByOneBlank() {
    FixtureDatabase db;
    MainWindow window(db.Path());
    QCOMPARE(window.windowTitle(), QStringLiteral("鹭岑心理测试量表程序 V1.0"));
    QCOMPARE(lucen::app::ApplicationTitle(), QStringLiteral("鹭岑心理测试量表程序  V1.0"));
    QCOMPARE(
        QString(lucen::app::ApplicationTitle()).replace(QStringLiteral("  "), QStringLiteral(" ")),
        window.windowTitle());
}

void MainWindowTest::emptyCatalogue() {
    FixtureDatabase db;
    // The table is not empty: it holds one row, but with its catalogue flag off. A tree that
    // listed plain items would show 1 row here instead of 0.
    db.Add({1, QVariant(), QStringLiteral("an item, not a catalogue entry"), false});
    // Created before the window, so that boxes shown while the window is being built are caught
    // too.
    RecordingMessageBoxes boxes;
    MainWindow window(db.Path());
    window.show();

    QVERIFY(boxes.ShownBoxes().empty());
    QVERIFY(window.Catalogue().Active());
    QCOMPARE(window.CatalogueTree()->model()->rowCount(), 0);
    QCOMPARE(TextOf(window, "titleLabel"), QString());
    QCOMPARE(TextOf(window, "remarksView"), QString());
    // The menu still works.
    window.ShowAbout();
    QTRY_VERIFY(window.About()->isVisible());
}

// Opening on a path with no file gives five boxes in a fixed order: one whose detail names no
// catalogue, then one for each of the four datasets, catalogue, items, notes and results. Changing
// the order in which the datasets open breaks the index checks below.
void MainWindowTest::missingDatabaseShowsOneErrorPerComponent() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("date.db"));
    RecordingMessageBoxes boxes;
    MainWindow window(path);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const auto errors = boxes.ShownOf(Kind::Error);
    QCOMPARE(boxes.ShownBoxes().size(), size_t{5});
    // Together with the total above, this shows that the five boxes are errors and that no box of
    // another kind slipped in.
    QCOMPARE(errors.size(), size_t{5});
    for (const auto& e : errors) {
        QCOMPARE(e.caption, lucen::app::kApplicationTitle);
        QVERIFY2(e.text.contains(path), qPrintable(e.text));
    }
    // The main text is for people; which component failed is the detail.
    for (const auto& e : errors) {
        // Component name and message are joined with ": " in the detail. Finding that mark in the
        // main text would mean the technical part had leaked into it.
        QVERIFY2(
            !e.text.contains(QStringLiteral(": ")) && !e.text.contains(QStringLiteral("Cannot")),
            qPrintable(e.text));
    }
    QVERIFY2(!errors[0].detail.contains(QStringLiteral("catalogue")), qPrintable(errors[0].detail));
    QVERIFY(errors[1].detail.startsWith(QStringLiteral("catalogue: ")));
    QVERIFY(errors[2].detail.startsWith(QStringLiteral("items: ")));
    QVERIFY(errors[3].detail.startsWith(QStringLiteral("notes: ")));
    QVERIFY(errors[4].detail.startsWith(QStringLiteral("results: ")));

    // Trying to open a missing database must not leave a new file behind. An empty file would turn
    // the next start's clear error into complaints about missing tables.
    QVERIFY(!QFile::exists(path));
    for (lucen::store::Dataset* d :
         {&window.Catalogue(), &window.Items(), &window.Notes(), &window.Results()}) {
        QVERIFY(!d->Active());
    }
    QCOMPARE(window.CatalogueTree()->model()->rowCount(), 0);
    QCOMPARE(TextOf(window, "titleLabel"), QString());
    QCOMPARE(TextOf(window, "remarksView"), QString());
}

// Drops the table behind the notes dataset before the window opens the file. The other three
// datasets must still open, and title and remarks must still follow the catalogue, so one failed
// open may not stop those around it. Unlike the missing file, this error carries the component
// name in its main text.
void MainWindowTest::missingTableFailsOnlyItsDataset() {
    FixtureDatabase db;
    db.Add({1, QVariant(), QStringLiteral("量表一"), true, QStringLiteral("备注一")});
    db.Exec(QStringLiteral("DROP TABLE 说明"));
    RecordingMessageBoxes boxes;
    MainWindow window(db.Path());
    window.show();

    QCOMPARE(boxes.ShownBoxes().size(), size_t{1});
    QVERIFY2(boxes.ShownBoxes()[0].text.startsWith(QStringLiteral("notes: ")),
             qPrintable(boxes.ShownBoxes()[0].text));
    QVERIFY(!window.Notes().Active());
    QVERIFY(window.Catalogue().Active() && window.Items().Active() && window.Results().Active());
    QCOMPARE(TextOf(window, "titleLabel"), QStringLiteral("量表一"));
    QCOMPARE(TextOf(window, "remarksView"), QStringLiteral("备注一"));
}

void MainWindowTest::clearQuestionAreaAndShowRemarks() {
    FixtureDatabase db;
    db.Add({1, QVariant(), QStringLiteral("量表一"), true, QStringLiteral("<b>不是</b>富文本")});
    MainWindow window(db.Path());
    window.show();
    QWidget* area = window.QuestionArea();
    // Five labels join the remarks view as direct children of the area, which makes the 6 expected
    // below.
    for (int i = 0; i < 5; ++i) {
        area->layout()->addWidget(new QLabel(QStringLiteral("panel %1").arg(i), area));
    }
    QCOMPARE(area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 6);

    window.ClearQuestionArea();
    // No events are processed between the call and this check, so the widgets must have left the
    // area by the time ClearQuestionArea returns. Merely scheduling them with deleteLater would
    // still leave six children here.
    QVERIFY(area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty());
    // The layout is checked apart from the children, since leftover spacers or items would not
    // show up as widgets but would still take room from the next panel.
    QCOMPARE(area->layout()->count(), 0);

    window.ShowRemarks();
    const auto views = area->findChildren<QTextEdit*>(Qt::FindDirectChildrenOnly);
    // The earlier view went with the clearing, so exactly one must be found; a second would mean
    // ShowRemarks added to what was there.
    QCOMPARE(views.size(), 1);
    QTextEdit* remarks = views.front();
    QCOMPARE(remarks->objectName(), QStringLiteral("remarksView"));
    QVERIFY(remarks->isReadOnly());
    QCOMPARE(remarks->font().pointSize(), 14);
    // The column is shown as it is stored, markup and all.
    QCOMPARE(remarks->toPlainText(), QStringLiteral("<b>不是</b>富文本"));
    // The view gets its visibility and size once the layout has run, hence the wait. Equal sizes
    // then mean that the area's layout adds no margin around it.
    QTRY_VERIFY(remarks->isVisible());
    QCOMPARE(remarks->size(), area->size());
}

void MainWindowTest::instructionsViewIsReadOnly() {
    FixtureDatabase db;
    db.Add({1, QVariant(), QStringLiteral("量表一")});
    db.Add({2, 1, QStringLiteral("题目"), false, QString(), QStringLiteral("请如实回答")});
    MainWindow window(db.Path());
    window.show();
    // Moves the items dataset to row 2, the one with instructions. The view follows the current
    // row, which is why its text is awaited below.
    QVERIFY(window.Items().Locate(schema::kId, 2));
    window.InstructionsPanel()->setFixedHeight(120);
    auto* view = window.findChild<QTextEdit*>(QStringLiteral("instructionsView"));
    QVERIFY(view);
    QTRY_COMPARE(view->toPlainText(), QStringLiteral("请如实回答"));
    QVERIFY(view->isReadOnly());

    view->setFocus();
    // Every editing key here would alter an editable view: the letters and Backspace at the end of
    // the text, Delete at its start. Ctrl+End and Ctrl+Home place the cursor so that the deleting
    // keys have something to delete.
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(view, QStringLiteral("abc"));
    QTest::keyClick(view, Qt::Key_Backspace);
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Delete);
    // Taking the focus away gives the view its chance to hand a change to the dataset. The state
    // must still be Browse afterwards.
    window.CatalogueTree()->setFocus();

    QCOMPARE(view->toPlainText(), QStringLiteral("请如实回答"));
    QCOMPARE(window.Items().GetState(), lucen::store::Dataset::State::Browse);
    // Closing posts a pending edit, so a change that had slipped into the dataset would reach the
    // table now. Reading the column back rules that out.
    window.close();
    QCOMPARE(db.Scalar(QStringLiteral("SELECT 填写说明 FROM 量表 WHERE id = 2")).toString(),
             QStringLiteral("请如实回答"));
}

void MainWindowTest::closingPostsPendingEdit() {
    FixtureDatabase db;
    db.Add({1, QVariant(), QStringLiteral("量表一")});
    MainWindow window(db.Path());
    window.show();
    window.Catalogue().Edit();
    window.Catalogue().FieldByName(schema::kScore).SetAsInteger(7);
    // Still 0 in the table, although the field holds 7: the value waits in the dataset until it is
    // posted. Without this check the 7 found after closing could have been written by SetAsInteger
    // already.
    QCOMPARE(db.Scalar(QStringLiteral("SELECT 分值 FROM 量表 WHERE id = 1")).toInt(), 0);
    window.close();
    QCOMPARE(db.Scalar(QStringLiteral("SELECT 分值 FROM 量表 WHERE id = 1")).toInt(), 7);
}

// Closing must go through even when the pending edit cannot be saved. The user gets one error that
// names the file, the window and its dataset close, and the edit is lost: the table keeps 0 and
// not 7.
void MainWindowTest::closingReportsAFailedPost() {
    FixtureDatabase db;
    db.Add({1, QVariant(), QStringLiteral("量表一")});
    MainWindow window(db.Path());
    window.show();
    window.Catalogue().Edit();
    window.Catalogue().FieldByName(schema::kScore).SetAsInteger(7);
    // Another program holds the file.
    db.Exec(QStringLiteral("BEGIN EXCLUSIVE"));
    RecordingMessageBoxes boxes;
    window.close();
    // Releases the lock before the checks start. A failing check returns from the function at
    // once, so a rollback placed after them could be skipped.
    db.Exec(QStringLiteral("ROLLBACK"));

    QCOMPARE(boxes.ShownBoxes().size(), size_t{1});
    QCOMPARE(boxes.ShownBoxes()[0].kind, Kind::Error);
    QVERIFY2(boxes.ShownBoxes()[0].text.contains(db.Path()),
             qPrintable(boxes.ShownBoxes()[0].text));
    QVERIFY(!window.isVisible());
    QVERIFY(!window.Catalogue().Active());
    QCOMPARE(db.Scalar(QStringLiteral("SELECT 分值 FROM 量表 WHERE id = 1")).toInt(), 0);
}

void MainWindowTest::aboutWindowIsModelessAndReusable() {
    FixtureDatabase db;
    db.WriteSettings(
        QStringLiteral("[links]\nWebSite=http://lucen.example\n"
                       "ContactEmail=author@lucen.example\n"));
    MainWindow window(db.Path());
    window.show();
    AboutWindow* about = window.About();
    QVERIFY(about);
    QVERIFY(about->isHidden());
    // One blank before V1.0 here, but two before v1.0 in the product label below; both are
    // compared as they stand.
    QCOMPARE(about->windowTitle(), QStringLiteral("关于鹭岑心理测试程序 V1.0"));
    QVERIFY(!(about->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(about->windowFlags() & Qt::WindowMaximizeButtonHint));

    auto text = [about](const char* name) {
        auto* label = about->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    };
    QCOMPARE(text("productLabel"), QStringLiteral("鹭岑心理测试程序  v1.0"));
    QCOMPARE(text("dateLabel"), QStringLiteral("2009年5月"));
    QCOMPARE(text("webSiteLabel"), QStringLiteral("http://lucen.example"));
    QCOMPARE(text("emailLabel"), QStringLiteral("作者邮箱：author@lucen.example"));

    auto* aboutAction = window.findChild<QAction*>(QStringLiteral("aboutAction"));
    QVERIFY(aboutAction);
    // The second round uses the same pointer after the window was closed once. It holds only if
    // closing hides the about window and does not delete it.
    for (int round = 0; round < 2; ++round) {
        aboutAction->trigger();
        QTRY_VERIFY(about->isVisible());
        QVERIFY(!about->isModal());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(window.isEnabled());
        // The main window still takes input while the about window is up.
        window.CatalogueTree()->setFocus();
        QVERIFY(about->close());
        QTRY_VERIFY(about->isHidden());
    }
    QVERIFY(window.isVisible());
}

void MainWindowTest::aboutLabelsFitTheirTextAndEscCloses() {
    FixtureDatabase db;
    // Long addresses on purpose: with labels of fixed size the texts would be cut off, and the
    // size checks below would catch it.
    db.WriteSettings(
        QStringLiteral("[links]\nWebSite=http://www.lucen-psychology-tests.example/\n"
                       "ContactEmail=contact.the.authors@lucen-psychology-tests.example\n"));
    MainWindow window(db.Path());
    window.show();
    window.ShowAbout();
    AboutWindow* about = window.About();
    QTRY_VERIFY(about->isVisible());

    const auto labels = about->findChildren<QLabel*>();
    QCOMPARE(labels.size(), 5);
    const QString build = about->findChild<QLabel*>(QStringLiteral("buildLabel"))->text();
    QVERIFY2(build.contains(QStringLiteral("GPL-3.0-or-later")) &&
                 build.contains(QStringLiteral("版本 ") + QLatin1String(lucen::kVersion)),
             qPrintable(build));
    // A label passes when it is at least as large as its size hint and lies wholly inside the
    // about window. Both are needed, since a label could grow to fit its text and still run past
    // the window's edge.
    for (const QLabel* label : labels) {
        const QSize needed = label->sizeHint();
        QVERIFY2(label->width() >= needed.width() && label->height() >= needed.height(),
                 qPrintable(QStringLiteral("%1: %2x%3 for %4x%5")
                                .arg(label->objectName())
                                .arg(label->width())
                                .arg(label->height())
                                .arg(needed.width())
                                .arg(needed.height())));
        QVERIFY2(about->rect().contains(label->geometry()), qPrintable(label->objectName()));
    }
    // The design places stay.
    QCOMPARE(about->findChild<QLabel*>(QStringLiteral("emailLabel"))->pos(), QPoint(24, 69));
    // The window may grow for long texts but not shrink below 292 by 131.
    QVERIFY(about->width() >= 292 && about->height() >= 131);

    about->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(about));
    QTest::keyClick(about, Qt::Key_Escape);
    QTRY_VERIFY(about->isHidden());
    QVERIFY(window.isVisible());
}

void MainWindowTest::closingTheMainWindowEndsTheLoop() {
    FixtureDatabase db;
    MainWindow window(db.Path());
    window.show();
    window.ShowAbout();
    QTRY_VERIFY(window.About()->isVisible());

    // The about window is still up when the main window closes; the loop must end anyway.
    bool timedOut = false;
    // Fires on the first turn of the loop, so the close happens inside exec(). Closing before
    // exec() would not test whether the running loop ends.
    QTimer::singleShot(0, &window, [&window] { window.close(); });
    // A guard of five seconds: if the close does not end the loop, this does, and the flag turns a
    // hang into a failed test. Qt by itself quits when the last visible window closes, which the
    // open about window would prevent.
    QTimer::singleShot(5000, qApp, [&timedOut] {
        timedOut = true;
        QCoreApplication::quit();
    });
    QApplication::exec();
    QVERIFY(!timedOut);
}

void MainWindowTest::webLinks_data() {
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QStringList>("expected");  // site action, label click, update action
    QTest::newRow("update page defaults to the site")
        << QStringLiteral("[links]\nWebSite=http://lucen.example\n")
        << QStringList{QStringLiteral("http://lucen.example"),
                       QStringLiteral("http://lucen.example"),
                       QStringLiteral("http://lucen.example/RUANJIANGONGJU/")};
    // A configured update page is used as written, with nothing appended. The site keeps its own
    // closing slash as well.
    QTest::newRow("update page set") << QStringLiteral(
                                            "[links]\nWebSite=http://lucen.example/\n"
                                            "UpdatePage=http://updates.example/lucen\n")
                                     << QStringList{QStringLiteral("http://lucen.example/"),
                                                    QStringLiteral("http://lucen.example/"),
                                                    QStringLiteral("http://updates.example/lucen")};
    // Ini readers such as QSettings split an unquoted value at its commas. The address has to come
    // back whole, as the site and as the base of the update page.
    QTest::newRow("commas in an address")
        << QStringLiteral("[links]\nWebSite=http://lucen.example/a,b\n")
        << QStringList{QStringLiteral("http://lucen.example/a,b"),
                       QStringLiteral("http://lucen.example/a,b"),
                       QStringLiteral("http://lucen.example/a,b/RUANJIANGONGJU/")};
    // Without addresses the opener is still called three times, with empty strings. Telling the
    // user about it is tested in failedLinkSaysSo.
    QTest::newRow("no settings file") << QString() << QStringList{QString(), QString(), QString()};
}

void MainWindowTest::webLinks() {
    QFETCH(QString, settings);
    QFETCH(QStringList, expected);
    FixtureDatabase db;
    if (!settings.isEmpty()) {
        db.WriteSettings(settings);
    }
    // Declared before the window, so it is destroyed after it and the opener stays valid for the
    // window's whole life.
    AddressRecorder recorder;
    MainWindow window(db.Path());
    QCOMPARE(window.SettingsPath(), db.Folder() + QStringLiteral("/lucen.ini"));
    window.show();
    window.findChild<QAction*>(QStringLiteral("webSiteAction"))->trigger();
    window.ShowAbout();
    auto* label = window.About()->findChild<QLabel*>(QStringLiteral("webSiteLabel"));
    QVERIFY(label);
    QTRY_VERIFY(label->isVisible());
    QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
    // The label sits in the about window and can be clicked once that is shown. The three steps
    // run in the order of the expected list: site action, label, update action.
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(1, 1));
    window.findChild<QAction*>(QStringLiteral("updateAction"))->trigger();
    QCOMPARE(recorder.opened, expected);
}

void MainWindowTest::failedLinkSaysSo_data() {
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("exitCode");   // of the desktop's opener; -1: there is none
    QTest::addColumn<QString>("named");  // what the one box names; empty: no box
    const QString site = QStringLiteral("[links]\nWebSite=http://lucen.example/\n");
    // xdg-open's status 3: no tool to open it with, as on a desktop without a browser.
    QTest::newRow("xdg-open finds no browser")
        << site << 3 << QStringLiteral("http://lucen.example/");
    QTest::newRow("xdg-open opens it") << site << 0 << QString();
    // Without xdg-open the platform's service answers; the offscreen one has nothing.
    QTest::newRow("no opener at all") << site << -1 << QStringLiteral("http://lucen.example/");
    // The exit code plays no part in this row, as there is no address to open. The box names the
    // [links] section, where the address belongs in the settings file.
    QTest::newRow("no address") << QString() << 0 << QStringLiteral("[links]");
}

void MainWindowTest::failedLinkSaysSo() {
    QFETCH(QString, settings);
    QFETCH(int, exitCode);
    QFETCH(QString, named);
    FixtureDatabase db;
    if (!settings.isEmpty()) {
        db.WriteSettings(settings);
    }
    // A stand-in xdg-open first on the path, which leaves a mark and exits as the row says.
    QTemporaryDir bin;
    const QString mark = bin.filePath(QStringLiteral("opened"));
    if (exitCode >= 0) {
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // For exit code 3 the script writes the address it was given into the mark file and then
        // exits with 3. The mark proves that the script was started, whatever its status says.
        script.write(QStringLiteral("#!/bin/sh\necho \"$1\" > '%1'\nexit %2\n")
                         .arg(mark)
                         .arg(exitCode)
                         .toUtf8());
        script.close();
        // The owner needs read as well as execute permission, because the shell has to read the
        // script in order to run it.
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    const QByteArray path = qgetenv("PATH");
    // With a script, its folder goes in front of the old path and is found first. For -1 the path
    // is just the empty folder, so that an xdg-open installed on the machine is not found either.
    qputenv("PATH", exitCode >= 0 ? bin.path().toUtf8() + ':' + path : bin.path().toUtf8());
    RecordingMessageBoxes boxes;
    MainWindow window(db.Path());
    window.show();
    window.findChild<QAction*>(QStringLiteral("webSiteAction"))->trigger();
    // With no address nothing is started, and with no script there is nothing to leave a mark;
    // waiting in those rows would run into the timeout.
    if (exitCode >= 0 && !settings.isEmpty()) {
        QTRY_VERIFY(QFile::exists(mark));
        // The opener has finished once the program let go of it.
        QTRY_VERIFY(qApp->findChildren<QProcess*>().isEmpty());
    }
    qputenv("PATH", path);
    if (named.isEmpty()) {
        QVERIFY(boxes.ShownBoxes().empty());
        return;
    }
    QTRY_COMPARE(boxes.ShownBoxes().size(), size_t{1});
    QVERIFY2(boxes.ShownBoxes()[0].text.contains(named), qPrintable(boxes.ShownBoxes()[0].text));
}

// 帮助 > 使用说明 (and F1) open the Chinese guide that ships with the program, once.
void MainWindowTest::userGuideOpensFromHelp() {
    FixtureDatabase db;
    MainWindow window(db.Path());
    window.show();
    auto* guide = window.findChild<QAction*>(QStringLiteral("guideAction"));
    QVERIFY(guide != nullptr);
    QCOMPARE(guide->shortcut(), QKeySequence(QKeySequence::HelpContents));
    // Triggered twice on purpose: the second call must reuse the first window, so the search below
    // finds 1 and not 2.
    guide->trigger();
    guide->trigger();
    const auto windows = window.findChildren<QWidget*>(QStringLiteral("userGuideWindow"));
    QCOMPARE(windows.size(), 1);
    QTRY_VERIFY(windows[0]->isVisible());
    auto* view = windows[0]->findChild<QTextEdit*>(QStringLiteral("userGuideView"));
    QVERIFY(view != nullptr);
    const QString text = view->toPlainText();
    // The words are plain UTF-8 literals, so they can be searched for in the guide and also serve
    // directly as the failure message.
    for (const char* section :
         {"做一次测试", "受测者", "测试记录和密码", "导出和打印", "团体测试", "备份"}) {
        QVERIFY2(text.contains(QString::fromUtf8(section)), section);
    }
}

// The last character decides. In these rows the characters ! ' ) - and . get no full stop, while a
// slash, a digit, a letter and a Chinese character do. That fits a single cut in character order
// between the full stop (46) and the slash (47), which is why both have a row. An empty message
// stays empty and does not become a lone full stop.
void MainWindowTest::fullStopRule_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << QStringLiteral("Cannot perform this operation on a closed dataset")
                            << QStringLiteral("Cannot perform this operation on a closed dataset.");
    QTest::newRow("quote") << QStringLiteral("Invalid value for field '分值'")
                           << QStringLiteral("Invalid value for field '分值'");
    QTest::newRow("parenthesis") << QStringLiteral("List index out of bounds (3)")
                                 << QStringLiteral("List index out of bounds (3)");
    QTest::newRow("full stop") << QStringLiteral("done.") << QStringLiteral("done.");
    QTest::newRow("exclamation") << QStringLiteral("请选择!") << QStringLiteral("请选择!");
    QTest::newRow("hyphen") << QStringLiteral("a-") << QStringLiteral("a-");
    QTest::newRow("slash") << QStringLiteral("a/") << QStringLiteral("a/.");
    QTest::newRow("digit") << QStringLiteral("code 7") << QStringLiteral("code 7.");
    QTest::newRow("chinese") << QStringLiteral("数据库") << QStringLiteral("数据库.");
    QTest::newRow("empty") << QString() << QString();
}

void MainWindowTest::fullStopRule() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(lucen::app::WithFullStop(message), shown);
}

// Covers two ways an exception can end up in a box. RunGuarded catches it around a call and
// returns normally, so the flag gets set. The other exception escapes from event delivery, which a
// plain QApplication does not handle, so the test relies on running under the program's own
// application object.
void MainWindowTest::errorsEscapingHandlersAreShown() {
    RecordingMessageBoxes boxes;
    bool after = false;
    lucen::app::RunGuarded([] { throw std::runtime_error("catalogue: Field 'x' not found"); });
    after = true;
    QVERIFY(after);

    // Past every handler: the application object shows it, and the loop goes on.
    Thrower thrower;
    // Posted, not sent, so the event is delivered by the loop inside the wait below. The queue
    // takes over the event and deletes it, which is why it comes from new.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QTRY_COMPARE(boxes.ShownBoxes().size(), size_t{2});

    for (const auto& shown : boxes.ShownBoxes()) {
        QCOMPARE(shown.kind, Kind::Error);
        QCOMPARE(shown.caption, lucen::app::kApplicationTitle);
    }
    // The order shows which way each box came: the guarded call first, then the posted event. Both
    // messages are thrown without a closing full stop and are shown with one.
    QCOMPARE(Texts(boxes.ShownBoxes()),
             (QStringList{QStringLiteral("catalogue: Field 'x' not found."),
                          QStringLiteral("数据出错.")}));
}

LUCEN_APP_TEST_MAIN(MainWindowTest)

#include "test_main_window.moc"
