#pragma once

#include <QFont>

namespace lucen::app {

// The window font of the original design, by pixel height. The design's family does not exist
// on Linux; the system's UI font stands in, and fontconfig supplies the CJK glyphs.
QFont DesignFont(int pixelSize);

}  // namespace lucen::app
