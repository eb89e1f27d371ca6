#include <lucen/app/data_location.h>
#include <lucen/app/fonts.h>
#include <lucen/app/main_window.h>
#include <lucen/app/translations.h>

#include <QAccessible>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGlyphRun>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>

// Run once under LANG=zh_CN.UTF-8 and once under LANG=en_US.UTF-8 (see CMakeLists.txt): the
// language follows the locale, Qt's own dialogs speak it, and --lang overrides it.
namespace {

bool HasHan(const QString& text) {
    return text.contains(QRegularExpression(QStringLiteral("\\p{Han}")));
}

// What a screen reader announces for each push button in widget.
QStringList ButtonNames(QWidget& widget) {
    QStringList names;
    for (QPushButton* button : widget.findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(&widget)) {
            continue;
        }
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
        names << (face ? face->text(QAccessible::Name) : QStringLiteral("<none>"));
    }
    return names;
}

bool Chinese() {
    return qEnvironmentVariable("LANG").startsWith(QLatin1String("zh"));
}

}  // namespace

class LanguageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(qEnvironmentVariable("LANG") == QLatin1String("zh_CN.UTF-8") ||
                     qEnvironmentVariable("LANG") == QLatin1String("en_US.UTF-8"),
                 "run with LANG set by the test definition");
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
        QTest::newRow("zhx") << "zhx" << QString();
    }
    void languageNames() {
        QFETCH(QString, name);
        QFETCH(QString, language);
        QCOMPARE(lucen::app::InterfaceLanguage(name), language);
        lucen::app::CommandLine line;
        line.Parse({QStringLiteral("lucen"), QStringLiteral("--lang"), name});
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
            QVERIFY2(HasHan(name) == Chinese(), qPrintable(names.join(u'|')));
        }
        QVERIFY(names.contains(Chinese() ? QStringLiteral("确定") : QStringLiteral("OK")));
        QVERIFY(names.contains(Chinese() ? QStringLiteral("取消") : QStringLiteral("Cancel")));
    }

    void fileDialogSpeaksTheLanguage() {
        QFileDialog dialog(nullptr, QStringLiteral("x"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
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
            QVERIFY2(han >= names.size() - 1 && han > 0, qPrintable(names.join(u'|')));
        } else {
            QVERIFY2(han == 0, qPrintable(names.join(u'|')));
        }
    }

    // Han and CJK punctuation take Simplified Chinese forms under any locale (fontconfig gives
    // Japanese ones outside a Chinese locale).
    void simplifiedChineseFormsWhateverTheLocale() {
        lucen::app::UseSimplifiedChineseForms();
        const QString text = QStringLiteral("门户骨，。、“”");
        for (const QFont& font : {QApplication::font(), lucen::app::DesignFont(12),
                                  QFont(QStringLiteral("宋体"), 12, QFont::Bold)}) {
            QTextLayout layout(text, font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns();
            QVERIFY(!runs.isEmpty());
            for (const QGlyphRun& run : runs) {
                QVERIFY2(
                    run.rawFont().familyName().endsWith(QLatin1String(" SC"), Qt::CaseInsensitive),
                    qPrintable(font.family() + QStringLiteral(": ") + run.rawFont().familyName()));
            }
        }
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
        lucen::app::MainWindow window(QStringLiteral(LUCEN_SAMPLE_DIR "/date.db"));
        window.show();
        QStringList texts;
        for (QAction* menu : window.menuBar()->actions()) {
            texts << menu->text();
            for (QAction* item : menu->menu()->actions()) {
                if (!item->isSeparator()) {
                    texts << item->text();
                }
            }
        }
        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            texts << button->text();
        }
        QVERIFY(texts.size() >= 6);
        for (const QString& text : texts) {
            QVERIFY2(HasHan(text) == chinese, qPrintable(texts.join(u'|')));
        }
        QVERIFY(
            texts.contains(chinese ? QStringLiteral("开始测试") : QStringLiteral("Start test")));
        QVERIFY(lucen::app::InstallTranslations(lucen::app::SystemInterfaceLanguage()));
    }
};

QTEST_MAIN(LanguageTest)
#include "test_languages.moc"
