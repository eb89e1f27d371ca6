#include <lucen/app/fonts.h>

#include <QFontDatabase>
#include <QStringList>

namespace lucen::app {

QFont DesignFont(int pixelSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
#ifdef _WIN32
    // Chinese from Windows' own fonts, or Noto CJK where Wine stands in for Windows.
    font.setFamilies(QStringList{QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft YaHei"),
                                 QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC"),
                                 font.family()});
#else
    font.setFamilies(QStringList{QStringLiteral("MS Sans Serif"), font.family()});
#endif
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace lucen::app
