/*
 * Finds a usable test database at startup and tests whether the content settings load. A location
 * without its database file leads to a dialog, repeated until a folder holds the file, the
 * personal data is taken or the user gives up. Giving up comes back as nullopt and unloadable
 * settings as false, so the caller decides what happens next.
 */
#include <lucen/app/error_display.h>
#include <lucen/app/message_boxes.h>
#include <lucen/app/start_checks.h>
#include <lucen/content/content_reader.h>
#include <lucen/content/error.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace lucen::app {
namespace {

struct StartChecks {
    Q_DECLARE_TR_FUNCTIONS(StartChecks)
};

}  // namespace

std::optional<DataLocation> ResolveMissingDatabase(const DataLocation& location,
                                                   const QString& programFolder,
                                                   const FolderChooser& chooseFolder) {
    DataLocation current = location;
    while (!QFileInfo(current.databasePath).isFile()) {
        const int choice = Boxes().Choose(
            ApplicationTitle(),
            StartChecks::tr("文件夹 %1 中没有测试数据库 date.db，无法打开量表。")
                .arg(QDir::toNativeSeparators(current.folder)),
            StartChecks::tr("可以改用个人数据文件夹 %1（与命令 lucen --user 相同，第一次使用时复制"
                            "随程序安装的示例量表），或者选择一个存有 date.db 的文件夹。")
                .arg(QDir::toNativeSeparators(UserDataFolder())),
            {StartChecks::tr("使用个人数据"), StartChecks::tr("选择文件夹…")});
        if (choice == 0) {
            // Returned without another pass through the loop, so the file's presence is not tested
            // here.
            return LocateData({DataSource::User, {}}, programFolder);
        }
        if (choice != 1) {
            return std::nullopt;
        }
        const QString folder = chooseFolder();
        if (folder.isEmpty()) {
            return std::nullopt;
        }
        // The picked folder faces the loop test too: without the file, the same question returns,
        // now naming that folder.
        current = LocateData({DataSource::Folder, folder}, programFolder);
    }
    return current;
}

QString ChooseDataFolder() {
    return QFileDialog::getExistingDirectory(nullptr, StartChecks::tr("选择存有 date.db 的文件夹"),
                                             QDir::homePath());
}

bool CheckContentKeys(const QString& settingsPath) {
    try {
        // Loaded only to see whether it throws; the result is dropped. Exceptions other than
        // ContentError reach the caller.
        content::ContentSettings::Load(settingsPath);
        return true;
    } catch (const content::ContentError& e) {
        ShowError(e);
        return false;
    }
}

}  // namespace lucen::app
