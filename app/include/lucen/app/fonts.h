#pragma once

#include <QFont>

namespace lucen::app {

// The window font by pixel height: the family the windows were laid out with where it exists,
// else the system's UI font; fontconfig supplies the CJK glyphs.
QFont DesignFont(int pixelSize);

}  // namespace lucen::app
