/*
 * Shows exceptions and messages to the user in an error box under one shared application title.
 * RunGuarded does this for a single call and Application::notify for each event Qt delivers
 * through it.
 */
#include <lucen/app/error_display.h>

#include <lucen/app/message_boxes.h>

namespace lucen::app {
namespace {

QString g_title;

}  // namespace

QString ApplicationTitle() {
    return g_title;
}

void SetApplicationTitle(const QString& title) {
    g_title = title;
}

// Compares character codes: "failed" gains a full stop, while "failed." and "failed!" stay as they
// are because neither ending sorts after it.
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
    ShowErrorMessage(QString::fromUtf8(error.what()));
}

void RunGuarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        ShowError(e);
    } catch (...) {
        ShowErrorMessage(QStringLiteral("Unknown error"));
    }
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowError(e);
    } catch (...) {
        ShowErrorMessage(QStringLiteral("Unknown error"));
    }
    // The handler did not finish, so the event is reported as unhandled.
    return false;
}

}  // namespace lucen::app
