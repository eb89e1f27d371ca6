#pragma once

#include <lucen/content/administration.h>

#include <QColor>
#include <QString>
#include <vector>

class QWidget;

namespace lucen::app {

// The colour an alert of this level is drawn in, dark enough to read on the window's white.
QColor AlertLevelColour(content::AlertLevel level);

// The level in words, in the interface's language ("红色警示", "Red alert").
QString AlertLevelCaption(content::AlertLevel level);

// The alerts of a result, each a label "alertLabel" in its level's colour and bold that names
// the level in words (colour is never the only sign), with the source's next step under it
// ("alertNextStep"). nullptr when there is no alert.
QWidget* MakeAlertPanel(QWidget* parent, const std::vector<content::AlertNotice>& alerts);

}  // namespace lucen::app
