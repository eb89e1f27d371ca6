#pragma once

#include <QObject>

class QWidget;

namespace lucen::app {

// Scales every text inside one part of a window, for readers who need it larger: Ctrl + (and
// Ctrl =) enlarge, Ctrl − reduces, Ctrl 0 restores. Widgets made later inside it (the next
// question) take the same scale. Each widget keeps the font it was made with as its base, so
// scaling never accumulates rounding.
class TextZoom : public QObject {
    Q_OBJECT

public:
    // The shortcuts are the window's; root is the part that scales.
    TextZoom(QWidget* window, QWidget* root);

    double Factor() const { return m_factor; }
    void SetFactor(double factor);
    void ZoomIn();
    void ZoomOut();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Apply(QWidget* widget) const;
    void ApplyAll() const;

    QWidget* m_root;
    double m_factor = 1.0;
};

}  // namespace lucen::app
