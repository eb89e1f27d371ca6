/*
 * Checks that the program and Qt's own dialogs show their words in one language, Chinese or
 * English, while names, questions, bands and other data stay as written. Most tests build a widget
 * or a report, collect its visible texts and look for Han characters; content is cut out first, so
 * that what remains is the program's own wording. LANG decides the language that initTestCase
 * installs for the whole run. Translations and the application font are process-wide state, so a
 * test that changes one of them puts it back for those that follow.
 */
#include <lucen/app/alert_panel.h>
#include <lucen/app/data_location.h>
#include <lucen/app/fonts.h>
#include <lucen/app/main_window.h>
#include <lucen/app/translations.h>
#include <lucen/content/administration.h>
#include <lucen/records/group_stats.h>
#include <lucen/records/person_report.h>
#include <lucen/records/report.h>

#include <QAccessible>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>

// Run once under LANG=zh_CN.UTF-8 and once under LANG=en_US.UTF-8 (see CMakeLists.txt): the
// language follows the locale, Qt's own dialogs speak it, and --lang overrides it.
namespace {

// One Han character anywhere is enough, and an empty text has none. "保存(S)" counts as Chinese in
// spite of its Latin letter, while a fullwidth comma alone does not, which is why English texts
// are also passed to HasCjkPunctuation.
bool HasHan(const QString& text) {
    return text.contains(QRegularExpression(QStringLiteral("\\p{Han}")));
}

// What a screen reader announces for each push button in widget.
QStringList ButtonNames(QWidget& widget) {
    // The search goes through nested children too. isVisibleTo asks whether a button would show
    // when widget itself is shown, so buttons that a dialog created but hid are left out of the
    // counts.
    QStringList names;
    for (QPushButton* button : widget.findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(&widget)) {
            continue;
        }
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
        // A button without an accessible interface still gets an entry, so the list has as many
        // names as there are visible buttons.
        names << (face ? face->text(QAccessible::Name) : QStringLiteral("<none>"));
    }
    return names;
}

// CJK symbols and punctuation, fullwidth forms: Chinese punctuation in an English text.
bool HasCjkPunctuation(const QString& text) {
    // The first range holds marks such as 。 (U+3002) and 【 (U+3010), the second such as ：
    // (U+FF1A). Curly quotes (U+201C, U+201D) lie outside both, since English text uses them as
    // well.
    return text.contains(
        QRegularExpression(QStringLiteral("[\\x{3000}-\\x{303F}\\x{FF00}-\\x{FFEF}]")));
}

// text without every piece of content, each of which it must hold.
QString WithoutContent(QString text, const QStringList& content) {
    // Order matters when one piece contains another: removing 初二 first would break up 初二/三班, which
    // would then be reported missing. The longer piece has to come first, and the shorter one must
    // then occur elsewhere too.
    for (const QString& piece : content) {
        if (!text.contains(piece)) {
            // The marker names the missing piece. A Chinese piece brings its Han characters along,
            // so the English checks fail on the marker and print what was lost.
            return QStringLiteral("<missing %1>").arg(piece);
        }
        // Takes out each occurrence, so a name that a report repeats needs to be listed only once.
        text.remove(piece);
    }
    return text;
}

// Tells the language of the run, not the one installed at the moment. Tests that install a
// language of their own compare with a local flag instead.
bool Chinese() {
    return qEnvironmentVariable("LANG").startsWith(QLatin1String("zh"));
}

}  // namespace

// Qt Test runs initTestCase first and then the other slots in the order of their declaration. A
// slot ending in _data fills the table for the slot of the same name, which runs once per row.
class LanguageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Chinese() only looks for the prefix "zh", so any other locale would silently count as
        // English. When initTestCase fails, Qt Test runs none of the tests.
        QVERIFY2(qEnvironmentVariable("LANG") == QLatin1String("zh_CN.UTF-8") ||
                     qEnvironmentVariable("LANG") == QLatin1String("en_US.UTF-8"),
                 "run with LANG set by the test definition");
        // The detected language is compared with LANG before it is installed, so a wrong detection
        // shows up here rather than as many wrong texts later.
        QCOMPARE(lucen::app::SystemInterfaceLanguage(),
                 Chinese() ? lucen::app::kChinese : lucen::app::kEnglish);
        QVERIFY(lucen::app::InstallTranslations(lucen::app::SystemInterfaceLanguage()));
    }

    void languageNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("language");
        QTest::newRow("zh_CN") << "zh_CN" << lucen::app::kChinese;
        QTest::newRow("zh-CN") << "zh-CN" << lucen::app::kChinese;
        QTest::newRow("zh") << "zh" << lucen::app::kChinese;
        QTest::newRow("en") << "en" << lucen::app::kEnglish;
        QTest::newRow("en_GB") << "en_GB" << lucen::app::kEnglish;
        QTest::newRow("fr") << "fr" << QString();
        QTest::newRow("empty") << "" << QString();
        // An empty language stands for a name that is not supported. "zhx" shows that the language
        // part has to match as a whole: it begins with "zh" and is still refused, while "zh_CN"
        // and "zh-CN" are accepted.
        QTest::newRow("zhx") << "zhx" << QString();
    }
    void languageNames() {
        QFETCH(QString, name);
        QFETCH(QString, language);
        QCOMPARE(lucen::app::InterfaceLanguage(name), language);
        lucen::app::CommandLine line;
        line.Parse({QStringLiteral("lucen"), QStringLiteral("--lang"), name});
        // The command line must agree with InterfaceLanguage: it reports an error exactly for the
        // names that give no language, including an empty value after --lang.
        QCOMPARE(line.Error().isEmpty(), !language.isEmpty());
        QCOMPARE(line.Language(), language);
    }

    void messageBoxButtonsSpeakTheLanguage() {
        QMessageBox box(QMessageBox::Question, QStringLiteral("x"), QStringLiteral("y"),
                        QMessageBox::Ok | QMessageBox::Cancel);
        box.show();
        const QStringList names = ButtonNames(box);
        QCOMPARE(names.size(), 2);
        for (const QString& name : names) {
            // Comparing for equality covers both directions: a button left in English in the
            // Chinese run, and a Chinese one in the English run. The message lists the names of
            // both buttons, not just the failing one.
            QVERIFY2(HasHan(name) == Chinese(), qPrintable(names.join(u'|')));
        }
        QVERIFY(names.contains(Chinese() ? QStringLiteral("确定") : QStringLiteral("OK")));
        QVERIFY(names.contains(Chinese() ? QStringLiteral("取消") : QStringLiteral("Cancel")));
    }

    void fileDialogSpeaksTheLanguage() {
        QFileDialog dialog(nullptr, QStringLiteral("x"));
        // A native dialog belongs to the platform and has no QPushButton children for ButtonNames
        // to find.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // Save mode has to be set before the names are read, because the accept button of an open
        // dialog is labelled differently.
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.show();
        const QStringList names = ButtonNames(dialog);
        // The accessible name drops the mnemonic's ampersand: "保存(S)", "Save".
        const QString save = Chinese() ? QStringLiteral("保存") : QStringLiteral("Save");
        QVERIFY2(std::any_of(names.cbegin(), names.cend(),
                             [&](const QString& n) { return n.startsWith(save); }),
                 qPrintable(names.join(u'|')));
        for (const QString& name : names) {
            QVERIFY2(HasHan(name) == Chinese(), qPrintable(names.join(u'|')));
        }
    }

    void printDialogSpeaksTheLanguage() {
        QPrinter printer;
        // The dialog keeps a pointer to the printer, so the printer is declared first and
        // destroyed last.
        QPrintDialog dialog(&printer);
        dialog.show();
        const QStringList names = ButtonNames(dialog);
        QVERIFY(!names.isEmpty());
        int han = 0;
        for (const QString& name : names) {
            han += HasHan(name) ? 1 : 0;
        }
        // Every button but the one Qt's catalogue leaves untranslated, if any.
        if (Chinese()) {
            // With four buttons, three or four Chinese names pass and two fail. With a single
            // button, size - 1 is 0 and would let an untranslated one through, hence the second
            // condition.
            QVERIFY2(han >= names.size() - 1 && han > 0, qPrintable(names.join(u'|')));
        } else {
            QVERIFY2(han == 0, qPrintable(names.join(u'|')));
        }
    }

    // Han and CJK punctuation take Simplified Chinese forms under any locale (fontconfig gives
    // Japanese ones outside a Chinese locale).
    void simplifiedChineseFormsWhateverTheLocale() {
        lucen::app::UseSimplifiedChineseForms();
        // Mixes ideographs, CJK punctuation and curly quotes, because font fallback may choose a
        // different face for each kind of character.
        const QString text = QStringLiteral("门户骨，。、“”");
        for (const QFont& font : {QApplication::font(), lucen::app::DesignFont(12),
                                  QFont(QStringLiteral("宋体"), 12, QFont::Bold)}) {
            QTextLayout layout(text, font);
            // glyphRuns has nothing to return until a line has been created between beginLayout
            // and endLayout.
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns();
            QVERIFY(!runs.isEmpty());
            for (const QGlyphRun& run : runs) {
                // Looks at the face that really supplies the glyphs, not at the family that was
                // asked for: a request for 宋体 must end in an SC face as well. One text can be
                // split into several runs, so each run is checked.
                QVERIFY2(
                    run.rawFont().familyName().endsWith(QLatin1String(" SC"), Qt::CaseInsensitive),
                    qPrintable(font.family() + QStringLiteral(": ") + run.rawFont().familyName()));
            }
        }
    }

    // The program's own words around a result follow the language; the scale's content (name,
    // questions, options, bands, factors, alerts) and the person's data stay as written.
    void resultAndReportWordsFollowTheLanguage_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << "en";
        QTest::newRow("zh_CN") << "zh_CN";
    }
    void resultAndReportWordsFollowTheLanguage() {
        QFETCH(QString, lang);
        QVERIFY(lucen::app::InstallTranslations(lang));
        // A failing QVERIFY returns from the slot at once. The guard still runs then, so the next
        // test starts with the language of the locale.
        const auto restore = qScopeGuard(
            [] { lucen::app::InstallTranslations(lucen::app::SystemInterfaceLanguage()); });
        const bool english = lang == lucen::app::kEnglish;

        lucen::content::FinishedAdministration done;
        done.scoreText = QStringLiteral("6");
        done.bandText = QStringLiteral("中度抑郁");
        done.factors.push_back(
            {QStringLiteral("躯体化"), 3.0, QStringLiteral("3"), 1, QStringLiteral("偏高")});
        done.alerts << QStringLiteral("第 9 题：有自伤念头");
        const QString result = done.ResultText();
        const QStringList resultContent{done.bandText, QStringLiteral("躯体化"),
                                        QStringLiteral("偏高"), done.alerts.front()};
        if (english) {
            QVERIFY2(result.startsWith(QStringLiteral("Disclaimer")), qPrintable(result));
            // With the band, factor and alert cut out, any Han character or CJK punctuation left
            // over must come from the program's own words, for example a fullwidth colon between a
            // factor and its score.
            const QString rest = WithoutContent(result, resultContent);
            QVERIFY2(!HasHan(rest) && !HasCjkPunctuation(rest), qPrintable(rest));
        } else {
            // The exact text fixes the order as well: score, band, factor with score and level,
            // alert, separated by carriage returns. The factor's "3" and 偏高 become 躯体化：3，偏高.
            QCOMPARE(result,
                     lucen::content::kDisclaimer +
                         QStringLiteral("6\r中度抑郁\r躯体化：3，偏高\r第 9 题：有自伤念头"));
        }

        // A scale that hides its total: the notice, without the score's label, in either language.
        done.totalShown = false;
        const QString hidden = done.ResultText();
        if (english) {
            // The notice's blank line, then the band: nothing of the score's label between.
            QVERIFY2(hidden.startsWith(QStringLiteral("Disclaimer")) &&
                         hidden.contains(QStringLiteral("!\r\r中度抑郁\r")),
                     qPrintable(hidden));
            const QString words = WithoutContent(hidden, resultContent);
            QVERIFY2(!HasHan(words) && !HasCjkPunctuation(words), qPrintable(words));
        } else {
            // scoreText still holds 6, yet the band follows the notice directly: hiding the total
            // drops the number together with its label, while factors and alerts stay.
            QCOMPARE(hidden, lucen::content::kDisclaimerNotice +
                                 QStringLiteral("中度抑郁\r躯体化：3，偏高\r第 9 题：有自伤念头"));
        }

        lucen::records::Sitting s;
        s.id = QStringLiteral("0f6a2c1e-7d3b-4a8e-9c51-2b7e4d9a1f03");
        s.startedUtc = QDateTime(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC);
        s.finishedUtc = s.startedUtc.addSecs(300);
        s.seat = QStringLiteral("room-3");
        s.scaleName = QStringLiteral("情绪量表");
        s.respondent = QStringLiteral("王小明");
        s.person = {QStringLiteral("S042"), QStringLiteral("王小明"),
                    QStringLiteral("男"),   QDate(2008, 5, 1),
                    std::nullopt,           QStringLiteral("初二/三班")};
        // Code and caption appear together in the Chinese report as 男（1）, which is looked for
        // below.
        s.categoryCode = 1;
        s.categoryCaption = QStringLiteral("男");
        s.scoreText = QStringLiteral("6");
        s.bandText = QStringLiteral("中度抑郁");
        s.alerts << QStringLiteral("第 9 题：有自伤念头");
        s.factors.push_back({QStringLiteral("躯体化"), std::nullopt, QString(), QString()});
        s.answers.push_back({1, 11, QStringLiteral("您最近睡得好吗？"), QStringLiteral("经常"), 2});
        // An empty text with no value is a question without an answer. It makes the report print
        // "not answered" or 无（未作答）, while the first answer prints its own text.
        s.answers.push_back({2, 12, QStringLiteral("您感到紧张吗？"), QString(), std::nullopt});
        QCOMPARE(lucen::records::RespondentShown(QString()),
                 english ? QStringLiteral("anonymous") : QStringLiteral("匿名"));
        const auto document =
            lucen::records::ReportDocument({{s, true}}, lucen::content::Disclaimer());
        const QString report = document->toPlainText();
        // Id, seat and person code are plain ASCII and cannot upset a search for Han, so they are
        // not listed. 男 stays in, because the Chinese branch looks for 男（1） in what is left.
        const QString rest = WithoutContent(
            report, {s.scaleName, s.respondent, QStringLiteral("初二/三班"), s.bandText,
                     s.alerts.front(), QStringLiteral("躯体化"), QStringLiteral("您最近睡得好吗？"),
                     QStringLiteral("经常"), QStringLiteral("您感到紧张吗？")});
        if (english) {
            // The person's sex and the category are data as typed; both are 男 here.
            const QString words = QString(rest).remove(QStringLiteral("男"));
            QVERIFY2(!HasHan(words) && !HasCjkPunctuation(words), qPrintable(words));
            for (const QString& caption :
                 {QStringLiteral("Disclaimer"), QStringLiteral("Score"), QStringLiteral("Question"),
                  QStringLiteral("Record id"), QStringLiteral("not answered")}) {
                QVERIFY2(words.contains(caption),
                         qPrintable(caption + QStringLiteral(": ") + words));
            }
        } else {
            for (const QString& caption :
                 {QStringLiteral("声明："), QStringLiteral("得分"), QStringLiteral("题目"),
                  QStringLiteral("记录编号"), QStringLiteral("无（未作答）"),
                  QStringLiteral("男（1）")}) {
                QVERIFY2(rest.contains(caption), qPrintable(caption + QStringLiteral(": ") + rest));
            }
        }

        // The level of an alert in words; 【】 only in Chinese.
        std::unique_ptr<QWidget> panel(lucen::app::MakeAlertPanel(
            nullptr, {{QStringLiteral("第 9 题：有自伤念头"), lucen::content::AlertLevel::Red, {}},
                      {QStringLiteral("睡眠差"), lucen::content::AlertLevel::Yellow, {}}}));
        // The labels are found by their object name and compared as a list, so their number and
        // their order count too: red first, then yellow, as passed in.
        QStringList levels;
        for (QLabel* label : panel->findChildren<QLabel*>(QStringLiteral("alertLabel"))) {
            levels << label->text();
        }
        const QStringList expected =
            english ? QStringList{QStringLiteral("Red alert: 第 9 题：有自伤念头"),
                                  QStringLiteral("Yellow alert: 睡眠差")}
                    : QStringList{QStringLiteral("【红色警示】第 9 题：有自伤念头"),
                                  QStringLiteral("【黄色警示】睡眠差")};
        QCOMPARE(levels, expected);
    }

    // The person's report and a group's statistics (the table the window, the CSV and the PDF
    // share) in the interface's language too; the content and the person's data as written.
    void personReportAndGroupStatisticsFollowTheLanguage_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << "en";
        QTest::newRow("zh_CN") << "zh_CN";
    }
    void personReportAndGroupStatisticsFollowTheLanguage() {
        QFETCH(QString, lang);
        QVERIFY(lucen::app::InstallTranslations(lang));
        const auto restore = qScopeGuard(
            [] { lucen::app::InstallTranslations(lucen::app::SystemInterfaceLanguage()); });
        const bool english = lang == lucen::app::kEnglish;

        std::vector<lucen::records::Sitting> sittings;
        // Two sittings of one person on the same scale, finished on 2 and 3 March with scores 6
        // and 7 and bands 0 and 1. Only the second has an alert.
        for (int i = 0; i < 2; ++i) {
            lucen::records::Sitting s;
            s.id = QStringLiteral("0f6a2c1e-7d3b-4a8e-9c51-2b7e4d9a1f0%1").arg(i);
            s.finishedUtc = QDateTime(QDate(2026, 3, 2 + i), QTime(8, 0), Qt::UTC);
            s.startedUtc = s.finishedUtc.addSecs(-300);
            s.scaleId = 12;
            s.scaleName = QStringLiteral("情绪量表");
            s.person = {QStringLiteral("S042"), QStringLiteral("王小明"),
                        QStringLiteral("男"),   QDate(2008, 5, 1),
                        std::nullopt,           QStringLiteral("初二/三班")};
            s.respondent = lucen::records::PersonShown(s.person);
            s.score = 6 + i;
            s.scoreText = QString::number(s.score);
            s.band = i;
            s.bandText = i == 0 ? QStringLiteral("轻度") : QStringLiteral("中度");
            s.hasAlert = i == 1;
            s.factors.push_back({QStringLiteral("躯体化"), std::nullopt, QString(), QString()});
            sittings.push_back(s);
        }
        // What each holds as written: the group's figures have no person in them.
        const QStringList personContent{QStringLiteral("情绪量表"),  QStringLiteral("王小明"),
                                        QStringLiteral("初二/三班"), QStringLiteral("轻度"),
                                        QStringLiteral("中度"),      QStringLiteral("躯体化"),
                                        QStringLiteral("男")};
        // The list also says what must not appear: 王小明 and 三班 are absent, so a person's name or
        // the class part of 初二/三班 in the group's figures would fail the English check.
        const QStringList groupContent{QStringLiteral("情绪量表"), QStringLiteral("秋季筛查"),
                                       QStringLiteral("初二"),     QStringLiteral("轻度"),
                                       QStringLiteral("中度"),     QStringLiteral("躯体化")};
        const std::vector<lucen::records::PersonEntry> people = lucen::records::PeopleOf(sittings);
        // Both sittings carry the same person, so they must be gathered into a single entry;
        // people[0] is used below.
        QCOMPARE(people.size(), std::size_t(1));
        std::vector<lucen::records::TrendChart> charts;
        for (lucen::records::Trend& t : lucen::records::TrendsOf(sittings, people[0])) {
            // Each trend is moved into its chart, so t must not be read after this line.
            charts.push_back({std::move(t), {5, 10}, true});
        }
        const QString person = lucen::records::PersonReportDocument(sittings, people[0], charts,
                                                                    lucen::content::Disclaimer())
                                   ->toPlainText();

        std::vector<lucen::records::GroupedSitting> grouped;
        for (const lucen::records::Sitting& s : sittings) {
            // Stores the address of the element itself, so s has to be a reference, and sittings
            // must not grow or go away while grouped is in use.
            grouped.push_back({&s, s.person.group});
        }
        lucen::records::GroupReport report = lucen::records::GroupReportOf(grouped, {});
        report.planName = QStringLiteral("秋季筛查");
        report.from = QDate(2026, 3, 1);
        report.to = QDate(2026, 3, 31);
        QStringList cells;
        for (const QStringList& row : lucen::records::GroupReportTable(report)) {
            cells << row;
        }
        // Joins the text of the printed document with the cells of the table, so the checks below
        // cover both. A word left in the wrong language in either one is found.
        const QString group =
            lucen::records::GroupReportDocument(report)->toPlainText() + cells.join(u' ');

        for (const auto& [text, content] :
             {std::pair{person, personContent}, std::pair{group, groupContent}}) {
            const QString words = WithoutContent(text, content);
            if (english) {
                QVERIFY2(!HasHan(words) && !HasCjkPunctuation(words), qPrintable(words));
            } else {
                // Only asks that some Chinese wording of the program remains once the content is
                // gone. The report title and the name of a statistic are checked separately after
                // the loop.
                QVERIFY2(HasHan(words), qPrintable(words));
            }
        }
        QVERIFY2(person.contains(english ? QStringLiteral("Personal test report")
                                         : QStringLiteral("个人测试报告")),
                 qPrintable(person));
        QVERIFY2(group.contains(english ? QStringLiteral("Standard deviation")
                                        : QStringLiteral("标准差")),
                 qPrintable(group));
    }

    // Qt keeps an application font once it is set; a desktop theme change (a new font size in
    // the desktop's settings) still reaches it, with the Simplified Chinese face kept in front.
    void themeChangeBringsTheDesktopsFont() {
        const QFont before = QApplication::font();
        // The application font is shared by all tests in the process, so it is put back even when
        // a check below fails and returns early.
        const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
        lucen::app::UseSimplifiedChineseForms();
        // Sets a font of 20 points explicitly, which stands in for one kept from earlier desktop
        // settings. The theme change has to replace it.
        QFont stale = QApplication::font();
        stale.setPointSizeF(20);
        QApplication::setFont(stale);
        QWidget window;
        window.show();
        QEvent theme(QEvent::ThemeChange);
        QApplication::sendEvent(&window, &theme);
        const QFont desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        // Retries while the event loop runs, so the font may also be updated some time after
        // sendEvent has returned.
        QTRY_COMPARE(QApplication::font().pointSizeF(), desktop.pointSizeF());
        // The desktop's family must be the first choice, while the Simplified Chinese face may
        // stand anywhere in the list. value(0) gives an empty string for an empty list, so the
        // check then fails instead of reading out of range.
        QCOMPARE(QApplication::font().families().value(0), desktop.family());
        QVERIFY(QApplication::font().families().contains(QStringLiteral("Noto Sans CJK SC")));
    }

    // --lang wins over the locale: the main window's menus and buttons in the language asked.
    void mainWindowFollowsLangOption_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << "en";
        QTest::newRow("zh_CN") << "zh_CN";
    }
    void mainWindowFollowsLangOption() {
        QFETCH(QString, lang);
        lucen::app::CommandLine line;
        line.Parse({QStringLiteral("lucen"), QStringLiteral("--lang"), lang});
        QVERIFY(lucen::app::InstallTranslations(line.Language()));
        const bool chinese = line.Language() == lucen::app::kChinese;
        // Built after the translations are installed, because a text is translated at the moment
        // it is looked up. LUCEN_SAMPLE_DIR has to be a string literal, since it is joined with
        // the file name at compile time.
        lucen::app::MainWindow window(QStringLiteral(LUCEN_SAMPLE_DIR "/date.db"));
        window.show();
        QStringList texts;
        for (QAction* menu : window.menuBar()->actions()) {
            texts << menu->text();
            // Relies on each entry of the menu bar opening a menu, since menu() is null for a
            // plain action. Only the first level of items is read.
            for (QAction* item : menu->menu()->actions()) {
                // Separators have no words and would fail the Chinese run. The same goes for a
                // push button with an empty text, so a button showing only an icon would need
                // different handling here.
                if (!item->isSeparator()) {
                    texts << item->text();
                }
            }
        }
        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            texts << button->text();
        }
        texts << window.windowTitle();
        // Keeps the loop below from passing on a list that is nearly empty, for instance if the
        // menus were not found.
        QVERIFY(texts.size() >= 6);
        for (const QString& text : texts) {
            QVERIFY2(HasHan(text) == chinese, qPrintable(texts.join(u'|')));
        }
        QVERIFY(
            texts.contains(chinese ? QStringLiteral("开始测试") : QStringLiteral("Start test")));
        QVERIFY(lucen::app::InstallTranslations(lucen::app::SystemInterfaceLanguage()));
    }
};

// Creates the QApplication that widgets and fonts need before the first test runs. The class is
// declared in a source file, so its moc output has to be included after it.
QTEST_MAIN(LanguageTest)
#include "test_languages.moc"
