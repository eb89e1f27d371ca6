#pragma once

#include <QLabel>
#include <QWidget>

#include <lucen/app/links.h>

namespace lucen::app {

// A label that reacts to a click, like a link.
class ClickableLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The about window: created hidden, shown modeless as often as asked, hidden again on close.
class AboutWindow : public QWidget {
    Q_OBJECT

public:
    explicit AboutWindow(const Links& links, QWidget* parent = nullptr);

    void OpenWebSite();

private:
    Links m_links;
};

}  // namespace lucen::app
