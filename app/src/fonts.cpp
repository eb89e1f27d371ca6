#include <lucen/app/fonts.h>

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace lucen::app {

namespace {

// Outside a Chinese locale fontconfig answers Han with Japanese forms; these come first.
const QString kSimplifiedSans = QStringLiteral("Noto Sans CJK SC");
const QString kSimplifiedSerif = QStringLiteral("Noto Serif CJK SC");

// The default text size of the desktops the windows were laid out on (Qt's own default on X11
// and Windows alike); pixel heights are of a 96 dpi screen.
constexpr double kDesignPoints = 9.0;
constexpr double kPointsPerPixel = 72.0 / 96.0;
constexpr char kDesignProperty[] = "lucenDesignFont";
constexpr char kZoomProperty[] = "lucenTextZoom";

void ApplySimplifiedForms(QFont application) {
    application.setFamilies({application.family(), kSimplifiedSans});
    QApplication::setFont(application);
}

void ApplyZoomRoot(QWidget* root) {
    if (RefreshDesignFont(root)) {
        return;
    }
    const double factor = TextZoomOf(root);
    if (std::abs(factor - 1.0) < 1e-9) {
        // An empty font lets the part inherit again, so it follows its window.
        root->setFont(QFont());
        return;
    }
    const QFont inherited =
        root->parentWidget() != nullptr ? root->parentWidget()->font() : QApplication::font();
    root->setFont(ScaledFont(inherited, factor));
}

// Sets every design font again when the application font changes, and gives the application the
// desktop's new font when the desktop's theme changes (Qt keeps an application font once set).
class DesktopFontFollower : public QObject {
public:
    DesktopFontFollower() : QObject(qApp) { qApp->installEventFilter(this); }

    static void Ensure() {
        if (s_follower.isNull() && qApp != nullptr) {
            s_follower = new DesktopFontFollower();
        }
    }
    static DesktopFontFollower* Instance() {
        Ensure();
        return s_follower;
    }

    void AddResize(QObject* owner, std::function<void()> resize) {
        m_resizes.emplace_back(owner, std::move(resize));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Queued: QApplication tells its widgets of a new font after it tells itself.
        if (event->type() == QEvent::ApplicationFontChange && watched == qApp && !m_fontPending) {
            m_fontPending = true;
            QMetaObject::invokeMethod(this, &DesktopFontFollower::RefreshAll, Qt::QueuedConnection);
        }
        if (event->type() == QEvent::ThemeChange && !m_themePending) {
            m_themePending = true;
            QMetaObject::invokeMethod(this, &DesktopFontFollower::FollowTheme,
                                      Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void FollowTheme() {
        m_themePending = false;
        const QFont desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        const QFont application = QApplication::font();
        if (desktop.pointSizeF() != application.pointSizeF() ||
            desktop.pixelSize() != application.pixelSize() ||
            desktop.family() != application.family()) {
            ApplySimplifiedForms(desktop);
        }
    }

    void RefreshAll() {
        m_fontPending = false;
        // Design fonts first: a zoomed part without one scales what its window now has.
        std::vector<QWidget*> roots;
        for (QWidget* widget : QApplication::allWidgets()) {
            if (!RefreshDesignFont(widget) && widget->property(kZoomProperty).isValid()) {
                roots.push_back(widget);
            }
        }
        for (QWidget* root : roots) {
            ApplyZoomRoot(root);
        }
        std::erase_if(m_resizes, [](const auto& entry) { return entry.first.isNull(); });
        // A copy: a resize may add another.
        const auto resizes = m_resizes;
        for (const auto& [owner, resize] : resizes) {
            if (!owner.isNull()) {
                resize();
            }
        }
    }

    static inline QPointer<DesktopFontFollower> s_follower;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_resizes;
    bool m_fontPending = false;
    bool m_themePending = false;
};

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
    font.setPointSizeF(pixelSize * kPointsPerPixel);
    return font;
}

int DesignPixels(int pixels) {
    return static_cast<int>(std::lround(pixels * DesktopTextScale()));
}

void OnDesktopTextScale(QObject* owner, std::function<void()> resize) {
    resize();
    if (DesktopFontFollower* follower = DesktopFontFollower::Instance()) {
        follower->AddResize(owner, std::move(resize));
    }
}

double DesktopTextScale() {
    const QFont font = QApplication::font();
    const double points =
        font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * kPointsPerPixel;
    // Never below the design: a desktop of smaller text (Wine's 8 points) keeps the layout's.
    return std::max(1.0, points / kDesignPoints);
}

QFont ScaledFont(const QFont& font, double factor) {
    QFont scaled = font;
    if (font.pixelSize() > 0) {
        scaled.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * factor))));
    } else {
        scaled.setPointSizeF(std::max(1.0, font.pointSizeF() * factor));
    }
    return scaled;
}

void SetDesignFont(QWidget* widget, const QFont& design) {
    DesktopFontFollower::Ensure();
    widget->setProperty(kDesignProperty, design);
    RefreshDesignFont(widget);
}

bool RefreshDesignFont(QWidget* widget) {
    const QVariant design = widget->property(kDesignProperty);
    if (!design.isValid()) {
        return false;
    }
    widget->setFont(ScaledFont(design.value<QFont>(), DesktopTextScale() * TextZoomOf(widget)));
    return true;
}

double TextZoomOf(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const QVariant zoom = w->property(kZoomProperty);
        if (zoom.isValid()) {
            return zoom.toDouble();
        }
    }
    return 1.0;
}

void SetTextZoom(QWidget* root, double factor) {
    DesktopFontFollower::Ensure();
    root->setProperty(kZoomProperty, factor);
    ApplyZoomRoot(root);
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        RefreshDesignFont(widget);
    }
}

void UseSimplifiedChineseForms() {
    QFont::insertSubstitutions(QStringLiteral("宋体"), {kSimplifiedSerif, kSimplifiedSans});
    ApplySimplifiedForms(QApplication::font());
    DesktopFontFollower::Ensure();
}

}  // namespace lucen::app
