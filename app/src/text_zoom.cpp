#include <lucen/app/text_zoom.h>

#include <lucen/app/fonts.h>

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace lucen::app {
namespace {

constexpr double kStep = 1.25;
constexpr double kLargest = 4.0;
constexpr double kSmallest = 0.5;
constexpr char kBaseFont[] = "lucenBaseFont";

}  // namespace

TextZoom::TextZoom(QWidget* window, QWidget* root) : QObject(window), m_root(root) {
    const std::pair<QKeySequence, void (TextZoom::*)()> keys[] = {
        {QKeySequence::ZoomIn, &TextZoom::ZoomIn},
        {QKeySequence(Qt::CTRL | Qt::Key_Equal), &TextZoom::ZoomIn},
        {QKeySequence::ZoomOut, &TextZoom::ZoomOut},
    };
    for (const auto& [key, slot] : keys) {
        auto* shortcut = new QShortcut(key, window);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, slot);
    }
    auto* reset = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_0), window);
    connect(reset, &QShortcut::activated, this, [this] { SetFactor(1.0); });
    // New widgets are polished once before they show: the moment to give them the scale.
    qApp->installEventFilter(this);
}

void TextZoom::ZoomIn() {
    SetFactor(m_factor * kStep);
}

void TextZoom::ZoomOut() {
    SetFactor(m_factor / kStep);
}

void TextZoom::SetFactor(double factor) {
    factor = std::clamp(factor, kSmallest, kLargest);
    if (std::abs(factor - m_factor) < 1e-9) {
        return;
    }
    m_factor = factor;
    ApplyAll();
}

void TextZoom::ApplyAll() const {
    SetTextZoom(m_root, m_factor);
    for (QWidget* widget : m_root->findChildren<QWidget*>()) {
        Apply(widget);
    }
}

void TextZoom::Apply(QWidget* widget) const {
    // Design fonts follow the desktop and the zoom together (SetTextZoom has set them).
    if (RefreshDesignFont(widget)) {
        return;
    }
    // A widget that inherits its font scales with its parent; one with a font of its own but no
    // design keeps the font it had as its base.
    QVariant base = widget->property(kBaseFont);
    if (!base.isValid()) {
        if (std::abs(m_factor - 1.0) < 1e-9 || !widget->testAttribute(Qt::WA_SetFont)) {
            return;
        }
        base = widget->font();
        widget->setProperty(kBaseFont, base);
    }
    widget->setFont(ScaledFont(base.value<QFont>(), m_factor));
}

bool TextZoom::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Polish && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget != m_root && m_root->isAncestorOf(widget) &&
            !widget->property(kBaseFont).isValid()) {
            Apply(widget);
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace lucen::app
