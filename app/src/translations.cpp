/*
 * Reduces locale names to one of two interface languages and installs the matching translators.
 * Installing first removes the previous pair, then loads Qt's texts and the program's own. The
 * pair and the current language are globals without a lock, so calls belong on one thread.
 */
#include <lucen/app/translations.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace lucen::app {
namespace {

QString g_language = kChinese;
QTranslator* g_qt = nullptr;
QTranslator* g_own = nullptr;

// Nulls the caller's pointer too, so a repeated call does nothing.
void Remove(QTranslator*& translator) {
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
}

}  // namespace

// "zh-CN" becomes "zh_cn" and gives kChinese; "fr" gives an empty string.
QString InterfaceLanguage(const QString& name) {
    const QString lower = name.trimmed().toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
    if (lower == QLatin1String("zh") || lower.startsWith(QLatin1String("zh_"))) {
        return kChinese;
    }
    if (lower == QLatin1String("en") || lower.startsWith(QLatin1String("en_"))) {
        return kEnglish;
    }
    return {};
}

// The first supported name wins: with fr, en-US, zh-CN the result is kEnglish.
QString SystemInterfaceLanguage() {
    // uiLanguages follows LANGUAGE, LC_ALL, LC_MESSAGES and LANG as gettext does.
    for (const QString& name : QLocale::system().uiLanguages()) {
        const QString language = InterfaceLanguage(name);
        if (!language.isEmpty()) {
            return language;
        }
    }
    return kChinese;
}

bool InstallTranslations(const QString& language) {
    Remove(g_qt);
    Remove(g_own);
    g_language = language;
    const QLocale locale(language);

    // Qt's texts are English; only another language needs its catalogue.
    if (language != kEnglish) {
        auto* qt = new QTranslator(QCoreApplication::instance());
        if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(qt);
            g_qt = qt;
        } else {
            // Missing Qt texts are tolerated: g_qt stays null and the return value depends on the
            // program's catalogue alone.
            delete qt;
        }
    }

    auto* own = new QTranslator(QCoreApplication::instance());
    if (!own->load(QStringLiteral(":/i18n/lucen_%1.qm").arg(language))) {
        delete own;
        return false;
    }
    // Qt searches the latest installed translator first, so the program's texts take precedence
    // over Qt's.
    QCoreApplication::installTranslator(own);
    g_own = own;
    return true;
}

QString CurrentLanguage() {
    return g_language;
}

}  // namespace lucen::app
