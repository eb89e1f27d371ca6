#include <lucen/app/about_window.h>

#include <lucen/app/error_display.h>
#include <lucen/app/fonts.h>
#include <lucen/version.h>

#include <QKeySequence>
#include <QMouseEvent>
#include <QShortcut>

namespace lucen::app {

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

AboutWindow::AboutWindow(const Links& links, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_links(links) {
    setObjectName(QStringLiteral("aboutWindow"));
    setWindowTitle(tr("关于鹭岑心理测试程序 V1.0"));
    SetDesignFont(this, DesignFont(11));
    // Closing the main window must end the program even while this one is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    move(394, 295);
    resize(292, 131);

    auto* product = new QLabel(tr("鹭岑心理测试程序  v1.0"), this);
    product->setObjectName(QStringLiteral("productLabel"));
    product->setGeometry(24, 8, 145, 13);

    auto* date = new QLabel(tr("2009年5月"), this);
    date->setObjectName(QStringLiteral("dateLabel"));
    date->setGeometry(24, 29, 65, 13);

    auto* site = new ClickableLabel(m_links.webSite, this);
    site->setObjectName(QStringLiteral("webSiteLabel"));
    site->setTextFormat(Qt::PlainText);
    QFont siteFont = DesignFont(13);
    siteFont.setBold(true);
    SetDesignFont(site, siteFont);
    QPalette sitePalette = site->palette();
    sitePalette.setColor(QPalette::WindowText, QColor(0, 0, 128));
    site->setPalette(sitePalette);
    site->setCursor(Qt::PointingHandCursor);
    site->move(24, 46);
    site->adjustSize();
    connect(site, &ClickableLabel::clicked, this, Guarded([this] { OpenWebSite(); }));

    auto* email = new QLabel(tr("作者邮箱：") + m_links.contactEmail, this);
    email->setObjectName(QStringLiteral("emailLabel"));
    email->setTextFormat(Qt::PlainText);
    email->setGeometry(24, 69, 175, 13);

    // The build's version and the terms it is given under.
    auto* build =
        new QLabel(tr("版本 %1，自由软件：依据 GNU 通用公共许可证第 3 版或（由您选择）任何更新版本"
                      "（GPL-3.0-or-later）发布，不提供任何担保。")
                       .arg(QLatin1String(kVersion)),
                   this);
    build->setObjectName(QStringLiteral("buildLabel"));
    build->setTextFormat(Qt::PlainText);
    build->setAccessibleName(tr("版本与许可证"));
    build->setWordWrap(true);
    build->setGeometry(24, 90, 260, 30);

    // The design sizes were measured in the font the window was drawn with; the font this
    // platform substitutes may need more, and a label must never cut its text.
    QRect extent;
    for (QLabel* label : findChildren<QLabel*>()) {
        label->resize(label->size().expandedTo(label->sizeHint()));
        extent |= label->geometry();
    }
    resize(size().expandedTo(QSize(extent.right() + 1 + extent.left(), extent.bottom() + 1 + 8)));

    // Without a window manager there is no title bar to close it with.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
}

void AboutWindow::OpenWebSite() {
    OpenAddress(m_links.webSite);
}

}  // namespace lucen::app
