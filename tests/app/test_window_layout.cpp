/*
 * Drives the real main window at fixed sizes and measures the outcome: whether controls can be
 * reached, whether text is shown whole, and how often text is laid out. A test builds a
 * FlowFixture with its content first, opens a MainWindow on that database and, where a question is
 * needed, puts an AdministrationView on the window, locates the scale in the catalogue and clicks
 * the main button. Unreachable and Clipped return an empty string for success and otherwise a
 * description, which becomes the failure message. Events must be processed between a change and a
 * measurement, because Qt applies layouts through its event loop.
 */
#include <lucen/app/administration_view.h>
#include <lucen/app/choice_group.h>
#include <lucen/app/error_display.h>
#include <lucen/app/main_window.h>
#include <lucen/app/message_boxes.h>
#include <lucen/app/records_feature.h>
#include <lucen/app/wrapped_text.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QtTest>

#include "test_flow_fixture.h"

using lucen::app::AdministrationView;
using lucen::app::ChoiceGroup;
using lucen::app::MainWindow;
using lucen::app::RecordingMessageBoxes;
using lucen::app::WrappedText;
using lucen::app::WrappingLabel;
using lucen::testing::FlowFixture;
namespace schema = lucen::store::schema;

namespace {

// Chinese text can break between most characters and English mainly at spaces, so one string
// exercises both kinds of wrapping.
const QString kLongQuestion = QStringLiteral(
    "这是一个比较长的问题，它的文字足够长，需要在问题区域里折成好几行才能完整地显示出来，"
    "不能被截断，也不能把窗口撑大。This question is long enough to wrap over several lines.");

QStringList TwelveLongCaptions() {
    QStringList captions;
    for (int i = 1; i <= 12; ++i) {
        captions << QStringLiteral(
                        "选项%1：在过去的两周里，这种情况几乎每天都出现，并且明显影响了"
                        "我的工作、学习和与家人朋友的相处")
                        .arg(i);
    }
    return captions;
}

// Gives "0|1|...|11", so the value at each index equals the index. The test relies on this when it
// picks index 11 and expects a stored score of 11.
QString TwelveValues() {
    QStringList values;
    for (int i = 0; i < 12; ++i) {
        values << QString::number(i);
    }
    return values.join(QLatin1Char('|'));
}

// The nearest scroll area whose content holds the control.
QScrollArea* EnclosingScrollArea(QWidget* control) {
    // The search starts at the parent, so a scroll area passed in is not its own answer. Null
    // means that no ancestor scrolls, and Unreachable then measures against the window alone.
    for (QWidget* w = control->parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            return area;
        }
    }
    return nullptr;
}

// Scrolls the control into view as a user would, then says what stops it being seen whole
// inside the window; empty when nothing does.
QString Unreachable(QWidget* window, QWidget* control) {
    QScrollArea* area = EnclosingScrollArea(control);
    QRect visible = window->rect();
    if (area != nullptr) {
        // Scrolling is a lasting side effect that callers use to bring a control under the mouse.
        // The events must run before positions are read, or the rectangles could be stale.
        area->ensureWidgetVisible(control, 0, 0);
        QCoreApplication::processEvents();
        const QWidget* viewport = area->viewport();
        // Intersecting with the window matters because a viewport could itself reach past the
        // window's edge, where a control inside it would still be hidden.
        visible &= QRect(viewport->mapTo(window, QPoint(0, 0)), viewport->size());
    }
    const QRect shown(control->mapTo(window, QPoint(0, 0)), control->size());
    // A widget scrolled out of view still counts as visible to Qt, so this test catches only
    // hidden or empty controls; the rectangle comparison below finds the rest.
    if (!control->isVisible() || control->size().isEmpty()) {
        return QStringLiteral("%1 is not shown").arg(control->objectName());
    }
    // The whole rectangle must fit. In a 696x480 window a control at 0,470 of size 100x30 ends at
    // y 500, so it is reported although its top is in view.
    if (!visible.contains(shown)) {
        return QStringLiteral("%1 at %2,%3 %4x%5 lies outside %6,%7 %8x%9")
            .arg(control->objectName())
            .arg(shown.x())
            .arg(shown.y())
            .arg(shown.width())
            .arg(shown.height())
            .arg(visible.x())
            .arg(visible.y())
            .arg(visible.width())
            .arg(visible.height());
    }
    return {};
}

// What a control would need to show its text whole, beyond what it was given.
QString Clipped(QWidget* control) {
    // For wrapping widgets the needed height depends on the width, so it is asked for at the width
    // the layout really gave.
    if (control->hasHeightForWidth() &&
        control->height() < control->heightForWidth(control->width())) {
        return QStringLiteral("%1: height %2 for text that needs %3")
            .arg(control->objectName())
            .arg(control->height())
            .arg(control->heightForWidth(control->width()));
    }
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        const int needed = button->fontMetrics().horizontalAdvance(button->text());
        // Keeps 4 pixels for the frame: in a button 100 wide, text of 96 passes and text of 97 is
        // reported. Radio buttons are not QPushButtons and do not come through here.
        if (needed > button->width() - 4) {
            return QStringLiteral("%1: width %2 for text of %3")
                .arg(button->objectName())
                .arg(button->width())
                .arg(needed);
        }
    }
    if (auto* label = qobject_cast<QLabel*>(control)) {
        const QSize needed = label->sizeHint();
        if (label->width() < needed.width() || label->height() < needed.height()) {
            return QStringLiteral("%1: %2x%3 for text of %4x%5")
                .arg(label->objectName())
                .arg(label->width())
                .arg(label->height())
                .arg(needed.width())
                .arg(needed.height());
        }
    }
    return {};
}

// Members are initialised in declaration order: the fixture must exist before AddScale runs, and
// the item needs the scale's id. The constructor body adds the band last. Reordering the members
// would read values not yet set.
struct LongOptions {
    FlowFixture fixture;
    int scale = fixture.AddScale(QStringLiteral("十二个长选项的量表：名称也相当长的一个量表"),
                                 std::nullopt);
    int item = fixture.AddItem(scale, kLongQuestion, TwelveValues(), TwelveLongCaptions(),
                               QStringLiteral("请根据最近两周的实际情况选择。"));
    LongOptions() {
        fixture.AddBand(scale, 0, QStringLiteral("1"),
                        {QStringLiteral("低"), QStringLiteral("高")});
    }
};

}  // namespace

// Qt Test runs the private slots as tests in declaration order, with initTestCase once before
// them. The slot ending in _data supplies the rows for the test of the same name, which runs once
// per row.
class WindowLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { lucen::app::SetApplicationTitle(lucen::app::kApplicationTitle); }
    void everyControlReachable_data();
    void everyControlReachable();
    void toolBarHeight();
    void wrappedTextLaysOutOncePerWidth();
    void longCaptionIsLaidOutAFewTimes();
};

void WindowLayoutTest::everyControlReachable_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("design size") << QSize(696, 480);
    QTest::newRow("large") << QSize(1000, 740);
    QTest::newRow("narrow") << QSize(560, 480);
}

// A question of twelve long options, at window sizes without a window manager: the window
// keeps its size, every control can be scrolled to and clicked, and no text is cut.
void WindowLayoutTest::everyControlReachable() {
    QFETCH(QSize, size);
    // Locals are destroyed in reverse order, so the view goes before the window it was built on,
    // and the window before the fixture behind its database.
    RecordingMessageBoxes boxes;
    LongOptions content;
    MainWindow window(content.fixture.DatabasePath());
    AdministrationView flow(window);
    // Clears any maximised or full-screen state, which would otherwise override the size requested
    // next.
    window.setWindowState(Qt::WindowNoState);
    window.resize(size);
    window.show();
    // A named person: the pick left on quitting waits for them (an anonymous start clears it).
    window.Records().SetRespondent(QStringLiteral("王五"));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.Catalogue().Locate(schema::kId, content.scale));
    window.MainButton()->click();
    ChoiceGroup* panel = flow.CurrentChoiceGroup();
    QVERIFY(panel != nullptr);
    QCOMPARE(panel->Count(), 12);
    // Lets the layout for the new question run, so that a window pushed larger by its content
    // would show up in the size comparison.
    QCoreApplication::processEvents();
    QCOMPARE(window.size(), size);

    // CaptionView returns a const pointer, while the helpers scroll to the widget and need a
    // mutable one.
    QList<QWidget*> controls{const_cast<WrappingLabel*>(panel->CaptionView())};
    for (int i = 0; i < panel->Count(); ++i) {
        controls << panel->OptionButton(i);
    }
    controls << window.MainButton() << window.QuitButton()
             << window.findChild<QLabel*>(QStringLiteral("titleLabel"))
             << window.findChild<QLabel*>(QStringLiteral("keyboardHint"));
    for (QWidget* control : controls) {
        // findChild gives null when no child has that name and type, so the pointer is checked
        // before the helpers use it.
        QVERIFY(control != nullptr);
        const QString unreachable = Unreachable(&window, control);
        QVERIFY2(unreachable.isEmpty(), qPrintable(unreachable));
        const QString clipped = Clipped(control);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped));
    }
    QCOMPARE(window.size(), size);

    // A digit picks an option below the fold and brings it into view.
    window.QuestionScrollArea()->verticalScrollBar()->setValue(0);
    // Qt ties keyboard focus and window shortcuts to the active window, so the key is sent only
    // after activation.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_9);
    // Digits count from one and indexes from zero, so key 9 selects index 8.
    QCOMPARE(panel->ItemIndex(), 8);
    QWidget* viewport = window.QuestionScrollArea()->viewport();
    QRadioButton* ninth = panel->OptionButton(8);
    QVERIFY(viewport->rect().contains(QRect(ninth->mapTo(viewport, QPoint(0, 0)), ninth->size())));

    // Reached by scrolling, the last option and the quit button take real clicks.
    QRadioButton* last = panel->OptionButton(11);
    QVERIFY(Unreachable(&window, last).isEmpty());
    // Clicks 3 pixels above the bottom edge, showing that the lower end of a tall, wrapped option
    // takes the mouse as well.
    QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(last->width() / 2, last->height() - 3));
    QCOMPARE(panel->ItemIndex(), 11);
    QVERIFY(Unreachable(&window, window.QuitButton()).isEmpty());
    QTest::mouseClick(window.QuitButton(), Qt::LeftButton);
    QCOMPARE(window.MainButton()->text(), QStringLiteral("开始测试"));
    // The pick waits on its row and is stored when the next test starts.
    QVERIFY(Unreachable(&window, window.MainButton()).isEmpty());
    QTest::mouseClick(window.MainButton(), Qt::LeftButton);
    QCOMPARE(content.fixture.StoredValue(content.item, schema::kScore).toInt(), 11);
    // The new run's panel shows the earlier pick again, so it was kept on screen as well as
    // stored.
    QCOMPARE(flow.CurrentChoiceGroup()->ItemIndex(), 11);
    QVERIFY(boxes.ShownBoxes().empty());
}

void WindowLayoutTest::toolBarHeight() {
    FlowFixture fixture;
    MainWindow window(fixture.DatabasePath());
    window.setWindowState(Qt::WindowNoState);
    window.resize(696, 480);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* tools = window.findChild<QToolBar*>(QStringLiteral("toolBar"));
    QVERIFY(tools != nullptr);
    // The comparison is exact, so a toolbar one pixel taller or shorter fails. The window must be
    // shown first, since the layout sets the height then.
    QCOMPARE(tools->height(), 33);
}

void WindowLayoutTest::wrappedTextLaysOutOncePerWidth() {
    WrappedText text;
    text.SetFont(QFont());
    // The 200 letters have no space to break at, and the newline starts a second paragraph, so
    // both forced and in-word breaks are covered.
    text.SetText(QStringLiteral("一二三四五六七八九十") + QString(200, QLatin1Char('x')) +
                 QStringLiteral("\n第二段"));
    const int oneLine = QFontMetrics(QFont()).height();
    const int narrow = text.HeightForWidth(60);
    for (int i = 0; i < 50; ++i) {
        QCOMPARE(text.HeightForWidth(60), narrow);
    }
    QCOMPARE(text.LayoutCount(), 1);
    // A word longer than a line breaks inside, and the line break stays one.
    QVERIFY2(narrow > 10 * oneLine, qPrintable(QString::number(narrow)));
    // At this width each paragraph fits on one line, so the height lies between two and three line
    // heights.
    const int wide = text.HeightForWidth(100000);
    QVERIFY2(wide >= 2 * oneLine && wide < 3 * oneLine, qPrintable(QString::number(wide)));
    QCOMPARE(text.HeightForWidth(60), narrow);
    // Returning to width 60 added no third layout, so the result for an earlier width is kept
    // after another width has been asked for.
    QCOMPARE(text.LayoutCount(), 2);
}

// Every layout pass used to lay a question's whole text out again, many times over, so a huge
// question froze the window for most of a minute. Its text is now laid out once for each
// width the window gives it.
void WindowLayoutTest::longCaptionIsLaidOutAFewTimes() {
    FlowFixture fixture;
    const int scale = fixture.AddScale(QStringLiteral("长题目"), std::nullopt);
    QString question;
    // Repeats a 17-character sentence 2000 times, giving 34,000 characters.
    for (int i = 0; i < 2000; ++i) {
        question += QStringLiteral("这是一个很长的问题，用来测量布局。");
    }
    fixture.AddItem(scale, question, QStringLiteral("0|1"),
                    {QStringLiteral("否"), QStringLiteral("是")});
    MainWindow window(fixture.DatabasePath());
    AdministrationView flow(window);
    window.setWindowState(Qt::WindowNoState);
    window.resize(696, 480);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.Catalogue().Locate(schema::kId, scale));
    window.MainButton()->click();
    QVERIFY(flow.CurrentChoiceGroup() != nullptr);
    const WrappingLabel* caption = flow.CurrentChoiceGroup()->CaptionView();
    QTRY_VERIFY(caption->isVisible());
    QCoreApplication::processEvents();
    QTRY_VERIFY(caption->height() >= caption->heightForWidth(caption->width()));
    // The limit is above one because the caption may be given several widths while the window
    // settles.
    QVERIFY2(caption->Lines().LayoutCount() <= 4,
             qPrintable(QString::number(caption->Lines().LayoutCount())));
    QCOMPARE(window.size(), QSize(696, 480));

    // Counting from here separates the layouts caused by the resize from those of the first
    // showing.
    const int before = caption->Lines().LayoutCount();
    window.resize(800, 480);
    QTRY_COMPARE(window.size(), QSize(800, 480));
    QCoreApplication::processEvents();
    QVERIFY2(caption->Lines().LayoutCount() - before <= 3,
             qPrintable(QString::number(caption->Lines().LayoutCount() - before)));
}

// Supplies main with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(WindowLayoutTest)
#include "test_window_layout.moc"
