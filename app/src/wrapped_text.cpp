/*
 * Measures and paints text that wraps to the width it is given, for a plain label and for a radio
 * button. Both widgets hand their text and font to a WrappedText, which keeps one text layout and
 * the heights found for recent widths. The widget's layout asks heightForWidth first, and painting
 * then draws the lines broken for the width at hand. A new text or font drops everything kept. The
 * widgets' constructors also install the factory that gives screen readers the whole text.
 */
#include <lucen/app/wrapped_text.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace lucen::app {

namespace {

// Enough widths for the passes of one layout and a resize or two; then start over.
constexpr int kKeptHeights = 16;
// Room around a radio button's caption, as the style leaves around a one-line one.
constexpr int kPadding = 1;

// QTextLayout breaks a line at the line separator character, not at a plain newline. The CR LF
// pair must go first: "a\r\nb" then holds one break, where replacing the single characters first
// would give two.
QString WithLineSeparators(QString text) {
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

// A width to ask for: the first words of the text on one line, never wider than a short line.
int HintWidth(const QString& text, const QFontMetrics& metrics) {
    // Both bounds are needed: a short text asks for just its own width, and 40 wide characters are
    // held to 40 average ones.
    constexpr int kHintCharacters = 40;
    return std::min(metrics.horizontalAdvance(text.left(kHintCharacters)),
                    metrics.averageCharWidth() * kHintCharacters);
}

// What a screen reader reads of a wrapping label: its whole text, as a static text, as Qt's
// own QLabel offers it.
class WrappingLabelAccessible : public QAccessibleWidget {
public:
    explicit WrappingLabelAccessible(WrappingLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    // An accessible name set on the widget wins over the text as the name; the value is the whole
    // text in either case.
    QString text(QAccessible::Text kind) const override {
        const auto* label = static_cast<const WrappingLabel*>(widget());
        if (kind == QAccessible::Name && label->accessibleName().isEmpty()) {
            return label->Text();
        }
        if (kind == QAccessible::Value) {
            return label->Text();
        }
        return QAccessibleWidget::text(kind);
    }
};

// A wrapping option as a radio button. Picking it through assistive technology clicks it, as
// the mouse and the keys do: a toggle alone would check it without choosing it.
class WrappingRadioButtonAccessible : public QAccessibleWidget {
public:
    explicit WrappingRadioButtonAccessible(WrappingRadioButton* button)
        : QAccessibleWidget(button, QAccessible::RadioButton) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return Button()->text();
        }
        return QAccessibleWidget::text(kind);
    }

    // The base class knows only a plain widget, so the check state has to be added here.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = Button()->isChecked();
        return state;
    }

    QStringList actionNames() const override {
        return QStringList{toggleAction(), pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action == toggleAction() || action == pressAction()) {
            // A disabled button takes the action and does nothing; the request does not go on to
            // the base class.
            if (Button()->isEnabled()) {
                Button()->click();
            }
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    WrappingRadioButton* Button() const { return static_cast<WrappingRadioButton*>(widget()); }
};

// The cast looks at the object, not at the class name passed in, so subclasses match too. Null
// tells Qt to ask its other factories.
QAccessibleInterface* AccessibleFor(const QString&, QObject* object) {
    if (auto* label = dynamic_cast<WrappingLabel*>(object)) {
        return new WrappingLabelAccessible(label);
    }
    if (auto* button = dynamic_cast<WrappingRadioButton*>(object)) {
        return new WrappingRadioButtonAccessible(button);
    }
    return nullptr;
}

void InstallAccessibleFactory() {
    // Each widget's constructor comes through here, and the flag lets only the first call install
    // the factory.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&AccessibleFor); });
}

}  // namespace

WrappedText::WrappedText() = default;
WrappedText::~WrappedText() = default;

void WrappedText::SetText(const QString& text) {
    // Compared after conversion, so a text that differs only in its kind of line break keeps the
    // layout and the heights.
    const QString lines = WithLineSeparators(text);
    if (lines == m_text) {
        return;
    }
    m_text = lines;
    Forget();
}

void WrappedText::SetFont(const QFont& font) {
    if (font == m_font) {
        return;
    }
    m_font = font;
    Forget();
}

// The layout was built from the old text and font, so it goes along with the heights. A width of
// -1 matches no request, since callers raise theirs to at least 1.
void WrappedText::Forget() {
    m_layout.reset();
    m_layoutWidth = -1;
    m_heights.clear();
}

int WrappedText::HeightForWidth(int width) const {
    // A radio button narrower than its indicator passes a negative width, which counts as 1 here.
    width = std::max(width, 1);
    if (const auto it = m_heights.constFind(width); it != m_heights.cend()) {
        return *it;
    }
    // LayOut stores the height it finds under this width, so the lookup after it succeeds. A
    // height found above leaves the layout as it was, perhaps broken for another width.
    LayOut(width);
    return m_heights.value(width);
}

void WrappedText::Draw(QPainter& painter, QPoint topLeft, int width, const QRect& clip) const {
    width = std::max(width, 1);
    // Measuring other widths since the last paint may have left the lines broken differently, so
    // the width is checked and not just the layout.
    if (m_layoutWidth != width || !m_layout) {
        LayOut(width);
    }
    m_layout->draw(&painter, topLeft, {}, QRectF(clip));
}

void WrappedText::LayOut(int width) const {
    if (!m_text.isEmpty()) {
        ++m_layoutCount;
    }
    // The layout object outlives a change of width; only its lines are made anew below.
    if (!m_layout) {
        m_layout = std::make_unique<QTextLayout>(m_text, m_font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_layout->setTextOption(option);
        // Keeps the shaped glyphs after endLayout, so a repaint need not shape the text again.
        m_layout->setCacheEnabled(true);
    }
    qreal y = 0;
    m_layout->beginLayout();
    // Lines are stacked by hand: each starts at the summed height of those before it, and an
    // invalid line marks the end of the text.
    for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    m_layout->endLayout();
    m_layoutWidth = width;
    // With 16 heights kept, a seventeenth width empties the table and is then its only entry.
    if (m_heights.size() >= kKeptHeights) {
        m_heights.clear();
    }
    // Rounded up, so that the last line is not cut off.
    m_heights.insert(width, static_cast<int>(std::ceil(y)));
}

// --- WrappingLabel ---------------------------------------------------------------------------

WrappingLabel::WrappingLabel(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a Qt layout would not ask for heightForWidth, and the label would get the
    // one-line height of its hint.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_text.SetFont(font());
    InstallAccessibleFactory();
}

void WrappingLabel::SetText(const QString& text) {
    m_text.SetText(text);
    updateGeometry();
    update();
    // The name a screen reader reads changes with the text only while no accessible name is set.
    if (accessibleName().isEmpty()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

int WrappingLabel::heightForWidth(int width) const {
    return m_text.HeightForWidth(width);
}

QSize WrappingLabel::sizeHint() const {
    // One line of the hint width: the layout takes the real height from heightForWidth, and a
    // hint must not cost a layout of a long text.
    return {HintWidth(m_text.Text(), fontMetrics()), fontMetrics().height()};
}

// Two line heights are width enough, because the text may break inside a word when no word fits.
QSize WrappingLabel::minimumSizeHint() const {
    return {fontMetrics().height() * 2, fontMetrics().height()};
}

void WrappingLabel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    m_text.Draw(painter, QPoint(0, 0), width(), event->rect());
}

void WrappingLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // WrappedText holds its own copy of the font, so it must be handed the new one before the
        // layout asks for heights again.
        m_text.SetFont(font());
        updateGeometry();
    }
}

// --- WrappingRadioButton ---------------------------------------------------------------------

WrappingRadioButton::WrappingRadioButton(const QString& text, QWidget* parent)
    : QRadioButton(text, parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The caption is held twice: the base class has it for the accessible name, and m_lines for
    // measuring and painting.
    m_lines.SetText(text);
    m_lines.SetFont(font());
    InstallAccessibleFactory();
}

QSize WrappingRadioButton::IndicatorSize() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    return {style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, this),
            style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, &option, this)};
}

// An indicator 16 wide with a label spacing of 6 puts the caption at 16 + 6 + 1 = 23.
int WrappingRadioButton::TextLeft() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    return IndicatorSize().width() +
           style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &option, this) + kPadding;
}

int WrappingRadioButton::heightForWidth(int width) const {
    // The width must be the one paintEvent draws with, or the painted lines would not fit the
    // height given here.
    const int textHeight =
        m_lines.Text().isEmpty() ? 0 : m_lines.HeightForWidth(width - TextLeft() - kPadding);
    // An indicator of 16, a caption of 51 and a font height of 17 give 51 + 2 = 53. An empty
    // caption still gets room for one line.
    return std::max({IndicatorSize().height(), textHeight, fontMetrics().height()}) + 2 * kPadding;
}

// Unlike the label's hint this one takes the wrapped height, so it may lay the caption out.
QSize WrappingRadioButton::sizeHint() const {
    const int width = TextLeft() + HintWidth(m_lines.Text(), fontMetrics()) + kPadding;
    return {width, heightForWidth(width)};
}

QSize WrappingRadioButton::minimumSizeHint() const {
    const int width = TextLeft() + fontMetrics().height() * 2 + kPadding;
    return {width, std::max(IndicatorSize().height(), fontMetrics().height()) + 2 * kPadding};
}

void WrappingRadioButton::paintEvent(QPaintEvent* event) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);

    // The indicator stands beside the first line, not in the middle of a tall caption.
    QStyleOptionButton indicator = option;
    indicator.text.clear();
    const QSize size = IndicatorSize();
    const int firstLine = std::max(fontMetrics().height(), size.height());
    // Centred on the first line: with a font height of 20 and an indicator of 16, the top is 1 +
    // (20 - 16) / 2 = 3.
    indicator.rect =
        QRect(0, kPadding + (firstLine - size.height()) / 2, size.width(), size.height());
    painter.drawPrimitive(QStyle::PE_IndicatorRadioButton, indicator);

    const QRect text(TextLeft(), kPadding, width() - TextLeft() - kPadding,
                     height() - 2 * kPadding);
    painter.setPen(palette().color(QPalette::WindowText));
    m_lines.Draw(painter, text.topLeft(), text.width(), event->rect());

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // Grown by the padding, the frame surrounds the caption and reaches the widget's top,
        // bottom and right edges.
        focus.rect = text.adjusted(-kPadding, -kPadding, kPadding, kPadding);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

void WrappingRadioButton::changeEvent(QEvent* event) {
    QRadioButton::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_lines.SetFont(font());
        updateGeometry();
    }
}

// The whole widget takes clicks, so each line of a wrapped caption picks the option, as does the
// space beside a short one.
bool WrappingRadioButton::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

}  // namespace lucen::app
