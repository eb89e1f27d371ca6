#pragma once

#include <QString>

namespace lucen::app {

// The interface languages: Chinese is the source language of every text, English a translation.
inline const QString kChinese = QStringLiteral("zh_CN");
inline const QString kEnglish = QStringLiteral("en");

// The language a name given with --lang stands for ("zh", "zh_CN", "zh-CN", "en", "en_US", ...);
// empty when it is neither.
QString InterfaceLanguage(const QString& name);

// The language of the interface for the system's locale: English under an English locale,
// else Chinese, the language every text is written in (the C locale included).
QString SystemInterfaceLanguage();

// Installs Qt's own translations (the standard dialogs and buttons) and the program's for
// language, replacing any installed before. Needs a QCoreApplication. Returns false when the
// program's translation could not be loaded; Qt's may be missing (then Qt speaks English).
bool InstallTranslations(const QString& language);

// The language InstallTranslations last installed; Chinese before any.
QString CurrentLanguage();

}  // namespace lucen::app
