#pragma once

#include <QHash>
#include <QPoint>
#include <QWidget>

namespace lucen::app {

// The content of a scroll box whose controls stand at fixed places. It asks for the extent of
// its shown controls, so the box scrolls when it is smaller than that, as a scroll box does.
class PlacedContent : public QWidget {
public:
    explicit PlacedContent(QWidget* parent = nullptr);

    // Puts a control of this content at place, or as far left and up from it as it takes to
    // fit, so that the box scrolls only for a control larger than the box.
    void PlaceShifting(QWidget* control, QPoint place);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void childEvent(QChildEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Place();

    bool m_placing = false;
    // The places of the controls that shift to fit.
    QHash<QWidget*, QPoint> m_places;
};

}  // namespace lucen::app
