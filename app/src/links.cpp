#include <lucen/app/links.h>

#include <QDesktopServices>
#include <QSettings>
#include <QUrl>

namespace lucen::app {
namespace {

std::function<void(const QString&)> g_opener;

}  // namespace

Links LoadLinks(const QString& iniPath) {
    QSettings settings(iniPath, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("links"));
    Links links;
    links.webSite = settings.value(QStringLiteral("WebSite")).toString();
    links.updatePage = settings.value(QStringLiteral("UpdatePage")).toString();
    links.contactEmail = settings.value(QStringLiteral("ContactEmail")).toString();
    if (links.updatePage.isEmpty() && !links.webSite.isEmpty()) {
        QString site = links.webSite;
        while (site.endsWith(QLatin1Char('/'))) {
            site.chop(1);
        }
        links.updatePage = site + QStringLiteral("/RUANJIANGONGJU/");
    }
    return links;
}

void OpenAddress(const QString& address) {
    if (g_opener) {
        g_opener(address);
        return;
    }
    if (!address.isEmpty()) {
        QDesktopServices::openUrl(QUrl::fromUserInput(address));
    }
}

void SetAddressOpener(std::function<void(const QString&)> opener) {
    g_opener = std::move(opener);
}

}  // namespace lucen::app
