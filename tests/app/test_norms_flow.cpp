// A scale with norms run to its result in the main window: the person form's sex and birth date
// or typed age choose the norm group, and the standard score with its group, or the notice that
// no group is for this person, shows on the result screen, in the sitting and in the PDF.
#include <lucen/app/administration_view.h>
#include <lucen/app/choice_group.h>
#include <lucen/app/error_display.h>
#include <lucen/app/main_window.h>
#include <lucen/app/message_boxes.h>
#include <lucen/app/records_feature.h>
#include <lucen/content/factors.h>
#include <lucen/content/gbk.h>
#include <lucen/content/norms.h>
#include <lucen/records/records_database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include "test_flow_fixture.h"

using lucen::app::AdministrationView;
using lucen::app::MainWindow;
using lucen::app::RecordingMessageBoxes;
using lucen::testing::FlowFixture;
using lucen::testing::kFour;
using lucen::testing::kFourValues;
namespace content = lucen::content;
namespace records = lucen::records;
namespace schema = lucen::store::schema;

namespace {

// Builds one norm group from plain values. NormScale passes an empty factor for the total score
// and std::nullopt for both ages where a group has no age limits. The rows are taken by value and
// moved in, so callers can write them as a braced list.
content::NormGroup Group(const QString& factor, content::NormKind kind, content::NormSex sex,
                         std::optional<int> from, std::optional<int> to,
                         std::vector<content::NormRow> rows) {
    content::NormGroup g;
    g.factor = factor;
    g.kind = kind;
    g.sex = sex;
    g.ageFrom = from;
    g.ageTo = to;
    g.citation = QStringLiteral("虚构. 测试用常模. 2000.");
    g.rows = std::move(rows);
    return g;
}

// Two items 0-3; the total has T scores for women of 18-29, the factor 甲 (item 1) percentiles
// for everyone.
struct NormScale {
    FlowFixture fixture;
    // Initialised through fixture, so it must stay declared after it: members are built in
    // declaration order, whatever the constructor does.
    int scale = fixture.AddScale(QStringLiteral("常模量表"), std::nullopt);
    NormScale() {
        fixture.AddItem(scale, QStringLiteral("第一题"), kFourValues, kFour);
        fixture.AddItem(scale, QStringLiteral("第二题"), kFourValues, kFour);
        // One limit makes two bands. A total of 3 is expected to read 高 further down, so a score
        // equal to the limit belongs to the upper band.
        fixture.AddBand(scale, 0, QStringLiteral("3"),
                        {QStringLiteral("低"), QStringLiteral("高")});
        fixture.Exec(schema::FactorTableStatement(), {});
        content::FactorRule rule;
        rule.name = content::ToGbk(QStringLiteral("甲"));
        rule.positions = {1};
        // The factor's limit is 2 and the test scores exactly 2 on it, so 甲高 is the text the PDF
        // must show. The encoded rule is turned back from GBK to a QString before it is
        // enciphered.
        fixture.Exec(
            QStringLiteral("INSERT INTO \"因子\" VALUES (?, ?, ?, ?, ?, ?)"),
            {scale, 1, 0, fixture.Enciphered(content::FromGbk(content::EncodeFactor(rule))),
             fixture.Enciphered(QStringLiteral("2")),
             fixture.Enciphered(QStringLiteral("甲低{9234856}甲高"))});
        fixture.Exec(schema::NormTableStatement(), {});
        // The test's total of 3 falls in the row 3 to 6 and gives T 60; its factor score of 2
        // falls in the row 2 to 3 and gives percentile 90.
        const content::NormGroup groups[] = {
            Group({}, content::NormKind::TScore, content::NormSex::Female, 18, 29,
                  {{0, 2, 40}, {3, 6, 60}}),
            Group(QStringLiteral("甲"), content::NormKind::Percentile, content::NormSex::Any,
                  std::nullopt, std::nullopt, {{0, 1, 30}, {2, 3, 90}}),
        };
        // Numbers the groups 1 and 2 in array order.
        int ordinal = 0;
        for (const content::NormGroup& g : groups) {
            fixture.Exec(QStringLiteral("INSERT INTO \"常模\" VALUES (?, ?, ?)"),
                         {scale, ++ordinal, fixture.Enciphered(content::EncodeNormGroup(g))});
        }
    }
};

// Makes text read from a PDF comparable: NFKC folds full-width forms, such as ： to a plain colon,
// and dropping white space hides where lines and cells break. Both sides of a comparison must go
// through it.
QString Squeezed(const QString& text) {
    return text.normalized(QString::NormalizationForm_KC)
        .remove(QRegularExpression(QStringLiteral("\\s")));
}

}  // namespace

class NormsFlowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { lucen::app::SetApplicationTitle(lucen::app::kApplicationTitle); }

    // Each person takes the same scale with the same answers, so the norm group alone can make the
    // results differ. Screen, factor table and PDF are checked per person, the stored records once
    // at the end.
    void personChoosesTheNormGroupOnScreenInTheSittingAndThePdf() {
        NormScale s;
        RecordingMessageBoxes boxes;
        MainWindow window(s.fixture.DatabasePath());
        AdministrationView flow(window);
        window.show();
        struct Case {
            records::Person person;
            QString totalLine;
            QString status;
        };
        records::Person woman;
        woman.name = QStringLiteral("王五");
        woman.sex = QStringLiteral("女");
        // Counted back from today, so the age is 20 on whatever day the test runs and stays within
        // 18 to 29.
        woman.birthDate = QDate::currentDate().addYears(-20);
        records::Person man;
        man.name = QStringLiteral("赵六");
        man.sex = QStringLiteral("男");
        // The same age as the woman, but typed. It lies within 18 to 29, so only the sex keeps him
        // out of the total's group; the factor's group takes any sex and still applies.
        man.age = 20;
        const Case cases[] = {
            {woman, QStringLiteral("T 分：60（常模：女，18～29 岁）"), QStringLiteral("found")},
            {man, QStringLiteral("无适用的常模组（男，20 岁），只给出原始分"),
             QStringLiteral("no-group")},
        };
        QTemporaryDir dir;
        int run = 0;
        for (const Case& c : cases) {
            // Person and catalogue position must both be set before the click, which starts the
            // sitting for them.
            window.Records().SetPerson(c.person);
            QVERIFY(window.Catalogue().Locate(schema::kId, s.scale));
            window.MainButton()->click();
            for (int pick : {2, 1}) {  // total 3, factor 甲 2
                QVERIFY(flow.CurrentChoiceGroup() != nullptr);
                flow.CurrentChoiceGroup()->OptionButton(pick)->click();
                window.MainButton()->click();
            }
            QVERIFY(flow.ResultView() != nullptr);
            const QString result = flow.ResultView()->toPlainText();
            // Score, band and norm line must follow each other directly, so a line slipped in
            // between fails as well.
            QVERIFY2(result.contains(QStringLiteral("3\n高\n") + c.totalLine), qPrintable(result));

            QTableWidget* table = flow.FactorTable();
            QVERIFY(table != nullptr);
            QCOMPARE(table->columnCount(), 4);
            QCOMPARE(table->horizontalHeaderItem(3)->text(), QStringLiteral("标准分"));
            QCOMPARE(table->item(0, 1)->text(), QStringLiteral("2"));
            QCOMPARE(table->item(0, 3)->text(), QStringLiteral("百分位：90（常模：全体）"));

            const QString pdf = dir.filePath(QStringLiteral("r%1.pdf").arg(++run));
            // Stands in for the file dialog, which would wait for a user. It holds pdf by
            // reference, so it is reset before pdf goes out of scope at the end of this pass.
            lucen::app::SetSaveFileChooser(
                [&](QWidget*, const QString&, const QString&, const QString&) { return pdf; });
            window.findChild<QPushButton*>(QStringLiteral("pdfButton"))->click();
            lucen::app::SetSaveFileChooser(nullptr);
            QProcess text;
            text.start(QStringLiteral("pdftotext"),
                       {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
            // Also false when pdftotext could not be started, so the tool must be on the path.
            QVERIFY(text.waitForFinished());
            const QString shown = Squeezed(QString::fromUtf8(text.readAllStandardOutput()));
            for (const QString& expected :
                 {QStringLiteral("得分3"), QStringLiteral("标准分") + c.totalLine,
                  QStringLiteral("甲2甲高百分位：90（常模：全体）")}) {
                QVERIFY2(shown.contains(Squeezed(expected)),
                         qPrintable(expected + QLatin1Char('\n') + shown));
            }
            // Leaves the result screen, so that the next person can start from the catalogue.
            window.MainButton()->click();
        }

        records::RecordsDatabase db(
            QFileInfo(s.fixture.DatabasePath()).dir().filePath(QStringLiteral("records.db")));
        db.Open(false);
        db.Unlock(nullptr);
        // No filter and no row limit; the order is oldest first, so stored[i] belongs to cases[i].
        const auto stored =
            db.Page({}, records::SittingSort{records::SortColumn::Time, false}, 0, -1);
        // A failed QCOMPARE returns from the test, so the indexes below stay in range.
        QCOMPARE(stored.size(), std::size_t{2});
        for (std::size_t i = 0; i < 2; ++i) {
            QCOMPARE(stored[i].norms.size(), std::size_t{2});
            QCOMPARE(stored[i].norms[0].status, cases[i].status);
            QCOMPARE(stored[i].norms[1].standardText, QStringLiteral("90"));
        }
        QCOMPARE(stored[0].norms[0].standardText, QStringLiteral("60"));
        QCOMPARE(stored[0].norms[0].group, QStringLiteral("女，18～29 岁"));
        // With no group found, the field holds the person's own sex and age instead of a group's
        // range.
        QCOMPARE(stored[1].norms[0].group, QStringLiteral("男，20 岁"));
        // Only the two exports' notes naming their files.
        QCOMPARE(boxes.ShownBoxes().size(),
                 boxes.ShownOf(RecordingMessageBoxes::Kind::Inform).size());
    }
};

QTEST_MAIN(NormsFlowTest)
#include "test_norms_flow.moc"
