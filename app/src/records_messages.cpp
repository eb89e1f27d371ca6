/*
 * Turns an exception from the records code into text for the user. A RecordsFileError gets a
 * translated sentence for its kind, with the file's name and any detail, while other exceptions
 * give their own what(). The exception_ptr overload rethrows to get the type back and then uses
 * the first one.
 */
#include <lucen/app/records_messages.h>

#include <lucen/records/error.h>

#include <QCoreApplication>
#include <QDir>

namespace lucen::app {

QString RecordsProblemText(const std::exception& error) {
    const auto* file = dynamic_cast<const records::RecordsFileError*>(&error);
    if (file == nullptr) {
        return QString::fromUtf8(error.what());
    }
    const QString name = QDir::toNativeSeparators(QString::fromStdString(file->File()));
    QString text;
    // There is no default branch: a kind not listed leaves the text empty but for the detail, so a
    // new one needs its case here.
    switch (file->What()) {
        case records::RecordsFileError::Kind::NotRecords:
            text =
                QCoreApplication::translate("Records",
                                            "%1 不是测试记录文件，本程序不会在其中记录或读取测试。"
                                            "请把它移到别处或改名（下一次测试会新建测试记录），"
                                            "或者用 lucen-content restore 从备份恢复测试记录。")
                    .arg(name);
            break;
        case records::RecordsFileError::Kind::Damaged:
            text = QCoreApplication::translate(
                       "Records",
                       "测试记录文件 %1 已损坏。请关闭本程序，用 lucen-content restore "
                       "从备份恢复（损坏的文件会保留在旁边）。")
                       .arg(name);
            break;
        case records::RecordsFileError::Kind::Newer:
            text = QCoreApplication::translate(
                       "Records",
                       "测试记录文件 %1 是更新版本的本程序写的，这个版本不能在其中记录。"
                       "请更新本程序。")
                       .arg(name);
            break;
    }
    if (!file->Detail().empty()) {
        text += QCoreApplication::translate("Records", "（详细信息：%1）")
                    .arg(QString::fromStdString(file->Detail()));
    }
    return text;
}

// A null pointer must not reach rethrow_exception, so it is answered first, with an empty string.
QString RecordsProblemText(const std::exception_ptr& error) {
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return RecordsProblemText(e);
    } catch (...) {
        // What was thrown is not a std::exception and so has no what() to show.
        return QCoreApplication::translate("Records", "未知的错误");
    }
}

}  // namespace lucen::app
