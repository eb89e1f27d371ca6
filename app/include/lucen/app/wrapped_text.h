#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QHash>
#include <QRadioButton>
#include <QString>
#include <QWidget>
#include <memory>

class QPainter;
class QTextLayout;

namespace lucen::app {

// Plain text broken into lines at a width: at word boundaries, and inside a word that is longer
// than a line. Each width is laid out once and its height kept: a layout pass asks for the
// height at the same few widths again and again, and every full layout of a long text costs
// the shaping of all of it.
class WrappedText {
public:
    WrappedText();
    ~WrappedText();
    WrappedText(const WrappedText&) = delete;
    WrappedText& operator=(const WrappedText&) = delete;

    void SetText(const QString& text);
    const QString& Text() const { return m_text; }
    void SetFont(const QFont& font);

    int HeightForWidth(int width) const;
    // Draws the lines that meet clip with the painter's pen, the first line's top at topLeft.
    void Draw(QPainter& painter, QPoint topLeft, int width, const QRect& clip) const;
    // How many layouts of a text that is not empty were made so far.
    int LayoutCount() const { return m_layoutCount; }

private:
    void LayOut(int width) const;
    // Drops every layout and height made for the old text or font.
    void Forget();

    QString m_text;
    QFont m_font;
    mutable std::unique_ptr<QTextLayout> m_layout;
    mutable int m_layoutWidth = -1;
    mutable QHash<int, int> m_heights;
    mutable int m_layoutCount = 0;
};

// A label whose text wraps to its width and which asks for the height that takes.
class WrappingLabel : public QWidget {
    Q_OBJECT

public:
    explicit WrappingLabel(QWidget* parent = nullptr);

    void SetText(const QString& text);
    const QString& Text() const { return m_text.Text(); }
    const WrappedText& Lines() const { return m_text; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    WrappedText m_text;
};

// A radio button whose caption wraps to its width; a click anywhere on it picks it.
class WrappingRadioButton : public QRadioButton {
    Q_OBJECT

public:
    WrappingRadioButton(const QString& text, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    int TextLeft() const;
    QSize IndicatorSize() const;

    WrappedText m_lines;
};

}  // namespace lucen::app
