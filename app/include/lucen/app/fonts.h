#pragma once

#include <QFont>
#include <functional>

class QWidget;

namespace lucen::app {

// The window font by its design height in pixels, on a desktop of the default text size: the
// family the windows were laid out with where it exists, else the system's UI font; fontconfig
// supplies the CJK glyphs. Sized in points (at 96 dpi a point is 4/3 pixel), so it grows with
// the screen's resolution.
QFont DesignFont(int pixelSize);

// How much larger the desktop's text is than the 9 points the windows were laid out for: the
// application font (the platform's default, or what was set since) over 9 points, and never
// less than 1: a desktop of smaller text keeps the sizes of the layout.
double DesktopTextScale();

// A size of the window's design in pixels, grown with the desktop's text size: the heights of
// bars and strips that hold text.
int DesignPixels(int pixels);

// Calls resize now and again after each change of the desktop's text size (once the design
// fonts have followed it), for as long as owner lives.
void OnDesktopTextScale(QObject* owner, std::function<void()> resize);

// font, its size (points or pixels, whichever it has) times factor.
QFont ScaledFont(const QFont& font, double factor);

// Gives widget a font of the design: design scaled by the desktop's text size and by the text
// zoom of the part it sits in (SetTextZoom), now and whenever the application font changes.
void SetDesignFont(QWidget* widget, const QFont& design);

// Scales every text inside root by factor on top of the desktop's size; 1 undoes it. Widgets
// with a design font take it; root itself, when it has none, scales the font it inherits.
void SetTextZoom(QWidget* root, double factor);
// The zoom of the nearest part widget sits in (itself included); 1 outside any.
double TextZoomOf(const QWidget* widget);
// Sets the font of one widget from its design and zoom; false when it has no design font.
bool RefreshDesignFont(QWidget* widget);

// Han characters and CJK punctuation in Simplified Chinese forms whatever the locale: the
// application font and the layout's 宋体 name a Simplified Chinese face before fontconfig's
// fallback. Needs the QApplication. When the desktop's font changes while the program runs, the
// application font follows it with the same faces in front.
void UseSimplifiedChineseForms();

}  // namespace lucen::app
