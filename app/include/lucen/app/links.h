#pragma once

#include <QString>
#include <functional>

namespace lucen::app {

// The web addresses and the contact e-mail, from the [links] section of lucen.ini.
struct Links {
    QString webSite;
    QString updatePage;  // the site followed by "/RUANJIANGONGJU/" unless set
    QString contactEmail;
};

// A missing file or key reads as empty.
Links LoadLinks(const QString& iniPath);

// Hands the address to the desktop's URL service; says so when there is no address or the
// desktop has nothing to open it with.
void OpenAddress(const QString& address);

// Replaces what OpenAddress does (tests); an empty function restores the desktop's service.
void SetAddressOpener(std::function<void(const QString&)> opener);

}  // namespace lucen::app
