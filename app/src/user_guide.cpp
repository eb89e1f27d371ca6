/*
 * Shows the help page in a window of its own without blocking the caller. The first call for a
 * parent builds the window, and later calls find it again among the parent's children.
 */
#include <lucen/app/fonts.h>
#include <lucen/app/user_guide.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace lucen::app {
namespace {

struct UserGuide {
    Q_DECLARE_TR_FUNCTIONS(UserGuide)
};

}  // namespace

void ShowUserGuide(QWidget* parent) {
    // The object name is the search key, so it must stay equal to the one set below.
    auto* window =
        parent ? parent->findChild<QDialog*>(QStringLiteral("userGuideWindow")) : nullptr;
    if (window == nullptr) {
        window = new QDialog(parent);
        window->setObjectName(QStringLiteral("userGuideWindow"));
        window->setWindowTitle(UserGuide::tr("使用说明"));
        window->resize(720, 640);
        auto* layout = new QVBoxLayout(window);
        auto* view = new QTextBrowser(window);
        view->setObjectName(QStringLiteral("userGuideView"));
        view->setAccessibleName(UserGuide::tr("使用说明"));
        view->setOpenExternalLinks(false);
        QFile guide(QStringLiteral(":/help/guide.html"));
        if (guide.open(QIODevice::ReadOnly)) {
            view->setHtml(QString::fromUtf8(guide.readAll()));
        }
        layout->addWidget(view);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
        // Close only hides the dialog, so the next call finds it as the reader left it.
        QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
        layout->addWidget(buttons);
    }
    // An open window may lie behind others, hence the raise and activation.
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace lucen::app
