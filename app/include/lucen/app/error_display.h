#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

namespace lucen::app {

// The application title (task bar, message box captions) has two blanks before "V1.0"; the main
// window's caption has one. The source texts; an English interface shows their translations
// (QCoreApplication::translate with kTitleContext).
inline constexpr char kTitleContext[] = "lucen::app::ApplicationTitle";
inline constexpr char kApplicationTitleText[] =
    QT_TRANSLATE_NOOP("lucen::app::ApplicationTitle", "鹭岑心理测试量表程序  V1.0");
inline constexpr char kWindowCaptionText[] =
    QT_TRANSLATE_NOOP("lucen::app::ApplicationTitle", "鹭岑心理测试量表程序 V1.0");
inline const QString kApplicationTitle = QString::fromUtf8(kApplicationTitleText);
inline const QString kWindowCaption = QString::fromUtf8(kWindowCaptionText);

QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

// The message as the error display shows it: a full stop is added when the last character sorts
// after "." (so "...)" and "...!" stay as they are).
QString WithFullStop(const QString& message);

// What a person is told of a failure: what happened, to which file, and what to do, in the
// interface's language; the technical message, when it is not the text itself, as detail.
struct Explanation {
    QString text;
    QString detail;
};
Explanation Explain(const std::exception& error);

// The default error display: a box captioned with the application title, an error icon and the
// message. The program goes on.
void ShowError(const std::exception& error);
void ShowErrorMessage(const QString& message);

// Runs fn and shows whatever it throws. Exceptions must not cross Qt's event loop, so every
// handler connected to a signal runs through this.
void RunGuarded(const std::function<void()>& fn);

// A slot that runs fn guarded, for connect().
template <typename F>
auto Guarded(F fn) {
    return [fn]() { RunGuarded(fn); };
}

// The last line of defence: an exception that still escapes an event handler is shown by the
// error display instead of ending the program.
class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace lucen::app
