#include <lucen/app/fonts.h>

#include <QApplication>
#include <QFontDatabase>
#include <QStringList>

namespace lucen::app {

namespace {

// Outside a Chinese locale fontconfig answers Han with Japanese forms; these come first.
const QString kSimplifiedSans = QStringLiteral("Noto Sans CJK SC");
const QString kSimplifiedSerif = QStringLiteral("Noto Serif CJK SC");

}  // namespace

QFont DesignFont(int pixelSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
#ifdef _WIN32
    // Chinese from Windows' own fonts, or Noto CJK where Wine stands in for Windows.
    font.setFamilies(QStringList{QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft YaHei"),
                                 QStringLiteral("SimSun"), font.family(), kSimplifiedSans});
#else
    font.setFamilies(QStringList{QStringLiteral("MS Sans Serif"), font.family(), kSimplifiedSans});
#endif
    font.setPixelSize(pixelSize);
    return font;
}

void UseSimplifiedChineseForms() {
    QFont::insertSubstitutions(QStringLiteral("宋体"), {kSimplifiedSerif, kSimplifiedSans});
    QFont application = QApplication::font();
    application.setFamilies({application.family(), kSimplifiedSans});
    QApplication::setFont(application);
}

}  // namespace lucen::app
