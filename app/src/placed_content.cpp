/*
 * Keeps chosen child widgets at wanted positions but shifts them inwards when the area is too
 * small to hold them there. PlaceShifting() records a wanted position, and Place() applies it
 * again whenever the area or a child changes.
 */
#include <lucen/app/placed_content.h>

#include <QChildEvent>
#include <QEvent>
#include <algorithm>

namespace lucen::app {

PlacedContent::PlacedContent(QWidget* parent) : QWidget(parent) {}

void PlacedContent::PlaceShifting(QWidget* control, QPoint place) {
    m_places.insert(control, place);
    Place();
    updateGeometry();
}

QSize PlacedContent::sizeHint() const {
    return minimumSizeHint();
}

QSize PlacedContent::minimumSizeHint() const {
    int width = 0;
    int height = 0;
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control->isHidden()) {
            continue;
        }
        // A shifting control can move to the origin, so it needs only its own size: 80 wide and
        // wanted at x 300 asks for 80, while a fixed one there asks for 380.
        const QPoint corner = m_places.contains(control) ? QPoint(0, 0) : control->pos();
        width = std::max(width, corner.x() + control->width());
        height = std::max(height, corner.y() + control->height());
    }
    return {width, height};
}

void PlacedContent::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    if (event->added() && event->child()->isWidgetType()) {
        event->child()->installEventFilter(this);
    } else if (event->removed()) {
        m_places.remove(static_cast<QWidget*>(event->child()));
    }
    updateGeometry();
}

bool PlacedContent::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            // Place() moves children, which sends Move events back here; m_placing stops that
            // recursion.
            if (!m_placing) {
                Place();
                updateGeometry();
            }
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void PlacedContent::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Place();
}

void PlacedContent::Place() {
    m_placing = true;
    for (auto it = m_places.cbegin(); it != m_places.cend(); ++it) {
        QWidget* control = it.key();
        // With width 200, a control 80 wide and wanted at 150 lands at 120; one wider than the
        // area lands at 0.
        control->move(std::max(0, std::min(it.value().x(), width() - control->width())),
                      std::max(0, std::min(it.value().y(), height() - control->height())));
    }
    m_placing = false;
}

}  // namespace lucen::app
