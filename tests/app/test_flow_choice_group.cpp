/*
 * Qt Test cases for ChoiceGroup, a panel of radio buttons bound to one column of a Dataset. A pick
 * passes through three places, and the tests check each in turn: the group itself (ItemIndex), the
 * dataset's edit buffer (FieldByName) and the database (StoredValue). The tests that need data
 * build a BoundItems, bind a group to its dataset and then add options. In the other direction,
 * the answer in the current row decides which option is chosen.
 */
#include <lucen/app/choice_group.h>
#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/error.h>
#include <lucen/store/schema.h>

#include <QGraphicsDropShadowEffect>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

#include "test_flow_fixture.h"

using lucen::app::ChoiceGroup;
using lucen::store::Database;
using lucen::store::Dataset;
using lucen::store::RowSelection;
using lucen::testing::FlowFixture;
namespace schema = lucen::store::schema;

namespace {

// A scale with two items; the group is bound to the items' answers.
struct BoundItems {
    // Members are destroyed in reverse order, so the dataset goes before the database it was built
    // on, and the fixture that supplied the path goes last. Keep this order.
    FlowFixture fixture;
    int scale = 0;
    int first = 0;
    int second = 0;
    std::unique_ptr<Database> database;
    std::unique_ptr<Dataset> items;

    // By default the first item has no answer. The second one holds 2 in every case, so a move of
    // the cursor shows up as a change of the chosen option.
    explicit BoundItems(const QVariant& firstAnswer = QVariant()) {
        scale = fixture.AddScale(QStringLiteral("量表甲"), std::nullopt);
        first =
            fixture.AddItem(scale, QStringLiteral("问题一"), QStringLiteral("0|1|2"),
                            {QStringLiteral("无"), QStringLiteral("有时"), QStringLiteral("常常")});
        second =
            fixture.AddItem(scale, QStringLiteral("问题二"), QStringLiteral("0|1|2"),
                            {QStringLiteral("无"), QStringLiteral("有时"), QStringLiteral("常常")});
        // Both answers are stored before the dataset opens, so its rows already carry them.
        fixture.SetStoredValue(first, schema::kScore, firstAnswer);
        fixture.SetStoredValue(second, schema::kScore, 2);
        database = std::make_unique<Database>(fixture.DatabasePath());
        items = std::make_unique<Dataset>(QStringLiteral("items"), *database,
                                          schema::kCatalogueTable, RowSelection::All);
        items->Open();
        // For a scale with id 5 the text is "Parent=5", which limits the cursor to the two items
        // above. The tests count on the first item being the current row afterwards.
        items->SetFilter(QStringLiteral("Parent=") + QString::number(scale));
        items->SetFiltered(true);
    }
};

// Captions are derived from the values, so "3" becomes "选项3"; optionsInListOrder relies on that
// prefix.
void AddOptions(ChoiceGroup& group, const QStringList& values) {
    for (const QString& value : values) {
        group.AddOption(QStringLiteral("选项") + value, value);
    }
}

}  // namespace

// Qt Test runs each private slot as a test, except the _data slot, which supplies rows to the slot
// of the same name. No state is shared between tests, since each builds its own group and dataset.
class ChoiceGroupTest : public QObject {
    Q_OBJECT

private slots:
    void look();
    void optionsInListOrder();
    void storedAnswerIsChosen_data();
    void storedAnswerIsChosen();
    void followsTheCursor();
    void pickReachesColumnOnUpdateOrPost();
    void pickReachesColumnOnFocusOut();
    void emptyValueStoresNullAndNonNumberFails();
    void destroyedPanelLeavesPickInEditBuffer();
};

void ChoiceGroupTest::look() {
    ChoiceGroup group;
    QCOMPARE(group.objectName(), QStringLiteral("choiceGroup"));
    QCOMPARE(group.palette().color(QPalette::WindowText), QColor(128, 0, 0));
    QCOMPARE(group.font().family(), QStringLiteral("宋体"));
    QCOMPARE(group.font().pointSize(), 12);
    QVERIFY(group.font().bold());
    QVERIFY(qobject_cast<QGraphicsDropShadowEffect*>(group.graphicsEffect()) != nullptr);
    QCOMPARE(group.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(group.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);

    group.AddOption(QStringLiteral("是"), QStringLiteral("1"));
    // Options inherit the maroon bold text.
    QCOMPARE(group.OptionButton(0)->palette().color(QPalette::WindowText), QColor(128, 0, 0));
    QVERIFY(group.OptionButton(0)->font().bold());
}

void ChoiceGroupTest::optionsInListOrder() {
    ChoiceGroup group;
    // The trailing spaces are deliberate: the caption must come back untrimmed.
    group.SetCaption(QStringLiteral("9-1.问题    "));
    QCOMPARE(group.Caption(), QStringLiteral("9-1.问题    "));
    // The values are out of numeric order so that a group that sorted its options would fail: "1"
    // would then stand at index 0 instead of "3".
    AddOptions(group, {QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("2")});
    QCOMPARE(group.Count(), 3);
    QCOMPARE(group.ItemIndex(), -1);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(group.OptionCaption(i), QStringLiteral("选项") + group.OptionValue(i));
        QCOMPARE(group.OptionButton(i)->text(), group.OptionCaption(i));
    }
    QCOMPARE(group.OptionValue(0), QStringLiteral("3"));
    QCOMPARE(group.OptionValue(2), QStringLiteral("2"));
    // The buttons stand in list order, top to bottom.
    group.resize(300, 300);
    // The button positions compared below are only meaningful once the layout has run, which
    // showing the group brings about.
    group.show();
    QVERIFY(group.OptionButton(0)->y() < group.OptionButton(1)->y());
    QVERIFY(group.OptionButton(1)->y() < group.OptionButton(2)->y());
}

// Each row gives the stored answer, the option values in list order and the expected index, where
// -1 means that no option is chosen.
void ChoiceGroupTest::storedAnswerIsChosen_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<int>("chosen");
    const QStringList plain{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")};
    QTest::newRow("never answered") << QVariant() << plain << -1;
    QTest::newRow("stored value") << QVariant(1) << plain << 1;
    QTest::newRow("zero is an answer") << QVariant(0) << plain << 0;
    QTest::newRow("no option carries it") << QVariant(7) << plain << -1;
    // As text "1" equals neither option. As numbers "00" is 0 and "01" is 1, so index 1 is
    // expected.
    QTest::newRow("compared as numbers")
        << QVariant(1) << QStringList{QStringLiteral("00"), QStringLiteral("01")} << 1;
    QTest::newRow("first of equal values")
        << QVariant(2) << QStringList{QStringLiteral("2"), QStringLiteral("2")} << 0;
    QTest::newRow("null is not the empty value")
        << QVariant() << QStringList{QStringLiteral(""), QStringLiteral("1")} << -1;
    // Ignoring the sign would choose index 0, so the row also guards the minus.
    QTest::newRow("negative") << QVariant(-3)
                              << QStringList{QStringLiteral("3"), QStringLiteral("-3")} << 1;
}

void ChoiceGroupTest::storedAnswerIsChosen() {
    QFETCH(QVariant, stored);
    QFETCH(QStringList, values);
    QFETCH(int, chosen);
    BoundItems bound(stored);
    ChoiceGroup group;
    // The group has no options yet when it is bound, so the choice has to be worked out again as
    // they are added.
    group.Bind(*bound.items, schema::kScore);
    AddOptions(group, values);
    QCOMPARE(group.ItemIndex(), chosen);
    if (chosen >= 0) {
        QVERIFY(group.OptionButton(chosen)->isChecked());
    }
}

void ChoiceGroupTest::followsTheCursor() {
    BoundItems bound(1);
    ChoiceGroup group;
    group.Bind(*bound.items, schema::kScore);
    AddOptions(group, {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    QCOMPARE(group.ItemIndex(), 1);
    // No pick is pending here; the group follows the move without any call from the test.
    bound.items->Next();
    QCOMPARE(group.ItemIndex(), 2);
    bound.items->First();
    QCOMPARE(group.ItemIndex(), 1);
}

void ChoiceGroupTest::pickReachesColumnOnUpdateOrPost() {
    {
        BoundItems bound;
        ChoiceGroup group;
        group.Bind(*bound.items, schema::kScore);
        AddOptions(group, {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
        // A real button click is used here, while the other cases go through Pick.
        group.OptionButton(2)->click();
        QCOMPARE(group.ItemIndex(), 2);
        QCOMPARE(bound.items->GetState(), Dataset::State::Edit);
        // The pick has put the dataset into edit state, but the value stays in the group until
        // something asks for it.
        QVERIFY(bound.items->FieldByName(schema::kScore).IsNull());
        group.UpdateRecord();
        QCOMPARE(bound.items->FieldByName(schema::kScore).AsInteger(), 2);
        // The group never posts.
        QCOMPARE(bound.items->GetState(), Dataset::State::Edit);
        // The database still holds null because UpdateRecord fills only the edit buffer; Post
        // writes the row.
        QVERIFY(bound.fixture.StoredValue(bound.first, schema::kScore).isNull());
        bound.items->Post();
        QCOMPARE(bound.fixture.StoredValue(bound.first, schema::kScore).toInt(), 2);
    }
    {
        BoundItems bound;
        ChoiceGroup group;
        group.Bind(*bound.items, schema::kScore);
        AddOptions(group, {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
        group.Pick(1);
        // Moving on posts the row, and the post takes the pick from the group.
        bound.items->Next();
        QCOMPARE(bound.fixture.StoredValue(bound.first, schema::kScore).toInt(), 1);
        // The group now shows the second item's stored 2, not the 1 just picked for the first.
        QCOMPARE(group.ItemIndex(), 2);
    }
}

void ChoiceGroupTest::pickReachesColumnOnFocusOut() {
    BoundItems bound;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* group = new ChoiceGroup(&window);
    auto* elsewhere = new QLineEdit(&window);
    layout->addWidget(group);
    layout->addWidget(elsewhere);
    group->Bind(*bound.items, schema::kScore);
    AddOptions(*group, {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    window.show();
    window.activateWindow();
    // Focus changes are delivered only to an active window, so the test waits for it before
    // picking.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    group->Pick(1);
    // Pick also moves the focus to the chosen button; without that, focusing the line edit would
    // not count as leaving the group.
    QTRY_VERIFY(group->OptionButton(1)->hasFocus());
    QVERIFY(bound.items->FieldByName(schema::kScore).IsNull());
    elsewhere->setFocus();
    QTRY_VERIFY(elsewhere->hasFocus());
    QCOMPARE(bound.items->FieldByName(schema::kScore).AsInteger(), 1);

    // Deleting the group while one of its options has the focus moves the focus out of a
    // half-destroyed group; the pick still reaches the buffer.
    group->Pick(2);
    QTRY_VERIFY(group->OptionButton(2)->hasFocus());
    // Deleting a child widget also removes it from its parent, so the window does not delete it a
    // second time.
    delete group;
    QCOMPARE(bound.items->FieldByName(schema::kScore).AsInteger(), 2);
}

void ChoiceGroupTest::emptyValueStoresNullAndNonNumberFails() {
    BoundItems bound(1);
    ChoiceGroup group;
    group.Bind(*bound.items, schema::kScore);
    group.AddOption(QStringLiteral("空"), QString());
    group.AddOption(QStringLiteral("字"), QStringLiteral("x"));
    // The stored 1 matches neither option, so nothing is chosen at first.
    QCOMPARE(group.ItemIndex(), -1);

    group.Pick(0);
    group.UpdateRecord();
    QVERIFY(bound.items->FieldByName(schema::kScore).IsNull());
    bound.items->Post();
    QVERIFY(bound.fixture.StoredValue(bound.first, schema::kScore).isNull());

    group.Pick(1);
    try {
        group.UpdateRecord();
        // Reached only if UpdateRecord returns without throwing.
        QFAIL("a value that is not a number was written");
    } catch (const lucen::store::StoreError& error) {
        // Only the end of the message is compared, so text in front of it may vary.
        QVERIFY2(QString::fromUtf8(error.what())
                     .endsWith(QStringLiteral("Invalid value for field '分值'")),
                 error.what());
    }
}

// Unlike the focus test, this group is never shown, so destruction alone has to hand the pick
// over. The dataset must outlive the group for that.
void ChoiceGroupTest::destroyedPanelLeavesPickInEditBuffer() {
    BoundItems bound;
    auto group = std::make_unique<ChoiceGroup>();
    group->Bind(*bound.items, schema::kScore);
    AddOptions(*group, {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    group->Pick(2);
    group.reset();
    QCOMPARE(bound.items->GetState(), Dataset::State::Edit);
    QCOMPARE(bound.items->FieldByName(schema::kScore).AsInteger(), 2);
    QVERIFY(bound.fixture.StoredValue(bound.first, schema::kScore).isNull());
    // Switching the filter off posts it.
    bound.items->SetFiltered(false);
    // The group is already gone, so the 2 can only have come from the edit buffer.
    QCOMPARE(bound.fixture.StoredValue(bound.first, schema::kScore).toInt(), 2);
}

// Supplies main(). The moc output is included below because the Q_OBJECT class is declared in a
// source file, not a header.
QTEST_MAIN(ChoiceGroupTest)
#include "test_flow_choice_group.moc"
