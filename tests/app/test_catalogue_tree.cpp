/*
 * Checks the catalogue tree at two levels: the model alone over an open dataset, and the main
 * window with its tree view, title and remarks. Every test fills its own FixtureDatabase and then
 * moves the cursor, presses keys or posts changes. The result is often compared as one line of
 * text from Render, so wrong nesting, wrong order and surplus nodes all show up in a single
 * comparison. Nodes are looked up again by id after a reload, because a model reset invalidates
 * earlier indexes. A message box recorder has to exist before the action that raises a box.
 */
#include <lucen/app/catalogue_model.h>
#include <lucen/app/catalogue_tree.h>
#include <lucen/app/main_window.h>
#include <lucen/app/message_boxes.h>
#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>

#include "app_fixture.h"

using lucen::app::CatalogueModel;
using lucen::app::MainWindow;
using lucen::app::RecordingMessageBoxes;
using lucen::app::testing::FixtureDatabase;
using lucen::app::testing::Row;
namespace schema = lucen::store::schema;

namespace {

// The tree as text: "a(b c(d)) e".
QString Render(const QAbstractItemModel& model, const QModelIndex& parent = {}) {
    QStringList parts;
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex index = model.index(r, 0, parent);
        QString part = index.data().toString();
        // A node without children prints as its bare name, so an empty pair of brackets never
        // appears in the expected strings.
        if (model.rowCount(index) > 0) {
            part += QLatin1Char('(') + Render(model, index) + QLatin1Char(')');
        }
        parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

// Reads the id of the row the dataset's cursor stands on, which lets a test compare the cursor
// with the node selected in the tree.
qlonglong CurrentId(lucen::store::Dataset& dataset) {
    return dataset.FieldByName(schema::kId).AsVariant().toLongLong();
}

// A folder with a scale and a sub-folder, another folder, and items that are not in the tree.
void AddNestedCatalogue(FixtureDatabase& db) {
    // The six rows give five nodes: 1(2(3) 4) 5. Row 6 has scale 2 as its parent, but its flag is
    // false, so it counts in the table and not in the tree.
    db.Add({1, QVariant(), QStringLiteral("心理健康")});
    db.Add({2, 1, QStringLiteral("抑郁量表"), true, QStringLiteral("抑郁量表的说明")});
    db.Add({3, 2, QStringLiteral("子目录")});
    db.Add({4, 1, QStringLiteral("焦虑量表"), true, QStringLiteral("焦虑量表的说明")});
    db.Add({5, QVariant(), QStringLiteral("其他")});
    db.Add({6, 2, QStringLiteral("question"), false});
}

}  // namespace

// Qt Test runs each private slot as a test of its own. A slot whose name ends in _data runs first
// and supplies the rows for the slot of the same name without that ending.
class CatalogueTreeTest : public QObject {
    Q_OBJECT

private slots:
    void rootRuleAndRowOrder();
    void followsAndMovesTheCursor();
    void deleteAsksThenDeletesChildrenFirst_data();
    void deleteAsksThenDeletesChildrenFirst();
    void inPlaceEditIsNotStored();
    void longNamesAreNotCut();
    void reloadsOnlyWhenAShownColumnChanges_data();
    void reloadsOnlyWhenAShownColumnChanges();
    void tooDeepCatalogueIsCutAndReportedOnce();
};

void CatalogueTreeTest::rootRuleAndRowOrder() {
    FixtureDatabase db;
    // Children come before their parents in the table's order.
    db.Add({1, 9, QStringLiteral("child of nine")});
    db.Add({2, QVariant(), QStringLiteral("null parent")});
    // No row has id 99. Such an orphan becomes a root instead of vanishing from the tree.
    db.Add({3, 99, QStringLiteral("unknown parent")});
    // A row that names itself as parent is also a root, unlike the longer cycle between 10 and 11,
    // which is left out.
    db.Add({4, 4, QStringLiteral("own parent")});
    db.Add({5, 2, QStringLiteral("child of two")});
    db.Add({6, 5, QStringLiteral("grandchild")});
    // The parent exists, but the flag is false and the dataset selects catalogue rows only, so id
    // 7 must have no index.
    db.Add({7, 2, QStringLiteral("an item"), false});
    db.Add({9, QVariant(), QStringLiteral("nine")});
    // Parents in a cycle reach no root.
    db.Add({10, 11, QStringLiteral("cycle a")});
    db.Add({11, 10, QStringLiteral("cycle b")});

    // The model refers to the dataset and the dataset to the database, so this order of
    // declaration also makes them go away in the safe order, model first.
    lucen::store::Database database(db.Path());
    lucen::store::Dataset catalogue(QStringLiteral("catalogue"), database, schema::kCatalogueTable,
                                    lucen::store::RowSelection::CatalogueOnly);
    catalogue.Open();
    CatalogueModel model(catalogue);
    // The tester stays connected to the model until the test ends and checks its consistency on
    // every signal, including the resets caused by the close and reopen further down.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    // Roots keep the table's order, 2, 3, 4, 9. Row 1 was read before its parent 9 and still hangs
    // below it, so the model cannot link rows in a single pass that expects parents first.
    QCOMPARE(
        Render(model),
        QStringLiteral(
            "null parent(child of two(grandchild)) unknown parent own parent nine(child of nine)"));
    const QModelIndex grandchild = model.IndexOfId(6);
    QCOMPARE(grandchild.data(Qt::ToolTipRole).toString(), QStringLiteral("grandchild"));
    // Checks the upward link: row 6 has parent 5, so the parent index of the grandchild must give
    // id 5.
    QCOMPARE(model.IdAt(grandchild.parent()), std::optional<qlonglong>(5));
    QVERIFY(!model.IndexOfId(10).isValid());
    QVERIFY(!model.IndexOfId(7).isValid());

    // The tree loads again when the dataset closes and reopens, under the tester's eye.
    catalogue.Close();
    // Closing empties the model at once. Nodes kept past this point would refer to rows the
    // dataset no longer has.
    QCOMPARE(model.rowCount(), 0);
    // Clearing the parent of 10 breaks the cycle: 10 becomes a root and 11, whose parent is still
    // 10, its child. The update happens while the dataset is closed, so the reopening has to read
    // it.
    db.Exec(QStringLiteral("UPDATE 量表 SET Parent = NULL WHERE id = 10"));
    catalogue.Open();
    QCOMPARE(Render(model), QStringLiteral("null parent(child of two(grandchild)) unknown parent "
                                           "own parent nine(child of nine) cycle a(cycle b)"));
}

void CatalogueTreeTest::followsAndMovesTheCursor() {
    FixtureDatabase db;
    AddNestedCatalogue(db);
    MainWindow window(db.Path());
    window.show();
    QTreeView* tree = window.CatalogueTree();
    // The cast is unchecked and holds only while the view uses the CatalogueModel directly, with
    // no proxy model in between.
    auto* model = static_cast<CatalogueModel*>(tree->model());
    auto* title = window.findChild<QLabel*>(QStringLiteral("titleLabel"));
    auto* remarks = window.findChild<QTextEdit*>(QStringLiteral("remarksView"));
    QVERIFY(title && remarks);

    // On opening, the cursor is on the first row, and the tree and the title already agree with it
    // before any navigation.
    QCOMPARE(model->IdAt(tree->currentIndex()), std::optional<qlonglong>(1));
    QCOMPARE(title->text(), QStringLiteral("心理健康"));

    // Follow: a cursor move selects the node and opens its branch.
    QVERIFY(window.Catalogue().Locate(schema::kId, 3));
    QCOMPARE(model->IdAt(tree->currentIndex()), std::optional<qlonglong>(3));
    // Node 3 lies below 2, so 2 has to be expanded for the current node to be visible.
    QVERIFY(tree->isExpanded(model->IndexOfId(2)));
    QCOMPARE(title->text(), QStringLiteral("子目录"));

    // Navigate: selecting a node moves the cursor; title and remarks follow at once.
    tree->setCurrentIndex(model->IndexOfId(4));
    // Compared without waiting: the selection change has to reach the dataset and both labels
    // before setCurrentIndex returns.
    QCOMPARE(CurrentId(window.Catalogue()), 4);
    QCOMPARE(title->text(), QStringLiteral("焦虑量表"));
    QCOMPARE(remarks->toPlainText(), QStringLiteral("焦虑量表的说明"));

    // With 1 and 2 expanded the visible order is 1, 2, 3, 4, 5, so Up from 4 enters the open
    // branch and lands on 3, and the next Up on 2.
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Up);
    // The retrying comparison runs the event loop, so a cursor move that arrives slightly after
    // the key press is accepted here.
    QTRY_COMPARE(CurrentId(window.Catalogue()), 3);
    QTest::keyClick(tree, Qt::Key_Up);
    QTRY_COMPARE(CurrentId(window.Catalogue()), 2);
    QCOMPARE(title->text(), QStringLiteral("抑郁量表"));
    QCOMPARE(remarks->toPlainText(), QStringLiteral("抑郁量表的说明"));

    // A post of a shown column reloads the tree; the branches that were open stay open and the
    // node stays current.
    QSignalSpy reloads(model, &QAbstractItemModel::modelReset);
    // The spy was attached after the navigation above, so the single reset counted below can only
    // come from this edit and post.
    window.Catalogue().Edit();
    window.Catalogue().FieldByName(schema::kName).SetAsString(QStringLiteral("抑郁自评量表"));
    window.Catalogue().Post();
    QCOMPARE(reloads.count(), 1);
    QCOMPARE(title->text(), QStringLiteral("抑郁自评量表"));
    // A reset makes the view forget which branches were expanded, so they must have been opened
    // again afterwards. The indexes are fetched anew because those from before the reset are no
    // longer valid.
    QVERIFY(tree->isExpanded(model->IndexOfId(1)));
    QVERIFY(tree->isExpanded(model->IndexOfId(2)));
    QCOMPARE(model->IdAt(tree->currentIndex()), std::optional<qlonglong>(2));
}

// On OK the nodes 1 to 4 are deleted, which leaves 6 - 4 = 2 rows: folder 5 and item row 6. On
// Cancel all six rows stay.
void CatalogueTreeTest::deleteAsksThenDeletesChildrenFirst_data() {
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("treeAfter");
    QTest::addColumn<int>("rowsAfter");
    QTest::newRow("OK") << true << QStringLiteral("其他") << 2;
    QTest::newRow("Cancel") << false << QStringLiteral("心理健康(抑郁量表(子目录) 焦虑量表) 其他")
                            << 6;
}

void CatalogueTreeTest::deleteAsksThenDeletesChildrenFirst() {
    QFETCH(bool, ok);
    QFETCH(QString, treeAfter);
    QFETCH(int, rowsAfter);
    FixtureDatabase db;
    AddNestedCatalogue(db);
    MainWindow window(db.Path());
    window.show();
    QTreeView* tree = window.CatalogueTree();
    // Node 1 is the top of the nested branch, so one key press has to deal with three levels of
    // rows.
    tree->setCurrentIndex(static_cast<CatalogueModel*>(tree->model())->IndexOfId(1));

    RecordingMessageBoxes boxes;
    // The answer is set in advance, because the question is asked and answered while the key press
    // is being handled.
    boxes.SetNextAnswer(ok);
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Delete);

    QCOMPARE(boxes.ShownBoxes().size(), size_t{1});
    const RecordingMessageBoxes::Shown& shown = boxes.ShownBoxes().front();
    QCOMPARE(shown.kind, RecordingMessageBoxes::Kind::Confirm);
    QCOMPARE(shown.caption, QStringLiteral("Confirm"));
    QCOMPARE(shown.text, QStringLiteral("Do you want to delete the item \"心理健康\""));

    // Once the tree has settled, the rows are counted in the database itself, so a node that
    // merely disappeared from the view would not pass.
    QTRY_COMPARE(Render(*tree->model()), treeAfter);
    QCOMPARE(db.Scalar(QStringLiteral("SELECT COUNT(*) FROM 量表")).toInt(), rowsAfter);
    const QList<qlonglong> deleted = db.DeletedIds();
    if (!ok) {
        QVERIFY(deleted.isEmpty());
        return;
    }
    // The whole subtree of the tree goes, each child before its parent; the item row is not a
    // node, so it stays.
    QCOMPARE(QSet<qlonglong>(deleted.begin(), deleted.end()), (QSet<qlonglong>{1, 2, 3, 4}));
    // indexOf gives -1 for an id that is absent, which would satisfy these comparisons by
    // accident. The set comparison before them rules that out. The order of 4 against 2 and 3 is
    // left open.
    QVERIFY(deleted.indexOf(3) < deleted.indexOf(2));
    QVERIFY(deleted.indexOf(2) < deleted.indexOf(1));
    QVERIFY(deleted.indexOf(4) < deleted.indexOf(1));
}

// At the default splitter a long scale name is not cut: the tree scrolls sideways to it, and
// its tool tip shows it whole.
void CatalogueTreeTest::longNamesAreNotCut() {
    FixtureDatabase db;
    const QString name =
        QStringLiteral("患者健康问卷抑郁量表（PHQ-9）与广泛性焦虑量表（GAD-7）合并版");
    db.Add({1, QVariant(), name});
    MainWindow window(db.Path());
    window.show();
    // The viewport has its real size only after the window is exposed, and the width comparisons
    // below depend on it.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTreeView* tree = window.CatalogueTree();
    const QModelIndex index = tree->model()->index(0, 0);
    QCOMPARE(index.data(Qt::ToolTipRole).toString(), name);
    // The column may be resized a little later, hence the retry. The advance of the name in the
    // tree's own font is the least width that shows it uncut.
    QTRY_VERIFY(tree->columnWidth(0) >= tree->fontMetrics().horizontalAdvance(name));
    // Proves that the name is really too long for the default splitter. If it fitted, the scroll
    // bar would have no range and the next check would mean nothing.
    QVERIFY(tree->columnWidth(0) > tree->viewport()->width());
    QVERIFY(tree->horizontalScrollBar()->maximum() > 0);
}

void CatalogueTreeTest::inPlaceEditIsNotStored() {
    FixtureDatabase db;
    AddNestedCatalogue(db);
    MainWindow window(db.Path());
    window.show();
    QTreeView* tree = window.CatalogueTree();
    // This plain index is used again after the edit. It stays usable only because the discarded
    // edit does not reset the model.
    const QModelIndex scale = static_cast<CatalogueModel*>(tree->model())->IndexOfId(2);
    tree->setCurrentIndex(scale);
    // Watches for a delete question during the edit; none may have been recorded by the end.
    RecordingMessageBoxes boxes;

    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_F2);
    // The view creates and deletes the editor by itself. QPointer becomes null on deletion, which
    // is how the test later sees that editing has finished.
    QPointer<QLineEdit> editor;
    QTRY_VERIFY((editor = tree->findChild<QLineEdit*>()) != nullptr);
    // Delete inside the label edits the text; it must not ask to delete the node.
    QTest::keyClick(editor, Qt::Key_Home);
    // Home has cleared the selection and put the caret at the start, so Delete has a character to
    // its right to remove.
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, QStringLiteral("renamed"));
    QTest::keyClick(editor, Qt::Key_Return);

    QTRY_VERIFY(editor.isNull());
    QVERIFY(boxes.ShownBoxes().empty());
    // The label, the stored name and the number of rows are all checked, so neither the typed text
    // nor the Delete key left a trace.
    QCOMPARE(scale.data().toString(), QStringLiteral("抑郁量表"));
    QCOMPARE(db.Scalar(QStringLiteral("SELECT Name FROM 量表 WHERE id = 2")).toString(),
             QStringLiteral("抑郁量表"));
    QCOMPARE(db.Scalar(QStringLiteral("SELECT COUNT(*) FROM 量表")).toInt(), 6);
}

// Eight changes to row 4, each posted through either dataset, give sixteen cases. Score, remarks
// and multiplier are not shown in the tree and expect no reset; parent, name, id and the catalogue
// flag expect exactly one.
void CatalogueTreeTest::reloadsOnlyWhenAShownColumnChanges_data() {
    QTest::addColumn<bool>("throughItems");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("reloads");
    QTest::addColumn<QString>("treeAfter");
    const QString unchanged = QStringLiteral("心理健康(抑郁量表(子目录) 焦虑量表) 其他");
    // Scale 4 is changed; the post comes from the catalogue itself or from the item dataset
    // over the same rows.
    for (const bool throughItems : {false, true}) {
        const char* by = throughItems ? "items: " : "catalogue: ";
        // Returns a pointer so that the caller can stream values into the new row. Qt Test copies
        // the tag, so the temporary byte array may die here.
        auto row = [&](const char* what) {
            return &QTest::newRow((QByteArray(by) + what).constData());
        };
        *row("分值") << throughItems << schema::kScore << QVariant(7) << 0 << unchanged;
        *row("备注") << throughItems << schema::kRemarks << QVariant(QStringLiteral("新的说明"))
                     << 0 << unchanged;
        *row("参数") << throughItems << schema::kMultiplier << QVariant(2.5) << 0 << unchanged;
        *row("Parent") << throughItems << schema::kParent << QVariant(5) << 1
                       << QStringLiteral("心理健康(抑郁量表(子目录)) 其他(焦虑量表)");
        *row("Parent to Null") << throughItems << schema::kParent << QVariant() << 1
                               << QStringLiteral("心理健康(抑郁量表(子目录)) 焦虑量表 其他");
        *row("Name") << throughItems << schema::kName << QVariant(QStringLiteral("焦虑自评")) << 1
                     << QStringLiteral("心理健康(抑郁量表(子目录) 焦虑自评) 其他");
        *row("id") << throughItems << schema::kId << QVariant(8) << 1 << unchanged;
        // The catalogue keeps the rows it opened with, so the tree is the same after reloading.
        *row("目录") << throughItems << schema::kIsCatalogue << QVariant(0) << 1 << unchanged;
    }
}

void CatalogueTreeTest::reloadsOnlyWhenAShownColumnChanges() {
    QFETCH(bool, throughItems);
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(int, reloads);
    QFETCH(QString, treeAfter);
    FixtureDatabase db;
    AddNestedCatalogue(db);
    // Both datasets share this one Database and the same table. The cases posted through items
    // check that the catalogue's model notices a change it did not make itself.
    lucen::store::Database database(db.Path());
    lucen::store::Dataset catalogue(QStringLiteral("catalogue"), database, schema::kCatalogueTable,
                                    lucen::store::RowSelection::CatalogueOnly);
    lucen::store::Dataset items(QStringLiteral("items"), database, schema::kCatalogueTable,
                                lucen::store::RowSelection::All);
    catalogue.Open();
    items.Open();
    CatalogueModel model(catalogue);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Attached after the model has loaded, so the first load is not counted.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    lucen::store::Dataset& poster = throughItems ? items : catalogue;
    QVERIFY(poster.Locate(schema::kId, 4));
    poster.Edit();
    // The column comes from the test row. An invalid QVariant stands for Null, which turns row 4
    // into a root in the case "Parent to Null".
    poster.FieldByName(column).SetAsVariant(value);
    poster.Post();

    // Nothing runs the event loop in between, so the reset has to happen within Post.
    QCOMPARE(resets.count(), reloads);
    QCOMPARE(Render(model), treeAfter);
    // Whatever the tree did, its nodes still find their rows.
    const qlonglong id = column == schema::kId ? 8 : 4;
    QVERIFY(model.IndexOfId(id).isValid());
    QVERIFY(catalogue.Locate(schema::kId, id));
    QCOMPARE(model.IndexOfId(id).data().toString(),
             catalogue.FieldByName(schema::kName).AsString());
}

// A damaged file: one chain of 30,000 folders, the deepest first in the table, so that the
// cursor starts on it and following it would open every branch above.
void CatalogueTreeTest::tooDeepCatalogueIsCutAndReportedOnce() {
    FixtureDatabase db;
    // Each id i has i + 1 as its parent and 30000 has none, so id i sits at level 30001 - i: the
    // root 30000 at level 1, id 1 at level 30000.
    db.Exec(QStringLiteral(
        "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 30000) "
        "INSERT INTO 量表 (id, Parent, Name, 目录, 分值) "
        "SELECT i, CASE WHEN i = 30000 THEN NULL ELSE i + 1 END, 'f' || i, 1, 0 FROM c"));
    db.Add({40000, QVariant(), QStringLiteral("sound folder")});
    db.Add({40001, 40000, QStringLiteral("sound scale")});
    // Reads the whole database file, so that the comparison at the end can show that opening and
    // reporting a damaged catalogue writes nothing to it.
    const auto fileBytes = [&db] {
        QFile file(db.Path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = fileBytes();
    // A failed read gives an empty array, and two failed reads would compare equal, so the first
    // one must have content.
    QVERIFY(!before.isEmpty());

    RecordingMessageBoxes boxes;
    {
        // The inner scope destroys the window, and with it its use of the file, before the bytes
        // are read again.
        MainWindow window(db.Path());
        window.show();
        QTreeView* tree = window.CatalogueTree();
        auto* model = static_cast<CatalogueModel*>(tree->model());
        // The report appears while the window is being opened. With 1000 levels kept, 30000 - 1000
        // = 29000 entries are left out, and 29001 is the last one shown.
        QCOMPARE(boxes.ShownBoxes().size(), size_t{1});
        QCOMPARE(boxes.ShownBoxes().front().kind, RecordingMessageBoxes::Kind::Error);
        QCOMPARE(boxes.ShownBoxes().front().text,
                 QStringLiteral("catalogue: 29000 entries nest deeper than 1000 levels and are "
                                "left out of the tree (below id 29001)"));

        // The chain is shown to the deepest level allowed, and the sound branch whole.
        int levels = 0;
        // Walks down through first children from the root; level 1 must hold 30000, level 2 holds
        // 29999, and level 1000 holds 29001.
        for (QModelIndex node = model->IndexOfId(30000); node.isValid();
             node = model->index(0, 0, node)) {
            ++levels;
            QCOMPARE(model->IdAt(node), std::optional<qlonglong>(30001 - levels));
        }
        QCOMPARE(levels, 1000);
        QVERIFY(!model->IndexOfId(29000).isValid());
        QVERIFY(Render(*model).endsWith(QStringLiteral(")))) sound folder(sound scale)")));
        // The cursor starts on id 1, which is far below the cut. No node stands for it, so the
        // tree must have no current index.
        QVERIFY2(!tree->currentIndex().isValid(), "the cursor's row is left out");

        // Following the cursor to the deepest shown entry opens all 999 branches above it.
        QVERIFY(window.Catalogue().Locate(schema::kId, 29001));
        QCOMPARE(model->IdAt(tree->currentIndex()), std::optional<qlonglong>(29001));
        // The direct parent and the root are the two ends of the 999 branches, and both must be
        // open.
        QVERIFY(tree->isExpanded(model->IndexOfId(29002)));
        QVERIFY(tree->isExpanded(model->IndexOfId(30000)));

        // A reload of the same catalogue does not report it again.
        QSignalSpy reloads(model, &QAbstractItemModel::modelReset);
        window.Catalogue().Close();
        window.Catalogue().Open();
        // Closing resets the model once to empty it, and opening resets it again to fill it.
        QCOMPARE(reloads.count(), 2);
        QCOMPARE(boxes.ShownBoxes().size(), size_t{1});
    }
    QCOMPARE(fileBytes(), before);
}

// The moc output is included after this because the class with Q_OBJECT is defined in a source
// file and not in a header.
LUCEN_APP_TEST_MAIN(CatalogueTreeTest)

#include "test_catalogue_tree.moc"
