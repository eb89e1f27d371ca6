#include <lucen/app/about_window.h>
#include <lucen/app/administration_view.h>
#include <lucen/app/choice_group.h>
#include <lucen/app/error_display.h>
#include <lucen/app/main_window.h>
#include <lucen/app/message_boxes.h>
#include <lucen/app/records_feature.h>
#include <lucen/app/wrapped_text.h>
#include <lucen/content/encipher.h>
#include <lucen/content/lists.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStatusBar>
#include <QTextEdit>
#include <QTreeView>
#include <QtTest>
#include <memory>

#include "test_flow_fixture.h"

using lucen::app::AdministrationView;
using lucen::app::ChoiceGroup;
using lucen::app::MainWindow;
using lucen::app::RecordingMessageBoxes;
using lucen::testing::FlowFixture;
using lucen::testing::kFour;
using lucen::testing::kFourValues;
using lucen::testing::PlainScale;
namespace schema = lucen::store::schema;

namespace {

using Kind = RecordingMessageBoxes::Kind;

// Ends with the label in front of the score, so an expected result is this text plus the number, a
// line break and the band's text, such as "6\n高".
const QString kDisclaimerShown = QStringLiteral(
    "声明：本程序所提供的量表、测试结果及建议等仅供参考,不作为诊断及医疗依据!\n\n得分：");

// The main window over a fixture with the test flow wired in, as the program starts it.
struct Session {
    explicit Session(const FlowFixture& fixture) : window(fixture.DatabasePath()), flow(window) {
        window.show();
    }

    // Moves the catalogue's current row, which is the entry the next start acts on.
    void Select(int id) { QVERIFY(window.Catalogue().Locate(schema::kId, id)); }
    // The main button starts, steps and finishes, depending on the state. QAbstractButton::click
    // does nothing on a disabled button, which the tests of entries that cannot start depend on.
    void Click() { window.MainButton()->click(); }
    void Quit() { window.QuitButton()->click(); }
    // Null when neither a question nor the category choice is on show. A step replaces the group,
    // so ask again after each one instead of keeping the pointer.
    ChoiceGroup* Panel() const { return flow.CurrentChoiceGroup(); }
    // Picks the option at index as the user does, then takes the step.
    void Answer(int index) {
        QVERIFY(Panel() != nullptr);
        // The index is the option's position from 0, not its value. With the kFourValues options
        // the two are the same, so answering 2 there also scores 2.
        Panel()->OptionButton(index)->click();
        Click();
    }
    // Gives an empty text both without a result view and with a view that holds no text. Where the
    // difference matters, check ResultView itself.
    QString Result() const {
        return flow.ResultView() != nullptr ? flow.ResultView()->toPlainText() : QString();
    }
    // Counts direct children only, so the option buttons inside a choice group do not add to it.
    // The tests expect 1 while browsing or asking, 2 with a result, and 0 after some failed steps.
    int WidgetsInArea() {
        return static_cast<int>(window.QuestionArea()
                                    ->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)
                                    .size());
    }

    MainWindow window;
    AdministrationView flow;
};

// Requires an enabled start action, so it holds only while an entry with questions is selected.
// Tests on folders or empty scales compare the button text on its own instead.
bool IsBrowsing(Session& s) {
    return s.window.MainButton()->text() == QStringLiteral("开始测试") &&
           s.window.QuitButton()->isHidden() && s.window.CatalogueTree()->isEnabled() &&
           s.window.StartAction()->isEnabled() && s.window.InstructionsPanel()->height() == 0 &&
           s.Panel() == nullptr && s.flow.ResultView() == nullptr && s.WidgetsInArea() == 1;
}

// The buttons of the question and the category choice states.
bool IsAsking(Session& s) {
    // Looks at the buttons alone. It stays true after a failed step that left no choice group, so
    // tests check Panel separately. The quit button is tested with isHidden because that does not
    // depend on whether its parents are visible.
    return s.window.MainButton()->text() == QStringLiteral("下一步") &&
           !s.window.QuitButton()->isHidden() && !s.window.CatalogueTree()->isEnabled() &&
           !s.window.StartAction()->isEnabled();
}

bool IsShowingResult(Session& s) {
    return s.window.MainButton()->text() == QStringLiteral("完成") &&
           s.window.QuitButton()->isHidden() && !s.window.CatalogueTree()->isEnabled() &&
           !s.window.StartAction()->isEnabled() && s.flow.ResultView() != nullptr;
}

QStringList Captions(const ChoiceGroup& group) {
    QStringList captions;
    for (int i = 0; i < group.Count(); ++i) {
        captions << group.OptionCaption(i);
    }
    return captions;
}

QStringList Texts(const std::vector<RecordingMessageBoxes::Shown>& shown) {
    QStringList texts;
    for (const auto& box : shown) {
        texts << box.text;
    }
    return texts;
}

// A single-item scale whose one option carries the raw score, bands at 10, 20 and 30.
struct OneItemScale {
    FlowFixture fixture;
    int scale;
    // Choosing the only option makes the sum equal to raw, and the multiplier is then applied: raw
    // 59 with 0.5 gives 29.5. The number of texts is set apart from the thresholds so that a test
    // can supply too few; three thresholds divide the scores into four ranges.
    OneItemScale(int raw, double multiplier, const QString& thresholds, int texts) {
        scale = fixture.AddScale(QStringLiteral("单题量表"), std::nullopt, multiplier);
        fixture.AddItem(scale, QStringLiteral("唯一的问题"), QString::number(raw),
                        {QStringLiteral("唯一的选项")});
        QStringList bandTexts;
        for (int i = 0; i < texts; ++i) {
            bandTexts << QStringLiteral("结论%1").arg(i + 1);
        }
        // Band rows are picked by category, and 0 is the one for a scale that asks for none.
        fixture.AddBand(scale, 0, thresholds, bandTexts);
    }
};

}  // namespace

class TestFlowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { lucen::app::SetApplicationTitle(lucen::app::kApplicationTitle); }
    void plainScaleRunsToResult();
    void ctrlPlusScalesTheQuestion();
    void questionFollowsTheDesktopFontSize();
    void secondRunShowsEarlierAnswers();
    void nextWithoutChoiceAsksFirst();
    void quittingMidwayKeepsAnswers();
    void scaleWithCategories();
    void questionTotalCountsQuestions_data();
    void questionTotalCountsQuestions();
    void ownRowCountsInSum();
    void bandsAndMultipliers_data();
    void bandsAndMultipliers();
    void captionsShorterThanValues();
    void valueThatIsNotANumber();
    void noBandRow();
    void thresholdThatDoesNotConvert();
    void errorInTheMiddleOfStart();
    void missingSettingsLeaveBrowsing();
    void keyThatDoesNotFitShowsNothing_data();
    void keyThatDoesNotFitShowsNothing();
    void entriesWithoutItemsCannotStart();
    void startabilityFollowsPostedParents();
    void emptyCatalogue();
    void entryWithItemsAndEntriesBelow();
    void failedAnswerWriteIsNoStep_data();
    void failedAnswerWriteIsNoStep();
    void instructionsPanelAndReadOnlyView();
    void aboutWindowDuringTest();
    void keyboardPicksAndSteps();
    void damagedAnswerIsNotChosen();
    void idsBeyond32Bits();
#ifdef LUCEN_SAMPLE_DIR
    void everySampleScaleRunsToItsResult();
#endif
};

void TestFlowTest::plainScaleRunsToResult() {
    RecordingMessageBoxes boxes;
    PlainScale plain;
    Session s(plain.fixture);
    s.Select(plain.scale);
    QVERIFY(IsBrowsing(s));

    s.Click();
    QVERIFY(IsAsking(s));
    QVERIFY(s.Panel() != nullptr);
    QCOMPARE(s.Panel()->Caption(), QStringLiteral("3-1.问题一    "));
    QCOMPARE(Captions(*s.Panel()), kFour);
    QCOMPARE(s.Panel()->OptionValue(3), QStringLiteral("3"));
    QCOMPARE(s.Panel()->ItemIndex(), -1);
    QCOMPARE(s.WidgetsInArea(), 1);

    s.Answer(1);
    QCOMPARE(s.Panel()->Caption(), QStringLiteral("3-2.问题二    "));
    QCOMPARE(s.WidgetsInArea(), 1);
    s.Answer(3);
    QCOMPARE(s.Panel()->Caption(), QStringLiteral("3-3.问题三    "));
    s.Answer(2);

    QVERIFY(IsShowingResult(s));
    QCOMPARE(s.Result(), kDisclaimerShown + QStringLiteral("6\n高"));
    QCOMPARE(s.flow.ResultView()->font().pointSize(), 14);
    // The result view and, under it, the strip with the print and PDF buttons.
    QCOMPARE(s.WidgetsInArea(), 2);
    // Recorded: the answers and the category left the content file in the same step.
    for (int item : plain.items) {
        QVERIFY(plain.fixture.StoredValue(item, schema::kScore).isNull());
    }
    QCOMPARE(plain.fixture.StoredValue(plain.scale, schema::kScore).toInt(), 0);

    s.Click();
    QVERIFY(IsBrowsing(s));
    QVERIFY(boxes.ShownBoxes().empty());
}

void TestFlowTest::secondRunShowsEarlierAnswers() {
    // After a recorded sitting the next run, whoever takes it, and a new start of the program,
    // find nothing chosen: the previous person's answers are nobody else's to see.
    RecordingMessageBoxes boxes;
    PlainScale plain;
    plain.fixture.SetStoredValue(plain.scale, schema::kScore, 5);
    for (const QString& who : {QString(), QStringLiteral("王五")}) {
        Session s(plain.fixture);
        s.window.Records().SetRespondent(who);
        s.Select(plain.scale);
        s.Click();
        s.Answer(0);
        s.Answer(2);
        s.Answer(3);
        QCOMPARE(s.Result(), kDisclaimerShown + QStringLiteral("5\n中"));
        s.Click();

        s.Click();
        QCOMPARE(plain.fixture.StoredValue(plain.scale, schema::kScore).toInt(), 0);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(s.Panel() != nullptr);
            QCOMPARE(s.Panel()->ItemIndex(), -1);
            s.Answer(1);
        }
        QVERIFY(IsShowingResult(s));
        QCOMPARE(s.Result(), kDisclaimerShown + QStringLiteral("3\n中"));
        s.Click();
    }
    // The program started again, anonymous: nothing chosen either.
    Session again(plain.fixture);
    again.Select(plain.scale);
    again.Click();
    QCOMPARE(again.Panel()->ItemIndex(), -1);
    QVERIFY(boxes.ShownBoxes().empty());
}

void TestFlowTest::nextWithoutChoiceAsksFirst() {
    RecordingMessageBoxes boxes;
    PlainScale plain;
    Session s(plain.fixture);
    s.Select(plain.scale);
    s.Click();
    s.Answer(1);
    // Kept to show that a refused step leaves the very same group in place instead of building a
    // new one with the same caption.
    ChoiceGroup* second = s.Panel();
    s.Click();

    QCOMPARE(boxes.ShownBoxes().size(), std::size_t{1});
    QCOMPARE(boxes.ShownBoxes()[0].kind, Kind::Inform);
    QCOMPARE(boxes.ShownBoxes()[0].caption, QStringLiteral("鹭岑心理测试量表程序  V1.0"));
    QCOMPARE(boxes.ShownBoxes()[0].text, QStringLiteral("请选择!再进行下一步"));
    QCOMPARE(s.Panel(), second);
    QCOMPARE(s.Panel()->Caption(), QStringLiteral("3-2.问题二    "));
    // The number is already that of the next question: it reads 3 while question two is on show.
    QCOMPARE(s.flow.QuestionNumber(), 3);
    QVERIFY(IsAsking(s));

    s.Answer(0);
    QCOMPARE(s.Panel()->Caption(), QStringLiteral("3-3.问题三    "));
}

void TestFlowTest::quittingMidwayKeepsAnswers() {
    RecordingMessageBoxes boxes;
    PlainScale plain;
    Session s(plain.fixture);
    // A named person resumes the test they left; an anonymous start may be anyone (below).
    s.window.Records().SetRespondent(QStringLiteral("王五"));
    s.Select(plain.scale);
    s.Click();
    s.Answer(2);
    s.Panel()->OptionButton(3)->click();
    s.Quit();

    QVERIFY(IsBrowsing(s));
    QCOMPARE(plain.fixture.StoredValue(plain.items[0], schema::kScore).toInt(), 2);
    // The pick on the question on show waits on its row ...
    QVERIFY(plain.fixture.StoredValue(plain.items[1], schema::kScore).isNull());

    // ... and is stored when the next test starts.
    s.Click();
    QCOMPARE(plain.fixture.StoredValue(plain.items[1], schema::kScore).toInt(), 3);
    QCOMPARE(s.Panel()->Caption(), QStringLiteral("3-1.问题一    "));
    QCOMPARE(s.Panel()->ItemIndex(), 2);
    s.Click();
    QCOMPARE(s.Panel()->ItemIndex(), 3);
    s.Quit();
    QVERIFY(IsBrowsing(s));

    // Anonymous, a test left midway leaves nothing for the next start to show, nor in the file.
    s.window.Records().SetRespondent(QString());
    s.Click();
    s.Answer(2);
    s.Quit();
    s.Click();
    QCOMPARE(s.Panel()->ItemIndex(), -1);
    for (int item : plain.items) {
        QVERIFY(plain.fixture.StoredValue(item, schema::kScore).isNull());
    }
    s.Quit();
    QVERIFY(boxes.ShownBoxes().empty());
}

void TestFlowTest::scaleWithCategories() {
    RecordingMessageBoxes boxes;
    FlowFixture fixture;
    const int folder = fixture.AddFolder(QStringLiteral("物质使用"));
    const int scale =
        fixture.AddScale(QStringLiteral("饮酒筛查"), folder, 1.0, QStringLiteral("1|2"),
                         {QStringLiteral("男"), QStringLiteral("女")});
    fixture.AddItem(scale, QStringLiteral("问题一"), kFourValues, kFour);
    fixture.AddItem(scale, QStringLiteral("问题二"), kFourValues, kFour);
    fixture.AddBand(scale, 1, QStringLiteral("4"),
                    {QStringLiteral("男阴性"), QStringLiteral("男阳性")});
    fixture.AddBand(scale, 2, QStringLiteral("3"),
                    {QStringLiteral("女阴性"), QStringLiteral("女阳性")});
    const QString question = QStringLiteral("您的性别是？男女的界值不同。");
    fixture.SetStoredValue(scale, schema::kInstructions, question);
    Session s(fixture);
    s.Select(scale);

    for (int run = 0; run < 2; ++run) {
        s.Click();
        s.Answer(1);
        s.Answer(2);
        // Every run asks again: the start reset the chosen category to 0.
        QVERIFY(IsAsking(s));
        QVERIFY(s.Panel() != nullptr);
        QCOMPARE(s.Panel()->Caption(), QStringLiteral("请选择"));
        QCOMPARE(Captions(*s.Panel()), (QStringList{QStringLiteral("男"), QStringLiteral("女")}));
        QCOMPARE(s.Panel()->ItemIndex(), -1);
        QCOMPARE(s.flow.QuestionNumber(), 3);
        // The scale's question between the caption and the options, for the eye and the ear.
        QCOMPARE(s.Panel()->Question(), question);
        const QWidget* asked = s.Panel()->QuestionView();
        QVERIFY(asked != nullptr && asked->isVisible());
        QVERIFY(s.Panel()->CaptionView()->geometry().bottom() < asked->geometry().top());
        // The options are laid out once the event loop runs.
        QTRY_VERIFY(asked->geometry().bottom() < s.Panel()->OptionButton(0)->geometry().top());
        QAccessibleInterface* face =
            QAccessible::queryAccessibleInterface(const_cast<QWidget*>(asked));
        QVERIFY(face != nullptr);
        QCOMPARE(face->text(QAccessible::Name), question);

        s.Click();
        QCOMPARE(boxes.ShownOf(Kind::Inform).size(), std::size_t(run + 1));
        QCOMPARE(s.Panel()->Caption(), QStringLiteral("请选择"));

        s.Answer(run == 0 ? 1 : 0);
        QVERIFY(IsShowingResult(s));
        QCOMPARE(s.Result(), kDisclaimerShown + (run == 0 ? QStringLiteral("3\n女阳性")
                                                          : QStringLiteral("3\n男阴性")));
        s.Click();
        QVERIFY(IsBrowsing(s));
    }
    QCOMPARE(boxes.ShownBoxes().size(), std::size_t{2});
}

void TestFlowTest::questionTotalCountsQuestions_data() {
    QTest::addColumn<bool>("ownRowInSet");
    QTest::newRow("scale in a folder") << false;
    QTest::newRow("root scale whose Parent is its own id") << true;
}

// Nine questions must give a total of 9 whether or not the scale's own row falls into its item
// set. Counting that row would make the captions start with "10-".
void TestFlowTest::questionTotalCountsQuestions() {
    QFETCH(bool, ownRowInSet);
    RecordingMessageBoxes boxes;
    FlowFixture fixture;
    const int scale = ownRowInSet ? fixture.AddSelfParentScale(QStringLiteral("根量表"))
                                  : fixture.AddScale(QStringLiteral("子量表"),
                                                     fixture.AddFolder(QStringLiteral("文件夹")));
    for (int i = 1; i <= 9; ++i) {
        fixture.AddItem(scale, QStringLiteral("问题%1").arg(i), kFourValues, kFour);
    }
    // Nine answers of 1 give 9, just under the threshold of 10, so an extra point from elsewhere
    // would switch the text.
    fixture.AddBand(scale, 0, QStringLiteral("10"), {QStringLiteral("轻"), QStringLiteral("重")});
    Session s(fixture);
    s.Select(scale);
    s.Click();

    QCOMPARE(s.flow.QuestionTotal(), 9);
    for (int i = 1; i <= 9; ++i) {
        QVERIFY(s.Panel() != nullptr);
        QCOMPARE(s.Panel()->Caption(), QStringLiteral("9-%1.问题%1    ").arg(i));
        s.Answer(1);
    }
    QVERIFY(IsShowingResult(s));
    QCOMPARE(s.Result(), kDisclaimerShown + QStringLiteral("9\n轻"));
    QVERIFY(boxes.ShownBoxes().empty());
}

void TestFlowTest::ownRowCountsInSum() {
    // The scale's own row is in its item set: its 分值, the chosen category once the category is
    // asked, adds to the answers (1 + 2 + category 2 = 5, on the threshold).
    RecordingMessageBoxes boxes;
    FlowFixture fixture;
    const int scale =
        fixture.AddSelfParentScale(QStringLiteral("根量表"), 1.0, QStringLiteral("1|2"),
                                   {QStringLiteral("甲"), QStringLiteral("乙")});
    fixture.AddItem(scale, QStringLiteral("问题一"), kFourValues, kFour);
    fixture.AddItem(scale, QStringLiteral("问题二"), kFourValues, kFour);
    fixture.AddBand(scale, 2, QStringLiteral("5"),
                    {QStringLiteral("不到五"), QStringLiteral("五或以上")});
    Session s(fixture);
    s.Select(scale);
    s.Click();
    QCOMPARE(s.Panel()->Caption(), QStringLiteral("2-1.问题一    "));
    s.Answer(1);
    s.Answer(2);
    QCOMPARE(s.Panel()->Caption(), QStringLiteral("请选择"));
    // A database written without a question asks with the caption alone.
    QCOMPARE(s.Panel()->QuestionView(), nullptr);
    s.Answer(1);
    QVERIFY(IsShowingResult(s));
    QCOMPARE(s.Result(), kDisclaimerShown + QStringLiteral("5\n五或以上"));
    QVERIFY(boxes.ShownBoxes().empty());
}

// The text's position is the number of thresholds the score has reached. For 59 times 0.5 the
// score is 29.5: it reaches 10 and 20 but not 30, so the third text is used. Rounding to 30 before
// the comparison would give a different outcome.
void TestFlowTest::bandsAndMultipliers_data() {
    QTest::addColumn<int>("raw");
    QTest::addColumn<double>("multiplier");
    QTest::addColumn<QString>("shown");  // empty: the texts run out
    QTest::newRow("9 below the first") << 9 << 1.0 << QStringLiteral("9\n结论1");
    QTest::newRow("10 on the first") << 10 << 1.0 << QStringLiteral("10\n结论2");
    QTest::newRow("19") << 19 << 1.0 << QStringLiteral("19\n结论2");
    QTest::newRow("29.5") << 59 << 0.5 << QStringLiteral("29.5\n结论3");
    QTest::newRow("0.5 on 23") << 23 << 0.5 << QStringLiteral("11.5\n结论2");
    QTest::newRow("1 on 23") << 23 << 1.0 << QStringLiteral("23\n结论3");
    // A score of 30 reaches all three thresholds and asks for position 3, counted from 0, in a
    // list of only three texts.
    QTest::newRow("30 needs a fourth text") << 30 << 1.0 << QString();
}

void TestFlowTest::bandsAndMultipliers() {
    QFETCH(int, raw);
    QFETCH(double, multiplier);
    QFETCH(QString, shown);
    RecordingMessageBoxes boxes;
    // Three texts for three thresholds are one short on purpose; only the last row gets that far.
    OneItemScale one(raw, multiplier, QStringLiteral("10|20|30"), 3);
    Session s(one.fixture);
    s.Select(one.scale);
    s.Click();
    QCOMPARE(s.Panel()->Caption(), QStringLiteral("1-1.唯一的问题    "));
    s.Answer(0);

    if (!shown.isEmpty()) {
        QVERIFY(IsShowingResult(s));
        QCOMPARE(s.Result(), kDisclaimerShown + shown);
        QVERIFY(boxes.ShownBoxes().empty());
        return;
    }
    QCOMPARE(Texts(boxes.ShownOf(Kind::Error)),
             QStringList{QStringLiteral("List index out of bounds (3)")});
    QCOMPARE(boxes.ShownBoxes()[0].caption, QStringLiteral("鹭岑心理测试量表程序  V1.0"));
    // The result view is made but gets no text; the buttons stay those of a question.
    QVERIFY(s.flow.ResultView() != nullptr);
    QCOMPARE(s.Result(), QString());
    QVERIFY(IsAsking(s));
    // Quitting must lead back to browsing even from this half-finished state.
    s.Quit();
    QVERIFY(IsBrowsing(s));
}

// The second question has three values but two captions. Building its third option fails at
// position 2, while the caption and the first two options are already there.
void TestFlowTest::captionsShorterThanValues() {
    RecordingMessageBoxes boxes;
    FlowFixture fixture;
    const int scale = fixture.AddScale(QStringLiteral("残缺量表"), std::nullopt);
    fixture.AddItem(scale, QStringLiteral("问题一"), kFourValues, kFour);
    fixture.AddItem(scale, QStringLiteral("问题二"), QStringLiteral("0|1|2"),
                    {QStringLiteral("否"), QStringLiteral("是")});
    fixture.AddBand(scale, 0, QStringLiteral("3"), {QStringLiteral("低"), QStringLiteral("高")});
    Session s(fixture);
    s.Select(scale);
    s.Click();
    s.Answer(1);

    QCOMPARE(Texts(boxes.ShownOf(Kind::Error)),
             QStringList{QStringLiteral("List index out of bounds (2)")});
    QVERIFY(IsAsking(s));
    QVERIFY(s.Panel() != nullptr);
    QCOMPARE(s.Panel()->Caption(), QStringLiteral("2-2.问题二    "));
    QCOMPARE(Captions(*s.Panel()), (QStringList{QStringLiteral("否"), QStringLiteral("是")}));
    // The failure comes before the number moves on, so it still reads 2. With a question built in
    // full it would be 3.
    QCOMPARE(s.flow.QuestionNumber(), 2);

    // The options made so far still answer, and the test goes on to its result.
    s.Answer(1);
    QVERIFY(IsShowingResult(s));
    QCOMPARE(s.Result(), kDisclaimerShown + QStringLiteral("2\n低"));
}

void TestFlowTest::valueThatIsNotANumber() {
    RecordingMessageBoxes boxes;
    FlowFixture fixture;
    const int scale = fixture.AddScale(QStringLiteral("坏值量表"), std::nullopt);
    const int item = fixture.AddItem(scale, QStringLiteral("问题一"), QStringLiteral("2|二"),
                                     {QStringLiteral("数字"), QStringLiteral("汉字")});
    fixture.AddBand(scale, 0, QStringLiteral("1"), {QStringLiteral("低"), QStringLiteral("高")});
    Session s(fixture);
    s.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&s.window));
    s.Select(scale);
    s.Click();
    ChoiceGroup* panel = s.Panel();
    // With the mouse, so the pick loses the focus to the button before the step tries it too:
    // one failure, one box, in the words of the conversion alone.
    QTRY_VERIFY(panel->OptionButton(1)->isVisible());
    QTest::mouseClick(panel->OptionButton(1), Qt::LeftButton);
    QCOMPARE(panel->ItemIndex(), 1);
    QTRY_VERIFY(panel->OptionButton(1)->hasFocus());
    QTest::mouseClick(s.window.MainButton(), Qt::LeftButton);
    QCOMPARE(Texts(boxes.ShownOf(Kind::Error)),
             QStringList{QStringLiteral("Invalid value for field '分值'")});
    QCOMPARE(s.Panel(), panel);
    QVERIFY(IsAsking(s));
    QVERIFY(fixture.StoredValue(item, schema::kScore).isNull());

    s.Answer(0);
    QVERIFY(IsShowingResult(s));
    QCOMPARE(s.Result(), kDisclaimerShown + QStringLiteral("2\n高"));
    QVERIFY(fixture.StoredValue(item, schema::kScore).isNull());  // recorded, then cleared
}

void TestFlowTest::noBandRow() {
    RecordingMessageBoxes boxes;
    FlowFixture fixture;
    const int scale = fixture.AddScale(QStringLiteral("无结果量表"), std::nullopt);
    fixture.AddItem(scale, QStringLiteral("问题一"), kFourValues, kFour);
    // A band of another scale must not be taken.
    fixture.AddBand(scale + 100, 0, QStringLiteral("1"),
                    {QStringLiteral("低"), QStringLiteral("高")});
    Session s(fixture);
    s.Select(scale);
    s.Click();
    s.Answer(1);

    // Without a matching row there is no threshold text, and the message shows that an empty text
    // failed to convert.
    QCOMPARE(Texts(boxes.ShownOf(Kind::Error)),
             QStringList{QStringLiteral("'' is not a valid integer value.")});
    QVERIFY(IsAsking(s));
    // The last question is gone and no result view has taken its place, so the area is empty.
    QCOMPARE(s.WidgetsInArea(), 0);
    QVERIFY(s.Panel() == nullptr);
    QVERIFY(s.flow.ResultView() == nullptr);

    // Nothing left to choose from: the step asks for a choice; quitting still ends the test.
    s.Click();
    QCOMPARE(Texts(boxes.ShownOf(Kind::Inform)),
             QStringList{QStringLiteral("请选择!再进行下一步")});
    s.Quit();
    QVERIFY(IsBrowsing(s));
}

// The second threshold contains the letter O instead of a zero. The score of 15 is past 10, so
// that second one is needed to place it. Four texts are supplied, which rules out a shortage of
// texts as the cause.
void TestFlowTest::thresholdThatDoesNotConvert() {
    RecordingMessageBoxes boxes;
    OneItemScale one(15, 1.0, QStringLiteral("10|2O|30"), 4);
    Session s(one.fixture);
    s.Select(one.scale);
    s.Click();
    s.Answer(0);
    QCOMPARE(Texts(boxes.ShownOf(Kind::Error)),
             QStringList{QStringLiteral("'2O' is not a valid integer value.")});
    QVERIFY(IsAsking(s));
    // The conversion fails before a result view is made, unlike the case of too few texts, where
    // an empty view is left.
    QCOMPARE(s.WidgetsInArea(), 0);
    s.Quit();
    QVERIFY(IsBrowsing(s));
}

void TestFlowTest::errorInTheMiddleOfStart() {
    RecordingMessageBoxes boxes;
    PlainScale plain;
    Session s(plain.fixture);
    s.Select(plain.scale);
    // Another program holds the file, so resetting the category fails after the buttons changed.
    plain.fixture.Exec(QStringLiteral("BEGIN EXCLUSIVE"), {});
    s.Click();
    QStringList errors = Texts(boxes.ShownOf(Kind::Error));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(!errors[0].contains(QStringLiteral("catalogue")), qPrintable(errors[0]));
    QVERIFY2(boxes.ShownOf(Kind::Error)[0].detail.startsWith(
                 QStringLiteral("catalogue: Cannot write to")),
             qPrintable(boxes.ShownOf(Kind::Error)[0].detail));
    QVERIFY(IsAsking(s));
    QCOMPARE(s.WidgetsInArea(), 0);

    // The button reads "下一步" but still starts the test.
    s.Click();
    QCOMPARE(Texts(boxes.ShownOf(Kind::Error)).size(), 2);
    QVERIFY(boxes.ShownOf(Kind::Inform).empty());
    plain.fixture.Exec(QStringLiteral("ROLLBACK"), {});
    s.Click();
    QVERIFY(s.Panel() != nullptr);
    QCOMPARE(s.Panel()->Caption(), QStringLiteral("3-1.问题一    "));
    s.Answer(0);
    QCOMPARE(s.Panel()->Caption(), QStringLiteral("3-2.问题二    "));

    s.Quit();
    QVERIFY(IsBrowsing(s));
}

void TestFlowTest::missingSettingsLeaveBrowsing() {
    RecordingMessageBoxes boxes;
    PlainScale plain;
    // Removed before the window opens. The one expected error is counted after both the opening
    // and the click, and the window must remain usable for browsing.
    QVERIFY(QFile::remove(plain.fixture.SettingsPath()));
    Session s(plain.fixture);
    s.Select(plain.scale);
    s.Click();
    QCOMPARE(boxes.ShownOf(Kind::Error).size(), std::size_t{1});
    QVERIFY(IsBrowsing(s));
}

void TestFlowTest::keyThatDoesNotFitShowsNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("another build's settings") << QStringLiteral("other");
    QTest::newRow("one character of the pass phrase") << QStringLiteral("passphrase");
    QTest::newRow("one Base64 character of the wrapped key") << QStringLiteral("wrapped");
}

// Settings whose key deciphers the content to garbage: one message naming both files, no
// question shown, nothing written, and the same start works once the right settings are back.
void TestFlowTest::keyThatDoesNotFitShowsNothing() {
    QFETCH(QString, how);
    RecordingMessageBoxes boxes;
    PlainScale plain;
    QFile file(plain.fixture.SettingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();
    QByteArray broken = good;
    if (how == QStringLiteral("other")) {
        const std::string phrase = "another build's wrap phrase";
        QSettings settings(plain.fixture.SettingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("content/WrapPassphrase"), QString::fromStdString(phrase));
        settings.setValue(QStringLiteral("content/WrappedContentKey"),
                          QString::fromStdString(lucen::content::WrapContentKey(
                              "another build's content key",
                              lucen::content::LineList(phrase).PassphraseBytes())));
        settings.sync();
    } else {
        const QByteArray key =
            how == QStringLiteral("passphrase") ? "WrapPassphrase=" : "WrappedContentKey=";
        const qsizetype at = broken.indexOf(key) + key.size() + 6;
        broken[at] = broken[at] == 'A' ? 'B' : 'A';
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(broken);
        file.close();
    }
    // A start resets the scale's category; a refused start must not.
    plain.fixture.SetStoredValue(plain.scale, schema::kScore, 7);
    Session s(plain.fixture);
    s.Select(plain.scale);
    s.Click();
    const QStringList errors = Texts(boxes.ShownOf(Kind::Error));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].startsWith(QStringLiteral("设置文件的密钥与此数据库不符：")),
             qPrintable(errors[0]));
    for (const QString& path : {plain.fixture.SettingsPath(), plain.fixture.DatabasePath()}) {
        QVERIFY2(errors[0].contains(QDir::toNativeSeparators(path)), qPrintable(errors[0]));
    }
    QVERIFY(IsBrowsing(s));
    QVERIFY(s.Panel() == nullptr);
    QCOMPARE(plain.fixture.StoredValue(plain.scale, schema::kScore).toInt(), 7);

    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(good);
    file.close();
    s.Click();
    QVERIFY(s.Panel() != nullptr);
    QCOMPARE(s.Panel()->Caption(), QStringLiteral("3-1.问题一    "));
    QCOMPARE(boxes.ShownOf(Kind::Error).size(), std::size_t{1});
}

// A folder holds catalogue entries, not questions: nothing can start on it, nor on a scale
// without items or an empty catalogue, and the tool tips say why.
void TestFlowTest::entriesWithoutItemsCannotStart() {
    RecordingMessageBoxes boxes;
    PlainScale plain;
    const int empty = plain.fixture.AddScale(QStringLiteral("空量表"), plain.folder);
    const int outer = plain.fixture.AddFolder(QStringLiteral("外层目录"));
    plain.fixture.AddFolder(QStringLiteral("内层目录"), outer);
    Session s(plain.fixture);
    QWidget* toolButton = s.window.findChild<QWidget*>(QStringLiteral("startToolButton"));
    QVERIFY(toolButton != nullptr);
    auto startable = [&] {
        const bool on = s.window.StartAction()->isEnabled();
        if (on != s.window.MainButton()->isEnabled() || on != toolButton->isEnabled()) {
            qWarning("the start action, its tool button and the main button disagree");
            return -1;
        }
        const QString why = on ? QString() : AdministrationView::kNothingToAsk;
        if (s.window.MainButton()->toolTip() != why ||
            (!on && s.window.StartAction()->toolTip() != why)) {
            qWarning("the tool tips do not say why");
            return -1;
        }
        return on ? 1 : 0;
    };

    for (int entry : {plain.folder, empty, outer}) {
        s.Select(entry);
        QCOMPARE(startable(), 0);
        s.Click();
        s.window.StartAction()->trigger();
        QCOMPARE(s.window.MainButton()->text(), QStringLiteral("开始测试"));
        QVERIFY(s.window.CatalogueTree()->isEnabled() && s.window.QuitButton()->isHidden());
        QVERIFY(s.Panel() == nullptr);
        QCOMPARE(s.WidgetsInArea(), 1);
    }
    s.Select(plain.scale);
    QCOMPARE(startable(), 1);
    s.Click();
    QVERIFY(IsAsking(s));
    QCOMPARE(s.Panel()->Caption(), QStringLiteral("3-1.问题一    "));
    QVERIFY(s.window.MainButton()->isEnabled());
    s.Quit();
    QVERIFY(IsBrowsing(s));
    QCOMPARE(startable(), 1);
    s.Select(plain.folder);
    QCOMPARE(startable(), 0);
    QVERIFY(boxes.ShownBoxes().empty());
}

// Which entries have items is kept between starts; a post that moves an item to another entry
// must still be seen, while the score posted at each start leaves it as it was.
void TestFlowTest::startabilityFollowsPostedParents() {
    RecordingMessageBoxes boxes;
    PlainScale plain;
    const int empty = plain.fixture.AddScale(QStringLiteral("空量表"), plain.folder);
    Session s(plain.fixture);
    s.Select(empty);
    QVERIFY(!s.window.StartAction()->isEnabled());
    s.Select(plain.scale);
    // This start and quit come between the two checks of the empty entry, so the score posted on
    // the way must not make that entry startable.
    s.Click();
    QVERIFY(IsAsking(s));
    s.Quit();
    s.Select(empty);
    QVERIFY(!s.window.StartAction()->isEnabled());

    lucen::store::Dataset& items = s.window.Items();
    // The filter may limit the dataset to the questions of one entry, so it is lifted before
    // looking for a question of another scale.
    items.SetFiltered(false);
    QVERIFY(items.Locate(schema::kId, plain.items[0]));
    items.Edit();
    items.FieldByName(schema::kParent).SetAsInteger(empty);
    items.Post();
    // The empty scale has stayed selected all along: the post alone must enable the action,
    // without a new selection.
    QVERIFY(s.window.StartAction()->isEnabled());
    s.Click();
    QVERIFY(IsAsking(s));
    // Just the moved question belongs to this entry, hence a total of 1.
    QCOMPARE(s.Panel()->Caption(), QStringLiteral("1-1.问题一    "));
    QVERIFY(boxes.ShownBoxes().empty());
}

void TestFlowTest::emptyCatalogue() {
    RecordingMessageBoxes boxes;
    FlowFixture fixture;
    Session s(fixture);
    // There is no entry to select, so the controls must be disabled from the moment the window
    // opens.
    QVERIFY(!s.window.StartAction()->isEnabled());
    QVERIFY(!s.window.MainButton()->isEnabled());
    s.Click();
    QVERIFY(boxes.ShownBoxes().empty());
    QCOMPARE(s.window.MainButton()->text(), QStringLiteral("开始测试"));
}

// An entry with items and catalogue entries below it asks its items only; the entries below
// are neither questions nor answers.
void TestFlowTest::entryWithItemsAndEntriesBelow() {
    RecordingMessageBoxes boxes;
    FlowFixture fixture;
    const int scale = fixture.AddScale(QStringLiteral("混合量表"), std::nullopt);
    fixture.AddItem(scale, QStringLiteral("问题一"), kFourValues, kFour);
    const int inner = fixture.AddScale(QStringLiteral("下层量表"), scale);
    fixture.AddItem(inner, QStringLiteral("下层的问题"), kFourValues, kFour);
    // Gives the entry below a score that would show if it were added: 1 + 5 = 6 is past both
    // thresholds and would give the last text instead of the first.
    fixture.SetStoredValue(inner, schema::kScore, 5);
    fixture.AddBand(scale, 0, QStringLiteral("2|4"),
                    {QStringLiteral("低"), QStringLiteral("中"), QStringLiteral("高")});
    Session s(fixture);
    s.Select(scale);
    s.Click();
    QCOMPARE(s.flow.QuestionTotal(), 1);
    QCOMPARE(s.Panel()->Caption(), QStringLiteral("1-1.问题一    "));
    s.Answer(1);
    QVERIFY(IsShowingResult(s));
    QCOMPARE(s.Result(), kDisclaimerShown + QStringLiteral("1\n低"));
    QVERIFY(boxes.ShownBoxes().empty());
}

// For older respondents: Ctrl + enlarges the question and its options, the next question
// keeps the size, and Ctrl − brings it back.
void TestFlowTest::ctrlPlusScalesTheQuestion() {
    RecordingMessageBoxes boxes;
    PlainScale plain;
    Session s(plain.fixture);
    s.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&s.window));
    s.Select(plain.scale);
    s.Click();
    auto sizes = [&] {
        return std::pair{QFontInfo(s.Panel()->CaptionView()->font()).pixelSize(),
                         QFontInfo(s.Panel()->OptionButton(0)->font()).pixelSize()};
    };
    const auto before = sizes();
    QTest::keyClick(&s.window, Qt::Key_Plus, Qt::ControlModifier);
    QTest::keyClick(&s.window, Qt::Key_Plus, Qt::ControlModifier);
    const auto larger = sizes();
    QVERIFY2(larger.first >= before.first * 3 / 2 && larger.second >= before.second * 3 / 2,
             qPrintable(QStringLiteral("%1,%2 -> %3,%4")
                            .arg(before.first)
                            .arg(before.second)
                            .arg(larger.first)
                            .arg(larger.second)));
    // The enlarged caption still asks for the height its lines take.
    QVERIFY(s.Panel()->CaptionView()->heightForWidth(200) >
            QFontMetrics(QFont(s.Panel()->CaptionView()->font())).height() / 2);
    s.Answer(0);
    QCOMPARE(s.Panel()->Caption(), QStringLiteral("3-2.问题二    "));
    QCOMPARE(sizes(), larger);
    QTest::keyClick(&s.window, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(&s.window, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(sizes(), before);
    QVERIFY(boxes.ShownBoxes().empty());
    s.Quit();
}

// The desktop's text size is the base of every size in the window: a window opened on a larger
// desktop font is larger, a change while a test runs reaches the question on screen and the
// next one, and Ctrl + scales on top of whatever the desktop has.
void TestFlowTest::questionFollowsTheDesktopFontSize() {
    RecordingMessageBoxes boxes;
    const QFont before = QApplication::font();
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    // The default desktop (Qt's 9 points), whatever this one has.
    QFont desktop = before;
    desktop.setPointSizeF(9);
    QFont doubled = desktop;
    doubled.setPointSizeF(18);
    QApplication::setFont(doubled);

    PlainScale plain;
    Session s(plain.fixture);
    s.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&s.window));
    // The size asked of the font engine: where a platform's engine has no such font (Wine's
    // offscreen platform) QFontInfo knows no size at all.
    auto pixels = [](const QWidget* widget) {
        const QFont font = widget->font();
        return font.pixelSize() > 0 ? font.pixelSize()
                                    : qRound(font.pointSizeF() * widget->logicalDpiY() / 72.0);
    };
    auto* title = s.window.findChild<QLabel*>(QStringLiteral("titleLabel"));
    QVERIFY(title);
    // The design's 16 and 11 pixels, twice over.
    QCOMPARE(pixels(title), 32);
    QCOMPARE(pixels(s.window.CatalogueTree()), 22);

    s.Select(plain.scale);
    s.Click();
    // 宋体 12 points is 16 pixels on the default desktop.
    auto question = [&] {
        return std::pair{pixels(s.Panel()->CaptionView()), pixels(s.Panel()->OptionButton(0))};
    };
    QCOMPARE(question(), (std::pair{32, 32}));
    // The bars and buttons that hold text grow with it, so no caption is cut.
    auto* quit = s.window.QuitButton();
    QCOMPARE(s.window.statusBar()->height(), 40);
    QCOMPARE(quit->size(), QSize(150, 50));
    QVERIFY2(
        quit->sizeHint().width() <= quit->width() && quit->sizeHint().height() <= quit->height(),
        qPrintable(
            QStringLiteral("%1x%2").arg(quit->sizeHint().width()).arg(quit->sizeHint().height())));
    const int tallAt32 = s.Panel()->CaptionView()->heightForWidth(120);

    QTest::keyClick(&s.window, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(question(), (std::pair{40, 40}));
    QCOMPARE(pixels(title), 40);

    // The desktop goes back to its default in the middle of the test: the zoom stays.
    QApplication::setFont(desktop);
    QTRY_COMPARE(question(), (std::pair{20, 20}));
    QCOMPARE(pixels(title), 20);
    QCOMPARE(pixels(s.window.CatalogueTree()), 11);
    QCOMPARE(s.window.statusBar()->height(), 20);
    QCOMPARE(quit->size(), QSize(75, 25));
    // The caption's size hint follows its font: fewer lines in the same width.
    QVERIFY2(s.Panel()->CaptionView()->heightForWidth(120) < tallAt32,
             qPrintable(QString::number(s.Panel()->CaptionView()->heightForWidth(120))));

    s.Answer(0);
    QCOMPARE(s.Panel()->Caption(), QStringLiteral("3-2.问题二    "));
    QCOMPARE(question(), (std::pair{20, 20}));
    QTest::keyClick(&s.window, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(question(), (std::pair{16, 16}));
    QCOMPARE(pixels(title), 16);
    QVERIFY(boxes.ShownBoxes().empty());
    s.Quit();
}

// The second column is a piece of the error text that must name the actual cause, not merely say
// that writing failed.
void TestFlowTest::failedAnswerWriteIsNoStep_data() {
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("named");
    QTest::newRow("another connection holds the write lock")
        << QStringLiteral("lock") << QStringLiteral("holds the database's write lock");
    // A folder where the journal goes: refused even to root, unlike a read-only folder.
    QTest::newRow("the journal's place is taken")
        << QStringLiteral("journal") << QStringLiteral("date.db-journal' stands where");
}

// A write that fails is no step: the question and its pick stay, the error names the cause,
// and the same button stores the answer once the file takes it, exactly once.
void TestFlowTest::failedAnswerWriteIsNoStep() {
    QFETCH(QString, cause);
    QFETCH(QString, named);
    RecordingMessageBoxes boxes;
    PlainScale plain;
    Session s(plain.fixture);
    s.Select(plain.scale);
    s.Click();
    const QPointer<ChoiceGroup> panel = s.Panel();
    const QString journal = plain.fixture.DatabasePath() + QStringLiteral("-journal");
    if (cause == QStringLiteral("lock")) {
        plain.fixture.Exec(QStringLiteral("BEGIN EXCLUSIVE"), {});
    } else {
        QVERIFY(QDir().mkdir(journal));
    }
    s.Answer(2);

    const QStringList errors = Texts(boxes.ShownOf(Kind::Error));
    QCOMPARE(errors.size(), 1);
    // The respondent reads what happened to which file, without the dataset's name or SQLite's
    // words; those are the detail. The message names the file as the system writes paths.
    const QString detail = boxes.ShownOf(Kind::Error)[0].detail;
    QVERIFY2(errors[0].contains(QDir::toNativeSeparators(plain.fixture.DatabasePath())) &&
                 !errors[0].contains(QStringLiteral("items")) &&
                 !errors[0].contains(QStringLiteral("Cannot")),
             qPrintable(errors[0]));
    QVERIFY2(
        detail.startsWith(
            QStringLiteral("items: Cannot write to '%1': ").arg(plain.fixture.DatabasePath())) &&
            detail.contains(named),
        qPrintable(detail));
    QVERIFY(panel != nullptr);
    QCOMPARE(s.Panel(), panel.data());
    QCOMPARE(panel->ItemIndex(), 2);
    QCOMPARE(panel->Caption(), QStringLiteral("3-1.问题一    "));
    QVERIFY(IsAsking(s));
    QCOMPARE(s.window.Items().FieldByName(schema::kId).AsInteger(), plain.items[0]);

    if (cause == QStringLiteral("lock")) {
        plain.fixture.Exec(QStringLiteral("ROLLBACK"), {});
    } else {
        QVERIFY(QDir().rmdir(journal));
    }
    QVERIFY(plain.fixture.StoredValue(plain.items[0], schema::kScore).isNull());
    s.Click();
    QCOMPARE(boxes.ShownOf(Kind::Error).size(), std::size_t{1});
    QCOMPARE(plain.fixture.StoredValue(plain.items[0], schema::kScore).toInt(), 2);
    QCOMPARE(s.Panel()->Caption(), QStringLiteral("3-2.问题二    "));
    s.Answer(1);
    s.Answer(0);
    QVERIFY(IsShowingResult(s));
    QCOMPARE(s.Result(), kDisclaimerShown + QStringLiteral("3\n中"));
}

void TestFlowTest::instructionsPanelAndReadOnlyView() {
    RecordingMessageBoxes boxes;
    FlowFixture fixture;
    const QString instructions = QStringLiteral("请根据最近一周的情况选择。");
    const int scale = fixture.AddScale(QStringLiteral("带说明的量表"), std::nullopt);
    // Only the first question has instructions, so the panel must open for it and close again for
    // the second.
    const int first =
        fixture.AddItem(scale, QStringLiteral("问题一"), kFourValues, kFour, instructions);
    fixture.AddItem(scale, QStringLiteral("问题二"), kFourValues, kFour);
    fixture.AddBand(scale, 0, QStringLiteral("3"), {QStringLiteral("低"), QStringLiteral("高")});
    Session s(fixture);
    s.Select(scale);
    s.Click();

    QCOMPARE(s.window.InstructionsPanel()->height(), 120);
    auto* view = s.window.findChild<QTextEdit*>(QStringLiteral("instructionsView"));
    QVERIFY(view != nullptr);
    QCOMPARE(view->toPlainText(), instructions);
    // The view gets the focus so that the keys really reach it; neither typing nor deleting may
    // alter the text.
    view->setFocus();
    QTest::keyClicks(view, QStringLiteral("abc"));
    QTest::keyClick(view, Qt::Key_Backspace);
    QCOMPARE(view->toPlainText(), instructions);

    s.Answer(0);
    QCOMPARE(s.window.InstructionsPanel()->height(), 0);
    s.Answer(3);
    QVERIFY(IsShowingResult(s));
    QCOMPARE(s.window.InstructionsPanel()->height(), 0);
    // The instructions in the database must be unchanged too, after the same row has been posted
    // with its score.
    QCOMPARE(fixture.StoredValue(first, schema::kInstructions).toString(), instructions);
    QVERIFY(boxes.ShownBoxes().empty());
}

void TestFlowTest::aboutWindowDuringTest() {
    RecordingMessageBoxes boxes;
    PlainScale plain;
    Session s(plain.fixture);
    s.Select(plain.scale);
    s.Click();
    s.window.ShowAbout();
    QTRY_VERIFY(s.window.About()->isVisible());
    QVERIFY(IsAsking(s));
    // The step works while the about window is open, so that window must not be modal. It also has
    // to stay open when the question changes.
    s.Answer(2);
    QCOMPARE(s.Panel()->Caption(), QStringLiteral("3-2.问题二    "));
    QVERIFY(s.window.About()->isVisible());
}

void TestFlowTest::keyboardPicksAndSteps() {
    RecordingMessageBoxes boxes;
    PlainScale plain;
    Session s(plain.fixture);
    s.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&s.window));
    s.Select(plain.scale);

    // Enter does nothing while browsing.
    QTest::keyClick(&s.window, Qt::Key_Return);
    QVERIFY(IsBrowsing(s));
    auto* hint = s.window.findChild<QLabel*>(QStringLiteral("keyboardHint"));
    QVERIFY(hint != nullptr);
    QVERIFY(!hint->isVisible());
    // A notice from the start (the sample copied) gives way to the hint: never two drawn over
    // each other.
    s.window.statusBar()->showMessage(
        QStringLiteral("已将示例量表复制到 /tmp/x，测试的答案保存在这里。"));
    s.Click();
    QCOMPARE(s.window.statusBar()->currentMessage(), QString());
    // The status bar says which keys work, and, to a respondent, nothing about files.
    QTRY_VERIFY(hint->isVisible());
    QVERIFY2(hint->text().contains(QStringLiteral("数字键")) &&
                 hint->text().contains(QStringLiteral("回车键")) &&
                 hint->text().contains(QStringLiteral("退出测试")) &&
                 !hint->text().contains(QStringLiteral("date.db")) &&
                 !hint->toolTip().contains(QStringLiteral("date.db")) &&
                 !hint->toolTip().contains(QStringLiteral("写入")),
             qPrintable(hint->text() + QLatin1Char('\n') + hint->toolTip()));

    QTest::keyClick(&s.window, Qt::Key_9);
    QCOMPARE(s.Panel()->ItemIndex(), -1);
    QTest::keyClick(&s.window, Qt::Key_Return);
    QCOMPARE(boxes.ShownOf(Kind::Inform).size(), std::size_t{1});
    QTest::keyClick(&s.window, Qt::Key_3);
    QCOMPARE(s.Panel()->ItemIndex(), 2);
    QTest::keyClick(&s.window, Qt::Key_2);
    QCOMPARE(s.Panel()->ItemIndex(), 1);
    QTest::keyClick(&s.window, Qt::Key_Return);
    QCOMPARE(s.Panel()->Caption(), QStringLiteral("3-2.问题二    "));
    QTest::keyClick(&s.window, Qt::Key_4, Qt::KeypadModifier);
    QTest::keyClick(&s.window, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(&s.window, Qt::Key_1);
    QTest::keyClick(&s.window, Qt::Key_Return);
    QVERIFY(IsShowingResult(s));
    QCOMPARE(s.Result(), kDisclaimerShown + QStringLiteral("4\n中"));
    for (int item : plain.items) {
        QVERIFY(plain.fixture.StoredValue(item, schema::kScore).isNull());  // recorded, cleared
    }

    QTest::keyClick(&s.window, Qt::Key_Return);
    QVERIFY(IsBrowsing(s));
    QVERIFY(!hint->isVisible());

    // Enter on the focused quit button quits instead of taking the main button's step.
    s.Click();
    QTest::keyClick(&s.window, Qt::Key_2);
    QPushButton* quit = s.window.QuitButton();
    quit->setFocus();
    QTRY_VERIFY(quit->hasFocus());
    QTest::keyClick(quit, Qt::Key_Return);
    QVERIFY(IsBrowsing(s));
    // No step was taken: the pick was not stored.
    QVERIFY(plain.fixture.StoredValue(plain.items[0], schema::kScore).isNull());
}

// A stored answer that is no number matches no option: the question opens unanswered and can
// be answered, instead of failing before its options are added.
void TestFlowTest::damagedAnswerIsNotChosen() {
    RecordingMessageBoxes boxes;
    PlainScale plain;
    plain.fixture.SetStoredValue(plain.items[0], schema::kScore, QStringLiteral("abc"));
    QCOMPARE(plain.fixture.StoredValue(plain.items[0], schema::kScore).toString(),
             QStringLiteral("abc"));
    Session s(plain.fixture);
    // A named person resuming: stored answers are read (an anonymous start clears them, and so
    // does naming a person), so the damaged one is put back and the items read again.
    s.window.Records().SetRespondent(QStringLiteral("王五"));
    plain.fixture.SetStoredValue(plain.items[0], schema::kScore, QStringLiteral("abc"));
    lucen::store::Dataset& items = s.window.Items();
    items.Close();
    items.Open();
    QCOMPARE(plain.fixture.StoredValue(plain.items[0], schema::kScore).toString(),
             QStringLiteral("abc"));
    s.Select(plain.scale);
    s.Click();
    QVERIFY2(boxes.ShownBoxes().empty(), qPrintable(Texts(boxes.ShownBoxes()).join('\n')));
    QVERIFY(s.Panel() != nullptr);
    QCOMPARE(Captions(*s.Panel()), kFour);
    QCOMPARE(s.Panel()->ItemIndex(), -1);
    s.Answer(2);
    QCOMPARE(plain.fixture.StoredValue(plain.items[0], schema::kScore).toInt(), 2);
    QCOMPARE(s.Panel()->Caption(), QStringLiteral("3-2.问题二    "));
}

// An id past the 32-bit range selects its own items and bands, not those of the scale whose id
// matches its low 32 bits.
void TestFlowTest::idsBeyond32Bits() {
    RecordingMessageBoxes boxes;
    FlowFixture fixture;
    const int small = fixture.AddScale(QStringLiteral("小量表"), std::nullopt);
    fixture.AddItem(small, QStringLiteral("别的问题"), kFourValues, kFour);
    fixture.AddBand(small, 0, QStringLiteral("1"),
                    {QStringLiteral("别的低"), QStringLiteral("别的高")});
    const int scale = fixture.AddScale(QStringLiteral("大量表"), std::nullopt);
    const int item = fixture.AddItem(scale, QStringLiteral("这个问题"), kFourValues, kFour);
    fixture.AddBand(scale, 0, QStringLiteral("1"), {QStringLiteral("低"), QStringLiteral("高")});
    const qlonglong big = (qlonglong{1} << 32) + small;
    fixture.SetStoredValue(item, schema::kParent, big);
    fixture.SetStoredValue(scale, schema::kId, big);
    fixture.Exec(QStringLiteral("UPDATE \"%1\" SET \"%2\" = ? WHERE \"%2\" = ?")
                     .arg(schema::kResultTable, schema::kScaleId),
                 {big, scale});

    Session s(fixture);
    QVERIFY(s.window.Catalogue().Locate(schema::kId, big));
    s.Click();
    QVERIFY(s.Panel() != nullptr);
    QCOMPARE(s.Panel()->Caption(), QStringLiteral("1-1.这个问题    "));
    s.Answer(3);
    QVERIFY(IsShowingResult(s));
    QCOMPARE(s.Result(), kDisclaimerShown + QStringLiteral("3\n高"));
    QVERIFY(fixture.StoredValue(item, schema::kScore).isNull());  // recorded, then cleared
    QVERIFY(boxes.ShownBoxes().empty());
}

#ifdef LUCEN_SAMPLE_DIR
void TestFlowTest::everySampleScaleRunsToItsResult() {
    RecordingMessageBoxes boxes;
    QTemporaryDir dir;
    for (const QString& name : {QStringLiteral("date.db"), QStringLiteral("lucen.ini")}) {
        QVERIFY(QFile::copy(QStringLiteral(LUCEN_SAMPLE_DIR "/") + name, dir.filePath(name)));
    }
    MainWindow window(dir.filePath(QStringLiteral("date.db")));
    AdministrationView flow(window);
    window.show();

    // Scales carry a multiplier; folders do not.
    QList<int> scales;
    lucen::store::Dataset& catalogue = window.Catalogue();
    for (catalogue.First(); !catalogue.Eof(); catalogue.Next()) {
        if (!catalogue.FieldByName(schema::kMultiplier).IsNull()) {
            scales << catalogue.FieldByName(schema::kId).AsInteger();
        }
    }
    QVERIFY(scales.size() >= 5);
    for (int scale : scales) {
        QVERIFY(catalogue.Locate(schema::kId, scale));
        // DASS-21's source hides its total, which has no accepted bands.
        const bool totalHidden =
            catalogue.FieldByName(schema::kName).AsString().contains(QStringLiteral("DASS-21"));
        window.MainButton()->click();
        const int total = flow.QuestionTotal();
        QVERIFY(total > 0);
        int asked = 0;
        while (flow.CurrentChoiceGroup() != nullptr) {
            ChoiceGroup* panel = flow.CurrentChoiceGroup();
            QVERIFY(panel->Count() > 0);
            if (panel->Caption() != QStringLiteral("请选择")) {
                ++asked;
                QVERIFY2(
                    panel->Caption().startsWith(QStringLiteral("%1-%2.").arg(total).arg(asked)),
                    qPrintable(panel->Caption()));
            }
            panel->OptionButton(panel->Count() - 1)->click();
            window.MainButton()->click();
        }
        QCOMPARE(asked, total);
        QVERIFY2(boxes.ShownBoxes().empty(), qPrintable(Texts(boxes.ShownBoxes()).join('\n')));
        QVERIFY(flow.ResultView() != nullptr);
        const QString result = flow.ResultView()->toPlainText();
        if (totalHidden) {
            const QString notice = kDisclaimerShown.chopped(3);
            QVERIFY2(result.startsWith(notice) && !result.contains(QStringLiteral("得分：")),
                     qPrintable(result));
            QVERIFY(result.size() > notice.size());
            window.MainButton()->click();
            continue;
        }
        QVERIFY(result.startsWith(kDisclaimerShown));
        const QStringList lines = result.mid(kDisclaimerShown.size()).split(QLatin1Char('\n'));
        QVERIFY(lines.size() >= 2);
        bool isNumber = false;
        lines[0].toDouble(&isNumber);
        QVERIFY2(isNumber, qPrintable(lines[0]));
        QVERIFY(!lines[1].isEmpty());
        window.MainButton()->click();
        QCOMPARE(window.MainButton()->text(), QStringLiteral("开始测试"));
    }
}
#endif

QTEST_MAIN(TestFlowTest)
#include "test_flow.moc"
