/*
 * Reads the addresses in the [links] group of an INI file and opens one on request in the user's
 * browser. OpenAddress tries its ways in a fixed order: the replacement opener if one is set, then
 * xdg-open on Unix other than macOS, and otherwise Qt's desktop services. An unset address or a
 * failed start ends in a message box, not in silence.
 */
#include <lucen/app/error_display.h>
#include <lucen/app/links.h>
#include <lucen/app/message_boxes.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace lucen::app {
namespace {

// While set, it takes the place of the ways of opening below; setting an empty function restores
// them.
std::function<void(const QString&)> g_opener;

struct LinkMessages {
    Q_DECLARE_TR_FUNCTIONS(LinkMessages)
};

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
    // The update page is derived only when it is unset and the site is set; with neither, both
    // stay empty for OpenAddress to report. Trailing slashes are all cut first, so that just one
    // separates site and path.
    if (links.updatePage.isEmpty() && !links.webSite.isEmpty()) {
        QString site = links.webSite;
        while (site.endsWith(QLatin1Char('/'))) {
            site.chop(1);
        }
        links.updatePage = site + QStringLiteral("/RUANJIANGONGJU/");
    }
    return links;
}

namespace {

void SayCannotOpen(const QString& address) {
    Boxes().Error(ApplicationTitle(),
                  LinkMessages::tr("打不开 %1：这台计算机上没有可以打开网址的浏览器。请在另一台"
                                   "计算机或手机的浏览器中输入这个地址。")
                      .arg(address));
}

}  // namespace

void OpenAddress(const QString& address) {
    // Stands before the check for an empty address, so the replacement receives empty ones too.
    if (g_opener) {
        g_opener(address);
        return;
    }
    // Without a browser (or a set address) nothing would happen at all: say so, and give the
    // address to type elsewhere.
    if (address.isEmpty()) {
        Boxes().Inform(ApplicationTitle(),
                       LinkMessages::tr("这个链接没有设置网址（lucen.ini 的 [links] 一节）。"));
        return;
    }
    const QUrl url = QUrl::fromUserInput(address);
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Qt only starts xdg-open and reports that; its exit status says whether anything opened.
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!xdgOpen.isEmpty()) {
        // The run outlasts this function, so the process lives on the heap and its handlers delete
        // it. They are connected before start() so that an immediate failure is not missed.
        auto* process = new QProcess(qApp);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        QObject::connect(process, &QProcess::finished, process,
                         [process, address](int code, QProcess::ExitStatus status) {
                             if (status != QProcess::NormalExit || code != 0) {
                                 SayCannotOpen(address);
                             }
                             process->deleteLater();
                         });
        // A program that fails to start emits no finished signal, so that case is reported and
        // cleaned up here. A crash emits both signals; leaving it to the finished handler spares
        // the user a second message.
        QObject::connect(process, &QProcess::errorOccurred, process,
                         [process, address](QProcess::ProcessError error) {
                             if (error == QProcess::FailedToStart) {
                                 SayCannotOpen(address);
                                 process->deleteLater();
                             }
                         });
        process->start(xdgOpen, {url.toString()});
        return;
    }
#endif
    if (!QDesktopServices::openUrl(url)) {
        SayCannotOpen(address);
    }
}

void SetAddressOpener(std::function<void(const QString&)> opener) {
    g_opener = std::move(opener);
}

}  // namespace lucen::app
