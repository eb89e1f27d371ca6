// The people view's 分组 filter: a group shows the people in it and in the groups under it,
// apart from (and together with) the text search.
#include <lucen/app/people_window.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QtTest>

namespace records = lucen::records;

namespace {

// Only the person differs between these sittings. Number and name may both be empty, which gives a
// sitting of nobody known.
records::Sitting SittingOf(const QString& number, const QString& name, const QString& group) {
    records::Sitting s;
    s.id = records::NewSittingId();
    s.finishedUtc = QDateTime::currentDateTimeUtc();
    s.scaleId = 7;
    s.scaleName = QStringLiteral("PHQ-9");
    s.person.number = number;
    s.person.name = name;
    s.person.group = group;
    return s;
}

// Keeps each row's text up to the first ideographic space, such as 甲（1）. The sort goes by code
// unit, which puts 乙 before 甲, and expected lists must be written in that order.
QStringList Listed(const QListWidget* list) {
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) {
        lines << list->item(i)->text().section(QChar(0x3000), 0, 0);
    }
    // In the locale's order of names; which people, not their order, is what is checked here.
    lines.sort();
    return lines;
}

}  // namespace

class PeopleGroupsTest : public QObject {
    Q_OBJECT

private slots:
    void groupFilterNarrowsByLevel() {
        lucen::app::PeopleWindow window(
            {SittingOf(QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("文学院/一班")),
             SittingOf(QStringLiteral("2"), QStringLiteral("乙"), QStringLiteral("文学院/二班")),
             SittingOf(QStringLiteral("3"), QStringLiteral("丙"), QStringLiteral("文学院二")),
             SittingOf(QStringLiteral("4"), QStringLiteral("丁"), {}), SittingOf({}, {}, {})},
            QStringLiteral("/nonexistent/date.db"));
        // The window lives on the stack, so closing it must not delete it.
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        QComboBox* groups = window.GroupFilter();
        QStringList offered;
        // Entry 0 is skipped: it is the choice that filters nothing.
        for (int i = 1; i < groups->count(); ++i) {
            offered << groups->itemData(i).toString();
        }
        // 文学院 is offered although nobody is directly in it: it comes from the paths below it. The
        // person without a group adds no entry.
        QCOMPARE(offered, (QStringList{QStringLiteral("文学院"), QStringLiteral("文学院/一班"),
                                       QStringLiteral("文学院/二班"), QStringLiteral("文学院二")}));
        QCOMPARE(window.List()->count(), 5);

        struct Case {
            const char* group;
            const char* text;
            QStringList shown;
        };
        // 文学院二 begins with the same characters as 文学院 but is no level under it, so 丙 must not show
        // there.
        const Case cases[] = {
            {"文学院", "", {QStringLiteral("乙（2）"), QStringLiteral("甲（1）")}},
            {"文学院/二班", "", {QStringLiteral("乙（2）")}},
            {"文学院二", "", {QStringLiteral("丙（3）")}},
            {"文学院", "甲", {QStringLiteral("甲（1）")}},
        };
        for (const Case& c : cases) {
            groups->setCurrentIndex(groups->findData(QString::fromUtf8(c.group)));
            window.Filter()->setText(QString::fromUtf8(c.text));
            QCOMPARE(Listed(window.List()), c.shown);
        }
        // With both filters off, the people without a group are back too.
        groups->setCurrentIndex(0);
        window.Filter()->clear();
        QCOMPARE(window.List()->count(), 5);
    }
};

QTEST_MAIN(PeopleGroupsTest)
#include "test_people_groups.moc"
