/*
 * Reads the program's addresses from the [links] group of an INI file and opens them, by default
 * through the desktop.
 */
#include <lucen/app/links.h>

#include <QDesktopServices>
#include <QSettings>
#include <QUrl>

namespace lucen::app {
namespace {

std::function<void(const QString&)> g_opener;

// The INI format reads an unquoted value with commas as a list; an address may hold commas.
QString ReadText(const QSettings& settings, const QString& key) {
    const QVariant value = settings.value(key);
    if (value.metaType().id() == QMetaType::QStringList) {
        return value.toStringList().join(QLatin1Char(','));
    }
    return value.toString();
}

}  // namespace

Links LoadLinks(const QString& iniPath) {
    QSettings settings(iniPath, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("links"));
    Links links;
    links.webSite = ReadText(settings, QStringLiteral("WebSite"));
    links.updatePage = ReadText(settings, QStringLiteral("UpdatePage"));
    links.contactEmail = ReadText(settings, QStringLiteral("ContactEmail"));
    if (links.updatePage.isEmpty() && !links.webSite.isEmpty()) {
        QString site = links.webSite;
        // All trailing slashes go first, so "site//" becomes "site/RUANJIANGONGJU/" without a
        // doubled slash. With no WebSite either, the update page stays empty.
        while (site.endsWith(QLatin1Char('/'))) {
            site.chop(1);
        }
        links.updatePage = site + QStringLiteral("/RUANJIANGONGJU/");
    }
    return links;
}

void OpenAddress(const QString& address) {
    // A set opener replaces the desktop entirely and receives empty addresses too; the desktop
    // path skips them.
    if (g_opener) {
        g_opener(address);
        return;
    }
    if (!address.isEmpty()) {
        QDesktopServices::openUrl(QUrl::fromUserInput(address));
    }
}

// Passing an empty function brings the desktop back.
void SetAddressOpener(std::function<void(const QString&)> opener) {
    g_opener = std::move(opener);
}

}  // namespace lucen::app
