#pragma once

#include <QFont>

namespace lucen::app {

// The window font by pixel height: the family the windows were laid out with where it exists,
// else the system's UI font; fontconfig supplies the CJK glyphs.
QFont DesignFont(int pixelSize);

// Han characters and CJK punctuation in Simplified Chinese forms whatever the locale: the
// application font and the layout's 宋体 name a Simplified Chinese face before fontconfig's
// fallback. Needs the QApplication.
void UseSimplifiedChineseForms();

}  // namespace lucen::app
