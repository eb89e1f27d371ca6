/*
 * Turns exceptions into message boxes for the person at the screen. RunGuarded does this for a
 * single callback and Application::notify for whatever an event handler throws; both hand the
 * exception to ShowError. Explain chooses the main text from the exception's type and from words
 * in its message, and a replaced message moves to the details. The boxes share one title, which is
 * empty until SetApplicationTitle is called.
 */
#include <lucen/app/data_location.h>
#include <lucen/app/error_display.h>

#include <lucen/app/message_boxes.h>
#include <lucen/content/error.h>
#include <lucen/records/error.h>
#include <lucen/seat/server.h>
#include <lucen/store/error.h>

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

namespace lucen::app {
namespace {

QString g_title;

// Exists only to give the free functions below a tr() with its own translation context.
struct ErrorDisplay {
    Q_DECLARE_TR_FUNCTIONS(ErrorDisplay)
};

// The file a store or records message names first ("... '/path/date.db' ...").
QString QuotedFile(const QString& message) {
    // The first quoted part wins: "Cannot open database '/d/date.db': 'x'" gives "/d/date.db".
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("'([^']+)'")).match(message);
    return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace

// The cases match English words in the messages of the lower layers, so rewording a message there
// sends it to the plain text at the end.
Explanation Explain(const std::exception& error) {
    const QString what = QString::fromUtf8(error.what());
    // The technical text goes under the details; the main text is for whoever sits there.
    auto explained = [&](const QString& text) { return Explanation{text, what}; };
    // A password error skips these database texts even if it is a StoreError as well.
    if (dynamic_cast<const seat::PasswordNeededError*>(&error) == nullptr &&
        dynamic_cast<const store::StoreError*>(&error) != nullptr) {
        const QString file = QDir::toNativeSeparators(QuotedFile(what));
        if (what.contains(QLatin1String("write lock"))) {
            return explained(
                ErrorDisplay::tr("这一步没有完成：测试数据库 %1 正被另一个程序（或另一个"
                                 "打开的本程序）占用。请关闭它，然后再点一次同一个按钮。")
                    .arg(file));
        }
        if (what.contains(QLatin1String("Cannot write to"))) {
            return explained(
                ErrorDisplay::tr("这一步没有完成：测试数据库 %1 写不进去。请检查这个文件和"
                                 "它所在的文件夹是否可以写入，然后再试。")
                    .arg(file));
        }
        if (what.contains(QLatin1String("Cannot open database"))) {
            return explained(ErrorDisplay::tr("测试数据库 %1 打不开。请确认文件存在、没有损坏，"
                                              "并且可以读写。")
                                 .arg(file));
        }
    }
    if (dynamic_cast<const content::ContentError*>(&error) != nullptr &&
        what.contains(QLatin1String("setting"), Qt::CaseInsensitive)) {
        return explained(
            ErrorDisplay::tr("量表内容的密钥设置（lucen.ini）缺失或不完整，现在不能"
                             "开始测试。请把随程序安装的 lucen.ini 放回数据文件夹，"
                             "或者重新安装程序。"));
    }
    if (dynamic_cast<const records::RecordsError*>(&error) != nullptr &&
        what.contains(QLatin1String("cannot be written"))) {
        // Takes what stands before the separator: "/d/a.csv: cannot be written" gives "/d/a.csv".
        const QString file = what.section(QStringLiteral(": cannot be written"), 0, 0);
        return explained(ErrorDisplay::tr("文件 %1 写不进去。请换一个文件夹，或者检查磁盘空间后"
                                          "再试。")
                             .arg(QDir::toNativeSeparators(file)));
    }
    if (dynamic_cast<const DataLocationError*>(&error) != nullptr) {
        return {what, {}};  // already written for people, in the interface's language
    }
    // The fixed texts of the lower layers are shown as they are.
    return {WithFullStop(what), {}};
}

QString ApplicationTitle() {
    return g_title;
}

void SetApplicationTitle(const QString& title) {
    g_title = title;
}

// "Saved" becomes "Saved."; "Saved." and "(saved)" stay as they are, since neither "." nor ")"
// sorts after ".".
QString WithFullStop(const QString& message) {
    // Every non-ASCII character sorts after "." in the code page, as it does in Unicode.
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) {
        return message + QLatin1Char('.');
    }
    return message;
}

void ShowErrorMessage(const QString& message) {
    Boxes().Error(ApplicationTitle(), WithFullStop(message));
}

void ShowError(const std::exception& error) {
    const Explanation explanation = Explain(error);
    Boxes().Error(ApplicationTitle(), explanation.text, explanation.detail);
}

// Returns normally after a failure too, so the caller cannot tell that fn threw.
void RunGuarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        ShowError(e);
    } catch (...) {
        ShowErrorMessage(ErrorDisplay::tr("发生了未知错误。"));
    }
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

// Qt does not support exceptions passing through its event loop, so they end here and the program
// goes on with the next event.
bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowError(e);
    } catch (...) {
        ShowErrorMessage(ErrorDisplay::tr("发生了未知错误。"));
    }
    // Reached only after an exception; the event then counts as not handled.
    return false;
}

}  // namespace lucen::app
