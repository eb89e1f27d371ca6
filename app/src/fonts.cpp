/*
 * Builds the interface font in pixels, trying "MS Sans Serif" before the family of the system's
 * general font.
 */
#include <lucen/app/fonts.h>

#include <QFontDatabase>
#include <QStringList>

namespace lucen::app {

QFont DesignFont(int pixelSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setFamilies(QStringList{QStringLiteral("MS Sans Serif"), font.family()});
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace lucen::app
